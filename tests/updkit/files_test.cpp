// File and directory utilities, the file copy with its progress window, and the rule that
// update-script lines reach files only inside the update's directories.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "kit_support.h"
#include "table_builder.h"
#include "xb/files.h"
#include "xb/path.h"
#include "updkit/xpatch.h"

using kit_test::eval;
namespace fs = std::filesystem;

namespace {

// Keeps every screen the console presents (the copy closes its window before it returns).
class Recorder : public xb::con::Backend {
public:
    // Wraps the console's backend: sizes and keys pass straight through, and every presented
    // screen is first copied as rows of characters.
    explicit Recorder(std::unique_ptr<xb::con::Backend> inner) : inner_(std::move(inner)) {}
    int rows() const override { return inner_->rows(); }
    int cols() const override { return inner_->cols(); }
    void present(const xb::con::Screen& s) override {
        std::vector<std::string> rows;
        for (int r = 0; r < s.rows(); ++r) {
            std::string row;
            // Only each cell's character is kept; colours are not compared.
            for (int c = 0; c < s.cols(); ++c) row += char(s.at(r, c).ch);
            rows.push_back(row);
        }
        screens.push_back(std::move(rows));
        inner_->present(s);
    }
    std::optional<int> read_key(int timeout_ms) override { return inner_->read_key(timeout_ms); }
    // Hands the wrapped backend back so it can be reinstalled; the recorder cannot present after
    // this.
    std::unique_ptr<xb::con::Backend> release() { return std::move(inner_); }

    std::vector<std::vector<std::string>> screens;

private:
    std::unique_ptr<xb::con::Backend> inner_;
};

// Drive C: in a scratch folder with the update's target DST and source SRC; the current
// directory is the drive's root.
class UpdateFiles : public kit_test::KitScreen {
protected:
    // Drive C is mapped to a fresh scratch folder that is also the current directory, and the
    // script trees are set to C:\DST as target and C:\SRC as source.
    void SetUp() override {
        KitScreen::SetUp();
        kit_test::load_updater_library();
        root = xbtest::scratch_dir();
        xb::set_drive_root('C', root);
        old_cwd = fs::current_path();
        fs::current_path(root);
        fs::create_directories(root + "/DST");
        fs::create_directories(root + "/SRC");
        patch::set_script_trees("C:\\DST", "C:\\SRC");
    }
    // Undoes SetUp in reverse, so later tests find the old directory, no drive C and no script
    // trees.
    void TearDown() override {
        fs::current_path(old_cwd);
        xb::set_drive_root('C', "");
        patch::set_script_trees("");
    }
    // Writes a file under the scratch root and returns its full path.
    std::string put(const std::string& rel, const std::string& bytes) {
        xbtest::write_file(root + "/" + rel, bytes);
        return root + "/" + rel;
    }
    std::string read(const std::string& rel) { return xbtest::read_file(root + "/" + rel); }

    // Runs f with every presented screen recorded.
    template <class F>
    std::vector<std::vector<std::string>> recorded(F f) {
        // set_backend(nullptr) hands back the installed backend; the recorder takes it and is then
        // installed itself, with rec kept to read screens after f.
        auto* rec = new Recorder(xb::con::set_backend(nullptr));
        xb::con::set_backend(std::unique_ptr<xb::con::Backend>(rec));
        try {
            f();
        } catch (...) {
            // On an exception the original backend is put back before rethrowing, so the console
            // is never left holding the recorder.
            xb::con::set_backend(rec->release());
            throw;
        }
        // The screens are copied out before the recorder is swapped out of the console.
        auto screens = rec->screens;
        xb::con::set_backend(rec->release());
        return screens;
    }

    std::string root;
    fs::path old_cwd;
};

// Deterministic bytes i * 7 mod 251, including zero bytes: byte 36 is 252 mod 251 = 1.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 % 251);
    return s;
}

}  // namespace

// Each case pairs an attribute number with its expected text. The set bits 1, 2, 4 and 32 give
// "R", "H", "S" and "A"; 39 = 32 + 7 gives "RHS-A", and 4294967297 = 2^32 + 1 gives "R".
TEST(AttributeTexts, FromBits) {
    const std::pair<double, const char*> cases[] = {
        {0, "-R-H-S"}, {1, "R"}, {2, "H"}, {4, "S"}, {7, "RHS"}, {39, "RHS-A"},
        {32, "-A"},    {16, ""}, {8, ""},  {-1, ""}, {4294967297.0, "R"},
    };
    for (const auto& [bits, text] : cases) EXPECT_EQ(patch::attribute_text(bits), text) << bits;
}

