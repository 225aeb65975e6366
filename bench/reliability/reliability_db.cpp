// The customer database of the reliability scripts, and what they compare of it.
//
//   tarvento_reliability_db create FILE [small|medium|full]
//       creates FILE (embedded engine, forced writes on, as customer databases are) with the
//       customer schema and the synthetic manufacturer (full: the benchmark's size; medium: a
//       fifth of it, whose whole cost calculation takes seconds; small: the tests' size)
//   tarvento_reliability_db rows FILE
//       prints every row of every table a full cost calculation writes, table by table in key
//       order, so that two runs can be compared with diff
//   tarvento_reliability_db steps
//       prints the cost events of a full calculation, one a line, in dependency order
//
// FILE may also be a connection string "server/port:/path", through a Firebird server (SYSDBA, its
// password in TARVENTO_TEST_FB_PASSWORD).

#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/cost/synthetic_customer.h"
#include "cost/calculation_steps.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;

db::ConnectionParams paramsFor(const std::string& file) {
    db::ConnectionParams params{{"DriverID", "FB"},
                                {"User_Name", "SYSDBA"},
                                {"CharacterSet", "WIN1252"},
                                {"Database", file}};
    if (const char* password = std::getenv("TARVENTO_TEST_FB_PASSWORD"))
        params.set("Password", password);
    return params;
}

int usage() {
    std::cerr << "usage: tarvento_reliability_db create FILE [small|medium|full] | rows FILE | "
                 "steps\n";
    return 2;
}

// A fifth of the benchmark's manufacturer.
bench::SyntheticSize mediumSize() {
    bench::SyntheticSize s;
    s.plants = 40;
    s.companies = 5;
    s.rawMaterials = 300;
    s.composedRawMaterials = 100;
    s.formulas = 30;
    s.pieces = 400;
    s.volumes = 200;
    s.products = 60;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "create" && (argc == 3 || argc == 4)) {
            const std::string size = argc == 4 ? argv[3] : "full";
            if (size != "small" && size != "medium" && size != "full")
                return usage();
            const auto counts = bench::createSyntheticCustomer(
                paramsFor(argv[2]), test::sourceDir() / "schema" / "customer.sql",
                size == "small"    ? bench::SyntheticSize::small()
                : size == "medium" ? mediumSize()
                                   : bench::SyntheticSize{},
                db::CreateOptions{.forcedWrites = true});
            std::cout << counts.pieces << " pieces, " << counts.volumes << " volumes, "
                      << counts.products << " products\n";
            return 0;
        }
        if (command == "rows" && argc == 3) {
            db::Connection connection(paramsFor(argv[2]));
            for (const auto& table : bench::calculatedTables()) {
                std::cout << "== " << table.table << "\n";
                for (const std::string& row : bench::rowsOf(connection, table))
                    std::cout << row << "\n";
            }
            return 0;
        }
        if (command == "steps" && argc == 2) {
            for (const auto& step : cost::fullCalculation())
                std::cout << step.event << "\n";
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return usage();
}
