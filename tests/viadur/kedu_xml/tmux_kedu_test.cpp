// The declarations entry in a real terminal: from viadur's menu (Deklaracje, its first entry) a
// clerk reaches the kind menu, the form list and the range dialog of the XML export, and the
// month picker; Esc there ends the run and the menu is back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "reference.h"
#include "table_builder.h"
#include "test_guards.h"
#include "tmux_rsa.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

TEST(KeduTerminal, TheMenuEntryReachesTheExportDialogs) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(xbtest::scratch_dir()) / "viadur_tmux_kedu";
    fs::remove_all(data);
    fs::create_directories(data);
    xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                              data.string() + " VIADUR_INST= " + program,
                          "viadur_kedu");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Deklaracje KEDU", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wybierz rodzaj formularzy", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("ZUS RCA", &screen)) << screen;
    s.keys("Down");  // the cursor starts on DRA, the first form that can be chosen
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wszyscy pracownicy", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("rozliczeniowy", &screen)) << screen;
    s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Parametry", &screen)) << screen;
    EXPECT_EQ(screen.find("rozliczeniowy"), std::string::npos) << screen;
    s.stop();
    xbtest::remove_tree(data);
}

// Started as the README says (scripts/run.sh, here with the program built before), from a folder
// that is not the installation: RSA is taken on the first try (the module check finds the suite's
// programs in the installation), the declaration goes to the installation's folder of the program
// parameters, not to the current folder, and the run report's closing line names the folder and
// the file.
TEST(KeduTerminal, RsaIsWrittenThroughTheMenuAfterRunSh) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path base =
        fs::path(xbtest::scratch_dir()) / ("viadur_tmux_runsh_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::path data = base / "data", elsewhere = base / "elsewhere";
    fs::create_directories(data);
    fs::create_directories(elsewhere);
    xbtest::TmuxSession s("cd " + elsewhere.string() +
                              " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color "
                              "XDG_DATA_HOME=" + data.string() + " VIADUR_INST= VIADUR_BIN=" +
                              program + " " + XB_SOURCE_DIR + "/scripts/run.sh",
                          "viadur_runsh");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(viadurtest::rsa_through_the_menu(s, screen));
    const fs::path folder = data / "viadur" / "demo" / "DEKLARACJE";
    // The line names the declarations folder; a long path is cut at the screen's edge.
    EXPECT_NE(screen.find("Zapisano w katalogu " + data.string().substr(0, 40)), std::string::npos) << screen;
    s.keys("Escape");
    EXPECT_TRUE(fs::exists(folder / "RSA.XML"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Checked against the schema only where the insurer's file is at hand.
    if (!xbtest::kedu_schema().empty()) {
        EXPECT_EQ(xbtest::validate_kedu((folder / "RSA.XML").string()), "");
    }
    s.stop();
    xbtest::remove_tree(base);
}

// ---- the declaration files as a clerk meets them ------------------------------------------------

namespace {

fs::path test_base(const std::string& name) {
    fs::path base = fs::path(xbtest::scratch_dir()) / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "data");
    return base;
}

// viadur on the demo of the data folder (or the installation given), started in a folder.
std::string viadur_command(const fs::path& data, const fs::path& cwd, const std::string& inst = "") {
    return "cd '" + cwd.string() + "' && exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color " +
           "XDG_DATA_HOME='" + data.string() + "' VIADUR_INST= " + XB_BIN_DIR + "/viadur" +
           (inst.empty() ? "" : " --inst '" + inst + "'");
}

// The demo installation of a data folder, made by the program's first start; its folder.
fs::path make_demo(const fs::path& base) {
    std::string screen;
    xbtest::TmuxSession s(viadur_command(base / "data", base), "viadur_demo");
    EXPECT_TRUE(s.wait_for("Deklaracje", &screen, 600)) << screen;
    s.keys("F10");
    s.wait_end();
    return base / "data" / "viadur" / "demo";
}

std::string read_file(const fs::path& p) { return xbtest::read_file(p.string()); }

// The forms (DRA and RCA unless other keys of the form list are given) for all employees from
// the menu, up to the settlement month (the menu Deklaracje opened first unless a run left it
// open).
::testing::AssertionResult forms_up_to_month(xbtest::TmuxSession& s,
                                             const std::string& form_keys = "IC Down IC Enter") {
    std::string screen;
    if (!s.wait_for("Deklaracje", &screen, 600)) return ::testing::AssertionFailure() << screen;
    if (!s.wait_for("Deklaracje KEDU", &screen, 40)) {
        s.keys("Enter");
        if (!s.wait_for("Deklaracje KEDU", &screen)) return ::testing::AssertionFailure() << screen;
    }
    s.keys("Enter");
    if (!s.wait_for("Wybierz rodzaj formularzy", &screen)) return ::testing::AssertionFailure() << screen;
    s.keys("Enter");
    if (!s.wait_for("ZUS RCA", &screen)) return ::testing::AssertionFailure() << screen;
    s.keys(form_keys);  // DRA is where the cursor starts
    if (!s.wait_for("Wszyscy pracownicy", &screen)) return ::testing::AssertionFailure() << screen;
    s.keys("Enter");
    if (!s.wait_for("rozliczeniowy", &screen)) return ::testing::AssertionFailure() << screen;
    return ::testing::AssertionSuccess();
}

// From the month to the identifier question: the last closed month, the replacing question when
// older files are there, the archive month, dismissed employees left out.
::testing::AssertionResult month_to_identifier(xbtest::TmuxSession& s, bool older_files) {
    std::string screen;
    s.keys("Down Enter");
    if (older_files) {
        if (!s.wait_for("zast", &screen)) return ::testing::AssertionFailure() << screen;
        s.keys("Enter");
    }
    if (!s.wait_for("archiwum", &screen)) return ::testing::AssertionFailure() << screen;
    s.keys("Enter");
    if (!s.wait_for("zwolnionych", &screen)) return ::testing::AssertionFailure() << screen;
    s.keys("Right Enter");
    if (!s.wait_for("Identyfikator", &screen)) return ::testing::AssertionFailure() << screen;
    return ::testing::AssertionSuccess();
}

// From the identifier to the run report: the default identifier taken, the files written.
::testing::AssertionResult identifier_to_report(xbtest::TmuxSession& s, std::string& screen) {
    s.keys("Enter");
    if (!s.wait_for("Zapisano w katalogu", &screen, 800)) return ::testing::AssertionFailure() << screen;
    return ::testing::AssertionSuccess();
}

// A whole run of DRA and RCA from the menu to the run report.
::testing::AssertionResult whole_run(xbtest::TmuxSession& s, bool older_files, std::string& screen) {
    if (auto r = forms_up_to_month(s); !r) return r;
    if (auto r = month_to_identifier(s, older_files); !r) return r;
    return identifier_to_report(s, screen);
}

const char* const kTwo[] = {"DRA.XML", "RCA.XML"};

}  // namespace

// A run killed while it writes (the identifier confirmed, the program killed at once) leaves the
// older files of the folder as they were, or (killed after the run completed) the new ones; never
// a mix.  The next run removes what the killed one left: its work tables in the installation
// folder, its staged files in the declarations folder.
TEST(KeduTerminal, AKilledRunLeavesTheOldFilesAndTheNextRunItsLeftovers) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path base = test_base("viadur_tmux_kill"), data = base / "data";
    const fs::path inst = make_demo(base), folder = inst / "DEKLARACJE";
    std::string screen;
    pid_t killed = 0;
    {
        xbtest::TmuxSession s(viadur_command(data, inst), "viadur_kill");
        ASSERT_TRUE(whole_run(s, false, screen));
        s.keys("Escape");
        for (const char* f : kTwo) std::ofstream(folder / f) << "old " << f;
        ASSERT_TRUE(forms_up_to_month(s));
        ASSERT_TRUE(month_to_identifier(s, true));
        killed = pid_t(s.pane_pid());  // the command execs the program
        ASSERT_GT(killed, 1);
        s.keys("Enter");
        // Killed while it writes when the screen shows it in time (else just after).
        s.wait_for("generowane deklaracji", nullptr, 200);
        ASSERT_EQ(::kill(killed, SIGKILL), 0);
        s.wait_end();
    }
    std::vector<std::string> left;  // what the killed run left
    char name[16];
    std::snprintf(name, sizeof name, "V%07ld", long(killed) % 10000000L);
    for (const fs::path& d : {inst, folder})
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string n = e.path().filename().string();
            if (n.rfind(name, 0) == 0 || e.path().extension() == ".tmp") left.push_back(n);
        }
    std::cout << "left by the killed run: " << ::testing::PrintToString(left) << "\n";
    // The next run, up to the question about the older files (the folder is the run's then).
    xbtest::TmuxSession s(viadur_command(data, inst), "viadur_kill2");
    ASSERT_TRUE(forms_up_to_month(s));
    s.keys("Down Enter");
    ASSERT_TRUE(s.wait_for("zast", &screen)) << screen;
    size_t old = 0;
    for (const char* f : kTwo) old += read_file(folder / f) == std::string("old ") + f;
    EXPECT_TRUE(old == 0 || old == 2) << old << " of the two old";
    for (const fs::path& d : {inst, folder})
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string n = e.path().filename().string();
            EXPECT_NE(n.rfind(name, 0), 0u) << n;
            EXPECT_NE(e.path().extension(), ".tmp") << n;
        }
    s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Rezygnacja", &screen)) << screen;
    s.stop();
    xbtest::remove_tree(base);
}

