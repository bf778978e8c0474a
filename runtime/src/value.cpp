/*
 * Implements the runtime's dynamically typed Value and the operations on it. Typed accessors raise
 * an argument error when the held variant alternative is of another type. compare orders two
 * values of one type, and equal and exact_equal build on it; ymd_to_jd and jd_to_ymd convert
 * between calendar dates and Julian day numbers, with 0 standing for an empty date. round_dec,
 * format_number and str_number turn numbers into fixed-decimal text. canonical combines these into
 * a typed text form, recursing into arrays.
 */
#include "xb/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xb/error.h"

namespace xb {

namespace {
// Default count of decimals, kept within 0..15 by the setter set_decimals(int).
int g_decimals = 2;

[[noreturn]] void type_error(const char* want) {
    throw Error(ErrCode::Arg, "argument error", std::string("expected ") + want);
}
}  // namespace

Value Object::send(std::string_view message, std::span<const Value>) {
    raise(Error(ErrCode::NoMethod, "no exported method", std::string(message)));
    return {};
}

Value Value::array(std::vector<Value> items) {
    auto a = std::make_shared<ArrayData>();
    a->items = std::move(items);
    return Value(std::move(a));
}

Value Value::array_of_size(size_t n) {
    auto a = std::make_shared<ArrayData>();
    a->items.resize(n);
    return Value(std::move(a));
}

// Indexes the table by the variant's alternative index, so the table's order must match the order
// of the alternatives.
char Value::type_letter() const {
    static const char letters[] = {'U', 'L', 'N', 'C', 'D', 'A', 'B', 'O'};
    return letters[v_.index()];
}

bool Value::logical() const {
    if (!is_logical()) type_error("logical");
    return std::get<bool>(v_);
}
double Value::num() const {
    if (!is_number()) type_error("number");
    return std::get<Number>(v_).v;
}
const Number& Value::number_info() const {
    if (!is_number()) type_error("number");
    return std::get<Number>(v_);
}
const std::string& Value::text() const {
    if (!is_text()) type_error("text");
    return std::get<std::string>(v_);
}
std::string& Value::text_mut() {
    if (!is_text()) type_error("text");
    return std::get<std::string>(v_);
}
int32_t Value::jd() const {
    if (!is_date()) type_error("date");
    return std::get<DateValue>(v_).jd;
}
const ArrayRef& Value::arr() const {
    if (!is_array()) type_error("array");
    return std::get<ArrayRef>(v_);
}
const BlockRef& Value::block() const {
    if (!is_block()) type_error("code block");
    return std::get<BlockRef>(v_);
}
const ObjectRef& Value::object() const {
    if (!is_object()) type_error("object");
    return std::get<ObjectRef>(v_);
}

// Returns def for non-numbers, non-finite values and values beyond about ±9.2e18, which keeps the
// cast within long long; the cast truncates toward zero, so 3.9 gives 3 and -3.9 gives -3.
long long Value::as_int(long long def) const {
    if (!is_number()) return def;
    double d = std::get<Number>(v_).v;
    if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) return def;
    return static_cast<long long>(d);
}

// A text holding only spaces, tabs, CR and LF counts as empty; a block or object never does.
bool Value::empty() const {
    switch (type()) {
        case Type::Nil: return true;
        case Type::Logical: return !std::get<bool>(v_);
        case Type::Number: return std::get<Number>(v_).v == 0;
        case Type::Text: {
            for (unsigned char c : std::get<std::string>(v_))
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
            return true;
        }
        case Type::Date: return std::get<DateValue>(v_).jd == 0;
        case Type::Array: return std::get<ArrayRef>(v_)->items.empty();
        case Type::Block: return false;
        case Type::Object: return false;
    }
    return true;
}

// ---- comparisons --------------------------------------------------------------------------

