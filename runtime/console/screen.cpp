// The console's screen, colours, output, boxes, saved images, cursor and keyboard.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "console_state.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/stdfn.h"

namespace xb::con {

// ---- state ------------------------------------------------------------------------------------

State& state() {
    // A function-local static, so the whole process shares one State, built on the first call;
    // every accessor below reaches it through here.
    static State s;
    return s;
}

// Cells are kept row by row in one vector of rows*cols, with the product taken in size_t; at(r, c)
// is used everywhere as the cell at row r, column c of that layout.
Screen::Screen(int rows, int cols) : rows_(rows), cols_(cols), cells_(size_t(rows) * cols) {}

void Screen::resize(int rows, int cols) {
    // Builds the new grid before touching cells_, so at() still reads the old layout while
    // copying. Only the top-left overlap survives: going from 25x80 to 30x100 keeps all 2000 old
    // cells in place and leaves the rest default-built.
    std::vector<Cell> n(size_t(rows) * cols);
    for (int r = 0; r < std::min(rows, rows_); ++r)
        for (int c = 0; c < std::min(cols, cols_); ++c) n[size_t(r) * cols + c] = at(r, c);
    cells_ = std::move(n);
    rows_ = rows;
    cols_ = cols;
    // The cursor is pulled back only if it now lies beyond the last row or column.
    cursor_row = std::min(cursor_row, rows - 1);
    cursor_col = std::min(cursor_col, cols - 1);
}

void Screen::fill(Cell c) { std::fill(cells_.begin(), cells_.end(), c); }

Screen& screen() { return state().screen; }
int max_row() { return screen().rows() - 1; }
int max_col() { return screen().cols() - 1; }

// Hands the previous back end back to the caller. The screen is never smaller than 25x80: a 24x132
// terminal gives a 25x132 buffer. A new back end is shown the whole screen at once; passing null
// only detaches, leaving the buffer as it is.
std::unique_ptr<Backend> set_backend(std::unique_ptr<Backend> b) {
    State& s = state();
    std::unique_ptr<Backend> old = std::move(s.backend);
    s.backend = std::move(b);
    if (s.backend) {
        int rows = std::max(25, s.backend->rows());
        int cols = std::max(80, s.backend->cols());
        if (rows != s.screen.rows() || cols != s.screen.cols()) s.screen.resize(rows, cols);
        s.backend->present(s.screen);
    }
    return old;
}

Backend* backend() { return state().backend.get(); }

void reset() {
    State& s = state();
    // 0x07 is foreground 7 on background 0 in the f | b<<4 layout that parse_pair builds.
    s.screen.fill(Cell{' ', 0x07});
    s.screen.cursor_row = s.screen.cursor_col = 0;
    s.screen.cursor_shape = 1;
    std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), s.colors);
    s.blink = true;
    // The nesting count is zeroed before the refresh below, or a pending disp_begin would swallow
    // it.
    s.disp_count = 0;
    s.buffer.clear();
    s.last_key = 0;
    s.bindings.clear();
    reset_printer();
    refresh();
}

void refresh() {
    State& s = state();
    // While a disp_begin is open nothing is presented; the matching disp_end presents once.
    if (s.disp_count == 0 && s.backend) s.backend->present(s.screen);
}

void disp_begin() { ++state().disp_count; }
void disp_end() {
    State& s = state();
    // An extra disp_end at zero is ignored. With begin, begin, end, end, only the last end
    // presents.
    if (s.disp_count > 0 && --s.disp_count == 0) refresh();
}
int disp_count() { return state().disp_count; }

// ---- colours ------------------------------------------------------------------------------------

