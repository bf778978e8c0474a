// E_TRANSFOR(value, picture): the common library's TRANSFORM.  It formats as the runtime's
// TRANSFORM does; a text's places under "!" (or the whole text under the function "@!") are
// upper-cased in the data's coding, Polish letters included, which the runtime's TRANSFORM
// leaves as they are.  NIL, an array or a block give the empty text.
#include <string>

#include "xb/codepage.h"
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xzovant.h"

namespace suite {

namespace {

xb::Value E_TRANSFOR(xb::Args& a) {
    if (a[0].is_nil() || a[0].is_array() || a[0].is_block()) return xb::Value("");
    std::string picture = a[1].is_text() ? a[1].text() : std::string();
    std::string out = xb::transform(a[0], picture);
    if (!a[0].is_text()) return xb::Value(out);
    xb::cp::CodePage cp = coding(data_coding_number());
    std::string tmpl = picture;
    bool all = false;
    if (!tmpl.empty() && tmpl[0] == '@') {
        size_t end = tmpl.find_first_of(" \t");
        std::string functions =
            tmpl.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        all = functions.find('!') != std::string::npos;
        tmpl = end == std::string::npos ? std::string() : tmpl.substr(end + 1);
    }
    for (size_t i = 0; i < out.size(); ++i)
        if (all || (i < tmpl.size() && tmpl[i] == '!'))
            out[i] = char(xb::cp::upper(static_cast<unsigned char>(out[i]), cp));
    return xb::Value(out);
}

const xb::Registrar reg{{{"E_TRANSFOR", E_TRANSFOR}}};

}  // namespace
}  // namespace suite
