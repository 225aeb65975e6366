/*
 * Turns a finished calculation into one HTML page: reportHtml writes the header and inline style,
 * then writeChart draws an SVG with one stacked bar per product, then a table of the cost changes
 * and a table of the steps. largestChanges is called separately to build the changes list that
 * reportHtml only prints. Every piece of text from the data goes through escaped before it enters
 * the markup. Money and seconds go through formatPattern.
 */
#include "tools/calc_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/text.h"

namespace tarvento::tools {

// Index k selects the same part in kSegmentColours, kSegmentNames and the parts array of
// writeChart, so the three must keep the same order.
const char* const kSegmentColours[5] = {"#3b6fb6", "#e8912d", "#4a9a4a", "#c8403c", "#8a63b8"};

namespace {

const char* const kSegmentNames[5] = {"Matéria-prima", "CIF", "CDF", "MOD", "MOI"};
constexpr int kRowHeight = 18;
constexpr int kRowGap = 6;
constexpr int kLegendHeight = 34;

// Covers both quote characters as well as the markup characters, because the same function fills
// double-quoted attributes (data-product) as well as element text. Every other byte, including
// UTF-8 sequences, is copied unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string money(double v) {
    return formatPattern(v, ",0.00");
}

// Divides by the size of the old value so that a rise always shows as positive: before -20, after
// -10 gives (-10 + 20) / 20 * 100 = "50.0%". A zero old value leaves the cell empty instead of
// dividing by zero.
std::string percent(double before, double after) {
    if (before == 0)
        return "";
    return formatPattern((after - before) / std::fabs(before) * 100, "0.0") + "%";
}

// A label that fits the label column.
std::string shortened(const std::string& text) {
    // Limit is in bytes, not characters. If the byte at the cut is a UTF-8 continuation byte
    // (10xxxxxx), the cut steps back to that character's lead byte, so the whole character is
    // dropped. For example, with a two-byte "ç" whose second byte sits at index 38, the label
    // keeps 37 bytes and then the ellipsis.
    constexpr std::size_t kMax = 38;
    if (text.size() <= kMax)
        return text;
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    return text.substr(0, cut) + "…";
}

// The height grows with the rows: 10 products give 34 + 10 * (18 + 6) = 274. The width is 280 +
// 560 + 110 = 950, which leaves 110 pixels for the value written after the longest bar.
void writeChart(std::ostringstream& html, const std::vector<ProductCost>& products) {
    double largest = 0;
    for (const ProductCost& p : products)
        largest = std::max(largest, p.total);
    const int height = kLegendHeight + static_cast<int>(products.size()) * (kRowHeight + kRowGap);
    const int width = kChartBarsLeft + kChartBarsWidth + 110;
    html << "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
         << "\" height=\"" << height << "\" shape-rendering=\"crispEdges\">\n";
    // The legend keeps clear of the chart's first pixel column.
    const int legendX[5] = {12, 132, 300, 400, 500};
    for (int k = 0; k < 5; ++k)
        html << "<rect x=\"" << legendX[k] << "\" y=\"8\" width=\"12\" height=\"12\" fill=\""
             << kSegmentColours[k] << "\"/><text x=\"" << legendX[k] + 18
             << "\" y=\"19\" class=\"legend\">" << kSegmentNames[k] << "</text>\n";
    // The largest total spans exactly kChartBarsWidth pixels. With no products, or no total above
    // zero, the scale is 0 and every end stays at kChartBarsLeft.
    const double scale = largest > 0 ? kChartBarsWidth / largest : 0;
    int y = kLegendHeight;
    for (const ProductCost& p : products) {
        html << "<g class=\"bar\" data-product=\"" << escaped(p.identity) << "\"><title>"
             << escaped(p.desc) << ": " << money(p.total) << "</title>\n";
        html << "<text x=\"4\" y=\"" << y + 13 << "\" class=\"label\">"
             << escaped(shortened(p.identity + " " + p.desc)) << "</text>\n";
        const double parts[5] = {p.materia, p.cif, p.cdf, p.mod, p.moi};
        double sum = 0;
        int start = kChartBarsLeft;
        int widest = 0;
        // Each segment ends at the rounded running sum, not at a sum of rounded widths, so
        // rounding never accumulates. For example, with scale 2 and parts 1.2 and 1.2, the ends
        // are 282 and 285, giving widths 2 and 3. Negative parts count as zero, and a segment that
        // rounds to no width is skipped.
        for (int k = 0; k < 5; ++k) {
            sum += std::max(0.0, parts[k]);
            const int end = kChartBarsLeft + static_cast<int>(std::lround(sum * scale));
            if (end > start)
                html << "<rect x=\"" << start << "\" y=\"" << y << "\" width=\"" << end - start
                     << "\" height=\"" << kRowHeight << "\" fill=\"" << kSegmentColours[k]
                     << "\"/>";
            start = std::max(start, end);
            // The largest part (the first one on ties) gives its colour to the one-pixel mark
            // below.
            if (parts[k] > parts[widest])
                widest = k;
        }
        // A cost too small for a pixel still shows.
        if (start == kChartBarsLeft && sum > 0)
            html << "<rect x=\"" << start << "\" y=\"" << y << "\" width=\"1\" height=\""
                 << kRowHeight << "\" fill=\"" << kSegmentColours[widest] << "\"/>";
        // The value sits 6 pixels past the bar's end, or past the chart's left edge when nothing
        // was drawn.
        html << "\n<text x=\"" << std::max(start, kChartBarsLeft) + 6 << "\" y=\"" << y + 13
             << "\" class=\"value\">" << money(p.total) << "</text></g>\n";
        y += kRowHeight + kRowGap;
    }
    html << "</svg>\n";
}

}  // namespace

