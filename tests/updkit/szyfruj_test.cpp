// The text scramblers: both methods of A_KODUJ / A_DEKODUJ and the value scrambler.
#include <gtest/gtest.h>

#include "kit_support.h"
#include "updkit/szyfruj.h"

using kit_test::eval;

namespace {

std::string all_bytes() {
    std::string s;
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 256; ++c) s += char(c);
    return s;
}

}  // namespace

TEST(Scramblers, MethodArgument) {
    kit_test::load_updater_library();
    const std::pair<xb::Value, int> cases[] = {
        {xb::Value(), 1},         {xb::Value(0), 1},   {xb::Value(3), 1},
        {xb::Value("2"), 1},      {xb::Value(1), 1},   {xb::Value(2), 2},
        {xb::Value(1.5, 1), 2},   {xb::Value(2.5, 1), 1},
    };
    for (const auto& [m, method] : cases) EXPECT_EQ(patch::scrambler_method(m), method);
    EXPECT_EQ(eval("A_KODUJ('abc') == A_KODUJ('abc', 1)"), "L:.T.");
    EXPECT_EQ(eval("A_KODUJ('abc', 'x') == A_KODUJ('abc', 1)"), "L:.T.");
    EXPECT_EQ(eval("A_KODUJ('abc', 2) == CHR(158) + CHR(157) + CHR(156)"), "L:.T.");
}

TEST(Scramblers, InversionWorksInBlocksOfAnySize) {
    std::string script;
    for (int i = 0; i < 3000; ++i) script += "linia " + std::to_string(i) + "\r\n";
    // Stored as the engine stores it: 4096-byte blocks each scrambled by itself.
    std::string stored;
    for (size_t at = 0; at < script.size(); at += 4096)
        stored += patch::A_KODUJ(std::string_view(script).substr(at, 4096), 2);
    ASSERT_EQ(stored.size(), script.size());
    for (size_t block : {1u, 7u, 4095u, 4096u, 10000u}) {
        std::string back;
        for (size_t at = 0; at < stored.size(); at += block)
            back += patch::A_DEKODUJ(std::string_view(stored).substr(at, block), 2);
        EXPECT_EQ(back, script) << block;
    }
    EXPECT_EQ(patch::A_KODUJ(patch::A_KODUJ(all_bytes(), 2), 2), all_bytes());
}

TEST(Scramblers, KeyedMethodRoundTrips) {
    const std::string texts[] = {"", "krótki", "tekst dłuższy niż dwadzieścia znaków klucza",
                                 all_bytes()};
    for (const auto& t : texts) {
        std::string s = patch::A_KODUJ(t, 1);
        EXPECT_EQ(patch::A_DEKODUJ(s, 1), t);
        // Every escape (code 0) adds one character.
        size_t escapes = 0;
        for (size_t j = 0; j < s.size(); ++j)
            if (s[j] == '\0') ++escapes, ++j;
        EXPECT_EQ(s.size(), t.size() + escapes);
    }
    // A character whose shifted code passes 255 is escaped; the keyed form is pinned byte for
    // byte (texts scrambled earlier must read back).
    std::string edge = std::string(1, '\x01') + "\xFF";
    std::string s = patch::A_KODUJ(edge, 1);
    EXPECT_EQ(s, std::string("W\x00\xFF", 3));
    EXPECT_EQ(patch::A_DEKODUJ(s, 1), edge);
    EXPECT_EQ(patch::A_KODUJ("Korvina", 1), "\xA1\xDE\xA6\x97\xB0\xD5\x8C");
    // A text ending with the escape mark gives what was decoded before it.
    EXPECT_EQ(patch::A_DEKODUJ(patch::A_KODUJ("ab", 1) + std::string(1, '\0'), 1), "ab");
}

TEST(Scramblers, Values) {
    kit_test::load_updater_library();
    // A short text is repeated to 11 characters or more; the length is the text's.
    std::string s = patch::ZASZYFR(xb::Value("abc"));
    ASSERT_EQ(s.size(), 14u);
    EXPECT_EQ(s, "#\x03\xD9\xA6\xC5\x8F\xD1\xA6\xB8\xDC\x9D\xC2\xDA\xD0");
    EXPECT_EQ(xb::canonical(patch::SZYFR(xb::Value(s))), "C:\"abc\"");
    // Long texts are cut to 80.
    std::string hundred(100, 'q');
    for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = char('A' + i % 50);
    s = patch::ZASZYFR(xb::Value(hundred));
    EXPECT_EQ(s.size(), 82u);
    EXPECT_EQ(static_cast<unsigned char>(s[1]), 80);
    EXPECT_EQ(patch::SZYFR(xb::Value(s)).text(), hundred.substr(0, 80));
    // Every byte comes back (codes wrap around in both directions).
    std::string bytes;
    for (int c = 1; c <= 80; ++c) bytes += char(c * 3 + 15);
    EXPECT_EQ(patch::SZYFR(xb::Value(patch::ZASZYFR(xb::Value(bytes)))).text(), bytes);

    EXPECT_EQ(eval("LEN(ZASZYFR(' '))"), "N:13");
    EXPECT_EQ(eval("SZYFR(ZASZYFR(' '))"), "C:\" \"");
    EXPECT_EQ(eval("LEFT(ZASZYFR(1234.5), 1)"), "C:\"$\"");
    EXPECT_EQ(eval("SZYFR(ZASZYFR(1234.5)) == 1234.5"), "L:.T.");
    EXPECT_EQ(eval("SZYFR(ZASZYFR(-7))"), "N:-7");
    for (const char* nothing : {"ZASZYFR('')", "ZASZYFR(DATE())", "ZASZYFR(.T.)", "ZASZYFR()",
                                "SZYFR('')", "SZYFR(5)"})
        EXPECT_EQ(eval(nothing), "C:\"\"") << nothing;
    // The older form: every code but the blank shifted by 131.
    EXPECT_EQ(eval("SZYFR(CHR(65 + 131) + ' ' + CHR(66 + 131))"), "C:\"A B\"");
}
