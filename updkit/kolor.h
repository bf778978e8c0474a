// The updater's colours: palettes, colour sets, colour strings and the packed colour form.
//
// One palette is active per process and one colour set of it is current.  A palette holds eight
// colour sets numbered 32 to 39 (desktop, descriptions, status line, browses, menus, warnings,
// information, progress bars); a set holds twelve colour texts read as six pairs named 1, 3, 5,
// 7, 9 and 11 by their first position.
//
//     patch::K_ZMIEN_PALETE();                     // KOLOR0 becomes active, set 32 current
//     patch::ColorState old = patch::K_SET_ZESTAW(38);
//     std::string frame = patch::K_SET_KOLOR(0, 38, 9);   // "W+/B*"
//     patch::K_SET_ZESTAW(old);                    // back to the set and colours before
//
// Every public function is also registered under its name (`xb::call("K_NORM", {0, 38})`);
// the registered forms take the runtime's values with their lenient defaults.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace patch {

inline constexpr int SET_FIRST = 32;
inline constexpr int SET_LAST = 39;

// ---- palettes --------------------------------------------------------------------------------
struct Palette {
    std::string name;
    std::array<std::array<std::string, 12>, 8> sets;  // [set - 32][colour - 1]
    int cien = 0;   // 1: windows get shadows
    int ramka = 0;  // frame flag: 0 asks for the new generation's frame glyphs, 1 plain boxes
    // Colour `pos` (1..12) of set `set` (32..39); "" outside those ranges.
    const std::string& colour(int set, int pos) const;
};

// The two builders of the built-in palettes ("KOLOR" / "BIALOCZARNA" followed by `nazwa`).
Palette KOLOR(std::string_view nazwa, int cien, int ramka);
Palette BIALOCZARNA(std::string_view nazwa, int cien, int ramka);

// The active palette (KOLOR0's colours until K_ZMIEN_PALETE has run, without its console
// preparation) and whether one was activated.
const Palette& active_palette();
bool palette_active();
// The current colour set number.
int current_set();

// ---- colour generation -------------------------------------------------------------------------
bool NOWY_GEN();   // blinking off; true
void STARY_GEN();  // cursor hidden, blinking off
int CZY_NOWY();    // 0: the new colour generation is not there

// ---- palettes and the desktop ------------------------------------------------------------------
// Makes the named palette active (exact, trimmed name; unknown names give KOLOR0, on a
// monochrome display BIALOCZARNA0 or BIALOCZARNA1) and prepares the console.
void K_ZMIEN_PALETE(std::string_view wyb_paleta = {});
// Clears the screen in pair 1 of set `paleta`; typ > 0 (compared as it is: 0.5 is above 0) adds
// the banner tiles.
void K_CLEAR(double typ = 0, int paleta = 32);
std::string K_DAJ_PALETE();

// ---- colour sets ----------------------------------------------------------------------------------
// A saved colour state {set number, colour string}.
struct ColorState {
    int set = 0;
    std::optional<std::string> color;  // no colour: the set's normal colours (or none for set 0)
    bool operator==(const ColorState&) const = default;
};
xb::Value to_value(const ColorState& s);
ColorState color_state_from(const xb::Value& v);

// Switches to set `zest` (0: no change) and its normal colours; returns the state before.
ColorState K_SET_ZESTAW(int zest = 0);
// Restores a saved state (set 0 keeps the set; a colour string is made current).
ColorState K_SET_ZESTAW(const ColorState& saved);

// co 0: returns the text; otherwise makes it current and returns the colour string before.
std::string K_SET_KOLOR(std::optional<int> co = {}, std::optional<int> zest = {},
                        std::optional<int> para = {}, std::optional<int> jeden_kol = {});
// co -1 (default): makes the string current and returns the one before; other numbers return it.
std::string K_NORM(int co = -1, std::optional<int> zest = {});
std::string K_NORM_(int co = -1, std::optional<int> zest = {});
std::string K_SPEC_MEN(int co = -1, std::optional<int> zest = {});
std::string K_BOLD(int co = -1, std::optional<int> zest = {});
std::string K_INV(int co = -1, std::optional<int> zest = {}, int para = 1);
// Shadow of a box: czy_cien decides, or without it the palette's shadow flag.
void K_CIEN(int nT, int nL, int nB, int nR, std::optional<bool> czy_cien = {});
// wart 0 or 1 sets the frame flag; true when the frame flag is 0.
bool K_DAJ_RAMKI(std::optional<int> wart = {});
bool K_DAJ_CIEN();

// ---- packed colours -------------------------------------------------------------------------------
// One byte per colour pair: 16 x background + foreground.
std::string K_KODUJ_KOL(std::string_view colours);
std::string K_KODUJ_KOL(const std::vector<int>& numbers);
std::string K_KODUJ_KOL(const std::vector<std::string>& texts);
std::vector<std::string> K_DEKODUJ_KOL(std::string_view wart);
int K_DEKODUJ_KOL(std::string_view wart, int num);  // colour position 1..12; -1 outside
// Letter lookup, one byte's halves as texts, number to letters.
int K_SPRAWDZ(char dana, int zn2);
std::array<std::string, 2> K_D_SPRAWDZ(int b1, int b2);
std::string K_KOL(int d);

// ---- the registered forms ---------------------------------------------------------------------------
xb::Value NOWY_GEN(xb::Args& a);
xb::Value STARY_GEN(xb::Args& a);
xb::Value CZY_NOWY(xb::Args& a);
xb::Value K_ZMIEN_PALETE(xb::Args& a);
xb::Value K_CLEAR(xb::Args& a);
xb::Value K_DAJ_PALETE(xb::Args& a);
xb::Value K_SET_ZESTAW(xb::Args& a);
xb::Value K_SET_KOLOR(xb::Args& a);
xb::Value K_NORM(xb::Args& a);
xb::Value K_NORM_(xb::Args& a);
xb::Value K_SPEC_MEN(xb::Args& a);
xb::Value K_BOLD(xb::Args& a);
xb::Value K_INV(xb::Args& a);
xb::Value K_CIEN(xb::Args& a);
xb::Value K_DAJ_RAMKI(xb::Args& a);
xb::Value K_DAJ_CIEN(xb::Args& a);
xb::Value K_KODUJ_KOL(xb::Args& a);
xb::Value K_DEKODUJ_KOL(xb::Args& a);

// ---- helpers shared by the kit ------------------------------------------------------------------
// Trims blanks on both sides.
std::string trim(std::string_view s);
// The widest line the kit's windows show (KOM, the questions).
inline constexpr int kWindowLine = 74;
// A text longer than kWindowLine characters becomes its first 70 followed by " ...".
std::string cut74(std::string_view s);
// The display form of a fixed screen text: the registered `_P` when there is one, else the
// text as stored.
std::string display_text(std::string_view s);
// An optional number argument.
std::optional<int> opt_int(const xb::Value& v);

}  // namespace patch
