#pragma once
// The page `tarvento-db calc --report FILE.html` writes: one self-contained HTML file (inline
// style and SVG, no script, nothing fetched) that opens anywhere, by mail or from a share.
//
//   - a stacked bar per product row of the cost table (its unit cost split into raw material,
//     CIF, CDF, MOD and MOI), drawn with crisp edges from the left edge of the chart column, so
//     that every bar with a cost above zero colours at least the chart's first pixel column;
//   - the products whose unit cost changed most against the previous complete run;
//   - the time and rows of every step.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvento::tools {

// One product row of the cost table (TIPO_CUSTO 2, active).
struct ProductCost {
    std::string identity;  // IDENTIFICADOR_CUSTO: the product, or the product and its variant
    std::string desc;
    double materia = 0, cif = 0, cdf = 0, mod = 0, moi = 0;
    double total = 0;  // VLRTOTAL_CUSTO
};

struct CostChange {
    std::string identity;
    std::string desc;
    double before = 0;
    double after = 0;
};

struct StepTime {
    std::string title;
    std::string event;
    std::int64_t rows = 0;
    double seconds = 0;
};

struct CalcReport {
    std::string database;
    std::string finishedAt;  // "dd/mm/yyyy hh:nn:ss"
    int diasUteis = 0;
    std::vector<ProductCost> products;
    bool hadPreviousRun = false;
    std::vector<CostChange> changes;
    std::vector<StepTime> steps;
    double seconds = 0;
};

// Where the chart's bars start, in CSS pixels from the page's left edge, and their greatest
// length: the page has no margin and the chart is not indented.
inline constexpr int kChartBarsLeft = 280;
inline constexpr int kChartBarsWidth = 560;
// The segment colours, in the order raw material, CIF, CDF, MOD, MOI ("#rrggbb"). Nothing else
// on the page uses them.
extern const char* const kSegmentColours[5];

// The products present in both runs whose total changed, the largest absolute change first
// (ties by identity), at most `limit` of them.
std::vector<CostChange> largestChanges(const std::vector<ProductCost>& now,
                                       const std::map<std::string, double>& before,
                                       std::size_t limit);

std::string reportHtml(const CalcReport& report);

}  // namespace tarvento::tools
