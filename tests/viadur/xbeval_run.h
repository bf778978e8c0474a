// Runs xbeval inside an installation: the tables of a set opened, then one expression per
// argument; what it prints (one line each), with "(exit n)" appended when it fails.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace viadurtest {

inline std::string xbeval_in(const std::string& inst, const std::string& tables,
                             const std::vector<std::string>& exprs) {
    std::string cmd =
        std::string(XB_BIN_DIR) + "/xbeval --inst '" + inst + "' --open '" + tables + "'";
    for (const auto& e : exprs) cmd += " '" + e + "'";  // the expressions hold no single quote
    cmd += " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) out += "(exit " + std::to_string(WEXITSTATUS(rc)) + ")";
    return out;
}

}  // namespace viadurtest
