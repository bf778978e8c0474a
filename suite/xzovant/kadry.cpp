// The common library's services of the personnel screens: the key reader E_INKEY, the keyboard
// buffer, the operator's rights level and the rights to the personnel data sets (the picture
// formatter E_TRANSFOR is format.cpp's).  (The copy of a record, READ_REKORD and WRITE_REKORD, is the kit's
// patch::READ_REKORD and patch::WRITE_REKORD, called from C++: the program's expressions do
// not reach the record writers.)
//
// Rights to a data set: the environment variable VIADUR_DENIED lists, separated by commas or
// blanks, the rights the operator lacks, each written as SPR_UPRAW receives it ("3" the use of
// set 3, "3e" the editing of its items); without it every set may be used and edited.
#include <cstdlib>
#include <string>

#include "updkit/kolor.h"
#include "screens.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/stdfn.h"

namespace suite {

namespace {

namespace con = xb::con;

std::string lower_trimmed(std::string s) {
    s = patch::trim(s);
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether the operator lacks a right of the data sets (see the opening comment).
bool right_denied(const std::string& right) {
    const char* env = std::getenv("VIADUR_DENIED");
    if (!env) return false;
    std::string want = lower_trimmed(right), list = env, word;
    auto matches = [&] { return !word.empty() && lower_trimmed(word) == want; };
    for (char c : list) {
        if (c == ',' || c == ' ') {
            if (matches()) return true;
            word.clear();
        } else {
            word += c;
        }
    }
    return matches();
}

// E_INKEY(seconds): a key, waiting that long (0: until one comes; nothing: not at all).
xb::Value E_INKEY(xb::Args& a) {
    if (a[0].is_number()) return xb::Value(con::inkey(a[0].num()));
    return xb::Value(con::inkey());
}

// CLEAR_KEYBOARD(): empties the keyboard buffer.
xb::Value CLEAR_KEYBOARD(xb::Args&) {
    con::clear_typeahead();
    return {};
}

// QYRUPRAWN(): the operator's rights level (1 to 3).
xb::Value QYRUPRAWN(xb::Args&) { return xb::Value(operator_rights()); }

// SPR_UPRAW(right, kind, aExtra): true when the operator holds the right (the kind and the
// extra array are accepted: the data sets' rights are all of kind "z").
xb::Value SPR_UPRAW(xb::Args& a) { return xb::Value(!right_denied(a[0].as_text())); }

const xb::Registrar reg{{
    {"E_INKEY", E_INKEY},
    {"CLEAR_KEYBOARD", CLEAR_KEYBOARD},
    {"QYRUPRAWN", QYRUPRAWN},
    {"SPR_UPRAW", SPR_UPRAW},
}};

}  // namespace
}  // namespace suite
