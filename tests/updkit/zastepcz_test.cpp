// Framed windows, progress bars, the message window and the choice dialog on the virtual console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scoped_function.h"
#include "kit_support.h"

using namespace kit_test;
using xb::Value;
namespace con = xb::con;

namespace {

// cell() returns a screen cell as a one-character text, so expected codes are turned into the same
// form.
std::string ch(unsigned char c) { return std::string(1, char(c)); }

// STR(n, 2).
std::string str2(int n) { return (n < 10 ? " " : "") + std::to_string(n); }

// Pads s to n columns, the odd blank going to the right: centred("Wybierz", 64) gives (64 - 7) / 2
// = 28 blanks, the 7 letters, then 29 blanks.
std::string centred(const std::string& s, int n) {
    int left = (n - int(s.size())) / 2;
    return std::string(size_t(left), ' ') + s + std::string(size_t(n - left - int(s.size())), ' ');
}

Value lines(std::initializer_list<Value> items) { return Value::array(items); }

// Runs a dialog until the key script runs out, leaving it on the screen to look at.
template <class F>
void until_keys_run_out(F f) {
    // The virtual console throws KeysExhausted when a dialog asks for a key and none is queued,
    // which stops the dialog with what it drew still on the screen.
    EXPECT_THROW(f(), con::KeysExhausted);
}

}  // namespace

// ---- framed windows -----------------------------------------------------------------------------

namespace {
// One frame kind's expected cells: the four corners, the middles of the top and bottom edges, the
// middles of the two sides, and the colour of the top row.
struct FrameCase {
    double kind;
    const char* title;
    unsigned char tl, tr, bl, br, top, bottom, left, right;
    const char* top_colour;
};
}  // namespace

