// What a screen byte shows as: the screen code page of the code-page layer.
#include "xb/codepage.h"
#include "xb/con/console.h"

namespace xb::con {

char32_t glyph(uint8_t byte) { return xb::cp::glyph(byte, xb::cp::screen_codepage()); }

void append_utf8(std::string& out, char32_t cp) { xb::cp::append_utf8(out, cp); }

}  // namespace xb::con
