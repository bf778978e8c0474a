// The virtual console for tests: a back end that keeps the presented screen and reads keys
// from a script.
#include "xb/con/virtual.h"

#include "xb/codepage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

namespace xb::con {

namespace {

// Upper-cases byte by byte so that key names match in any case. The cast to unsigned char keeps
// bytes above 127 from reaching toupper as negative values.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Built once, on first use. Several names share a code (SHTAB and SH+TAB, BS and BACKSPACE), and
// key_name relies on its exclusions to pick one display name per code.
const std::unordered_map<std::string, int>& named_keys() {
    static const std::unordered_map<std::string, int> m = {
        {"ENTER", K_ENTER}, {"ESC", K_ESC}, {"TAB", K_TAB}, {"SHTAB", K_SH_TAB},
        {"SH+TAB", K_SH_TAB}, {"BS", K_BS}, {"BACKSPACE", K_BS}, {"INS", K_INS},
        {"DEL", K_DEL}, {"HOME", K_HOME}, {"END", K_END}, {"UP", K_UP}, {"DOWN", K_DOWN},
        {"LEFT", K_LEFT}, {"RIGHT", K_RIGHT}, {"PGUP", K_PGUP}, {"PGDN", K_PGDN},
        {"SPACE", K_SPACE}, {"CTRL+PGUP", K_CTRL_PGUP}, {"CTRL+PGDN", K_CTRL_PGDN},
        {"CTRL+HOME", K_CTRL_HOME}, {"CTRL+END", K_CTRL_END}, {"CTRL+LEFT", K_CTRL_LEFT},
        {"CTRL+RIGHT", K_CTRL_RIGHT}, {"CTRL+ENTER", K_CTRL_RET}, {"CTRL+BS", K_CTRL_BS},
        {"CTRL+INS", K_CTRL_INS},
        {"CTRL+DEL", K_CTRL_DEL},
    };
    return m;
}

// Tries, in order: the named table, then "#" with a decimal code, then an optional
// SH+/SHIFT+/CTRL+/ALT+ prefix followed by F1..F12 or one character. For example, "ctrl+c" is not
// in the table, so mod becomes 2, rest becomes "C", and the result is 3. Any other name throws.
int key_from_name(const std::string& name) {
    std::string u = upper(name);
    auto it = named_keys().find(u);
    if (it != named_keys().end()) return it->second;
    if (u.size() > 1 && u[0] == '#') {
        char* end = nullptr;
        // The code is used only when the whole rest parses as a number. "#12x" falls through to
        // the prefix checks and ends in the exception.
        long v = std::strtol(u.c_str() + 1, &end, 10);
        if (end && *end == 0) return int(v);
    }
    int mod = 0;
    std::string rest = u;
    if (rest.rfind("SH+", 0) == 0 || rest.rfind("SHIFT+", 0) == 0) {
        mod = 1;
        // Cutting after the first '+' handles both prefix lengths, "SH+" and "SHIFT+".
        rest = rest.substr(rest.find('+') + 1);
    } else if (rest.rfind("CTRL+", 0) == 0) {
        mod = 2;
        rest = rest.substr(5);
    } else if (rest.rfind("ALT+", 0) == 0) {
        mod = 3;
        rest = rest.substr(4);
    }
    // Only F followed by digits alone, from 1 to 12, is a function key. "F13" and "F1X" fall
    // through and end in the exception.
    if (rest.size() >= 2 && rest[0] == 'F' && std::isdigit(static_cast<unsigned char>(rest[1]))) {
        int n = std::atoi(rest.c_str() + 1);
        if (rest.find_first_not_of("0123456789", 1) == std::string::npos && n >= 1 && n <= 12)
            return function_key(n, mod);
    }
    if (rest.size() == 1) {
        char c = rest[0];
        // Ctrl with a letter gives the control code 1..26, for example Ctrl+A gives 1. A single
        // character with no prefix, or with SH+, is not accepted.
        if (mod == 2 && c >= 'A' && c <= 'Z') return c - 'A' + 1;
        // A zero from alt_key is taken to mean the character has no Alt code.
        if (mod == 3 && alt_key(c)) return alt_key(c);
    }
    throw std::invalid_argument("unknown key name in key script: {" + name + "}");
}

}  // namespace

// Plain characters become their byte values, "{{" is a literal brace, and "{name}" or "{name*n}"
// is a named key repeated n times. "{Wait}" becomes an empty entry. For example,
// "ab{Enter*2}{Wait}" gives 'a', 'b', Enter, Enter, and one empty entry. A lone '}' is an ordinary
// character.
std::vector<std::optional<int>> parse_key_script(std::string_view script) {
    std::vector<std::optional<int>> out;
    for (size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (c != '{') {
            // The cast makes bytes above 127 come out as 128..255 rather than negative.
            out.push_back(static_cast<unsigned char>(c));
            continue;
        }
        if (i + 1 < script.size() && script[i + 1] == '{') {
            out.push_back('{');
            ++i;
            continue;
        }
        size_t close = script.find('}', i + 1);
        if (close == std::string_view::npos)
            throw std::invalid_argument("unclosed { in key script");
        std::string name(script.substr(i + 1, close - i - 1));
        i = close;
        int repeat = 1;
        size_t star = name.rfind('*');
        // A '*' at position 0 is not a repeat. A count of 0, as in {Enter*0}, adds nothing to the
        // result.
        if (star != std::string::npos && star > 0) {
            std::string count = name.substr(star + 1);
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
                throw std::invalid_argument("bad repeat count in key script: {" + name + "}");
            repeat = std::atoi(count.c_str());
            name.resize(star);
        }
        std::optional<int> key;
        // WAIT is matched in any case and becomes empty entries, which read_key treats as a pause.
        if (upper(name) != "WAIT") key = key_from_name(name);
        for (int r = 0; r < repeat; ++r) out.push_back(key);
    }
    return out;
}

// Names containing '+' are skipped in the table loop, so Ctrl+Ins is named by this first test.
// After the table come function keys with each modifier, then Alt with a letter or digit, then
// printable ASCII. Anything else comes out as "#n".
std::string key_name(int key) {
    if (key == K_CTRL_INS) return "Ctrl+Ins";
    for (const auto& [name, code] : named_keys())
        if (code == key && name.find('+') == std::string::npos && name != "BACKSPACE" && name != "SPACE") {
            std::string n = name;
            // Title-cases the table name, so "PGUP" becomes "Pgup". The three lines that follow
            // restore the inner capitals.
            for (size_t i = 1; i < n.size(); ++i) n[i] = char(std::tolower(static_cast<unsigned char>(n[i])));
            if (n == "Pgup") n = "PgUp";
            if (n == "Pgdn") n = "PgDn";
            if (n == "Shtab") n = "ShTab";
            return n;
        }
    static const char* mods[4] = {"", "Sh+", "Ctrl+", "Alt+"};
    for (int m = 0; m < 4; ++m)
        for (int n = 1; n <= 12; ++n)
            if (function_key(n, m) == key) return std::string(mods[m]) + "F" + std::to_string(n);
    for (char c = 'A'; c <= 'Z'; ++c)
        if (alt_key(c) == key) return std::string("Alt+") + c;
    for (char c = '0'; c <= '9'; ++c)
        if (alt_key(c) == key) return std::string("Alt+") + c;
    // '{' is left out because in a key script it would start a name. Space and control codes come
    // out as "#n".
    if (key > 32 && key < 127 && key != '{') return std::string(1, char(key));
    return "#" + std::to_string(key);
}

class VirtualConsole::Impl : public Backend {
public:
    Impl(int rows, int cols) : rows_(rows), cols_(cols), shown_(rows, cols) {}
    int rows() const override { return rows_; }
    int cols() const override { return cols_; }
    // Keeps its own copy of the screen; presents_ counts calls so that a test can tell a redraw
    // happened.
    void present(const Screen& s) override {
        shown_ = s;
        ++presents_;
    }
    void beep() override { ++beeps_; }
    std::optional<int> read_key(int timeout_ms) override {
        // With an unlimited wait, pending Wait entries are dropped. An empty script then throws
        // KeysExhausted instead of blocking forever.
        if (timeout_ms < 0) {
            // Waiting without limit: a {Wait} means nothing here.
            while (!script_.empty() && !script_.front()) script_.pop_front();
            if (script_.empty()) throw KeysExhausted();
        } else if (script_.empty()) {
            return std::nullopt;
        }
        // The front entry is consumed whether it is a key or a Wait; a Wait reads as a timeout.
        std::optional<int> k = script_.front();
        script_.pop_front();
        if (!k && timeout_ms == 0) return std::nullopt;
        return k;
    }

