// Texts that could exhaust the stack or memory: long flat operator chains compile and evaluate,
// deep nesting of every kind is "expression too complex", never a crash; interned names do not
// pile up when ever new names are compiled, looked up or opened.
#include <gtest/gtest.h>

#include <string>

#include "table_builder.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/dbf.h"

namespace {

std::string joined(const std::string& term, const std::string& op, size_t n) {
    std::string s;
    s.reserve(n * (term.size() + op.size()));
    for (size_t i = 0; i < n; ++i) {
        if (i) s += op;
        s += term;
    }
    return s;
}

std::string repeated(const std::string& part, size_t n) {
    std::string s;
    s.reserve(n * part.size());
    for (size_t i = 0; i < n; ++i) s += part;
    return s;
}

TEST(ExprLimits, LongFlatChainsCompileAndEvaluate) {
    struct Case {
        std::string text;
        const char* expect;
    };
    const Case cases[] = {
        {joined("1", "+", 80000), "N:80000"},
        {joined("2", "-", 80000), "N:-159996"},
        {joined("1", "*", 100000), "N:1"},
        {joined(".T.", " .AND. ", 200000), "L:.T."},
        {joined(".F.", " .OR. ", 100000), "L:.F."},
        {joined(".T.", " .AND. ", 100000) + " .AND. .F.", "L:.F."},
        {joined("1+1", " = ", 2) + " .AND. " + joined("1 < 2", " .AND. ", 50000), "L:.T."},
        {joined("\"a\"", "+", 20000) + " == " + "REPLICATE(\"a\", 20000)", "L:.T."},
        {joined("1*2", "+", 50000), "N:100000"},
        {"{" + joined("1", ", ", 100000) + "}[100000]", "N:1"},
        {"LEN({" + joined("1", ", ", 100000) + "})", "N:100000"},
    };
    xb::Frame frame;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(xb::canonical(xb::eval_text(c.text)), c.expect);
    }
}

TEST(ExprLimits, ChainsKeepTheirOperatorsApart) {
    // A bracketed chain is one operand: the comparison after it is not part of the .AND. chain
    // that stops early, nor of the sum.
    const std::pair<const char*, const char*> cases[] = {
        {"(.F. .AND. .T.) = .F.", "L:.T."},
        {"(.T. .OR. .F.) = .F.", "L:.F."},
        {"(1 + 2) * 3", "N:9"},
        {"1 + 2 * 3 - 4 / 2", "N:5"},
        {"2 ** 3 ** 2", "N:64.00"},
        {"10 - 2 - 3", "N:5"},
        {"1 < 2 = .T.", "L:.T."},
        {".F. .AND. UNDEFINED_FN_XYZ()", "L:.F."},
        {".T. .OR. UNDEFINED_FN_XYZ()", "L:.T."},
    };
    for (const auto& [text, expect] : cases) EXPECT_EQ(xb::canonical(xb::eval_text(text)), expect) << text;
    try {
        xb::eval_text(".T. .AND. 1 .AND. .T.");
        FAIL() << "no error";
    } catch (const xb::Error& e) {
        EXPECT_EQ(e.code(), xb::ErrCode::Arg);
        EXPECT_NE(std::string(e.what()).find(".AND."), std::string::npos) << e.what();
    }
}

TEST(ExprLimits, DeepNestingOfEveryKindIsTooComplex) {
    const std::string cases[] = {
        repeated("(", 100000) + "1" + repeated(")", 100000),
        repeated("a := ", 100000) + "1",
        repeated("a += ", 100000) + "1",
        "a" + repeated("[1]", 100000),
        "a" + repeated("[1, 1]", 50000),
        "o" + repeated(":m", 100000),
        "x" + repeated("->y", 100000),
        repeated("!", 100000) + ".T.",
        repeated(".NOT. ", 100000) + ".T.",
        repeated("-", 100000) + "1",
        repeated("- ", 100000) + "1",
        repeated("++", 100000) + "a",
        repeated("{", 100000) + repeated("}", 100000),
        repeated("{||", 100000) + "1" + repeated("}", 100000),
        repeated("F(", 100000) + repeated(")", 100000),
        repeated("&(", 100000) + "'1'" + repeated(")", 100000),
        repeated("IIF(.T., ", 100000) + "1" + repeated(", 2)", 100000),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 30));
        try {
            xb::Expr::compile(text);
            ADD_FAILURE() << "compiled";
        } catch (const xb::Error& e) {
            EXPECT_EQ(e.code(), xb::ErrCode::CompTooComplex) << e.what();
        }
        EXPECT_EQ(xb::type_of_text(text), "UE");
    }
    // Nesting within the limit still works.
    EXPECT_EQ(xb::canonical(xb::eval_text(repeated("(", 50) + "1" + repeated(")", 50))), "N:1");
    xb::Frame frame;
    EXPECT_EQ(xb::canonical(xb::eval_text(repeated("a := ", 50) + "7")), "N:7");
    EXPECT_EQ(xb::canonical(xb::eval_text("{{{1}}}[1][1][1]")), "N:1");
}

TEST(ExprLimits, InternedNamesDoNotPileUp) {
    xb::Frame frame;
    // Texts compiled once each (TYPE() of ever new names): the names go with the compiled
    // expressions, which the cache keeps at most 20,000 of.
    size_t before = xb::symbol_count();
    for (int i = 0; i < 50000; ++i) EXPECT_EQ(xb::type_of_text("TYPNEW_" + std::to_string(i)), "U");
    EXPECT_LT(xb::symbol_count(), before + 20001);
    // Look-ups create nothing.
    before = xb::symbol_count();
    for (int i = 0; i < 1000; ++i) {
        std::string n = "LOOKNEW_" + std::to_string(i);
        EXPECT_FALSE(xb::var_exists(n));
        EXPECT_EQ(xb::find_function(n), nullptr);
        EXPECT_THROW(xb::call(n), xb::Error);
        xb::release_var(n);
    }
    EXPECT_EQ(xb::symbol_count(), before);
    // A private's name goes with its frame; a public's stays.
    {
        xb::Frame inner;
        xb::declare_private("PRIVNEW_1", xb::Value(1));
        EXPECT_NE(xb::find_symbol("PRIVNEW_1"), nullptr);
    }
    EXPECT_EQ(xb::find_symbol("PRIVNEW_1"), nullptr);
    // A table's field names stay while it is open and go when it is closed.
    std::string dir = xbtest::scratch_dir();
    xbtest::make_table(dir + "/f.dbf", {{"FLDNEW_A", 'C', 3}}, {{xb::Value("x")}});
    {
        auto f = xb::DbfFile::open(dir + "/f.dbf", true, true);
        EXPECT_NE(xb::find_symbol("FLDNEW_A"), nullptr);
    }
    EXPECT_EQ(xb::find_symbol("FLDNEW_A"), nullptr);
}

}  // namespace