TEST_F(KitScreen, FrameKinds) {
    // Only kind 1 draws a top edge; every other kind leaves the top row blank for a title. Kinds
    // 0, 5 and the fractional kinds draw the same cells as kind 2 but keep the W+/B* top, and
    // kinds 3 and 4 also leave the left side blank.
    const FrameCase cases[] = {
        {1, "", 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3, "W+/B*"},
        {2, "", ' ', ' ', 0xC8, 0xBC, ' ', 0xCD, 0xBA, 0xBA, "N/W*"},
        {0, "", ' ', ' ', 0xC8, 0xBC, ' ', 0xCD, 0xBA, 0xBA, "W+/B*"},
        {5, "", ' ', ' ', 0xC8, 0xBC, ' ', 0xCD, 0xBA, 0xBA, "W+/B*"},
        {3, "", ' ', ' ', 0xD0, 0xCE, ' ', 0xD0, ' ', 0xD1, "W+/B*"},
        {4, "", ' ', ' ', 0xCD, 0xBC, ' ', 0xCD, ' ', 0xBA, "W+/B*"},
        {3, "   ", ' ', ' ', 0xD0, 0xCE, ' ', 0xD0, ' ', 0xD1, "W+/B*"},
        // A kind with a fraction is compared as it is: none of the named kinds.
        {1.5, "", ' ', ' ', 0xC8, 0xBC, ' ', 0xCD, 0xBA, 0xBA, "W+/B*"},
        {2.5, "", ' ', ' ', 0xC8, 0xBC, ' ', 0xCD, 0xBA, 0xBA, "W+/B*"},
        {3.5, "", ' ', ' ', 0xC8, 0xBC, ' ', 0xCD, 0xBA, 0xBA, "W+/B*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A known background lets cells the frame left alone be told from cells it drew.
        fill_pattern();
        // The window runs from row 5, column 10 to row 9, column 30 in colour set 38; the returned
        // text is the saved screen area that ZWIN needs.
        std::string ekr = patch::ROZWIN(c.kind, 5, 10, 9, 30, c.title, 38);
        EXPECT_EQ(cell(5, 10), ch(c.tl));
        EXPECT_EQ(cell(5, 30), ch(c.tr));
        EXPECT_EQ(cell(9, 10), ch(c.bl));
        EXPECT_EQ(cell(9, 30), ch(c.br));
        EXPECT_EQ(cell(5, 20), ch(c.top));
        EXPECT_EQ(cell(9, 20), ch(c.bottom));
        EXPECT_EQ(cell(7, 10), ch(c.left));
        EXPECT_EQ(cell(7, 30), ch(c.right));
        // The inside of row 7, columns 11 to 29, is cleared to 19 blanks whatever the kind.
        EXPECT_EQ(vc.cells_text(7, 11, 29), std::string(19, ' '));
        EXPECT_EQ(vc.attr_at(5, 20), attr(c.top_colour));
        EXPECT_EQ(vc.attr_at(7, 20), attr("W+/B*"));
        EXPECT_EQ(vc.attr_at(9, 20), attr("W+/B*"));
        // No shadow: the cells around the frame are untouched.
        EXPECT_EQ(vc.attr_at(10, 12), 0x1E);
        EXPECT_EQ(vc.attr_at(6, 31), 0x1E);
        // The saved text starts with the rectangle as four two-column numbers: row 5 and column 10
        // give " 510", row 9 and column 30 give " 930".
        EXPECT_EQ(ekr.substr(0, 8), " 510 930");
        // Closing and refilling before the next case gives each kind the same background.
        patch::ZWIN(ekr);
        fill_pattern();
    }
}

TEST_F(KitScreen, SingleLineKindWithTitleBecomesATitleBar) {
    fill_pattern();
    // Kind 1 with a title is drawn like kind 2, its top row a title bar: "  Okno  " is trimmed and
    // centred in the 21 columns 10 to 30, giving (21 - 4) / 2 = 8 blanks before and 9 after.
    Value ekr = xb::call("ROZWIN", {1, 5, 10, 9, 30, Value("  Okno  "), 35});
    EXPECT_EQ(vc.cells_text(5, 10, 30), "        Okno         ");
    EXPECT_EQ(vc.attr_at(5, 10), attr("N/W*"));  // pair 11 of set 35
    EXPECT_EQ(cell(7, 10), ch(0xBA));
    EXPECT_EQ(cell(9, 10), ch(0xC8));
    EXPECT_EQ(vc.attr_at(7, 10), attr("W+/B"));  // pair 9 of set 35
    // A positive kind casts no shadow, so the cell below and two columns right keeps the pattern.
    EXPECT_EQ(vc.attr_at(10, 12), 0x1E);
    // A negative single-line kind with a title: a title bar with a shadow.
    xb::call("ZWIN", {ekr});
    // The negative kind draws the same frame as the positive one and adds a shadow of attribute
    // 0x07 below the window and beside its right edge.
    xb::call("ROZWIN", {-1, 5, 10, 9, 30, Value("Okno")});
    EXPECT_EQ(cell(7, 10), ch(0xBA));
    EXPECT_EQ(vc.attr_at(10, 12), 0x07);
    EXPECT_EQ(vc.attr_at(6, 31), 0x07);
    // The current set (32) gives the colours when none is named.
    EXPECT_EQ(vc.attr_at(5, 10), attr("N/W*"));
    EXPECT_EQ(vc.attr_at(7, 10), attr("W+/BG"));
    // -1.5 is not -1: it keeps its frame, the title is drawn on it, and it has a shadow.
    fill_pattern();
    xb::call("ROZWIN", {Value::number(-1.5, 1), 5, 10, 9, 30, Value("Okno"), 35});
    // Value::number(-1.5, 1) keeps its fraction, so the kind is not -1, yet the title is still
    // centred on its top row.
    EXPECT_EQ(vc.cells_text(5, 10, 30), "        Okno         ");
    EXPECT_EQ(cell(9, 10), ch(0xC8));
    EXPECT_EQ(vc.attr_at(10, 12), 0x07);
}

TEST_F(KitScreen, ShadowWindowSavesAndRestoresTheShadowArea) {
    fill_pattern();
    std::string before = whole_screen();
    // Kind -2 from row 10, column 20 to row 13, column 60; the saved rectangle grows by one row
    // and two columns for the shadow, to row 14, column 62.
    Value ekr = xb::call("ROZWIN", {-2, 10, 20, 13, 60, Value(), 38});
    ASSERT_TRUE(ekr.is_text());
    EXPECT_EQ(ekr.text().substr(0, 8), "10201462");
    // The 8 header characters plus 5 rows of 43 columns at two bytes a cell: 8 + 430 = 438.
    EXPECT_EQ(ekr.text().size(), 8u + 5 * 43 * 2);
    // The shadow is the row below from column 22 to 62 and the two columns right from row 11; row
    // 10, column 61 and row 14, column 21 lie outside it and keep the pattern's 0x1E.
    EXPECT_EQ(vc.attr_at(14, 22), 0x07);
    EXPECT_EQ(vc.attr_at(14, 62), 0x07);
    EXPECT_EQ(vc.attr_at(11, 61), 0x07);
    EXPECT_EQ(vc.attr_at(10, 61), 0x1E);
    EXPECT_EQ(vc.attr_at(14, 21), 0x1E);
    EXPECT_EQ(cell(14, 30), "o");  // the shadow keeps the characters
    // Closing writes the saved area back, shadow included, so the screen equals the copy taken
    // before.
    xb::call("ZWIN", {ekr});
    EXPECT_EQ(whole_screen(), before);
}

TEST_F(KitScreen, ShadowWindowOnTheScreenEdgeRestoresExactly) {
    // A shadow of a window on the last column or low rows has no cells past the screen; the
    // saved rectangle stays on the screen so that closing puts every cell back in its place.
    fill_pattern();
    std::string before = whole_screen();
    // A full-width window would need columns 80 and 81 for its shadow; the header " 0 02379" shows
    // the saved rectangle held at column 79 while still reaching row 23.
    std::string ekr = patch::ROZWIN(-2, 0, 0, 22, 79, "Edycja", 32);
    EXPECT_EQ(ekr.substr(0, 8), " 0 02379");
    patch::ZWIN(ekr);
    EXPECT_EQ(whole_screen(), before);

    // Ending on row 24 the shadow row falls off the screen, so the rectangle stops at row 24, and
    // column 78 + 2 = 80 is held at 79.
    ekr = patch::ROZWIN(-2, 20, 70, 24, 78, "", 38);
    EXPECT_EQ(ekr.substr(0, 8), "20702479");
    patch::ZWIN(ekr);
    EXPECT_EQ(whole_screen(), before);
}

TEST_F(KitScreen, WindowsNestAndCloseInReverseOrder) {
    fill_pattern();
    std::string s0 = whole_screen();
    std::string a = patch::ROZWIN(-2, 2, 5, 15, 60, "Pierwsze", 38);
    std::string s1 = whole_screen();
    // b overlaps a, so b's saved area holds part of a; closing b first gives back s1, then closing
    // a gives back the pattern, and the other order would leave part of b's frame.
    std::string b = patch::ROZWIN(-1, 8, 30, 20, 75, "Drugie", 35);
    EXPECT_NE(whole_screen(), s1);
    patch::ZWIN(b);
    EXPECT_EQ(whole_screen(), s1);
    patch::ZWIN(a);
    EXPECT_EQ(whole_screen(), s0);
}

TEST_F(KitScreen, WindowLeavesColoursAndCursorShape) {
    // ROZWIN draws in set 39, yet the current set, the colour string and the cursor shape must
    // stay as the caller left them.
    patch::K_SET_ZESTAW(37);
    std::string colour = con::set_color();
    con::set_cursor(2);
    patch::ROZWIN(-2, 3, 3, 10, 40, "Tytul", 39);
    EXPECT_EQ(patch::current_set(), 37);
    EXPECT_EQ(con::set_color(), colour);
    EXPECT_EQ(vc.cursor_shape(), 2);
}

TEST_F(KitScreen, ClosingIgnoresWhatIsNotASavedWindow) {
    fill_pattern();
    std::string before = whole_screen();
    // ZWIN returns NIL and leaves the screen alone for each of these: values that are not texts,
    // texts shorter than a header, headers that are not numbers, and headers that do not agree
    // with the data after them.
    for (Value v : {Value(), Value(""), Value("    "), Value(12), Value("abc"),
                    Value("xx10yy20zz"), Value("10203020"), Value(" 5 5 3 3abcd")}) {
        SCOPED_TRACE(xb::canonical(v));
        EXPECT_TRUE(xb::call("ZWIN", {v}).is_nil());
        EXPECT_EQ(whole_screen(), before);
    }
}

TEST_F(KitScreen, OpeningAnimationStepsAndWaits) {
    // Each intermediate box waits for a key with a time-out and drops what it gets, so the
    // number of keys taken counts the steps.
    struct Case {
        int yp, xp, yk, xk;
        size_t steps;
    } cases[] = {
        {5, 10, 15, 13, 1},   // columns 10 to 13: n = 2
        {5, 10, 8, 60, 1},    // rows 5 to 8: n = 2
        {2, 10, 22, 70, 4},   // n = 5
        {4, 10, 12, 70, 3},   // half-height 4: n = 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        fill_pattern();
        // A plain open first gives the finished screen and the saved area to compare the animated
        // open with.
        std::string plain = patch::ROZWIN(-2, c.yp, c.xp, c.yk, c.xk, "Okno", 38);
        std::string shown = whole_screen();
        patch::ZWIN(plain);
        // Seven keys are queued and each intermediate box consumes one, so what is left counts the
        // steps: 7 - 1 = 6 keys for the first case, 7 - 4 = 3 for the third.
        vc.keys("abcdefg");
        // The logical true as the eighth argument turns the opening animation on.
        std::string animated = xb::call("ROZWIN", {-2, c.yp, c.xp, c.yk, c.xk, Value("Okno"),
                                                   38, Value(true)})
                                   .text();
        EXPECT_EQ(vc.pending(), 7 - c.steps);
        EXPECT_EQ(whole_screen(), shown);  // the window covers every intermediate box
        // The animated open returns the same saved area as the plain one, so the intermediate
        // boxes never get into it.
        EXPECT_EQ(animated, plain);
        patch::ZWIN(animated);
        vc.clear_keys();
    }
    // Without the logical true there is no animation.
    vc.keys("ab");
    // The number 1 is not the logical true, so there is no animation and both keys stay queued.
    xb::call("ROZWIN", {2, 2, 10, 22, 70, Value(), 38, Value(1)});
    EXPECT_EQ(vc.pending(), 2u);
}

TEST_F(KitScreen, FrameCharacterFunctions) {
    // KODY_RAMEK gives the first character of its text, a NUL character for an empty text, and the
    // extra 3 changes nothing here; K_DAJ_NOWE gives an empty array.
    EXPECT_EQ(xb::call("KODY_RAMEK", {Value(" "), Value(3)}).text(), " ");
    EXPECT_EQ(xb::call("KODY_RAMEK", {Value("\xC9\xCD")}).text(), "\xC9");
    EXPECT_EQ(xb::call("KODY_RAMEK", {Value("")}).text(), std::string(1, '\0'));
    Value nowe = xb::call("K_DAJ_NOWE");
    ASSERT_TRUE(nowe.is_array());
    EXPECT_TRUE(nowe.arr()->items.empty());
}

// ---- progress bars -----------------------------------------------------------------------------

namespace {
// One share for a bar: done and total passed to the go function, the seven cells of the percentage
// expected at column 35, and how many of the 57 dashes should be bold.
struct BarCase {
    double done, total;
    const char* percent;
    int bold;
};

// Counts the bold cells in columns 12 to 68 of a row, checking on the way that every one of them
// is a dash.
int bold_dashes(const con::VirtualConsole& vc, int row) {
    int n = 0;
    for (int c = 12; c < 12 + 57; ++c) {
        EXPECT_EQ(vc.cells_text(row, c, c), "-");
        if (vc.attr_at(row, c) == attr("W+/B*")) ++n;
    }
    return n;
}
}  // namespace

TEST_F(KitScreen, ProgressBarsShowTruncatedShares) {
    // The percentage is done / total cut toward zero, with a total of 0, a negative or infinite
    // total, or done past total all shown as 100 %; bold dashes are 57 times the share cut down:
    // 5/10 gives 28 (28.5), 1/4 gives 14 (14.25), 2/3 gives 66 % and 38, 29/100 gives 16 (16.53),
    // and -5/10 shows -50 % with none bold.
    const BarCase cases[] = {
        {0, 10, "   0 % ", 0},   {5, 10, "  50 % ", 28},  {10, 10, " 100 % ", 57},
        {1, 4, "  25 % ", 14},   {0, 0, " 100 % ", 57},   {11, 10, " 100 % ", 57},
        {29, 100, "  29 % ", 16}, {3, -1, " 100 % ", 57}, {2, 3, "  66 % ", 38},
        {-5, 10, " -50 % ", 0},  {1e300, HUGE_VAL, " 100 % ", 57},
    };
    // The two bars differ only in rows: the percentage sits on row 14 for the database bar and 19
    // for the general one, and the dashes two rows lower.
    struct Bar {
        const char* open;
        const char* go;
        int top;
    } bars[] = {{"INITDBASE", "GODBASE", 14}, {"INITPROGRES", "GOPROGRES", 19}};
    for (const auto& bar : bars) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << bar.go << " " << c.done << "/" << c.total);
            fill_pattern();
            std::string before = whole_screen();
            Value ekr = xb::call(bar.open);
            // A fresh bar reads 0 % with no bold dash.
            EXPECT_EQ(vc.cells_text(bar.top, 35, 41), "   0 % ");
            EXPECT_EQ(bold_dashes(vc, bar.top + 2), 0);
            EXPECT_TRUE(xb::call(bar.go, {Value(c.done, 0), Value(c.total, 0)}).logical());
            EXPECT_EQ(vc.cells_text(bar.top, 35, 41), c.percent);
            EXPECT_EQ(vc.attr_at(bar.top, 35), attr("N/W*"));
            EXPECT_EQ(bold_dashes(vc, bar.top + 2), c.bold);
            // The cell right after the bold part takes N/RB, marking where the bar stops; a full
            // bar has no such cell.
            if (c.bold < 57) {
                EXPECT_EQ(vc.attr_at(bar.top + 2, 12 + c.bold), attr("N/RB"));
            }
            // Closing each bar gives back the pattern, so no case depends on the one before.
            xb::call("ZWIN", {ekr});
            EXPECT_EQ(whole_screen(), before);
        }
    }
}

