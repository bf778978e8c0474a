// Palettes, colour sets and colour strings, the desktop painter and the packed colour form.
#include <gtest/gtest.h>

#include <memory>

#include "kit_support.h"
#include "xb/memvar.h"

using namespace kit_test;
using xb::Value;
namespace con = xb::con;

namespace {

// Calls a registered function by name and returns its text. A result that is not text is recorded
// as a non-fatal failure tagged with the function's name, so a loop of cases keeps running.
std::string call_text(const char* name, std::initializer_list<Value> args) {
    Value v = xb::call(name, args);
    EXPECT_TRUE(v.is_text()) << name;
    return v.as_text();
}

// A monochrome display without a screen of its own.
class MonoBackend : public con::Backend {
public:
    // Gives the same 25 by 80 geometry that fill_pattern and the other screen checks assume.
    int rows() const override { return 25; }
    int cols() const override { return 80; }
    // Drops every frame, so nothing is shown.
    void present(const con::Screen&) override {}
    // Always reports that no key is waiting.
    std::optional<int> read_key(int) override { return std::nullopt; }
    // This false answer is what makes the palette switch in the test below fall back to the black
    // and white palettes.
    bool is_color() const override { return false; }
};

}  // namespace

// ---- palettes -----------------------------------------------------------------------------------

TEST_F(KitScreen, PaletteNamesPickTheBuiltInPalettes) {
    // Pairs an argument of K_ZMIEN_PALETE with the palette name that K_DAJ_PALETE must then
    // report.
    struct Case {
        Value name;
        const char* palette;
    } cases[] = {
        {Value(""), "KOLOR0"},          {Value("  KOLOR2  "), "KOLOR2"},
        {Value("kolor2"), "KOLOR0"},    {Value(2), "KOLOR0"},
        {Value("KOLOR1"), "KOLOR1"},    {Value("KOLOR3"), "KOLOR3"},
        {Value("BIALOCZARNA0"), "BIALOCZARNA0"}, {Value("BIALOCZARNA1"), "BIALOCZARNA1"},
        {Value("KOLOR9"), "KOLOR0"},    {Value("KOLOR"), "KOLOR0"},
    };
    // The cases show that names are trimmed but compared case-sensitively. Empty, numeric and
    // unknown names fall back to KOLOR0.
    for (const auto& c : cases) {
        SCOPED_TRACE(xb::canonical(c.name));
        // Each case starts from KOLOR3. A fall-back to KOLOR0 then shows as a real change, and not
        // as the palette the previous case left behind.
        xb::call("K_ZMIEN_PALETE", {Value("KOLOR3")});
        xb::call("K_ZMIEN_PALETE", {c.name});
        EXPECT_EQ(call_text("K_DAJ_PALETE", {}), c.palette);
        // Every palette change, including a fall-back, leaves set 32 current.
        EXPECT_EQ(patch::current_set(), 32);
    }
    xb::call("K_ZMIEN_PALETE", {Value("KOLOR1")});
    // A call with no argument at all also ends in KOLOR0.
    xb::call("K_ZMIEN_PALETE");
    EXPECT_EQ(patch::K_DAJ_PALETE(), "KOLOR0");
}

TEST(Palettes, MonochromeDisplayTakesTheBlackAndWhitePalettes) {
    // set_backend hands back the backend it replaces. The last two lines put it back and reset the
    // console, so later tests run on the colour display again.
    auto previous = con::set_backend(std::make_unique<MonoBackend>());
    // A colour palette asked for on this display becomes BIALOCZARNA0. A black and white name,
    // even with blanks around it, is kept as given.
    patch::K_ZMIEN_PALETE("KOLOR1");
    EXPECT_EQ(patch::K_DAJ_PALETE(), "BIALOCZARNA0");
    patch::K_ZMIEN_PALETE("BIALOCZARNA1");
    EXPECT_EQ(patch::K_DAJ_PALETE(), "BIALOCZARNA1");
    patch::K_ZMIEN_PALETE("  BIALOCZARNA1 ");
    EXPECT_EQ(patch::K_DAJ_PALETE(), "BIALOCZARNA1");
    con::set_backend(std::move(previous));
    con::reset();
}

