// What a screen byte shows as.  The code-page layer gives the mapping of the screen code page;
// until it is part of the build, a table of the frame and shade characters and the Polish
// letters of code page 852 stands in (the one place to replace).
#include <cstdint>

#include "xb/con/console.h"

#if __has_include("xb/codepage.h")
#include "xb/codepage.h"
#define XB_CON_HAVE_CODEPAGE 1
#endif

namespace xb::con {

namespace {
[[maybe_unused]] char32_t fallback_glyph(uint8_t b) {
    if (b >= 32 && b < 127) return b;
    switch (b) {
        // Symbols the screens use for arrows and marks (the PC glyphs of the control codes).
        case 0x10: return U'\u25BA';
        case 0x11: return U'\u25C4';
        case 0x18: return U'\u2191';
        case 0x19: return U'\u2193';
        case 0x1A: return U'\u2192';
        case 0x1B: return U'\u2190';
        case 0x1E: return U'\u25B2';
        case 0x1F: return U'\u25BC';
        case 0x07: return U'\u2022';
        case 0x04: return U'\u2666';
        // Shades, blocks and frames.
        case 0xB0: return U'\u2591';
        case 0xB1: return U'\u2592';
        case 0xB2: return U'\u2593';
        case 0xB3: return U'\u2502';
        case 0xB4: return U'\u2524';
        case 0xB9: return U'\u2563';
        case 0xBA: return U'\u2551';
        case 0xBB: return U'\u2557';
        case 0xBC: return U'\u255D';
        case 0xBF: return U'\u2510';
        case 0xC0: return U'\u2514';
        case 0xC1: return U'\u2534';
        case 0xC2: return U'\u252C';
        case 0xC3: return U'\u251C';
        case 0xC4: return U'\u2500';
        case 0xC5: return U'\u253C';
        case 0xC8: return U'\u255A';
        case 0xC9: return U'\u2554';
        case 0xCA: return U'\u2569';
        case 0xCB: return U'\u2566';
        case 0xCC: return U'\u2560';
        case 0xCD: return U'\u2550';
        case 0xCE: return U'\u256C';
        case 0xD9: return U'\u2518';
        case 0xDA: return U'\u250C';
        case 0xDB: return U'\u2588';
        case 0xDC: return U'\u2584';
        case 0xDF: return U'\u2580';
        case 0xFE: return U'\u25A0';
        // Polish letters.
        case 0xA4: return U'\u0104';
        case 0xA5: return U'\u0105';
        case 0x8F: return U'\u0106';
        case 0x86: return U'\u0107';
        case 0xA8: return U'\u0118';
        case 0xA9: return U'\u0119';
        case 0x9D: return U'\u0141';
        case 0x88: return U'\u0142';
        case 0xE3: return U'\u0143';
        case 0xE4: return U'\u0144';
        case 0xE0: return U'\u00D3';
        case 0xA2: return U'\u00F3';
        case 0x97: return U'\u015A';
        case 0x98: return U'\u015B';
        case 0x8D: return U'\u0179';
        case 0xAB: return U'\u017A';
        case 0xBD: return U'\u017B';
        case 0xBE: return U'\u017C';
        case 0x00: return U' ';
        case 0xFF: return U' ';
        default: return U'?';
    }
}
}  // namespace

char32_t glyph(uint8_t byte) {
#ifdef XB_CON_HAVE_CODEPAGE
    // Control codes show the PC symbols the screens use for arrows and marks.
    if (byte < 32) return fallback_glyph(byte);
    return static_cast<char32_t>(xb::cp::to_unicode(byte, xb::cp::screen_codepage()));
#else
    return fallback_glyph(byte);
#endif
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace xb::con
