// The updater in a real terminal on a fresh demo installation: started in the release the demo
// carries (AKTUALIZACJA) with "-katalog", it copies the new file, converts the branch table,
// raises the version and stamps the installation; a second run refuses (the version is 1.1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
    EXPECT_NE(screen.find("Uzupelnienie systemu Korvina"), std::string::npos) << screen;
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