namespace {

// Indexed by the 3-bit colour with B=1, G=2, R=4, the same bits parse_half ORs together, so
// pair_string output parses back.
const char* const kColorNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// One side of a foreground/background pair; ok turns false on an unknown letter or a number above
// 15, and parse_pair then drops the whole pair.
struct Half {
    int color = 0;
    bool bright = false, blink = false, underline = false, inverse = false, blank = false;
    bool ok = true;
};

// A leading number gives colour and brightness, and letters are ORed on after it: "14" is colour
// 6, bright; "GR+" is 2|4 = 6, bright; "1G" is 1|2 = 3. 'N' adds nothing, and spaces are skipped.
Half parse_half(std::string_view s) {
    Half h;
    s = trim(s);
    bool digits = !s.empty() && std::isdigit(static_cast<unsigned char>(s.front()));
    if (digits) {
        int n = 0;
        size_t i = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
        if (n > 15) h.ok = false;
        h.color = n & 7;
        h.bright = (n & 8) != 0;
        s.remove_prefix(i);
    }
    for (char ch : s) {
        switch (std::toupper(static_cast<unsigned char>(ch))) {
            case 'N': break;
            case 'B': h.color |= 1; break;
            case 'G': h.color |= 2; break;
            case 'R': h.color |= 4; break;
            case 'W': h.color |= 7; break;
            case 'U': h.underline = true; break;
            case 'I': h.inverse = true; break;
            case 'X': h.blank = true; break;
            case '+': h.bright = true; break;
            case '*': h.blink = true; break;
            case ' ': break;
            default: h.ok = false;
        }
    }
    return h;
}

}  // namespace

// Without a slash the background is a default Half, colour 0. Worked example: "W+/B" gives f=7,
// b=1, a=0x17, and bright adds 0x08 for 0x1F. Inverse forces 0 on 7, blank forces 0 on 0. Blink
// and a bright background share bit 0x80. Any bad side returns def unchanged.
Attr parse_pair(std::string_view colour_text, Attr def) {
    colour_text = trim(colour_text);
    if (colour_text.empty()) return def;
    size_t slash = colour_text.find('/');
    Half fg = parse_half(colour_text.substr(0, slash));
    Half bg = slash == std::string_view::npos ? Half{} : parse_half(colour_text.substr(slash + 1));
    if (!fg.ok || !bg.ok) return def;
    int f = fg.color, b = bg.color;
    if (fg.inverse || bg.inverse) {
        f = 0;
        b = 7;
    }
    if (fg.underline) f = 1;  // underline shows as blue on a colour screen
    if (fg.blank || bg.blank) f = b = 0;
    int a = f | (b << 4);
    if (fg.bright) a |= 0x08;
    if (fg.blink || bg.blink || bg.bright) a |= 0x80;
    return Attr(a);
}

// Picks the slot-th comma-separated entry. In "W/N,N/W", slot 1 is "N/W". If there are too few
// commas, or the entry is empty, the result is def.
Attr pick_pair(std::string_view colour_text, int slot, Attr def) {
    for (int i = 0; i < slot; ++i) {
        size_t comma = colour_text.find(',');
        if (comma == std::string_view::npos) return def;
        colour_text.remove_prefix(comma + 1);
    }
    return parse_pair(colour_text.substr(0, colour_text.find(',')), def);
}

// Brightness and the 0x80 bit are both written on the foreground side, and only the low three bits
// of the background are named: 0x1F gives "W+/B".
std::string pair_string(Attr a) {
    std::string s = kColorNames[a & 7];
    if (a & 0x08) s += '+';
    if (a & 0x80) s += '*';
    s += '/';
    s += kColorNames[(a >> 4) & 7];
    return s;
}

std::string set_color() {
    const State& s = state();
    std::string out;
    // Always exactly five slots, joined by commas.
    for (int i = 0; i < 5; ++i) {
        if (i) out += ',';
        out += pair_string(s.colors[i]);
    }
    return out;
}

