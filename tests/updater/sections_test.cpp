// The version section "[wer]" with the script variables and the memory files, and the copy
// sections with their line fields, attributes, conditions and per-company copies.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "engine_fixture.h"
#include "xb/memfile.h"
#include "updkit/xpatch.h"

namespace {

using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

// Fixture for the version section: before each test it writes dst/exe/wersja.xpf with four
// variables of four types, WERSJA "1.0", NUMER 12, a date and FLAGA false, so each test starts
// from the same stored values.
struct Version : engine_test::Engine {
    void SetUp() override {
        Engine::SetUp();
        // The names are stored in upper case while the script lines and stored() use lower case,
        // so the tests below rely on memory-file names being matched without regard to case.
        xb::write_memory_file(dst + "exe/wersja.xpf",
                              {{"WERSJA", Value("1.0")},
                               {"NUMER", Value(12)},
                               {"DATA", Value::date(0)},
                               {"FLAGA", Value(false)}});
    }
    // Reads one variable back from the memory file and renders it as canonical "type:value" text,
    // e.g. "C:\"2.0\"" for a text or "N:15" for a number, so expectations compare plain strings.
    std::string stored(const char* name) {
        return xb::canonical(patch::READ_MEM(dst + "exe/wersja.xpf", name));
    }
};

// Each "u_zm" line reads a variable into a script variable and, given a third field, writes a new
// value converted to the stored variable's type; the condition is true because u_zm1 holds the
// value read before the write.
TEST_F(Version, ReadsRunsBlocksTestsTheConditionAndWritesConvertedValues) {
    EXPECT_TRUE(run_script(
        "[wer]\n"
        "u_zm1=exe\\wersja.mem|wersja|2.0\n"  // ".mem" names the ".xpf" file
        "u_zmA=exe\\wersja.xpf|numer|15\n"
        "U_ZMB=exe\\wersja.xpf|data|20240229\n"
        "u_zmc=exe\\wersja.xpf|flaga|.t.\n"
        "inna=exe\\wersja.xpf|wersja\n"  // no script variable: read and dropped
        "u_zm2=exe\\wersja.xpf|wersja|   \n"  // an empty new value: read only
        "blok=\n"
        "blok={|| u_zm9 := u_zm1 + '!'}\n"
        "warunek={|| u_zm1 == '1.0'}\n"));
    // The script variable keeps the value read before the write ("1.0"), not the new "2.0",
    // although the line named the file with ".mem".
    EXPECT_EQ(var("u_zm1"), "C:\"1.0\"");
    // "15" was written, yet the variable still shows the 12 that was read first.
    EXPECT_EQ(var("u_zmA"), "N:12");
    // The line said "u_zmc" and the lookup says "u_zmC": script variable names match without
    // regard to case.
    EXPECT_EQ(var("u_zmC"), "L:.F.");
    // Only the second "blok=" line gave this result; its block saw u_zm1 as "1.0" and appended
    // "!".
    EXPECT_EQ(var("u_zm9"), "C:\"1.0!\"");
    // The blank third field wrote nothing; the stored WERSJA still ends as "2.0", from the first
    // line.
    EXPECT_EQ(var("u_zm2"), "C:\"1.0\"");
    // The section also publishes the target directory as u_dst_path, with its trailing separator.
    EXPECT_EQ(var("u_dst_path"), "C:\"" + dst + "\"");
    // The written texts were converted to the stored variables' types: "15" to a number,
    // "20240229" to a date and ".t." to a logical.
    EXPECT_EQ(stored("wersja"), "C:\"2.0\"");
    EXPECT_EQ(stored("numer"), "N:15");
    EXPECT_EQ(stored("data"), "D:2024-02-29");
    EXPECT_EQ(stored("flaga"), "L:.T.");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// Table of condition-line cases. Only the last line is taken as the condition, only when it is at
// least 13 characters long, and only when its eighth character is "=". So "warunek={||}" (12
// characters) and "warunek ={|| .F.}" ("=" ninth) are ignored, and the write goes through.
TEST_F(Version, ConditionLinesCountOnlyLastLongAndWithTheirEqualsSign) {
    struct Case {
        const char* name;
        std::string lines;
        bool result;
        // The WERSJA text expected in the file after the run: "1.0" when nothing was written.
        const char* wersja;  // stored afterwards
    };
    const Case cases[] = {
        {"false condition: nothing written", "warunek={|| .F.}\n", false, "1.0"},
        {"a condition not on the last line is ignored", "warunek={|| .F.}\nblok={|| .T.}\n", true,
         "2.0"},
        {"12 characters are too short", "warunek={||}\n", true, "2.0"},
        {"no equals sign as the eighth character", "warunek ={|| .F.}\n", true, "2.0"},
        {"no condition, no variable lines: the blocks run", "", true, "2.0"},
    };
    for (const auto& c : cases) {
        // The file is rewritten on every pass, so a write from an earlier case cannot decide a
        // later one.
        xb::write_memory_file(dst + "exe/wersja.xpf", {{"WERSJA", Value("1.0")}});
        // The run's result is false only when the condition is false; ignored condition lines
        // leave it true.
        EXPECT_EQ(run_script("[wer]\nu_zm1=exe\\wersja.xpf|wersja|2.0\n" + c.lines), c.result)
            << c.name;
        EXPECT_EQ(stored("wersja"), std::string("C:\"") + c.wersja + "\"") << c.name;
    }
}

// A missing memory file stops the section before any block or condition runs, so "ran" stays
// false.
TEST_F(Version, MissingMemoryFileFailsWithTheLineAndRunsNoBlock) {
    // A public variable is declared so the section's blocks have something to assign.
    xb::declare_public("ran", Value(false));
    EXPECT_FALSE(run_script("[wer]\nu_zm1=exe\\brak.xpf|wersja\nblok={|| ran := .T.}\n"
                            "warunek={|| ran := .T.}\n"));
    EXPECT_EQ(var("ran"), "L:.F.");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Brak pliku pamieci"), std::string::npos) << messages()[0];
    EXPECT_NE(messages()[0].find("2: u_zm1=exe\\brak.xpf|wersja"), std::string::npos);
}

// A memory-file path that climbs out of the target with ".." is refused, and the file outside
// keeps its "9".
TEST_F(Version, MemoryFilesOutsideTheTargetAreRefused) {
    xb::write_memory_file(root + "/obcy.xpf", {{"WERSJA", Value("9")}});
    EXPECT_FALSE(run_script("[wer]\nu_zm1=..\\obcy.xpf|wersja|1\n"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Sciezka poza katalogami aktualizacji"), std::string::npos);
    EXPECT_EQ(xb::canonical(patch::READ_MEM(root + "/obcy.xpf", "wersja")), "C:\"9\"");
}

// After a [wer] run, DOPUBLICA assigns a u_zm variable whose name was given with blanks and in
// upper case, but refuses u_dst_path, returning .F. and leaving its value as it was.
TEST_F(Version, DopublicaAssignsOnlyTheSixteenVariables) {
    EXPECT_TRUE(run_script("[wer]\nblok={|| u_zm1 := u_zm1}\n"));
    EXPECT_EQ(xb::canonical(xb::eval_text("DOPUBLICA(' U_ZMF ', 5)")), "L:.T.");
    EXPECT_EQ(var("u_zmF"), "N:5");
    EXPECT_EQ(xb::canonical(xb::eval_text("DOPUBLICA('u_dst_path', 5)")), "L:.F.");
    EXPECT_EQ(var("u_dst_path"), "C:\"" + dst + "\"");
}

// ---- copy sections ------------------------------------------------------------------------------

struct Copy : engine_test::Engine {
    // Each source file holds its own name as content, so copied() can tell which file reached
    // which place; SUB exists in the target for copies into a subfolder.
    void SetUp() override {
        Engine::SetUp();
        for (const char* f : {"A.TXT", "B.TXT", "C.TXT", "E.TXT"}) write_file(src + f, f);
        fs::create_directories(dst + "SUB");
    }
    bool copied(const std::string& path, const char* content) {
        return fs::exists(path) && read_file(path) == content;
    }
};

// Fields are source|target|attributes|date|time, with blanks around them trimmed and a leading
// backslash on the source allowed. "R" gives attributes "RA", the date and time set the
// modification time, and "nil" sets no read-only flag.
TEST_F(Copy, LinesCopyWithTrimmedFieldsAttributesDateAndTime) {
    EXPECT_TRUE(run_script(
        "[copy]\n"
        "A.TXT|SUB\\A2.TXT\n"
        "\\B.TXT | B.TXT | R | 20240101 | 12:30:00\n"
        "C.TXT|C.TXT|nil\n"));
    EXPECT_TRUE(copied(dst + "SUB/A2.TXT", "A.TXT"));
    EXPECT_TRUE(copied(dst + "B.TXT", "B.TXT"));
    EXPECT_EQ(xb::file_attributes(dst + "B.TXT").value_or(""), "RA");
    struct stat st;
    ASSERT_EQ(::stat((dst + "B.TXT").c_str(), &st), 0);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2024);
    // hour * 100 + minute: 12:30 gives 1230.
    EXPECT_EQ(tm.tm_hour * 100 + tm.tm_min, 1230);
    EXPECT_TRUE(copied(dst + "C.TXT", "C.TXT"));
    EXPECT_EQ(xb::file_attributes(dst + "C.TXT").value_or("").find('R'), std::string::npos);
}

TEST_F(Copy, ConditionsMissingSourcesFailedCopiesAndPathsOutside) {
    // The condition block appends to this array on each call, so its size counts how often the
    // condition ran.
    xb::declare_public("trace", Value::array());
    // A false condition skips the line; a missing source on the third of five lines stops.
    EXPECT_FALSE(run_script("[copy]\nA.TXT|A.TXT|||| {|| AADD(trace, 'c'), .F.}\nB.TXT|B.TXT\n"
                            "BRAK.TXT|X.TXT\nC.TXT|C.TXT\nE.TXT|E.TXT\n"));
    EXPECT_FALSE(fs::exists(dst + "A.TXT"));
    EXPECT_TRUE(copied(dst + "B.TXT", "B.TXT"));
    EXPECT_FALSE(fs::exists(dst + "C.TXT"));
    EXPECT_EQ(xb::get_var("trace").arr()->items.size(), 1u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Blad w okresleniu pliku zrodlowego: | " + src + "BRAK.TXT");

    struct Case {
        const char* name;
        std::string script;
        std::string message;
    };
    // A file beside the update's directories, used as both a forbidden target and a forbidden
    // source.
    const std::string outside = root + "/poza.txt";
    const Case cases[] = {
        {"a copy into a missing directory fails", "[copy]\nA.TXT|BRAK\\A.TXT\n",
         "Blad kopiowania pliku (kod 3):"},
        {"a complete path outside the target", "[copy]\nA.TXT|*" + outside + "\n",
         "Sciezka poza katalogami aktualizacji:"},
        {"a target that climbs out", "[copy]\nA.TXT|..\\poza.txt\n",
         "Sciezka poza katalogami aktualizacji:"},
        {"a source outside both trees", "[copy]\n*" + outside + "|X.TXT\n",
         "Sciezka poza katalogami aktualizacji:"},
        {"[copy_in_src] writes only in the source", "[copy_in_src]\nA.TXT|*" + dst + "X.TXT\n",
         "Sciezka poza katalogami aktualizacji:"},
        {"STATUS=+PRZEDS without the company table",
         "[copy]\nSTATUS=+PRZEDS\n", "Blad w okresleniu pliku zrodlowego: | " + src},
        {"STATUS=-PRZEDS while per-company mode is off",
         "[copy]\nstatus=-przeds\n", "Blad w okresleniu pliku zrodlowego: | " + src},
    };
    // Written only after the cases are built; its content is checked at the end to show no case
    // overwrote it.
    write_file(outside, "obcy");
    for (const auto& c : cases) {
        // Messages are cleared on each pass so every case must produce exactly one message of its
        // own.
        patch::clear_update_messages();
        EXPECT_FALSE(run_script(c.script)) << c.name;
        ASSERT_EQ(messages().size(), 1u) << c.name;
        // rfind(..., 0) == 0 checks that the message starts with the expected text; the rest names
        // the path or line.
        EXPECT_EQ(messages()[0].rfind(c.message, 0), 0u) << c.name << ": " << messages()[0];
    }
    EXPECT_EQ(read_file(outside), "obcy");
    EXPECT_FALSE(fs::exists(dst + "X.TXT"));
    // [copy_in_dst] writes into the target and [copy_in_src] writes into the source, each allowed
    // within its own tree.
    EXPECT_TRUE(run_script("[copy_in_dst]\nB.TXT|SUB\\B.TXT\n[copy_in_src]\nA.TXT|A3.TXT\n"));
    EXPECT_TRUE(copied(dst + "SUB/B.TXT", "B.TXT"));
    EXPECT_TRUE(copied(src + "A3.TXT", "A.TXT"));
}

// A copy that fails says so with its target in one kind of separator and the system's reason:
// under a file-size limit (a plain file, and a table's file copied as one replacement), and
// into a folder that is not there.  The targets stay as they were.
TEST_F(Copy, AFailedCopyNamesItsTargetWithOneSeparatorAndTheReason) {
    // 5000 bytes against the 1000-byte file-size limit set in the child below; the 100-row table
    // with its 40-character field is also well over that limit.
    write_file(src + "DUZY.TXT", std::string(5000, 'd'));
    xbtest::make_table(src + "T.DBF", {{"NAZWA", 'C', 40}},
                       std::vector<xbtest::Row>(100, xbtest::Row{Value("nowa")}));
    xbtest::make_table(dst + "SUB/T.DBF", {{"NAZWA", 'C', 40}}, {{Value("stara")}});
    // The target table's bytes before the run, to show that a failed replacement leaves it byte
    // for byte the same.
    const std::string table = read_file(dst + "SUB/T.DBF");
    const struct {
        const char* what;
        std::string line;
        rlim_t limit;
        std::string message;
    } cases[] = {
        {"a plain file", "DUZY.TXT|SUB\\DUZY.TXT", 1000,
         "Blad kopiowania pliku (kod 255): | " + dst + "SUB/DUZY.TXT | File too large"},
        {"a table's file", "T.DBF|SUB\\T.DBF", 1000,
         "Blad kopiowania pliku (kod 255): | " + dst + "SUB/T.DBF | File too large"},
        {"a missing folder", "A.TXT|BRAK\\A.TXT", RLIM_INFINITY,
         "Blad kopiowania pliku (kod 3): | " + dst + "BRAK/A.TXT | No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string said;
        // Each case runs in a child process, so the file-size limit cannot affect the test
        // process; the child's output comes back in "said".
        const int status = in_child(
            [&] {
                ::signal(SIGXFSZ, SIG_IGN);
                // Only the soft limit is lowered; RLIM_INFINITY in the missing-folder case leaves
                // writes unlimited.
                struct rlimit limit = {c.limit, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                return run_script("[copy]\n" + c.line + "\n");
            },
            &said);
        EXPECT_EQ(status, 1);
        // The message ends with the failing script line after " | 2: ", one message and one line.
        EXPECT_EQ(said, c.message + " | 2: " + c.line + "\n");
        EXPECT_FALSE(fs::exists(dst + "SUB/DUZY.TXT"));
        EXPECT_TRUE(read_file(dst + "SUB/T.DBF") == table);
    }
}

TEST_F(Copy, PerCompanyCopiesGoIntoEveryCompanyDirectory) {
    // Company codes become directory names with each blank turned into "_": "    1" is ____1 and
    // "A B  " is A_B__. The blank code and "    9" have no directory and get nothing, without a
    // message.
    xbtest::make_table(dst + "PRZEDS.DBF", {{"PRZEDS", 'C', 5}, {"NAZWA", 'C', 10}},
                       {{Value("    1"), Value("pierwsza")},
                        {Value("     "), Value("bez kodu")},
                        {Value("A B  "), Value("druga")},
                        {Value("    9"), Value("bez katalogu")},
                        {Value("    7"), Value("usunie`ta")}},
                       {4});
    for (const char* d : {"PRZEDS/____1", "PRZEDS/A_B__", "PRZEDS/____7"})
        fs::create_directories(dst + d);
    // Between STATUS=+PRZEDS and STATUS=-PRZEDS, targets written as "*A.TXT" and "\NOWY.TXT" both
    // land in each company directory. The C.TXT line after the switch copies once into the target
    // root.
    EXPECT_TRUE(run_script("[copy]\nSTATUS=+PRZEDS\nA.TXT|*A.TXT\nB.TXT|\\NOWY.TXT\n"
                           "STATUS=-PRZEDS\nC.TXT|C.TXT\n"));
    for (const char* d : {"PRZEDS/____1/", "PRZEDS/A_B__/"}) {
        EXPECT_TRUE(copied(dst + d + "A.TXT", "A.TXT")) << d;
        EXPECT_TRUE(copied(dst + d + "NOWY.TXT", "B.TXT")) << d;
        EXPECT_FALSE(fs::exists(dst + d + "C.TXT")) << d;
    }
    // The "    7" row gets no copy although its directory exists.
    EXPECT_FALSE(fs::exists(dst + "PRZEDS/____7/A.TXT"));
    EXPECT_TRUE(copied(dst + "C.TXT", "C.TXT"));
    EXPECT_FALSE(fs::exists(dst + "A.TXT"));
    // The section ended in per-company mode closes the company table.
    EXPECT_TRUE(run_script("[copy]\nSTATUS=+PRZEDS\nC.TXT|C.TXT\n"));
    // Area number 0: no work area is left open under the alias PRZEDS.
    EXPECT_EQ(xb::area_number("PRZEDS"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(Copy, CompanyCodesThatWouldLeaveTheCompanyTreeAreRefused) {
    // A code of "..\.." would resolve above the company directories; it is refused before any
    // copy, so nothing appears at the scratch root.
    xbtest::make_table(dst + "PRZEDS.DBF", {{"PRZEDS", 'C', 5}}, {{Value("..\\..")}});
    EXPECT_FALSE(run_script("[copy]\nSTATUS=+PRZEDS\nA.TXT|A.TXT\n"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Niedozwolony kod firmy"), std::string::npos) << messages()[0];
    EXPECT_FALSE(fs::exists(root + "/A.TXT"));
}

}  // namespace
