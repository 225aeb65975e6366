// tarvento-db calc on real demo databases: the summary it prints against the rows the tables
// hold, the stop at a failing step with the step and the cause named, the turn it takes with a
// holder of the database's lock in another process, and its HTML report as headless Chromium
// draws it.

#include "tools/calc.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cost/calculation_steps.h"
#include "db/connection.h"
#include "db/database_lock.h"
#include "db/query.h"
#include "tests/support/child_process.h"
#include "tests/support/test_database.h"
#include "tests/tools/catalogue.h"
#include "tests/tools/tool_runner.h"
#include "tools/calc_report.h"

namespace tarvento::tools::test {
namespace {

namespace fs = std::filesystem;
using tarvento::test::TempDir;

struct Row {
    std::int64_t inserted = 0, updated = 0, deleted = 0;
};

// The table lines of the summary, by table.
std::map<std::string, Row> summary(const std::string& out) {
    std::map<std::string, Row> rows;
    std::istringstream in(out);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("done:", 0) == 0)
            break;
        if (inTable) {
            std::istringstream fields(line);
            std::string table;
            Row r;
            if (fields >> table >> r.inserted >> r.updated >> r.deleted)
                rows[table] = r;
            else
                ADD_FAILURE() << "unreadable summary line: " << line;
        }
        if (line.rfind("  table ", 0) == 0)
            inTable = true;
    }
    return rows;
}

std::map<std::string, std::int64_t> rowCounts(db::Connection& c) {
    std::map<std::string, std::int64_t> counts;
    for (const std::string& t : userTables(c))
        counts[t] = scalar(c, "select count(*) from " + t);
    return counts;
}