std::string set_color(std::string_view colour_text) {
    // The old setting is captured before any change, so callers can restore it later.
    std::string old = set_color();
    State& s = state();
    if (trim(colour_text).empty()) {
        std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), s.colors);
        return old;
    }
    // Each entry is parsed against its slot's current value, so an empty or invalid entry keeps
    // that slot as it is. Missing trailing entries leave their slots alone, and anything after the
    // fifth entry is ignored.
    for (int i = 0; i < 5; ++i) {
        size_t comma = colour_text.find(',');
        s.colors[i] = parse_pair(colour_text.substr(0, comma), s.colors[i]);
        if (comma == std::string_view::npos) break;
        colour_text.remove_prefix(comma + 1);
    }
    return old;
}

// Out-of-range slots are clamped: 7 reads slot 4, and -1 reads slot 0.
Attr color_attr(int slot) { return state().colors[std::clamp(slot, 0, 4)]; }

bool set_blink() { return state().blink; }
bool set_blink(bool on) {
    bool old = state().blink;
    state().blink = on;
    // Presented again because the back end reads the blink flag to decide how bit 0x80 is drawn.
    refresh();
    return old;
}

bool is_color() {
    const Backend* b = backend();
    // Without a back end a colour screen is assumed.
    return b ? b->is_color() : true;
}

// ---- output -------------------------------------------------------------------------------------

namespace {
// Uses only the first entry of the colour text; an empty or invalid entry falls back to the
// standard colour in slot 0.
Attr color_or_standard(std::string_view color) { return pick_pair(color, 0, color_attr(0)); }
}  // namespace

// Clips instead of wrapping: a row off the screen writes nothing, columns left of 0 are skipped,
// and writing stops at the right edge. Nothing is presented here; callers refresh.
void put_text(int row, int col, std::string_view bytes, Attr attr) {
    Screen& sc = screen();
    if (row < 0 || row >= sc.rows()) return;
    for (size_t i = 0; i < bytes.size(); ++i) {
        int c = col + int(i);
        if (c >= sc.cols()) break;
        if (c < 0) continue;
        sc.at(row, c) = Cell{uint8_t(bytes[i]), attr};
    }
}

std::string display_text(const Value& v) {
    switch (v.type()) {
        case Type::Text: return v.text();
        case Type::Number: return str_number(v);
        case Type::Logical: return v.logical() ? "T" : "F";
        case Type::Nil: return "NIL";
        case Type::Date: return xb::dtoc(v.jd());
        // Any other type displays as an empty string.
        default: return {};
    }
}

std::string transform(const Value& v, std::string_view picture) {
    // The picture formatting is done by the runtime's TRANSFORM function, called by name.
    Value r = xb::call("TRANSFORM", {v, Value(picture)});
    return r.as_text();
}

void dev_pos(int row, int col) {
    if (device_is_printer()) {
        printer_pos(row, col);
        return;
    }
    // set_pos clamps to the screen, so an off-screen position lands on the nearest edge.
    set_pos(row, col);
}

namespace {
void out_at_cursor(const std::string& text, Attr attr) {
    Screen& sc = screen();
    put_text(sc.cursor_row, sc.cursor_col, text, attr);
    // The cursor advances by the text length but stops at the last column: at column 75 on an
    // 80-column screen, 10 characters leave it at 79, and the tail is clipped.
    sc.cursor_col = std::min(sc.cursor_col + int(text.size()), sc.cols() - 1);
    refresh();
}
}  // namespace

void dev_out(const Value& v, std::string_view color) {
    std::string text = display_text(v);
    if (device_is_printer()) {
        // The printer path ignores the colour.
        print_text(text);
        return;
    }
    out_at_cursor(text, color_or_standard(color));
}

void dev_out_pict(const Value& v, std::string_view picture, std::string_view color) {
    if (trim(picture).empty()) {
        dev_out(v, color);
        return;
    }
    std::string text = con::transform(v, picture);
    if (device_is_printer()) {
        print_text(text);
        return;
    }
    out_at_cursor(text, color_or_standard(color));
}

void say(int row, int col, const Value& v, std::string_view picture, std::string_view color) {
    dev_pos(row, col);
    dev_out_pict(v, picture, color);
}