TEST_F(KitScreen, ProgressBarWindowAndItsStateOnTheScreen) {
    std::string colour = con::set_color();
    std::string ekr = patch::INITPROGRES();
    // The window spans rows 19 to 22 and columns 10 to 70, and "19102372" shows the saved area
    // reaching row 23 and column 72 for the shadow.
    EXPECT_EQ(ekr.substr(0, 8), "19102372");
    EXPECT_EQ(vc.cells_text(19, 10, 34), std::string(25, ' '));
    EXPECT_EQ(vc.attr_at(19, 10), attr("N/W*"));
    EXPECT_EQ(cell(22, 10), ch(0xC8));
    EXPECT_EQ(vc.attr_at(23, 12), 0x07);  // shadow
    // Row 21 holds the empty bar: 57 dashes with one blank on each side between the two side
    // cells.
    EXPECT_EQ(vc.row_text(21), std::string(10, ' ') + ch(0xBA) + " " + std::string(57, '-') + " " + ch(0xBA));
    // The bar never shrinks: a smaller share later leaves the cells beyond it bold.
    patch::GOPROGRES(10, 10);
    patch::GOPROGRES(9, 10);
    EXPECT_EQ(vc.cells_text(19, 35, 41), "  90 % ");
    EXPECT_EQ(bold_dashes(vc, 21), 57);
    // Both bars at once: the database bar above the general one.
    std::string db = patch::INITDBASE();
    // 1 of 2 on the database bar gives 50 % and 28 bold dashes on row 16, while the general bar on
    // row 21 keeps all 57.
    patch::GODBASE(1, 2);
    EXPECT_EQ(vc.cells_text(14, 35, 41), "  50 % ");
    EXPECT_EQ(bold_dashes(vc, 16), 28);
    EXPECT_EQ(bold_dashes(vc, 21), 57);
    // Closed in the reverse order of opening, so each saved area goes back over what it covered.
    patch::ZWIN(db);
    patch::ZWIN(ekr);
    EXPECT_EQ(con::set_color(), colour);
    // Both bars leave the caller's colour string and set 32, the set that was current before they
    // opened.
    EXPECT_EQ(patch::current_set(), 32);
}

