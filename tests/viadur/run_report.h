// The lines of the run report the current process has written so far (CR LF removed).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "scoped_function.h"
#include "startup/err.h"
#include "xb/function.h"

namespace viadurtest {

inline std::vector<std::string> run_report_lines() {
    std::vector<std::string> lines;
    std::ifstream in(xb::call("NAZWA_PROCESU").text() + ".rap", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Ends the run report so far without showing it: the next line begins a new report.  The report
// writes each line once, so a table of cases that reads the lines each case adds begins a new
// report per case.
inline void new_run_report() {
    xbtest::ScopedFunction viewer("MK_VIEWER", [](xb::Args&) { return xb::Value(); });
    viadur::rap_end();
}

}  // namespace viadurtest
