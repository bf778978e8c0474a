// scripts/run.sh as the README shows it (here with the program built before), started from a
// folder that is neither the project's nor the installation: a relative --inst DIR, and a
// relative VIADUR_INST, name a folder of the folder it was started from.  The program opens that
// installation: its parameter screen shows the declarations folder of that installation's
// parameter store, and no demo is made in the user's data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "table_builder.h"
#include "tmux_session.h"
#include "xb/memfile.h"
#include "xb/value.h"

namespace {

namespace fs = std::filesystem;

TEST(RunSh, ARelativeInstallationFolderIsTakenFromTheFolderItWasStartedFrom) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string program = std::string(XB_BIN_DIR) + "/viadur";
    ASSERT_TRUE(fs::exists(program)) << program << " was not built";
    const fs::path base =
        fs::path(std::getenv("XB_TEST_TMP") ? std::getenv("XB_TEST_TMP") : "/tmp") /
        ("viadur_runsh_rel_" + std::to_string(::getpid()));
    fs::remove_all(base);
    struct Removed {
        fs::path dir;
        ~Removed() { xbtest::remove_tree(dir); }
    } removed{base};
    const fs::path start = base / "start", data = base / "data", inst = start / "demo-kopia";
    fs::create_directories(data);
    suite::create_demo_installation(inst.string());
    // The copy's own declarations folder, which only its parameter store names.
    const std::string store = (inst / "kedupar.xpf").string();
    std::vector<xb::MemEntry> entries = xb::read_memory_file(store);
    bool placed = false;
    for (auto& e : entries)
        if (e.name == "KDU_DIR") e.value = xb::Value("KOPIA_DEKL"), placed = true;
    ASSERT_TRUE(placed);
    xb::write_memory_file(store, entries);

    struct Case {
        const char* what;
        std::string args;  // after run.sh
        std::string env;   // VIADUR_INST
    } cases[] = {{"--inst demo-kopia", " --inst demo-kopia", "VIADUR_INST="},
                 {"VIADUR_INST=demo-kopia", "", "VIADUR_INST=demo-kopia"}};
    // Each case on its own, so that one that stops early leaves the next its turn.
    auto one = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        xbtest::TmuxSession s(
            "cd '" + start.string() +
                "' && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME='" +
                data.string() + "' " + c.env + " VIADUR_BIN=" + program + " " + XB_SOURCE_DIR +
                "/scripts/run.sh" + c.args,
            "viadur_runsh_rel");
        ASSERT_EQ(s.start_status(), 0);
        std::string screen;
        ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 600)) << screen;
        s.keys("Right Right Enter");
        ASSERT_TRUE(s.wait_for("Okresy KEDU", &screen)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("Parametry programu VIADUR", &screen)) << screen;
        EXPECT_TRUE(s.wait_for("KOPIA_DEKL", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Parametry programu VIADUR", &screen)) << screen;
        s.keys("Escape");
        ASSERT_TRUE(s.wait_gone("Okresy KEDU", &screen)) << screen;
        s.keys("F10");
        EXPECT_TRUE(s.wait_end(400)) << s.capture();
        s.stop();
        EXPECT_TRUE(fs::is_empty(data)) << "a demo was made in the user's data folder";
        std::vector<std::string> in_start;
        for (const auto& e : fs::directory_iterator(start))
            in_start.push_back(e.path().filename().string());
        EXPECT_EQ(in_start, std::vector<std::string>{"demo-kopia"});
    };
    for (const auto& c : cases) one(c);
}

}  // namespace
