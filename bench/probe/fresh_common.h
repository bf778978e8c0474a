// What bench_fresh and the program it starts (fresh_probe) share: the tags of the measured
// tables and the PESEL codes their records carry.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "xb/workarea.h"

namespace fresh {

inline const std::vector<xb::OrderDef>& tags() {
    static const std::vector<xb::OrderDef> t = {{"PESEL", "PESEL", "", false, false},
                                                {"NAZWISKO", "NAZWISKO+IMIE", "", false, false},
                                                {"KWOTA", "KWOTA", "", false, false}};
    return t;
}

// The CPU time of this process in seconds.
inline double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline long minor_faults() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// A line of /proc/self/status in MB.
inline double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stod(line.substr(n + 1)) / 1024.0;
    return 0;
}

// The PESEL code of record i (11 digits, spread over the whole range).
inline std::string pesel_of(long i) {
    unsigned long long v = (unsigned long long)(i) * 2654435761ull % 100000000000ull;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%011llu", v);
    return buf;
}

// The work of a table in use: skips in each of its three orders, then 4,096 seeks of codes of
// its n records in the order PESEL; answers how many were found.
// The keys of the builds measured: the three tags' expressions.
inline const char* const build_keys[] = {"PESEL", "KWOTA", "NAZWISKO+IMIE"};

inline long use_orders(xb::WorkArea& a, long n) {
    for (int o = 1; o <= 3; ++o) {
        a.set_order(o);
        a.go_top();
        for (int k = 0; k < 2000; ++k) a.skip(1);
    }
    a.set_order(1);
    std::mt19937 rng(11);
    long found = 0;
    for (int i = 0; i < 4096; ++i) found += a.seek(xb::Value(pesel_of(long(rng() % uint32_t(n)))));
    return found;
}

}  // namespace fresh