void disp_out(const Value& v, std::string_view color) {
    // Always writes to the screen, whatever device is selected.
    out_at_cursor(display_text(v), color_or_standard(color));
}

void cls() {
    Screen& sc = screen();
    // Clears in the standard colour of slot 0, not in the reset attribute.
    sc.fill(Cell{' ', color_attr(0)});
    sc.cursor_row = sc.cursor_col = 0;
    refresh();
}

// The clipped rectangle is snapshotted first, so overlapping moves read original cells. Cell (r,
// c) takes the cell at (r+vert, c+horiz), so a positive vert moves content up: with h=3 and
// vert=1, rows 0 and 1 get old rows 1 and 2, and row 2 is blanked. vert=horiz=0 clears the region.
void scroll(int top, int left, int bottom, int right, int vert, int horiz) {
    Screen& sc = screen();
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, sc.rows() - 1);
    right = std::min(right, sc.cols() - 1);
    if (top > bottom || left > right) return;
    Cell blank{' ', color_attr(0)};
    int h = bottom - top + 1, w = right - left + 1;
    std::vector<Cell> copy;
    copy.reserve(size_t(h) * w);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) copy.push_back(sc.at(r, c));
    bool clear = vert == 0 && horiz == 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int sr = r + vert, scol = c + horiz;
            bool in = !clear && sr >= 0 && sr < h && scol >= 0 && scol < w;
            sc.at(top + r, left + c) = in ? copy[size_t(sr) * w + scol] : blank;
        }
    refresh();
}

void disp_box(int top, int left, int bottom, int right, std::string_view frame,
              std::string_view color) {
    Screen& sc = screen();
    // Reversed corners are accepted by swapping them.
    if (top > bottom) std::swap(top, bottom);
    if (left > right) std::swap(left, right);
    Attr a = color_or_standard(color);
    // A frame shorter than needed repeats its last character, so "*" draws every side with '*'.
    auto ch = [&](size_t i) -> uint8_t {
        if (frame.empty()) return ' ';
        return uint8_t(i < frame.size() ? frame[i] : frame.back());
    };
    auto put = [&](int r, int c, uint8_t b) {
        if (sc.inside(r, c)) sc.at(r, c) = Cell{b, a};
    };
    // Frame positions: 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6
    // bottom-left, 7 left, 8 fill. A one-row box uses only 1, and a one-column box uses only 3.
    if (!frame.empty()) {
        if (top == bottom) {
            for (int c = left; c <= right; ++c) put(top, c, ch(1));
        } else if (left == right) {
            for (int r = top; r <= bottom; ++r) put(r, left, ch(3));
        } else {
            put(top, left, ch(0));
            put(top, right, ch(2));
            put(bottom, right, ch(4));
            put(bottom, left, ch(6));
            for (int c = left + 1; c < right; ++c) {
                put(top, c, ch(1));
                put(bottom, c, ch(5));
            }
            for (int r = top + 1; r < bottom; ++r) {
                put(r, right, ch(3));
                put(r, left, ch(7));
            }
        }
    }
    // The inside is filled only when a ninth character is given. An empty frame blanks the whole
    // rectangle, border included, with spaces.
    if (frame.size() >= 9 || frame.empty()) {
        uint8_t f = frame.size() >= 9 ? uint8_t(frame[8]) : ' ';
        int r0 = frame.empty() ? top : top + 1, r1 = frame.empty() ? bottom : bottom - 1;
        int c0 = frame.empty() ? left : left + 1, c1 = frame.empty() ? right : right - 1;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) put(r, c, f);
    }
    // The cursor is left just inside the top-left corner.
    sc.cursor_row = std::min(top + 1, sc.rows() - 1);
    sc.cursor_col = std::min(left + 1, sc.cols() - 1);
    refresh();
}

void disp_box(int top, int left, int bottom, int right, int kind, std::string_view color) {
    // Kinds 2, 3 and 4 choose their frames; every other value gives the single frame.
    const char* f = kind == 2 ? B_DOUBLE : kind == 3 ? B_SINGLE_DOUBLE : kind == 4 ? B_DOUBLE_SINGLE : B_SINGLE;
    disp_box(top, left, bottom, right, std::string_view(f), color);
}

