// The stand-in of the suite's support library: display and key forms of texts, Polish letters,
// and directory helpers.
#include <string>

#include "updkit/clipgenp.h"
#include "xb/codepage.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xzovant/xzovant.h"

namespace suite {
namespace {

xb::cp::CodePage data_cp() { return coding(data_coding_number()); }

// _P(text): the displayed form of a fixed screen text: "a`"-style letters become the Polish
// letters of the screen's coding.  Other values come back unchanged.
xb::Value _P(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(xb::cp::backtick_to(a[0].text(), xb::cp::screen_codepage()));
}

// _RT(text, source letters, target letters): every character found in the source letters is
// replaced by the target letter at the same position; the length is kept.
xb::Value _RT(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    std::string s = a[0].text();
    std::string from = a.text_or(1, ""), to = a.text_or(2, "");
    for (auto& c : s) {
        size_t p = from.find(c);
        if (p != std::string::npos && p < to.size()) c = to[p];
    }
    return xb::Value(std::move(s));
}

// _UPPER / _UUPPER(text): upper case in the data's coding, Polish letters included.
xb::Value _UPPER(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(xb::cp::upper(a[0].text(), data_cp()));
}

// _PL(text): the key form of a text for seeks and index keys (patch::key_form, which the
// updater's _PL shares): upper case, each letter a byte that sorts in the Polish order.
xb::Value _PL(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(patch::key_form(a[0].text(), data_cp()));
}

// E_CRC_TBL(): prepares the check-sum table (the updater kit's function of the same name); the
// programs do not use its result.
xb::Value E_CRC_TBL(xb::Args&) { return xb::Value(patch::E_CRC_TBL(), 0); }

// K_CLOSE(key): whether a key closes a screen: Esc, Ctrl+W and Alt+X (the main screen's key
// for leaving at once).
xb::Value K_CLOSE(xb::Args& a) {
    long long k = a[0].as_int(0);
    return xb::Value(k == 27 || k == 23 || k == 301);
}

const xb::Registrar reg{{
    {"_P", _P},
    {"_RT", _RT},
    {"_UPPER", _UPPER},
    {"_UUPPER", _UPPER},
    {"_PL", _PL},
    {"E_CRC_TBL", E_CRC_TBL},
    {"K_CLOSE", K_CLOSE},
}};

}  // namespace
}  // namespace suite
