// The declarations entry in a real terminal: from viadur's menu (Deklaracje, its first entry) a
// clerk reaches the kind menu, the form list and the range dialog of the XML export, and the
// month picker; Esc there ends the run and the menu is back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    fs::remove_all(data);
}
