#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

// For the benchmarks that time one engine call as a whole process and, with
// --again, as the running program meets it: the call made once to load what
// it needs, then timed a second time in the same process.
namespace tamarindle::bench {

// The process's user and system time so far, in seconds, with that of the
// helpers it has run and waited for.
inline double processSeconds() {
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage {};
        ::getrusage(who, &usage);
        seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

// A field of /proc/self/status in KB ("VmRSS", "VmHWM").
inline long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

// Calls `call` once, `clean` after it, then both again, and prints for each
// call a line "first WALL CPU PEAK" and "again WALL CPU PEAK": its wall and
// processor seconds, and how far the resident memory rose above what it was
// when the call began, in KB. The first call loads the libraries only it
// needs, as the running program's first such call does; before the second,
// the memory the first freed is handed back to the system, so that the
// second's own is counted.
template <typename Call, typename Clean>
void runAgain(const Call& call, const Clean& clean) {
    for (const char* name : {"first", "again"}) {
        ::malloc_trim(0);
        if (std::ofstream reset("/proc/self/clear_refs"); reset) reset << "5";
        const long before = statusKilobytes("VmRSS");
        const double cpu = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        call();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double spent = processSeconds() - cpu;
        const long peak = statusKilobytes("VmHWM") - before;
        clean();
        std::printf("%s %.3f %.3f %ld\n", name, wall, spent, peak);
    }
}

}  // namespace tamarindle::bench