// Two stations in one installation: while the first is in its run (at the identifier), the
// second is refused the folder with a message and changes nothing; when the first has written
// its files, the second may write its own.
TEST(KeduTerminal, TwoStationsWriteIntoOneFolderOneAfterTheOther) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path base = test_base("viadur_tmux_two"), data = base / "data";
    const fs::path inst = make_demo(base), folder = inst / "DEKLARACJE";
    std::string screen;
    xbtest::TmuxSession first(viadur_command(data, inst), "viadur_first");
    xbtest::TmuxSession second(viadur_command(data, inst), "viadur_second");
    ASSERT_TRUE(forms_up_to_month(first));
    ASSERT_TRUE(month_to_identifier(first, false));
    ASSERT_TRUE(forms_up_to_month(second));
    second.keys("Down Enter");
    ASSERT_TRUE(second.wait_for("inne stanowisko", &screen)) << screen;
    second.keys("Enter");
    ASSERT_TRUE(second.wait_for("Parametry", &screen)) << screen;
    for (const char* f : kTwo) EXPECT_FALSE(fs::exists(folder / f)) << f;
    ASSERT_TRUE(identifier_to_report(first, screen));
    first.keys("Escape");
    ASSERT_FALSE(read_file(folder / "DRA.XML").empty());
    ASSERT_TRUE(whole_run(second, true, screen));
    if (!xbtest::kedu_schema().empty()) {
        for (const char* f : kTwo) EXPECT_EQ(xbtest::validate_kedu((folder / f).string()), "") << f;
    }
    first.stop();
    second.stop();
    xbtest::remove_tree(base);
}

