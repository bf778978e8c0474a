#include "xb/codepage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

namespace xb::cp {

namespace {

// clang-format off
// ---- byte tables ----------------------------------------------------------------------------
// The Unicode characters of bytes 0x80..0xFF, eight per line (the comment gives the first byte
// of the line).  0x0000 marks a byte that the coding leaves undefined.  Bytes 0x00..0x7F are
// ASCII in all four codings.

// Mazovia: code page 437 except the 18 Polish letters marked "PL".
// Ą 8F  Ć 95  Ę 90  Ł 9C  Ń A5  Ó A3  Ś 98  Ź A0  Ż A1
// ą 86  ć 8D  ę 91  ł 92  ń A4  ó A2  ś 9E  ź A6  ż A7
constexpr char16_t kMazovia[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7,  // 80  86 ą PL
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0107, 0x00C4, 0x0104,  // 88  8D ć, 8F Ą PL
    0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9,  // 90  90 Ę, 91 ę, 92 ł, 95 Ć PL
    0x015A, 0x00D6, 0x00DC, 0x00A2, 0x0141, 0x00A5, 0x015B, 0x0192,  // 98  98 Ś, 9C Ł, 9E ś PL
    0x0179, 0x017B, 0x00F3, 0x00D3, 0x0144, 0x0143, 0x017A, 0x017C,  // A0  A0 Ź, A1 Ż, A2 ó, A3 Ó, A4 ń, A5 Ń, A6 ź, A7 ż PL
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Code page 852 (DOS Latin 2).  Polish letters:
// Ą A4  Ć 8F  Ę A8  Ł 9D  Ń E3  Ó E0  Ś 97  Ź 8D  Ż BD
// ą A5  ć 86  ę A9  ł 88  ń E4  ó A2  ś 98  ź AB  ż BE
constexpr char16_t kCP852[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,  // 80
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,  // 88
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,  // 90
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,  // A0
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,  // B0
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,  // D0
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,  // E0
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,  // E8
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,  // F8
};

// ISO 8859-2.  0x80..0x9F are the C1 control characters.  Polish letters:
// Ą A1  Ć C6  Ę CA  Ł A3  Ń D1  Ó D3  Ś A6  Ź AC  Ż AF
// ą B1  ć E6  ę EA  ł B3  ń F1  ó F3  ś B6  ź BC  ż BF
constexpr char16_t kISO8859_2[128] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,  // 80
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,  // 88
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,  // 90
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,  // 98
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,  // A0
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,  // A8
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,  // B0
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Windows-1250.  81, 83, 88, 90 and 98 are undefined.  Polish letters:
// Ą A5  Ć C6  Ę CA  Ł A3  Ń D1  Ó D3  Ś 8C  Ź 8F  Ż AF
// ą B9  ć E6  ę EA  ł B3  ń F1  ó F3  ś 9C  ź 9F  ż BF
constexpr char16_t kCP1250[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// The DOS screen glyphs of the control bytes 0x00..0x1F (0x00 shows a blank); 0x7F shows U+2302.
constexpr char16_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

// clang-format on

const char16_t* high_table(CodePage cp) {
    switch (cp) {
        case CodePage::Mazovia:
            return kMazovia;
        case CodePage::CP852:
            return kCP852;
        case CodePage::ISO8859_2:
            return kISO8859_2;
        case CodePage::CP1250:
            return kCP1250;
        case CodePage::UTF8:
            break;
    }
    return nullptr;
}

constexpr int kSingleByte = 4;  // Mazovia, CP852, ISO8859_2, CP1250

// Reverse tables: sorted (character, byte) pairs of 0x80..0xFF per coding.
struct Reverse {
    std::vector<std::pair<char32_t, unsigned char>> pairs[kSingleByte];
    Reverse() {
        for (int c = 0; c < kSingleByte; ++c) {
            const char16_t* t = high_table(CodePage(c));
            for (int i = 0; i < 128; ++i)
                if (t[i])
                    pairs[c].emplace_back(char32_t(t[i]), static_cast<unsigned char>(0x80 + i));
            std::sort(pairs[c].begin(), pairs[c].end());
        }
    }
};

const Reverse& reverse() {
    static const Reverse r;
    return r;
}

// Simple case mapping of the Latin letters that the four codings hold (Latin-1 and Latin
// Extended-A); other characters map to themselves.
char32_t u_upper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return c & ~char32_t(1);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c >= 0x14A && c <= 0x177) return c & ~char32_t(1);
    return c;
}

char32_t u_lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    return c;
}

struct CaseTables {
    unsigned char up[kSingleByte][256];
    unsigned char low[kSingleByte][256];
    CaseTables() {
        for (int c = 0; c < kSingleByte; ++c)
            for (int b = 0; b < 256; ++b) {
                auto byte = static_cast<unsigned char>(b);
                char32_t u = to_unicode(byte, CodePage(c));
                auto U = from_unicode(u_upper(u), CodePage(c));
                auto L = from_unicode(u_lower(u), CodePage(c));
                up[c][b] = U ? *U : byte;
                low[c][b] = L ? *L : byte;
            }
    }
};

const CaseTables& case_tables() {
    static const CaseTables t;
    return t;
}

// Decodes one UTF-8 character at s[i], advancing i; kNoChar (one byte consumed) when malformed.
char32_t decode_utf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int n;
    char32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 2;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 3;
        c = b0 & 0x07;
    } else {
        ++i;
        return kNoChar;
    }
    if (i + n >= s.size()) {  // fewer continuation bytes than needed
        ++i;
        return kNoChar;
    }
    for (int k = 1; k <= n; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kNoChar;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and characters beyond U+10FFFF are malformed.
    if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kNoChar;
    }
    i += n + 1;
    return c;
}

