// The path policy: with one installed, every function called by name that opens, creates,
// lists, erases or renames a file asks it about the name first, with the use and the default
// extension; without one nothing is asked and nothing changes.  The C++ functions never ask.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "table_builder.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/path.h"
#include "xb/workarea.h"

namespace {

namespace fs = std::filesystem;
using xb::Value;

struct Asked {
    std::vector<std::string> calls;
    // Names beginning with "zle" are refused.
    void install() {
        xb::set_path_policy([this](std::string_view path, xb::PathUse use, const char* fn,
                                   std::string_view ext) {
            calls.push_back(std::string(fn) + (use == xb::PathUse::Read ? " R " : " W ") +
                            fs::path(std::string(path)).filename().string() + " " +
                            std::string(ext));
            if (fs::path(std::string(path)).filename().string().rfind("zle", 0) == 0)
                throw xb::Error(xb::ErrCode::Open, "refused", fn);
        });
    }
    ~Asked() { xb::set_path_policy(nullptr); }
};

TEST(PathPolicy, FunctionsByNameAskAboutTheirNames) {
    std::string dir = xbtest::scratch_dir() + "/";
    xbtest::make_table(dir + "t.dbf", {{"A", 'C', 3}}, {{Value("x")}});
    std::ofstream(dir + "f.txt") << "f";
    Asked asked;
    asked.install();
    // The writers are not registered in this program: they are called as their registered
    // forms would be.
    auto by_name = [](xb::Value (*fn)(xb::Args&), std::vector<Value> args) {
        return [fn, args] {
            xb::Args a(args);
            fn(a);
        };
    };
    auto eval = [](std::string expr) { return [expr] { xb::eval_text(expr); }; };
    const std::pair<std::function<void()>, std::string> cases[] = {
        {eval("DBUSEAREA(.T., , '" + dir + "t', 'r', .T., .T.), r->(DBCLOSEAREA())"),
         "DBUSEAREA R t .dbf"},
        {eval("DBUSEAREA(.T., , '" + dir + "t', 't', .F., .F.)"), "DBUSEAREA W t .dbf"},
        {eval("t->(__DBCOPY('" + dir + "k'))"), "__DBCOPY W k .dbf"},
        {eval("t->(__DBAPP('" + dir + "k'))"), "__DBAPP R k .dbf"},
        {eval("t->(DBCREATEINDEX('" + dir + "i', 'A'))"), "ORDCREATE W i .cdx"},
        {eval("DBCREATE('" + dir + "n', {{'B', 'C', 1, 0}})"), "DBCREATE W n .dbf"},
        {eval("FILE('" + dir + "f.txt')"), "FILE R f.txt "},
        {eval("LEN(DIRECTORY('" + dir + "*.*'))"), "DIRECTORY R *.* "},
        {eval("FCLOSE(FOPEN('" + dir + "f.txt'))"), "FOPEN R f.txt "},
        {by_name(xb::FOPEN, {Value(dir + "f.txt"), Value(2)}), "FOPEN W f.txt "},
        {by_name(xb::FCREATE, {Value(dir + "g.txt")}), "FCREATE W g.txt "},
        {by_name(xb::FRENAME, {Value(dir + "g.txt"), Value(dir + "h.txt")}), "FRENAME W g.txt "},
        {by_name(xb::FERASE, {Value(dir + "h.txt")}), "FERASE W h.txt "},
        {by_name(xb::DIRMAKE, {Value(dir + "d")}), "DIRMAKE W d "},
        {by_name(xb::DIRCHANGE, {Value(dir + "zzz")}), "DIRCHANGE R zzz "},
        {by_name(xb::DIRREMOVE, {Value(dir + "d")}), "DIRREMOVE W d "},
        {eval("__MVRESTORE('" + dir + "m.mem', .T.)"), "__MVRESTORE R m.mem "},
        {eval("SETPRINTFILE('" + dir + "p.txt')"), "SETPRINTFILE W p.txt "},
    };
    for (const auto& [fn, first] : cases) {
        asked.calls.clear();
        try {
            fn();
        } catch (const xb::Error& e) {
            if (first.rfind("__MVRESTORE", 0) != 0) ADD_FAILURE() << first << ": " << e.what();
        }
        ASSERT_FALSE(asked.calls.empty()) << first;
        EXPECT_EQ(asked.calls.front(), first);
    }
    xb::eval_text("SETPRINTFILE('')");
    // Index files added to a table's orders are written with every change of the table.
    if (xb::function_exists("ORDLISTADD"))
        for (const char* fn : {"ORDLISTADD", "DBSETINDEX"}) {
            asked.calls.clear();
            try {
                xb::eval_text("t->(" + std::string(fn) + "('" + dir + "i'))");
            } catch (const xb::Error&) {
            }
            ASSERT_FALSE(asked.calls.empty()) << fn;
            EXPECT_NE(asked.calls.front().find(" W i .cdx"), std::string::npos)
                << fn << ": " << asked.calls.front();
        }
    // A refused name raises before anything is done.
    EXPECT_THROW(xb::eval_text("DBCREATE('" + dir + "zle', {{'B', 'C', 1, 0}})"), xb::Error);
    EXPECT_FALSE(fs::exists(dir + "zle.dbf"));
    std::ofstream(dir + "zle.txt") << "z";
    xb::Args erase{Value(dir + "zle.txt")};
    EXPECT_THROW(xb::FERASE(erase), xb::Error);
    EXPECT_TRUE(fs::exists(dir + "zle.txt"));
    // The C++ functions do not ask.
    asked.calls.clear();
    xb::create_table(dir + "zle2.dbf", {{"B", 'C', 1}});
    EXPECT_TRUE(asked.calls.empty());
    xb::close_all_areas();
}

TEST(PathPolicy, WithoutAPolicyNothingIsAsked) {
    std::string dir = xbtest::scratch_dir() + "/";
    EXPECT_NO_THROW(xb::eval_text("DBCREATE('" + dir + "zle', {{'B', 'C', 1, 0}})"));
    EXPECT_TRUE(fs::exists(dir + "zle.dbf"));
    // Installing returns the previous policy.
    auto previous = xb::set_path_policy([](std::string_view, xb::PathUse, const char*,
                                           std::string_view) {});
    EXPECT_FALSE(previous);
    EXPECT_TRUE(xb::set_path_policy(nullptr));
}

}  // namespace
