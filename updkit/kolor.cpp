// Palettes, colour sets and colour strings, the desktop painter and the packed colour form.
#include "kolor.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "xb/con/console.h"
#include "xb/memvar.h"

namespace patch {

namespace con = xb::con;

namespace {

// The module state: one active palette and one current colour set per process.
struct State {
    // The palette every colour lookup reads. K_ZMIEN_PALETE replaces it, and K_DAJ_RAMKI can
    // change its frame flag afterwards.
    Palette palette;
    // Set to true by K_ZMIEN_PALETE and never cleared here.
    bool active = false;
    // Reset to SET_FIRST whenever a palette is activated.
    int set = SET_FIRST;
};

// The function-local static is built on first use. Lookups therefore see KOLOR0's colours before
// any palette is activated, while `active` stays false.
State& state() {
    static State s{KOLOR("0", 1, 0), false, SET_FIRST};
    return s;
}

using SetTable = std::array<std::array<const char*, 6>, 8>;

// Pairs 1, 3, 5, 7, 9, 11 of sets 32..39.
constexpr SetTable kKolorSets{{
    {"N/BG", "BG/BG", "BG/BG", "BG+/BG", "W+/BG", "N/W*"},
    {"W+/N*", "W+/N*", "W+/N*", "W+/N*", "W+/N*", "W+/N*"},
    {"W/B", "W/B", "W/B", "W+/B", "W/B", "W/B"},
    {"W/B", "N/W", "W/B", "W+/B", "W+/B", "N/W*"},
    {"N+/W", "GR+/B", "W/N*", "N/W", "N/W", "W+/N"},
    {"W/R", "W/R", "W/R", "W/R", "W+/R", "N/W*"},
    {"N/B*", "N/BG*", "N/W", "W+/B*", "W+/B*", "N/W*"},
    {"N/RB", "N/BG*", "N/W", "W+/B*", "W+/RB", "N/W*"},
}};

// Rows 3 to 7 of the monochrome table all use this row, so sets 35 to 39 share the same six pairs.
constexpr std::array<const char*, 6> kMonoCommon{"W/N", "N/W", "N/W", "+W/N", "+W/N", "N/W*"};
constexpr SetTable kMonoSets{{
    {"W/N", "N/W", "N/W", "W/N", "W/N", "N/W"},
    {"N/W", "N/W", "N/W", "N/W", "W/W", "W/W"},
    {"W/N", "W/N", "W/N", "+W/N", "+W/N", "N/W*"},
    kMonoCommon, kMonoCommon, kMonoCommon, kMonoCommon, kMonoCommon,
}};

// Splits each "fg/bg" pair text at the slash into two colour slots. Pair k fills positions 2k and
// 2k+1 (colours 2k+1 and 2k+2). For example, "W+/R" in row 5, column 4 becomes colours 9 and 10 of
// set 37: "W+" and "R".
Palette build(std::string name, const SetTable& table, int cien, int ramka) {
    Palette p;
    p.name = std::move(name);
    p.cien = cien;
    p.ramka = ramka;
    for (size_t s = 0; s < 8; ++s)
        for (size_t k = 0; k < 6; ++k) {
            std::string_view pair = table[s][k];
            size_t slash = pair.find('/');
            p.sets[s][2 * k] = std::string(pair.substr(0, slash));
            p.sets[s][2 * k + 1] = std::string(pair.substr(slash + 1));
        }
    return p;
}

bool valid_set(int n) { return n >= SET_FIRST && n <= SET_LAST; }

// A set argument: the number when it names a set, else the current set.
int set_of(std::optional<int> zest) {
    // A set argument that is absent, 0 or outside 32..39 falls back to the current set.
    return zest && valid_set(*zest) ? *zest : state().set;
}

// Joins colours p and p+1 as "fg/bg". An even p joins across two pairs, and p outside 1..11 gives
// "". For example, set 38 with p=9 gives "W+/B*".
std::string pair_text(int set, int p) {
    if (p < 1 || p > 11) return {};
    const Palette& pal = state().palette;
    return pal.colour(set, p) + "/" + pal.colour(set, p + 1);
}

// Builds five comma slots, the fourth and fifth left empty. For example, set 32 of KOLOR gives
// "N/BG,BG/BG,,,BG/BG".
std::string normal_string(int set) {
    return pair_text(set, 1) + "," + pair_text(set, 3) + ",,," + pair_text(set, 5);
}

// Makes `text` the console colour and gives back the string in force before.
std::string make_current(const std::string& text) {
    // Read before setting, so the caller gets back the string that can restore the earlier
    // colours.
    std::string before = con::set_color();
    con::set_color(text);
    return before;
}

// Only -1 touches the console. Any other mode value returns the text and leaves the console
// colours as they are.
std::string apply_mode(int co, const std::string& text) {
    return co == -1 ? make_current(text) : text;
}

std::string replace_all(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// Darkens a rectangle: every cell keeps its character and gets attribute 7.
void shade(int t, int l, int b, int r) {
    // Clips the box to the screen. A box lying fully outside leaves t>b or l>r and draws nothing.
    t = std::max(t, 0);
    l = std::max(l, 0);
    b = std::min(b, con::max_row());
    r = std::min(r, con::max_col());
    if (t > b || l > r) return;
    std::string img = con::save_screen(t, l, b, r);
    // The saved image alternates character and attribute bytes. Starting at 1 and stepping by 2
    // changes only the attributes.
    for (size_t i = 1; i < img.size(); i += 2) img[i] = char(0x07);
    con::rest_screen(t, l, b, r, img);
}

// The selected work area, through the table layer's functions when they are there.
int selected_area() {
    // Gives -1 when the table layer has no SELECT or when SELECT returns something other than a
    // number.
    if (!xb::function_exists("SELECT")) return -1;
    xb::Value v = xb::call("SELECT");
    return v.is_number() ? int(v.num()) : -1;
}

void select_area(int area) {
    // A -1 from selected_area means the area is unknown and nothing is selected. The call is
    // skipped when that area is already selected.
    if (area < 0 || !xb::function_exists("DBSELECTAREA")) return;
    if (selected_area() != area) xb::call("DBSELECTAREA", {xb::Value(area)});
}

void out(int row, int col, std::string_view text, std::string_view colour = {}) {
    con::dev_pos(row, col);
    con::dev_out(xb::Value(std::string(text)), colour);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------------

std::string trim(std::string_view s) {
    // Only spaces are trimmed, not tabs. A text of blanks alone gives "".
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

std::string cut74(std::string_view s) {
    // The result never exceeds 74 characters. For example, an 80-character text becomes its first
    // 70 plus " ...", which is 74.
    if (s.size() <= size_t(kWindowLine)) return std::string(s);
    return std::string(s.substr(0, 70)) + " ...";
}

std::string display_text(std::string_view s) {
    // Falls back to the stored text when no _P is registered or when _P returns a non-text value.
    if (!xb::function_exists("_P")) return std::string(s);
    xb::Value r = xb::call("_P", {xb::Value(s)});
    return r.is_text() ? r.text() : std::string(s);
}

std::optional<int> opt_int(const xb::Value& v) {
    if (!v.is_number()) return std::nullopt;
    double d = v.num();
    // NaN, infinities and magnitudes above 1e9 count as absent. Other values are truncated toward
    // zero, so -2.7 becomes -2.
    if (!std::isfinite(d) || d > 1e9 || d < -1e9) return std::nullopt;
    return int(std::trunc(d));
}

// ---- palettes --------------------------------------------------------------------------------

const std::string& Palette::colour(int set, int pos) const {
    // A static, so the returned reference outlives the call on out-of-range input.
    static const std::string none;
    if (!valid_set(set) || pos < 1 || pos > 12) return none;
    return sets[size_t(set - SET_FIRST)][size_t(pos - 1)];
}

Palette KOLOR(std::string_view nazwa, int cien, int ramka) {
    return build("KOLOR" + std::string(nazwa), kKolorSets, cien, ramka);
}

Palette BIALOCZARNA(std::string_view nazwa, int cien, int ramka) {
    return build("BIALOCZARNA" + std::string(nazwa), kMonoSets, cien, ramka);
}

const Palette& active_palette() { return state().palette; }
bool palette_active() { return state().active; }
int current_set() { return state().set; }

// The selected work area is remembered here and reselected at the end, after the console
// preparation below.
void K_ZMIEN_PALETE(std::string_view wyb_paleta) {
    int area = selected_area();
    std::string name = trim(wyb_paleta);
    if (name.empty()) name = "KOLOR0";

    Palette p;
    // On a monochrome display only "BIALOCZARNA1" is honoured. Every other name, KOLOR ones
    // included, gives BIALOCZARNA0.
    if (!con::is_color()) {
        p = name == "BIALOCZARNA1" ? BIALOCZARNA("1", 0, 1) : BIALOCZARNA("0", 0, 0);
    } else if (name == "BIALOCZARNA0") {
        p = BIALOCZARNA("0", 0, 0);
    } else if (name == "BIALOCZARNA1") {
        p = BIALOCZARNA("1", 0, 1);
    } else if (name == "KOLOR1") {
        p = KOLOR("1", 1, 1);
    } else if (name == "KOLOR2") {
        p = KOLOR("2", 0, 0);
    } else if (name == "KOLOR3") {
        p = KOLOR("3", 0, 1);
    } else {
        // Both "KOLOR0" and any unknown name land here.
        p = KOLOR("0", 1, 0);
    }
    State& st = state();
    st.palette = std::move(p);
    st.active = true;

    // The script variable is changed only when it exists and already holds a logical value.
    if (xb::Value* v = xb::find_var("nowa_paleta"); v && v->is_logical()) *v = xb::Value(true);

    // The set is reset before K_NORM, so the normal colours of set 32 become current.
    st.set = SET_FIRST;
    K_NORM();
    // With frame flag 0 the new generation is started. If CZY_NOWY reports it is not there, the
    // flag falls back to 1 (plain boxes). Only the other branch clears the desktop.
    if (st.palette.ramka == 0) {
        NOWY_GEN();
        if (CZY_NOWY() == 0) st.palette.ramka = 1;
    } else {
        K_CLEAR();
        STARY_GEN();
    }
    select_area(area);
}

void K_CLEAR(double typ, int paleta) {
    // A negative type is treated as 0.
    if (typ < 0) typ = 0;
    // The banner colour is pair 9 of set `paleta`, taken as text only (mode 0). Pair 1 is then
    // made current, so cls fills the screen in it.
    std::string banner = K_SET_KOLOR(0, paleta, 9);
    K_SET_KOLOR(-1, paleta, 1);

    // The cursor position is kept here and restored by the empty write at the end.
    int row = con::row(), col = con::col();
    con::disp_begin();
    con::cls();
    con::set_pos(0, 0);
    if (typ > 0) {
        // The frame-character function gives a blank for a blank.
        const std::string gora = "  ", dol = "  ";
        out(0, 1, gora);
        out(1, 1, dol);
        // Each column is placed relative to the cursor left by the previous write.
        out(1, con::col() + 1, "Halvorn", banner);
        out(2, 12, gora);
        out(3, 0, "Zovant", banner);
        out(3, con::col() + 5, dol);
        out(3, con::col() + 1, "Tirn", banner);
        // Copies the 4×20 tile drawn at the top left into a 4-column by 6-row grid, covering rows
        // 0..23 and columns 0..79.
        std::string tile = con::save_screen(0, 0, 3, 19);
        for (int c = 0; c <= 3; ++c)
            for (int r = 0; r <= 5; ++r)
                con::rest_screen(4 * r, 20 * c, 4 * r + 3, 20 * c + 19, tile);
    }
    out(row, col, "");
    con::disp_end();
    // Restores the normal colours of the current set, which is not necessarily set `paleta`.
    K_NORM();
}

std::string K_DAJ_PALETE() { return trim(state().palette.name); }

// ---- colour sets ------------------------------------------------------------------------------------

xb::Value to_value(const ColorState& s) {
    // Builds {set, colour string}. A missing colour becomes an empty value.
    return xb::Value::array({xb::Value(s.set), s.color ? xb::Value(*s.color) : xb::Value()});
}

// An array gives the set from item 1 and the colour from item 2 when it is text. A lone number
// gives the set. Anything else, or a non-number set, gives set 0 with no colour.
ColorState color_state_from(const xb::Value& v) {
    ColorState s;
    if (v.is_array()) {
        const auto& items = v.arr()->items;
        if (!items.empty()) s.set = opt_int(items[0]).value_or(0);
        if (items.size() > 1 && items[1].is_text()) s.color = items[1].text();
    } else {
        s.set = opt_int(v).value_or(0);
    }
    return s;
}

ColorState K_SET_ZESTAW(const ColorState& wanted) {
    State& st = state();
    // The state returned captures the set and the console's colour string before any change.
    ColorState before{st.set, con::set_color()};
    std::optional<std::string> text = wanted.color;
    // Set 0 or an invalid set leaves the current set alone, but a given colour string is still
    // made current. A valid set without a colour gets its normal string.
    if (wanted.set != 0 && valid_set(wanted.set)) {
        st.set = wanted.set;
        if (!text) text = normal_string(wanted.set);
    }
    if (text) con::set_color(*text);
    return before;
}

ColorState K_SET_ZESTAW(int zest) { return K_SET_ZESTAW(ColorState{zest, std::nullopt}); }

std::string K_SET_KOLOR(std::optional<int> co, std::optional<int> zest, std::optional<int> para,
                        std::optional<int> jeden_kol) {
    // Mode 0 with no other argument just reports the console's current string, with no change.
    if (co && *co == 0 && !zest && !para && !jeden_kol) return con::set_color();
    int set = set_of(zest);
    std::string text;
    if (jeden_kol || para) {
        int p = para.value_or(1);
        // A single colour is picked at position p + jeden_kol - 21, with para defaulting to 1. For
        // example, para 9 with jeden_kol 21 gives colour 9, and 22 gives colour 10. Positions
        // outside 1..12 give "".
        text = jeden_kol ? state().palette.colour(set, p + *jeden_kol - 21) : pair_text(set, p);
    } else {
        text = normal_string(set);
    }
    // Only mode 0 returns the text. An absent mode or any other value makes the text current and
    // returns the previous string.
    if (co && *co == 0) return text;
    return make_current(text);
}

std::string K_NORM(int co, std::optional<int> zest) { return apply_mode(co, normal_string(set_of(zest))); }

std::string K_NORM_(int co, std::optional<int> zest) {
    int set = set_of(zest);
    // Like the normal string, but the last slot repeats pair 1 instead of pair 5.
    return apply_mode(co, pair_text(set, 1) + "," + pair_text(set, 3) + ",,," + pair_text(set, 1));
}

std::string K_SPEC_MEN(int co, std::optional<int> zest) {
    int set = set_of(zest);
    // The last slot is pair 7.
    return apply_mode(co, pair_text(set, 1) + "," + pair_text(set, 3) + ",,," + pair_text(set, 7));
}

std::string K_BOLD(int co, std::optional<int> zest) { return apply_mode(co, pair_text(set_of(zest), 7)); }

// Swaps the pair: colour para+1 becomes the foreground with '*' turned into '+', and colour para
// becomes the background with '+' turned into '*'. For example, pair 7 of set 38, "W+/B*", gives
// "B+/W*".
std::string K_INV(int co, std::optional<int> zest, int para) {
    int set = set_of(zest);
    const Palette& pal = state().palette;
    std::string text = replace_all(pal.colour(set, para + 1), '*', '+') + "/" +
                       replace_all(pal.colour(set, para), '+', '*');
    return apply_mode(co, text);
}

void K_CIEN(int nT, int nL, int nB, int nR, std::optional<bool> czy_cien) {
    // An explicit flag wins; otherwise the palette's shadow flag decides.
    bool draw = czy_cien ? *czy_cien : state().palette.cien == 1;
    if (!draw) return;
    // The right shadow is two columns wide, or one when nR is 78, so that it stops at column 79.
    // For example, box 5,10,15,40 shades rows 6..15, columns 41..42, then row 16, columns 12..42.
    if (nR < 79) shade(nT + 1, nR + 1, nB, nR == 78 ? nR + 1 : nR + 2);
    if (nB < 22) shade(nB + 1, nL + 2, nB + 1, std::min(nR + 2, 79));
}

bool K_DAJ_RAMKI(std::optional<int> wart) {
    // Values other than 0 and 1 leave the flag unchanged. The flag is then reported either way.
    if (wart && (*wart == 0 || *wart == 1)) state().palette.ramka = *wart;
    return state().palette.ramka == 0;
}

bool K_DAJ_CIEN() { return state().palette.cien == 1; }

// ---- packed colours ---------------------------------------------------------------------------------

int K_SPRAWDZ(char dana, int zn2) {
    // The first letter of a colour gives N0 B1 G2 R4 W7. A later letter (zn2 non-zero) overrides
    // it: G→3, B→5, R→6. For example, "BG" reads B=1, then G=3. Unknown letters give 0, and case
    // is ignored.
    char c = char(std::toupper(static_cast<unsigned char>(dana)));
    if (zn2 == 0) {
        switch (c) {
            case 'N': return 0;
            case 'B': return 1;
            case 'G': return 2;
            case 'R': return 4;
            case 'W': return 7;
            default: return 0;
        }
    }
    switch (c) {
        case 'G': return 3;
        case 'B': return 5;
        case 'R': return 6;
        default: return 0;
    }
}

std::string K_KOL(int d) {
    static const char* const names[] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
    return d >= 0 && d <= 7 ? names[d] : "";
}

// b1 is the background half and b2 the foreground half; values above 7 lose 8 and gain '*' or '+'.
// The foreground comes first in the result. For example, (1,15) gives {"W+","B"}.
std::array<std::string, 2> K_D_SPRAWDZ(int b1, int b2) {
    std::string bg_mark, fg_mark;
    if (b1 > 7) {
        bg_mark = "*";
        b1 -= 8;
    }
    if (b2 > 7) {
        fg_mark = "+";
        b2 -= 8;
    }
    return {K_KOL(b2) + fg_mark, K_KOL(b1) + bg_mark};
}

std::string K_KODUJ_KOL(std::string_view colours) {
    std::string s = trim(colours);
    size_t l = s.size();
    std::string result;
    int b = 0, plus = 0, zn2 = 0, temp = 0, poz = 0;
    // One byte per pair. Letters update temp, '+' or '*' adds 8 to the half it appears in, '/'
    // closes the foreground, and ',' or the last character closes the background. For example,
    // "W+/B" gives 15 + 16×1 = 31.
    for (size_t i = 1; i <= l; ++i) {
        char c = s[i - 1];
        if (c == ' ') continue;
        if (c == '+' || c == '*') {
            plus = 8;
        } else if (c != '/' && c != ',') {
            temp = K_SPRAWDZ(c, zn2);
            ++zn2;
        }
        if (c == '/') {
            b = temp + plus;
            zn2 = 0;
            plus = 0;
        } else if (c == ',' || i == l) {
            b += 16 * (temp + plus);
            result += char(b & 0xFF);
            ++poz;
            // After the second pair, the two empty slots of a ",,," run are skipped, so
            // "N/BG,BG/BG,,,BG/BG" packs into three bytes. Without the skip, each extra comma
            // would add a byte.
            if (poz == 2 && i + 2 <= l && s[i] == ',' && s[i + 1] == ',') i += 2;
            b = 0;
            plus = 0;
            zn2 = 0;
        }
    }
    return result;
}

namespace {
// Packs one colour text into 0..15: the last letter decides as in K_SPRAWDZ, and any '+' or '*'
// adds 8. For example, "BG*" gives 11.
int colour_value(std::string_view text) {
    int plus = 0, zn2 = 0, temp = 0;
    for (char c : text) {
        if (c == '+' || c == '*') {
            plus = 8;
        } else {
            temp = K_SPRAWDZ(c, zn2);
            ++zn2;
        }
    }
    return temp + plus;
}
}  // namespace

std::string K_KODUJ_KOL(const std::vector<int>& numbers) {
    std::string result;
    for (size_t i = 1; 2 * i <= numbers.size(); ++i) {
        // Each half is clamped to 0..15 and a trailing odd number is ignored. For example, {15,1}
        // gives byte 31.
        int fg = std::clamp(numbers[2 * i - 2], 0, 15), bg = std::clamp(numbers[2 * i - 1], 0, 15);
        result += char(16 * bg + fg);
    }
    return result;
}

std::string K_KODUJ_KOL(const std::vector<std::string>& texts) {
    std::string result;
    // Texts are read in foreground, background order. A trailing odd text is ignored.
    for (size_t i = 1; 2 * i <= texts.size(); ++i)
        result += char(16 * colour_value(texts[2 * i - 1]) + colour_value(texts[2 * i - 2]));
    return result;
}

namespace {
// A colour string, an array of colour numbers or of colour texts; anything else gives "".
std::string pack_value(const xb::Value& dane) {
    if (dane.is_text()) return K_KODUJ_KOL(std::string_view(dane.text()));
    if (!dane.is_array()) return {};
    const auto& items = dane.arr()->items;
    if (items.empty()) return {};
    // The type of the first item decides how the whole array is read.
    if (items[0].is_number()) {
        // Each pair gives the whole part of 16 x background + foreground.
        std::string result;
        for (size_t i = 1; 2 * i <= items.size(); ++i) {
            // Unlike the vector<int> form, the halves are not clamped, only the truncated byte (to
            // 0..255). For example, {20,1} gives 36 here but 31 there.
            double byte = 16 * items[2 * i - 1].as_num(0) + items[2 * i - 2].as_num(0);
            result += char(std::isfinite(byte) ? int(std::clamp(std::trunc(byte), 0.0, 255.0)) : 0);
        }
        return result;
    }
    if (items[0].is_text()) {
        std::vector<std::string> t;
        for (const auto& v : items) t.push_back(v.as_text());
        return K_KODUJ_KOL(t);
    }
    return {};
}
}  // namespace

std::vector<std::string> K_DEKODUJ_KOL(std::string_view wart) {
    std::vector<std::string> out;
    // Each byte gives two texts, foreground then background, so n bytes give 2n texts.
    for (unsigned char byte : wart) {
        auto pair = K_D_SPRAWDZ(byte / 16, byte % 16);
        out.push_back(pair[0]);
        out.push_back(pair[1]);
    }
    return out;
}

int K_DEKODUJ_KOL(std::string_view wart, int num) {
    if (num < 1 || num > 12) return -1;
    // Odd positions read the low (foreground) half and even ones the high half of byte (num-1)/2.
    // Bytes past the end read as 0. For example, position 2 of byte 31 gives 1.
    size_t pos = size_t((num - 1) / 2);
    unsigned char byte = pos < wart.size() ? static_cast<unsigned char>(wart[pos]) : 0;
    return num % 2 == 0 ? byte / 16 : byte % 16;
}

// ---- the registered forms -------------------------------------------------------------------------

namespace {
// A mode argument `co`: nothing when it is not a number; a whole number as it is; any other
// number (with a fraction, or out of reach) is neither 0 nor -1, so it only returns with the
// K_NORM family and makes current with K_SET_KOLOR.
std::optional<int> mode_arg(const xb::Value& co) {
    if (!co.is_number()) return std::nullopt;
    double d = co.num();
    if (std::trunc(d) != d || d > 1e9 || d < -1e9) return 1;
    return int(d);
}
// A non-number mode becomes -1, which makes the text current.
int mode_of(const xb::Value& co) { return mode_arg(co).value_or(-1); }
}  // namespace

xb::Value K_ZMIEN_PALETE(xb::Args& a) {
    // A non-text argument becomes the empty name, which selects KOLOR0 (or BIALOCZARNA0 in
    // monochrome).
    K_ZMIEN_PALETE(a[0].is_text() ? std::string_view(a[0].text()) : std::string_view());
    return {};
}

xb::Value K_CLEAR(xb::Args& a) {
    // A non-number type clears without banner tiles; the set defaults to 32.
    K_CLEAR(a[0].is_number() ? a[0].num() : 0, opt_int(a[1]).value_or(32));
    return {};
}

xb::Value K_DAJ_PALETE(xb::Args&) { return xb::Value(K_DAJ_PALETE()); }

xb::Value K_SET_ZESTAW(xb::Args& a) { return to_value(K_SET_ZESTAW(color_state_from(a[0]))); }

xb::Value K_SET_KOLOR(xb::Args& a) {
    return xb::Value(K_SET_KOLOR(mode_arg(a[0]), opt_int(a[1]), opt_int(a[2]), opt_int(a[3])));
}

xb::Value K_NORM(xb::Args& a) { return xb::Value(K_NORM(mode_of(a[0]), opt_int(a[1]))); }
xb::Value K_NORM_(xb::Args& a) { return xb::Value(K_NORM_(mode_of(a[0]), opt_int(a[1]))); }
xb::Value K_SPEC_MEN(xb::Args& a) { return xb::Value(K_SPEC_MEN(mode_of(a[0]), opt_int(a[1]))); }
xb::Value K_BOLD(xb::Args& a) { return xb::Value(K_BOLD(mode_of(a[0]), opt_int(a[1]))); }

xb::Value K_INV(xb::Args& a) {
    // The pair defaults to 1.
    return xb::Value(K_INV(mode_of(a[0]), opt_int(a[1]), opt_int(a[2]).value_or(1)));
}

xb::Value K_CIEN(xb::Args& a) {
    std::optional<bool> czy;
    // Only a logical fifth argument overrides the palette's shadow flag.
    if (a[4].is_logical()) czy = a[4].logical();
    K_CIEN(opt_int(a[0]).value_or(0), opt_int(a[1]).value_or(0), opt_int(a[2]).value_or(0),
           opt_int(a[3]).value_or(0), czy);
    return {};
}

xb::Value K_DAJ_RAMKI(xb::Args& a) {
    // Only the numbers 0 and 1 set the frame flag (0.5 is neither).
    std::optional<int> wart;
    if (a[0].is_number() && (a[0].num() == 0 || a[0].num() == 1)) wart = int(a[0].num());
    return xb::Value(K_DAJ_RAMKI(wart));
}
xb::Value K_DAJ_CIEN(xb::Args&) { return xb::Value(K_DAJ_CIEN()); }

xb::Value K_KODUJ_KOL(xb::Args& a) { return xb::Value(pack_value(a[0])); }

xb::Value K_DEKODUJ_KOL(xb::Args& a) {
    std::string wart = a[0].as_text();
    if (a[1].is_number()) {
        double n = a[1].num();
        // The negated test also sends NaN to -1. In-range fractions truncate, so 2.5 reads
        // position 2.
        if (!(n >= 1 && n <= 12)) return xb::Value(-1);
        return xb::Value(K_DEKODUJ_KOL(wart, int(n)));
    }
    std::vector<xb::Value> items;
    // Without a number position, the full list of texts is returned as an array.
    for (auto& t : K_DEKODUJ_KOL(wart)) items.emplace_back(std::move(t));
    return xb::Value::array(std::move(items));
}

namespace {
// Maps each runtime name to the xb::Args overload of the same function.
const xb::Registrar kolor_functions{{
    {"K_ZMIEN_PALETE", K_ZMIEN_PALETE},
    {"K_CLEAR", K_CLEAR},
    {"K_DAJ_PALETE", K_DAJ_PALETE},
    {"K_SET_ZESTAW", K_SET_ZESTAW},
    {"K_SET_KOLOR", K_SET_KOLOR},
    {"K_NORM", K_NORM},
    {"K_NORM_", K_NORM_},
    {"K_SPEC_MEN", K_SPEC_MEN},
    {"K_BOLD", K_BOLD},
    {"K_INV", K_INV},
    {"K_CIEN", K_CIEN},
    {"K_DAJ_RAMKI", K_DAJ_RAMKI},
    {"K_DAJ_CIEN", K_DAJ_CIEN},
    {"K_KODUJ_KOL", K_KODUJ_KOL},
    {"K_DEKODUJ_KOL", K_DEKODUJ_KOL},
}};
}  // namespace

}  // namespace patch
