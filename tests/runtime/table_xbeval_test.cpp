// xbeval: --use ALIAS=path.dbf[:key] opens tables before it evaluates; --utf8 reads and prints
// UTF-8 over the suite's coding; the exit status tells of errors; unknown options are refused;
// a write past a file-size limit is an error of its expression.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "processes.h"
#include "table_builder.h"
#include "xb/codepage.h"
#include "xb/workarea.h"

namespace {

std::string run(const std::string& cmd) {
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

TEST(XbevalUse, OpensTablesWithAnOrder) {
    std::string dir = xbtest::scratch_dir();
    xbtest::make_table(dir + "/sl.dbf", {{"KOD", 'C', 3}, {"WART", 'I', 4}},
                       {{xb::Value("002"), xb::Value(2000)}, {xb::Value("001"), xb::Value(1500)}});
    std::string xbeval = std::string(XB_BIN_DIR) + "/xbeval";
    EXPECT_EQ(run(xbeval + " --use sl=" + dir + "/sl.dbf:kod 'RECNO()' 'DBSEEK(\"002\")' 'sl->WART' "
                           "'TYPE(\"sl->kod\")' 'TYPE(\"xx->kod\")'"),
              "N:2\nL:.T.\nN:2000\nC:\"C\"\nC:\"U\"\n");
    EXPECT_EQ(run(xbeval + " --use=a=" + dir + "/sl.dbf --use b=" + dir + "/sl.dbf 'ALIAS()' 'a->KOD' 'SELECT(\"a\")'"),
              "C:\"B\"\nC:\"002\"\nN:1\n");
    EXPECT_EQ(run(xbeval + " --use x=" + dir + "/none.dbf 1 2>/dev/null"), "(exit 2)");
}

std::string xbeval() { return std::string(XB_BIN_DIR) + "/xbeval"; }

// The runtime's notice of an index built anew (its writer's mark was left) is printed to stderr.
TEST(XbevalUse, PrintsTheNoticeOfAnIndexBuiltAnew) {
    std::string dir = xbtest::scratch_dir();
    xbtest::make_table(dir + "/sl.dbf", {{"KOD", 'C', 3}}, {{xb::Value("002")}, {xb::Value("001")}});
    xb::UseOptions o;
    o.shared = false;
    o.orders = std::vector<xb::OrderDef>{{"KOD", "KOD", "", false, false}};
    ASSERT_TRUE(xb::use_table(dir + "/sl.dbf", o));
    xb::close_all_areas();
    xbtest::write_file(xb::CdxFile::mark_path(dir + "/sl.cdx"), "cut short\n");
    EXPECT_EQ(run(xbeval() + " --use sl=" + dir + "/sl.dbf 'RECNO()' 2>&1"),
              "xbeval: index " + dir + "/sl.cdx: a writer stopped in the middle of a change; its tags were built "
              "anew from the table\nN:1\n");
}

// A write past the file-size limit (ulimit -f) is a write error of its expression, and the exit
// status says so: the limit's signal does not end the program.
TEST(Xbeval, AFileSizeLimitGivesAWriteError) {
    std::string dir = xbtest::scratch_dir();
    std::string output;
    int status = xbtest::run_with_file_limit(
        {xbeval(), "DBCREATE('t', {{'A', 'C', 200, 0}})", "DBUSEAREA(.T.,, 't')", "DBAPPEND()",
         "FIELDPUT(1, 'x')", "DBCLOSEAREA()", "'po'"},
        100, dir, {}, &output);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output,
              "U:NIL\nL:.T.\nE:write error: t.dbf: File too large\nC:\"x\"\nU:NIL\nC:\"po\"\n");
}

TEST(Xbeval, Utf8ExpressionsMeetTextsInTheSuitesCoding) {
    std::string dir = xbtest::scratch_dir();
    // Stored as the suite stores it: Mazovia.
    xbtest::make_table(dir + "/m.dbf", {{"NAZWISKO", 'C', 12}},
                       {{xb::Value(xb::cp::from_utf8("Wiśniewski", xb::cp::CodePage::Mazovia))}});
    std::string use = xbeval() + " --use e=" + dir + "/m.dbf ";
    EXPECT_EQ(run(use + "--utf8 'e->nazwisko = \"Wiśniewski\"' 'TRIM(e->nazwisko) + \" ł\"' 'LEN(\"ż\")'"),
              "L:.T.\nC:\"Wiśniewski ł\"\nN:1\n");
    // Without --utf8 the bytes go as they are: the UTF-8 letters are not the stored ones.
    EXPECT_EQ(run(use + "'e->nazwisko = \"Wiśniewski\"'"), "L:.F.\n");
    EXPECT_EQ(run("printf '%s\\n' 'e->nazwisko = \"Wiśniewski\"' | " + use + "--utf8"), "L:.T.\n");
}

TEST(Xbeval, ExitStatusAndOptions) {
    std::string x = xbeval();
    EXPECT_EQ(run(x + " 1 2"), "N:1\nN:2\n");
    // An error is printed, the run goes on, and the status tells of it.
    std::string out = run(x + " 1 '1 +' 2");
    EXPECT_EQ(out.substr(0, 7), "N:1\nE:s") << out;
    EXPECT_NE(out.find("\nN:2\n(exit 1)"), std::string::npos) << out;
    EXPECT_EQ(run("printf '1\\nnie_ma_zmiennej\\n' | " + x + " >/dev/null; echo $?"), "1\n");
    // An unknown option is refused, not taken for an expression; "--" ends the options.
    EXPECT_EQ(run(x + " --utf 1 2>/dev/null"), "(exit 2)");
    EXPECT_EQ(run(x + " --inst 2>/dev/null"), "(exit 2)");
    EXPECT_EQ(run(x + " -- -1 '--n' 2>/dev/null").substr(0, 7), "N:-1\nE:");
    EXPECT_EQ(run(x + " -5 '+2'"), "N:-5\nN:2\n");  // a single dash is no option
    std::string help = run(x + " --help");
    EXPECT_NE(help.find("--utf8"), std::string::npos) << help;
    EXPECT_NE(help.find("exit status"), std::string::npos) << help;
}

// Long flat expressions read from standard input: evaluated, never a crash.
TEST(Xbeval, LongChainsFromStandardInput) {
    std::string dir = xbtest::scratch_dir();
    std::string plus, ands;
    for (int i = 0; i < 80000; ++i) plus += i ? "+1" : "1";
    for (int i = 0; i < 200000; ++i) ands += i ? " .AND. .T." : ".T.";
    xbtest::write_file(dir + "/in.txt", plus + "\n" + ands + "\n(((1)))\n");
    EXPECT_EQ(run(xbeval() + " < " + dir + "/in.txt"), "N:80000\nL:.T.\nN:1\n");
    std::string deep(100000, '(');
    xbtest::write_file(dir + "/deep.txt", deep + "\n");
    std::string out = run(xbeval() + " < " + dir + "/deep.txt");
    EXPECT_EQ(out.rfind("E:expression too complex", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("(exit 1)"), std::string::npos);
}

// --open needs the table-set opener, which comes with --inst.
TEST(Xbeval, OpenWithoutAnInstallationSaysWhy) {
    EXPECT_EQ(run(xbeval() + " --open MAIN 1 2>&1"),
              "xbeval: --open needs --inst (the table-set opener comes with the installation's libraries)\n"
              "(exit 2)");
}

}  // namespace
