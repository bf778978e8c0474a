// Standard functions on numbers: VAL, STR, STRZERO, ROUND, INT, ABS, MOD, MAX, MIN, SQRT, EXP,
// LOG, and TRANSFORM with its pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "std_common.h"
#include "xb/stdfn.h"

namespace xb {

using stdfn_detail::arg_error;
using stdfn_detail::int_arg;

Value val(std::string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool neg = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    // The number: digits, a point, digits (a second sign or a blank after the sign ends it).
    size_t b = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    }
    std::string num(s.substr(b, i - b));
    double v = (num.empty() || num == ".") ? 0.0 : std::strtod(num.c_str(), nullptr);
    if (neg) v = -v;
    if (v == 0) v = 0.0;
    // The display hints come from the text, not from the number read: the decimals are the
    // bytes after the first point, the width the length of the text (widened when the value
    // needs more, as "-.5" does).
    size_t point = s.find('.');
    int dec = point == std::string_view::npos ? 0 : int(std::min<size_t>(n - point - 1, 15));
    if (n == 0) return Value::number(v, 0);
    int width = int(std::min<size_t>(n, 255));
    int need = int(format_number(v, 0, dec).size());
    return Value::number(v, dec, std::max(width, need));
}

std::string str(const Value& n, int width, int dec) { return str_number(n, width, dec); }

std::string strzero(const Value& n, int width, int dec) {
    std::string s = str_number(n, width, dec);
    if (s.find('*') != std::string::npos) return s;
    size_t minus = s.find('-');
    for (auto& c : s)
        if (c == ' ') c = '0';
    if (minus != std::string::npos && minus > 0) {
        s[minus] = '0';
        s[0] = '-';
    }
    return s;
}

Value mod(double a, double b) {
    if (b == 0) return raise(Error(ErrCode::ZeroDiv, "zero divisor", "MOD"));
    double r = std::fmod(a, b);
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    if (r == 0) r = 0.0;
    return Value::number(r, set_decimals());
}

Value round_value(double v, int dec) {
    return Value::number(round_dec(v, dec), dec > 0 ? dec : 0);
}

// ---- TRANSFORM ----------------------------------------------------------------------------------
namespace {

struct Picture {
    bool upper = false;       // @!
    bool insert = false;      // @R
    bool zero_blank = false;  // @Z
    bool left = false;        // @B
    bool european = false;    // @E
    size_t scroll = 0;        // @S<n>
    std::string tmpl;
};

// "@<functions>[ <template>]": the function part ends at a blank or a tab; letters the
// runtime does not know there are ignored.
Picture parse_picture(std::string_view pic) {
    Picture p;
    if (pic.empty() || pic[0] != '@') {
        p.tmpl = std::string(pic);
        return p;
    }
    size_t sp = pic.find_first_of(" \t");
    std::string_view f = pic.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1);
    if (sp != std::string_view::npos) p.tmpl = std::string(pic.substr(sp + 1));
    for (size_t i = 0; i < f.size(); ++i) {
        switch (std::toupper((unsigned char)f[i])) {
            case '!': p.upper = true; break;
            case 'R': p.insert = true; break;
            case 'Z': p.zero_blank = true; break;
            case 'B': p.left = true; break;
            case 'E': p.european = true; break;
            case 'S': {
                size_t n = 0;
                while (i + 1 < f.size() && f[i + 1] >= '0' && f[i + 1] <= '9')
                    n = std::min<size_t>(n * 10 + size_t(f[++i] - '0'), 65535);
                p.scroll = n;
                break;
            }
            default: break;  // D, and functions not built here (C, X, "("), do nothing
        }
    }
    return p;
}

