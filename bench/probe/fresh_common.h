// What bench_fresh and the program it starts (fresh_probe) share: the tags of the measured
// tables and the PESEL codes their records carry.
#pragma once

#include <cstdio>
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

// The PESEL code of record i (11 digits, spread over the whole range).
inline std::string pesel_of(long i) {
    unsigned long long v = (unsigned long long)(i) * 2654435761ull % 100000000000ull;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%011llu", v);
    return buf;
}

}  // namespace fresh
