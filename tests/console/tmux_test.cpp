// The real terminal back end: the contest program runs under tmux, keys go in with send-keys
// and capture-pane shows the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tmux_session.h"

using xbtest::have_tmux;
using xbtest::TmuxSession;

TEST(RealTerminal, ScreenKeysAndReadUnderTmux) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(XB_BIN_DIR) + "/contest";
    ASSERT_TRUE(std::filesystem::exists(program)) << program << " was not built";
    TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color " + program);
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Nazwisko:", &screen)) << screen;
    // The frame drawn in the screen code page arrives as UTF-8 box characters.
    EXPECT_NE(screen.find("║ Test konsoli"), std::string::npos) << screen;
    EXPECT_NE(screen.find("╔═══"), std::string::npos) << screen;
    // Polish letters typed as UTF-8 become screen bytes, are upper-cased by the picture and
    // come back as UTF-8.
    s.keys("żółć Space kowalski Enter");
    ASSERT_TRUE(s.wait_for("Wpisano: [ŻÓŁĆ KOWALSKI] klawisz 13", &screen)) << screen;
    EXPECT_NE(screen.find("Nazwisko: ŻÓŁĆ KOWALSKI"), std::string::npos) << screen;
    struct KeyCase {
        const char* tmux_key;
        const char* shown;
    } cases[] = {
        {"Up", "Klawisz: 5\n"},      {"Down", "Klawisz: 24\n"},  {"Left", "Klawisz: 19\n"},
        {"Right", "Klawisz: 4\n"},   {"Home", "Klawisz: 1\n"},   {"End", "Klawisz: 6\n"},
        {"PPage", "Klawisz: 18\n"},  {"NPage", "Klawisz: 3\n"},  {"IC", "Klawisz: 22\n"},
        {"DC", "Klawisz: 7\n"},      {"BSpace", "Klawisz: 8\n"}, {"F1", "Klawisz: 28\n"},
        {"F2", "Klawisz: -1\n"},     {"F9", "Klawisz: -8\n"},    {"C-w", "Klawisz: 23\n"},
        {"M-x", "Klawisz: 301\n"},   {"C-NPage", "Klawisz: 30\n"}, {"C-PPage", "Klawisz: 31\n"},
        {"S-F1", "Klawisz: -10\n"},  {"C-F3", "Klawisz: -22\n"}, {"M-F2", "Klawisz: -31\n"},
        {"F12", "Klawisz: -41\n"},   {"BTab", "Klawisz: 271\n"}, {"Enter", "Klawisz: 13\n"},   {"Escape", "Klawisz: 27\n"}, {"a", "Klawisz: 97\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmux_key);
        s.keys(c.tmux_key);
        EXPECT_TRUE(s.wait_for(c.shown, &screen)) << screen;
        // A different key next, so that each look sees a fresh code.
        s.keys("z");
        EXPECT_TRUE(s.wait_for("Klawisz: 122\n", &screen)) << screen;
    }
    s.keys("F10");
    EXPECT_TRUE(s.wait_end()) << "the program did not end on F10";
}