// A negative bottom or right means the last row or column. Each cell becomes two bytes, character
// then attribute, so a full 25x80 screen yields 4000 bytes; a rectangle that clips away to nothing
// yields an empty string.
std::string save_screen(int top, int left, int bottom, int right) {
    Screen& sc = screen();
    if (bottom < 0) bottom = sc.rows() - 1;
    if (right < 0) right = sc.cols() - 1;
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, sc.rows() - 1);
    right = std::min(right, sc.cols() - 1);
    std::string out;
    if (top > bottom || left > right) return out;
    out.reserve(size_t(bottom - top + 1) * (right - left + 1) * 2);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            out += char(sc.at(r, c).ch);
            out += char(sc.at(r, c).attr);
        }
    return out;
}

void rest_screen(int top, int left, int bottom, int right, std::string_view image) {
    Screen& sc = screen();
    if (bottom < 0) bottom = sc.rows() - 1;
    if (right < 0) right = sc.cols() - 1;
    // The image's layout follows the rectangle asked for, also where it leaves the screen.
    size_t i = 0;
    // The rectangle is walked unclipped, so cells off the screen still consume their two bytes
    // while the rest keep their positions.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, i += 2) {
            // When the image runs out, cells already written stay and the call ends early; a
            // trailing odd byte is ignored.
            if (i + 1 >= image.size()) {
                refresh();
                return;
            }
            if (sc.inside(r, c)) sc.at(r, c) = Cell{uint8_t(image[i]), Attr(image[i + 1])};
        }
    refresh();
}

int row() { return screen().cursor_row; }
int col() { return screen().cursor_col; }

void set_pos(int r, int c) {
    Screen& sc = screen();
    // A position of (30, 100) on 25x80 becomes (24, 79).
    sc.cursor_row = std::clamp(r, 0, sc.rows() - 1);
    sc.cursor_col = std::clamp(c, 0, sc.cols() - 1);
    refresh();
}

int set_cursor() { return screen().cursor_shape; }
int set_cursor(int shape) {
    int old = screen().cursor_shape;
    screen().cursor_shape = std::clamp(shape, 0, 4);
    refresh();
    return old;
}

// ---- keyboard -----------------------------------------------------------------------------------

int function_key(int n, int mod) {
    // Out-of-range keys or modifiers give 0. Unmodified F1 is K_F1, and F2..F10 give -1..-9. With
    // a modifier, F1..F10 give -(mod*10 + n-1): shift+F1 is -10, mod 2 with F10 is -29. F11 and
    // F12 give -40 and -41, or -(40 + 2*mod + n-11), so mod 3 with F12 is -47.
    if (n < 1 || n > 12 || mod < 0 || mod > 3) return 0;
    if (n <= 10) {
        if (mod == 0) return n == 1 ? K_F1 : -(n - 1);
        return -(mod * 10 + n - 1);
    }
    return mod == 0 ? -(40 + n - 11) : -(40 + mod * 2 + n - 11);
}

int alt_key(char c) {
    // PC scan codes of the letters and digits.
    static const int letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    // Case does not matter: 'a' and 'A' both give 256+30 = 286. Digits 1..9 give 376..384, '0'
    // gives 385, and anything else gives 0.
    if (u >= 'A' && u <= 'Z') return 256 + letters[u - 'A'];
    if (u >= '1' && u <= '9') return 376 + (u - '1');
    if (u == '0') return 385;
    return 0;
}

namespace {
// Callers must check that the buffer is not empty first.
int take_key(State& s) {
    int k = s.buffer.front();
    s.buffer.pop_front();
    return k;
}
int note(int k) {
    // A zero, meaning no key, never overwrites the last key.
    if (k != 0) state().last_key = k;
    return k;
}
}  // namespace