TEST(Palettes, BuiltInSetsHoldTheirColours) {
    // Builds the palette directly, without making it current.
    patch::Palette k = patch::KOLOR("0", 1, 0);
    EXPECT_EQ(k.name, "KOLOR0");
    // colour(set, index) takes an index from 1 within a set. Set 40 and index 13 lie outside, so
    // both give the empty text.
    EXPECT_EQ(k.colour(32, 1), "N");
    EXPECT_EQ(k.colour(32, 2), "BG");
    EXPECT_EQ(k.colour(36, 3), "GR+");
    EXPECT_EQ(k.colour(39, 10), "RB");
    EXPECT_EQ(k.colour(38, 2), "B*");
    EXPECT_EQ(k.colour(40, 1), "");
    EXPECT_EQ(k.colour(32, 13), "");
    // The last two checks show that the two numbers after the name suffix come back as cien and
    // ramka.
    patch::Palette m = patch::BIALOCZARNA("1", 0, 1);
    EXPECT_EQ(m.name, "BIALOCZARNA1");
    EXPECT_EQ(m.colour(34, 7), "+W");  // stored with the plus in front
    EXPECT_EQ(m.colour(33, 9), "W");
    // sets[3] is set 35 (35 - 32). In this palette, sets 35 to 39 all hold the same colours.
    for (int set = 35; set <= 39; ++set) EXPECT_EQ(m.sets[size_t(set - 32)], m.sets[3]) << set;
    EXPECT_EQ(m.cien, 0);
    EXPECT_EQ(m.ramka, 1);
}

// Blink is switched on first, so the check after the change proves that KOLOR0 turns it off.
TEST_F(KitScreen, KolorZeroKeepsTheScreenAndEndsWithPlainFrames) {
    con::set_blink(true);
    con::put_text(5, 5, "zostaje", 0x1E);
    patch::K_ZMIEN_PALETE("KOLOR0");
    // The text put before the switch is still on screen: KOLOR0 does not clear it.
    EXPECT_EQ(vc.row_text(5), "     zostaje");
    EXPECT_FALSE(xb::call("K_DAJ_RAMKI").logical());  // frame flag 1
    EXPECT_FALSE(con::set_blink());
    EXPECT_TRUE(patch::K_DAJ_CIEN());
    // KOLOR0 sets cursor shape 1, while KOLOR3 below sets shape 0.
    EXPECT_EQ(vc.cursor_shape(), 1);
    // The normal colours of set 32 are current.
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("N/BG"));
    // The unselected slot takes BG/BG, which matches the fifth part of K_NORM's string for set 32.
    EXPECT_EQ(con::color_attr(con::CLR_UNSELECTED), attr("BG/BG"));
}

// In contrast to KOLOR0, KOLOR3 wipes the text and paints every cell, from the first to the last,
// in N/BG.
TEST_F(KitScreen, KolorThreeClearsTheScreenAndHidesTheCursor) {
    con::put_text(5, 5, "znika", 0x1E);
    patch::K_ZMIEN_PALETE("KOLOR3");
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(vc.attr_at(0, 0), attr("N/BG"));
    EXPECT_EQ(vc.attr_at(24, 79), attr("N/BG"));
    EXPECT_EQ(vc.cursor_shape(), 0);
    EXPECT_FALSE(patch::K_DAJ_CIEN());
    EXPECT_FALSE(con::set_blink());
    EXPECT_FALSE(patch::K_DAJ_RAMKI());  // frame flag 1 as built
}

TEST_F(KitScreen, PaletteChangeReportsThroughALogicalVariable) {
    // The frame scopes the private variable, so it is released when the test ends.
    xb::Frame frame;
    xb::declare_private("nowa_paleta", Value(false));
    // The change writes true into nowa_paleta while the variable holds a logical value.
    patch::K_ZMIEN_PALETE("KOLOR2");
    EXPECT_TRUE(xb::get_var("nowa_paleta").logical());
    // A numeric value is left untouched by the next change, as the check below shows.
    xb::set_var("nowa_paleta", Value(7));
    patch::K_ZMIEN_PALETE("KOLOR0");
    EXPECT_EQ(xb::get_var("nowa_paleta").num(), 7);
}

// Blink is switched on before each generation call, so each call is seen turning it off.
TEST_F(KitScreen, ColourGenerationFunctions) {
    con::set_blink(true);
    EXPECT_TRUE(xb::call("NOWY_GEN", {Value(true)}).logical());
    EXPECT_FALSE(con::set_blink());
    con::set_blink(true);
    // STARY_GEN returns NIL and also hides the cursor. After it, CZY_NOWY reports 0.
    EXPECT_TRUE(xb::call("STARY_GEN").is_nil());
    EXPECT_FALSE(con::set_blink());
    EXPECT_EQ(vc.cursor_shape(), 0);
    EXPECT_EQ(xb::call("CZY_NOWY").num(), 0);
}

