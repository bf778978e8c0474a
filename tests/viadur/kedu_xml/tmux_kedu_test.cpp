// The declarations entry in a real terminal: from viadur's menu (Deklaracje, its first entry) a
// clerk reaches the kind menu, the form list and the range dialog of the XML export, and the
// month picker; Esc there ends the run and the menu is back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "reference.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

TEST(KeduTerminal, TheMenuEntryReachesTheExportDialogs) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(std::getenv("XB_TEST_TMP") ? std::getenv("XB_TEST_TMP") : "/tmp") /
                    "viadur_tmux_kedu";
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
    s.keys("Down");
    s.keys("Down");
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
    fs::path base = fs::path(std::getenv("XB_TEST_TMP") ? std::getenv("XB_TEST_TMP") : "/tmp") /
                    ("viadur_tmux_runsh_" + std::to_string(::getpid()));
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
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 600)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Deklaracje KEDU", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wybierz rodzaj formularzy", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("ZUS RSA", &screen)) << screen;
    for (int i = 0; i < 4; ++i) s.keys("Down");
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wszyscy pracownicy", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("rozliczeniowy", &screen)) << screen;
    s.keys("Down");  // the last closed month, for the settlement and the archive
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("archiwum", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("zwolnionych", &screen)) << screen;
    s.keys("Right");
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Identyfikator", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Zapisano w katalogu", &screen, 800)) << screen;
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
