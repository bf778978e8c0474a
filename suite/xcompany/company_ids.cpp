// The company-data library's NIP of a company or person (DAJ_NIP) and text fitting (ROWNAJ_L).
#include <algorithm>
#include <cctype>
#include <string>

#include "catalog/catalog.h"
#include "xb/function.h"
#include "xb/value.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace suite {
namespace {

// A text that is a NIP already: ten digits, with blanks and dashes allowed between them.
bool looks_like_nip(const std::string& s) {
    int digits = 0;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
        else if (c != '-' && c != ' ') return false;
    }
    return digits == 10;
}

// The nip of the record with this key in a catalogue table (its open area, or opened and
// closed again); "" when there is none.
std::string nip_of(const char* table, const std::string& code) {
    const TableDef* t = find_table(table);
    if (!t) return {};
    xb::AreaGuard guard;
    xb::WorkArea* w = xb::find_area(t->alias);
    bool own = false;
    if (!w || !w->used()) {
        if (!open_table(*t, true)) return {};
        w = &xb::current_area();
        own = true;
    } else {
        guard.keep(t->alias);
        xb::select_area(w->number());
        w->set_order(1);
    }
    std::string key = code;
    key.resize(5, ' ');
    std::string nip = w->seek(xb::Value(key)) ? w->get("nip").as_text() : std::string();
    if (own) xb::close_area();
    return nip;
}

// DAJ_NIP(value): the NIP of a company or person: a text that is a NIP already comes back as
// it is; otherwise the value is a taxpayer code (PODATNIK) or a company code (PRZEDS).
xb::Value DAJ_NIP(xb::Args& a) {
    if (!a[0].is_text()) return xb::Value("");
    const std::string& s = a[0].text();
    if (looks_like_nip(s)) return a[0];
    std::string code = s;
    code.erase(code.find_last_not_of(' ') + 1);
    if (code.empty()) return xb::Value("");
    std::string nip = nip_of("PODATNIK", s);
    if (nip.empty()) nip = nip_of("PRZEDS", s);
    return xb::Value(nip);
}

// ROWNAJ_L(text, width): the text cut or padded with blanks to the width (left-aligned); a value
// that is not a text gives blanks.
xb::Value ROWNAJ_L(xb::Args& a) {
    long long width = std::max(0LL, a.int_or(1, 0));
    std::string s = a[0].is_text() ? a[0].text() : std::string();
    s.resize(size_t(width), ' ');
    return xb::Value(s);
}

const xb::Registrar reg{{{"DAJ_NIP", DAJ_NIP}, {"ROWNAJ_L", ROWNAJ_L}}};

}  // namespace
}  // namespace suite
