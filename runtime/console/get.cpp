// GET objects: the edit buffer, the picture's editing rules, READ.
#include "xb/con/get.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "xb/codepage.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"

namespace xb::con {

namespace {

bool g_insert = false;
bool g_kill = false;
bool g_read_exit = false;
bool g_updated = false;
bool g_confirm = false;
GetRef g_active;

bool is_template_char(char t) {
    switch (t) {
        case '9': case '#': case 'A': case 'N': case 'X': case '!': case 'L': case 'Y':
        case 'a': case 'n': case 'x': case 'l': case 'y':
            return true;
        default:
            return false;
    }
}

bool is_letter(uint8_t c) { return std::isalpha(c) || c >= 128; }

uint8_t upper(uint8_t c) { return xb::cp::upper(c, xb::cp::screen_codepage()); }

bool eval_check(const std::function<bool(Get&)>& fn, const Value& block, Get& g) {
    if (fn && !fn(g)) return false;
    if (block.is_block()) {
        std::shared_ptr<Get> me = g.weak_from_this().lock();
        std::vector<Value> args(1);
        if (me) args[0] = Value(std::static_pointer_cast<Object>(me));
        Value r = block.block()->eval(args);
        if (r.is_logical() && !r.logical()) return false;
    }
    return true;
}

}  // namespace

Get::Get(int row_, int col_, std::string name_, Getter get, Setter set, std::string picture_,
         std::string color_)
    : row(row_), col(col_), name(std::move(name_)), picture(std::move(picture_)),
      color(std::move(color_)), get_(std::move(get)), set_(std::move(set)) {
    parse_picture();
    make_buffer(var_get());
}

GetRef Get::on_var(int row, int col, std::string name, std::string picture, std::string color) {
    std::string n = name;
    return std::make_shared<Get>(
        row, col, std::move(name), [n] { return get_var(n); }, [n](const Value& v) { set_var(n, v); },
        std::move(picture), std::move(color));
}

GetRef Get::on_field(int row, int col, std::string alias, std::string field, std::string picture,
                     std::string color) {
    Symbol* a = alias.empty() ? nullptr : intern(alias);
    Symbol* f = intern(field);
    auto hooks = [] {
        WorkAreaHooks* h = workarea_hooks();
        if (!h) throw Error(ErrCode::NoTable, "work area not in use", "GET on a field");
        return h;
    };
    std::string shown = alias.empty() ? field : alias + "->" + field;
    return std::make_shared<Get>(
        row, col, shown,
        [=] {
            Value v;
            if (!hooks()->get_field(a, f, v)) throw Error(ErrCode::NoVar, "variable does not exist", shown);
            return v;
        },
        [=](const Value& v) {
            if (!hooks()->put_field(a, f, v)) throw Error(ErrCode::NoVar, "variable does not exist", shown);
        },
        std::move(picture), std::move(color));
}

GetRef Get::on_block(int row, int col, Value block, std::string name, std::string picture,
                     std::string color) {
    if (!block.is_block()) throw Error(ErrCode::Arg, "argument error", "GET needs a get/set block");
    BlockRef b = block.block();
    return std::make_shared<Get>(
        row, col, std::move(name), [b] { return b->eval({}); },
        [b](const Value& v) {
            Value args[1] = {v};
            b->eval(args);
        },
        std::move(picture), std::move(color));
}

Value Get::var_get() const { return get_ ? get_() : Value(); }
void Get::var_put(const Value& v) {
    if (set_) set_(v);
}

void Get::parse_picture() {
    std::string p = picture;
    functions_.clear();
    template_.clear();
    if (!p.empty() && p[0] == '@') {
        size_t sp = p.find(' ');
        functions_ = p.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
        template_ = sp == std::string::npos ? "" : p.substr(sp + 1);
    } else {
        template_ = p;
    }
    fn_r_ = fn_upper_ = fn_k_ = fn_a_ = false;
    scroll_width_ = 0;
    for (size_t i = 0; i < functions_.size(); ++i) {
        char f = char(std::toupper(static_cast<unsigned char>(functions_[i])));
        if (f == 'R') fn_r_ = true;
        if (f == '!') fn_upper_ = true;
        if (f == 'K') fn_k_ = true;
        if (f == 'A') fn_a_ = true;
        if (f == 'S') {
            int n = 0;
            while (i + 1 < functions_.size() && std::isdigit(static_cast<unsigned char>(functions_[i + 1])))
                n = n * 10 + (functions_[++i] - '0');
            scroll_width_ = n;
        }
    }
}

namespace {
// Functions of the picture that only TRANSFORM knows (the display form differs from the buffer).
bool needs_transform(const std::string& functions) {
    for (char c : functions) {
        char f = char(std::toupper(static_cast<unsigned char>(c)));
        if (!(f == 'R' || f == '!' || f == 'K' || f == 'A' || f == 'S' || std::isdigit(static_cast<unsigned char>(c))))
            return true;
    }
    return false;
}
}  // namespace

void Get::make_buffer(const Value& v) {
    type_ = v.type_letter();
    std::string tmpl = template_;
    switch (type_) {
        case 'N': {
            if (tmpl.empty()) {
                buffer_ = str_number(v);
                tmpl = buffer_;
                for (char& c : tmpl) c = c == '.' ? '.' : '9';
            } else {
                buffer_ = con::transform(v, tmpl);
            }
            edit_template_ = tmpl;
            break;
        }
        case 'D': {
            std::string sample = display_text(Value::date(ymd_to_jd(2000, 1, 1)));
            tmpl = sample;
            for (char& c : tmpl) c = std::isdigit(static_cast<unsigned char>(c)) ? '9' : c;
            buffer_ = display_text(v);
            if (buffer_.size() != tmpl.size()) buffer_.resize(tmpl.size(), ' ');
            edit_template_ = tmpl;
            break;
        }
        case 'L': {
            bool y = !tmpl.empty() && std::toupper(static_cast<unsigned char>(tmpl[0])) == 'Y';
            edit_template_ = y ? "Y" : "L";
            buffer_ = y ? (v.logical() ? "Y" : "N") : (v.logical() ? "T" : "F");
            break;
        }
        default: {
            type_ = 'C';
            std::string text = v.is_text() ? v.text() : std::string();
            if (tmpl.empty()) tmpl = std::string(text.size(), fn_upper_ ? '!' : 'X');
            buffer_.assign(tmpl.size(), ' ');
            size_t k = 0;
            for (size_t i = 0; i < tmpl.size(); ++i) {
                if (!is_template_char(tmpl[i])) {
                    buffer_[i] = tmpl[i];
                    if (fn_r_) continue;
                    ++k;
                    continue;
                }
                if (k < text.size()) buffer_[i] = text[k];
                ++k;
            }
            edit_template_ = tmpl;
        }
    }
}

bool Get::editable(int i) const {
    return i >= 0 && i < int(edit_template_.size()) && i < int(buffer_.size()) &&
           is_template_char(edit_template_[size_t(i)]);
}

int Get::next_editable(int from) const {
    for (int i = from + 1; i < int(buffer_.size()); ++i)
        if (editable(i)) return i;
    return -1;
}

int Get::prev_editable(int from) const {
    for (int i = from - 1; i >= 0; --i)
        if (editable(i)) return i;
    return -1;
}

int Get::first_editable() const { return next_editable(-1); }

bool Get::accepts(int i, uint8_t& c) const {
    if (!editable(i)) return false;
    char t = char(std::toupper(static_cast<unsigned char>(edit_template_[size_t(i)])));
    bool ok = false;
    switch (t) {
        case '9':
            ok = std::isdigit(c) || (type_ == 'N' && (c == '-' || c == '+'));
            break;
        case '#':
            ok = std::isdigit(c) || c == ' ' || c == '-' || c == '+';
            break;
        case 'A': ok = is_letter(c); break;
        case 'N': ok = is_letter(c) || std::isdigit(c); break;
        case 'X': ok = true; break;
        case '!': ok = true; c = upper(c); break;
        case 'L': {
            uint8_t u = upper(c);
            ok = u == 'T' || u == 'F' || u == 'Y' || u == 'N';
            if (ok) c = (u == 'T' || u == 'Y') ? 'T' : 'F';
            break;
        }
        case 'Y': {
            uint8_t u = upper(c);
            ok = u == 'T' || u == 'F' || u == 'Y' || u == 'N';
            if (ok) c = (u == 'T' || u == 'Y') ? 'Y' : 'N';
            break;
        }
    }
    if (ok && fn_a_ && type_ == 'C' && !is_letter(c)) ok = false;
    if (ok && fn_upper_) c = upper(c);
    return ok;
}

void Get::set_focus() {
    original_ = var_get();
    make_buffer(original_);
    pos_ = std::max(first_editable(), 0);
    offset_ = 0;
    changed_ = false;
    clear_ = fn_k_ || type_ == 'N';
    type_out_ = false;
    focus_ = true;
    exit_state = GE_NOEXIT;
    display();
}

void Get::kill_focus() {
    focus_ = false;
    clear_ = false;
    make_buffer(var_get());
    display();
}

void Get::update_buffer() {
    make_buffer(var_get());
    type_out_ = false;  // a field typed full and refused by VALID is edited again
    if (focus_) {
        pos_ = std::clamp(pos_, 0, std::max(int(buffer_.size()) - 1, 0));
        if (!editable(pos_)) pos_ = std::max(first_editable(), 0);
    }
    display();
}

void Get::assign() {
    if (changed_) var_put(buffer_value());
}

void Get::refuse_exit() {
    exit_state = GE_NOEXIT;
    type_out_ = false;
}

void Get::undo() {
    make_buffer(original_);
    changed_ = false;
    pos_ = std::max(first_editable(), 0);
    display();
}

bool Get::bad_date() const {
    if (type_ != 'D') return false;
    bool digits = std::any_of(buffer_.begin(), buffer_.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (!digits) return false;
    Value v = buffer_value();
    return !v.is_date() || v.jd() == 0;
}

Value Get::buffer_value() const {
    switch (type_) {
        case 'N': {
            std::string digits;
            bool neg = false;
            int dec = 0;
            bool after_point = false;
            for (size_t i = 0; i < buffer_.size(); ++i) {
                char c = buffer_[i];
                char t = i < edit_template_.size() ? edit_template_[i] : ' ';
                if (c == '-' || c == '(') neg = true;
                if (std::isdigit(static_cast<unsigned char>(c)) && is_template_char(t)) digits += c;
                if (t == '.') {
                    digits += '.';
                    after_point = true;
                } else if (after_point && is_template_char(t)) {
                    ++dec;
                }
            }
            double v = digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr);
            if (neg) v = -v;
            const Number* orig = original_.is_number() ? &original_.number_info() : nullptr;
            if (orig && orig->width > 0) return Value(Number{v, orig->width, orig->dec});
            return Value::number(v, dec);
        }
        case 'D': {
            bool digits = std::any_of(buffer_.begin(), buffer_.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
            if (!digits) return Value::date(0);
            return Value::date(xb::ctod(buffer_));
        }
        case 'L':
            return Value(!buffer_.empty() && (buffer_[0] == 'T' || buffer_[0] == 'Y'));
        default: {
            std::string out;
            for (size_t i = 0; i < buffer_.size(); ++i) {
                bool literal = i < edit_template_.size() && !is_template_char(edit_template_[i]);
                if (literal && fn_r_) continue;
                out += buffer_[i];
            }
            std::string orig = original_.is_text() ? original_.text() : std::string();
            if (orig.size() > out.size()) out += orig.substr(out.size());
            return Value(out);
        }
    }
}

void Get::point_jump() {
    size_t d = edit_template_.find('.');
    if (d == std::string::npos) return;
    std::string chars;
    std::vector<int> slots;
    for (int i = 0; i < int(d); ++i)
        if (editable(i)) {
            slots.push_back(i);
            if (buffer_[size_t(i)] != ' ') chars += buffer_[size_t(i)];
        }
    if (chars.size() > slots.size()) chars = chars.substr(chars.size() - slots.size());
    size_t blanks = slots.size() - chars.size();
    for (size_t k = 0; k < slots.size(); ++k)
        buffer_[size_t(slots[k])] = k < blanks ? ' ' : chars[k - blanks];
    // Decimals that were never typed become zeros.
    for (size_t i = d + 1; i < buffer_.size(); ++i)
        if (editable(int(i)) && buffer_[i] == ' ') buffer_[i] = '0';
    int n = next_editable(int(d));
    if (n >= 0) pos_ = n;
    clear_ = false;
    changed_ = true;
}

void Get::type_char(uint8_t c, bool insert) {
    if (buffer_.empty()) return;
    if (type_ == 'N' && (c == '.' || c == ',') && edit_template_.find('.') != std::string::npos) {
        if (clear_) {
            for (size_t i = 0; i < buffer_.size(); ++i)
                if (editable(int(i))) buffer_[i] = ' ';
        }
        point_jump();
        display();
        return;
    }
    uint8_t ch = c;
    if (!accepts(pos_, ch)) return;
    if (clear_) {
        for (size_t i = 0; i < buffer_.size(); ++i)
            if (editable(int(i))) buffer_[i] = ' ';
        pos_ = std::max(first_editable(), 0);
        clear_ = false;
        if (!accepts(pos_, ch)) return;
    }
    if (insert && type_ != 'L') {
        // Shift the editable characters from the cursor one place right; the last drops off.
        std::vector<int> slots;
        for (int i = pos_; i >= 0; i = next_editable(i)) slots.push_back(i);
        for (size_t k = slots.size() - 1; k > 0; --k) buffer_[size_t(slots[k])] = buffer_[size_t(slots[k - 1])];
    }
    buffer_[size_t(pos_)] = char(ch);
    changed_ = true;
    int n = next_editable(pos_);
    if (n < 0)
        type_out_ = true;
    else
        pos_ = n;
    display();
}

void Get::left() {
    clear_ = false;
    int p = prev_editable(pos_);
    if (p >= 0) pos_ = p;
    display();
}

void Get::right() {
    clear_ = false;
    int n = next_editable(pos_);
    if (n >= 0) pos_ = n;
    display();
}

void Get::home() {
    clear_ = false;
    pos_ = std::max(first_editable(), 0);
    display();
}

void Get::end() {
    clear_ = false;
    int last = -1, last_filled = -1;
    for (int i = 0; i < int(buffer_.size()); ++i)
        if (editable(i)) {
            if (buffer_[size_t(i)] != ' ') last_filled = i;
            last = i;
        }
    if (last < 0) return;
    int target = last_filled < 0 ? first_editable() : next_editable(last_filled);
    pos_ = target < 0 ? last : target;
    display();
}

void Get::del() {
    clear_ = false;
    if (!editable(pos_)) return;
    std::vector<int> slots;
    for (int i = pos_; i >= 0; i = next_editable(i)) slots.push_back(i);
    for (size_t k = 0; k + 1 < slots.size(); ++k) buffer_[size_t(slots[k])] = buffer_[size_t(slots[k + 1])];
    buffer_[size_t(slots.back())] = ' ';
    changed_ = true;
    display();
}

void Get::back_space() {
    clear_ = false;
    int p = prev_editable(pos_);
    if (p < 0) return;
    pos_ = p;
    del();
}

void Get::del_end() {
    clear_ = false;
    for (int i = pos_; i >= 0; i = next_editable(i))
        if (editable(i)) buffer_[size_t(i)] = ' ';
    changed_ = true;
    display();
}

std::string Get::display_form() const {
    if (!focus_ && needs_transform(functions_)) return con::transform(var_get(), picture);
    return buffer_;
}

void Get::display() {
    Attr unselected = pick_pair(color, 0, color_attr(CLR_UNSELECTED));
    Attr enhanced = pick_pair(color, 1, color_attr(CLR_ENHANCED));
    std::string text = display_form();
    if (scroll_width_ > 0) {
        if (focus_) {
            if (pos_ < offset_) offset_ = pos_;
            if (pos_ >= offset_ + scroll_width_) offset_ = pos_ - scroll_width_ + 1;
        } else {
            offset_ = 0;
        }
        std::string shown = offset_ < int(text.size()) ? text.substr(size_t(offset_)) : "";
        shown.resize(size_t(scroll_width_), ' ');
        text = shown;
    }
    put_text(row, col, text, focus_ ? enhanced : unselected);
    if (focus_) {
        Screen& sc = screen();
        sc.cursor_row = std::clamp(row, 0, sc.rows() - 1);
        sc.cursor_col = std::clamp(col + pos_ - (scroll_width_ > 0 ? offset_ : 0), 0, sc.cols() - 1);
    }
    refresh();
}

Value Get::send(std::string_view message, std::span<const Value> args) {
    std::string m(message);
    for (char& c : m) c = char(std::toupper(static_cast<unsigned char>(c)));
    const Value arg = args.empty() ? Value() : args[0];
    if (m == "ROW") return Value(row);
    if (m == "COL") return Value(col);
    if (m == "NAME") return Value(name);
    if (m == "PICTURE") return Value(picture);
    if (m == "BUFFER") return Value(buffer_);
    if (m == "POS") return Value(pos_ + 1);
    if (m == "TYPE") return Value(std::string(1, type_));
    if (m == "CHANGED") return Value(changed_);
    if (m == "HASFOCUS") return Value(focus_);
    if (m == "ORIGINAL") return original_;
    if (m == "EXITSTATE") return Value(exit_state);
    if (m == "VARGET") return var_get();
    if (m == "VARPUT") {
        var_put(arg);
        return arg;
    }
    if (m == "DISPLAY" || m == "UPDATEBUFFER") {
        if (m == "DISPLAY")
            display();
        else
            update_buffer();
        Value out;
        if (std::shared_ptr<Get> me = weak_from_this().lock()) out = Value(std::static_pointer_cast<Object>(me));
        return out;
    }
    if (m == "ASSIGN") {
        assign();
        return {};
    }
    if (m == "UNDO") {
        undo();
        return {};
    }
    if (m == "SETFOCUS") {
        set_focus();
        return {};
    }
    if (m == "KILLFOCUS") {
        kill_focus();
        return {};
    }
    if (m == "PREBLOCK") return when_block;
    if (m == "POSTBLOCK") return valid_block;
    if (m == "_PREBLOCK") return when_block = arg;
    if (m == "_POSTBLOCK") return valid_block = arg;
    if (m == "_EXITSTATE") {
        exit_state = int(arg.as_int());
        return arg;
    }
    if (m == "_PICTURE") {
        picture = arg.as_text();
        parse_picture();
        update_buffer();
        return arg;
    }
    return Object::send(message, args);
}

// ---- READ ---------------------------------------------------------------------------------------

namespace {

bool pre_validate(Get& g) { return eval_check(g.when, g.when_block, g); }

// The runtime's message for a value that a field cannot take: shown at the right end of the top
// row (where READ keeps its messages) until the next key comes, then the screen under it is put
// back, also when the READ ends by an error.  Texts are stored with "a`"-style letters and shown
// in the screen's code page.
class Notice {
public:
    Notice() = default;
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;
    ~Notice() { clear(); }
    void show(std::string_view stored) {
        clear();
        std::string text = " " + cp::backtick_to(stored, cp::screen_codepage()) + " ";
        Screen& sc = screen();
        int width = std::min(int(text.size()), sc.cols());
        left_ = sc.cols() - width;
        right_ = sc.cols() - 1;
        image_ = save_screen(0, left_, 0, right_);
        put_text(0, left_, std::string_view(text).substr(0, size_t(width)), color_attr(CLR_ENHANCED));
        refresh();
    }
    void clear() {
        if (left_ < 0) return;
        rest_screen(0, left_, 0, right_, image_);
        left_ = right_ = -1;
        image_.clear();
        refresh();
    }
    // Leaves the message on the screen (a test's key script ran out: it looks at the screen).
    void keep() { left_ = right_ = -1; }

private:
    std::string image_;
    int left_ = -1, right_ = -1;
};

constexpr const char* kBadDate = "Nieprawidl`owa data";
constexpr const char* kTooWide = "Wartos`c` nie mies`ci sie` w polu";
constexpr const char* kWrongType = "Pole nie przyjmuje wartos`ci tego typu";

// Leaving the field: a value the field's type cannot take is refused with the runtime's
// message; a changed value is assigned, then VALID decides.  A variable or table field that
// refuses the value (too wide for its width, another type) leaves it as it was.
bool post_validate(Get& g, Notice& notice) {
    if (g.exit_state == GE_ESCAPE) return true;
    if (g.bad_date()) {
        notice.show(kBadDate);
        return false;
    }
    if (g.changed()) {
        try {
            g.assign();
        } catch (const Error& e) {
            if (e.code() != ErrCode::DataWidth && e.code() != ErrCode::DataType) throw;
            notice.show(e.code() == ErrCode::DataWidth ? kTooWide : kWrongType);
            return false;
        }
        g_updated = true;
    }
    bool ok = eval_check(g.valid, g.valid_block, g);
    g.update_buffer();
    return ok;
}

void apply_key(Get& g, int k) {
    switch (k) {
        case K_UP: case K_SH_TAB: g.exit_state = GE_UP; break;
        case K_DOWN: case K_TAB: g.exit_state = GE_DOWN; break;
        case K_ENTER: g.exit_state = GE_ENTER; break;
        case K_PGUP: case K_PGDN: case K_CTRL_W: g.exit_state = GE_WRITE; break;
        case K_ESC: g.exit_state = GE_ESCAPE; break;
        case K_CTRL_HOME: g.exit_state = GE_TOP; break;
        case K_INS:
            g_insert = !g_insert;
            set_cursor(g_insert ? 2 : 1);
            break;
        case K_LEFT: g.left(); break;
        case K_RIGHT: g.right(); break;
        case K_HOME: g.home(); break;
        case K_END: g.end(); break;
        case K_BS: g.back_space(); break;
        case K_DEL: g.del(); break;
        case K_CTRL_Y: g.del_end(); break;
        case K_CTRL_U: g.undo(); break;
        default:
            if (k >= 32 && k <= 255) g.type_char(uint8_t(k), g_insert);
            break;
    }
}

// Edits one field until it is left.  Every pass either reads a key or leaves by typing out of
// the field; a refused exit clears the typing out, so the pass after it reads the next key
// (a refused value can never make the reader go round without one).
void reader(Get& g) {
    g.set_focus();
    Notice notice;
    while (g.exit_state == GE_NOEXIT) {
        if (g.type_out() && !g_confirm) {
            g.exit_state = GE_ENTER;
        } else {
            int k;
            try {
                k = inkey(0);
            } catch (const KeysExhausted&) {
                notice.keep();
                throw;
            }
            notice.clear();
            if (run_key_binding(k, g.name)) {
                if (g_kill) break;
                g.display();
                continue;
            }
            apply_key(g, k);
        }
        if (g_kill) break;
        if (g.exit_state != GE_NOEXIT && !post_validate(g, notice)) {
            g.refuse_exit();
            g.display();  // the cursor back in the field
        }
        if (g_kill) break;
    }
    notice.clear();
    if (g.exit_state == GE_ESCAPE) g.undo();
    g.kill_focus();
}

// Saves and restores the READ state so that a READ inside a VALID or SET KEY block works.
struct ReadScope {
    GetRef active = g_active;
    bool kill = g_kill;
    ~ReadScope() {
        g_active = active;
        g_kill = kill;
    }
};

}  // namespace

bool read_modal(GetList& list, int start) {
    ReadScope scope;
    g_kill = false;
    g_updated = false;
    int n = int(list.size());
    for (auto& g : list)
        if (g) g->display();
    int pos = std::clamp(start, 0, std::max(n - 1, 0));
    // A field that WHEN refuses is passed over with the exit of the last field left.
    int last_exit = GE_DOWN;
    int skipped = 0;
    while (pos >= 0 && pos < n) {
        GetRef g = list[size_t(pos)];
        int exit;
        bool skip = false;
        if (g) g_active = g;
        if (!g || !pre_validate(*g)) {
            skip = true;
            exit = last_exit;
        } else {
            reader(*g);
            exit = g->exit_state;
        }
        if (g_kill || exit == GE_ESCAPE || exit == GE_WRITE) break;
        skipped = skip ? skipped + 1 : 0;
        if (skipped > 2 * n) break;  // no field can be entered
        switch (exit) {
            case GE_UP:
                last_exit = GE_UP;
                if (pos > 0) {
                    --pos;
                } else if (g_read_exit) {
                    return g_updated;
                } else if (skip) {
                    last_exit = GE_DOWN;  // nothing above: back down to a field that can be entered
                    ++pos;
                }
                break;
            case GE_DOWN:
                last_exit = GE_DOWN;
                if (pos < n - 1) {
                    ++pos;
                } else if (g_read_exit) {
                    return g_updated;
                } else if (skip) {
                    last_exit = GE_UP;
                    --pos;
                }
                break;
            case GE_TOP:
                pos = 0;
                last_exit = GE_DOWN;
                break;
            case GE_BOTTOM:
                pos = n - 1;
                last_exit = GE_UP;
                break;
            default:  // GE_ENTER and typing out of the field: on, and past the last field out
                last_exit = GE_ENTER;
                ++pos;
                break;
        }
    }
    return g_updated;
}

GetRef get_active() { return g_active; }
bool read_insert() { return g_insert; }
bool read_insert(bool on) {
    bool old = g_insert;
    g_insert = on;
    return old;
}
bool read_kill() { return g_kill; }
bool read_kill(bool on) {
    bool old = g_kill;
    g_kill = on;
    return old;
}
bool read_exit() { return g_read_exit; }
bool read_exit(bool on) {
    bool old = g_read_exit;
    g_read_exit = on;
    return old;
}
bool read_updated() { return g_updated; }
bool set_confirm(bool on) {
    bool old = g_confirm;
    g_confirm = on;
    return old;
}

GetList gets_of(const Value& array) {
    GetList list;
    if (!array.is_array()) throw Error(ErrCode::Arg, "argument error", "READMODAL needs an array of GET objects");
    for (const Value& v : array.arr()->items) {
        if (!v.is_object()) throw Error(ErrCode::Arg, "argument error", "READMODAL: not a GET object");
        auto g = std::dynamic_pointer_cast<Get>(v.object());
        if (!g) throw Error(ErrCode::Arg, "argument error", "READMODAL: not a GET object");
        list.push_back(std::move(g));
    }
    return list;
}

// ---- functions by name --------------------------------------------------------------------------

namespace {

Value READMODAL(Args& a) {
    GetList list = gets_of(a[0]);
    int start = int(a.int_or(1, 1)) - 1;
    return Value(read_modal(list, start));
}
Value READINSERT(Args& a) { return a[0].is_logical() ? Value(read_insert(a[0].logical())) : Value(read_insert()); }
Value READKILL(Args& a) { return a[0].is_logical() ? Value(read_kill(a[0].logical())) : Value(read_kill()); }
Value READEXIT(Args& a) { return a[0].is_logical() ? Value(read_exit(a[0].logical())) : Value(read_exit()); }
Value UPDATED(Args&) { return Value(read_updated()); }
Value GETACTIVE(Args&) {
    GetRef g = get_active();
    return g ? Value(std::static_pointer_cast<Object>(g)) : Value();
}

GetRef make_get(int row, int col, const Value& block, const std::string& name, const std::string& pict,
                const std::string& color) {
    if (block.is_block()) return Get::on_block(row, col, block, name, pict, color);
    if (name.empty()) throw Error(ErrCode::Arg, "argument error", "GET needs a block or a variable name");
    return Get::on_var(row, col, name, pict, color);
}

// GETNEW(row, col, block, name, picture, colour)
Value GETNEW(Args& a) {
    GetRef g = make_get(int(a.int_or(0, row())), int(a.int_or(1, col())), a[2], a.text_or(3, ""),
                        a.text_or(4, ""), a.text_or(5, ""));
    return Value(std::static_pointer_cast<Object>(g));
}

// __GET(block, name, picture, valid, when): a field at the cursor, shown at once.
Value GET_(Args& a) {
    GetRef g = make_get(row(), col(), a[0], a.text_or(1, ""), a.text_or(2, ""), "");
    g->valid_block = a[3];
    g->when_block = a[4];
    g->display();
    return Value(std::static_pointer_cast<Object>(g));
}

Value SETCONFIRM(Args& a) {
    if (a[0].is_logical()) return Value(set_confirm(a[0].logical()));
    bool cur = set_confirm(false);
    set_confirm(cur);
    return Value(cur);
}

const Registrar reg{{
    {"READMODAL", READMODAL, FN_BUILTIN}, {"READINSERT", READINSERT, FN_BUILTIN},
    {"READKILL", READKILL, FN_BUILTIN},   {"READEXIT", READEXIT, FN_BUILTIN},
    {"UPDATED", UPDATED, FN_BUILTIN},     {"GETACTIVE", GETACTIVE, FN_BUILTIN},
    {"GETNEW", GETNEW, FN_BUILTIN},       {"__GET", GET_, FN_BUILTIN},
    {"SETCONFIRM", SETCONFIRM, FN_BUILTIN},
}};

}  // namespace

}  // namespace xb::con
