#pragma once
// Figures a benchmark reports beside its wall time. The machine the benchmarks run on is shared,
// so the wall time varies with the load; the CPU the whole process took (the embedded engine's
// threads included) and the number of writes it made to its files vary much less, and show
// whether the time went to computing, to the disk, or to waiting for a CPU.

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace tarvento::bench {

// The load average over the last minute.
inline double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// CPU seconds of every thread of the process.
inline double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Write calls the process has made so far (with forced writes on, each page the engine writes
// is one synchronous call).
inline double writeCalls() {
    std::ifstream in("/proc/self/io");
    std::string name;
    double value = 0;
    while (in >> name >> value) {
        if (name == "syscw:") {
            return value;
        }
    }
    return 0;
}

}  // namespace tarvento::bench
