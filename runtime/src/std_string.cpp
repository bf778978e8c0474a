// Standard functions on texts: LEN, SUBSTR, LEFT, RIGHT, AT, RAT, STRTRAN, STUFF, UPPER, LOWER,
// TRIM, RTRIM, LTRIM, ALLTRIM, PADR, PADL, PADC, SPACE, REPLICATE, CHR, ASC, ISDIGIT, ISALPHA,
// ISUPPER, ISLOWER.
#include <algorithm>

#include "std_common.h"
#include "xb/stdfn.h"

namespace xb {

using stdfn_detail::arg_error;
using stdfn_detail::int_arg;
using stdfn_detail::kMaxBuild;

namespace {
bool ascii_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// 0-based offset of a 1-based start in a text of length n, as SUBSTR reads it.
size_t start_offset(long long start, size_t n) {
    if (start > 0) return size_t(std::min<long long>(start - 1, (long long)n));
    if (start == 0) return 0;
    long long off = (long long)n + start;  // -1 is the last byte
    return off < 0 ? 0 : size_t(off);
}
}  // namespace

std::string substr(std::string_view s, long long start) {
    size_t off = start_offset(start, s.size());
    return std::string(s.substr(off));
}

std::string substr(std::string_view s, long long start, long long count) {
    if (count <= 0) return {};
    size_t off = start_offset(start, s.size());
    size_t n = size_t(std::min<long long>(count, (long long)(s.size() - off)));
    return std::string(s.substr(off, n));
}

std::string left(std::string_view s, long long n) {
    if (n <= 0) return {};
    return std::string(s.substr(0, size_t(std::min<long long>(n, (long long)s.size()))));
}

std::string right(std::string_view s, long long n) {
    if (n <= 0) return {};
    size_t k = size_t(std::min<long long>(n, (long long)s.size()));
    return std::string(s.substr(s.size() - k));
}

size_t at(std::string_view needle, std::string_view hay) {
    if (needle.empty()) return 0;
    size_t p = hay.find(needle);
    return p == std::string_view::npos ? 0 : p + 1;
}

size_t rat(std::string_view needle, std::string_view hay) {
    if (needle.empty()) return 0;
    size_t p = hay.rfind(needle);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string strtran(std::string_view s, std::string_view search, std::string_view repl,
                    long long start, long long count) {
    if (search.empty() || count == 0) return std::string(s);
    if (start < 1) start = 1;
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    long long seen = 0, done = 0;
    while (true) {
        size_t p = s.find(search, pos);
        if (p == std::string_view::npos) break;
        ++seen;
        out.append(s.substr(pos, p - pos));
        if (seen >= start && (count < 0 || done < count)) {
            out.append(repl);
            ++done;
        } else {
            out.append(search);
        }
        pos = p + search.size();
        if (out.size() > size_t(kMaxBuild))
            throw Error(ErrCode::StrOverflow, "string overflow", "STRTRAN");
        if (count >= 0 && done >= count) break;
    }
    out.append(s.substr(pos));
    return out;
}

std::string stuff(std::string_view s, long long start, long long del, std::string_view ins) {
    size_t off = start < 0 ? s.size()
                           : (start <= 1 ? 0 : size_t(std::min<long long>(start - 1, (long long)s.size())));
    size_t rest = s.size() - off;
    size_t d = del < 0 ? rest : size_t(std::min<long long>(del, (long long)rest));
    std::string out(s.substr(0, off));
    out.append(ins);
    out.append(s.substr(off + d));
    return out;
}

std::string upper_ascii(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (ascii_lower((unsigned char)c)) c = char(c - 'a' + 'A');
    return r;
}

std::string lower_ascii(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (ascii_upper((unsigned char)c)) c = char(c - 'A' + 'a');
    return r;
}

std::string rtrim(std::string_view s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string ltrim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string alltrim(std::string_view s) { return ltrim(rtrim(s)); }

namespace {
std::string pad(std::string_view s, long long n, char fill, int where) {
    if (n <= 0) return {};
    if (n > kMaxBuild) throw Error(ErrCode::StrOverflow, "string overflow", "PAD");
    size_t w = size_t(n);
    if (s.size() >= w) return std::string(s.substr(0, w));
    size_t gap = w - s.size();
    size_t before = where == 0 ? 0 : (where == 1 ? gap : gap / 2);
    std::string r(before, fill);
    r.append(s);
    r.append(gap - before, fill);
    return r;
}
}  // namespace

std::string padr(std::string_view s, long long n, char fill) { return pad(s, n, fill, 0); }
std::string padl(std::string_view s, long long n, char fill) { return pad(s, n, fill, 1); }
std::string padc(std::string_view s, long long n, char fill) { return pad(s, n, fill, 2); }

std::string pad_text(const Value& v) {
    switch (v.type()) {
        case Type::Text: return v.text();
        case Type::Number: return ltrim(str_number(v));
        case Type::Date: return dtoc(v.jd());
        default: return {};
    }
}

std::string space(long long n) {
    if (n <= 0) return {};
    if (n > kMaxBuild) throw Error(ErrCode::StrOverflow, "string overflow", "SPACE");
    return std::string(size_t(n), ' ');
}

std::string replicate(std::string_view s, long long n) {
    if (n <= 0 || s.empty()) return {};
    if (n > kMaxBuild / (long long)s.size())
        throw Error(ErrCode::StrOverflow, "string overflow", "REPLICATE");
    std::string r;
    r.reserve(s.size() * size_t(n));
    for (long long i = 0; i < n; ++i) r.append(s);
    return r;
}

std::vector<std::string> split_at(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = s.find(sep, start)) != std::string_view::npos; start = p + 1)
        out.emplace_back(s.substr(start, p - start));
    out.emplace_back(s.substr(start));
    return out;
}

// ---- registered wrappers ------------------------------------------------------------------------
namespace {

Value LEN(Args& a) {
    const Value& v = a[0];
    if (v.is_text()) return Value((long long)v.text().size());
    if (v.is_array()) return Value((long long)v.arr()->items.size());
    return arg_error("LEN");
}

Value SUBSTR(Args& a) {
    if (!a[0].is_text() || !a[1].is_number() || !(a[2].is_nil() || a[2].is_number()))
        return arg_error("SUBSTR");
    long long start = int_arg(a, 1, 1);
    if (a[2].is_nil()) return Value(substr(a[0].text(), start));
    return Value(substr(a[0].text(), start, int_arg(a, 2, 0)));
}

Value LEFT(Args& a) {
    if (!a[0].is_text() || !a[1].is_number()) return arg_error("LEFT");
    return Value(left(a[0].text(), int_arg(a, 1, 0)));
}

Value RIGHT(Args& a) {
    if (!a[0].is_text() || !a[1].is_number()) return Value("");  // the runtime gives "" here
    return Value(right(a[0].text(), int_arg(a, 1, 0)));
}

Value AT(Args& a) {
    if (!a[0].is_text() || !a[1].is_text()) return arg_error("AT");
    return Value((long long)at(a[0].text(), a[1].text()));
}

Value RAT(Args& a) {
    if (!a[0].is_text() || !a[1].is_text()) return Value(0);  // the runtime gives 0 here
    return Value((long long)rat(a[0].text(), a[1].text()));
}

Value STRTRAN(Args& a) {
    if (!a[0].is_text() || !a[1].is_text()) return arg_error("STRTRAN");
    std::string repl = a[2].is_text() ? a[2].text() : std::string();
    long long start = a[3].is_number() ? int_arg(a, 3, 1) : 1;
    long long count = a[4].is_number() ? std::max(0LL, int_arg(a, 4, 0)) : -1;
    return Value(strtran(a[0].text(), a[1].text(), repl, start, count));
}

Value STUFF(Args& a) {
    if (!a[0].is_text()) return Value("");  // the runtime gives "" here
    std::string ins = a[3].is_text() ? a[3].text() : std::string();
    return Value(stuff(a[0].text(), int_arg(a, 1, 0), int_arg(a, 2, 0), ins));
}

Value UPPER(Args& a) {
    if (!a[0].is_text()) return arg_error("UPPER");
    return Value(upper_ascii(a[0].text()));
}

Value LOWER(Args& a) {
    if (!a[0].is_text()) return arg_error("LOWER");
    return Value(lower_ascii(a[0].text()));
}

Value RTRIM(Args& a) {
    if (!a[0].is_text()) return arg_error("RTRIM");
    return Value(rtrim(a[0].text()));
}

Value TRIM(Args& a) {
    if (!a[0].is_text()) return arg_error("TRIM");
    return Value(rtrim(a[0].text()));
}

Value LTRIM(Args& a) {
    if (!a[0].is_text()) return arg_error("LTRIM");
    return Value(ltrim(a[0].text()));
}

Value ALLTRIM(Args& a) {
    if (!a[0].is_text()) return arg_error("ALLTRIM");
    return Value(alltrim(a[0].text()));
}

// A length that is not a number, or a value that is no text, number or date, gives "".  The
// fill is the first byte of the third argument (an empty one fills with zero bytes).
Value pad_call(Args& a, int where) {
    const Value& v = a[0];
    if (!a[1].is_number() || !(v.is_text() || v.is_number() || v.is_date())) return Value("");
    char fill = ' ';
    if (a[2].is_text()) fill = a[2].text().empty() ? '\0' : a[2].text()[0];
    return Value(pad(pad_text(v), int_arg(a, 1, 0), fill, where));
}

Value PADR(Args& a) { return pad_call(a, 0); }
Value PADL(Args& a) { return pad_call(a, 1); }
Value PADC(Args& a) { return pad_call(a, 2); }

Value SPACE(Args& a) {
    if (!a[0].is_number()) return arg_error("SPACE");
    return Value(space(int_arg(a, 0, 0)));
}

Value REPLICATE(Args& a) {
    if (!a[0].is_text() || !a[1].is_number()) return arg_error("REPLICATE");
    return Value(replicate(a[0].text(), int_arg(a, 1, 0)));
}

Value CHR(Args& a) {
    if (!a[0].is_number()) return arg_error("CHR");
    long long n = int_arg(a, 0, 0) % 256;
    if (n < 0) n += 256;
    return Value(std::string(1, char(n)));
}

Value ASC(Args& a) {
    if (!a[0].is_text()) return arg_error("ASC");
    const std::string& s = a[0].text();
    return Value(s.empty() ? 0 : int((unsigned char)s[0]));
}

template <bool (*Test)(unsigned char)>
Value first_byte_test(Args& a) {
    if (!a[0].is_text() || a[0].text().empty()) return Value(false);
    return Value(Test((unsigned char)a[0].text()[0]));
}

bool ascii_alpha(unsigned char c) { return ascii_upper(c) || ascii_lower(c); }

const Registrar reg{{
    {"LEN", LEN, FN_BUILTIN},
    {"SUBSTR", SUBSTR, FN_BUILTIN},
    {"LEFT", LEFT, FN_BUILTIN},
    {"RIGHT", RIGHT, FN_BUILTIN},
    {"AT", AT, FN_BUILTIN},
    {"RAT", RAT, FN_BUILTIN},
    {"STRTRAN", STRTRAN, FN_BUILTIN},
    {"STUFF", STUFF, FN_BUILTIN},
    {"UPPER", UPPER, FN_BUILTIN},
    {"LOWER", LOWER, FN_BUILTIN},
    {"TRIM", TRIM, FN_BUILTIN},
    {"RTRIM", RTRIM, FN_BUILTIN},
    {"LTRIM", LTRIM, FN_BUILTIN},
    {"ALLTRIM", ALLTRIM, FN_BUILTIN},
    {"PADR", PADR, FN_BUILTIN},
    {"PADL", PADL, FN_BUILTIN},
    {"PADC", PADC, FN_BUILTIN},
    {"SPACE", SPACE, FN_BUILTIN},
    {"REPLICATE", REPLICATE, FN_BUILTIN},
    {"CHR", CHR, FN_BUILTIN},
    {"ASC", ASC, FN_BUILTIN},
    {"ISDIGIT", first_byte_test<ascii_digit>, FN_BUILTIN},
    {"ISALPHA", first_byte_test<ascii_alpha>, FN_BUILTIN},
    {"ISUPPER", first_byte_test<ascii_upper>, FN_BUILTIN},
    {"ISLOWER", first_byte_test<ascii_lower>, FN_BUILTIN},
}};

}  // namespace
}  // namespace xb
