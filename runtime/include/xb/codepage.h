// Code pages: the suite's Polish codings and conversion between them and to UTF-8.
//
// Text values are byte strings in the suite's code page; they are converted only where they
// leave the program: the console (UTF-8 for the terminal) and the writers of output files (each
// into its file's coding).  Supported codings:
//
//   Mazovia     the DOS Polish coding: code page 437 with 18 positions taken by Polish letters
//   CP852       DOS Latin 2
//   ISO8859_2   ISO Latin 2
//   CP1250      Windows Central European
//   UTF8        UTF-8 (as source and target of conversions)
//
// Bytes 0x00..0x7F are ASCII in every coding and convert to themselves.  A byte (or a UTF-8
// character) that has no counterpart in the target coding becomes '?'; so does a byte that the
// source coding leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98 of Windows-1250) and every byte of
// a malformed UTF-8 sequence.  The byte tables are in runtime/src/codepage.cpp and in
// docs/runtime.md.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace xb::cp {

enum class CodePage { Mazovia, CP852, ISO8859_2, CP1250, UTF8 };

// U+FFFD: what to_unicode gives for a byte that the coding leaves undefined.
inline constexpr char32_t kNoChar = 0xFFFD;

// Converts a byte string from one coding to another (UTF8 allowed on both sides).
std::string convert(std::string_view bytes, CodePage from, CodePage to);

// The Unicode character of one byte of a single-byte coding (bytes below 0x80 are themselves;
// the box-drawing bytes of the DOS codings give U+2500.. characters).  kNoChar for a byte the
// coding leaves undefined; for cp == UTF8, kNoChar for every byte above 0x7F.
char32_t to_unicode(unsigned char byte, CodePage cp);

// The byte of a Unicode character in a single-byte coding, or nothing when it has none.
std::optional<unsigned char> from_unicode(char32_t ch, CodePage cp);

// What the screen shows for a byte: as to_unicode, but the control bytes show the DOS screen
// glyphs (0x01 U+263A .. 0x1F U+25BC, 0x7F U+2302, 0x00 a blank) and an undefined byte or a
// C1 control of ISO 8859-2 shows '?'.
char32_t glyph(unsigned char byte, CodePage cp);

// UTF-8 of a byte string (convert(bytes, cp, UTF8)) and back.
std::string to_utf8(std::string_view bytes, CodePage cp);
std::string from_utf8(std::string_view utf8, CodePage cp);
// True when the bytes are well-formed UTF-8 (plain ASCII included).
bool is_utf8(std::string_view bytes);
// Appends the UTF-8 form of one character (an invalid one as U+FFFD).
void append_utf8(std::string& out, char32_t ch);

// The code page of the bytes that the program writes to the screen (and of its tables).
// Default Mazovia, the suite's coding; the environment variable XB_SCREEN_CODEPAGE (a single-byte coding that
// parse_codepage accepts) overrides the default at start; set_screen_codepage changes it at run
// time.
CodePage screen_codepage();
void set_screen_codepage(CodePage cp);

// Upper and lower case within one coding: ASCII letters and every accented letter whose other
// case exists in the same coding (all Polish letters in all four codings).  Other bytes stay.
// For UTF8 the single-byte forms change ASCII only; the string forms map whole characters.
unsigned char upper(unsigned char c, CodePage cp);
unsigned char lower(unsigned char c, CodePage cp);
std::string upper(std::string_view s, CodePage cp);
std::string lower(std::string_view s, CodePage cp);

// The program's own texts store each Polish letter as a Latin letter followed by a backtick:
// a` c` e` l` n` o` s` z` x` for ą ć ę ł ń ó ś ź ż, capitals alike ("Bl`a`d", "Nalex`y").
struct BacktickLetter {
    char latin;       // 'a', ..., 'x', 'A', ..., 'X'
    char32_t letter;  // the Polish letter it stands for
};
// The 18 pairs, capitals first, in the order ĄĆĘŁŃÓŚŹŻąćęłńóśźż.
extern const std::array<BacktickLetter, 18> kBacktickLetters;
// "Bl`a`d" -> the bytes of "Błąd" in cp.  A backtick after any other character stays as it is.
std::string backtick_to(std::string_view text, CodePage cp);

// The 18 Polish letters ĄĆĘŁŃÓŚŹŻąćęłńóśźż in a coding (18 bytes; for UTF8 their UTF-8 text).
std::string polish_letters(CodePage cp);

// Names: "MAZOVIA"/"MAZ", "852"/"CP852", "ISO8859-2"/"8859-2"/"LATIN2", "1250"/"CP1250"/
// "WINDOWS-1250", "UTF8"/"UTF-8" (case-insensitive).
std::optional<CodePage> parse_codepage(std::string_view name);
// "Mazovia", "CP852", "ISO-8859-2", "CP1250", "UTF-8".
std::string_view codepage_name(CodePage cp);

}  // namespace xb::cp