char upper_byte(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool text_slot(char c) {
    switch (upper_byte(c)) {
        case 'A': case 'N': case 'X': case '9': case '#': case 'L': case 'Y': case '!': return true;
        default: return false;
    }
}

// The template walk shared by texts and logicals.  A slot takes the next input byte through
// `take`; any other character is copied, and without @R it stands in place of an input byte.
// Without @R the walk ends with the input; with @R the template is walked to its end (slots
// past the input are blanks) and, when no slot took anything, the input follows whole.
template <class IsSlot, class Take>
std::string walk_template(const std::string& in, const Picture& p, IsSlot is_slot, Take take) {
    std::string out;
    size_t i = 0;
    bool took = false;
    for (char c : p.tmpl) {
        if (!p.insert && i >= in.size()) break;
        if (is_slot(c)) {
            if (i < in.size()) {
                out += take(c, in[i++]);
                took = true;
            } else {
                out += ' ';
            }
        } else {
            out += c;
            if (!p.insert) ++i;
        }
    }
    if (p.insert && !took) {
        for (char c : in) out += p.upper ? upper_byte(c) : c;
    }
    return out;
}

std::string transform_text(const std::string& s, const Picture& p) {
    std::string out;
    if (p.tmpl.empty()) {
        out = p.upper ? upper_ascii(s) : s;
    } else {
        out = walk_template(s, p, text_slot, [&](char slot, char c) {
            char u = upper_byte(slot);
            if (u == 'Y') {
                char cu = upper_byte(c);
                return (cu == 'Y' || cu == 'T') ? 'Y' : 'N';
            }
            return (u == '!' || p.upper) ? upper_byte(c) : c;
        });
    }
    return out;
}

std::string transform_logical(bool b, const Picture& p) {
    if (p.tmpl.empty()) return b ? "T" : "F";
    auto is_slot = [](char c) {
        char u = upper_byte(c);
        return u == 'L' || u == 'Y' || u == '#';
    };
    // The value is a single input byte: the first slot shows it, later slots are blanks.
    return walk_template(std::string(1, b ? 'T' : 'F'), p, is_slot, [&](char slot, char c) {
        if (upper_byte(slot) == 'Y') return b ? 'Y' : 'N';
        return c;
    });
}

bool digit_slot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

std::string transform_number(const Value& v, const Picture& p) {
    const double x = v.num();
    const char point_char = p.european ? ',' : '.';
    const char group_char = p.european ? '.' : ',';
    std::string out;
    if (p.tmpl.empty()) {
        out = str_number(v);
        if (p.european)
            for (auto& c : out)
                if (c == '.') c = ',';
    } else {
        const std::string& t = p.tmpl;
        size_t point = t.find('.');
        size_t int_end = point == std::string::npos ? t.size() : point;
        int int_slots = 0, dec_slots = 0;
        size_t first_slot = t.size();
        for (size_t i = 0; i < t.size(); ++i) {
            if (!digit_slot(t[i])) continue;
            (i < int_end ? int_slots : dec_slots)++;
            first_slot = std::min(first_slot, i);
        }
        // A comma is a thousands separator once a digit place stands left of it.
        auto separator = [&](size_t i) { return t[i] == ',' && i > first_slot && i < int_end; };
        double r = round_dec(x, dec_slots);
        const bool negative = r < 0;
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", dec_slots, std::fabs(r));
        std::string digits = buf;
        size_t dp = digits.find('.');
        std::string ip = digits.substr(0, dp);
        std::string fp = dp == std::string::npos ? std::string() : digits.substr(dp + 1);
        if (ip == "0" && int_slots == 0) ip.clear();
        bool overflow = !std::isfinite(x) || int(ip.size()) > int_slots ||
                        (negative && int(ip.size()) >= int_slots);
        out = t;
        if (overflow) {
            for (size_t i = 0; i < out.size(); ++i)
                if (digit_slot(t[i]) || separator(i)) out[i] = '*';
        } else {
            // Integer part, right to left.
            int k = int(ip.size()) - 1;
            long first_digit = -1;
            for (long i = long(int_end) - 1; i >= 0; --i) {
                char c = t[size_t(i)];
                if (digit_slot(c)) {
                    if (k >= 0) {
                        out[size_t(i)] = ip[size_t(k--)];
                        first_digit = i;
                    } else {
                        out[size_t(i)] = c == '*' ? '*' : (c == '$' ? '$' : ' ');
                    }
                } else if (separator(size_t(i))) {
                    out[size_t(i)] = k >= 0 ? group_char : (t[first_slot] == '*' ? '*' : ' ');
                }
            }
            if (negative) {
                // The sign takes the nearest place left of the first digit.
                long i = first_digit < 0 ? long(int_end) - 1 : first_digit - 1;
                while (i >= 0 && !(digit_slot(t[size_t(i)]) || separator(size_t(i)))) --i;
                if (i >= 0) out[size_t(i)] = '-';
            }
            // Decimal part, left to right.
            size_t f = 0;
            for (size_t i = int_end + 1; i < t.size() && point != std::string::npos; ++i)
                if (digit_slot(t[i])) out[i] = f < fp.size() ? fp[f++] : '0';
        }
        if (point != std::string::npos) out[point] = point_char;
    }
    if (p.zero_blank && x == 0) out = std::string(out.size(), ' ');
    return out;
}

// @B: the leading blanks go to the end.
std::string left_justify(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos || b == 0) return s;
    return s.substr(b) + std::string(b, ' ');
}

}  // namespace

std::string transform(const Value& v, std::string_view picture) {
    Picture p = parse_picture(picture);
    std::string out;
    switch (v.type()) {
        case Type::Text: out = transform_text(v.text(), p); break;
        case Type::Number: out = transform_number(v, p); break;
        case Type::Date: out = dtoc(v.jd()); break;
        case Type::Logical: out = transform_logical(v.logical(), p); break;
        default: throw Error(ErrCode::Arg, "argument error", "TRANSFORM");
    }
    if (p.zero_blank && !v.is_number()) out = std::string(out.size(), ' ');
    if (p.left) out = left_justify(out);
    if (p.scroll > 0 && out.size() > p.scroll) out.resize(p.scroll);
    return out;
}