// ---- the desktop --------------------------------------------------------------------------------

TEST_F(KitScreen, DesktopWithoutBanner) {
    // The lettered pattern makes any cell left undrawn by K_CLEAR visible.
    fill_pattern();
    con::set_pos(7, 9);
    // A kind of -3 is not above 0, so the desktop is plain. The text second argument still leaves
    // set 32's colours everywhere.
    xb::call("K_CLEAR", {Value(-3), Value("x")});
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(vc.attr_at(12, 40), attr("N/BG"));
    // The cursor keeps the position it had before the clear.
    EXPECT_EQ(vc.cursor_row(), 7);
    EXPECT_EQ(vc.cursor_col(), 9);
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("N/BG"));
}

TEST_F(KitScreen, DesktopBannerTilesTheScreenAboveTheLastRow) {
    fill_pattern();
    con::set_pos(3, 70);
    // The number of presents is taken first, to prove that the banner is shown with exactly one
    // present.
    int presents = vc.presents();
    xb::call("K_CLEAR", {Value(1)});
    EXPECT_EQ(vc.presents(), presents + 1);  // shown at once
    std::string line1 = "    Halvorn         ", line3 = "Zovant        Tirn  ";
    std::string row1, row3;
    // Four 20-column tiles per row fill the 80 columns.
    for (int i = 0; i < 4; ++i) row1 += line1, row3 += line3;
    for (int r = 0; r < 24; ++r) {
        SCOPED_TRACE(r);
        // Rows 1, 5, 9 … carry the first banner line and rows 3, 7, 11 … the third. All other rows
        // down to 23 are blank, and row 24 stays blank too.
        if (r % 4 == 1)
            EXPECT_EQ(vc.row_text(r, false), row1);
        else if (r % 4 == 3)
            EXPECT_EQ(vc.row_text(r, false), row3);
        else
            EXPECT_EQ(vc.row_text(r), "");
    }
    EXPECT_EQ(vc.row_text(24), "");
    // Column 44 is the first letter of the third tile's "Halvorn" (40 + 4). The banner text is
    // bright on the desktop colour.
    EXPECT_EQ(vc.attr_at(21, 44), attr("W+/BG"));  // "Halvorn" of the third tile
    EXPECT_EQ(vc.attr_at(23, 60), attr("W+/BG"));  // "Zovant" of the last tile
    // Column 66 falls in the blank gap of the last tile, which keeps the plain colour.
    EXPECT_EQ(vc.attr_at(23, 66), attr("N/BG"));
    EXPECT_EQ(vc.attr_at(24, 0), attr("N/BG"));
    EXPECT_EQ(vc.cursor_row(), 3);
    EXPECT_EQ(vc.cursor_col(), 70);
}

TEST_F(KitScreen, DesktopKindIsComparedAsItIs) {
    // The kind is not rounded: 0.5 already counts as above 0, and -0.5 as not above.
    xb::call("K_CLEAR", {Value::number(0.5, 1)});  // above 0: the banner
    EXPECT_EQ(vc.row_text(1), "    Halvorn             Halvorn             Halvorn             Halvorn");
    xb::call("K_CLEAR", {Value::number(-0.5, 1)});
    EXPECT_EQ(vc.text(), "");
}

TEST_F(KitScreen, DesktopInAnotherSet) {
    // The desktop can be painted in another set. Set 37 gives W/R, and W+/R for the banner
    // letters.
    patch::K_CLEAR(1, 37);
    EXPECT_EQ(vc.attr_at(0, 0), attr("W/R"));
    EXPECT_EQ(vc.attr_at(1, 4), attr("W+/R"));
    // The normal colours of the current set (32) are current again.
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("N/BG"));
}

// ---- colour sets and strings --------------------------------------------------------------------

