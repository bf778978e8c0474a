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

namespace {

std::string contest_program() { return std::string(XB_BIN_DIR) + "/contest"; }

// The line of the pane that holds the text ("" when none does).
std::string line_with(const std::string& screen, const std::string& text) {
    size_t at = screen.find(text);
    if (at == std::string::npos) return {};
    size_t b = screen.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    return screen.substr(b, screen.find('\n', at) - b);
}

}  // namespace

TEST(RealTerminal, ResizedTerminalShowsTheWholeScreenAgain) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(contest_program()));
    TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color " + contest_program(), "resize");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Stopka: F10-koniec", &screen)) << screen;
    // Smaller than the screen: a message in place of a part of the screen.
    s.resize(60, 20);
    ASSERT_TRUE(s.wait_for("za małe: 60 x 20", &screen)) << screen;
    EXPECT_NE(screen.find("co najmniej 80 x 25"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Test konsoli"), std::string::npos) << screen;
    // Keys typed meanwhile do not reach the program, which cannot be seen.
    s.keys("x");
    // Back at a size that fits: every row is drawn again, the bottom one included.
    s.resize(80, 25);
    ASSERT_TRUE(s.wait_for("Stopka: F10-koniec", &screen)) << screen;
    EXPECT_NE(screen.find("╔═══"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║ Test konsoli"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Zażółć gęślą jaźń"), std::string::npos) << screen;
    EXPECT_NE(line_with(screen, "Stopka").find("[KR]"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("za małe"), std::string::npos) << screen;
    EXPECT_EQ(line_with(screen, "Nazwisko:"), "  ║ Nazwisko:                           ║") << screen;
    // Larger than the screen: all of it, and the program still takes keys.
    s.resize(100, 30);
    ASSERT_TRUE(s.wait_for("Stopka: F10-koniec", &screen)) << screen;
    s.keys("ab Enter");
    EXPECT_TRUE(s.wait_for("Wpisano: [AB]", &screen)) << screen;
    s.keys("F10");
    EXPECT_TRUE(s.wait_end()) << "the program did not end on F10";
}

TEST(RealTerminal, TerminalWithoutUtf8DrawsWithWhatItHas) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession s("env LANG=C LC_ALL=C TERM=xterm-256color " + contest_program(), "ascii");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Stopka: F10-koniec", &screen)) << screen;
    // Polish letters as their base letters; the frame in the terminal's line-drawing set.
    EXPECT_NE(screen.find("Zazolc gesla jazn"), std::string::npos) << screen;
    std::string row = line_with(screen, "Test konsoli");
    ASSERT_GE(row.size(), 4u) << screen;
    EXPECT_NE(row.substr(0, row.find(" Test konsoli")), "  ") << screen;  // the frame's side
    s.keys("Enter");
    ASSERT_TRUE(s.wait_for("Wpisano:", &screen)) << screen;
    s.keys("F10");
    EXPECT_TRUE(s.wait_end()) << "the program did not end on F10";
}

TEST(RealTerminal, TerminalThatCannotPlaceTheCursorIsNamed) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char* term : {"dumb", ""}) {
        SCOPED_TRACE(term);
        TmuxSession s(std::string("env LANG=C.UTF-8 TERM=") + term + " sh -c \"" + contest_program() +
                          "; echo status \\$?; sleep 20\"",
                      *term ? "dumb" : "noterm");
        ASSERT_EQ(s.start_status(), 0);
        std::string screen;
        ASSERT_TRUE(s.wait_for("status 1", &screen)) << screen;
        EXPECT_NE(screen.find(*term ? "TERM=dumb cannot place the cursor" : "TERM is not set"),
                  std::string::npos)
            << screen;
    }
}
