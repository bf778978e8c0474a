// Variables of memory files read and written by name, without touching the script's variables.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit_support.h"
#include "table_builder.h"
#include "xb/memfile.h"
#include "xb/stdfn.h"
#include "updkit/xpatch.h"

using kit_test::eval;
namespace fs = std::filesystem;

namespace {

// Each test starts in a fresh scratch directory that is the working directory and the script tree,
// with a memory file of four variables of four types and script publics that must survive every
// call; inst_nr is both a public holding -1 and the file's INST_NR holding 7, so any leak between
// the two shows.
class MemoryFileVariables : public ::testing::Test {
protected:
    void SetUp() override {
        kit_test::load_updater_library();
        dir = xbtest::scratch_dir();
        // Saved before the change so that TearDown can go back to it; without it later tests would
        // run inside a removed scratch directory.
        old_cwd = fs::current_path();
        fs::current_path(dir);
        // Lets the patch functions work in the scratch directory; TearDown sets the trees back to
        // an empty text.
        patch::set_script_trees(dir);
        path = dir + "/wersja.xpf";
        xb::write_memory_file(path, {{"INST_NR", xb::Value(7)},
                                     {"INST_OK", xb::Value(false)},
                                     {"INST_DATA", xb::Value::date(xb::ymd_to_jd(2020, 5, 1))},
                                     {"NAZWA", xb::Value("Korvina")}});
        // Script expressions reach the file through f, while the tests that call the C++ functions
        // pass path directly.
        xb::set_var("f", xb::Value(path));
        // The script's own variables, with values of their own.
        xb::declare_public("u_zm1", xb::Value("pierwsza"));
        xb::declare_public("u_dst_path", xb::Value(dir));
        // Same name as the file's INST_NR apart from case, so script_variables_unchanged can tell
        // whether reading the file's 7 or 12 overwrote the script's -1.
        xb::declare_public("inst_nr", xb::Value(-1));
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        patch::set_script_trees("");
    }

    // Reads the file back without READ_MEM, keyed by the stored upper-case name, each value in the
    // canonical type-prefixed form such as N:12.
    std::map<std::string, std::string> stored() {
        std::map<std::string, std::string> m;
        for (const auto& e : xb::read_memory_file(path)) m[e.name] = xb::canonical(e.value);
        return m;
    }
    // The three publics declared in SetUp must keep their values after any read or write of the
    // file.
    void script_variables_unchanged() {
        EXPECT_EQ(eval("u_zm1"), "C:\"pierwsza\"");
        EXPECT_EQ(eval("u_dst_path"), "C:\"" + dir + "\"");
        EXPECT_EQ(eval("inst_nr"), "N:-1");
    }

    std::string dir, path;
    fs::path old_cwd;
};

}  // namespace

TEST_F(MemoryFileVariables, ValuesTakeTheTypeOfTheFile) {
    // The text '12' written to a numeric variable is stored as the number 12, and WRITE_MEM itself
    // gives NIL.
    EXPECT_EQ(eval("WRITE_MEM(f, 'inst_nr', '12')"), "U:NIL");
    EXPECT_EQ(stored()["INST_NR"], "N:12");
    EXPECT_EQ(eval("READ_MEM(f, 'inst_nr')"), "N:12");
    // The second argument is an expression evaluated with the file's variables in scope: inst_nr +
    // 1 gives 12 + 1 = 13, not the public's -1 + 1.
    EXPECT_EQ(eval("READ_MEM(f, 'inst_nr + 1')"), "N:13");
    script_variables_unchanged();

    struct Case {
        const char *name, *text, *stored;
    };
    // A logical is true only for .t. in either case, with no blank allowed before it; a date needs
    // all eight digits YYYYMMDD, seven give an empty date; a character variable keeps the text as
    // given.
    const Case cases[] = {
        {"inst_ok", ".t.", "L:.T."},
        {"inst_ok", "T", "L:.F."},
        {"inst_ok", " .T.", "L:.F."},
        {"inst_data", "20240131", "D:2024-01-31"},
        {"inst_data", "2024013", "D:"},
        {"nazwa", "12", "C:\"12\""},
        {"nowa", ".T.", "C:\".T.\""},  // a name the file lacks is stored as a text
    };
    for (const auto& c : cases) {
        // Names are passed in lower case, and the file holds them upper-cased, hence the
        // upper_ascii in the lookup.
        patch::WRITE_MEM(path, c.name, xb::Value(c.text));
        EXPECT_EQ(stored()[xb::upper_ascii(c.name)], c.stored) << c.name << " " << c.text;
    }
    // The four variables of SetUp plus NOWA make five, and neither PZMIENNA nor PSZABLON may
    // appear among them.
    EXPECT_EQ(stored().size(), 5u);
    EXPECT_EQ(stored().count("PZMIENNA") + stored().count("PSZABLON"), 0u);
    script_variables_unchanged();
}

