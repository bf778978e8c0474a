// xbeval --updater loads the updater's library: every function of it answers by name, and the
// writers reach only the target directory given.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "table_builder.h"

namespace {

// Runs a shell command and returns what it printed; a non-zero exit status is appended as (exit N)
// so the expected text can include how the program ended.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    // A failed popen gives a text that no expected output matches, so the test fails instead of
    // reading a null stream.
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose returns a wait status, from which WEXITSTATUS takes the exit code.
    int rc = ::pclose(p);
    if (rc != 0) out += "(exit " + std::to_string(WEXITSTATUS(rc)) + ")";
    return out;
}

// One call of every function of the library, with what it answers.
const std::pair<const char*, const char*> kCalls[] = {
    {"E_CRC_TBL()", "N:0"},
    {"E_CRC(0, '123456789')", "N:3421780262"},
    {"FMEMORXPF('x.mem')", "C:\"x.xpf\""},
    {"XGETENV('ZOV_PATH', '[Default]', 'NIE_MA')", "C:\"\""},
    {"CLOSE_IND()", "L:.T."},
    {"_KAT_INI()", "C:\"C:\\HALVORN\""},
    {"CZYTZMSR('K', '[Default]', 'NIE_MA')", "C:\"\""},
    {"w := '', XCZYTPARAM({'[S]', 'K=1'}, 'S', 'K', @w), w", "C:\"1\""},
    {"FILE2ARRAY('dst/a.ini')", "A:{C:\"[Default]\", C:\"K=1\"}"},
    {"READ_LINE(-999, '', 'dst/a.ini')", "C:\"[Default]\""},
    {"ARRAY2FILE('dst/b.txt', {'x'})", "L:.T."},
    {"COPYFILE('dst/b.txt', 'dst/c.txt', .F.)", "N:0"},
    {"DIRNAME() == CURDIR()", "L:.T."},
    {"DISKNAME() == LEFT(DIRNAME(.T.), 1)", "L:.T."},
    {"ISDIR('dst')", "L:.T."},
    {"N_ISDIR('dst')", "L:.T."},
    {"E_SETFATTR('dst/c.txt', 0)", "N:0"},
    {"E_SETFDATI('dst/c.txt', '20240131', '12:00:00')", "L:.T."},
    {"WRITE_MEM('dst/m.xpf', 'x', '5')", "U:NIL"},
    {"READ_MEM('dst/m.xpf', 'VAL(x) + 1')", "N:6"},
    {"CTON('FF', 16)", "N:255"},
    {"NTOC(255, 16)", "C:\"FF\""},
    {"LEN(N2BIN(258, 2))", "N:2"},
    {"BIN2N(CHR(1) + CHR(2))", "N:258"},
    {"DZIES2TAB(6, 2)", "A:{N:1, N:1, N:0}"},
    {"BIC_I2UL(5)", "C:\"00000000000000000000000000000101\""},
    {"E_INT(-5.75)", "N:-5"},
    {"STOD('20240229')", "D:2024-02-29"},
    {"POR_STR('2.50', '10.25', '<')", "L:.T."},
    {"ASCAN_EXACT({'ABC', 'AB'}, 'AB')", "N:2"},
    {"_ASCAN({1, 2}, 2)", "N:2"},
    {"ZOV_RAND(1) < 1", "L:.T."},
    {"DBOPEN('dst/t', 'T')", "L:.T."},
    {"DBLOCATE('T', 'K = \"b\"')", "L:.T."},
    {"DBINDEX('dst/t_k.cdx', 'K')", "L:.T."},
    {"_SET_INDEX('dst/t_k.cdx')", "U:NIL"},
    {"_SET_ORDER(0)", "U:NIL"},
    {"SETFILTER('')", "U:NIL"},
    {"DBGOTOP(), READ_REKORD()", "A:{A:{C:\"K\", C:\"a \"}}"},
    {"WRITE_REKORD(READ_REKORD())", "L:.T."},
    {"_DB_REPL('c', 'K'), K", "C:\"c \""},
    {"_DB_PACK()", "U:NIL"},
    {"_DB_ZAP()", "U:NIL"},
    {"DBCLOSE('T')", "U:NIL"},
    {"_P('x')", "C:\"x\""},
    {"_SAY(1, 1, 'x')", "U:NIL"},
    {"_PRINT('x')", "U:NIL"},
    {"_CLR_SCR()", "U:NIL"},
    {"SZYFR(ZASZYFR('abc'))", "C:\"abc\""},
    {"A_DEKODUJ(A_KODUJ('abc', 1), 1)", "C:\"abc\""},
    {"A_DEKODUJ(A_KODUJ('abc', 2), 2)", "C:\"abc\""},
    {"COPYFILE('dst/b.txt', 'b.txt', .F.)",
     "E:path outside the update's directories: COPYFILE: b.txt"},
};

}  // namespace

TEST(XbevalUpdater, EveryFunctionAnswersByName) {
    // dst holds everything the calls read: a.ini for the INI readers, t.dbf with K values a and b
    // for the table calls, and an existing m.xpf for WRITE_MEM and READ_MEM.
    std::string dir = xbtest::scratch_dir();
    ::mkdir((dir + "/dst").c_str(), 0777);
    xbtest::write_file(dir + "/dst/a.ini", "[Default]\r\nK=1\r\n");
    xbtest::make_table(dir + "/dst/t.dbf", {{"K", 'C', 2}}, {{xb::Value("a")}, {xb::Value("b")}});
    xbtest::write_file(dir + "/dst/m.xpf", "\x1A");
    std::string input, expected;
    // Each call becomes one input line and its answer one expected output line, so a call that
    // prints too much or too little shifts every later line.
    for (const auto& [call, answer] : kCalls) {
        input += std::string(call) + "\n";
        expected += std::string(answer) + "\n";
    }
    xbtest::write_file(dir + "/calls.txt", input);
    // XB_BIN_DIR comes from the build and locates the xbeval binary.
    std::string xbeval = std::string(XB_BIN_DIR) + "/xbeval";
    // The last call is refused, so xbeval ends with the status of an error.
    EXPECT_EQ(run("cd '" + dir + "' && " + xbeval + " --updater dst < calls.txt"), expected + "(exit 1)");
    // COPYFILE copied b.txt, which ARRAY2FILE wrote as the one line x ended by CR LF, into c.txt.
    EXPECT_EQ(xbtest::read_file(dir + "/dst/c.txt"), "x\r\n");
    // Without the option the library's functions are not there.
    EXPECT_EQ(run(xbeval +
                  " \"TYPE('COPYFILE(\\\"a\\\", \\\"b\\\", .F.)')\" 'COPYFILE(\"a\", \"b\")'"),
              "C:\"UI\"\nE:undefined function: COPYFILE\n(exit 1)");
}
