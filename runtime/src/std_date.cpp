// Standard functions on dates: DATE, DAY, MONTH, YEAR, DOW, CDOW, CMONTH, CTOD, DTOC, DTOS, STOD,
// with SET DATE (the format) and SET EPOCH as runtime state.
#include <cstdio>

#include "std_common.h"
#include "xb/stdfn.h"

namespace xb {

using stdfn_detail::arg_error;

namespace {
// Function-local so that a registrar of another source may use dates at load time.
std::string& format_state() {
    static std::string f = "dd.mm.yyyy";
    return f;
}
int g_epoch = 1900;

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The last n digits of v, zero-padded.
std::string digits(int v, size_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", int(n), v);
    std::string s = buf;
    return s.size() > n ? s.substr(s.size() - n) : s;
}
}  // namespace

const std::string& date_format() { return format_state(); }
void set_date_format(std::string_view fmt) {
    format_state() = fmt.empty() ? std::string("dd.mm.yyyy") : std::string(fmt);
}
int epoch() { return g_epoch; }
void set_epoch(int year) { g_epoch = year < 0 ? 0 : (year > 9999 ? 9999 : year); }

std::string dtoc(int32_t jd) {
    int y = 0, m = 0, d = 0;
    if (jd > 0) jd_to_ymd(jd, y, m, d);
    const std::string& f = format_state();
    std::string out;
    for (size_t i = 0; i < f.size();) {
        char c = fold(f[i]);
        if (c == 'd' || c == 'm' || c == 'y') {
            size_t j = i;
            while (j < f.size() && fold(f[j]) == c) ++j;
            size_t n = j - i;
            if (jd <= 0) out.append(n, ' ');
            else out += digits(c == 'd' ? d : (c == 'm' ? m : y), n);
            i = j;
        } else {
            out += f[i++];
        }
    }
    return out;
}

int32_t ctod(std::string_view s) {
    // The fields in the order the format gives them.
    char order[3];
    int nfields = 0;
    for (char c : format_state()) {
        c = fold(c);
        if ((c == 'd' || c == 'm' || c == 'y') && nfields < 3) {
            bool seen = false;
            for (int k = 0; k < nfields; ++k) seen = seen || order[k] == c;
            if (!seen) order[nfields++] = c;
        }
    }
    if (nfields != 3) return 0;
    // Runs of digits fill the fields in that order; anything else separates them.
    int values[3] = {0, 0, 0};
    size_t lens[3] = {0, 0, 0};
    int k = 0;
    size_t i = 0;
    while (i < s.size() && k < 3) {
        if (s[i] >= '0' && s[i] <= '9') {
            long long v = 0;
            size_t len = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                if (v < 100000) v = v * 10 + (s[i] - '0');
                ++i;
                ++len;
            }
            values[k] = int(v);
            lens[k] = len;
            ++k;
        } else {
            ++i;
        }
    }
    if (k < 3) return 0;
    int d = 0, m = 0, y = 0;
    size_t ylen = 0;
    for (int f = 0; f < 3; ++f) {
        if (order[f] == 'd') d = values[f];
        else if (order[f] == 'm') m = values[f];
        else {
            y = values[f];
            ylen = lens[f];
        }
    }
    if (ylen <= 2) {
        // SET EPOCH: a two-digit year falls in the hundred years from the epoch on.
        y += g_epoch / 100 * 100;
        if (y < g_epoch) y += 100;
    }
    return ymd_to_jd(y, m, d);
}

std::string dtos(int32_t jd) {
    if (jd <= 0) return std::string(8, ' ');
    int y, m, d;
    jd_to_ymd(jd, y, m, d);
    return digits(y, 4) + digits(m, 2) + digits(d, 2);
}

int32_t stod(std::string_view s) {
    if (s.size() < 8) return 0;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (s[size_t(i)] < '0' || s[size_t(i)] > '9') return 0;
        v[i] = s[size_t(i)] - '0';
    }
    int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int m = v[4] * 10 + v[5];
    int d = v[6] * 10 + v[7];
    return ymd_to_jd(y, m, d);
}

int dow(int32_t jd) { return jd <= 0 ? 0 : int((jd + 1) % 7) + 1; }

std::string cdow(int32_t jd) { return jd <= 0 ? std::string() : kDays[dow(jd) - 1]; }

std::string cmonth(int32_t jd) {
    if (jd <= 0) return {};
    int y, m, d;
    jd_to_ymd(jd, y, m, d);
    return kMonths[m - 1];
}

// ---- registered wrappers ------------------------------------------------------------------------
namespace {

Value DATE(Args&) { return Value::date(today_jd()); }

// DAY, MONTH, YEAR: 0 for the empty date; widths 3, 3 and 5 as STR shows them.
template <int Part>
Value date_part(Args& a) {
    static const char* const names[] = {"DAY", "MONTH", "YEAR"};
    if (!a[0].is_date()) return arg_error(names[Part]);
    int y = 0, m = 0, d = 0;
    if (a[0].jd() > 0) jd_to_ymd(a[0].jd(), y, m, d);
    int v = Part == 0 ? d : (Part == 1 ? m : y);
    return Value::number(v, 0, Part == 2 ? 5 : 3);
}

Value DOW(Args& a) {
    if (!a[0].is_date()) return arg_error("DOW");
    return Value::number(dow(a[0].jd()), 0, 3);
}

Value CDOW(Args& a) {
    if (!a[0].is_date()) return arg_error("CDOW");
    return Value(cdow(a[0].jd()));
}

Value CMONTH(Args& a) {
    if (!a[0].is_date()) return arg_error("CMONTH");
    return Value(cmonth(a[0].jd()));
}

Value CTOD(Args& a) {
    if (!a[0].is_text()) return arg_error("CTOD");
    return Value::date(xb::ctod(a[0].text()));
}

Value DTOC(Args& a) {
    if (!a[0].is_date()) return arg_error("DTOC");
    return Value(dtoc(a[0].jd()));
}

Value DTOS(Args& a) {
    if (!a[0].is_date()) return arg_error("DTOS");
    return Value(dtos(a[0].jd()));
}

Value STOD(Args& a) {
    if (a[0].is_nil()) return Value::date(0);
    if (!a[0].is_text()) return arg_error("STOD");
    return Value::date(xb::stod(a[0].text()));
}

const Registrar reg{{
    {"DATE", DATE, FN_BUILTIN},
    {"DAY", date_part<0>, FN_BUILTIN},
    {"MONTH", date_part<1>, FN_BUILTIN},
    {"YEAR", date_part<2>, FN_BUILTIN},
    {"DOW", DOW, FN_BUILTIN},
    {"CDOW", CDOW, FN_BUILTIN},
    {"CMONTH", CMONTH, FN_BUILTIN},
    {"CTOD", CTOD, FN_BUILTIN},
    {"DTOC", DTOC, FN_BUILTIN},
    {"DTOS", DTOS, FN_BUILTIN},
    {"STOD", STOD, FN_BUILTIN},
}};

}  // namespace
}  // namespace xb