// ---- message window -----------------------------------------------------------------------------

TEST_F(KitScreen, MessageTextWindow) {
    fill_pattern();
    // With false as the third argument KOM returns at once, leaving the window open until ZWIN is
    // given the saved area it returns.
    Value ekr = xb::call("KOM", {Value("Brak pliku abc"), Value(), Value(false)});
    ASSERT_TRUE(ekr.is_text());
    // The window spans rows 10 to 13 and columns 31 to 48; the saved area reaches row 14 and
    // column 50 for the shadow.
    EXPECT_EQ(ekr.text().substr(0, 8), "10311450");
    // Row 10 holds the title bar, row 11 a blank line, and row 12 the text with one blank on each
    // side inside the frame.
    EXPECT_EQ(vc.cells_text(10, 31, 48), "     Uwaga !      ");
    EXPECT_EQ(vc.attr_at(10, 31), attr("N/W*"));
    EXPECT_EQ(vc.cells_text(11, 32, 47), std::string(16, ' '));
    EXPECT_EQ(vc.cells_text(12, 31, 48), ch(0xBA) + " Brak pliku abc " + ch(0xBA));
    EXPECT_EQ(vc.attr_at(12, 33), attr("N/B*"));  // the normal colours of set 38
    EXPECT_EQ(vc.attr_at(12, 32), attr("W+/B*"));
    // Shadow cells below the window and beside its right edge.
    EXPECT_EQ(vc.attr_at(14, 33), 0x07);
    EXPECT_EQ(vc.attr_at(13, 50), 0x07);
    xb::call("ZWIN", {ekr});
    // After closing, row 12 shows the pattern's 80 m characters again.
    EXPECT_EQ(vc.row_text(12), std::string(80, 'm'));
}

TEST_F(KitScreen, MessageTextWidths) {
    // A 75-character text is cut to 70 plus " ..." and the window spans columns 1 to 78, while 74
    // characters fit whole; a value that is not text shows a fixed message, and an empty text
    // gives the narrowest window, 38 to 41.
    struct Case {
        Value message;
        std::string shown;
        int left, right;
    } cases[] = {
        {Value(std::string(75, 'x')), std::string(70, 'x') + " ...", 1, 78},
        {Value(std::string(74, 'y')), std::string(74, 'y'), 1, 78},
        {Value(), "Chwilowo nieokres`lone.", 26, 52},
        {Value(7), "Chwilowo nieokres`lone.", 26, 52},
        {Value(""), "", 38, 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string ekr = patch::KOM(c.message, 37, false);
        // The header's right column is the window's right plus 2 for the shadow, held at 79, so 78
        // gives 79 and not 80; str2 pads each number to the two columns of STR(n, 2).
        EXPECT_EQ(ekr.substr(0, 8), "10" + str2(c.left) + "14" + str2(std::min(c.right + 2, 79)));
        EXPECT_EQ(cell(13, c.left), ch(0xC8));
        EXPECT_EQ(cell(13, c.right), ch(0xBC));
        // The text runs from two columns inside the left edge to two inside the right.
        EXPECT_EQ(vc.cells_text(12, c.left + 2, c.right - 2), c.shown);
        EXPECT_EQ(vc.attr_at(12, c.left + 1), attr("W+/R"));  // set 37
        patch::ZWIN(ekr);
    }
}

TEST_F(KitScreen, MessageLinesCentredOnTheLongest) {
    Value msg = lines({Value("abc"), Value("abcdefgh")});
    // Each array item is one line; the window is as wide as the longest, abcdefgh, plus a blank
    // each side, and shorter lines are centred in its 10 columns, so abc gets (10 - 3) / 2 = 3
    // blanks before and 4 after.
    std::string ekr = patch::KOM(msg, {}, false);
    EXPECT_EQ(ekr.substr(0, 8), " 9341345");
    EXPECT_EQ(vc.cells_text(9, 34, 45), "  Uwaga !   ");
    EXPECT_EQ(cell(13, 34), ch(0xC8));
    EXPECT_EQ(vc.cells_text(10, 35, 44), std::string(10, ' '));
    EXPECT_EQ(vc.cells_text(11, 35, 44), "   abc    ");
    EXPECT_EQ(vc.cells_text(12, 35, 44), " abcdefgh ");
    patch::ZWIN(ekr);
}

TEST_F(KitScreen, MessageLinesAreMendedInTheCallersArray) {
    Value msg = lines({Value(5), Value(std::string(80, 'z')), Value("ok")});
    vc.keys("x");
    // KOM mends the caller's array: the number 5 becomes an empty text and the 80-character line
    // is cut to 70 plus " ...". The queued key ends its wait.
    xb::call("KOM", {msg});
    const auto& items = msg.arr()->items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text(), "");
    EXPECT_EQ(items[1].text(), std::string(70, 'z') + " ...");
    EXPECT_EQ(items[2].text(), "ok");
}

TEST(KitWrap, LinesBrokenAtBlanksWithinTheWidth) {
    using V = std::vector<std::string>;
    // A line breaks at the last blank within the width and the blanks at the break are dropped; a
    // word longer than the width is cut at the width; a path may also break after a slash or
    // backslash, but not after its first character; eight blanks at width 4 give one line of four
    // blanks.
    struct Case {
        V in;
        int width;
        V out;
    } cases[] = {
        {{"krotki"}, 10, {"krotki"}},
        {{"abc def ghi"}, 7, {"abc def", "ghi"}},
        {{"abc def ghi"}, 6, {"abc", "def", "ghi"}},
        {{"abc   def"}, 4, {"abc", "def"}},                    // the blanks at a break go
        {{"abcdefghij"}, 4, {"abcd", "efgh", "ij"}},           // a longer word breaks inside
        {{"ab abcdefghij c"}, 4, {"ab", "abcd", "efgh", "ij c"}},
        {{"", "x y"}, 1, {"", "x", "y"}},                      // an empty line stays
        {{"        "}, 4, {"    "}},
        {{"abc"}, 0, {"a", "b", "c"}},                          // a width below 1 counts as 1
        {{"/ab/cd/ef.dbf"}, 8, {"/ab/cd/", "ef.dbf"}},          // a path breaks after a "/"
        {{"C:\\AB\\CDEFGHIJ"}, 6, {"C:\\AB\\", "CDEFGH", "IJ"}},
        {{"/abcdefghij"}, 4, {"/abc", "defg", "hij"}},         // none after the first character
    };
    for (const auto& c : cases) EXPECT_EQ(patch::wrap_lines(c.in, c.width), c.out) << c.in[0] << " / " << c.width;
}

