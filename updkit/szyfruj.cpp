// The text scramblers: A_KODUJ / A_DEKODUJ (method 1 keyed, method 2 the stored form of update
// scripts) and ZASZYFR / SZYFR for single short values.
//
// Decisions taken here:
// - Both methods and ZASZYFR are kept byte for byte: stored update scripts and values scrambled
//   earlier must read back.  They are not encryption and are not described as such: method 2 is
//   a fixed inversion of every byte, and the two keys below are constants of the program.
// - Codes that leave 0..255 in ZASZYFR, SZYFR and the older form wrap around modulo 256 in both
//   directions, so SZYFR undoes ZASZYFR for every byte.
// - The "$" form writes the number as STR shows it without leading blanks; SZYFR reads it back
//   with VAL.
#include "szyfruj.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "xb/error.h"
#include "xb/stdfn.h"

namespace patch {

namespace {

// The key of method 1 (20 characters) and the key of ZASZYFR and SZYFR (11 characters).
constexpr std::string_view kTextKey = "Wq7%Lm2pX9vR4tK8wN3b";
constexpr std::string_view kValueKey = "h5T!c8Mq2Zr";
static_assert(kTextKey.size() == 20 && kValueKey.size() == 11);

constexpr size_t kLongestValue = 80;

unsigned char key_at(std::string_view key, size_t i) {  // i counts from 1
    return static_cast<unsigned char>(key[(i - 1) % key.size()]);
}

char wrapped(long code) { return char(((code % 256) + 256) % 256); }

}  // namespace

int scrambler_method(const xb::Value& metoda) {
    if (!metoda.is_number()) return 1;
    double m = metoda.num();
    return m >= 1 && m <= 2 && m != 1 ? 2 : 1;
}

std::string A_KODUJ(std::string_view ciag, int metoda) {
    std::string out;
    out.reserve(ciag.size());
    if (metoda == 2) {
        for (unsigned char c : ciag) out += char(255 - c);
        return out;
    }
    for (size_t i = 1; i <= ciag.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(ciag[i - 1]);
        long v = long(c) + key_at(kTextKey, i) - long(i % 16);
        if (v < 1 || v > 255) {
            out += '\0';
            out += char(c);
        } else {
            out += char(v);
        }
    }
    return out;
}

std::string A_DEKODUJ(std::string_view ciag, int metoda) {
    if (metoda == 2) return A_KODUJ(ciag, 2);
    std::string out;
    out.reserve(ciag.size());
    size_t escapes = 0;
    for (size_t j = 1; j <= ciag.size(); ++j) {
        unsigned char c = static_cast<unsigned char>(ciag[j - 1]);
        if (c == 0) {
            ++escapes;
            ++j;
            if (j <= ciag.size()) out += ciag[j - 1];
            continue;
        }
        size_t i = j - escapes;
        out += wrapped(long(c) - key_at(kTextKey, i) + long(i % 16));
    }
    return out;
}

std::string ZASZYFR(const xb::Value& oryginal) {
    std::string value;
    char mark;
    if (oryginal.is_number()) {
        value = xb::ltrim(xb::str(oryginal));
        mark = '$';
    } else if (oryginal.is_text() && !oryginal.text().empty()) {
        value = oryginal.text().substr(0, kLongestValue);
        mark = '#';
    } else {
        return {};
    }
    std::string work = value;
    while (work.size() < kValueKey.size()) work += value;
    std::string out{mark, char(value.size())};
    long shift = 16;
    for (size_t q = 1; q <= work.size(); ++q, --shift)
        out += wrapped(long(static_cast<unsigned char>(work[q - 1])) + key_at(kValueKey, q) +
                       shift);
    return out;
}

xb::Value SZYFR(const xb::Value& oryginal) {
    if (!oryginal.is_text() || oryginal.text().empty()) return xb::Value("");
    const std::string& s = oryginal.text();
    if (s[0] != '#' && s[0] != '$') {
        std::string out = s;
        for (auto& c : out)
            if (c != ' ') c = wrapped(long(static_cast<unsigned char>(c)) - 131);
        return xb::Value(out);
    }
    size_t n = s.size() > 1 ? static_cast<unsigned char>(s[1]) : 0;
    std::string body = s.size() > 2 ? s.substr(2) : std::string();
    std::string out;
    long shift = 16;
    for (size_t i = 1; i <= n; ++i, --shift) {
        long c = i <= body.size() ? static_cast<unsigned char>(body[i - 1]) : 0;
        out += wrapped(c - key_at(kValueKey, i) - shift);
    }
    if (s[0] == '$') return xb::val(out);
    return xb::Value(out);
}

// ---- the registered forms -----------------------------------------------------------------------

xb::Value A_KODUJ(xb::Args& a) {
    return xb::Value(A_KODUJ(a[0].as_text(), scrambler_method(a[1])));
}

namespace {

uint32_t crc_of(std::string_view text) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!text.empty()) {
        uInt n = uInt(std::min<size_t>(text.size(), 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), n);
        text.remove_prefix(n);
    }
    return uint32_t(crc);
}

constexpr std::string_view kSumKey = ";crc=";

}  // namespace

std::string stored_update_script(std::string_view plain) {
    std::string text(plain);
    while (!text.empty() && text.back() == '\x1A') text.pop_back();  // a DOS end-of-file mark
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    char sum[32];
    std::snprintf(sum, sizeof sum, "%08X", unsigned(crc_of(text)));
    text += std::string(kSumKey) + sum + "\r\n";
    return A_KODUJ(text, 2);
}

namespace {

// The sum line of a decoded script: where its last line starts, and the sum that line holds;
// nullopt when the last line is no sum line.
std::optional<std::pair<size_t, uint32_t>> sum_line(std::string_view plain) {
    // The last line, with its end.
    std::string_view body = plain;
    if (body.size() >= 1 && body.back() == '\n') body.remove_suffix(1);
    if (body.size() >= 1 && body.back() == '\r') body.remove_suffix(1);
    size_t start = body.rfind('\n');
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view last = body.substr(start);
    if (last.size() != kSumKey.size() + 8 || last.substr(0, kSumKey.size()) != kSumKey)
        return std::nullopt;
    uint32_t want = 0;
    for (char c : last.substr(kSumKey.size())) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        want = want * 16 + uint32_t(d);
    }
    return std::pair{start, want};
}

}  // namespace

ScriptSum script_sum(std::string_view plain) {
    auto sum = sum_line(plain);
    if (!sum) return ScriptSum::None;
    return crc_of(plain.substr(0, sum->first)) == sum->second ? ScriptSum::Good : ScriptSum::Bad;
}

std::optional<std::string> stored_script_text(std::string_view stored) {
    std::string plain = A_DEKODUJ(stored, 2);
    auto sum = sum_line(plain);
    if (!sum || crc_of(std::string_view(plain).substr(0, sum->first)) != sum->second)
        return std::nullopt;
    plain.resize(sum->first);
    return plain;
}

xb::Value A_DEKODUJ(xb::Args& a) {
    return xb::Value(A_DEKODUJ(a[0].as_text(), scrambler_method(a[1])));
}

xb::Value ZASZYFR(xb::Args& a) { return xb::Value(ZASZYFR(a[0])); }

xb::Value SZYFR(xb::Args& a) { return SZYFR(a[0]); }

void register_szyfruj_functions() {
    xb::register_functions({
        {"A_KODUJ", A_KODUJ},
        {"A_DEKODUJ", A_DEKODUJ},
        {"ZASZYFR", ZASZYFR},
        {"SZYFR", SZYFR},
    });
}

}  // namespace patch