int inkey() {
    State& s = state();
    // Typed-ahead keys are served before the back end is asked. The screen is refreshed before any
    // read, so the user sees the current state while keys are read.
    if (!s.buffer.empty()) return note(take_key(s));
    if (!s.backend) return 0;
    refresh();
    auto k = s.backend->read_key(0);
    return note(k ? *k : 0);
}

int inkey(double seconds) {
    State& s = state();
    if (!s.buffer.empty()) return note(take_key(s));
    if (!s.backend) {
        // Without a keyboard a timed wait returns 0 at once, but an endless wait would never end,
        // so it raises.
        if (seconds > 0) return 0;
        throw Error(ErrCode::Unsupported, "no keyboard", "INKEY");
    }
    refresh();
    if (seconds <= 0) {
        for (;;) {
            auto k = s.backend->read_key(-1);
            if (k) return note(*k);
        }
    }
    // Seconds are rounded to milliseconds: 1.5 gives 1500, while 0.0004 gives 0 and only polls.
    auto k = s.backend->read_key(int(seconds * 1000 + 0.5));
    return note(k ? *k : 0);
}

int last_key() { return state().last_key; }
void set_last_key(int k) { state().last_key = k; }

int next_key() {
    State& s = state();
    if (s.buffer.empty() && s.backend) {
        auto k = s.backend->read_key(0);
        // A key peeked from the back end moves into the buffer, so the next inkey returns the same
        // key; last_key is not touched.
        if (k) s.buffer.push_back(*k);
    }
    return s.buffer.empty() ? 0 : s.buffer.front();
}

void keyboard(std::string_view text) {
    State& s = state();
    s.buffer.clear();
    // Replaces the typeahead; each byte is queued as 0..255, never negative.
    for (char c : text) s.buffer.push_back(static_cast<unsigned char>(c));
}

void put_key(int key) { state().buffer.push_back(key); }
void clear_typeahead() { state().buffer.clear(); }
void tone() {
    if (state().backend) state().backend->beep();
}

Value set_key(int key, const Value& block) {
    State& s = state();
    Value old = get_key(key);
    // Any non-block value removes the binding. The previous binding, or NIL, is returned.
    if (block.is_block())
        s.bindings[key] = block;
    else
        s.bindings.erase(key);
    return old;
}

Value get_key(int key) {
    const State& s = state();
    auto it = s.bindings.find(key);
    return it == s.bindings.end() ? Value() : it->second;
}

KeyBindings save_keys() {
    KeyBindings kb;
    // Copies the bindings in the map's iteration order; restore_keys replaces every current
    // binding with the saved set.
    for (const auto& [k, v] : state().bindings) kb.items.emplace_back(k, v);
    return kb;
}

void restore_keys(const KeyBindings& saved) {
    State& s = state();
    s.bindings.clear();
    for (const auto& [k, v] : saved.items) s.bindings[k] = v;
}

bool run_key_binding(int key, std::string_view readvar) {
    Value b = get_key(key);
    if (!b.is_block()) return false;
    // The block gets three arguments: an empty string, 0 and the read variable's name. Its result
    // is discarded.
    Value args[3] = {Value(""), Value(0), Value(readvar)};
    b.block()->eval(args);
    return true;
}

namespace {
// Adapts a std::function to Block; text() returns the text given at construction, not one derived
// from the function.
class FnBlock : public Block {
public:
    FnBlock(std::function<Value(std::span<const Value>)> fn, std::string text)
        : fn_(std::move(fn)), text_(std::move(text)) {}
    Value eval(std::span<const Value> args) const override { return fn_(args); }
    std::string text() const override { return text_; }

private:
    std::function<Value(std::span<const Value>)> fn_;
    std::string text_;
};
}  // namespace

BlockRef make_block(std::function<Value(std::span<const Value>)> fn, std::string text) {
    // The returned block is shared, so every copy of the reference runs the same function.
    return std::make_shared<FnBlock>(std::move(fn), std::move(text));
}

}  // namespace xb::con