// With a measure of the columns a stored text shows ("a`" one column), a line breaks where the
// screen needs it, and a letter keeps its backtick.
TEST(KitWrap, StoredLettersTakeOneColumnEach) {
    using V = std::vector<std::string>;
    // Columns shown by a stored text: each backtick belongs to the letter before it, so "za`z`" is
    // 5 bytes but 3 columns.
    auto shown = [](std::string_view t) { return size_t(t.size() - std::count(t.begin(), t.end(), '`')); };
    struct Case {
        V in;
        int width;
        V out;
    } cases[] = {
        {{"za`z`o`l`c` ge`s`la`"}, 12, {"za`z`o`l`c` ge`s`la`"}},  // 12 columns, 20 bytes
        {{"za`z`o`l`c` ge`s`la`"}, 11, {"za`z`o`l`c`", "ge`s`la`"}},
        {{"a`a`a`a`a`"}, 2, {"a`a`", "a`a`", "a`"}},  // a longer word: never "a" from its "`"
    };
    for (const auto& c : cases) EXPECT_EQ(patch::wrap_lines(c.in, c.width, shown), c.out) << c.in[0] << " / " << c.width;
    // Measured in bytes, the same 20-byte line does not fit in 12 and breaks, though on the screen
    // it would fit.
    EXPECT_EQ(patch::wrap_lines({"za`z`o`l`c` ge`s`la`"}, 12), (V{"za`z`o`l`c`", "ge`s`la`"}));  // bytes
}

