// xbeval: evaluates expressions of the runtime and prints each result in its canonical form.
//
//   xbeval 'expr' ...        each argument is an expression
//   xbeval < file            one expression per line (blank lines and lines starting # skipped)
//
// One line is printed per expression: C:"text", N:12.50, D:2024-01-31, L:.T., U:NIL, A:{...},
// B:{||...}, or E:<message> for an error; the run goes on after an error.  Variables assigned on
// one line stay for the following lines.
#include <iostream>
#include <string>
#include <vector>

#include "xb/error.h"
#include "xb/expr.h"
#include "xb/value.h"

namespace {

std::string evaluate(const std::string& text) {
    try {
        return xb::canonical(xb::eval_text(text));
    } catch (const xb::Error& e) {
        return std::string("E:") + e.what();
    } catch (const std::exception& e) {
        return std::string("E:") + e.what();
    }
}

void usage() {
    std::cerr << "usage: xbeval [expression ...]   (without expressions: one per line on stdin)\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> exprs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage();
            return 0;
        }
        exprs.push_back(a);
    }
    if (!exprs.empty()) {
        for (const auto& e : exprs) std::cout << evaluate(e) << '\n';
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        std::cout << evaluate(line) << '\n';
    }
    return 0;
}
