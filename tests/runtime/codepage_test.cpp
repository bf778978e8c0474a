/*
 * Checks the xb::cp code-page layer against outside references and fixed expectations. Each
 * single-byte coding is compared byte by byte with glibc iconv in-process. Whole texts are run
 * through the iconv and konwert programs via popen, on files in a scratch directory. Fixed tables
 * then pin the eighteen Polish letters per coding, case mapping, '?' substitution for characters a
 * coding lacks or malformed UTF-8, screen glyphs, backtick spelling and name parsing. The helpers
 * decode and glibc_iconv serve only as references, and tests that need an external program skip
 * when it is absent.
 */
#include "xb/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table_builder.h"

using namespace xb::cp;

namespace {

// The nine capitals come first, then their nine small letters, in the order of each row's bytes in
// PolishLetters; the case checks split it at index 9.
const std::string kPolishUtf8 = "ĄĆĘŁŃÓŚŹŻąćęłńóśźż";

// Decodes UTF-8 into characters (the test's own small decoder; input is well-formed).
std::u32string decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // n is the count of continuation bytes, chosen from the lead byte alone: none below 0x80,
        // one below 0xE0, two below 0xF0, otherwise three; e.g. 0xC5 gives n = 1.
        int n = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The lead byte keeps 7, 5, 4 or 3 payload bits according to n.
        char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        // Each continuation byte adds its low six bits, e.g. C5 82 gives (0x05 << 6) | 0x02 =
        // 0x142; s[i + k] is read unchecked, so every lead byte must be followed by its n
        // continuation bytes.
        for (int k = 1; k <= n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += n + 1;
    }
    return out;
}