// Products missing from `before`, or whose total is exactly equal, are left out. The sort is by
// absolute change, so -8 comes before +5. Ties are broken by identity, which keeps the order the
// same from run to run.
std::vector<CostChange> largestChanges(const std::vector<ProductCost>& now,
                                       const std::map<std::string, double>& before,
                                       std::size_t limit) {
    std::vector<CostChange> changes;
    for (const ProductCost& p : now) {
        auto it = before.find(p.identity);
        if (it != before.end() && it->second != p.total)
            changes.push_back({p.identity, p.desc, it->second, p.total});
    }
    std::sort(changes.begin(), changes.end(), [](const CostChange& a, const CostChange& b) {
        const double da = std::fabs(a.after - a.before), db = std::fabs(b.after - b.before);
        return da != db ? da > db : a.identity < b.identity;
    });
    // A limit of 0 returns an empty list.
    if (changes.size() > limit)
        changes.resize(limit);
    return changes;
}

// Sections are written in a fixed order with fixed ids (chart, no-previous, no-change, changes,
// steps).
std::string reportHtml(const CalcReport& r) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<title>Cálculo de custos — " << escaped(r.database) << "</title>\n<style>\n"
         << "body { margin: 0; font: 13px sans-serif; color: #222; background: #fff; }\n"
         << "header, section { padding: 8px 16px; }\n"
         << "h1 { font-size: 18px; margin: 0 0 4px; } h2 { font-size: 15px; margin: 12px 0 6px; }\n"
         << "#chart { display: block; margin: 0; }\n"
         << "#chart text { font: 12px sans-serif; fill: #222; }\n"
         << "table { border-collapse: collapse; }\n"
         << "th, td { border-bottom: 1px solid #ddd; padding: 3px 10px; text-align: left; }\n"
         << "td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }\n"
         << "</style>\n</head>\n<body>\n<header>\n<h1>Cálculo de custos</h1>\n<div>"
         << escaped(r.database) << " — concluído em " << escaped(r.finishedAt) << " — "
         << r.diasUteis << " dias úteis — " << formatPattern(r.seconds, "0.00")
         << " s</div>\n</header>\n";

    html << "<section><h2>Custo unitário por produto (" << r.products.size()
         << ")</h2></section>\n";
    writeChart(html, r.products);

    html << "<section>\n<h2>Maiores variações desde o cálculo anterior</h2>\n";
    // Both a first run and a run in which nothing changed have an empty `changes`, so
    // hadPreviousRun is what tells the two messages apart.
    if (!r.hadPreviousRun) {
        html << "<p id=\"no-previous\">Primeiro cálculo completo deste banco: não há com o que "
                "comparar.</p>\n";
    } else if (r.changes.empty()) {
        html << "<p id=\"no-change\">Nenhum produto mudou de custo.</p>\n";
    } else {
        html << "<table id=\"changes\">\n<tr><th>Produto</th><th>Descrição</th>"
                "<th class=\"n\">Anterior</th><th class=\"n\">Atual</th><th class=\"n\">Variação"
                "</th><th class=\"n\">%</th></tr>\n";
        for (const CostChange& c : r.changes)
            html << "<tr class=\"change\" data-product=\"" << escaped(c.identity) << "\"><td>"
                 << escaped(c.identity) << "</td><td>" << escaped(c.desc) << "</td><td class=\"n\">"
                 << money(c.before) << "</td><td class=\"n\">" << money(c.after)
                 << "</td><td class=\"n\">" << money(c.after - c.before) << "</td><td class=\"n\">"
                 << percent(c.before, c.after) << "</td></tr>\n";
        html << "</table>\n";
    }
    html << "</section>\n";

    html << "<section>\n<h2>Etapas</h2>\n<table id=\"steps\">\n<tr><th>#</th><th>Etapa</th>"
            "<th>Evento</th><th class=\"n\">Linhas</th><th class=\"n\">Segundos</th></tr>\n";
    // Steps are numbered from 1 in the order of the vector.
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
        const StepTime& s = r.steps[i];
        html << "<tr class=\"step\"><td>" << i + 1 << "</td><td>" << escaped(s.title) << "</td><td>"
             << escaped(s.event) << "</td><td class=\"n\">" << s.rows << "</td><td class=\"n\">"
             << formatPattern(s.seconds, "0.00") << "</td></tr>\n";
    }
    html << "</table>\n</section>\n</body>\n</html>\n";
    return html.str();
}

}  // namespace tarvento::tools