TEST_F(KitScreen, ColourStringsOfTheSets) {
    // Pairs a function and its arguments with the colour string it must return.
    struct Case {
        const char* fn;
        std::vector<Value> args;
        const char* result;
    } cases[] = {
        {"K_SET_KOLOR", {0, 39, 11}, "N/W*"},
        {"K_SET_KOLOR", {0, 36, 1, 22}, "W"},
        {"K_SET_KOLOR", {0, 36, 1, 21}, "N+"},
        {"K_SET_KOLOR", {0, 36, 3}, "GR+/B"},
        {"K_SET_KOLOR", {0, 36, Value(), 22}, "W"},
        {"K_SET_KOLOR", {0, 34}, "W/B,W/B,,,W/B"},
        {"K_NORM", {0, 38}, "N/B*,N/BG*,,,N/W"},
        {"K_NORM", {0, 34}, "W/B,W/B,,,W/B"},
        {"K_NORM_", {0, 38}, "N/B*,N/BG*,,,N/B*"},
        {"K_SPEC_MEN", {0, 36}, "N+/W,GR+/B,,,N/W"},
        {"K_BOLD", {0, 39}, "W+/B*"},
        {"K_BOLD", {5, 37}, "W/R"},
        {"K_INV", {0, 36}, "W/N*"},
        {"K_INV", {0, 38}, "B+/N"},
        {"K_INV", {0, 39, 9}, "RB/W*"},
        {"K_NORM", {0}, "N/BG,BG/BG,,,BG/BG"},  // the current set, 32
    };
    // The current string is saved to prove that no mode-0 call makes anything current.
    std::string before = con::set_color();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn);
        xb::Args args(c.args);
        Value v = xb::call(c.fn, args);
        EXPECT_EQ(v.as_text(), c.result);
        EXPECT_EQ(con::set_color(), before);  // mode 0 changes nothing
    }
    // The set also stays 32 after all the cases.
    EXPECT_EQ(patch::current_set(), 32);
}

TEST(Palettes, BlackAndWhiteStringsKeepTheirMarks) {
    // A local console is needed here because this test does not derive from KitScreen.
    con::VirtualConsole vc;
    patch::K_ZMIEN_PALETE("BIALOCZARNA0");
    // The black and white palettes keep the leading "+" in some strings (K_BOLD, K_SET_KOLOR).
    // K_INV(0, 34, 11) gives the trailing form W+.
    EXPECT_EQ(patch::K_BOLD(0, 35), "+W/N");
    EXPECT_EQ(patch::K_NORM(0, 33), "N/W,N/W,,,N/W");
    EXPECT_EQ(patch::K_INV(0, 34, 11), "W+/N");
    EXPECT_EQ(patch::K_SET_KOLOR(0, 39, 7), "+W/N");
}

TEST_F(KitScreen, SetSwitchReturnsAndRestoresTheColourState) {
    std::string start = con::set_color();
    // With no argument or 0, K_SET_ZESTAW only reports the state as {set, colour string}.
    Value asked = xb::call("K_SET_ZESTAW");
    EXPECT_EQ(xb::canonical(asked), "A:{N:32, C:\"" + start + "\"}");
    EXPECT_EQ(xb::canonical(xb::call("K_SET_ZESTAW", {Value(0)})), xb::canonical(asked));
    EXPECT_EQ(con::set_color(), start);

    // A set number switches to that set's normal colours in all three slots. The value returned is
    // the state from before the switch, ready to be passed back.
    Value saved = xb::call("K_SET_ZESTAW", {Value(37)});
    EXPECT_EQ(xb::canonical(saved), xb::canonical(asked));
    EXPECT_EQ(patch::current_set(), 37);
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("W/R"));
    EXPECT_EQ(con::color_attr(con::CLR_ENHANCED), attr("W/R"));
    EXPECT_EQ(con::color_attr(con::CLR_UNSELECTED), attr("W/R"));

    // Passing the saved array back restores both the set number and the colour string.
    xb::call("K_SET_ZESTAW", {saved});
    EXPECT_EQ(patch::current_set(), 32);
    EXPECT_EQ(con::set_color(), start);

    // {0, colour string}: the string becomes current, the set stays.
    xb::call("K_SET_ZESTAW", {Value(38)});
    // In {0, string}, the 0 means "keep the set"; only the string becomes current.
    xb::call("K_SET_ZESTAW", {Value::array({Value(0), Value("GR+/B")})});
    EXPECT_EQ(patch::current_set(), 38);
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("GR+/B"));

    // {set, NIL}: the set's normal colours.
    xb::call("K_SET_ZESTAW", {Value::array({Value(35), Value()})});
    // In {35, NIL}, the set changes and its normal colours are made current.
    EXPECT_EQ(patch::current_set(), 35);
    EXPECT_EQ(con::color_attr(con::CLR_ENHANCED), attr("N/W"));

    // The typed form nests the same way.
    patch::ColorState outer = patch::K_SET_ZESTAW(39);
    patch::ColorState inner = patch::K_SET_ZESTAW(36);
    EXPECT_EQ(inner.set, 39);
    patch::K_SET_ZESTAW(inner);
    EXPECT_EQ(patch::current_set(), 39);
    patch::K_SET_ZESTAW(outer);
    EXPECT_EQ(patch::current_set(), 35);
}

