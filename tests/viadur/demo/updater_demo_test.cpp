// The updater in a real terminal on a fresh demo installation: started in the release the demo
// carries (AKTUALIZACJA) with "-katalog", it copies the new file, converts the branch table,
// raises the version and stamps the installation; a second run refuses (the version is 1.1).
// The stamp is written before the closing message: a program killed there, or whose terminal is
// closed there, leaves the update stamped.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo.h"
#include "table_builder.h"
#include "tmux_session.h"
#include "xb/memfile.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace fs = std::filesystem;

namespace {

// Runs the updater on the demo, answering each message expected in turn with Enter; its exit
// status as the shell printed it.
std::string run_updater(const fs::path& demo, const fs::path& data,
                        const std::vector<std::string>& expect, std::string* screen) {
    std::string program = std::string(XB_BIN_DIR) + "/updater";
    std::string done = (data / "rc").string();
    fs::remove(done);
    xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                              data.string() + " sh -c \"cd " + (demo / "AKTUALIZACJA").string() +
                              " && " + program + " -katalog " + demo.string() +
                              "; echo \\$? > " + done + "\"",
                          "updater");
    if (s.start_status() != 0) return "tmux did not start";
    for (const auto& e : expect) {
        if (!s.wait_for(e, screen, 400)) return "no \"" + e + "\" on the screen";
        s.keys("Enter");
    }
    if (!s.wait_end(400)) return "the updater did not end";
    return xbtest::run_command("cat " + done);
}

}  // namespace

TEST(UpdaterTerminal, UpdatesTheDemoInstallationFromItsRelease) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(std::string(XB_BIN_DIR) + "/updater"));
    fs::path data = xbtest::scratch_dir();
    fs::path demo = data / "demo";
    suite::create_demo_installation(demo.string());
    ASSERT_TRUE(fs::exists(demo / "AKTUALIZACJA" / "update.dat"));

    std::string screen;
    EXPECT_EQ(run_updater(demo, data, {"Aktualizacja do wersji 1.1"}, &screen), "0\n") << screen;
    EXPECT_NE(screen.find("Uzupełnienie systemu Korvina"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(demo / "EXE" / "NOWOSCI.TXT"));
    EXPECT_EQ(xb::canonical(xb::read_memory_file((demo / "EXE" / "wersja.xpf").string())[0].value),
              "C:\"1.1\"");
    std::string stamp = xbtest::read_file((demo / "EXE" / "z_n_a_c_z.nik").string());
    EXPECT_EQ(stamp.size(), 39u) << stamp;
    EXPECT_EQ(stamp.rfind("[Parametry]\r\nczas=", 0), 0u) << stamp;

    xb::UseOptions o;
    o.new_area = true;
    o.alias = "zak";
    o.readonly = true;
    ASSERT_TRUE(xb::use_table((demo / "FIRMA01" / "ZAKLAD.DBF").string(), o));
    xb::WorkArea& w = xb::current_area();
    w.go_top();
    EXPECT_EQ(xb::rtrim(w.get("OPIS").as_text()), "Centrala - Warszawa, Warszawa");
    EXPECT_EQ(w.reccount(), 3u);
    xb::close_area();

    // Run again: the version section refuses, the installation is said to be at 1.1 already,
    // the end section says the update was not carried out, nothing is stamped anew and the exit
    // status says so too.
    fs::remove(demo / "EXE" / "z_n_a_c_z.nik");
    EXPECT_EQ(run_updater(demo, data, {"Instalacja jest juz w wersji 1.1.", "nie zostal"}, &screen),
              "1\n")
        << screen;
    EXPECT_FALSE(fs::exists(demo / "EXE" / "z_n_a_c_z.nik"));
    fs::remove_all(data);
}

TEST(UpdaterTerminal, AStopAtTheClosingMessageLeavesTheUpdateStamped) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string program = std::string(XB_BIN_DIR) + "/updater";
    ASSERT_TRUE(fs::exists(program));
    fs::path data = xbtest::scratch_dir();
    fs::path demo = data / "demo";
    suite::create_demo_installation(demo.string());
    const fs::path exe = demo / "EXE";
    const struct {
        const char* name;
        bool kill;  // else the terminal is closed
    } stops[] = {{"killed", true}, {"terminal closed", false}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        // At 1.0 and without a stamp (after the first round the branch table stays converted:
        // the conversion finds nothing to do).
        xb::write_memory_file((exe / "wersja.xpf").string(), {{"WERSJA", xb::Value("1.0")}});
        fs::remove(exe / "z_n_a_c_z.nik");
        const std::string pid_file = (data / "pid").string();
        fs::remove(pid_file);
        // The shell writes its pid and becomes the updater.
        xbtest::TmuxSession s(
            "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" + data.string() +
                " sh -c \"cd " + (demo / "AKTUALIZACJA").string() + " && echo \\$\\$ > " +
                pid_file + " && exec " + program + " -katalog " + demo.string() + "\"",
            "updstop");
        ASSERT_EQ(s.start_status(), 0);
        std::string screen;
        ASSERT_TRUE(s.wait_for("Aktualizacja do wersji 1.1 zakonczona.", &screen, 400)) << screen;
        const pid_t pid = pid_t(std::stol(xbtest::read_file(pid_file)));
        ASSERT_GT(pid, 1);
        if (stop.kill)
            ::kill(pid, SIGKILL);
        else
            s.stop();
        bool gone = false;
        for (int i = 0; i < 400 && !gone; ++i) {
            gone = ::kill(pid, 0) != 0 && errno == ESRCH;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(gone);
        std::string stamp = xbtest::read_file((exe / "z_n_a_c_z.nik").string());
        EXPECT_EQ(stamp.size(), 39u) << stamp;
        EXPECT_EQ(stamp.rfind("[Parametry]\r\nczas=", 0), 0u) << stamp;
        EXPECT_EQ(xb::canonical(xb::read_memory_file((exe / "wersja.xpf").string())[0].value),
                  "C:\"1.1\"");
        for (const auto& e : fs::directory_iterator(exe))
            EXPECT_NE(e.path().filename().string().rfind("z_n_a_c_z.nik.", 0), 0u) << e.path();
    }
    fs::remove_all(data);
}
