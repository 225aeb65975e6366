// The production capacity on real customer databases: the workstation costs, the process
// times and the capacity matrix of the small manufacturer of capacity_fixture.h, in both commit
// modes, and the runs that stop on an error.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/cost/synthetic_customer.h"
#include "common/datetime.h"
#include "db/query.h"
#include "db/script.h"
#include "formulas/production_capacity.h"
#include "tests/formulas/capacity_fixture.h"
#include "tests/support/table_rows.h"
#include "tests/support/test_database.h"

namespace tarvento::formulas::test {
namespace {

std::string modeName(const ::testing::TestParamInfo<CommitMode>& info) {
    return info.param == CommitMode::EachStatement ? "EachStatement" : "SharedTransaction";
}

class CapacityDatabase {
  public:
    explicit CapacityDatabase(const char* extra = "")
        : database_(tarvento::test::TestDatabase::customer()), connection_(database_.connect()) {
        db::runScript(*connection_, kCapacityScript);
        db::runScript(*connection_, extra);
    }

    db::Connection& connection() { return *connection_; }

    db::Value value(const std::string& sql) {
        db::Query q(*connection_, sql);
        q.open();
        return q.isEmpty() ? db::Value() : q.field(0).value();
    }
    long double number(const std::string& sql) {
        db::Query q(*connection_, sql);
        q.open();
        return q.isEmpty() ? 0 : q.field(0).asFloat();
    }
    std::string text(const std::string& sql) {
        db::Query q(*connection_, sql);
        q.open();
        return q.isEmpty() || q.field(0).isNull() ? "NULL" : q.field(0).asString();
    }

    // Each matrix row as "id item total-time total-figure", then "| k=time figure" for every
    // workstation order number whose columns are filled, in regional text.
    std::vector<std::string> matrix() {
        db::Query q(*connection_, "select * from CAPACPRODUTIVA order by ID_CAPACPRODUTIVA");
        q.open();
        std::vector<std::string> rows;
        for (; !q.eof(); q.next()) {
            std::string row = q.field("ID_CAPACPRODUTIVA").asString() + " " +
                              q.field("ITEM_CAPACPRODUTIVA").asString() + " " +
                              q.field("TEMPOTOTAL_CAPACPRODUTIVA").asString() + " " +
                              q.field("CUSTOTOTAL_CAPACPRODUTIVA").asString();
            for (int k = 1; k <= 50; ++k) {
                const std::string n = std::to_string(k);
                const db::Field time = q.field("POSTOTRAB" + n + "_CAPACPRODUTIVA");
                const db::Field figure = q.field("CUSTOHORA" + n + "_CAPACPRODUTIVA");
                if (!time.isNull() || !figure.isNull()) {
                    row += " | " + n + "=" + time.asString() + " " + figure.asString();
                }
            }
            EXPECT_TRUE(q.field("CAPACPRODUTIVA_CAPACPRODUTIVA").isNull()) << row;
            EXPECT_TRUE(q.field("SETORGARGALO_CAPACPRODUTIVA").isNull()) << row;
            rows.push_back(row);
        }
        return rows;
    }

    // Standard time, pieces per hour and pieces per day of a process.
    std::string process(int id) {
        const std::string where =
            " from PECAS_PROCESSOS where ID_PECAS_PROCESSOS = " + std::to_string(id);
        return text("select TEMPOPADRAO_PECAS_PROCESSOS" + where) + " " +
               text("select VOLUMEHORA_PECAS_PROCESSOS" + where) + " " +
               text("select CAPACIDADEDIA_PECAS_PROCESSOS" + where);
    }

    long double station(int id, const std::string& column) {
        return number("select " + column +
                      " from POSTOTRABALHO where ID_POSTOTRABALHO = " + std::to_string(id));
    }

    // What a run may change, for comparing two runs.
    std::vector<std::string> everything() {
        std::vector<std::string> all;
        for (const auto& [table, key] : {std::pair{"POSTOTRABALHO", "ID_POSTOTRABALHO"},
                                         std::pair{"PECAS_PROCESSOS", "ID_PECAS_PROCESSOS"},
                                         std::pair{"CAPACPRODUTIVA", "ID_CAPACPRODUTIVA"}}) {
            const auto rows = tarvento::test::tableRows(*connection_, table, key);
            all.insert(all.end(), rows.begin(), rows.end());
        }
        return all;
    }