TEST_F(KitScreen, MessageWindowRowsByLineCount) {
    struct Case {
        int n;
        int top, bottom;
        int shown;
    } cases[] = {
        {0, 10, 12, 0}, {1, 10, 13, 1}, {2, 9, 13, 2}, {19, 1, 22, 19}, {20, 0, 22, 20},
        // More lines than fit: the window stays on the screen from row 0 and shows what fits.
        {21, 0, 23, 21}, {22, 0, 24, 22}, {30, 0, 24, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        fill_pattern();
        std::string before = whole_screen();
        std::vector<Value> items;
        for (int i = 1; i <= c.n; ++i) items.emplace_back("linia " + std::to_string(100 + i));
        std::string ekr = patch::KOM(Value::array(items), 38, false);
        // saved_rect reads the rectangle back from the header of the saved area.
        auto rect = patch::saved_rect(ekr);
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(rect->top, c.top);
        EXPECT_EQ(vc.find("Uwag").first, c.top);
        EXPECT_EQ(cell(c.bottom, rect->left), ch(0xC8));
        // The first line sits two rows below the title, after the blank line.
        int first = c.top + 2;
        for (int i = 1; i <= c.shown; ++i)
            EXPECT_EQ(vc.cells_text(first + i - 1, 35, 43), "linia " + std::to_string(100 + i));
        if (c.shown < c.n) {
            EXPECT_EQ(vc.find("linia " + std::to_string(100 + c.shown + 1)).first, -1);
        }
        patch::ZWIN(ekr);
        EXPECT_EQ(whole_screen(), before);
    }
}

TEST_F(KitScreen, MessageWaitsForAKeyAndRestoresTheCaller) {
    fill_pattern();
    std::string before = whole_screen();
    patch::K_SET_ZESTAW(35);
    std::string colour = con::set_color();
    con::set_pos(3, 4);
    con::set_cursor(1);
    vc.keys("xy");
    // The third argument 37 is not false, so KOM waits: it takes one of the two keys and closes
    // its window before returning, though it still returns a text.
    Value ekr = xb::call("KOM", {Value("Koniec"), Value(37), Value(37)});
    EXPECT_EQ(vc.pending(), 1u);
    EXPECT_EQ(whole_screen(), before);
    EXPECT_TRUE(ekr.is_text());
    EXPECT_EQ(patch::current_set(), 35);
    EXPECT_EQ(con::set_color(), colour);
    EXPECT_EQ(vc.cursor_row(), 3);
    EXPECT_EQ(vc.cursor_col(), 4);
    EXPECT_EQ(vc.cursor_shape(), 1);
    // Left open, the caller's environment comes back all the same.
    std::string open = patch::KOM(Value("Otwarte"), 37, false);
    EXPECT_EQ(vc.pending(), 1u);
    EXPECT_NE(vc.find("Otwarte").first, -1);
    EXPECT_EQ(patch::current_set(), 35);
    EXPECT_EQ(vc.cursor_shape(), 1);
    patch::ZWIN(open);
    EXPECT_EQ(whole_screen(), before);
    // Without a key the wait does not end.
    vc.clear_keys();
    // With no key queued the wait ends only by the KeysExhausted throw, with the text still on the
    // screen.
    until_keys_run_out([] { patch::KOM(Value("Czekam")); });
    EXPECT_NE(vc.find("Czekam").first, -1);
}

// ---- choice dialog ------------------------------------------------------------------------------

namespace {
Value tak_nie() { return Value::array({Value("Tak"), Value("Nie")}); }
}  // namespace

TEST_F(KitScreen, ChoiceDialogLayout) {
    fill_pattern();
    // Stopped while waiting, the dialog shows its layout: rows 8 to 14 and columns 29 to 49, the
    // question on row 10, the buttons on row 12 and their shadow on row 13.
    until_keys_run_out([] { xb::call("_ALERT", {Value("Czy kontynuowac ?"), tak_nie()}); });
    EXPECT_EQ(vc.cells_text(8, 29, 49), "       Wybierz       ");
    EXPECT_EQ(vc.attr_at(8, 29), attr("W+/N"));  // pair 11 of set 36
    EXPECT_EQ(cell(14, 29), ch(0xC8));
    EXPECT_EQ(cell(14, 49), ch(0xBC));
    EXPECT_EQ(vc.attr_at(15, 31), 0x07);
    EXPECT_EQ(vc.cells_text(10, 31, 47), "Czy kontynuowac ?");
    EXPECT_EQ(vc.attr_at(10, 31), attr("N+/W"));
    // The current button is enclosed by the cells ch(16) and ch(17) and followed by its one-cell
    // shadow; the other button is padded by blanks.
    EXPECT_EQ(vc.cells_text(12, 33, 44), ch(16) + "Tak" + ch(17) + ch(220) + "  Nie " );
    EXPECT_EQ(vc.attr_at(12, 33), attr("GR+/B"));
    EXPECT_EQ(vc.attr_at(12, 40), attr("W/N*"));
    EXPECT_EQ(vc.attr_at(12, 38), attr("N/W"));
    EXPECT_EQ(cell(12, 45), ch(220));
    EXPECT_EQ(vc.cells_text(13, 34, 38), std::string(5, char(223)));
    EXPECT_EQ(vc.cells_text(13, 41, 45), std::string(5, char(223)));
    // The cursor shape is 0 while the dialog waits.
    EXPECT_EQ(vc.cursor_shape(), 0);
}

TEST_F(KitScreen, ChoiceDialogAnswersAndRestoresTheCaller) {
    // Moves wrap over the two buttons: Right twice comes back to 1, Left from 1 goes to 2. End,
    // Down, PgDn and Ctrl+PgDn reach button 2, Home and PgUp button 1, Esc gives 0, a first letter
    // in either case chooses at once, and keys without a meaning such as q and F2 change nothing.
    struct Case {
        const char* keys;
        int result;
    } cases[] = {
        {"{Enter}", 1},       {"{Right}{Enter}", 2}, {"{Right}{Right}{Enter}", 1},
        {"{Left}{Enter}", 2}, {"{End}{Enter}", 2},   {"{End}{Home}{Enter}", 1},
        {"{Down}{Enter}", 2}, {"{PgDn}{PgUp}{Enter}", 1}, {"{Ctrl+PgDn}{Enter}", 2},
        {"{Esc}", 0},         {"n", 2},              {"N", 2}, {"T", 1},
        {"q{F2}{Enter}", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        fill_pattern();
        std::string before = whole_screen();
        patch::K_SET_ZESTAW(34);
        std::string colour = con::set_color();
        con::set_pos(20, 7);
        con::set_cursor(1);
        vc.keys(c.keys);
        Value r = xb::call("_ALERT", {Value("Czy kontynuowac ?"), tak_nie()});
        EXPECT_EQ(r.num(), c.result);
        EXPECT_EQ(vc.pending(), 0u);
        // Every key is consumed, and the screen, set, colour string, cursor position and shape are
        // all put back.
        EXPECT_EQ(whole_screen(), before);
        EXPECT_EQ(patch::current_set(), 34);
        EXPECT_EQ(con::set_color(), colour);
        EXPECT_EQ(vc.cursor_row(), 20);
        EXPECT_EQ(vc.cursor_col(), 7);
        EXPECT_EQ(vc.cursor_shape(), 1);
    }
}

TEST_F(KitScreen, ChoiceDialogEscape) {
    vc.keys("{Esc}");
    // With false as the fourth argument Esc gives 1 rather than the 2 passed third; with NIL it
    // gives 0.
    EXPECT_EQ(xb::call("_ALERT", {Value("Pytanie"), tak_nie(), Value(2), Value(false)}).num(), 1);
    vc.keys("{Esc}");
    EXPECT_EQ(xb::call("_ALERT", {Value("Pytanie"), tak_nie(), Value(2), Value()}).num(), 0);
    vc.keys("{Esc}");
    // DECYZJA's first argument picks the starting button: with true Enter answers yes and Esc no;
    // with NIL or false Enter answers no, while Left then Enter, or the letter t, answers yes.
    EXPECT_FALSE(xb::call("DECYZJA", {Value(true), Value("Pytanie")}).logical());
    vc.keys("{Enter}");
    EXPECT_TRUE(xb::call("DECYZJA", {Value(true), Value("Pytanie")}).logical());
    vc.keys("{Enter}");
    EXPECT_FALSE(xb::call("DECYZJA", {Value(), Value("Pytanie")}).logical());
    vc.keys("t");
    EXPECT_TRUE(patch::DECYZJA(false, "Pytanie"));
    vc.keys("{Left}{Enter}");
    EXPECT_TRUE(patch::DECYZJA(false, "Pytanie"));
}

TEST_F(KitScreen, ChoiceDialogDefaultAndWrapAround) {
    Value three = Value::array({Value("Jeden"), Value("Dwa"), Value("Trzy")});
    struct Case {
        Value wybor;
        const char* keys;
        int result;
    } cases[] = {
        {Value(5), "{Enter}", 1},  {Value(5), "{Left}{Enter}", 3}, {Value(0), "{Enter}", 1},
        {Value(2), "{Enter}", 2},  {Value(3), "{Right}{Enter}", 1}, {Value("3"), "{Enter}", 1},
        {Value(3.7, 1), "{Enter}", 1}, {Value(2.5, 1), "{Enter}", 2}, {Value(0.5, 1), "{Enter}", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(xb::canonical(c.wybor) + c.keys);
        vc.keys(c.keys);
        EXPECT_EQ(xb::call("_ALERT", {Value("Ktora ?"), three, c.wybor}).num(), c.result);
    }
}

TEST_F(KitScreen, ChoiceDialogHotLetters) {
    // " arka " begins with a blank yet answers to a, so options are trimmed before their first
    // letter is taken.
    Value opts = Value::array({Value("Alfa"), Value(" arka "), Value("Beta")});
    struct Case {
        const char* keys;
        int result;
        size_t left;
    } cases[] = {
        {"b", 3, 0},             // unique: highlighted and confirmed at once
        {"B", 3, 0},
        {"a{Enter}", 2, 0},      // shared letter from option 1: option 2, not confirmed
        {"aa{Enter}", 1, 0},     // pressed again: the search wraps to option 1
        {"A{Enter}", 2, 0},
        {"x{Enter}", 1, 0},      // no option: nothing changes
        {"bX", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Both the key script and the console's typeahead are emptied, so no key from the previous
        // case is read.
        vc.clear_keys();
        con::clear_typeahead();
        vc.keys(c.keys);
        EXPECT_EQ(patch::_ALERT(Value("Litera"), opts), c.result);
        // In bX the unique b confirms at once, so X is never read and stays queued.
        EXPECT_EQ(vc.pending(), c.left);
    }
    // The caller's options are not changed.
    EXPECT_EQ(opts.arr()->items[1].text(), " arka ");
}

TEST_F(KitScreen, ChoiceDialogButtonsRowKeepsWhatFits) {
    std::vector<Value> six;
    for (int i = 1; i <= 6; ++i) six.emplace_back("Opcja numer" + std::to_string(i));
    Value opts = Value::array(six);
    until_keys_run_out([&] { patch::_ALERT(Value(), opts); });
    // Four buttons of 16 columns with their gaps: W = 64, the window 68 wide from column 6.
    EXPECT_EQ(cell(14, 6), ch(0xC8));
    EXPECT_EQ(cell(14, 73), ch(0xBC));
    // The title row spans W = 64 columns, 8 to 71, with Wybierz centred: 28 blanks before it.
    EXPECT_EQ(vc.cells_text(10, 8, 71), centred("Wybierz", 64));
    EXPECT_EQ(vc.cells_text(12, 8, 21), ch(16) + "Opcja numer1" + ch(17));
    EXPECT_EQ(vc.cells_text(12, 24, 37), " Opcja numer2 ");
    EXPECT_EQ(vc.cells_text(12, 56, 69), " Opcja numer4 ");
    EXPECT_EQ(vc.find("numer5").first, -1);
    // Only the four shown buttons take part: End goes to 4 and Left from 1 wraps to 4, while the
    // caller's array keeps all six options.
    vc.keys("{End}{Enter}");
    EXPECT_EQ(patch::_ALERT(Value(), opts), 4);
    vc.keys("{Left}{Enter}");
    EXPECT_EQ(patch::_ALERT(Value(), opts), 4);
    EXPECT_EQ(opts.arr()->items.size(), 6u);
}

TEST_F(KitScreen, ChoiceDialogCommentLayouts) {
    struct Case {
        // Comment lines start on row 9 and push the question and buttons down one row each; the
        // first line also lifts the top from 8 to 7, after which the bottom grows. An array of
        // non-texts shows nothing yet still makes the window one row taller.
        Value koment;
        int top, bottom, question, buttons;
        std::vector<std::string> comments;  // from row 9
    } cases[] = {
        {Value(), 8, 14, 10, 12, {}},
        {Value("Uwaga na dane"), 7, 15, 11, 13, {"Uwaga na dane"}},
        {Value::array({Value("linia 1"), Value("linia 2")}), 7, 16, 12, 14, {"linia 1", "linia 2"}},
        {Value::array({Value(1), Value(true)}), 8, 15, 10, 12, {}},
        {Value::array(), 8, 14, 10, 12, {}},
        {Value(12), 8, 14, 10, 12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(xb::canonical(c.koment));
        vc.clear_keys();
        // The previous case's dialog is still on the screen after the throw, and reset keeps find
        // from meeting it.
        con::reset();
        until_keys_run_out([&] {
            patch::_ALERT(Value("Pytanie zasadnicze"), tak_nie(), {}, {}, c.koment);
        });
        EXPECT_EQ(vc.find("Pytanie zasadnicze").first, c.question);
        EXPECT_EQ(vc.find(ch(16) + "Tak").first, c.buttons);
        EXPECT_EQ(vc.find("Wybierz").first, c.top);
        EXPECT_EQ(vc.find(ch(0xC8)).first, c.bottom);
        for (size_t i = 0; i < c.comments.size(); ++i)
            EXPECT_EQ(vc.find(c.comments[i]).first, 9 + int(i));
    }
    // Fourteen lines: rows 1 to 22.
    std::vector<Value> fourteen;
    for (int i = 1; i <= 14; ++i) fourteen.emplace_back("wiersz " + std::to_string(10 + i));
    con::reset();
    until_keys_run_out([&] {
        // Fourteen comment lines fill rows 3 to 16, the question goes to 18 and the buttons to 20,
        // and the window spans rows 1 to 22 with the ninth argument's text on its top row.
        patch::_ALERT(Value("Pytanie"), tak_nie(), {}, {}, Value::array(fourteen), {}, {}, {},
                      Value("Ramka"));
    });
    EXPECT_EQ(vc.find("Ramka").first, 1);
    EXPECT_EQ(vc.find(ch(0xC8)).first, 22);
    EXPECT_EQ(vc.find("wiersz 11").first, 3);
    EXPECT_EQ(vc.find("wiersz 24").first, 16);
    EXPECT_EQ(vc.find("Pytanie").first, 18);
    EXPECT_EQ(vc.find(ch(16) + "Tak").first, 20);
}

TEST_F(KitScreen, ChoiceDialogWorksOnTheCallersCommentArray) {
    std::vector<Value> items;
    for (int i = 1; i <= 16; ++i) items.emplace_back("uwaga " + std::to_string(10 + i));
    // The number among the sixteen texts is dropped from the caller's array.
    items[4] = Value(5);
    Value koment = Value::array(items);
    until_keys_run_out([&] { patch::_ALERT(Value("Pytanie"), tak_nie(), {}, {}, koment); });
    const auto& left = koment.arr()->items;
    // The array is cut to 13 lines: with uwaga 15 dropped, 11 to 14 and 16 to 24 remain, all
    // texts.
    ASSERT_EQ(left.size(), 13u);
    for (const auto& v : left) EXPECT_TRUE(v.is_text());
    EXPECT_EQ(left[3].text(), "uwaga 14");
    EXPECT_EQ(left[4].text(), "uwaga 16");
    EXPECT_EQ(left[12].text(), "uwaga 24");
    // Thirteen lines: the window from row 1, the lines from row 3 to 15.
    EXPECT_EQ(vc.find("Wybierz").first, 1);
    EXPECT_EQ(vc.find("uwaga 11").first, 3);
    EXPECT_EQ(vc.find("uwaga 24").first, 15);
    EXPECT_EQ(vc.find("uwaga 25").first, -1);
    // Long comment lines are cut in the caller's array too.
    Value longer = Value::array({Value(std::string(80, 'k'))});
    con::reset();
    until_keys_run_out([&] { patch::_ALERT(Value("Pytanie"), tak_nie(), {}, {}, longer); });
    // Long comment lines are cut to 70 characters plus " ..." in the caller's array, as KOM does
    // with its lines.
    EXPECT_EQ(longer.arr()->items[0].text(), std::string(70, 'k') + " ...");
}

TEST_F(KitScreen, ChoiceDialogTexts) {
    // Options are trimmed, non-texts shown as "???", a long question cut.
    Value opts = Value::array({Value("  Tak  "), Value(3)});
    until_keys_run_out([&] { patch::_ALERT(Value(std::string(80, 'q')), opts); });
    EXPECT_NE(vc.find(ch(16) + "Tak" + ch(17)).first, -1);
    EXPECT_NE(vc.find(" ??? ").first, -1);
    EXPECT_NE(vc.find(std::string(70, 'q') + " ...").first, -1);
    // Exactly 70 characters of the question remain.
    EXPECT_EQ(vc.find(std::string(71, 'q')).first, -1);
    // An empty question asks "Wybierz".
    con::reset();
    // A question of blanks is replaced by Wybierz, which then shows both on the title row 8 and on
    // the question row 10.
    until_keys_run_out([&] { patch::_ALERT(Value("   "), opts); });
    EXPECT_EQ(vc.find("Wybierz").first, 8);
    EXPECT_NE(vc.row_text(10).find("Wybierz"), std::string::npos);
}

TEST_F(KitScreen, ChoiceDialogParameterErrors) {
    struct Case {
        Value options;
        const char* message;
    } cases[] = {
        {Value("Tak"), "Bl`a`d przekazania parametru \"_OPTIONS\" !"},
        {Value(), "Bl`a`d przekazania parametru \"_OPTIONS\" !"},
        {Value::array(), "Bl`a`d przekazania parametru \"OPTIONS\" !"},
        {Value::array({Value(std::string(73, 'x'))}), "Bl`a`d przekazania parametru \"OPTIONS\" !"},
        {Value::array({Value(std::string(71, 'x')), Value("b")}),
         "Bl`a`d przekazania parametru \"OPTIONS\" !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(xb::canonical(c.options));
        con::reset();
        vc.clear_keys();
        // With no key queued the error message is left on row 12 in set 37's W/R.
        until_keys_run_out([&] { patch::_ALERT(Value("Pytanie"), c.options); });
        auto [r, col] = vc.find(c.message);
        EXPECT_EQ(r, 12);
        EXPECT_EQ(vc.attr_at(r, col), attr("W/R"));  // set 37
        fill_pattern();
        std::string before = whole_screen();
        patch::K_SET_ZESTAW(33);
        std::string colour = con::set_color();
        // With a key queued the error message closes, _ALERT returns 0, and the caller's screen,
        // colour string and set 33 come back.
        vc.keys("x");
        EXPECT_EQ(xb::call("_ALERT", {Value("Pytanie"), c.options}).num(), 0);
        EXPECT_EQ(whole_screen(), before);
        EXPECT_EQ(con::set_color(), colour);
        EXPECT_EQ(patch::current_set(), 33);
    }
    // The longest single option that fits: 72 characters.
    vc.keys("{Enter}");
    // A single option of 72 characters is the widest one accepted.
    EXPECT_EQ(patch::_ALERT(Value(), Value::array({Value(std::string(72, 'x'))})), 1);
}

// ---- the letter search -------------------------------------------------------------------------

TEST_F(KitScreen, LetterSearch) {
    Value items = Value::array({Value("Alfa"), Value(" beta"), Value("Gamma"), Value("alfa2")});
    Value some = Value::array({Value(true), Value(true), Value(true), Value(false)});
    Value none = Value::array({Value(false), Value(false), Value(false), Value(false)});
    struct Case {
        std::vector<Value> args;  // wybor, klawisz, dopusc, automat, szyb_szuk
        int result;
        bool enter;
    } cases[] = {
        {{1, "UP"}, 4, false},
        {{3, "DOWN"}, 1, false},
        {{1, "UP", some}, 3, false},
        {{2, "UP", none}, 2, false},
        {{2, "DOWN", none}, 2, false},
        {{1, "a"}, 4, false},
        {{4, "a"}, 1, false},
        {{0, "b"}, 2, false},
        {{1, "al"}, 4, false},
        {{1, "alfa2"}, 4, false},
        {{1, "A"}, 1, false},           // the key is not put in lower case here
        {{1, "x"}, 1, false},
        {{1, "a", some}, 1, false},     // item 4 may not be chosen: the search wraps to 1
        {{3, "a", Value(), Value(), 1}, 1, false},  // plain search from the top
        {{3, "x", Value(), Value(), 1}, 3, false},
        {{1, "g", Value(), true}, 3, true},          // one match: confirmed
        {{1, "a", Value(), true}, 4, false},         // two matches: not confirmed
        {{1, "a", some, true}, 1, true},             // one allowed match
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(xb::canonical(Value::array(c.args)));
        // The typeahead is emptied before each case, so the check below sees only what this call
        // put there.
        con::clear_typeahead();
        xb::Args args({items});
        for (const auto& v : c.args) args.at(args.size()) = v;
        // When automatic search is on and exactly one allowed item matches, SZUK_ACHOICE puts
        // Enter in the typeahead; next_key reads it back, or 0 when there is none.
        EXPECT_EQ(xb::call("SZUK_ACHOICE", args).num(), c.result);
        EXPECT_EQ(con::next_key(), c.enter ? con::K_ENTER : 0);
    }
    con::clear_typeahead();
    std::vector<bool> allowed{true, false, true, true};
    // From C++ the allowed items are a vector of flags: with beta barred, b matches nothing and
    // the choice stays 1.
    EXPECT_EQ(patch::SZUK_ACHOICE({"Alfa", "beta", "Gamma", "alfa2"}, 1, "b", &allowed), 1);
    EXPECT_EQ(patch::SZUK_ACHOICE({"Alfa", "beta", "Gamma", "alfa2"}, 1, "b"), 2);
}

// ---- fixed screen texts -------------------------------------------------------------------------

namespace {
// A display function that marks what it was given, to see which texts pass through it.
Value marking_p(xb::Args& a) {
    // Turns "@@X" into "<X>" and leaves any other text as it is, so a text that went through _P
    // can be recognised on the screen.
    std::string s = a[0].as_text();
    if (s.rfind("@@", 0) == 0) s = "<" + s.substr(2) + ">";
    return Value(s);
}
}  // namespace

TEST_F(KitScreen, FixedTextsPassThroughTheDisplayFunction) {
    // _P is replaced by marking_p for the rest of the test.
    xbtest::ScopedFunction display("_P", marking_p);
    EXPECT_EQ(patch::display_text("@@Okno"), "<Okno>");
    EXPECT_EQ(patch::display_text("Okno"), "Okno");
    // The title "  @@Tytul " shows as <Tytul>, so it is trimmed before it goes through _P.
    patch::ROZWIN(2, 2, 10, 6, 40, "  @@Tytul ", 38);
    EXPECT_NE(vc.row_text(2).find("<Tytul>"), std::string::npos);
    con::reset();
    until_keys_run_out([] {
        patch::_ALERT(Value("@@Pytanie"), Value::array({Value(" @@Tak"), Value("@@Nie")}), {}, {},
                      Value("@@Uwaga"));
    });
    // The comment line takes row 9, so the question moves to 11.
    EXPECT_EQ(vc.find("<Pytanie>").first, 11);
    EXPECT_EQ(vc.find("<Uwaga>").first, 9);
    EXPECT_NE(vc.find(ch(16) + "<Tak>" + ch(17)).first, -1);  // trimmed, then passed through
    EXPECT_NE(vc.find(" <Nie> ").first, -1);
    // The message window shows its text as given.
    con::reset();
    // KOM does not pass its text through _P, so the @@ mark stays on the screen.
    std::string ekr = patch::KOM(Value("@@Komunikat"), 38, false);
    EXPECT_NE(vc.find("@@Komunikat").first, -1);
    patch::ZWIN(ekr);
}