// A copy of an installation writes its declarations into its own folder (the demo's folder is
// stored relative to the installation), not into the original's.
TEST(KeduTerminal, ACopiedInstallationWritesIntoItsOwnFolder) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path base = test_base("viadur_tmux_copy"), data = base / "data";
    const fs::path inst = make_demo(base), copy = base / "kopia";
    fs::copy(inst, copy, fs::copy_options::recursive);
    std::string screen;
    xbtest::TmuxSession s(viadur_command(data, copy, copy.string()), "viadur_copy");
    ASSERT_TRUE(whole_run(s, false, screen));
    EXPECT_TRUE(fs::exists(copy / "DEKLARACJE" / "RCA.XML"));
    EXPECT_FALSE(fs::exists(inst / "DEKLARACJE" / "RCA.XML"));
    EXPECT_NE(screen.find("Zapisano w katalogu " + (copy / "DEKLARACJE").string().substr(0, 40)),
              std::string::npos)
        << screen;
    s.stop();
    xbtest::remove_tree(base);
}

// A folder typed with Polish letters in "Parametry programu" is made on disk as typed (UTF-8),
// the declarations go there, and the closing line names it as it is on disk.
TEST(KeduTerminal, AFolderTypedWithPolishLettersIsMadeAsTyped) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path base = test_base("viadur_tmux_pl"), data = base / "data";
    const fs::path inst = make_demo(base);
    // A short folder of its own: the parameter holds 51 characters (the temporary folder when
    // its name is short enough, else /tmp); removed when the test ends.
    const std::string root = xbtest::temp_root().size() <= 24 ? xbtest::temp_root() : "/tmp";
    const fs::path top = fs::path(root) / ("vpl" + std::to_string(::getpid()));
    fs::remove_all(top);
    xbtest::remove_when_done(top.string());
    const fs::path typed = top / "wyj\xc5\x9b" "cie_\xc5\xba\xc3\xb3\xc5\x82\xc4\x87";
    std::string screen;
    xbtest::TmuxSession s(viadur_command(data, inst), "viadur_pl");
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 600)) << screen;
    s.keys("Right Right Enter");
    ASSERT_TRUE(s.wait_for("Parametry programu", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Katalog dla plik", &screen)) << screen;
    s.keys("Down Down Down Down Down Down C-y");
    s.literal(typed.string());
    ASSERT_TRUE(s.wait_for(typed.filename().string(), &screen)) << screen;
    s.keys("C-w");
    ASSERT_TRUE(s.wait_for("Parametry PPK", &screen)) << screen;
    s.stop();
    xbtest::TmuxSession t(viadur_command(data, inst), "viadur_pl2");  // the saved parameter
    ASSERT_TRUE(forms_up_to_month(t));
    t.keys("Down Enter");
    ASSERT_TRUE(t.wait_for("nie istnieje", &screen)) << screen;
    EXPECT_NE(screen.find("Kartoteka " + typed.string() + " nie istnieje."), std::string::npos)
        << screen;
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("archiwum", &screen)) << screen;
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("zwolnionych", &screen)) << screen;
    t.keys("Right Enter");
    ASSERT_TRUE(t.wait_for("Identyfikator", &screen)) << screen;
    ASSERT_TRUE(identifier_to_report(t, screen));
    EXPECT_TRUE(fs::exists(typed / "RCA.XML")) << typed;
    EXPECT_NE(screen.find("Zapisano w katalogu " + typed.string() + ": DRA.XML, RCA.XML."),
              std::string::npos)
        << screen;
    t.stop();
    xbtest::remove_tree(base);
    xbtest::remove_tree(top);
}