  private:
    tarvento::test::TestDatabase database_;
    std::unique_ptr<db::Connection> connection_;
};

// The matrix of the fixture. Figures are the standard hours times the working hours, both as
// decimal hours of their "hh:nn" text, to two decimals: 00:01:15 at 08:00 is 0.01666... * 8.
const std::vector<std::string> kMatrix = {
    "1 Lateral 00:01:00 0,13 | 1=00:01:00 0,13",
    // Two processes at order 3 add their times (2 + 3 minutes); the figure is the last one's
    // (0.05 * 8.8 = 0.44); the total adds all three figures (0.29 + 0.44 + 0.13).
    "2 Tampo 00:06:00 0,86 | 1=00:01:00 0,13 | 3=00:05:00 0,44",
    "3 Gabarito 00:00:00 0 | 1=00:00:00 0 | 2=00:00:00 0",
    // Cut to the column's 50 characters; 0.05 * 8.5 = 0.425 rounds half away from zero.
    "4 Porta de correr em MDF com proteção em laca fosca, 00:03:00 0,43 | 50=00:03:00 0,43",
};

class Capacity : public ::testing::TestWithParam<CommitMode> {
  protected:
    CapacityDatabase db_;
};

TEST_P(Capacity, CostsTimesAndMatrixOfEveryWorkstationAndPiece) {
    ASSERT_TRUE(ProductionCapacity::calculate(db_.connection(), GetParam()));

    // 80 % of a third of a day over 22 days: 5.8667 productive hours a month... in days.
    const long double corteBase = 0.8L * (1.0L / 3 * 22);
    EXPECT_EQ(db_.station(1, "TOTALCUSTOMOD_POSTOTRABALHO"), 4400);
    EXPECT_EQ(db_.station(1, "TOTALCUSTOCDF_POSTOTRABALHO"), 0);
    EXPECT_DOUBLE_EQ(db_.station(1, "TOTALCUSTOHORAMOD_POSTOTRABALHO"), 750);
    EXPECT_DOUBLE_EQ(db_.station(1, "TOTALCUSTOHORACDF_POSTOTRABALHO"), 0.000001L / corteBase);
    // Only CDF fixed costs and direct labour count.
    const long double montagemBase = 1.0L * (0.88L / 2.4L * 22);
    EXPECT_EQ(db_.station(2, "TOTALCUSTOMOD_POSTOTRABALHO"), 0);
    EXPECT_EQ(db_.station(2, "TOTALCUSTOCDF_POSTOTRABALHO"), 1760);
    EXPECT_DOUBLE_EQ(db_.station(2, "TOTALCUSTOHORAMOD_POSTOTRABALHO"), 0.000001L / montagemBase);
    EXPECT_DOUBLE_EQ(db_.station(2, "TOTALCUSTOHORACDF_POSTOTRABALHO"), 1760 / montagemBase);
    // No productivity and no working time: both stand-ins stored with the workstation.
    EXPECT_EQ(db_.text("select PERPRODUTIVIDADE_POSTOTRABALHO from POSTOTRABALHO where "
                       "ID_POSTOTRABALHO = 3"),
              "0,000001");
    const db::Value paradaTime = db_.value(
        "select HORASTRABALHO_POSTOTRABALHO from POSTOTRABALHO where ID_POSTOTRABALHO = 3");
    ASSERT_TRUE(std::holds_alternative<Time>(paradaTime));
    EXPECT_EQ(dayFraction(std::get<Time>(paradaTime)), 0.000001);
    EXPECT_DOUBLE_EQ(db_.station(3, "TOTALCUSTOHORAMOD_POSTOTRABALHO"),
                     0.000001L / (0.000001L / 100 * (0.000001L * 22)));

    // 60 s at 80 % take 75 s: 48 an hour, 384 in 8 hours.
    EXPECT_EQ(db_.process(11), "00:01:15 48 384");
    EXPECT_EQ(db_.process(31), "00:02:00 30 264");
    EXPECT_EQ(db_.process(32), "00:03:00 20 176");
    // No measured time: a millionth of a second, so an hourly volume of 3600 millions.
    EXPECT_EQ(db_.process(41), "00:00:00 3600000000 28800000000");
    // A millionth of a second at a millionth of a percent is 100 s; no working hours, no day.
    EXPECT_EQ(db_.process(42), "00:01:40 36 0");

    // The stale rows are gone and the identity starts again from 1.
    EXPECT_EQ(db_.matrix(), kMatrix);
}

TEST_P(Capacity, EveryRunRebuildsTheSameMatrix) {
    ASSERT_TRUE(ProductionCapacity::calculate(db_.connection(), GetParam()));
    const std::vector<std::string> first = db_.everything();
    ASSERT_TRUE(ProductionCapacity::calculate(db_.connection(), GetParam()));
    EXPECT_EQ(db_.everything(), first);
    EXPECT_EQ(db_.matrix(), kMatrix);
}

INSTANTIATE_TEST_SUITE_P(BothModes, Capacity,
                         ::testing::Values(CommitMode::EachStatement,
                                           CommitMode::SharedTransaction),
                         modeName);

TEST(CapacitySettings, WithoutWorkingDaysAMonthCountsOneDay) {
    for (const char* settings :
         {"delete from CUSTOCOMPLEMENTOS",
          "update CUSTOCOMPLEMENTOS set DIASUTEIS_CUSTOCOMPLEMENTOS = 0",
          "update CUSTOCOMPLEMENTOS set DIASUTEIS_CUSTOCOMPLEMENTOS = null"}) {
        CapacityDatabase db(settings);
        ASSERT_TRUE(ProductionCapacity::calculate(db.connection()));
        EXPECT_DOUBLE_EQ(db.station(1, "TOTALCUSTOHORAMOD_POSTOTRABALHO"), 4400 / (0.8L / 3))
            << settings;
    }
}

// Runs that stop: the result is false, what was written before the error stays, later pieces
// get no row, and both commit modes leave the same rows.
struct Failure {
    const char* name;
    const char* script;               // added to the fixture
    std::vector<std::string> matrix;  // expected rows after the failed run
};

void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

const Failure kFailures[] = {
    {"OrderNumberWithoutColumn",
     // Piece 6 has a process at order 1, then one at order 51; piece 7 comes after it.
     R"(insert into POSTOTRABALHO (ID_POSTOTRABALHO, IDORDEM_POSTOTRABALHO,
          PERPRODUTIVIDADE_POSTOTRABALHO, HORASTRABALHO_POSTOTRABALHO) values (5, 51, 100, '01:00:00');
        insert into PECAS (ID_PECAS, DESC_PECAS) values (6, 'Fora da matriz');
        insert into PECAS (ID_PECAS, DESC_PECAS) values (7, 'Depois');
        insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (61, 6, 1, '00:01:00');
        insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (62, 6, 5, '00:01:00');
        insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (71, 7, 1, '00:01:00'))",
     {kMatrix[0], kMatrix[1], kMatrix[2], kMatrix[3],
      "5 Fora da matriz 00:01:00 0,13 | 1=00:01:00 0,13"}},
    {"PieceTimeOfADay",
     // Two processes of 12 hours: the second makes a total no time column holds.
     R"(insert into PECAS (ID_PECAS, DESC_PECAS) values (6, 'Longa');
        insert into PECAS (ID_PECAS, DESC_PECAS) values (7, 'Depois');
        insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (61, 6, 2, '12:00:00');
        insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (62, 6, 4, '12:00:00');
        insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (71, 7, 1, '00:01:00'))",
     {kMatrix[0], kMatrix[1], kMatrix[2], kMatrix[3], "5 Longa 12:00:00 105,6 | 3=12:00:00 105,6"}},
    {"StandardTimeOfADay",
     // 19:12:00 at 80 % is 24:00:00, which a time column refuses: no matrix at all.
     R"(insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (12, 1, 1, '19:12:00'))",
     {}},
    {"ProcessWithoutTime",
     R"(insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
          POSTOTRABALHO_PECAS_PROCESSOS) values (12, 1, 1))",
     {}},
};

class CapacityFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(CapacityFailure, AnswersFalseAndKeepsWhatWasWritten) {
    CapacityDatabase each(GetParam().script);
    CapacityDatabase shared(GetParam().script);
    EXPECT_FALSE(ProductionCapacity::calculate(each.connection(), CommitMode::EachStatement));
    EXPECT_FALSE(ProductionCapacity::calculate(shared.connection(), CommitMode::SharedTransaction));

    EXPECT_EQ(each.matrix(), GetParam().matrix);
    EXPECT_EQ(each.everything(), shared.everything());
    // The workstations come first: their costs are written whatever fails later.
    EXPECT_DOUBLE_EQ(each.station(1, "TOTALCUSTOHORAMOD_POSTOTRABALHO"), 750);
}

// A whole manufacturer: every piece gets its row, and both commit modes leave the same rows.
TEST(CapacitySynthetic, BothCommitModesAgreeOnAWholeManufacturer) {
    namespace fs = std::filesystem;
    tarvento::test::TempDir dir;
    const auto params = [&](const char* file) {
        return db::ConnectionParams{{"DriverID", "FB"},
                                    {"CharacterSet", "WIN1252"},
                                    {"User_Name", "SYSDBA"},
                                    {"Database", (dir.path() / file).string()}};
    };
    db::CreateOptions options;
    options.forcedWrites = false;
    const bench::SyntheticCounts n = bench::createSyntheticCustomer(
        params("each.fdb"), tarvento::test::sourceDir() / "schema" / "customer.sql",
        bench::SyntheticSize::small(), options);
    fs::copy_file(dir.path() / "each.fdb", dir.path() / "shared.fdb");

    db::Connection each(params("each.fdb"));
    db::Connection shared(params("shared.fdb"));
    ASSERT_TRUE(ProductionCapacity::calculate(each, CommitMode::EachStatement));
    ASSERT_TRUE(ProductionCapacity::calculate(shared, CommitMode::SharedTransaction));
    for (const auto& [table, key] : {std::pair{"POSTOTRABALHO", "ID_POSTOTRABALHO"},
                                     std::pair{"PECAS_PROCESSOS", "ID_PECAS_PROCESSOS"},
                                     std::pair{"CAPACPRODUTIVA", "ID_CAPACPRODUTIVA"}}) {
        const auto rows = tarvento::test::tableRows(each, table, key);
        EXPECT_EQ(rows, tarvento::test::tableRows(shared, table, key)) << table;
        if (std::string(table) == "CAPACPRODUTIVA") {
            EXPECT_EQ(rows.size(), static_cast<std::size_t>(n.pieces));
        } else if (std::string(table) == "PECAS_PROCESSOS") {
            EXPECT_EQ(rows.size(), static_cast<std::size_t>(n.processes));
            EXPECT_GT(n.processes, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CapacityFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarvento::formulas::test