TEST_F(KitScreen, SetKolorModes) {
    std::string start = con::set_color();
    // Mode 0 with nothing else returns the current string unchanged.
    EXPECT_EQ(xb::call("K_SET_KOLOR", {Value(0)}).text(), start);

    patch::K_SET_ZESTAW(38);
    std::string in38 = con::set_color();
    // No arguments: mode NIL makes the current set's normal colours current.
    con::set_color("W/N,W/N,,,W/N");
    // The returned string is the one current before the call, with its empty third and fourth
    // parts reported as N/N. Set 38's normal string becomes current.
    EXPECT_EQ(xb::call("K_SET_KOLOR").text(), "W/N,W/N,N/N,N/N,W/N");
    EXPECT_EQ(con::set_color(), in38);

    // Mode -1 with a pair: that pair becomes current, the set stays.
    EXPECT_EQ(xb::call("K_SET_KOLOR", {Value(-1), Value(38), Value(5)}).text(), in38);
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("N/W"));
    EXPECT_EQ(patch::current_set(), 38);

    // K_NORM without arguments makes the normal string current and returns the one before.
    std::string pair5 = con::set_color();
    // K_NORM with no arguments behaves like mode -1 on the current set.
    EXPECT_EQ(xb::call("K_NORM").text(), pair5);
    EXPECT_EQ(con::set_color(), in38);
    // A mode that is not a number counts as -1.
    xb::call("K_BOLD", {Value("x"), Value(39)});
    // Under mode -1, K_BOLD of set 39 makes W+/B* current.
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("W+/B*"));

    // A mode with a fraction is neither 0 nor -1: K_NORM and its kind only return the string,
    // K_SET_KOLOR makes it current.
    std::string bold = con::set_color();
    // With a fractional mode, K_NORM and K_BOLD only return their strings, and the current string
    // stays the bold one. K_SET_KOLOR, however, makes index 9 of set 37 (W+/R) current and returns
    // the previous string.
    EXPECT_EQ(xb::call("K_NORM", {Value::number(-1.5, 1), Value(38)}).text(), "N/B*,N/BG*,,,N/W");
    EXPECT_EQ(xb::call("K_BOLD", {Value::number(-0.5, 1), Value(37)}).text(), "W/R");
    EXPECT_EQ(con::set_color(), bold);
    EXPECT_EQ(xb::call("K_SET_KOLOR", {Value::number(0.5, 1), Value(37), Value(9)}).text(), bold);
    EXPECT_EQ(con::color_attr(con::CLR_STANDARD), attr("W+/R"));
}

TEST_F(KitScreen, FrameAndShadowFlags) {
    // The call returns true when the frame flag is 0 after the call. Trace: the flag starts at 1;
    // 5 leaves 1 (false), 0 sets 0 (true), no argument and "1" leave 0 (true), 1 sets 1 (false).
    EXPECT_FALSE(xb::call("K_DAJ_RAMKI", {Value(5)}).logical());
    EXPECT_TRUE(xb::call("K_DAJ_RAMKI", {Value(0)}).logical());
    EXPECT_TRUE(xb::call("K_DAJ_RAMKI").logical());
    EXPECT_TRUE(xb::call("K_DAJ_RAMKI", {Value("1")}).logical());
    EXPECT_FALSE(xb::call("K_DAJ_RAMKI", {Value(1)}).logical());
    // Only the numbers 0 and 1 themselves set the flag.
    EXPECT_FALSE(xb::call("K_DAJ_RAMKI", {Value::number(0.5, 1)}).logical());
    EXPECT_TRUE(xb::call("K_DAJ_RAMKI", {Value(0)}).logical());
    EXPECT_TRUE(xb::call("K_DAJ_RAMKI", {Value::number(1.5, 1)}).logical());
    EXPECT_FALSE(xb::call("K_DAJ_RAMKI", {Value(1)}).logical());
    EXPECT_TRUE(xb::call("K_DAJ_CIEN").logical());
    // The flag is set to 0 just before the palette change, so the final false shows the change
    // putting it back to 1.
    patch::K_DAJ_RAMKI(0);
    patch::K_ZMIEN_PALETE("KOLOR0");  // a palette change builds the palette anew
    EXPECT_FALSE(patch::K_DAJ_RAMKI());
}

