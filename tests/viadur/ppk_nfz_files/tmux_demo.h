// viadur on a fresh demo installation in a real terminal (tmux), for the PPK tests: the data
// folder, the program started in it on the demo installation there (inst(): the program's
// current folder, where the PPK files go), the menus walked, the screen waited on, the program
// left.
//
//     TmuxDemo demo("viadur_tmux_x");
//     auto s = demo.start("viadur_x");             // nullptr (test skipped) without tmux
//     open_register(*s);
//     ...
//     quit(*s);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "table_builder.h"
#include "tmux_session.h"

namespace ppk_test {

struct TmuxDemo {
    std::filesystem::path data;
    std::string program = std::string(XB_BIN_DIR) + "/viadur";
    explicit TmuxDemo(const std::string& name) {
        data = std::filesystem::path(xbtest::scratch_dir()) / name;
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
    }
    ~TmuxDemo() { xbtest::remove_tree(data); }
    // viadur started in the data folder on its demo installation; env: more variables.  A
    // session whose start failed is given back all the same (the test's checks then fail).
    std::unique_ptr<xbtest::TmuxSession> start(const std::string& session, const std::string& env = "") const {
        EXPECT_TRUE(std::filesystem::exists(program)) << program << " was not built";
        auto s = std::make_unique<xbtest::TmuxSession>(
            "cd " + data.string() + " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                data.string() + " VIADUR_INST= " + env + " " + program,
            session);
        EXPECT_EQ(s->start_status(), 0);
        return s;
    }
    std::filesystem::path inst() const { return data / "viadur" / "demo"; }
};

// Opens the register from the menu (the menu bar's second item, its first entry) and waits for
// the text that shows first (the browse's search line unless a message comes before it).
inline void open_register(xbtest::TmuxSession& s, const std::string& first = "Nazwisko:") {
    std::string screen;
    ASSERT_TRUE(s.wait_for("Deklaracje", &screen, 400)) << screen;
    s.keys("Right Enter");
    ASSERT_TRUE(s.wait_for("Rejestr PPK", &screen)) << screen;
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for(first, &screen)) << screen;
}

// Presses Enter at each prompt in turn, waiting for it first.
inline void answer(xbtest::TmuxSession& s, std::initializer_list<const char*> prompts) {
    std::string screen;
    for (const char* p : prompts) {
        ASSERT_TRUE(s.wait_for(p, &screen)) << p << "\n" << screen;
        s.keys("Enter");
    }
}

// Waits (boundedly) until a text is gone from the screen.
inline bool wait_gone(xbtest::TmuxSession& s, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
        if (s.capture().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Leaves the program from wherever the menus are (a key right after Escape would be read as an
// Alt key: the question is waited for first).
inline void quit(xbtest::TmuxSession& s) {
    std::string screen;
    for (int i = 0; i < 4 && !s.wait_for("Czy zako", &screen, 40); ++i) s.keys("Escape");
    ASSERT_TRUE(s.wait_for("Czy zako", &screen)) << screen;
    s.keys("t");
    EXPECT_TRUE(s.wait_end(400)) << s.capture();
}

}  // namespace ppk_test