    // The fields are public so that VirtualConsole reads and fills them through impl_.
    int rows_, cols_;
    Screen shown_;
    int presents_ = 0;
    int beeps_ = 0;
    std::deque<std::optional<int>> script_;
};

VirtualConsole::VirtualConsole(int rows, int cols) {
    // The size is at least 25x80. impl_ stays valid after the move because the backend takes
    // ownership of the same object.
    auto impl = std::make_unique<Impl>(std::max(rows, 25), std::max(cols, 80));
    impl_ = impl.get();
    // The current backend is taken out and kept in previous_ so that the screen is resized with no
    // backend installed, before this one is set.
    previous_ = set_backend(nullptr);
    // The screen takes the virtual size exactly.
    screen().resize(impl_->rows_, impl_->cols_);
    set_backend(std::move(impl));
    reset();
}

VirtualConsole::~VirtualConsole() {
    reset();
    std::unique_ptr<Backend> prev = std::move(previous_);
    // Restores the previous backend's size, at least 25x80, or 25x80 when there was none.
    // Detaching before the resize mirrors the constructor.
    int rows = prev ? std::max(25, prev->rows()) : 25;
    int cols = prev ? std::max(80, prev->cols()) : 80;
    set_backend(nullptr);
    screen().resize(rows, cols);
    set_backend(std::move(prev));
}

VirtualConsole& VirtualConsole::keys(std::string_view script) {
    // The whole script is parsed before anything is queued, so a bad script throws and adds no
    // keys. New keys go after those still pending.
    for (auto k : parse_key_script(script)) impl_->script_.push_back(k);
    return *this;
}

VirtualConsole& VirtualConsole::key(int code) {
    impl_->script_.push_back(code);
    return *this;
}

VirtualConsole& VirtualConsole::type(std::string_view utf8) {
    // Each byte of the text, converted to the screen codepage, is queued as one key.
    for (char c : xb::cp::from_utf8(utf8, xb::cp::screen_codepage()))
        impl_->script_.push_back(static_cast<unsigned char>(c));
    return *this;
}

size_t VirtualConsole::pending() const { return impl_->script_.size(); }
void VirtualConsole::clear_keys() { impl_->script_.clear(); }

std::string VirtualConsole::row_text(int r, bool trim_right) const {
    const Screen& s = impl_->shown_;
    // A row outside the screen gives an empty string.
    if (r < 0 || r >= s.rows()) return {};
    std::string out;
    for (int c = 0; c < s.cols(); ++c) out += char(s.at(r, c).ch);
    if (trim_right) {
        size_t end = out.find_last_not_of(' ');
        // Only trailing blanks are cut; a row of nothing but blanks becomes "".
        out.resize(end == std::string::npos ? 0 : end + 1);
    }
    return out;
}

std::vector<std::string> VirtualConsole::text_rows(bool trim_right) const {
    std::vector<std::string> rows;
    for (int r = 0; r < impl_->shown_.rows(); ++r) rows.push_back(row_text(r, trim_right));
    return rows;
}

std::string VirtualConsole::text() const {
    auto rows = text_rows(true);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += '\n';
        out += rows[i];
    }
    return out;
}