CodePage initial_screen_codepage() {
    if (const char* e = std::getenv("XB_SCREEN_CODEPAGE"))
        if (auto cp = parse_codepage(e); cp && *cp != CodePage::UTF8) return *cp;
    return CodePage::Mazovia;
}

std::atomic<CodePage>& screen_cp() {
    static std::atomic<CodePage> cp{initial_screen_codepage()};
    return cp;
}

}  // namespace

// clang-format off
const std::array<BacktickLetter, 18> kBacktickLetters = {{
    {'A', 0x0104}, {'C', 0x0106}, {'E', 0x0118}, {'L', 0x0141}, {'N', 0x0143}, {'O', 0x00D3},
    {'S', 0x015A}, {'Z', 0x0179}, {'X', 0x017B},
    {'a', 0x0105}, {'c', 0x0107}, {'e', 0x0119}, {'l', 0x0142}, {'n', 0x0144}, {'o', 0x00F3},
    {'s', 0x015B}, {'z', 0x017A}, {'x', 0x017C},
}};
// clang-format on

char32_t to_unicode(unsigned char byte, CodePage cp) {
    if (byte < 0x80) return byte;
    const char16_t* t = high_table(cp);
    if (!t) return kNoChar;
    char16_t u = t[byte - 0x80];
    return u ? char32_t(u) : kNoChar;
}

std::optional<unsigned char> from_unicode(char32_t ch, CodePage cp) {
    if (ch < 0x80) return static_cast<unsigned char>(ch);
    if (cp == CodePage::UTF8) return std::nullopt;
    const auto& v = reverse().pairs[int(cp)];
    auto it =
        std::lower_bound(v.begin(), v.end(), std::make_pair(ch, static_cast<unsigned char>(0)));
    if (it != v.end() && it->first == ch) return it->second;
    return std::nullopt;
}