TEST_F(MemoryFileVariables, AMaskLimitsWhatIsWritten) {
    // The fourth argument is a mask: only names matching inst_* are written, and the rest of the
    // file stays as it was.
    patch::WRITE_MEM(path, "inst_nr", xb::Value("8"), "inst_*");
    auto m = stored();
    EXPECT_EQ(m["INST_NR"], "N:8");
    EXPECT_EQ(m["NAZWA"], "C:\"Korvina\"");  // the file keeps its other variables
    // Still four variables: the mask limits what is updated, it drops nothing.
    EXPECT_EQ(m.size(), 4u);
    // NAZWA does not match inst_*, so the call writes nothing and raises no error.
    patch::WRITE_MEM(path, "nazwa", xb::Value("Inna"), "inst_*");  // outside the mask
    EXPECT_EQ(stored()["NAZWA"], "C:\"Korvina\"");
}

TEST_F(MemoryFileVariables, NothingIsLeftBehind) {
    patch::READ_MEM(path, "nazwa");
    patch::WRITE_MEM(path, "nazwa", xb::Value("x"));
    // Only the memory file may remain, so any temporary file left by the read or the write fails
    // the test.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename(), "wersja.xpf");
    // No variable of the file outlives the call.
    EXPECT_EQ(eval("TYPE('nazwa')"), "C:\"U\"");
}

TEST_F(MemoryFileVariables, MissingAndDamagedFiles) {
    // A missing file reads as an empty text and a write to it creates nothing; an undefined name
    // in an existing file is an error.
    EXPECT_EQ(eval("READ_MEM(u_dst_path + '/nie_ma.xpf', 'x')"), "C:\"\"");
    EXPECT_EQ(eval("WRITE_MEM(u_dst_path + '/nie_ma.xpf', 'x', '1')"), "U:NIL");
    EXPECT_FALSE(fs::exists(dir + "/nie_ma.xpf"));
    EXPECT_EQ(eval("READ_MEM(f, 'nie_zdefiniowana')").rfind("E:", 0), 0u);

    std::string damaged = xbtest::read_file(path);
    // Cut to 40 bytes the file can no longer be read, so both calls must fail with the same error
    // and leave those bytes untouched.
    damaged.resize(40);
    xbtest::write_file(path, damaged);
    EXPECT_EQ(eval("READ_MEM(f, 'nazwa')").rfind("E:damaged memory file", 0), 0u);
    EXPECT_EQ(eval("WRITE_MEM(f, 'nazwa', 'x')").rfind("E:damaged memory file", 0), 0u);
    EXPECT_EQ(xbtest::read_file(path), damaged);  // nothing written over it
    script_variables_unchanged();
}

TEST_F(MemoryFileVariables, LongNamesMeetTheirStoredForm) {
    // The file is replaced by one variable with a ten-character stored name; the longer script
    // name kdu_emptykod must land on that entry, so the count stays 1 and its value becomes 5.
    xb::write_memory_file(path, {{"KDU_EMPTYK", xb::Value(1)}});
    patch::WRITE_MEM(path, "kdu_emptykod", xb::Value("5"));
    auto entries = xb::read_memory_file(path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(xb::canonical(entries[0].value), "N:5");
    // A name that is not a plain identifier, such as an array element, is an argument error.
    EXPECT_EQ(eval("WRITE_MEM(f, 'a[1]', '5')").rfind("E:argument error", 0), 0u);
}
