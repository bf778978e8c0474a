// Table-driven tests of expressions: every tests/runtime/cases/*.txt holds one case per line,
//
//     <expression> [ ;; <expression> ...] => <expected>
//
// where the expressions are evaluated in order inside one frame and the last result is compared
// with <expected> in the canonical form of xb::canonical, or `E:<text>` for an error whose
// message contains <text>.  Lines starting with # are comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace {

// Helpers the cases call to see the memory-variable rules from inside a function.
// T_SETREF(@v, value): writes value back through a by-reference argument.
xb::Value T_SETREF(xb::Args& a) {
    a.set_ref(0, a[1]);
    return a[0];
}
// T_WITH(name, value, block): declares a private name := value, evaluates the block.
xb::Value T_WITH(xb::Args& a) {
    xb::declare_private(a.text(0), a[1]);
    return xb::eval_block(a[2]);
}
// T_CALL(block): evaluates the block inside a function of its own.
xb::Value T_CALL(xb::Args& a) { return xb::eval_block(a[0]); }
// T_PARAMS(@a, b): takes its arguments as the privates A and B, then doubles both.
xb::Value T_PARAMS(xb::Args& a) {
    a.declare_params({"pa", "pb"});
    xb::set_var("pa", xb::Value(xb::get_var("pa").num() * 2, 0));
    xb::set_var("pb", xb::Value(xb::get_var("pb").num() * 2, 0));
    return xb::get_var("pa");
}
// T_ARGS(...): the canonical forms of its arguments, to see how a call passes them.
xb::Value T_ARGS(xb::Args& a) {
    std::string s = std::to_string(a.count());
    for (auto& v : a.values()) s += " " + xb::canonical(v);
    return xb::Value(s);
}
const xb::Registrar reg{{{"T_SETREF", T_SETREF},
                         {"T_WITH", T_WITH},
                         {"T_CALL", T_CALL},
                         {"T_PARAMS", T_PARAMS},
                         {"T_ARGS", T_ARGS}}};

struct Case {
    std::string file;
    int line;
    std::vector<std::string> exprs;
    std::string expected;
};

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(XB_TEST_DATA "/cases"))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (auto& path : files) {
        std::ifstream in(path);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            std::string t = trim(line);
            if (t.empty() || t[0] == '#') continue;
            size_t arrow = t.rfind(" => ");
            if (arrow == std::string::npos) {
                ADD_FAILURE() << path.filename().string() << ":" << n << ": no ' => '";
                continue;
            }
            Case c{path.filename().string(), n, {}, trim(t.substr(arrow + 4))};
            std::string body = t.substr(0, arrow);
            size_t p = 0;
            for (;;) {
                size_t q = body.find(" ;; ", p);
                c.exprs.push_back(trim(body.substr(p, q == std::string::npos ? q : q - p)));
                if (q == std::string::npos) break;
                p = q + 4;
            }
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

TEST(ExpressionCases, AllFiles) {
    auto cases = load_cases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ":" + std::to_string(c.line));
        std::string got;
        {
            xb::Frame frame;  // what a case assigns vanishes with it
            try {
                xb::Value v;
                for (const auto& e : c.exprs) v = xb::eval_text(e);
                got = xb::canonical(v);
            } catch (const xb::Error& e) {
                got = std::string("E:") + e.what();
            }
        }
        if (c.expected.rfind("E:", 0) == 0 && got.rfind("E:", 0) == 0) {
            EXPECT_NE(got.find(c.expected.substr(2)), std::string::npos)
                << "error " << got << " does not mention " << c.expected.substr(2);
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

}  // namespace
