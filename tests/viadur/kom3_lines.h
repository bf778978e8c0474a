// The suite's message window replaced by one that keeps the lines of each message (a text is
// one line, an array one line per element), and a date from year, month and day.
#pragma once

#include <string>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace viadurtest {

inline std::vector<std::vector<std::string>> g_kom3_lines;

inline xb::Value lines_kom3(xb::Args& a) {
    std::vector<std::string> lines;
    if (a[0].is_array())
        for (const auto& v : a[0].arr()->items) lines.push_back(v.as_text());
    else
        lines.push_back(a[0].as_text());
    g_kom3_lines.push_back(lines);
    return {};
}

inline xb::Value day(int y, int m, int d) {
    return xb::Value::date(xb::ymd_to_jd(y, m, d));
}

}  // namespace viadurtest
