// The driver state entries and the driver error array that the Posnet and Elzab driver
// libraries share.
//
// Decisions:
// - The parse of an error text takes the code with the runtime's VAL rule (leading blanks,
//   the leading numeric part, 0 without digits) and trims the group and detail texts as ALLTRIM
//   does; the texts are stored as received otherwise (no conversion).
// - A cash position whose numbers are not numbers is refused like one out of range (-2,
//   nothing recorded); a drawer number that is not a number counts as 0.
#include "driver.h"

#include "xb/stdfn.h"

namespace fiskal {
namespace {

std::string without_crlf(const std::string& s) {
    return xb::strtran(s, "\r\n");
}

double number_or_zero(const xb::Value& v) {
    return v.is_number() ? v.num() : 0;
}

}  // namespace

// ---- the driver error array ---------------------------------------------------------------------

xb::Value ErrorArray::record(const xb::Value& kod, const xb::Value& blad, const xb::Value& opis) {
    if (kod.is_number()) code = kod;
    if (blad.is_text()) group = xb::Value(without_crlf(blad.text()));
    if (opis.is_text()) detail = xb::Value(without_crlf(opis.text()));
    return xb::Value(true);
}

bool ErrorArray::parse(const xb::Value& text) {
    std::string work = without_crlf(text.as_text());
    bool ok = false;
    size_t hash = xb::at("#", work), colon = xb::at(":", work);
    if (hash > 0 && colon > 0) {
        // Between the "#" and the ":"; nothing when the ":" comes first.
        code =
            xb::val(xb::substr(work, (long long)hash + 1, (long long)colon - (long long)hash - 1));
        work = xb::substr(work, (long long)colon + 1);
        if (size_t semi = xb::at(";", work); semi > 0) {
            ok = true;
            group = xb::Value(xb::alltrim(xb::left(work, (long long)semi - 1)));
            detail = xb::Value(xb::alltrim(xb::substr(work, (long long)semi + 1)));
        }
    }
    if (!ok) {
        static const std::string kBadFormat = cp852("Błędny format opisu błędu");
        record(xb::Value(1000), xb::Value(kBadFormat), xb::Value(""));
    }
    return ok;
}

// ---- character set and conversions --------------------------------------------------------------

std::string driver_charset(char byte112) {
    std::string s;
    for (int c = 0x20; c <= 0x26; ++c) s += char(c);
    for (int c = 0x28; c <= 0x5F; ++c) s += char(c);
    s += '\'';
    for (int c = 0x60; c <= 0x7E; ++c) s += char(c);
    // Ą Ć Ę Ł, two blanks, Ś Ź, a blank, ą ć ę ł, a blank, ó ś (code page 852)
    s += "\xA4\x8F\xA8\x9D\x20\x20\x97\x8D\x20\xA5\x86\xA9\x88\x20\xA2\x98";
    s += byte112;
    s += ' ';
    return s;
}

std::string convert_for_device(TextFn l2m, const std::string& text) {
    xb::Args a{xb::Value(text)};
    return l2m(a).as_text();
}

double code_value(const xb::Value& v) {
    return v.is_text() ? xb::val(v.text()).num() : 0;
}

// ---- entries ------------------------------------------------------------------------------------

namespace driver {

xb::Value par_maxsh(xb::Args& a) {
    a.set_ref(0, xb::Value(0));
    return xb::Value(0);
}

xb::Value def_drawe(DriverState& s, xb::Args& a) {
    s.drawer_name = xb::Value(number_or_zero(a[0]) > 0 ? "Szuflada standardowa" : "");
    return xb::Value(0);
}

xb::Value par_drawe(xb::Args& a) {
    double item = number_or_zero(a[0]);
    bool standard = item == 1;
    a.set_ref(1, xb::Value(standard ? "Szuflada standardowa" : ""));
    a.set_ref(2, xb::Value(standard ? 1 : 0));
    return xb::Value(item > 1 || item < 0 ? 1 : 0);
}

xb::Value par_plu(xb::Args& a, const std::string& charset) {
    a.set_ref(0, xb::Value(0));
    a.set_ref(1, xb::Value(40));
    a.set_ref(2, xb::Value(charset));
    return xb::Value(0);
}

xb::Value par_pos(xb::Args& a, const std::string& charset) {
    a.set_ref(0, xb::Value(99));
    a.set_ref(1, xb::Value(999));
    a.set_ref(2, xb::Value(30));
    a.set_ref(3, xb::Value(charset));
    return xb::Value(0);
}

xb::Value def_pos(DriverState& s, xb::Args& a, TextFn l2m) {
    const xb::Value &cash_no = a[0], &cashier = a[1];
    // Only the upper bounds are tested: a negative number is recorded as it is.
    if (!cash_no.is_number() || !cashier.is_number() || cash_no.num() >= 100 ||
        cashier.num() >= 1000)
        return xb::Value(-2);
    s.cash_pos = cash_no;
    s.cashier_no = cashier;
    s.cashier_name = xb::Value(convert_for_device(l2m, xb::left(xb::alltrim(a[2].as_text()), 28)));
    return xb::Value(0);
}

xb::Value par_foote(xb::Args& a, int lines, int length, const std::string& charset) {
    a.set_ref(0, xb::Value(lines));
    a.set_ref(1, xb::Value(length));
    a.set_ref(2, xb::Value(charset));
    return xb::Value(0);
}

xb::Value par_messa(const ErrorArray& e, xb::Args& a) {
    a.set_ref(1, e.group);
    a.set_ref(2, e.detail);
    return xb::Value(0);
}

}  // namespace driver
}  // namespace fiskal
