// viadur in a real terminal: started on a fresh demo installation under tmux, it shows the
// suite's main screen with the program's menu, and leaves cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tmux_session.h"

namespace fs = std::filesystem;

TEST(ViadurTerminal, StartsOnAFreshDemoShowsTheMenuAndLeaves) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(std::getenv("XB_TEST_TMP") ? std::getenv("XB_TEST_TMP") : "/tmp") /
                    "viadur_tmux_data";
    fs::remove_all(data);
    fs::create_directories(data);
    std::string done = (data / "rc").string();
    // The demo is made in the user's data folder on the first start.
    xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                              data.string() + " VIADUR_INST= sh -c \"" + program +
                              "; echo \\$? > " + done + "\"",
                          "viadur");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    EXPECT_NE(screen.find("PPK"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Parametry"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(data / "viadur" / "demo" / "PRZEDS.DBF"));
    // Esc asks whether to leave; the answer "t" (tak) leaves.
    s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Czy zako", &screen)) << screen;
    s.keys("t");
    EXPECT_TRUE(s.wait_end(400)) << s.capture();
    std::string rc = xbtest::run_command("cat " + done);
    EXPECT_EQ(rc, "0\n");
    fs::remove_all(data);
}
