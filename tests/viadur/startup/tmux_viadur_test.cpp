// viadur in a real terminal: started on a fresh demo installation under tmux, it shows the
// suite's main screen with the program's menu and its window title, and leaves cleanly, giving
// the terminal its own title back; an index whose change was cut short is built anew at the
// start and the clerk is told so in a message window.  Started under a file-size limit, a write
// past it is told with its error and the exit status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "demo/demo.h"
#include "processes.h"
#include "table_builder.h"
#include "tmux_rsa.h"
#include "tmux_session.h"
#include "xb/cdx.h"

namespace fs = std::filesystem;

TEST(ViadurTerminal, StartsOnAFreshDemoShowsTheMenuAndLeaves) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data = fs::path(xbtest::scratch_dir()) / "viadur_tmux_data";
    fs::remove_all(data);
    fs::create_directories(data);
    std::string done = (data / "rc").string();
    // The demo is made in the user's data folder on the first start.
    // The shell gives the terminal a title of its own first, and stays a while after the program.
    xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                              data.string() + " VIADUR_INST= sh -c \"printf \\\"\\\\033]0;Terminal\\\\007\\\"; " +
                              program + "; echo \\$? > " + done + "; sleep 20\"",
                          "viadur");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    EXPECT_NE(screen.find("PPK"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Parametry"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(data / "viadur" / "demo" / "PRZEDS.DBF"));
    EXPECT_EQ(s.title(), "System Korvina - program VIADUR\n");
    // Esc asks whether to leave; the answer "t" (tak) leaves.
    s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Czy zako", &screen)) << screen;
    s.keys("t");
    std::string rc;
    for (int i = 0; i < 400 && rc.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (fs::exists(done)) rc = xbtest::run_command("cat " + done);
    }
    EXPECT_EQ(rc, "0\n") << s.capture();
    // The terminal has its own title back.
    EXPECT_EQ(s.title(), "Terminal\n");
    fs::remove_all(data);
}

TEST(ViadurTerminal, AnIndexBuiltAnewAtTheStartIsToldInAMessageWindow) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path inst =
        fs::path(xbtest::scratch_dir()) / ("viadur_tmux_notice_" + std::to_string(::getpid()));
    fs::remove_all(inst);
    suite::create_demo_installation(inst.string());
    std::string cdx = xb::production_index_path((inst / "PRZEDS.DBF").string());
    ASSERT_TRUE(fs::exists(cdx));
    // A writer of the company table was stopped in the middle of a change: its mark is left.
    xbtest::run_command("echo cut short > '" + xb::CdxFile::mark_path(cdx) + "'");
    std::string screen;
    {
        xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color " + program + " --inst " +
                                  inst.string(),
                              "viadur_notice");
        ASSERT_TRUE(s.wait_for("odbudowany", &screen, 400)) << screen;
        EXPECT_NE(screen.find("PRZEDS.CDX"), std::string::npos) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_for("Czy zako", &screen)) << screen;
        s.keys("t");
        EXPECT_TRUE(s.wait_end(400)) << s.capture();
    }
    EXPECT_FALSE(fs::exists(xb::CdxFile::mark_path(cdx)));
    fs::remove_all(inst);
}

// A write past the file-size limit (ulimit -f), here while the demo is made on the first start:
// the program says which file could not be written and ends with 1, not by the limit's signal.
TEST(ViadurProgram, AFileSizeLimitGivesTheWriteErrorMessage) {
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path data =
        fs::path(xbtest::scratch_dir()) / ("viadur_fsize_" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    std::string output;
    int status =
        xbtest::run_with_file_limit({program}, 2000, data.string(),
                                    {"XDG_DATA_HOME=" + data.string(), "VIADUR_INST="}, &output);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string demo = (data / "viadur" / "demo").string();
    EXPECT_EQ(output.rfind("viadur: write error: " + demo + "/", 0), 0u) << output;
    EXPECT_NE(output.find(": File too large\n"), std::string::npos) << output;
    fs::remove_all(data);
}

// Started straight from another folder (not through scripts/run.sh), its installation given
// relative to that folder: the program works in its installation, so that RSA finds the suite's
// modules there and is written into the installation's declarations folder, and nothing lands
// in the folder it was started from.
TEST(ViadurTerminal, StartedFromAnotherFolderItWorksInItsInstallation) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    fs::path base =
        fs::path(xbtest::scratch_dir()) / ("viadur_tmux_elsewhere_" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path inst = base / "inst", elsewhere = base / "elsewhere";
    fs::create_directories(elsewhere);
    suite::create_demo_installation(inst.string());
    xbtest::TmuxSession s("cd " + elsewhere.string() +
                              " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color " + program +
                              " --inst ../inst",
                          "viadur_elsewhere");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(viadurtest::rsa_through_the_menu(s, screen));
    s.keys("Escape");
    EXPECT_TRUE(fs::exists(inst / "DEKLARACJE" / "RSA.XML"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    s.stop();
    xbtest::remove_tree(base);
}
