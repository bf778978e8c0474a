// Framed windows, progress bars, the message window and the choice dialog of the updater.
#include "zastepcz.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "xb/con/console.h"

namespace patch {

namespace con = xb::con;

namespace {

// Frame strings: top-left, top-right, bottom-left, bottom-right, top line, bottom line, left
// side, right side (box characters of the PC code page).
const std::string kFrameSingle("\xDA\xBF\xC0\xD9\xC4\xC4\xB3\xB3", 8);
// The frame strings share kFrameSingle's eight-part order, read through FramePart; ROZWIN picks
// kFrameSingle for kind 1, kFrame3 for 3, kFrame4 for 4 and this one for every other kind, so kind
// 2, 0 or a fractional kind gets kFrameTitled.
const std::string kFrameTitled("\x20\x20\xC8\xBC\x20\xCD\xBA\xBA", 8);
const std::string kFrame3("\x20\x20\xD0\xCE\x20\xD0\x20\xD1", 8);
const std::string kFrame4("\x20\x20\xCD\xBC\x20\xCD\x20\xBA", 8);

// Indexes into a frame string; the enumerator order has to match the eight characters of each
// frame string.
enum FramePart { TL = 0, TR, BL, BR, TOP, BOTTOM, LEFT, RIGHT };

// Moves to the cell and writes the text in the given colour; most text on screen in this file goes
// through here, while frames from disp_box and shadows from K_CIEN do not.
void out(int row, int col, std::string_view text, std::string_view colour = {}) {
    con::dev_pos(row, col);
    con::dev_out(xb::Value(std::string(text)), colour);
}

// The runtime's PADC: centred in n columns, cut to n.
std::string padc(std::string_view s, int n) {
    // A width of zero or less gives "", and text as long as the width or longer is cut from the
    // right. Example: padc("ab", 7) puts (7 - 2) / 2 = 2 blanks before the text and pads to 7,
    // which gives "  ab   ".
    if (n <= 0) return {};
    if (int(s.size()) >= n) return std::string(s.substr(0, size_t(n)));
    int left = (n - int(s.size())) / 2;
    std::string r(size_t(left), ' ');
    r += s;
    r.resize(size_t(n), ' ');
    return r;
}

// A negative count gives "", so widths worked out for a window too narrow never reach the string
// constructor below zero.
std::string blanks(int n) { return std::string(size_t(std::max(n, 0)), ' '); }

// STR(n, 2).
std::string str2(int n) { return xb::format_number(n, 2, 0); }

// The runtime's VAL of a short text: leading blanks, a sign, digits.
std::optional<int> val2(std::string_view s) {
    // Reads back the two-character fields that str2 writes into a window handle; " 7" reads as 7,
    // while "" or "1x" gives nothing, and saved_rect then rejects the handle.
    std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0') return std::nullopt;
    return int(v);
}

}  // namespace

// ---- framed windows -----------------------------------------------------------------------------

std::string ROZWIN(double typ, int yp, int xp, int yk, int xk, std::string_view tekst,
                   std::optional<int> zestaw, bool explode) {
    // The colour set is switched here and restored just before the return, so the caller's colours
    // come out as they went in.
    ColorState saved = K_SET_ZESTAW(0);

    std::string title = trim(tekst);
    // A title turns kind 1 into 2 and -1 into -2, so a titled single frame is drawn as a titled
    // one with the same shadow choice.
    if (!title.empty() && (typ == 1 || typ == -1)) typ *= 2;

    int bottom = yk, right = xk;
    bool shadow = false;
    // A negative kind means a shadow: the saved area grows by one row below and two columns to the
    // right of the window, and the kind goes on as its positive value.
    if (typ < 0) {
        bottom = yk + 1;
        right = xk + 2;
        typ = -typ;
        shadow = true;
    }
    // The saved rectangle stays on the screen: a shadow of a window on the last column or row
    // has no cells to save there.
    int st = std::clamp(yp, 0, con::max_row()), sl = std::clamp(xp, 0, con::max_col());
    int sb = std::clamp(bottom, 0, con::max_row()), sr = std::clamp(right, 0, con::max_col());
    // When clamping leaves the rectangle inverted, the image is "" but the four numbers are still
    // returned, and ZWIN then restores an empty image.
    std::string image = st <= sb && sl <= sr ? con::save_screen(st, sl, sb, sr) : std::string();

    const std::string* frame = typ == 1 ? &kFrameSingle : &kFrameTitled;
    if (typ == 3) frame = &kFrame3;
    if (typ == 4) frame = &kFrame4;
    const std::string& f = *frame;

    K_SET_KOLOR(-1, zestaw, 9);
    std::string title_colour = K_SET_KOLOR(0, zestaw, 11);
    // width counts both frame columns: for xp 10 and xk 70 it is 61, and interior holds 59 blanks
    // between the left and right side characters.
    int width = xk - xp + 1;
    std::string interior = std::string(1, f[LEFT]) + blanks(xk - xp - 1) + f[RIGHT];

    if (explode) {
        // Example for ROZWIN(-2, 19, 10, 22, 70): cx = 30, cy = 1, n is clamped up to 2, dx = 15
        // and dy = 0. One step is drawn, a box over rows 20..20 and columns 25..55, followed by a
        // 0.1 wait.
        int cx = (xk - xp) / 2, cy = (yk - yp) / 2;
        int n = std::clamp(std::min(cx, cy), 2, 5);
        int dx = cx / n, dy = cy / n;
        // The characters are given to disp_box clockwise from the top-left corner, with a blank as
        // the last one.
        std::string box{f[TL], f[TOP], f[TR], f[RIGHT], f[BR], f[BOTTOM], f[BL], f[LEFT], ' '};
        for (int a = 1; a <= n - 1; ++a) {
            int t = yp + cy - dy * a, l = xp + cx - dx * a, b = yp + cy + dy * a,
                r = xp + cx + dx * a;
            con::disp_box(t, l, b, r, box);
            if (typ == 2) out(t, l, blanks(r - l + 1), title_colour);
            if (shadow) K_CIEN(t, l, b, r);
            con::inkey(n == 2 ? 0.1 : 0.01);
        }
    }

    for (int r = yp + 1; r <= yk - 1; ++r) out(r, xp, interior);

    // The full bottom line is written first, and then both corners are put over its ends; in the
    // reverse order the line would overwrite the corners.
    out(yk, xp, std::string(size_t(std::max(width, 0)), f[BOTTOM]));
    out(yk, xk, std::string(1, f[BR]));
    out(yk, xp, std::string(1, f[BL]));

    // A title is centred over the whole width, corner columns included. Kind 2 with no title gets
    // a blank bar, and any other kind gets a drawn top line with corners.
    if (!title.empty()) {
        out(yp, xp, padc(display_text(title), width), title_colour);
    } else if (typ == 2) {
        out(yp, xp, blanks(width), title_colour);
    } else {
        out(yp, xp, std::string(size_t(std::max(width, 0)), f[TOP]));
        out(yp, xk, std::string(1, f[TR]));
        out(yp, xp, std::string(1, f[TL]));
    }

    if (shadow) K_CIEN(yp, xp, yk, xk);
    K_SET_ZESTAW(saved);
    // The handle is four two-column numbers (top, left, bottom, right of the clamped rectangle)
    // followed by the saved image. For the copy window that gives "19102372" plus the image,
    // because the shadow adds one row and two columns.
    return str2(st) + str2(sl) + str2(sb) + str2(sr) + image;
}

// A handle shorter than eight characters, with a field that is not a number, or with a rectangle
// that is inverted or off the current screen size gives nothing.
std::optional<SavedRect> saved_rect(std::string_view ekr) {
    if (ekr.size() < 8) return std::nullopt;
    auto t = val2(ekr.substr(0, 2)), l = val2(ekr.substr(2, 2)), b = val2(ekr.substr(4, 2)),
         r = val2(ekr.substr(6, 2));
    if (!t || !l || !b || !r) return std::nullopt;
    if (*t < 0 || *l < 0 || *t > *b || *l > *r || *b > con::max_row() || *r > con::max_col())
        return std::nullopt;
    return SavedRect{*t, *l, *b, *r};
}

// A blank or malformed handle restores nothing, so passing "" leaves the screen unchanged.
void ZWIN(std::string_view ekr) {
    if (trim(ekr).empty()) return;
    auto rect = saved_rect(ekr);
    if (!rect) return;
    con::rest_screen(rect->top, rect->left, rect->bottom, rect->right, ekr.substr(8));
}

// Gives the first character, or a single NUL character for an empty code.
std::string KODY_RAMEK(std::string_view kod) {
    return kod.empty() ? std::string(1, '\0') : std::string(1, kod[0]);
}

// ---- progress bars -----------------------------------------------------------------------------

namespace {

// The bar runs from column 12 to 68 (12 + 57 - 1), inside the window's columns 10..70.
constexpr int kBarLength = 57;

// The picture " 999 % ".
std::string percent_text(double pct) { return " " + xb::format_number(pct, 3, 0) + " % "; }

// Opens a shadowed window over rows top..top+3 showing 0 % at column 35 and the empty bar two rows
// lower. The returned handle has to reach ZWIN to close it.
std::string open_bar(int top) {
    std::string ekr = ROZWIN(-2, top, 10, top + 3, 70, "", 39);
    out(top, 35, percent_text(0), K_SET_KOLOR(0, 39, 11));
    out(top + 2, 12, std::string(kBarLength, '-'), K_SET_KOLOR(0, 39, 1));
    return ekr;
}

// Example: done 29 of total 100 shows 29 % and trunc(29 * 57 / 100) = 16 bold dashes. A count
// beyond the total, a total of zero or less, or a value that is not finite shows 100 % with the
// full bar. The result is always true.
bool advance_bar(int top, double done, double total) {
    std::string pct = " 100 % ";
    int dashes = kBarLength;
    if (done <= total && total > 0 && std::isfinite(done) && std::isfinite(total)) {
        // done * 100 / total rather than done / total * 100: whole counts give whole shares
        // without a rounding error below them (29 of 100 is 29 %, not 28 %).
        pct = percent_text(std::trunc(done * 100 / total));
        dashes = int(std::clamp(std::trunc(done * kBarLength / total), 0.0, double(kBarLength)));
    }
    out(top, 35, pct, K_SET_KOLOR(0, 39, 11));
    // With no dash earned yet, only the percentage changes and the plain bar stays as open_bar
    // drew it.
    if (dashes > 0) out(top + 2, 12, std::string(size_t(dashes), '-'), K_BOLD(0, 39));
    return true;
}

}  // namespace

// Each pair shares a fixed row, 14 for the database bar and 19 for the progress bar. GODBASE and
// GOPROGRES draw into whatever window is open at that row, so they follow their INIT call, which
// sets the same window as COPYFILE's copy window.
std::string INITDBASE() { return open_bar(14); }
bool GODBASE(double ile_p, double ile_rek) { return advance_bar(14, ile_p, ile_rek); }
std::string INITPROGRES() { return open_bar(19); }
bool GOPROGRES(double ile_p, double ile_rek) { return advance_bar(19, ile_p, ile_rek); }

// ---- message window ------------------------------------------------------------------------------

std::string KOM(const xb::Value& napis, std::optional<int> kolor, bool czekac) {
    // The cursor place, cursor shape and colours are saved first and given back at the end,
    // whether or not the window waits.
    int row = con::row(), col = con::col();
    int shape = con::set_cursor(0);
    ColorState colours = K_SET_ZESTAW(kolor.value_or(38));
    K_NORM();

    std::string ekr;
    if (napis.is_array()) {
        auto& lines = napis.arr()->items;
        int w = 0;
        for (auto& line : lines) {
            // Each line is cut in the given array itself, and an entry that is not text becomes
            // "", so the caller's array comes back changed.
            line = line.is_text() ? xb::Value(cut74(line.text())) : xb::Value("");
            w = std::max(w, int(line.text().size()));
        }
        int n = int(lines.size());
        // Example: 3 lines of at most 40 columns give x = (80 - 44) / 2 = 18 and y = (25 - 5) / 2
        // = 10, so the window spans rows 9..14 and columns 18..61.
        int x = (80 - w - 4) / 2;
        int y = (25 - n - 2) / 2;
        // This keeps the last text row at 21 at most, with the bottom frame at 22 or higher.
        if (y + n > 21) y = 21 - n;
        // More than 20 lines would put the top row above the screen: the window starts at row 0
        // and shows the lines that fit above the last row.
        int shown = n;
        if (y < 1) {
            y = 1;
            // Example: 30 lines with a last row of 24 give y = 21 - 30, which is raised to 1, and
            // 22 lines are shown in a window over rows 0..23.
            shown = std::min(n, con::max_row() - 2);
        }
        ekr = ROZWIN(2, y - 1, x, y + shown + 1, x + w + 3, "Uwaga !");
        for (int i = 1; i <= shown; ++i) {
            const std::string& s = lines[size_t(i - 1)].text();
            // Each line is centred inside the w text columns.
            out(y + i, x + 2 + (w - int(s.size())) / 2, s);
        }
    } else {
        std::string s = cut74(napis.is_text() ? napis.text() : "Chwilowo nieokres`lone.");
        int len = int(s.size());
        // Example: a 20-column message gives x = 28, so the shadowed window spans columns 28..51
        // over rows 10..13, and the text sits on row 12.
        int x = (80 - len - 4) / 2;
        ekr = ROZWIN(-2, 10, x, 13, x + len + 3, "Uwaga !");
        out(12, x + 2, s);
    }

    // Without the wait, the window stays open, and the caller has to hand the returned handle to
    // ZWIN.
    if (czekac) {
        con::inkey(0);
        ZWIN(ekr);
    }
    K_SET_ZESTAW(colours);
    con::set_pos(row, col);
    con::set_cursor(shape);
    return ekr;
}

std::vector<std::string> wrap_lines(const std::vector<std::string>& lines, int width,
                                    const std::function<size_t(std::string_view)>& shown) {
    // A width below 1 is taken as 1. When no measure is given, columns are counted as bytes.
    const size_t w = size_t(std::max(width, 1));
    auto columns = [&](std::string_view t) { return shown ? shown(t) : t.size(); };
    std::vector<std::string> out;
    for (const auto& line : lines) {
        std::string_view rest = line;
        if (columns(rest) <= w) {
            out.emplace_back(rest);
            continue;
        }
        while (columns(rest) > w) {
            // The longest beginning that fits, in bytes (a character of no width of its own
            // stays with the one before it).
            size_t fit = w;
            // fit grows one byte at a time while the longer beginning still fits, so it ends at
            // the last byte count whose display width is within w.
            if (shown) {
                fit = 1;
                while (fit < rest.size() && shown(rest.substr(0, fit + 1)) <= w) ++fit;
            }
            // The search takes fit + 1 bytes, so a blank just past the fitting part still counts.
            // Example: "abc def" at width 3 cuts at the blank and gives "abc", then "def" once the
            // leading blank is dropped.
            size_t cut = rest.substr(0, fit + 1).find_last_of(' ');
            size_t next = cut;
            if (cut == std::string_view::npos || cut == 0) {
                // A word longer than the width: a path breaks after its last separator that
                // fits, so that a folder's or file's name is not split; any other word at the
                // width.
                size_t sep = rest.substr(0, fit).find_last_of("/\\");
                // Example: "C:\data\file" at width 8 has no blank, so it breaks after "C:\data\"
                // and keeps "file" whole.
                cut = next = sep != std::string_view::npos && sep > 0 ? sep + 1 : fit;
            } else {
                while (cut > 0 && rest[cut - 1] == ' ') --cut;
            }
            // A beginning made only of blanks would trim cut to zero and never shorten the rest; "
            // abcdef" at width 4 is cut at 4 instead.
            if (cut == 0) cut = next = fit;
            out.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(next);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
        if (!rest.empty()) out.emplace_back(rest);
    }
    return out;
}

// Shows the lines in colour set 37 and waits for a key before closing the window.
void warn_lines(std::initializer_list<std::string> lines) {
    std::vector<xb::Value> items;
    for (const auto& l : lines) items.emplace_back(l);
    KOM(xb::Value::array(std::move(items)), 37, true);
}

// ---- choice dialog -------------------------------------------------------------------------------

void SRODOWISKO(const ScreenEnv& env) {
    // Gives back the colour set, the cursor place and the cursor shape recorded in the ScreenEnv,
    // and is called on each way out of _ALERT.
    K_SET_ZESTAW(env.colours);
    con::set_pos(env.row, env.col);
    con::set_cursor(env.cursor);
}

namespace {

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Emptied is an array comment that had entries but kept no text entry once it was cut to 14 and
// its non-text entries were dropped; it still makes the window one row taller.
enum class Comment { None, Text, Lines, Emptied };

}  // namespace

// Items are numbered from 1. When dopusc is given, an item past its end counts as not allowed.
int SZUK_ACHOICE(const std::vector<std::string>& gdzie, int wybor, std::string_view klawisz,
                 const std::vector<bool>* dopusc, bool automat, bool szyb_szuk) {
    int n = int(gdzie.size());
    auto allowed = [&](int i) {
        return !dopusc || (size_t(i - 1) < dopusc->size() && (*dopusc)[size_t(i - 1)]);
    };
    // "UP" gives the last allowed item and "DOWN" the first, or wybor itself when no item is
    // allowed.
    if (klawisz == "UP") {
        for (int i = n; i >= 1; --i)
            if (allowed(i)) return i;
        return wybor;
    }
    if (klawisz == "DOWN") {
        for (int i = 1; i <= n; ++i)
            if (allowed(i)) return i;
        return wybor;
    }
    // Only the item is lowered, so klawisz has to be lower case to match. Example: klawisz "n"
    // matches "  Nie" after trimming.
    auto matches = [&](int i) {
        if (!allowed(i)) return false;
        std::string t = trim(gdzie[size_t(i - 1)]);
        return lower_ascii(t.substr(0, std::min(t.size(), klawisz.size()))) == klawisz;
    };
    if (szyb_szuk) {
        for (int i = 1; i <= n; ++i)
            if (matches(i)) return i;
        return wybor;
    }
    // With automat, counting stops at two matches; a single match pushes Enter, so the caller's
    // key loop accepts that item next.
    int count = 0;
    if (automat)
        for (int i = 1; i <= n && count < 2; ++i)
            if (matches(i)) ++count;
    auto found = [&](int i) {
        if (count == 1) con::put_key(con::K_ENTER);
        return i;
    };
    // The search starts after the current item and wraps round, so the current item is found last.
    // Example: with wybor 2 and matches at 2 and 3, it gives 3.
    for (int i = std::max(wybor + 1, 1); i <= n; ++i)
        if (matches(i)) return found(i);
    for (int i = 1; i <= std::min(wybor, n); ++i)
        if (matches(i)) return found(i);
    return wybor;
}

int _ALERT(const xb::Value& tekst, const xb::Value& options, const xb::Value& wybor,
           const xb::Value& czy_esc, const xb::Value& koment, const xb::Value&, const xb::Value&,
           const xb::Value&, const xb::Value& napis_ramka) {
    ScreenEnv env;
    env.colours = K_SET_ZESTAW(36);
    env.row = con::row();
    env.col = con::col();
    env.cursor = con::set_cursor(0);
    K_NORM();

    // Esc gives 0 unless czy_esc is .F., in which case it gives 1; a value that is not logical
    // counts as .T.
    bool esc_ends_with_0 = czy_esc.is_logical() ? czy_esc.logical() : true;
    std::string caption = napis_ramka.is_text() ? napis_ramka.text() : "Wybierz";

    if (!options.is_array()) {
        KOM(xb::Value("Bl`a`d przekazania parametru \"_OPTIONS\" !"), 37);
        SRODOWISKO(env);
        return 0;
    }

    std::string question = tekst.is_text() ? trim(display_text(tekst.text())) : std::string();
    if (question.empty()) question = "Wybierz";
    question = cut74(question);

    std::vector<std::string> opts;
    for (const auto& v : options.arr()->items)
        opts.push_back(v.is_text() ? display_text(trim(v.text())) : "???");

    // W is the width of the button row: each option plus its two marker columns, and two blanks
    // before the next one. Example: "Tak" and "Nie" give 7, then 12. Options that would pass 74
    // columns are dropped.
    int W = 0;
    size_t kept = 0;
    for (size_t i = 0; i < opts.size(); ++i) {
        int need = W + 2 + int(opts[i].size()) + (i + 1 == opts.size() ? 0 : 2);
        if (need > 74) break;
        W = need;
        ++kept;
    }
    if (kept == 0) {
        KOM(xb::Value("Bl`a`d przekazania parametru \"OPTIONS\" !"), 37);
        SRODOWISKO(env);
        return 0;
    }
    opts.resize(kept);
    int count = int(kept);

    // Checked as given: 3.7 is above three options.
    int choice = 1;
    if (wybor.is_number() && wybor.num() >= 1 && wybor.num() <= count) choice = int(wybor.num());

    Comment kind = Comment::None;
    std::vector<std::string> lines;
    if (koment.is_text()) {
        kind = Comment::Text;
        lines.push_back(cut74(display_text(koment.text())));
    } else if (koment.is_array() && !koment.arr()->items.empty()) {
        // The comment lines are worked on in the caller's array.
        auto& items = koment.arr()->items;
        // The caller's array is cut to 14 entries and loses its non-text entries, and each kept
        // entry is replaced by its cut form.
        if (items.size() > 14) items.resize(14);
        std::erase_if(items, [](const xb::Value& v) { return !v.is_text(); });
        for (auto& v : items) {
            v = xb::Value(cut74(display_text(v.text())));
            lines.push_back(v.text());
        }
        kind = lines.empty() ? Comment::Emptied : Comment::Lines;
    }

    int w = std::max(W, int(question.size()));
    for (const auto& l : lines) w = std::max(w, int(l.size()));

    // Example with 4 comment lines: top 6, the comment on rows 8..11, the question on 13, the
    // buttons on 15, and the bottom at 17.
    int top = 8, bottom = 14, first_line = 0, qrow = 10, brow = 12;
    if (kind == Comment::Text) {
        top = 7, bottom = 15, first_line = 9, qrow = 11, brow = 13;
    } else if (kind == Comment::Lines) {
        int n = int(lines.size());
        top = (16 - n) / 2;
        bottom = top + n + 7;
        first_line = top + 2;
        qrow = top + n + 3;
        brow = top + n + 5;
    } else if (kind == Comment::Emptied) {
        bottom = 15;
    }

    // The window is centred: a text width of 12 gives L = 32, so the window spans columns 32..47.
    int L = (80 - w - 4) / 2;
    std::string ekr = ROZWIN(-2, top, L, bottom, L + w + 3, caption, 36);
    for (size_t i = 0; i < lines.size(); ++i) out(first_line + int(i), L + 2, padc(lines[i], w));
    out(qrow, L + 2, padc(question, w));

    std::vector<int> start(kept);
    // The first button is centred within the text width, and each following one starts four
    // columns after the previous option's text ends.
    start[0] = L + 2 + (w - W) / 2;
    for (size_t i = 1; i < kept; ++i) start[i] = start[i - 1] + int(opts[i - 1].size()) + 2 + 2;

    // With shadows on, each button gets a shadow character after its right end and a row of them
    // under it, offset by one column.
    if (K_DAJ_CIEN()) {
        std::string shadow = "N/" + active_palette().colour(36, 2);
        for (size_t i = 0; i < kept; ++i) {
            int len = int(opts[i].size()) + 2;
            out(brow, start[i] + len, "\xDC", shadow);
            out(brow + 1, start[i] + 1, std::string(size_t(len), '\xDF'), shadow);
        }
    }

    std::string hi = K_SET_KOLOR(0, 36, 3), lo = K_INV(0, 36);
    int result = 0;
    bool escaped = false;
    for (;;) {
        for (size_t i = 0; i < kept; ++i) {
            // The chosen option is drawn between two markers in the highlight colour, and the
            // others between blanks in the inverse colour.
            if (int(i) + 1 == choice)
                out(brow, start[i], "\x10" + opts[i] + "\x11", hi);
            else
                out(brow, start[i], " " + opts[i] + " ", lo);
        }
        int k = con::inkey(0);
        if (k == con::K_ENTER) {
            result = choice;
            break;
        }
        if (k == con::K_ESC) {
            escaped = true;
            break;
        }
        switch (k) {
            case con::K_HOME: choice = 1; break;
            case con::K_END: choice = count; break;
            case con::K_LEFT:
            case con::K_UP:
            case con::K_PGUP:
            // Arrow and page keys move by one and wrap round, so Left on the first option goes to
            // the last.
            case con::K_CTRL_PGUP: choice = choice > 1 ? choice - 1 : count; break;
            case con::K_RIGHT:
            case con::K_DOWN:
            case con::K_PGDN:
            case con::K_CTRL_PGDN: choice = choice < count ? choice + 1 : 1; break;
            default:
                // A printable key jumps to the next option that starts with that letter, lowered.
                // When only one option matches, SZUK_ACHOICE pushes Enter, so the next inkey ends
                // the loop with that option.
                if (k >= 32 && k <= 255)
                    choice = SZUK_ACHOICE(opts, choice, lower_ascii(std::string(1, char(k))),
                                          nullptr, true, false);
                break;
        }
    }

    // The window is closed and the caller's screen state given back before either result leaves.
    ZWIN(ekr);
    SRODOWISKO(env);
    if (escaped) return esc_ends_with_0 ? 0 : 1;
    return result;
}

namespace {
bool decyzja(const xb::Value& par, const xb::Value& tekst, const xb::Value& koment,
             const xb::Value& dzwiek) {
    // "Tak" is preselected only when par is .T.; otherwise "Nie" is. An empty Esc value lets Esc
    // give 0, so only the choice of "Tak" returns true.
    int start = par.is_logical() && par.logical() ? 1 : 2;
    xb::Value opts = xb::Value::array({xb::Value("Tak"), xb::Value("Nie")});
    return _ALERT(tekst, opts, xb::Value(start), {}, koment, dzwiek) == 1;
}
}  // namespace

bool DECYZJA(bool par, std::string_view tekst, const xb::Value& koment, const xb::Value& dzwiek) {
    return decyzja(xb::Value(par), xb::Value(tekst), koment, dzwiek);
}

// ---- the registered forms ---------------------------------------------------------------------------

xb::Value ROZWIN(xb::Args& a) {
    std::string tekst = a[5].is_text() ? a[5].text() : std::string();
    // The kind is compared as it is: a fraction makes it none of the named kinds.
    return xb::Value(ROZWIN(a[0].is_number() ? a[0].num() : 0, opt_int(a[1]).value_or(0),
                            opt_int(a[2]).value_or(0), opt_int(a[3]).value_or(0),
                            opt_int(a[4]).value_or(0), tekst, opt_int(a[6]),
                            a[7].is_logical() && a[7].logical()));
}

xb::Value ZWIN(xb::Args& a) {
    if (a[0].is_text()) ZWIN(a[0].text());
    return {};
}

xb::Value KODY_RAMEK(xb::Args& a) { return xb::Value(KODY_RAMEK(a[0].as_text())); }

xb::Value K_DAJ_NOWE(xb::Args&) { return xb::Value::array(); }

xb::Value INITDBASE(xb::Args&) { return xb::Value(INITDBASE()); }
xb::Value GODBASE(xb::Args& a) { return xb::Value(GODBASE(a[0].as_num(0), a[1].as_num(0))); }
xb::Value INITPROGRES(xb::Args&) { return xb::Value(INITPROGRES()); }
xb::Value GOPROGRES(xb::Args& a) { return xb::Value(GOPROGRES(a[0].as_num(0), a[1].as_num(0))); }

xb::Value KOM(xb::Args& a) {
    // The window waits unless the third argument is exactly .F.; nil or any other value waits.
    bool czekac = !(a[2].is_logical() && !a[2].logical());
    return xb::Value(KOM(a[0], opt_int(a[1]), czekac));
}

xb::Value _ALERT(xb::Args& a) {
    return xb::Value(_ALERT(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]));
}

// Reads the comment from the fifth argument and the sound from the sixth; the third and fourth are
// not read.
xb::Value DECYZJA(xb::Args& a) { return xb::Value(decyzja(a[0], a[1], a[4], a[5])); }

xb::Value SZUK_ACHOICE(xb::Args& a) {
    std::vector<std::string> items;
    if (a[0].is_array())
        for (const auto& v : a[0].arr()->items) items.push_back(v.as_text());
    std::vector<bool> allowed;
    const std::vector<bool>* dopusc = nullptr;
    if (a[3].is_array()) {
        // An entry of the allowed array that is not logical counts as not allowed.
        for (const auto& v : a[3].arr()->items) allowed.push_back(v.is_logical() && v.logical());
        dopusc = &allowed;
    }
    // Quick search is on for any sixth argument that is not nil, including .F.
    return xb::Value(SZUK_ACHOICE(items, opt_int(a[1]).value_or(0), a[2].as_text(), dopusc,
                                  a[4].is_logical() && a[4].logical(), !a[5].is_nil()));
}

namespace {
// These functions are registered through this namespace-scope Registrar object, not through a
// function the engine calls.
const xb::Registrar zastepcz_functions{{
    {"ROZWIN", ROZWIN},
    {"ZWIN", ZWIN},
    {"KODY_RAMEK", KODY_RAMEK},
    {"K_DAJ_NOWE", K_DAJ_NOWE},
    {"INITDBASE", INITDBASE},
    {"GODBASE", GODBASE},
    {"INITPROGRES", INITPROGRES},
    {"GOPROGRES", GOPROGRES},
    {"KOM", KOM},
    {"_ALERT", _ALERT},
    {"DECYZJA", DECYZJA},
    {"SZUK_ACHOICE", SZUK_ACHOICE},
}};
}  // namespace

}  // namespace patch
