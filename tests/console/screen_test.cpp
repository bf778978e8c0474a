// The screen, colours, boxes, saved images, cursor and keyboard on the virtual console.
#include <gtest/gtest.h>

#include "xb/con/console.h"
#include "xb/con/virtual.h"
#include "xb/error.h"
#include "xb/function.h"

using namespace xb::con;

TEST(Colors, PairsParseAndPrint) {
    struct Case {
        const char* colour_text;
        Attr attr;
        const char* back;
    } cases[] = {
        {"W/N", 0x07, "W/N"},     {"W+/B", 0x1F, "W+/B"},  {"N/W", 0x70, "N/W"},
        {"GR+/RB", 0x5E, "GR+/RB"}, {"bg/r", 0x43, "BG/R"}, {"+W/B", 0x1F, "W+/B"},
        {"W*/B", 0x97, "W*/B"},   {"W/B*", 0x97, "W*/B"},  {"I", 0x70, "N/W"},
        {"X", 0x00, "N/N"},       {"U/N", 0x01, "B/N"},    {"15/1", 0x1F, "W+/B"},
        {"R", 0x04, "R/N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour_text);
        EXPECT_EQ(parse_pair(c.colour_text, 0x55), c.attr);
        EXPECT_EQ(pair_string(parse_pair(c.colour_text, 0x55)), c.back);
    }
    EXPECT_EQ(parse_pair("", 0x55), 0x55);
    EXPECT_EQ(parse_pair("Q/Z", 0x55), 0x55);  // unreadable: the default stays
    EXPECT_EQ(pick_pair("W/N,GR+/B,,N/W", 1, 0), 0x1E);
    EXPECT_EQ(pick_pair("W/N,GR+/B,,N/W", 2, 0x33), 0x33);
    EXPECT_EQ(pick_pair("W/N", 4, 0x44), 0x44);
}

TEST(Colors, SetColorKeepsOmittedPairsAndResets) {
    VirtualConsole vc;
    EXPECT_EQ(set_color(), "W/N,N/W,N/N,N/N,N/W");
    EXPECT_EQ(set_color("W+/B,GR+/R"), "W/N,N/W,N/N,N/N,N/W");
    EXPECT_EQ(set_color(), "W+/B,GR+/R,N/N,N/N,N/W");
    set_color(",,,,B/W");
    EXPECT_EQ(set_color(), "W+/B,GR+/R,N/N,N/N,B/W");
    // The returned string gives the whole state back.
    std::string saved = set_color("R/G");
    set_color(saved);
    EXPECT_EQ(set_color(), "W+/B,GR+/R,N/N,N/N,B/W");
    set_color("");
    EXPECT_EQ(set_color(), "W/N,N/W,N/N,N/N,N/W");
    EXPECT_TRUE(set_blink());
    EXPECT_TRUE(set_blink(false));
    EXPECT_FALSE(set_blink());
    EXPECT_EQ(xb::call("SETCOLOR", {"B/W"}).text(), "W/N,N/W,N/N,N/N,N/W");
    EXPECT_EQ(xb::call("SETCOLOR").text(), "B/W,N/W,N/N,N/N,N/W");
    EXPECT_TRUE(xb::call("ISCOLOR").logical());
}

TEST(Output, SayWritesInColourAndMovesTheCursor) {
    VirtualConsole vc;
    set_color("W+/B,N/W");
    cls();
    say(2, 5, "Nazwisko:");
    EXPECT_EQ(row(), 2);
    EXPECT_EQ(col(), 14);
    dev_pos(row(), col() + 1);
    dev_out(xb::Value(42), "GR+/R");
    dev_out(xb::Value(true));
    EXPECT_EQ(vc.row_text(2), "     Nazwisko:         42T");
    EXPECT_EQ(vc.color_at(2, 5), "W+/B");
    EXPECT_EQ(vc.color_at(2, 24), "GR+/R");
    EXPECT_EQ(vc.color_at(2, 25), "W+/B");
    EXPECT_EQ(vc.color_at(0, 0), "W+/B");  // CLS paints the standard colour
    // Text running past the right edge is cut there.
    say(3, 75, "abcdefgh");
    EXPECT_EQ(vc.row_text(3), std::string(75, ' ') + "abcde");
    EXPECT_EQ(col(), 79);
    xb::call("DEVPOS", {5, 1});
    xb::call("DEVOUT", {"xy", "R/W"});
    EXPECT_EQ(vc.row_text(5), " xy");
    EXPECT_EQ(vc.color_at(5, 1), "R/W");
    EXPECT_EQ(xb::call("ROW").num(), 5);
    EXPECT_EQ(xb::call("COL").num(), 3);
    EXPECT_EQ(xb::call("MAXROW").num(), 24);
    EXPECT_EQ(xb::call("MAXCOL").num(), 79);
}

TEST(Output, LargerVirtualScreenKeepsItsSizeAndNeverShrinks) {
    {
        VirtualConsole vc(30, 100);
        EXPECT_EQ(max_row(), 29);
        EXPECT_EQ(max_col(), 99);
    }
    VirtualConsole small(10, 40);
    EXPECT_EQ(max_row(), 24);
    EXPECT_EQ(max_col(), 79);
}

TEST(Boxes, FramesFillsAndPresets) {
    VirtualConsole vc;
    disp_box(1, 2, 4, 8, B_DOUBLE);
    EXPECT_EQ(vc.row_text(1), "  \xC9\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(vc.row_text(2), "  \xBA     \xBA");
    EXPECT_EQ(vc.row_text(4), "  \xC8\xCD\xCD\xCD\xCD\xCD\xBC");
    EXPECT_EQ(vc.row_utf8(1), "  ╔═════╗");
    EXPECT_EQ(row(), 2);
    EXPECT_EQ(col(), 3);
    // Eight frame characters in box order plus a fill.
    disp_box(6, 0, 8, 4, "12345678.", "R/W");
    EXPECT_EQ(vc.row_text(6), "12223");
    EXPECT_EQ(vc.row_text(7), "8...4");
    EXPECT_EQ(vc.row_text(8), "76665");
    EXPECT_EQ(vc.color_at(7, 2), "R/W");
    // Without a fill the inside stays as it was.
    say(11, 2, "x");
    disp_box(10, 0, 12, 4, B_SINGLE);
    EXPECT_EQ(vc.row_utf8(11), "│ x │");
    xb::call("DISPBOX", {14, 0, 16, 3, 2});
    EXPECT_EQ(vc.row_utf8(14), "╔══╗");
    xb::call("DISPBOX", {18, 0, 20, 3});
    EXPECT_EQ(vc.row_utf8(20), "└──┘");
}

TEST(SavedScreens, ImageIsCharAttributePairsAndRestores) {
    VirtualConsole vc;
    say(0, 0, "AB", "", "W+/B");
    say(1, 0, "CD", "", "R/N");
    std::string img = save_screen(0, 0, 1, 1);
    EXPECT_EQ(img, std::string("A\x1F" "B\x1F" "C\x04" "D\x04"));
    cls();
    EXPECT_EQ(vc.row_text(0), "");
    // The caller's coordinate prefix style: the image is put back elsewhere.
    rest_screen(5, 10, 6, 11, img);
    EXPECT_EQ(vc.cells_text(5, 10, 11), "AB");
    EXPECT_EQ(vc.cells_text(6, 10, 11), "CD");
    EXPECT_EQ(vc.color_at(6, 11), "R/N");
    // A short image restores what it covers and nothing more.
    rest_screen(8, 0, 8, 5, "xXyY");
    EXPECT_EQ(vc.row_text(8), "xy");
    // Whole screen through the functions by name.
    xb::Value whole = xb::call("SAVESCREEN");
    EXPECT_EQ(whole.text().size(), 25u * 80u * 2u);
    cls();
    xb::call("RESTSCREEN", {0, 0, 24, 79, whole});
    EXPECT_EQ(vc.cells_text(5, 10, 11), "AB");
}

TEST(Scroll, UpDownAndClear) {
    VirtualConsole vc;
    for (int r = 0; r < 4; ++r) say(r, 0, std::string(1, char('a' + r)) + "12");
    scroll(0, 0, 3, 2, 1);
    EXPECT_EQ(vc.text(), "b12\nc12\nd12");
    scroll(0, 0, 3, 2, -2);
    EXPECT_EQ(vc.text(), "\n\nb12\nc12");
    scroll(2, 1, 3, 2, 0, 1);
    EXPECT_EQ(vc.text(), "\n\nb2\nc2");
    scroll(0, 0, 24, 79);
    EXPECT_EQ(vc.text(), "");
}

TEST(Display, DispBeginHoldsOutputUntilTheOutermostEnd) {
    VirtualConsole vc;
    disp_begin();
    disp_begin();
    say(0, 0, "held");
    EXPECT_EQ(vc.row_text(0), "");
    disp_end();
    EXPECT_EQ(vc.row_text(0), "");
    disp_end();
    EXPECT_EQ(vc.row_text(0), "held");
    disp_end();  // unbalanced end does nothing harmful
    EXPECT_EQ(disp_count(), 0);
}

TEST(Cursor, PositionAndShape) {
    VirtualConsole vc;
    set_pos(10, 20);
    EXPECT_EQ(vc.cursor_row(), 10);
    EXPECT_EQ(vc.cursor_col(), 20);
    EXPECT_EQ(set_cursor(0), 1);
    EXPECT_EQ(vc.cursor_shape(), 0);
    EXPECT_EQ(xb::call("SETCURSOR", {1}).num(), 0);
    set_pos(99, -5);
    EXPECT_EQ(row(), 24);
    EXPECT_EQ(col(), 0);
}

TEST(Keys, ScriptNamesAndCodes) {
    struct Case {
        const char* script;
        int code;
    } cases[] = {
        {"{Enter}", 13}, {"{Esc}", 27}, {"{Ins}", 22}, {"{Del}", 7}, {"{Bs}", 8},
        {"{Home}", 1}, {"{End}", 6}, {"{Left}", 19}, {"{Right}", 4}, {"{Up}", 5},
        {"{Down}", 24}, {"{PgUp}", 18}, {"{PgDn}", 3}, {"{Ctrl+PgUp}", 31},
        {"{Ctrl+PgDn}", 30}, {"{Ctrl+W}", 23}, {"{F1}", 28}, {"{F2}", -1}, {"{F10}", -9},
        {"{Ctrl+F3}", -22}, {"{Sh+F1}", -10}, {"{Alt+F10}", -39}, {"{F11}", -40},
        {"{F12}", -41}, {"{Sh+F12}", -43}, {"{Ctrl+F11}", -44}, {"{Alt+F12}", -47},
        {"{Alt+A}", 286}, {"{alt+x}", 301}, {"{Alt+Z}", 300}, {"{Alt+1}", 376},
        {"{Alt+0}", 385}, {"{#200}", 200}, {"{#-9}", -9}, {"{{", '{'}, {"a", 'a'},
        {"{ShTab}", 271}, {"{Ctrl+Home}", 29}, {"{Ctrl+End}", 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto keys = parse_key_script(c.script);
        ASSERT_EQ(keys.size(), 1u);
        ASSERT_TRUE(keys[0].has_value());
        EXPECT_EQ(*keys[0], c.code);
    }
    auto rep = parse_key_script("x{Down*3}{Wait}");
    ASSERT_EQ(rep.size(), 5u);
    EXPECT_EQ(*rep[3], K_DOWN);
    EXPECT_FALSE(rep[4].has_value());
    for (const char* bad : {"{Nope}", "{Enter", "{Down*}", "{F13}", "{Ctrl+1}"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_key_script(bad), std::invalid_argument);
    }
    EXPECT_EQ(key_name(K_ENTER), "Enter");
    EXPECT_EQ(key_name(-22), "Ctrl+F3");
    EXPECT_EQ(key_name(301), "Alt+X");
    EXPECT_EQ(key_name('q'), "q");
}

TEST(Keys, InkeyWaitsTimesOutAndRemembersTheLastKey) {
    VirtualConsole vc;
    vc.keys("ab{Wait}{F10}");
    EXPECT_EQ(next_key(), 'a');
    EXPECT_EQ(inkey(), 'a');
    EXPECT_EQ(last_key(), 'a');
    EXPECT_EQ(inkey(0), 'b');
    EXPECT_EQ(inkey(0.5), 0);  // the {Wait}: the time-out runs out
    EXPECT_EQ(last_key(), 'b');
    EXPECT_EQ(inkey(0), K_F10);
    EXPECT_EQ(inkey(), 0);     // nothing there: no wait
    EXPECT_EQ(inkey(2.0), 0);
    EXPECT_THROW(inkey(0), KeysExhausted);
    // INKEY(0) skips a {Wait}.
    vc.keys("{Wait}x");
    EXPECT_EQ(inkey(0), 'x');
}

TEST(Keys, KeyboardBufferComesFirstAndCanBeCleared) {
    VirtualConsole vc;
    vc.keys("z");
    keyboard("pq");
    keyboard("\x1B");  // KEYBOARD empties the buffer first
    EXPECT_EQ(inkey(0), K_ESC);
    EXPECT_EQ(last_key(), 27);
    put_key(K_INS);
    put_key(0);
    EXPECT_EQ(next_key(), K_INS);
    EXPECT_EQ(inkey(), K_INS);
    EXPECT_EQ(inkey(0), 0);     // a 0 from the buffer is returned at once ...
    EXPECT_EQ(last_key(), K_INS);  // ... and is not a last key
    keyboard("abc");
    clear_typeahead();
    EXPECT_EQ(inkey(0), 'z');
    xb::call("KEYBOARD", {"\r"});
    EXPECT_EQ(xb::call("INKEY", {0}).num(), 13);
    EXPECT_EQ(xb::call("LASTKEY").num(), 13);
}

TEST(Keys, SetKeyBindingsSaveAndRestore) {
    VirtualConsole vc;
    int ran = 0;
    std::string readvar;
    xb::Value blk(make_block([&](std::span<const xb::Value> args) {
        ++ran;
        readvar = args.size() > 2 ? args[2].as_text() : "";
        return xb::Value();
    }));
    EXPECT_TRUE(set_key(K_F2, blk).is_nil());
    KeyBindings saved = save_keys();
    EXPECT_TRUE(set_key(K_F2, xb::Value()).is_block());
    EXPECT_FALSE(run_key_binding(K_F2));
    restore_keys(saved);
    EXPECT_TRUE(run_key_binding(K_F2, "KWOTA"));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(readvar, "KWOTA");
    EXPECT_TRUE(xb::call("SETKEY", {K_F2}).is_block());
    xb::call("SETKEY", {K_F2, xb::Value()});
    EXPECT_TRUE(get_key(K_F2).is_nil());
}

TEST(Keys, WithoutABackEndWaitingIsAnError) {
    // No console installed (the tests' default): output lands in memory, a wait raises.
    EXPECT_EQ(backend(), nullptr);
    say(0, 0, "quiet");
    EXPECT_EQ(inkey(), 0);
    EXPECT_EQ(inkey(0.1), 0);
    EXPECT_THROW(inkey(0), xb::Error);
}
