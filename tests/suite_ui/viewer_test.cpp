// The text viewer MK_VIEWER on the virtual console.
#include <gtest/gtest.h>

#include <cstdio>

#include "ui_support.h"
#include "xb/codepage.h"
#include "xzovant/screens.h"

using namespace ui_test;
using xb::Value;
namespace con = xb::con;

namespace {

std::string numbered(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Wiersz %02d", i);
    return buf;
}

// 60 lines "Wiersz 01" .. "Wiersz 60" with CR LF; line 5 is 120 characters long.
std::string sample_text() {
    std::string s;
    for (int i = 1; i <= 60; ++i) {
        std::string line = numbered(i);
        if (i == 5) {
            line += " ";
            for (int k = 0; line.size() < 120; ++k) line += char('A' + k % 26);
        }
        s += line + "\r\n";
    }
    return s;
}

class Viewer : public SuiteScreen {
protected:
    void SetUp() override {
        SuiteScreen::SetUp();
        file = dir + "/raport.rap";
        xbtest::write_file(file, sample_text());
    }
    std::string file;
};

}  // namespace

TEST_F(Viewer, ScrollsWithTheKeys) {
    struct Case {
        const char* keys;
        int first_line;  // the line on the first text row
        int shift;       // columns scrolled to the left
    } cases[] = {
        {"", 1, 0},
        {"{Down}", 2, 0},
        {"{Down*3}{Up}", 3, 0},
        {"{Up}", 1, 0},
        {"{PgDn}", 24, 0},
        {"{PgDn}{PgUp}", 1, 0},
        {"{PgDn*5}", 38, 0},  // 60 lines, 23 rows: the last page starts at line 38
        {"{End}", 38, 0},
        {"{Ctrl+PgDn}", 38, 0},
        {"{End}{Home}", 1, 0},
        {"{Right*3}", 1, 3},
        {"{Right*3}{Left}", 1, 2},
        {"{Left}", 1, 0},
        {"{Ctrl+Right*5}", 1, 40},  // the longest line is 120 wide: 40 columns to the left at most
        {"{Right*2}{Home}", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        vc.keys(c.keys);
        EXPECT_THROW(xb::call("MK_VIEWER", {Value(file), false}), con::KeysExhausted);
        std::string line = numbered(c.first_line);
        EXPECT_EQ(vc.row_text(1), std::string(line).substr(std::min(line.size(), size_t(c.shift))));
        char pos[64];
        std::snprintf(pos, sizeof pos, "Wiersz %d/60  Kolumna %d", c.first_line, c.shift + 1);
        EXPECT_TRUE(on_screen(pos)) << vc.row_text(0);
        std::string long_line = sample_text().substr(sample_text().find(numbered(5)), 120);
        if (c.first_line <= 5) {
            EXPECT_EQ(vc.row_text(1 + 5 - c.first_line, false), long_line.substr(size_t(c.shift), 80));
        }
        vc.clear_keys();
    }
}

TEST_F(Viewer, EscLeavesAndPutsTheScreenBack) {
    fill_pattern();
    std::string before = whole_screen();
    int shape = con::set_cursor();
    vc.keys("{PgDn}{Right}{Esc}");
    EXPECT_TRUE(xb::call("MK_VIEWER", {Value(file), false}).logical());
    EXPECT_EQ(whole_screen(), before);
    EXPECT_EQ(con::set_cursor(), shape);
    EXPECT_EQ(vc.pending(), 0u);

    // In a window: the text stands inside the frame.
    vc.keys("");
    EXPECT_THROW(xb::call("MK_VIEWER", {Value(file), true}), con::KeysExhausted);
    EXPECT_EQ(vc.cells_text(3, 1, 9), "Wiersz 01");
    EXPECT_EQ(vc.cells_text(21, 1, 9), "Wiersz 19");
    vc.clear_keys();
}

TEST_F(Viewer, ShowsTheFilesBytesTabsAndEmptyFiles) {
    // Bytes above 127 reach the screen unchanged; a tab goes to the next multiple of 8; a
    // last line without a line end is shown.
    std::string f = dir + "/znaki.txt";
    xbtest::write_file(f, "a\tb\n\xA5\x86\xA9\n\nkoniec");
    EXPECT_THROW(xb::call("MK_VIEWER", {Value(f), false}), con::KeysExhausted);
    EXPECT_EQ(vc.row_text(1), "a       b");
    EXPECT_EQ(vc.row_text(2), "\xA5\x86\xA9");
    EXPECT_EQ(vc.row_text(3), "");
    EXPECT_EQ(vc.row_text(4), "koniec");
    EXPECT_TRUE(on_screen("Wiersz 1/4"));

    std::string empty = dir + "/pusty.txt";
    xbtest::write_file(empty, "");
    vc.keys("{Down}{End}{Right}{Esc}");
    EXPECT_TRUE(xb::call("MK_VIEWER", {Value(empty), false}).logical());
}

// A run report stores the program's own letter forms ("tytul`u"): the viewer shows them as
// Polish letters, as every screen does, and the file keeps its stored form.
TEST_F(Viewer, ShowsTheProgramsLetterFormsAsPolishLetters) {
    std::string f = dir + "/raport2.rap";
    const std::string stored = "brak kodu tytul`u, x`adnego, s`wiadczen`\r\n";
    xbtest::write_file(f, stored);
    EXPECT_THROW(xb::call("MK_VIEWER", {Value(f), false}), con::KeysExhausted);
    EXPECT_EQ(vc.row_text(1), xb::cp::backtick_to("brak kodu tytul`u, x`adnego, s`wiadczen`",
                                                  xb::cp::screen_codepage()));
    EXPECT_EQ(vc.row_text(1).size(), std::string("brak kodu tytulu, zadnego, swiadczen").size());
    vc.clear_keys();
    EXPECT_EQ(xbtest::read_file(f), stored);
}

TEST_F(Viewer, MissingOrUnreadableFileGivesAMessage) {
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {dir + "/nie_ma.rap", "Brak pliku "},
        {dir, "Brak pliku "},  // a directory is no file to show
        {"", "Nie podano nazwy pliku do przegla`dania !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fill_pattern();
        std::string before = whole_screen();
        EXPECT_THROW(xb::call("MK_VIEWER", {Value(c.path), false}), con::KeysExhausted);
        EXPECT_TRUE(on_screen(c.message));
        fill_pattern();
        vc.keys("{Enter}");
        EXPECT_FALSE(xb::call("MK_VIEWER", {Value(c.path), false}).logical());
        EXPECT_EQ(whole_screen(), before);
    }
    // Not a text at all.
    vc.keys("{Enter}");
    EXPECT_FALSE(xb::call("MK_VIEWER", {Value(12), false}).logical());
}