// A month without payroll run from the menu into a folder that holds another month's DRA, RCA,
// RZA and RSA, with "Tak" to replacing them: the run writes a DRA of zeros (one the insurer's
// schema accepts), RCA, RZA and RSA end without a document, and their old files go with the
// final step: the folder holds this run's DRA and no file of the other month.  The run report
// names each of the three once, with its old file removed.
TEST(KeduTerminal, AMonthWithoutPayrollLeavesNoFileOfAnotherMonth) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path base = test_base("viadur_tmux_nopay"), data = base / "data";
    const fs::path inst = make_demo(base), folder = inst / "DEKLARACJE";
    fs::create_directories(folder);
    const char* const four[] = {"DRA.XML", "RCA.XML", "RZA.XML", "RSA.XML"};
    for (const char* f : four) std::ofstream(folder / f) << "old " << f;
    std::string screen;
    xbtest::TmuxSession s(viadur_command(data, inst), "viadur_nopay");
    ASSERT_TRUE(forms_up_to_month(s, "IC Down IC Down IC Down IC Enter"));
    s.keys("Down Enter");  // the last closed month
    ASSERT_TRUE(s.wait_for("zast", &screen)) << screen;
    s.keys("Enter");  // Tak
    ASSERT_TRUE(s.wait_for("archiwum", &screen)) << screen;
    s.keys("PgDn PgDn PgDn Enter");  // three years back: no payroll there
    ASSERT_TRUE(s.wait_for("zwolnionych", &screen)) << screen;
    s.keys("Right Enter");
    ASSERT_TRUE(s.wait_for("Identyfikator", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Zapisano w katalogu", &screen, 800)) << screen;
    for (const char* f : {"RCA.XML", "RZA.XML", "RSA.XML"}) {
        const std::string line = std::string("Nie zapisano pliku ") + f + ", poprzedni plik usuni\xc4\x99to";
        EXPECT_NE(screen.find(line), std::string::npos) << f << "\n" << screen;
        EXPECT_EQ(screen.find(f), screen.rfind(f)) << f << " named twice\n" << screen;
    }
    s.keys("Escape");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DRA.XML", "kedu.lck"}));
    const std::string dra = read_file(folder / "DRA.XML");
    EXPECT_NE(dra.find("<p37>0.00</p37>"), std::string::npos) << dra;
    if (!xbtest::kedu_schema().empty()) {
        EXPECT_EQ(xbtest::validate_kedu((folder / "DRA.XML").string()), "");
    }
    s.stop();
    xbtest::remove_tree(base);
}