// ---- shadows ------------------------------------------------------------------------------------

namespace {
// Cells of the shadow a box gets, given as the right strip's columns (rows nT+1..nB) and the
// bottom strip's columns (row nB+1); -1 for no strip.
struct ShadowCase {
    // The box corners as passed to K_CIEN: top, left, bottom, right.
    int t, l, b, r;
    // The first and last column of the right strip, or -1 when there is none.
    int right_from, right_to;
    // The first and last column of the bottom strip, or -1 when there is none.
    int bottom_from, bottom_to;
};
}  // namespace

// For box 5,10,8,30, the right strip covers columns 31 and 32 on rows 6 to 8. The bottom strip is
// row 9, columns 12 to 32. Columns past 79 are cut off, and a bottom row of 23 or more gets no
// bottom strip.
TEST_F(KitScreen, ShadowGeometry) {
    const ShadowCase cases[] = {
        {5, 10, 8, 30, 31, 32, 12, 32},
        {5, 10, 8, 78, 79, 79, 12, 79},
        {5, 10, 8, 79, -1, -1, 12, 79},
        {5, 10, 22, 30, 31, 32, -1, -1},
        {5, 10, 23, 30, 31, 32, -1, -1},
        {5, 10, 21, 77, 78, 79, 12, 79},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << "," << c.l << "," << c.b << "," << c.r);
        // The pattern is redrawn for each case, so shadows from earlier cases cannot leak in.
        fill_pattern();
        xb::call("K_CIEN", {c.t, c.l, c.b, c.r});
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                bool in_right = row >= c.t + 1 && row <= c.b && col >= c.right_from &&
                                col <= c.right_to && c.right_from >= 0;
                bool in_bottom = row == c.b + 1 && col >= c.bottom_from && col <= c.bottom_to &&
                                 c.bottom_from >= 0;
                // A shadow cell is recoloured to 0x07. Every other cell must keep the pattern's
                // 0x1E.
                ASSERT_EQ(vc.attr_at(row, col), in_right || in_bottom ? 0x07 : 0x1E)
                    << row << "," << col;
                // Shadows change only colours: every character of the pattern must survive.
                ASSERT_EQ(vc.cells_text(row, col, col), std::string(1, char('a' + row % 26)));
            }
    }
}

TEST_F(KitScreen, ShadowSwitch) {
    fill_pattern();
    // A false fifth argument suppresses the shadow even under KOLOR0, which draws shadows by
    // default.
    xb::call("K_CIEN", {5, 10, 8, 30, Value(false)});
    EXPECT_EQ(vc.attr_at(6, 31), 0x1E);
    patch::K_ZMIEN_PALETE("KOLOR2");  // no window shadows
    xb::call("K_CIEN", {5, 10, 8, 30});
    EXPECT_EQ(vc.attr_at(6, 31), 0x1E);
    // A true fifth argument draws the shadow even under KOLOR2, whose shadows are off.
    xb::call("K_CIEN", {5, 10, 8, 30, Value(true)});
    EXPECT_EQ(vc.attr_at(6, 31), 0x07);
    EXPECT_EQ(vc.attr_at(9, 12), 0x07);
}

// ---- packed colours -----------------------------------------------------------------------------