char32_t glyph(unsigned char byte, CodePage cp) {
    if (byte < 0x20) return kControlGlyphs[byte];
    if (byte == 0x7F) return 0x2302;
    char32_t u = to_unicode(byte, cp);
    if (u == kNoChar || (u >= 0x80 && u < 0xA0)) return '?';
    return u;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kNoChar;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string convert(std::string_view bytes, CodePage from, CodePage to) {
    std::string out;
    out.reserve(bytes.size());
    auto put = [&](char32_t c) {
        if (c == kNoChar) {
            out += '?';
        } else if (to == CodePage::UTF8) {
            append_utf8(out, c);
        } else if (auto b = from_unicode(c, to)) {
            out += static_cast<char>(*b);
        } else {
            out += '?';
        }
    };
    if (from == CodePage::UTF8) {
        for (size_t i = 0; i < bytes.size();) put(decode_utf8(bytes, i));
    } else {
        for (char ch : bytes) put(to_unicode(static_cast<unsigned char>(ch), from));
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t at = i;
        decode_utf8(bytes, i);
        if (i == at + 1 && static_cast<unsigned char>(bytes[at]) >= 0x80) return false;
    }
    return true;
}

std::string to_utf8(std::string_view bytes, CodePage cp) {
    return convert(bytes, cp, CodePage::UTF8);
}
std::string from_utf8(std::string_view utf8, CodePage cp) {
    return convert(utf8, CodePage::UTF8, cp);
}

CodePage screen_codepage() {
    return screen_cp().load();
}
void set_screen_codepage(CodePage cp) {
    screen_cp().store(cp);
}

unsigned char upper(unsigned char c, CodePage cp) {
    if (cp == CodePage::UTF8) return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return case_tables().up[int(cp)][c];
}

unsigned char lower(unsigned char c, CodePage cp) {
    if (cp == CodePage::UTF8) return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return case_tables().low[int(cp)][c];
}

namespace {
std::string map_case(std::string_view s, CodePage cp, bool up) {
    std::string out;
    out.reserve(s.size());
    if (cp == CodePage::UTF8) {
        for (size_t i = 0; i < s.size();) {
            size_t start = i;
            char32_t c = decode_utf8(s, i);
            if (c == kNoChar && i - start == 1) {
                out.append(s.substr(start, i - start));  // malformed bytes stay as they are
                continue;
            }
            append_utf8(out, up ? u_upper(c) : u_lower(c));
        }
        return out;
    }
    const auto& t = case_tables();
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        out += static_cast<char>(up ? t.up[int(cp)][b] : t.low[int(cp)][b]);
    }
    return out;
}
}  // namespace

std::string upper(std::string_view s, CodePage cp) {
    return map_case(s, cp, true);
}
std::string lower(std::string_view s, CodePage cp) {
    return map_case(s, cp, false);
}

std::string backtick_to(std::string_view text, CodePage cp) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (i + 1 < text.size() && text[i + 1] == '`') {
            auto it = std::find_if(kBacktickLetters.begin(), kBacktickLetters.end(),
                                   [ch](const BacktickLetter& l) { return l.latin == ch; });
            if (it != kBacktickLetters.end()) {
                if (cp == CodePage::UTF8) {
                    append_utf8(out, it->letter);
                } else {
                    auto b = from_unicode(it->letter, cp);
                    out += b ? static_cast<char>(*b) : '?';
                }
                ++i;  // the backtick
                continue;
            }
        }
        out += ch;
    }
    return out;
}

std::string polish_letters(CodePage cp) {
    std::string out;
    for (const auto& l : kBacktickLetters) {
        if (cp == CodePage::UTF8) {
            append_utf8(out, l.letter);
        } else {
            auto b = from_unicode(l.letter, cp);
            out += b ? static_cast<char>(*b) : '?';
        }
    }
    return out;
}

std::optional<CodePage> parse_codepage(std::string_view name) {
    std::string n;
    for (char c : name)
        if (c != ' ') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == "MAZOVIA" || n == "MAZ") return CodePage::Mazovia;
    if (n == "852" || n == "CP852" || n == "IBM852") return CodePage::CP852;
    if (n == "ISO8859-2" || n == "ISO-8859-2" || n == "8859-2" || n == "LATIN2" || n == "ISO8859_2")
        return CodePage::ISO8859_2;
    if (n == "1250" || n == "CP1250" || n == "WINDOWS-1250") return CodePage::CP1250;
    if (n == "UTF8" || n == "UTF-8") return CodePage::UTF8;
    return std::nullopt;
}

std::string_view codepage_name(CodePage cp) {
    switch (cp) {
        case CodePage::Mazovia:
            return "Mazovia";
        case CodePage::CP852:
            return "CP852";
        case CodePage::ISO8859_2:
            return "ISO-8859-2";
        case CodePage::CP1250:
            return "CP1250";
        case CodePage::UTF8:
            return "UTF-8";
    }
    return "?";
}

}  // namespace xb::cp