// ---- registered wrappers ------------------------------------------------------------------------
namespace {

Value VAL(Args& a) {
    if (!a[0].is_text()) return arg_error("VAL");
    return val(a[0].text());
}

// The width and decimals STR and STRZERO take from their arguments (-1: the value's own).
// Once a length is given the decimals are 0 unless the third argument gives them; a length
// that is not positive means the default width (10 integer digits, 20 for large values).
void str_args(const Args& a, int& w, int& d) {
    w = -1;
    d = -1;
    if (!a[1].is_number()) {
        if (a[2].is_number()) d = int(std::clamp(int_arg(a, 2, 0), 0LL, 15LL));
        return;
    }
    long long ld = a[2].is_number() ? int_arg(a, 2, 0) : 0;
    d = int(std::clamp(ld, 0LL, 15LL));
    long long lw = int_arg(a, 1, 0);
    if (lw < 1) {
        double v = a[0].num();
        lw = (v >= 1e10 || v <= -1e9 ? 20 : 10) + (d > 0 ? d + 1 : 0);
    }
    w = int(std::min(lw, 255LL));
}

Value STR(Args& a) {
    if (!a[0].is_number() || !(a[1].is_nil() || a[1].is_number()) ||
        !(a[2].is_nil() || a[2].is_number()))
        return arg_error("STR");
    int w, d;
    str_args(a, w, d);
    return Value(str(a[0], w, d));
}

Value STRZERO(Args& a) {
    // Arguments the caller wrote must be numbers (STRZERO(n, 10, NIL) is an error).
    if (!a[0].is_number()) return arg_error("STRZERO");
    for (size_t i = 1; i < a.count() && i < 3; ++i)
        if (!a[i].is_number()) return arg_error("STRZERO");
    int w, d;
    str_args(a, w, d);
    return Value(strzero(a[0], w, d));
}

Value ROUND(Args& a) {
    if (!a[0].is_number() || !a[1].is_number()) return arg_error("ROUND");
    long long d = std::clamp<long long>(int_arg(a, 1, 0), -15, 15);
    return round_value(a[0].num(), int(d));
}

Value INT(Args& a) {
    if (!a[0].is_number()) return arg_error("INT");
    const Number& n = a[0].number_info();
    double r = std::trunc(n.v);
    if (r == 0) r = 0.0;
    int w = n.width > 0 ? (n.dec > 0 ? n.width - n.dec - 1 : n.width) : 0;
    return Value::number(r, 0, w > 0 ? w : 0);
}

// A value that is not negative comes back as it is (with its width); a negative one gives a
// new number that keeps only the decimals, as the runtime does.
Value ABS(Args& a) {
    if (!a[0].is_number()) return arg_error("ABS");
    const Number& n = a[0].number_info();
    if (n.v >= 0) return a[0];
    return Value::number(-n.v, n.dec);
}

Value MOD(Args& a) {
    if (!a[0].is_number() || !a[1].is_number()) return arg_error("MOD");
    return mod(a[0].num(), a[1].num());
}

Value minmax(Args& a, const char* name, bool want_max) {
    const Value& x = a[0];
    const Value& y = a[1];
    if (x.type() != y.type() || !(x.is_number() || x.is_date())) return arg_error(name);
    int c = compare(x, y, true);
    if (want_max) return c >= 0 ? x : y;
    return c <= 0 ? x : y;
}

Value MAX(Args& a) { return minmax(a, "MAX", true); }
Value MIN(Args& a) { return minmax(a, "MIN", false); }

Value SQRT(Args& a) {
    if (!a[0].is_number()) return arg_error("SQRT");
    double x = a[0].num();
    return Value::number(x > 0 ? std::sqrt(x) : 0.0, set_decimals());
}

Value EXP(Args& a) {
    if (!a[0].is_number()) return arg_error("EXP");
    return Value::number(std::exp(a[0].num()), set_decimals());
}

Value LOG(Args& a) {
    if (!a[0].is_number()) return arg_error("LOG");
    double x = a[0].num();
    // The logarithm of zero or less is a numeric overflow, which shows as asterisks.
    return Value::number(x > 0 ? std::log(x) : -HUGE_VAL, set_decimals());
}

Value TRANSFORM(Args& a) {
    const Value& v = a[0];
    if (!(v.is_text() || v.is_number() || v.is_date() || v.is_logical()) ||
        !(a[1].is_nil() || a[1].is_text()))
        return arg_error("TRANSFORM");
    return Value(transform(v, a[1].is_text() ? std::string_view(a[1].text()) : std::string_view()));
}

const Registrar reg{{
    {"VAL", VAL, FN_BUILTIN},
    {"STR", STR, FN_BUILTIN},
    {"STRZERO", STRZERO, FN_BUILTIN},
    {"ROUND", ROUND, FN_BUILTIN},
    {"INT", INT, FN_BUILTIN},
    {"ABS", ABS, FN_BUILTIN},
    {"MOD", MOD, FN_BUILTIN},
    {"MAX", MAX, FN_BUILTIN},
    {"MIN", MIN, FN_BUILTIN},
    {"SQRT", SQRT, FN_BUILTIN},
    {"EXP", EXP, FN_BUILTIN},
    {"LOG", LOG, FN_BUILTIN},
    {"TRANSFORM", TRANSFORM, FN_BUILTIN},
}};

}  // namespace
}  // namespace xb