TEST(PackedColours, ColourStringsPack) {
    // Pairs a colour string with its packed bytes: one byte per non-empty part.
    struct Case {
        const char* text;
        std::string packed;
    } cases[] = {
        {"W+/B", "\x1F"},
        {"W/B", "\x17"},
        {" W/B ", "\x17"},
        {"W / B", "\x17"},
        {"W*/B", "\x1F"},
        {"+W/B", "\x1F"},
        {"N/BG*", "\xB0"},
        {"W/R", "\x47"},
        {"n/bg*", "\xB0"},
        {"W/B,N/W,,,W+/B", "\x17\x70\x1F"},
        {"W/B,N/W,W/B,W+/B,W+/B,N/W*", "\x17\x70\x17\x1F\x1F\xF0"},
        {"GB/N", std::string(1, '\x05')},
        {"BR/N", std::string(1, '\x06')},
        {"RG/N", std::string(1, '\x03')},
        {"GR+/RB", "\x5E"},
        {"X/Q", std::string(1, '\0')},
        {"", ""},
    };
    // The typed form and the by-name form must agree on every case.
    for (const auto& c : cases) {
        // The cases show that blanks are dropped and letters are read in any case. "*" and "+"
        // both mark brightness, empty parts are skipped, unknown letters give a zero byte, and the
        // empty string gives nothing.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(patch::K_KODUJ_KOL(std::string_view(c.text)), c.packed);
        EXPECT_EQ(xb::call("K_KODUJ_KOL", {Value(c.text)}).text(), c.packed);
    }
}

TEST(PackedColours, ArraysPack) {
    // An array is read in pairs of foreground and background. An odd last item, as in five, has no
    // partner and is dropped.
    auto nums = Value::array({7, 1, 0, 3});
    auto texts = Value::array({Value("W"), Value("B"), Value("N"), Value("BG")});
    auto five = Value::array({7, 1, 0, 3, 4});
    EXPECT_EQ(xb::call("K_KODUJ_KOL", {nums}).text(), "\x17\x30");
    EXPECT_EQ(xb::call("K_KODUJ_KOL", {texts}).text(), "\x17\x30");
    EXPECT_EQ(xb::call("K_KODUJ_KOL", {five}).text(), "\x17\x30");
    // The typed vector form packs the same way as an array passed by name.
    EXPECT_EQ(patch::K_KODUJ_KOL(std::vector<int>{15, 1}), "\x1F");
    // A pair of numbers gives the whole part of 16 x background + foreground.
    EXPECT_EQ(xb::call("K_KODUJ_KOL", {Value::array({Value(0), Value::number(1.5, 1)})}).text(), "\x18");
    EXPECT_EQ(xb::call("K_KODUJ_KOL", {Value::array({Value::number(7.5, 1), Value(1)})}).text(), "\x17");
    EXPECT_EQ(patch::K_KODUJ_KOL(std::vector<std::string>{"W+", "B", "N", "BG*"}), "\x1F\xB0");
    // Blanks inside a colour text of an array are looked up like letters.
    EXPECT_EQ(patch::K_KODUJ_KOL(std::vector<std::string>{" W", "B"}), std::string(1, '\x10'));
    // Other arguments give the empty text.
    for (Value v : {Value(), Value(5), Value(true), Value::array({Value(true), Value(1)}),
                    Value::array()}) {
        // None of these arguments is a colour text or an array of usable pairs.
        SCOPED_TRACE(xb::canonical(v));
        EXPECT_EQ(xb::call("K_KODUJ_KOL", {v}).text(), "");
    }
}

TEST(PackedColours, SetRoundTrip) {
    // Packing each built-in set and unpacking it again must give back its twelve colour texts
    // unchanged.
    patch::Palette k = patch::KOLOR("0", 1, 0);
    for (int set = 32; set <= 39; ++set) {
        SCOPED_TRACE(set);
        const auto& colours = k.sets[size_t(set - 32)];
        std::vector<Value> items;
        for (const auto& c : colours) items.emplace_back(c);
        Value packed = xb::call("K_KODUJ_KOL", {Value::array(items)});
        // Twelve colours in pairs pack into six bytes.
        ASSERT_EQ(packed.text().size(), 6u);
        Value back = xb::call("K_DEKODUJ_KOL", {packed});
        ASSERT_EQ(back.arr()->items.size(), 12u);
        for (size_t i = 0; i < 12; ++i) {
            // Normal form: "+" after a bright foreground, "*" after a bright background.
            std::string want = colours[i];
            // The texts stored in KOLOR0 are already in normal form, so they compare equal as they
            // are.
            EXPECT_EQ(back.arr()->items[i].text(), want) << i;
        }
    }
    // The black and white "+W" comes back in normal form.
    EXPECT_EQ(patch::K_DEKODUJ_KOL(patch::K_KODUJ_KOL(std::string_view("+W/N"))),
              (std::vector<std::string>{"W+", "N"}));
}