TEST_F(UpdateFiles, AttributesAndDates) {
    put("DST/a.txt", "x");
    EXPECT_EQ(eval("E_SETFATTR('C:\\DST\\a.txt', 1)"), "N:0");
    EXPECT_EQ(xb::file_attributes("C:\\DST\\a.txt").value_or("?").find('R'), 0u);
    EXPECT_EQ(eval("E_SETFATTR('C:\\DST\\a.txt', 0)"), "N:0");
    EXPECT_EQ(xb::file_attributes("C:\\DST\\a.txt").value_or("R").find('R'), std::string::npos);
    // Setting attributes on a missing file still returns 0.
    EXPECT_EQ(eval("E_SETFATTR('C:\\DST\\nie_ma.txt', 1)"), "N:0");  // nothing is reported

    EXPECT_EQ(eval("E_SETFDATI('C:\\DST\\a.txt', '20240131', '12:34:56')"), "L:.T.");
    EXPECT_EQ(eval("DIRECTORY('C:\\DST\\a.txt')[1][3]"), "D:2024-01-31");
    EXPECT_EQ(eval("DIRECTORY('C:\\DST\\a.txt')[1][4]"), "C:\"12:34:56\"");
    // An impossible date, a 24:00:00 time or a missing file return .F. and leave the date set
    // earlier unchanged.
    EXPECT_EQ(eval("E_SETFDATI('C:\\DST\\a.txt', '20230229', '12:34:56')"), "L:.F.");
    EXPECT_EQ(eval("E_SETFDATI('C:\\DST\\a.txt', '20240131', '24:00:00')"), "L:.F.");
    EXPECT_EQ(eval("E_SETFDATI('C:\\DST\\nie_ma.txt', '20240131', '12:34:56')"), "L:.F.");
    EXPECT_EQ(eval("DIRECTORY('C:\\DST\\a.txt')[1][3]"), "D:2024-01-31");
}

TEST_F(UpdateFiles, CurrentDirectoryAndTests) {
    // Without .T., DIRNAME gives the path below the drive root without the drive, "" at the root;
    // with .T. it adds "C:\". A text argument counts as no .T.
    EXPECT_EQ(eval("DIRNAME()"), "C:\"\"");
    EXPECT_EQ(eval("DIRNAME(.T.)"), "C:\"C:\\\"");
    EXPECT_EQ(eval("DIRNAME('tak')"), "C:\"\"");
    EXPECT_EQ(eval("DISKNAME()"), "C:\"C\"");
    fs::create_directories(root + "/DST/PODKAT");
    fs::current_path(root + "/DST/PODKAT");
    EXPECT_EQ(eval("DIRNAME()"), "C:\"DST\\PODKAT\"");
    EXPECT_EQ(eval("DIRNAME(.T.)"), "C:\"C:\\DST\\PODKAT\"");
    EXPECT_EQ(eval("ISDIR('C:\\DST')"), "L:.T.");
    EXPECT_EQ(eval("ISDIR('C:\\NIE_MA')"), "L:.F.");
    // N_ISDIR trims blanks and accepts a trailing backslash.
    EXPECT_EQ(eval("N_ISDIR('  C:\\DST\\  ')"), "L:.T.");
    EXPECT_EQ(eval("N_ISDIR('C:\\DST')"), "L:.T.");
    EXPECT_EQ(eval("N_ISDIR('C:\\NIE_MA')"), "L:.F.");
}

