// The lines of the run report the current process has written so far (CR LF removed).
#pragma once

#include <fstream>
#include <string>
#include <vector>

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

}  // namespace viadurtest
