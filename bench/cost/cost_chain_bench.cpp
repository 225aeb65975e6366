// A full cost calculation over the synthetic manufacturer (2,000 pieces with 20,000 composition
// lines, 1,000 volumes with variants and volumes inside volumes, 300 products with variants and
// compositions), every step in dependency order, on databases with forced writes on, as customer
// databases are: once with every statement committed on its own, once with one transaction per
// operation, each on its own copy of the same data. Prints the time of every step in both modes,
// their ratio, the load average around the runs, and whether both runs left the same rows.
// --again reports a second calculation of the same databases (a recalculation, with the rows of
// the first one in place) instead of the first.
//
//   tarvento_cost_chain_bench [--shared-only] [--again] [--small]

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cost/synthetic_customer.h"
#include "cost/calculation_steps.h"
#include "tests/support/test_database.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvento;
using cost::CommitMode;

constexpr int kDiasUteis = 21;

db::ConnectionParams paramsFor(const fs::path& file) {
    return db::ConnectionParams{{"DriverID", "FB"},
                                {"User_Name", "SYSDBA"},
                                {"CharacterSet", "WIN1252"},
                                {"Database", file.string()}};
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// CPU seconds of the whole process: the embedded engine works in it.
double processCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Write calls of the whole process so far: with forced writes on, each page written is one
// synchronous write, whatever else runs on the machine.
long long processWrites() {
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == "syscw:")
            return value;
    return 0;
}

struct StepTime {
    double wall = 0;
    double cpu = 0;
    long long writes = 0;
};

// The time of every step, in the order of the calculation.
std::vector<StepTime> runChain(const fs::path& file, CommitMode mode) {
    db::Connection c(paramsFor(file));
    c.open();
    std::vector<StepTime> times;
    for (const cost::CalculationStep& step : cost::fullCalculation()) {
        const double cpuStart = processCpu();
        const long long writesStart = processWrites();
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        try {
            ok = step.run(c, kDiasUteis, mode).empty();
        } catch (const std::exception& e) {
            std::cerr << step.event << ": " << e.what() << "\n";
        }
        times.push_back(
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
             processCpu() - cpuStart, processWrites() - writesStart});
        if (!ok)
            std::cerr << step.event << " failed\n";
    }
    return times;
}

// Every row of the tables the calculation writes, as text.
std::vector<std::string> rowsOf(const fs::path& file) {
    db::Connection c(paramsFor(file));
    std::vector<std::string> out;
    for (const bench::CalculatedTable& table : bench::calculatedTables()) {
        std::vector<std::string> rows = bench::rowsOf(c, table);
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool sharedOnly = false;
    bool again = false;
    bench::SyntheticSize size;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--shared-only") {
            sharedOnly = true;
        } else if (arg == "--again") {
            again = true;
        } else if (arg == "--small") {
            size = bench::SyntheticSize::small();
        } else {
            std::cerr << "usage: tarvento_cost_chain_bench [--shared-only] [--again] [--small]\n";
            return 2;
        }
    }

    test::TempDir dir;
    const fs::path source = dir.path() / "sintetico.fdb";
    db::CreateOptions options;
    options.forcedWrites = true;
    const bench::SyntheticCounts n = bench::createSyntheticCustomer(
        paramsFor(source), test::sourceDir() / "schema" / "customer.sql", size, options);
    std::cout << "Synthetic manufacturer: " << n.pieces << " pieces, " << n.pieceLines
              << " piece lines, " << n.volumes << " volumes (" << n.volumeCostRows << " cost rows, "
              << n.volumesInVolumes << " volumes inside volumes), " << n.products << " products ("
              << n.productVariants << " variants)\n";

    const fs::path each = dir.path() / "cada.fdb";
    const fs::path shared = dir.path() / "unica.fdb";
    fs::copy_file(source, shared);
    if (!sharedOnly)
        fs::copy_file(source, each);

    const std::string loadBefore = loadAverage();
    std::vector<StepTime> eachTimes(cost::fullCalculation().size());
    if (!sharedOnly) {
        eachTimes = runChain(each, CommitMode::EachStatement);
        if (again)
            eachTimes = runChain(each, CommitMode::EachStatement);
    }
    std::vector<StepTime> sharedTimes = runChain(shared, CommitMode::SharedTransaction);
    if (again)
        sharedTimes = runChain(shared, CommitMode::SharedTransaction);
    const std::string loadAfter = loadAverage();

    // Wall-clock seconds decide; the CPU seconds show how much of them the machine's other work
    // took away.
    const auto& steps = cost::fullCalculation();
    StepTime eachTotal, sharedTotal;
    std::printf(
        "\n| Step | Each statement (s) | Shared (s) | Ratio | CPU each (s) | CPU shared (s) | "
        "Writes each | Writes shared |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    const auto line = [](const std::string& name, const StepTime& e, const StepTime& s) {
        std::printf("| %s | %.2f | %.2f | %.1f | %.2f | %.2f | %lld | %lld |\n", name.c_str(),
                    e.wall, s.wall, s.wall > 0 ? e.wall / s.wall : 0, e.cpu, s.cpu, e.writes,
                    s.writes);
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        eachTotal.wall += eachTimes[i].wall;
        eachTotal.cpu += eachTimes[i].cpu;
        eachTotal.writes += eachTimes[i].writes;
        sharedTotal.writes += sharedTimes[i].writes;
        sharedTotal.wall += sharedTimes[i].wall;
        sharedTotal.cpu += sharedTimes[i].cpu;
        line(std::string(steps[i].event), eachTimes[i], sharedTimes[i]);
    }
    line("**whole chain**", eachTotal, sharedTotal);
    std::printf("\nLoad average before: %s, after: %s\n", loadBefore.c_str(), loadAfter.c_str());
    if (!sharedOnly) {
        const bool same = rowsOf(each) == rowsOf(shared);
        std::printf("Rows written identical in both modes: %s\n", same ? "yes" : "NO");
        if (!same)
            return 1;
    }
    return 0;
}