TEST(PackedColours, Unpack) {
    // Without a position, K_DEKODUJ_KOL unpacks into an array of colour texts, two per byte.
    EXPECT_EQ(xb::canonical(xb::call("K_DEKODUJ_KOL", {Value("\x1F")})), "A:{C:\"W+\", C:\"B\"}");
    struct Case {
        const char* packed;
        int num;
        int value;
    } cases[] = {
        {"\x1F", 1, 15}, {"\x1F", 2, 1},   {"\x1F", 0, -1}, {"\x1F", 13, -1},
        {"\x1F", 3, 0},  {"\x17\xB0", 4, 11}, {"\x17\xB0", 3, 0}, {"", 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        EXPECT_EQ(patch::K_DEKODUJ_KOL(std::string_view(c.packed), c.num), c.value);
        EXPECT_EQ(xb::call("K_DEKODUJ_KOL", {Value(c.packed), Value(c.num)}).num(), c.value);
    }
    EXPECT_TRUE(xb::call("K_DEKODUJ_KOL", {Value("")}).arr()->items.empty());
    // The whole part of a fractional position is used against the range: 2.5 reads position 2. 0.5
    // and 12.5 both fall outside and give -1.
    EXPECT_EQ(xb::call("K_DEKODUJ_KOL", {Value("\x1F"), Value(12.5, 1)}).num(), -1);
    EXPECT_EQ(xb::call("K_DEKODUJ_KOL", {Value("\x1F"), Value(0.5, 1)}).num(), -1);
    EXPECT_EQ(xb::call("K_DEKODUJ_KOL", {Value("\x1F"), Value(2.5, 1)}).num(), 1);
    // One byte decodes to the foreground first, then the background, each in normal form with "+"
    // or "*".
    EXPECT_EQ(patch::K_DEKODUJ_KOL(std::string_view("\xBE")),
              (std::vector<std::string>{"GR+", "BG*"}));
    EXPECT_EQ(patch::K_DEKODUJ_KOL(std::string_view("\x07")), (std::vector<std::string>{"W", "N"}));
}

TEST(PackedColours, LetterLookup) {
    // K_SPRAWDZ(letter, pos) looks a letter up at a position within a colour name.
    struct Case {
        char letter;
        int pos;
        int value;
    } cases[] = {
        {'N', 0, 0}, {'B', 0, 1}, {'G', 0, 2}, {'R', 0, 4}, {'W', 0, 7}, {'w', 0, 7},
        {'G', 1, 3}, {'B', 1, 5}, {'R', 1, 6}, {'g', 2, 3}, {'W', 1, 0}, {'N', 1, 0},
        {'X', 0, 0}, {'+', 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.letter << c.pos);
        EXPECT_EQ(patch::K_SPRAWDZ(c.letter, c.pos), c.value);
    }
    // K_KOL names the colours 0 to 7. Numbers outside that range give the empty text.
    EXPECT_EQ(patch::K_KOL(3), "BG");
    EXPECT_EQ(patch::K_KOL(8), "");
    EXPECT_EQ(patch::K_KOL(-1), "");
    // A foreground and a background number come back as two texts in normal form.
    EXPECT_EQ(patch::K_D_SPRAWDZ(11, 14), (std::array<std::string, 2>{"GR+", "BG*"}));
}

TEST(Registry, KitFunctionsAreCallableByName) {
    for (const char* name :
         {"NOWY_GEN", "STARY_GEN", "CZY_NOWY", "K_ZMIEN_PALETE", "K_CLEAR", "K_DAJ_PALETE",
          "K_SET_ZESTAW", "K_SET_KOLOR", "K_NORM", "K_NORM_", "K_SPEC_MEN", "K_BOLD", "K_INV",
          "K_CIEN", "K_DAJ_RAMKI", "K_DAJ_CIEN", "K_KODUJ_KOL", "K_DEKODUJ_KOL", "ROZWIN", "ZWIN",
          "KODY_RAMEK", "K_DAJ_NOWE", "INITDBASE", "GODBASE", "INITPROGRES", "GOPROGRES", "KOM",
          "_ALERT", "DECYZJA", "SZUK_ACHOICE", "k_norm"})
        EXPECT_TRUE(xb::function_exists(name)) << name;
    // The builders and the internal helpers are not reachable by name.
    for (const char* name : {"KOLOR", "BIALOCZARNA", "K_SPRAWDZ", "K_D_SPRAWDZ", "K_KOL",
                             "SRODOWISKO"})
        EXPECT_FALSE(xb::function_exists(name)) << name;
}