TEST_F(UpdateFiles, CopyShowsItsProgressAndClosesTheWindow) {
    put("SRC/pusty.txt", "");
    kit_test::fill_pattern();
    std::string before = kit_test::whole_screen();
    xb::con::set_pos(5, 7);
    xb::con::set_cursor(2);
    int rc = -1;
    auto screens =
        recorded([&] { rc = patch::COPYFILE("SRC\\pusty.txt", "DST\\pusty.txt", true); });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(root + "/DST/pusty.txt"));
    EXPECT_EQ(fs::file_size(root + "/DST/pusty.txt"), 0u);
    ASSERT_FALSE(screens.empty());
    bool shown = false;
    // The progress line starts at column 11 of row 19, and row 21 holds 57 dashes from column 12;
    // an empty file shows 0 %.
    for (const auto& s : screens)
        if (s[19].find("  0 %  Kopiuje SRC\\pusty.txt do DST\\pusty.txt  ") == 11 &&
            s[21].substr(12, 57) == std::string(57, '-'))
            shown = true;
    EXPECT_TRUE(shown);
    // The screen, cursor position and cursor shape are all as before the copy.
    EXPECT_EQ(kit_test::whole_screen(), before);  // the window is closed
    EXPECT_EQ(xb::con::row(), 5);
    EXPECT_EQ(xb::con::col(), 7);
    EXPECT_EQ(xb::con::set_cursor(), 2);

    // Names over 20 characters show as "..." and their last 17; 20 show whole.
    std::string name20 = "SRC\\" + std::string(12, 'a') + ".txt";   // 20 characters
    // 4 + 13 + 4 = 21 characters, so it shows as "..." and its last 17 characters, substr(4).
    std::string name21 = "DST\\" + std::string(13, 'b') + ".txt";   // 21 characters
    put("SRC/" + std::string(12, 'a') + ".txt", pattern(16384));
    screens = recorded([&] { rc = patch::COPYFILE(name20, name21, true); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read("DST/" + std::string(13, 'b') + ".txt"), pattern(16384));
    bool full = false;
    for (const auto& s : screens)
        if (s[19].find("100 %  Kopiuje " + name20 + " do ..." + name21.substr(4) + " ") == 11 &&
            s[21].substr(12, 57) == std::string(57, '-'))
            full = true;
    EXPECT_TRUE(full);
}

// Result codes: 0 copied, 2 missing source, 3 missing target folder, 5 target is a directory, 256
// bad parameters. Copying a file onto itself returns 0 and leaves the 40000 bytes whole.
TEST_F(UpdateFiles, CopyResults) {
    put("SRC/a.txt", pattern(40000));
    EXPECT_EQ(patch::COPYFILE("SRC\\a.txt", "DST\\a.txt", false), 0);
    EXPECT_EQ(read("DST/a.txt"), pattern(40000));
    EXPECT_EQ(patch::COPYFILE("SRC\\nie_ma.txt", "DST\\b.txt", false), 2);
    EXPECT_EQ(patch::COPYFILE("SRC\\a.txt", "NIE_MA\\b.txt", false), 3);
    EXPECT_EQ(patch::COPYFILE("SRC\\a.txt", "DST", false), 5);  // a directory
    // The same file as source and target stays whole.
    EXPECT_EQ(patch::COPYFILE("DST\\a.txt", "DST\\a.txt", false), 0);
    EXPECT_EQ(read("DST/a.txt"), pattern(40000));

    // Bad names: the message, then 256.
    EXPECT_THROW(patch::COPYFILE("  ", "DST\\b.txt", false), xb::con::KeysExhausted);
    // A blank source shows this message and waits for keys; with none queued the console throws
    // KeysExhausted.
    EXPECT_NE(vc.find("Bl`e`dne przekazanie parametro`w !").first, -1);
    // Two Enters are queued for the messages of the following bad calls.
    vc.keys("{Enter}{Enter}");
    EXPECT_EQ(patch::COPYFILE("", "DST\\b.txt", false), 256);
    EXPECT_EQ(eval("COPYFILE('C:\\SRC\\a.txt', 12, .F.)"), "N:256");
    EXPECT_FALSE(fs::exists(root + "/DST/b.txt"));
}

// A read-only, hidden, system target is overwritten, and the copy leaves none of the three
// attributes set.
TEST_F(UpdateFiles, ReadOnlyTargetIsOverwritten) {
    put("SRC/a.txt", "nowa");
    put("DST/a.txt", "stara");
    ASSERT_EQ(xb::set_file_attributes("C:\\DST\\a.txt", "RHS"), 0);
    EXPECT_EQ(patch::COPYFILE("SRC\\a.txt", "DST\\a.txt", false), 0);
    EXPECT_EQ(read("DST/a.txt"), "nowa");
    std::string attrs = xb::file_attributes("C:\\DST\\a.txt").value_or("?");
    EXPECT_EQ(attrs.find_first_of("RHS"), std::string::npos) << attrs;
}

TEST_F(UpdateFiles, FailedCopyKeepsTheOldTarget) {
    put("SRC/a.txt", pattern(40000));
    put("DST/a.txt", "stara");
    // Files may not grow past 20000 bytes: the second block is cut short, as on a full disk.
    struct rlimit old_limit;
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // SIGXFSZ is ignored so a write past the limit fails instead of ending the process; the limit
    // and the handler are restored after both calls.
    auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    vc.keys("{Enter}");  // for the line writer's message
    int rc = patch::COPYFILE("SRC\\a.txt", "DST\\a.txt", false);
    // ARRAY2FILE under the same 20000-byte limit fails as well, here with 30000 bytes.
    bool wrote = patch::ARRAY2FILE("DST\\a.txt", {pattern(30000)});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_signal);
    EXPECT_EQ(rc, 255);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(read("DST/a.txt"), "stara");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(root + "/DST")) files += e.is_regular_file();
    // Exactly one regular file in DST shows that the failed copy left no partial or temporary file
    // beside "stara".
    EXPECT_EQ(files, 1u);  // no half-written or temporary file is left
}