// A demo customer database LOJA.FDB in a folder of its own.
class Demo {
  public:
    Demo() {
        const ToolResult r = runTool({"demo", dir_.path().string(), "LOJA"}, scratch_.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    const fs::path& folder() const { return dir_.path(); }
    db::ConnectionParams params() const {
        return db::ConnectionParams{{"DriverID", "FB"},
                                    {"CharacterSet", "WIN1252"},
                                    {"User_Name", "SYSDBA"},
                                    {"Database", (dir_.path() / "LOJA.FDB").string()}};
    }
    // The name in another letter case: the tool finds the file as the server does.
    ToolResult calc(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"calc", dir_.path().string(), "loja"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runTool(args, scratch_.path());
    }
    ToolResult tool(const std::vector<std::string>& args) const {
        return runTool(args, scratch_.path());
    }
    void execute(const std::string& sql) const {
        db::Connection c(params());
        c.execute(sql);
    }
    std::map<std::string, std::int64_t> counts() const {
        db::Connection c(params());
        return rowCounts(c);
    }
    std::int64_t value(const std::string& sql) const {
        db::Connection c(params());
        return scalar(c, sql);
    }

  private:
    TempDir dir_;
    TempDir scratch_;
};

// Every table the summary names went from its row count before the run to the count after by
// exactly the inserts and deletes it lists; a table not named did not change. Run twice, so that
// the second run also deletes the cost rows of the first.
TEST(Calc, TheSummaryAccountsForTheRowsOfEveryTable) {
    const Demo demo;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto before = demo.counts();
        const ToolResult r = demo.calc();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto after = demo.counts();
        const auto written = summary(r.out);
        ASSERT_TRUE(written.count("CUSTO")) << r.out;
        EXPECT_GT(written.at("CUSTO").inserted, 0) << r.out;
        EXPECT_EQ(written.at("CUSTO").inserted, after.at("CUSTO"));
        EXPECT_EQ(written.at("CUSTO").deleted, run == 1 ? 0 : before.at("CUSTO"));
        for (const auto& [table, w] : written) {
            ASSERT_TRUE(after.count(table)) << table << " is not a user table";
            EXPECT_EQ(after.at(table), before.at(table) + w.inserted - w.deleted) << table;
        }
        for (const auto& [table, n] : after) {
            // The histories are written after the summary is taken.
            if (!written.count(table) && table.rfind("CALC_", 0) != 0) {
                EXPECT_EQ(n, before.at(table)) << table;
            }
        }
        // One line per step, in the order of the step table.
        std::size_t at = 0;
        for (const cost::CalculationStep& step : cost::fullCalculation()) {
            at = r.out.find("(" + std::string(step.event) + ")", at);
            EXPECT_NE(at, std::string::npos) << step.event << " missing or out of order";
        }
        // The history the next run takes its totals from: one row per step.
        EXPECT_EQ(demo.value("select count(*) from CALC_STEP_HISTORY"),
                  static_cast<std::int64_t>(cost::fullCalculation().size()));
    }
}

// A run stops at the first failing step, names it and the cause, and exits with 1; the steps
// before it stay written, the later ones never run.
TEST(Calc, StopsAtTheFailingStepWithItsCause) {
    struct Case {
        const char* what;
        std::function<std::string(const Demo&)> breakIt;  // returns the expected cause
        std::string event;
    };
    const Case cases[] = {
        {"a formula that does not evaluate names its piece",
         [](const Demo& t) {
             t.execute(
                 "insert into FMLCOMPPECA (DESC_FMLCOMPPECA, FORMULA_FMLCOMPPECA) values "
                 "('Quebrada', 'PECA_COMPRIMENTO *')");
             const std::int64_t line = t.value(
                 "select max(ID_PECAS_MATPRIMA) from PECAS_MATPRIMA where "
                 "USAFORMULA_PECAS_MATPRIMA");
             t.execute(
                 "update PECAS_MATPRIMA set MATPRIMA_FML_PECAS_MATPRIMA = (select "
                 "max(ID_FMLCOMPPECA) from FMLCOMPPECA) where ID_PECAS_MATPRIMA = " +
                 std::to_string(line));
             return "Erro ao calcular fórmula na peça: " +
                    std::to_string(t.value("select PECAS_PECAS_MATPRIMA from PECAS_MATPRIMA where "
                                           "ID_PECAS_MATPRIMA = " +
                                           std::to_string(line)));
         },
         "custoCalcFmlTodasPecas"},
        {"no working days fail the compositions, which say no more than that",
         [](const Demo& t) {
             t.execute("update CUSTOCOMPLEMENTOS set DIASUTEIS_CUSTOCOMPLEMENTOS = 0");
             return std::string("the step reported a failure");
         },
         "custoCalcCompProd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Demo demo;
        const std::string cause = c.breakIt(demo);
        const ToolResult r = demo.calc();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("(" + c.event + ") failed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("done:"), std::string::npos) << r.out;
        // The steps before the failing one ran, the failing one and the later ones did not.
        bool reached = false;
        for (const cost::CalculationStep& step : cost::fullCalculation()) {
            reached = reached || step.event == c.event;
            EXPECT_EQ(r.out.find("(" + std::string(step.event) + ")") == std::string::npos, reached)
                << step.event;
        }
        // Nothing is kept as the totals of a run that did not finish.
        EXPECT_EQ(demo.value("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = "
                             "'CALC_STEP_HISTORY'"),
                  0);
    }
}

// A holder of the database's lock in another process (here: this test, as a server's cost event
// would be) makes calc wait: the cost table it empties first keeps its row until the holder
// lets go.
TEST(Calc, WaitsForTheLockHeldByAnotherProcess) {
    const Demo demo;
    demo.execute("insert into CUSTO (ID_CUSTO) values (999999)");
    // Declared before the lock: should a check throw, the lock goes first and the run can end.
    std::future<ToolResult> run;
    std::optional<db::DatabaseLock> held(std::in_place, demo.params());
    run = std::async(std::launch::async, [&] { return demo.calc(); });
    EXPECT_EQ(run.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    EXPECT_EQ(demo.value("select count(*) from CUSTO where ID_CUSTO = 999999"), 1);
    held.reset();
    const ToolResult r = run.get();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(demo.value("select count(*) from CUSTO where ID_CUSTO = 999999"), 0);
}

TEST(Calc, RefusesWhatItCannotRun) {
    const Demo demo;
    const std::string dir = demo.folder().string();
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"calc", dir, "OUTRA"}, "does not exist"},
        {{"calc", dir, "../LOJA"}, "invalid database name"},
        {{"calc", dir, "LOJA", "--dias", "0"}, "--dias takes"},
        {{"calc", dir, "LOJA", "--dias", "2x"}, "--dias takes"},
        {{"calc", dir, "LOJA", "--server"}, "--server needs a value"},
        {{"calc", dir, "LOJA", "--server", "host/"}, "--server takes"},
        {{"calc", dir, "LOJA", "--report"}, "--report needs a value"},
        {{"calc", dir, "LOJA", "--report", dir + "/nao/existe/r.html"}, "cannot write the report"},
        {{"calc", dir}, "wrong number of arguments"},
    };
    for (const auto& c : cases) {
        const ToolResult r = demo.tool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.reason;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

// The products that moved most come first, ties by identity; products of one run only and
// unchanged ones are left out; at most the limit.
TEST(CalcReport, LargestChangesOrdersByTheSizeOfTheChange) {
    std::vector<ProductCost> now;
    std::map<std::string, double> before;
    for (int i = 0; i < 30; ++i) {
        const std::string id = "P" + std::to_string(100 + i);
        now.push_back({id, "produto", 0, 0, 0, 0, 0, 100.0 + (i % 2 ? i : -i)});
        before[id] = 100;
    }
    now.push_back({"NOVO", "sem custo anterior", 0, 0, 0, 0, 0, 5000});
    before["SAIU"] = 1;  // no longer calculated
    now[0].total = 100;  // P100: unchanged
    const std::vector<CostChange> top = largestChanges(now, before, 20);
    ASSERT_EQ(top.size(), 20u);
    EXPECT_EQ(top.front().identity, "P129");  // +29
    EXPECT_EQ(top[1].identity, "P128");       // -28
    for (std::size_t i = 1; i < top.size(); ++i) {
        const double a = std::abs(top[i - 1].after - top[i - 1].before);
        const double b = std::abs(top[i].after - top[i].before);
        EXPECT_TRUE(a > b || (a == b && top[i - 1].identity < top[i].identity)) << i;
    }
    EXPECT_EQ(top.back().identity, "P110");
    EXPECT_EQ(largestChanges(now, before, 100).size(), 29u);
}

std::map<std::string, double> productTotals(const Demo& demo) {
    db::Connection c(demo.params());
    db::Query q(c,
                "select IDENTIFICADOR_CUSTO, VLRTOTAL_CUSTO from CUSTO where TIPO_CUSTO = 2 and "
                "ATIVO_CUSTO = TRUE");
    q.open();
    std::map<std::string, double> totals;
    for (; !q.eof(); q.next())
        totals[q.field(0).asString()] = static_cast<double>(q.field(1).asFloat());
    return totals;
}

// The values of an attribute on the lines that carry `marker`, in page order.
std::vector<std::string> attributeValues(const std::string& html, const std::string& marker,
                                         const std::string& attribute) {
    std::vector<std::string> values;
    for (std::size_t at = html.find(marker); at != std::string::npos;
         at = html.find(marker, at + 1)) {
        const std::size_t start = html.find(attribute + "=\"", at) + attribute.size() + 2;
        values.push_back(html.substr(start, html.find('"', start) - start));
    }
    return values;
}

// Pixel rows of the chart's first column that a segment colour fills, counted as bands: one
// band per bar drawn.
int barsDrawn(const QImage& image) {
    std::set<QRgb> colours;
    for (const char* c : kSegmentColours)
        colours.insert(QColor(c).rgb());
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        const bool filled = colours.count(image.pixel(kChartBarsLeft, y) | 0xFF000000u) > 0;
        if (filled && !inBand)
            ++bands;
        inBand = filled;
    }
    return bands;
}

// Two complete runs with other working days: the second report lists the products whose unit
// cost changed, as the database has them, and Chromium draws one bar per product.
TEST(Calc, TheReportShowsTheChangesAndChromiumDrawsABarPerProduct) {
    const Demo demo;
    TempDir out;
    const fs::path first = out.path() / "primeiro.html", second = out.path() / "segundo.html";
    ToolResult r = demo.calc({"--dias", "22", "--report", first.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto before = productTotals(demo);
    r = demo.calc({"--dias", "11", "--report", second.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto after = productTotals(demo);
    ASSERT_FALSE(after.empty());

    std::ifstream in1(first), in2(second);
    const std::string page1((std::istreambuf_iterator<char>(in1)), {});
    const std::string page2((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_NE(page1.find("id=\"no-previous\""), std::string::npos);
    // Self-contained: nothing to fetch.
    for (const char* fetch : {"src=", "href=", "@import", "url("})
        EXPECT_EQ(page2.find(fetch), std::string::npos) << fetch;

    std::set<std::string> changed;
    for (const auto& [id, total] : after)
        if (before.count(id) && before.at(id) != total)
            changed.insert(id);
    ASSERT_FALSE(changed.empty()) << "halving the working days must move the fixed costs";
    const auto listed = attributeValues(page2, "<tr class=\"change\"", "data-product");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), changed);
    EXPECT_EQ(listed.size(), std::min<std::size_t>(changed.size(), 20));
    EXPECT_EQ(attributeValues(page2, "<tr class=\"step\"", "class").size(),
              cost::fullCalculation().size());

    // Drawn by a real browser: one band of segment colours per product with a cost.
    const fs::path shot = out.path() / "segundo.png";
    const fs::path profile = out.path() / "perfil";
    const int height = 600 + 24 * static_cast<int>(after.size());
    const tarvento::test::ProcessResult browser = tarvento::test::runProcess(
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
         "--force-device-scale-factor=1", "--window-size=1000," + std::to_string(height),
         "--user-data-dir=" + profile.string(), "--screenshot=" + shot.string(),
         "file://" + second.string()},
        out.path(), {{}, {"HOME=" + out.path().string()}});
    ASSERT_EQ(browser.exitCode, 0) << browser.out << browser.err;
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    int withCost = 0;
    for (const auto& [id, total] : after)
        withCost += total > 0 ? 1 : 0;
    ASSERT_GT(withCost, 0);
    EXPECT_EQ(barsDrawn(image), withCost);
    EXPECT_EQ(attributeValues(page2, "<g class=\"bar\"", "data-product").size(), after.size());
}

}  // namespace
}  // namespace tarvento::tools::test
