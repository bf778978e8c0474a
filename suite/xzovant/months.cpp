// Month values (_ROK, _MIESIAC, _OKRES, TWORZ_DATE) and the date helpers BOM, EOM, DOD_MIES,
// STOD of the common library.
#include "months.h"

#include <cmath>
#include <string>

#include "xb/error.h"
#include "xb/function.h"
#include "xb/value.h"

namespace suite {

namespace {
constexpr int kBase = 12 * 2400 - 1;

int days_in_month(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d[m - 1] + (m == 2 && leap ? 1 : 0);
}
}  // namespace

int month_value(int year, int month) { return kBase - (12 * year + month - 1); }

bool month_value_from(double v, int& out) {
    if (!std::isfinite(v)) return false;
    double r = std::round(v);
    if (r < month_value(9999, 12) || r > month_value(1, 1)) return false;
    out = int(r);
    return true;
}

void month_of(int value, int& year, int& month) {
    int t = kBase - value;
    year = t / 12;
    month = t % 12 + 1;
}

int32_t month_first_day(int value) {
    int y, m;
    month_of(value, y, m);
    return xb::ymd_to_jd(y, m, 1);
}

int month_value_of_date(int32_t jd) {
    int y, m, d;
    xb::jd_to_ymd(jd, y, m, d);
    return month_value(y, m);
}

int32_t add_months(int32_t jd, int n) {
    if (jd == 0) return 0;
    int y, m, d;
    xb::jd_to_ymd(jd, y, m, d);
    int t = 12 * y + (m - 1) + n;
    y = t / 12;
    m = t % 12 + 1;
    if (y < 1 || y > 9999) return 0;
    d = std::min(d, days_in_month(y, m));
    return xb::ymd_to_jd(y, m, d);
}

int32_t first_of_month(int32_t jd) {
    if (jd == 0) return 0;
    int y, m, d;
    xb::jd_to_ymd(jd, y, m, d);
    return xb::ymd_to_jd(y, m, 1);
}

int32_t last_of_month(int32_t jd) {
    if (jd == 0) return 0;
    int y, m, d;
    xb::jd_to_ymd(jd, y, m, d);
    return xb::ymd_to_jd(y, m, days_in_month(y, m));
}

namespace {

// Year and month of a month value or of a date.
bool year_month(const xb::Value& v, int& y, int& m) {
    if (v.is_date()) {
        if (v.jd() == 0) return false;
        int d;
        xb::jd_to_ymd(v.jd(), y, m, d);
        return true;
    }
    int mv;
    if (v.is_number() && month_value_from(v.num(), mv)) {
        month_of(mv, y, m);
        return true;
    }
    return false;
}

// _ROK(month value or date): the year.
xb::Value _ROK(xb::Args& a) {
    int y, m;
    if (!year_month(a[0], y, m)) return xb::Value::number(0, 0, 4);
    return xb::Value::number(y, 0, 4);
}

// _MIESIAC(month value or date): the month, 1 to 12.
xb::Value _MIESIAC(xb::Args& a) {
    int y, m;
    if (!year_month(a[0], y, m)) return xb::Value::number(0, 0, 2);
    return xb::Value::number(m, 0, 2);
}

// _OKRES(month value or date): a period value that grows with time (year * 100 + month), so
// that a date and a month value can be compared.
xb::Value _OKRES(xb::Args& a) {
    int y, m;
    if (!year_month(a[0], y, m)) return xb::Value::number(0, 0, 6);
    return xb::Value::number(y * 100 + m, 0, 6);
}

// TWORZ_DATE(month value) gives the first day of that month; TWORZ_DATE(day, month, year)
// the date of that day (the empty date when it does not exist).
xb::Value TWORZ_DATE(xb::Args& a) {
    if (a.count() >= 3) {
        return xb::Value::date(xb::ymd_to_jd(int(a.int_or(2, 0)), int(a.int_or(1, 0)),
                                             int(a.int_or(0, 0))));
    }
    if (a[0].is_date()) return xb::Value::date(first_of_month(a[0].jd()));
    int mv;
    if (!a[0].is_number() || !month_value_from(a[0].num(), mv)) return xb::Value::date(0);
    return xb::Value::date(month_first_day(mv));
}

int32_t date_arg(const xb::Args& a, size_t i) { return a[i].is_date() ? a[i].jd() : 0; }

xb::Value BOM(xb::Args& a) { return xb::Value::date(first_of_month(date_arg(a, 0))); }
xb::Value EOM(xb::Args& a) { return xb::Value::date(last_of_month(date_arg(a, 0))); }

// DOD_MIES(date, n): the date moved by n months (negative: back).
xb::Value DOD_MIES(xb::Args& a) {
    return xb::Value::date(add_months(date_arg(a, 0), int(a.int_or(1, 0))));
}

// STOD("YYYYMMDD"): like the runtime's, but a blank stands for a zero digit, so a one-digit
// month written with a leading blank ("2024 301") is read.
xb::Value STOD(xb::Args& a) {
    if (!a[0].is_text()) return xb::Value::date(0);
    std::string s = a[0].text();
    if (s.size() < 8) return xb::Value::date(0);
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    size_t p = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < widths[i]; ++k, ++p) {
            char c = s[p];
            if (c == ' ') c = '0';
            if (c < '0' || c > '9') return xb::Value::date(0);
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    return xb::Value::date(xb::ymd_to_jd(parts[0], parts[1], parts[2]));
}

const xb::Registrar reg{{
    {"_ROK", _ROK},
    {"_MIESIAC", _MIESIAC},
    {"_OKRES", _OKRES},
    {"TWORZ_DATE", TWORZ_DATE},
    {"BOM", BOM},
    {"EOM", EOM},
    {"DOD_MIES", DOD_MIES},
    {"STOD", STOD},
}};

}  // namespace
}  // namespace suite