TEST_F(UpdateFiles, ScriptLinesStayInsideTheUpdate) {
    put("SRC/a.txt", "a");
    put("DST/b.txt", "b");
    put("inny.txt", "poza");
    fs::create_directories(root + "/POZA");
    fs::create_directories(root + "/DST/PODKAT");
    // A link inside the target that points to a folder outside it; writing through it must count
    // as outside.
    fs::create_directory_symlink(root + "/POZA", root + "/DST/link");
    xbtest::write_file(root + "/DST/m.xpf", "\x1A");
    xbtest::make_table(root + "/inny.dbf", {{"K", 'C', 1}}, {});
    fs::create_symlink(root + "/inny.dbf", root + "/DST/zewn.dbf");

    // Inside: reading from the source or the target, writing into the target.
    EXPECT_EQ(eval("COPYFILE('C:\\SRC\\a.txt', 'C:\\DST\\a.txt', .F.)"), "N:0");
    // PODKAT\.. resolves back to DST, so this target is inside.
    EXPECT_EQ(eval("COPYFILE('C:\\DST\\b.txt', 'C:\\DST\\PODKAT\\..\\c.txt', .F.)"), "N:0");
    EXPECT_EQ(eval("LEN(FILE2ARRAY('C:\\SRC\\a.txt'))"), "N:1");
    // A lower-case "dst" still names the target tree.
    EXPECT_EQ(eval("ARRAY2FILE('C:\\dst\\lista.txt', {'x'})"), "L:.T.");

    const char* outside[] = {
        "COPYFILE('C:\\SRC\\a.txt', 'C:\\SRC\\kopia.txt', .F.)",  // the source is read only
        "COPYFILE('C:\\SRC\\a.txt', 'C:\\DST\\..\\kopia.txt', .F.)",
        "COPYFILE('C:\\SRC\\a.txt', 'C:\\kopia.txt', .F.)",
        "COPYFILE('C:\\SRC\\a.txt', 'C:\\DST\\link\\kopia.txt', .F.)",
        "COPYFILE('C:\\SRC\\a.txt', '/tmp/kopia.txt', .F.)",
        "COPYFILE('C:\\inny.txt', 'C:\\DST\\inny.txt', .F.)",
        "COPYFILE('C:\\SRC\\..\\inny.txt', 'C:\\DST\\inny.txt', .F.)",
        "FILE2ARRAY('C:\\inny.txt')",
        "READ_LINE(-999, '', 'C:\\inny.txt')",
        "ARRAY2FILE('C:\\lista.txt', {'x'})",
        "E_SETFATTR('C:\\inny.txt', 1)",
        "E_SETFDATI('C:\\inny.txt', '20240101', '10:00:00')",
        "READ_MEM('C:\\POZA\\m.xpf', 'x')",
        "WRITE_MEM('C:\\DST\\link\\m.xpf', 'x', '1')",
        "DBOPEN('C:\\inny', 'X')",
        "DBOPEN('C:\\DST', 'X')",          // would open C:\DST.dbf beside the target
        "DBOPEN('C:\\DST\\zewn', 'X')",   // a link to a table outside
        "DBINDEX('C:\\POZA\\i.cdx', 'k')",
        "_SET_INDEX('C:\\POZA\\i.cdx')",
    };
    for (const char* e : outside) {
        std::string r = eval(e);
        // Every outside access fails with the same error prefix and writes nothing.
        EXPECT_EQ(r.rfind("E:path outside the update's directories: ", 0), 0u) << e << " " << r;
    }
    EXPECT_FALSE(fs::exists(root + "/SRC/kopia.txt"));
    EXPECT_FALSE(fs::exists(root + "/kopia.txt"));
    EXPECT_FALSE(fs::exists(root + "/POZA/kopia.txt"));
    EXPECT_FALSE(fs::exists(root + "/lista.txt"));
    EXPECT_EQ(xb::file_attributes("C:\\inny.txt").value_or("?").find('R'), std::string::npos);

    // Before the engine has set the directories nothing is reachable.
    patch::set_script_trees("");
    EXPECT_EQ(eval("COPYFILE('C:\\SRC\\a.txt', 'C:\\DST\\a.txt', .F.)").rfind("E:path outside", 0),
              0u);
}
