// tarvento-db calc on real demo databases: the summary it prints against the rows the tables
// hold, the stop at a failing step with the step and the cause named, and the turn it takes
// with a holder of the database's lock in another process.

#include "tools/calc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "cost/calculation_steps.h"
#include "db/connection.h"
#include "db/database_lock.h"
#include "tests/support/test_database.h"
#include "tests/tools/catalogue.h"
#include "tests/tools/tool_runner.h"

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
            if (!written.count(table) && table != "CALC_STEP_HISTORY") {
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
        {{"calc", dir}, "wrong number of arguments"},
    };
    for (const auto& c : cases) {
        const ToolResult r = demo.tool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.reason;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tarvento::tools::test