int compare_text(std::string_view a, std::string_view b, bool exact) {
    size_t n = std::min(a.size(), b.size());
    if (n) {
        int r = std::memcmp(a.data(), b.data(), n);
        if (r) return r < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // Non-exact example: "ABC" against "AB" gives 0, because the comparison stops at the end of
    // "AB"; "AB" against "ABC" gives -1.
    if (exact) return a.size() < b.size() ? -1 : 1;
    // Exact comparison off: the comparison stops where the right side ends; a longer right
    // side makes the left one smaller, an empty right side matches anything.
    if (b.empty()) return 0;
    return a.size() < b.size() ? -1 : 0;
}

namespace {
[[noreturn]] void compare_error(const Value& a, const Value& b) {
    throw Error(ErrCode::Arg, "argument error",
                std::string("comparing ") + a.type_letter() + " with " + b.type_letter());
}
}  // namespace

int compare(const Value& a, const Value& b, bool exact) {
    if (a.type() != b.type()) compare_error(a, b);
    switch (a.type()) {
        case Type::Text: return compare_text(a.text(), b.text(), exact);
        case Type::Number: {
            double x = a.num(), y = b.num();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Type::Date: {
            auto x = a.jd(), y = b.jd();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // false against true gives -1.
        case Type::Logical: return int(a.logical()) - int(b.logical());
        case Type::Nil: return 0;
        // Arrays, blocks and objects have no ordering, so comparing them raises the same error as
        // mismatched types.
        default: compare_error(a, b);
    }
}

bool equal(const Value& a, const Value& b) {
    // Nil equals only nil, and comparing nil with any other type gives false instead of an error.
    if (a.is_nil() || b.is_nil()) return a.is_nil() && b.is_nil();
    if (a.type() != b.type()) compare_error(a, b);
    if (a.is_array() || a.is_block() || a.is_object()) compare_error(a, b);
    // Non-exact text comparison applies, so "ABC" equals "AB", and any text equals "".
    return compare(a, b, false) == 0;
}

bool exact_equal(const Value& a, const Value& b) {
    if (a.is_nil() || b.is_nil()) return a.is_nil() && b.is_nil();
    if (a.type() != b.type()) compare_error(a, b);
    switch (a.type()) {
        // Arrays, blocks and objects are equal only when their references compare equal, not by
        // their contents.
        case Type::Array: return a.arr() == b.arr();
        case Type::Block: return a.block() == b.block();
        case Type::Object: return a.object() == b.object();
        default: return compare(a, b, true) == 0;
    }
}

// True when a occurs inside b; an empty a is never contained.
bool contains(std::string_view a, std::string_view b) {
    if (a.empty()) return false;
    return b.find(a) != std::string_view::npos;
}

// ---- dates -------------------------------------------------------------------------------------

int32_t ymd_to_jd(int y, int m, int d) {
    // Returns 0 for any invalid date, which is also the empty-date value tested by empty() and
    // canonical.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return 0;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int maxd = mdays[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d > maxd) return 0;
    // Gregorian calendar to Julian day number.
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    // Example: 2000-01-01 gives a=1, yy=6799, mm=10, and the sum gives 2451545.
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void jd_to_ymd(int32_t jd, int& y, int& m, int& d) {
    // Zero or negative day numbers yield 0/0/0 instead of a calendar date.
    if (jd <= 0) {
        y = m = d = 0;
        return;
    }
    int a = jd + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int dd = (4 * c + 3) / 1461;
    int e = c - 1461 * dd / 4;
    int mm = (5 * e + 2) / 153;
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

int32_t today_jd() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The tm fields count years from 1900 and months from 0, hence the adjustments.
    return ymd_to_jd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// ---- numbers -----------------------------------------------------------------------------------

int set_decimals() { return g_decimals; }
void set_decimals(int n) { g_decimals = n < 0 ? 0 : (n > 15 ? 15 : n); }

// A negative dec rounds to tens, hundreds and so on: round_dec(1234, -2) scales to 12.34, rounds
// to 12 and returns 1200; a dec above 15 returns v unchanged.
double round_dec(double v, int dec) {
    if (!std::isfinite(v) || v == 0) return v;
    if (dec > 15) return v;
    static const double kPow[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    int ad = std::abs(dec);
    double p = ad <= 15 ? kPow[ad] : std::pow(10.0, ad);
    double x = dec >= 0 ? v * p : v / p;
    // The scaled value is taken to 15 significant digits first, so that a value written as 2.675
    // (stored as 2.67499999...) rounds the way it reads.  That step moves it by less than
    // 1e-14 of itself, which changes the rounding only for a value that close to a half (or
    // of 15 digits and more): only such a value goes through the decimal text.
    double ax = std::fabs(x);
    // Example: 2.675 at 2 decimals scales to 267.4999…, whose distance from .5 is within
    // 267.5e-14. It prints as "267.5", so std::round gives 268 and the result is 2.68.
    if (ax >= 1e15 || std::fabs(ax - std::floor(ax) - 0.5) <= ax * 1e-14) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", x);
        x = std::strtod(buf, nullptr);
    }
    x = std::round(x);  // half away from zero
    double r = dec >= 0 ? x / p : x * p;
    // Turns a negative zero into plain zero.
    return r == 0 ? 0.0 : r;
}

std::string format_number(double v, int width, int dec) {
    if (dec < 0) dec = 0;
    if (dec > 15) dec = 15;
    std::string s;
    if (!std::isfinite(v)) {
        // Non-finite values show as width stars, or as a single star when no width is given.
        s = std::string(width > 0 ? size_t(width) : 1, '*');
        return s;
    }
    double r = round_dec(v, dec);
    if (r == 0) r = 0.0;  // no "-0.00"
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", dec, r);
    s = buf;
    if (width > 0) {
        // A result wider than width becomes all stars: 123.456 at width 5 with 2 decimals yields
        // "123.46" (6 chars), hence "*****"; at width 8 it is "  123.46".
        if (s.size() > size_t(width)) return std::string(size_t(width), '*');
        s.insert(0, size_t(width) - s.size(), ' ');
    }
    return s;
}

std::string str_number(const Value& n, int width, int dec) {
    const Number& info = n.number_info();
    if (width < 0) {
        if (dec < 0) dec = info.dec;
        if (info.width > 0) {
            width = info.width;
        } else {
            // With no width stored and none asked for, the integer part gets 10 columns, or 20 for
            // values from 1e10 up or from -1e9 down; 5 with 2 decimals then takes 13 columns.
            int intw = (info.v >= 1e10 || info.v <= -1e9) ? 20 : 10;
            width = intw + (dec > 0 ? dec + 1 : 0);
        }
    } else if (dec < 0) {
        dec = 0;  // a length without decimals shows none
    }
    // Decimals are shrunk so the point and one integer digit fit: width 3 with dec 2 becomes dec
    // 1, and a width of 1 leaves no decimals.
    if (dec > 0 && width > 0 && dec + 1 >= width) dec = width > 1 ? width - 2 : 0;
    return format_number(info.v, width, dec);
}

std::string canonical(const Value& v) {
    switch (v.type()) {
        case Type::Nil: return "U:NIL";
        case Type::Logical: return v.logical() ? "L:.T." : "L:.F.";
        case Type::Number: {
            std::string s = str_number(v);
            size_t b = s.find_first_not_of(' ');
            // The padding from str_number is cut, so only the digits follow the prefix.
            return "N:" + (b == std::string::npos ? s : s.substr(b));
        }
        case Type::Text: return "C:\"" + v.text() + "\"";
        case Type::Date: {
            // The empty date has no calendar form and prints as the bare prefix.
            if (v.jd() == 0) return "D:";
            int y, m, d;
            jd_to_ymd(v.jd(), y, m, d);
            char buf[48];  // room for any int, so that no compiler sees a cut
            std::snprintf(buf, sizeof buf, "D:%04d-%02d-%02d", y, m, d);
            return buf;
        }
        case Type::Array: {
            std::string s = "A:{";
            bool first = true;
            for (const auto& e : v.arr()->items) {
                if (!first) s += ", ";
                first = false;
                s += canonical(e);
            }
            return s + "}";
        }
        case Type::Block: return "B:" + v.block()->text();
        case Type::Object: return "O:" + v.object()->class_name();
    }
    return "U:NIL";
}

}  // namespace xb