std::string VirtualConsole::row_utf8(int r, bool trim_right) const {
    std::string bytes = row_text(r, trim_right), out;
    for (char c : bytes) append_utf8(out, glyph(static_cast<unsigned char>(c)));
    return out;
}

std::string VirtualConsole::cells_text(int r, int left, int right) const {
    std::string full = row_text(r, false);
    left = std::max(left, 0);
    // Columns are inclusive and clamped to the row. For example, left -3 and right 4 on an
    // 80-column row give columns 0..4, which is 5 characters. A row outside the screen gives an
    // empty string.
    right = std::min(right, int(full.size()) - 1);
    if (left > right) return {};
    return full.substr(size_t(left), size_t(right - left + 1));
}

Attr VirtualConsole::attr_at(int r, int c) const {
    const Screen& s = impl_->shown_;
    // Outside the screen the attribute is 0.
    return s.inside(r, c) ? s.at(r, c).attr : 0;
}

std::string VirtualConsole::color_at(int r, int c) const { return pair_string(attr_at(r, c)); }
int VirtualConsole::cursor_row() const { return impl_->shown_.cursor_row; }
int VirtualConsole::cursor_col() const { return impl_->shown_.cursor_col; }
int VirtualConsole::cursor_shape() const { return impl_->shown_.cursor_shape; }
int VirtualConsole::presents() const { return impl_->presents_; }
int VirtualConsole::beeps() const { return impl_->beeps_; }

// Scans rows from the top, untrimmed, and returns {row, column} of the first match, or {-1, -1}
// when there is none. A text never matches across two rows.
std::pair<int, int> VirtualConsole::find(std::string_view text) const {
    for (int r = 0; r < impl_->shown_.rows(); ++r) {
        std::string row = row_text(r, false);
        size_t p = row.find(text);
        if (p != std::string::npos) return {r, int(p)};
    }
    return {-1, -1};
}

}  // namespace xb::con
