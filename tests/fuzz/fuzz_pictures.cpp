// Pictures, numbers and dates come from tables and form definitions: TRANSFORM, VAL, STR and
// CTOD take any text without crashing, and keep their shape rules:
//   - a number under a template without functions is exactly as long as the template;
//   - a text under a template without @R is never longer than the template;
//   - STR(VAL(text)) never overflows (VAL's width fits its value) unless the text is too long
//     for a double;
//   - STR(n, w, d) is exactly w long;
//   - CTOD(DTOC(d)) gives d back for a date CTOD accepts.
// Input: one byte choosing the value's type, then the value's text, a zero byte, the picture.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xb/error.h"
#include "xb/stdfn.h"
#include "xb/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t cut = all.find('\0');
    std::string_view text = all.substr(0, cut);
    std::string_view picture = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    const bool plain_template = !picture.empty() && picture[0] != '@';

    xb::Value number = xb::val(text);
    if (std::isfinite(number.num()) && xb::str(number).find('*') != std::string::npos) std::abort();
    const int width = 1 + data[0] % 30, dec = data[0] % 7;
    if (xb::str(number, width, dec).size() != size_t(width)) std::abort();

    xb::Value value;
    switch (data[0] % 4) {
        case 0: value = xb::Value(std::string(text)); break;
        case 1: value = number; break;
        case 2: value = xb::Value::date(xb::ctod(text)); break;
        default: value = xb::Value(!text.empty() && text[0] == 'T'); break;
    }
    std::string out = xb::transform(value, picture);  // any error would escape and be reported
    if (plain_template) {
        if (value.is_number() && out.size() != picture.size()) std::abort();
        if (value.is_text() && out.size() > picture.size()) std::abort();
    }

    int32_t jd = xb::ctod(text);
    if (jd != 0 && xb::ctod(xb::dtoc(jd)) != jd) std::abort();
    return 0;
}
