// Small stand-ins for library functions the console calls by name (TRANSFORM, DTOC, CTOD),
// registered only when the runtime does not provide them yet.  They cover what these tests
// display: templates of 9 . , ! X for texts and numbers, dates as DD-MM-YYYY.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace {

std::string dtoc(const xb::Value& v) {
    if (!v.is_date() || v.jd() == 0) return "  -  -    ";
    int y, m, d;
    xb::jd_to_ymd(v.jd(), y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d, m, y);
    return buf;
}

xb::Value DTOC(xb::Args& a) { return xb::Value(dtoc(a[0])); }

xb::Value CTOD(xb::Args& a) {
    std::string s = a.text_or(0, "");
    if (s.size() < 10) return xb::Value::date(0);
    int d = std::atoi(s.substr(0, 2).c_str()), m = std::atoi(s.substr(3, 2).c_str()),
        y = std::atoi(s.substr(6, 4).c_str());
    return xb::Value::date(xb::ymd_to_jd(y, m, d));
}

xb::Value TRANSFORM(xb::Args& a) {
    const xb::Value& v = a[0];
    std::string pict = a.text_or(1, "");
    bool upper = false;
    if (!pict.empty() && pict[0] == '@') {
        size_t sp = pict.find(' ');
        std::string fn = pict.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
        upper = fn.find('!') != std::string::npos;
        pict = sp == std::string::npos ? "" : pict.substr(sp + 1);
    }
    if (v.is_number()) {
        if (pict.empty()) return xb::Value(xb::str_number(v));
        size_t dot = pict.find('.');
        int dec = dot == std::string::npos ? 0 : int(pict.size() - dot - 1);
        std::string digits = xb::format_number(v.num(), 30, dec);
        size_t first = digits.find_first_not_of(' ');
        digits = digits.substr(first);
        std::string out(pict.size(), ' ');
        // Fill from the right, digits into 9 positions, separators kept between digits.
        int di = int(digits.size()) - 1;
        for (int i = int(pict.size()) - 1; i >= 0; --i) {
            char t = pict[size_t(i)];
            if (t == '9' || t == '#') {
                if (di >= 0 && digits[size_t(di)] == '.') --di;
                out[size_t(i)] = di >= 0 ? digits[size_t(di--)] : ' ';
            } else if (t == '.') {
                out[size_t(i)] = '.';
                if (di >= 0 && digits[size_t(di)] == '.') --di;
            } else {
                out[size_t(i)] = di >= 0 ? t : ' ';
            }
        }
        return xb::Value(out);
    }
    if (v.is_date()) return xb::Value(dtoc(v));
    if (v.is_logical()) return xb::Value(v.logical() ? "T" : "F");
    std::string s = v.as_text();
    if (upper)
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (pict.empty()) return xb::Value(s);
    std::string out;
    for (size_t i = 0; i < pict.size(); ++i) {
        char c = i < s.size() ? s[i] : ' ';
        if (pict[i] == '!') c = char(std::toupper(static_cast<unsigned char>(c)));
        out += c;
    }
    return xb::Value(out);
}

struct Fakes {
    Fakes() {
        if (!xb::function_exists("TRANSFORM")) xb::register_function("TRANSFORM", TRANSFORM);
        if (!xb::function_exists("DTOC")) xb::register_function("DTOC", DTOC);
        if (!xb::function_exists("CTOD")) xb::register_function("CTOD", CTOD);
    }
} fakes;

}  // namespace
