// The runtime's standard functions for C++ callers.
//
// Every function here is also registered by name (LEN, SUBSTR, STR, TRANSFORM, DTOC, ASCAN...)
// with the flag FN_BUILTIN; expressions, code blocks and scripts reach them through the
// registry, C++ code calls these typed functions directly.  Positions are 1-based as in the
// runtime; texts are byte strings (UPPER/LOWER and the IS... tests know ASCII letters only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xb/value.h"

namespace xb {

// ---- texts ----------------------------------------------------------------------------------
// SUBSTR: start 0 counts as 1, a negative start counts from the end (-1 is the last byte,
// before the beginning means the beginning); a start past the end or a count <= 0 gives "".
std::string substr(std::string_view s, long long start);
std::string substr(std::string_view s, long long start, long long count);
std::string left(std::string_view s, long long n);
std::string right(std::string_view s, long long n);
// AT / RAT: 1-based position of needle in hay, 0 when absent or when needle is empty.
size_t at(std::string_view needle, std::string_view hay);
size_t rat(std::string_view needle, std::string_view hay);
// STRTRAN: replaces occurrences from the start-th one on, count of them (count < 0: all).
std::string strtran(std::string_view s, std::string_view search, std::string_view repl = {},
                    long long start = 1, long long count = -1);
// STUFF: deletes del bytes at start and inserts ins there (start 0 is 1; a start past the
// end or negative appends; a negative del deletes to the end).
std::string stuff(std::string_view s, long long start, long long del, std::string_view ins);
// UPPER / LOWER of ASCII letters (the code-page layer knows the Polish ones).
std::string upper_ascii(std::string_view s);
std::string lower_ascii(std::string_view s);
std::string rtrim(std::string_view s);  // TRIM, RTRIM: trailing blanks
std::string ltrim(std::string_view s);  // leading blanks, tabs, CR and LF
std::string alltrim(std::string_view s);
// PADR / PADL / PADC: to exactly n bytes with fill (a longer text keeps its first n bytes;
// PADL and PADC too).
std::string padr(std::string_view s, long long n, char fill = ' ');
std::string padl(std::string_view s, long long n, char fill = ' ');
std::string padc(std::string_view s, long long n, char fill = ' ');
// The text the PAD functions work on: a text as it is, a number as STR shows it without the
// leading blanks, a date as DTOC, anything else "" (and the PAD functions give "" then).
std::string pad_text(const Value& v);
std::string space(long long n);
std::string replicate(std::string_view s, long long n);
// The pieces of s between the separators: n separators give n + 1 pieces (a text without one
// is one piece; an empty text one empty piece).
std::vector<std::string> split_at(std::string_view s, char sep);

// ---- numbers --------------------------------------------------------------------------------
// VAL: leading blanks (space, tab, CR, LF), one sign, digits, a point and digits; stops at
// anything else.  The result shows as many decimals as the text has bytes after its first
// point, and STR shows it as wide as the text is (the empty text: the default width).
Value val(std::string_view s);
// STR(n [, width [, dec]]): see str_number in value.h (width/dec < 0: the value's own hints).
std::string str(const Value& n, int width = -1, int dec = -1);
// STRZERO: STR with leading zeros; a minus sign goes to the first position.
std::string strzero(const Value& n, int width = -1, int dec = -1);
// MOD(a, b) of the runtime: the remainder takes the sign of the divisor.  b == 0 raises the
// division-by-zero error (the default error system makes it 0).
Value mod(double a, double b);
// ROUND(n, dec): half away from zero; the result shows dec decimals (0 when dec < 0).
Value round_value(double v, int dec);
// TRANSFORM(value, picture) for texts, numbers, dates and logicals (any other type raises the
// argument error); see docs/runtime.md for the picture rules.
std::string transform(const Value& v, std::string_view picture);

// ---- dates ----------------------------------------------------------------------------------
// SET DATE format ("dd.mm.yyyy" by default): runs of d, m, y (any case) are the day, month
// and year, everything else is copied.  SET EPOCH (1900 by default) places two-digit years.
const std::string& date_format();
void set_date_format(std::string_view fmt);
int epoch();
void set_epoch(int year);
std::string dtoc(int32_t jd);            // the empty date gives the format with blank digits
int32_t ctod(std::string_view s);        // 0 (the empty date) when the text is no valid date
std::string dtos(int32_t jd);            // "yyyymmdd", 8 blanks for the empty date
int32_t stod(std::string_view s);        // its first 8 bytes as "yyyymmdd"; 0 when not valid
int dow(int32_t jd);                     // 1 = Sunday .. 7 = Saturday, 0 for the empty date
std::string cdow(int32_t jd);            // "Monday"..., "" for the empty date
std::string cmonth(int32_t jd);          // "January"..., "" for the empty date

// ---- conversions ------------------------------------------------------------------------------
// DESCEND: a text's bytes complemented (256 - c, 0 stays 0), a number negated (shown with SET
// DECIMALS places), a date as the number 5231808 - day number (the empty date 5231808), a
// logical negated; anything else NIL.
Value descend(const Value& v);
std::string descend_text(std::string_view s);

// ---- arrays ---------------------------------------------------------------------------------
// ARRAY(d1, d2, ...): nested arrays of NIL; a negative dimension or more than 16M elements
// in all raises (checked before anything is built).
Value make_array(std::span<const long long> dims);
// ACLONE: a copy in which nested arrays are copied too.
Value aclone(const Value& a);
// ASCAN: the 1-based index of the first element from start (count of them; count < 0: to the
// end) that matches what, 0 when none.  A text matches by the `=` rule (the element begins
// with what), numbers, dates and logicals by equality within their type, NIL matches NIL,
// arrays, blocks and objects never; a block is evaluated with the element and its index and
// must give .T.
size_t ascan(const ArrayRef& a, const Value& what, long long start = 1, long long count = -1);
// ASORT: ascending in the runtime's order (texts bytewise and whole; values of different
// types in the order NIL, logical, number, text, date, others), or by a block {|x, y| ...}
// whose answer .F. or 0 means "x not before y" and anything else "before".  count <= 0 sorts
// to the end.  A stable merge sort on a copy: a block that contradicts itself or changes the
// array cannot break it.
void asort(const ArrayRef& a, long long start = 1, long long count = -1, const Value& block = {});

// ---- time -----------------------------------------------------------------------------------
double seconds();         // SECONDS: since midnight, to hundredths
std::string time_text();  // TIME: "hh:mm:ss"

}  // namespace xb