// glibc iconv of one byte string; nullopt when iconv rejects it.
std::optional<std::string> glibc_iconv(const std::string& in, const char* from, const char* to) {
    // iconv_open takes the target coding first and the source second; (iconv_t)-1 means the pair
    // is unknown, which the tests also use to probe whether a coding is installed.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Four output bytes per input byte plus eight of slack; a single-byte coding needs at most
    // three UTF-8 bytes per character, so one input byte gets a 12-byte buffer.
    std::string out(in.size() * 4 + 8, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    // One call with no flush step: invalid, unmappable or incomplete input makes it return
    // (size_t)-1, which becomes nullopt.
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::nullopt;
    // iconv leaves ol as the unused space, so the converted length is the buffer size minus ol.
    out.resize(out.size() - ol);
    return out;
}

// Pairs the library's coding with the name that both glibc iconv and /usr/bin/iconv accept for it.
struct IconvCase {
    CodePage cp;
    const char* iconv_name;
};
// Lets gtest print the iconv name for a parameter instead of its raw bytes in failure messages.
void PrintTo(const IconvCase& c, std::ostream* os) {
    *os << c.iconv_name;
}

class IconvTable : public ::testing::TestWithParam<IconvCase> {};

// Every byte of the coding gives the character iconv gives, and back.
TEST_P(IconvTable, EveryByteMatchesIconv) {
    auto [cp, name] = GetParam();
    // Probing with "A" first skips a coding the installed iconv lacks as a whole, so no single
    // byte is blamed on a missing module.
    if (!glibc_iconv("A", name, "UTF-8")) GTEST_SKIP() << "iconv lacks " << name;
    for (int b = 0; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        auto ref = glibc_iconv(byte, name, "UTF-8");
        // A byte iconv rejects must also be undefined in the library: to_unicode gives kNoChar and
        // to_utf8 substitutes one '?'.
        if (!ref) {
            EXPECT_EQ(to_unicode(static_cast<unsigned char>(b), cp), kNoChar) << "byte " << b;
            EXPECT_EQ(to_utf8(byte, cp), "?") << "byte " << b;
            continue;
        }
        // Defined bytes must match iconv exactly and also round-trip, so no two bytes of the
        // coding can map to the same character.
        EXPECT_EQ(to_utf8(byte, cp), *ref) << "byte " << b;
        // and back from UTF-8
        EXPECT_EQ(from_utf8(*ref, cp), byte) << "byte " << b;
    }
}

// A whole text through /usr/bin/iconv, the way a user would convert a written file.
TEST_P(IconvTable, PolishTextMatchesIconvProgram) {
    auto [cp, name] = GetParam();
    if (access("/usr/bin/iconv", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/iconv";
    const std::filesystem::path dir = xbtest::scratch_dir();
    // The file name carries the coding's integer value, so each parameter writes its own file.
    auto file = dir / (std::string("cp_") + std::to_string(int(cp)) + ".txt");
    // The text is kept in UTF-8 so it can be compared with iconv's output at the end.
    std::string text =
        "Zaz\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 " + kPolishUtf8;
    { std::ofstream(file, std::ios::binary) << from_utf8(text, cp); }
    // The path is single-quoted for the shell that popen runs.
    std::string cmd =
        std::string("/usr/bin/iconv -f ") + name + " -t UTF-8 '" + file.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
    // pclose gives the program's exit status; a nonzero status means iconv refused some byte of
    // the file.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(got, text);
}

// Test names come from codepage_name, but gtest allows only letters, digits and '_' in parameter
// names, so ISO-8859-2 is renamed ISO8859_2.
INSTANTIATE_TEST_SUITE_P(Codings, IconvTable,
                         ::testing::Values(IconvCase{CodePage::CP852, "CP852"},
                                           IconvCase{CodePage::ISO8859_2, "ISO-8859-2"},
                                           IconvCase{CodePage::CP1250, "CP1250"}),
                         [](const auto& info) {
                             return std::string(codepage_name(info.param.cp) == "ISO-8859-2"
                                                    ? "ISO8859_2"
                                                    : codepage_name(info.param.cp));
                         });

// Mazovia against the konwert filter: all 256 bytes in one stream.
TEST(Mazovia, EveryByteMatchesKonwert) {
    if (access("/usr/bin/konwert", X_OK) != 0) GTEST_SKIP() << "konwert is not installed";
    const std::filesystem::path dir = xbtest::scratch_dir();
    auto file = dir / "mazovia_all.bin";
    std::string all;
    // All 256 bytes in ascending order, so the k-th character of konwert's output belongs to byte
    // k.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    { std::ofstream(file, std::ios::binary) << all; }
    std::string cmd = "/usr/bin/konwert mazovia-utf8 < '" + file.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
    ASSERT_EQ(pclose(p), 0);
    std::u32string ref = decode(got);
    // Exactly one character per byte, or the index alignment below would be meaningless; ASSERT
    // stops the test before ref[b] could be read out of range.
    ASSERT_EQ(ref.size(), 256u);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(to_unicode(static_cast<unsigned char>(b), CodePage::Mazovia), ref[b])
            << "byte " << b;
    // The whole stream also converts both ways, so the library maps all 256 bytes, control bytes
    // included, to distinct characters as konwert does.
    EXPECT_EQ(to_utf8(all, CodePage::Mazovia), got);
    EXPECT_EQ(from_utf8(got, CodePage::Mazovia), all);
}

// The Polish letters in each coding, as the tables in the docs list them.
TEST(PolishLetters, BytesPerCoding) {
    struct Row {
        CodePage cp;
        std::vector<unsigned char> bytes;  // ĄĆĘŁŃÓŚŹŻąćęłńóśźż
    };
    // One row of byte values per single-byte coding, in kPolishUtf8's letter order.
    const Row rows[] = {
        {CodePage::Mazovia,
         {0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA0, 0xA1, 0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2,
          0x9E, 0xA6, 0xA7}},
        {CodePage::CP852,
         {0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0x8D, 0xBD, 0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2,
          0x98, 0xAB, 0xBE}},
        {CodePage::ISO8859_2,
         {0xA1, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0xA6, 0xAC, 0xAF, 0xB1, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3,
          0xB6, 0xBC, 0xBF}},
        {CodePage::CP1250,
         {0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0x8F, 0xAF, 0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3,
          0x9C, 0x9F, 0xBF}},
    };
    for (const auto& r : rows) {
        std::string expected(r.bytes.begin(), r.bytes.end());
        EXPECT_EQ(polish_letters(r.cp), expected) << codepage_name(r.cp);
        // Every coding's bytes must decode to the same UTF-8 letters, which is what makes the
        // pairwise convert check below meaningful.
        EXPECT_EQ(to_utf8(expected, r.cp), kPolishUtf8) << codepage_name(r.cp);
        // between every pair of codings
        for (const auto& s : rows)
            EXPECT_EQ(convert(expected, r.cp, s.cp), std::string(s.bytes.begin(), s.bytes.end()))
                << codepage_name(r.cp) << " -> " << codepage_name(s.cp);
        // upper and lower case: the first nine are the capitals of the last nine
        std::string caps = expected.substr(0, 9), small = expected.substr(9);
        // Because the capitals come first, substr(0, 9) and substr(9) pair each small letter with
        // its capital; upper must also leave capitals as they are.
        EXPECT_EQ(upper(small, r.cp), caps) << codepage_name(r.cp);
        EXPECT_EQ(lower(caps, r.cp), small) << codepage_name(r.cp);
        EXPECT_EQ(upper(caps, r.cp), caps) << codepage_name(r.cp);
        // The single-byte overloads must agree with the string ones for each of the nine pairs.
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(upper(static_cast<unsigned char>(small[i]), r.cp),
                      static_cast<unsigned char>(caps[i]));
            EXPECT_EQ(lower(static_cast<unsigned char>(caps[i]), r.cp),
                      static_cast<unsigned char>(small[i]));
        }
    }
    // For UTF8, polish_letters returns the letters as UTF-8 text rather than single bytes.
    EXPECT_EQ(polish_letters(CodePage::UTF8), kPolishUtf8);
}

TEST(CaseMapping, OnlyLettersChange) {
    for (CodePage cp :
         {CodePage::Mazovia, CodePage::CP852, CodePage::ISO8859_2, CodePage::CP1250}) {
        // '@' sits just before 'A', '[' just after 'Z' and '{' just after 'z', so these check that
        // only the letter ranges themselves move.
        EXPECT_EQ(upper("abc xyz 123 [{", cp), "ABC XYZ 123 [{");
        EXPECT_EQ(lower("ABC XYZ 123 @", cp), "abc xyz 123 @");
        for (int b = 0; b < 256; ++b) {
            auto c = static_cast<unsigned char>(b);
            // a case change never leaves the letter: lowering the capital gives back the letter
            unsigned char u = upper(c, cp);
            // Only bytes that upper changes are checked; lowering the result must give the byte
            // back, so no two small letters share one capital.
            if (u != c) {
                EXPECT_EQ(lower(u, cp), c) << codepage_name(cp) << " byte " << b;
            }
            // box drawing and digits keep their bytes
            char32_t ch = to_unicode(c, cp);
            if ((ch >= 0x2500 && ch < 0x2600) || (ch >= '0' && ch <= '9')) {
                EXPECT_EQ(u, c);
                EXPECT_EQ(lower(c, cp), c);
            }
        }
    }
    // In UTF8, case mapping works on characters of several bytes, not only on ASCII.
    EXPECT_EQ(upper("zażółć gęślą jaźń", CodePage::UTF8), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    EXPECT_EQ(lower("ZAŻÓŁĆ", CodePage::UTF8), "zażółć");
    // A malformed byte neither stops the mapping of the letters around it nor is replaced.
    EXPECT_EQ(upper(std::string("a\xFF"
                                "b"),
                    CodePage::UTF8),
              "A\xFF"
              "B");  // malformed byte kept
}

TEST(Conversion, SubstitutionAndUtf8Input) {
    struct Case {
        std::string in;
        CodePage from, to;
        std::string out;
    };
    // Each row is one convert call; a '?' in the output stands for one source character the target
    // lacks or one malformed UTF-8 byte.
    const Case cases[] = {
        // box drawing: CP852 and Mazovia share it, ISO 8859-2 has none
        {"\xC4\xB3\xDA\xBF", CodePage::CP852, CodePage::Mazovia, "\xC4\xB3\xDA\xBF"},
        {"\xC4\xB3", CodePage::CP852, CodePage::ISO8859_2, "??"},
        {"\xC4\xB3\xC9\xBB", CodePage::CP852, CodePage::UTF8, "─│╔╗"},
        // Mazovia's Greek and mixed boxes exist nowhere in Latin 2
        {"\xE0\xB5", CodePage::Mazovia, CodePage::CP852, "??"},
        // undefined byte of Windows-1250
        {"a\x81"
         "b",
         CodePage::CP1250, CodePage::ISO8859_2, "a?b"},
        {"a\x81"
         "b",
         CodePage::CP1250, CodePage::UTF8, "a?b"},
        // Euro sign only in Windows-1250
        {"\x80", CodePage::CP1250, CodePage::UTF8, "€"},
        {"€", CodePage::UTF8, CodePage::CP852, "?"},
        // control bytes pass through
        {std::string("\x00\x01\x1A\r\n", 5), CodePage::Mazovia, CodePage::CP1250,
         std::string("\x00\x01\x1A\r\n", 5)},
        // malformed UTF-8: each bad byte is one '?'
        {"a\xC3", CodePage::UTF8, CodePage::CP852, "a?"},
        {"\xC0\xAF", CodePage::UTF8, CodePage::CP852, "??"},             // overlong '/'
        {"\xED\xA0\x80", CodePage::UTF8, CodePage::UTF8, "???"},         // surrogate
        {"\xF0\x9F\x98\x80", CodePage::UTF8, CodePage::ISO8859_2, "?"},  // outside the coding
        {"\xF0\x9F\x98\x80", CodePage::UTF8, CodePage::UTF8, "\xF0\x9F\x98\x80"},
        {"\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         CodePage::UTF8, CodePage::Mazovia,
         "\x92\xA2"
         "d\xA6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.in, c.from, c.to), c.out)
            << codepage_name(c.from) << " -> " << codepage_name(c.to) << " of " << c.in;
}

TEST(Glyphs, ScreenForms) {
    // glyph gives what the screen draws for a byte, while to_unicode gives the character used for
    // conversion.
    EXPECT_EQ(glyph(0xC4, CodePage::CP852), U'\u2500');
    EXPECT_EQ(glyph(0xCD, CodePage::Mazovia), U'\u2550');
    EXPECT_EQ(glyph(0xDB, CodePage::CP852), U'\u2588');
    EXPECT_EQ(glyph(0x18, CodePage::CP852), U'\u2191');  // arrow up
    EXPECT_EQ(glyph(0x10, CodePage::CP852), U'\u25BA');
    // Control bytes become symbols in glyph, and byte 0x00 is drawn as a space; to_unicode below
    // keeps 0x01 as itself.
    EXPECT_EQ(glyph(0x00, CodePage::CP852), U' ');
    EXPECT_EQ(glyph(0x7F, CodePage::CP852), U'\u2302');
    // Bytes a coding leaves undefined are drawn as '?'.
    EXPECT_EQ(glyph(0x85, CodePage::ISO8859_2), U'?');
    EXPECT_EQ(glyph(0x81, CodePage::CP1250), U'?');
    EXPECT_EQ(glyph('A', CodePage::CP852), U'A');
    EXPECT_EQ(to_unicode(0xB3, CodePage::CP852), U'\u2502');
    EXPECT_EQ(to_unicode(0x01, CodePage::CP852), U'\x01');
}

// A backtick after one of the nine base letters, in either case, makes that Polish letter; as the
// rows show, 'z`' gives the acute letter and 'x`' the dotted one.
TEST(Backtick, ProgramTexts) {
    struct Case {
        const char* text;
        const char* utf8;
    };
    const Case cases[] = {
        {"Bl`a`d", "Błąd"},
        {"Nalex`y", "Należy"},
        {"A`C`E`L`N`O`S`Z`X`", "ĄĆĘŁŃÓŚŹŻ"},
        {"a`c`e`l`n`o`s`z`x`", "ąćęłńóśźż"},
        {"Bl`e`dne przekazanie parametro`w !", "Błędne przekazanie parametrów !"},
        {"`start", "`start"},  // nothing before it
        {"b`", "b`"},          // not a Polish base letter
        {"a``", "ą`"},         // second backtick stays
        {"koniec a", "koniec a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The UTF8 result is the reference; each single-byte coding must equal that text passed
        // through from_utf8.
        EXPECT_EQ(backtick_to(c.text, CodePage::UTF8), c.utf8) << c.text;
        for (CodePage cp :
             {CodePage::Mazovia, CodePage::CP852, CodePage::ISO8859_2, CodePage::CP1250})
            EXPECT_EQ(backtick_to(c.text, cp), from_utf8(c.utf8, cp)) << c.text;
    }
    // The table must hold 18 entries, as many as the letters in kPolishUtf8.
    EXPECT_EQ(kBacktickLetters.size(), 18u);
    // A single letter must give the one Mazovia byte that PolishLetters lists for it.
    EXPECT_EQ(backtick_to("l`", CodePage::Mazovia), "\x92");
}

TEST(Names, ParseAndScreenSetting) {
    EXPECT_EQ(parse_codepage("mazovia"), CodePage::Mazovia);
    // Several spellings reach one coding: a bare number, a lowercase name and a "Windows-" form.
    EXPECT_EQ(parse_codepage("852"), CodePage::CP852);
    EXPECT_EQ(parse_codepage("iso-8859-2"), CodePage::ISO8859_2);
    EXPECT_EQ(parse_codepage("Windows-1250"), CodePage::CP1250);
    EXPECT_EQ(parse_codepage("utf-8"), CodePage::UTF8);
    // An unknown coding yields a result that tests false.
    EXPECT_FALSE(parse_codepage("koi8-r"));
    // The screen coding is shared state read by screen_codepage, so the previous value is restored
    // for the tests that run after this one.
    CodePage before = screen_codepage();
    set_screen_codepage(CodePage::Mazovia);
    EXPECT_EQ(screen_codepage(), CodePage::Mazovia);
    set_screen_codepage(before);
    // codepage_name's output must parse back to the same coding for all five codings.
    for (CodePage cp : {CodePage::Mazovia, CodePage::CP852, CodePage::ISO8859_2, CodePage::CP1250,
                        CodePage::UTF8})
        EXPECT_EQ(parse_codepage(codepage_name(cp)), cp);
}

}  // namespace
