// A short name (variable, function, alias, field) as two machine words with a-z raised, for
// look-ups that compare and hash a name without walking it byte by byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xb {

struct NameKey {
    uint64_t lo = 0, hi = 0;  // the bytes, a-z raised, zero past the end
    uint32_t len = 0;
    bool operator==(const NameKey& o) const { return lo == o.lo && hi == o.hi && len == o.len; }
    // Spread over 2^bits slots.
    size_t slot(int bits) const {
        uint64_t m = (lo ^ (hi * 0x9E3779B97F4A7C15ull) ^ len) * 0xD6E8FEB86659FD93ull;
        return size_t(m >> (64 - bits));
    }
    bool ascii() const { return ((lo | hi) & 0x8080808080808080ull) == 0; }
};

namespace name_key_detail {

constexpr uint64_t kOnes = 0x0101010101010101ull;

// a-z raised in each byte of a word; other bytes (those from 0x80 up too) stay.
inline uint64_t fold(uint64_t x) {
    uint64_t h = x & (0x7F * kOnes);
    uint64_t ge_a = h + (0x80 - 'a') * kOnes;
    uint64_t gt_z = h + (0x80 - 'z' - 1) * kOnes;
    uint64_t lower = ge_a & ~gt_z & ~x & (0x80 * kOnes);
    return x - (lower >> 2);
}

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bytes p[0..n) (n <= 8) in the low bytes of a word.
inline uint64_t load_short(const char* p, size_t n) {
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return a | (uint64_t(b) << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    auto byte = [&](size_t i) { return uint64_t(static_cast<unsigned char>(p[i])) << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
}

}  // namespace name_key_detail

// A name compared, with a-z raised, with a name held in capitals; no copy is made.
inline bool same_upper(std::string_view name, std::string_view capitals) {
    if (name.size() != capitals.size()) return false;
    for (size_t j = 0; j < name.size(); ++j) {
        char c = name[j];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (c != capitals[j]) return false;
    }
    return true;
}

// The key of a name of 1 to 16 bytes; false for an empty or a longer one.
inline bool make_name_key(std::string_view n, NameKey& k) {
    using namespace name_key_detail;
    size_t len = n.size();
    if (len == 0 || len > 16) return false;
    const char* p = n.data();
    uint64_t lo, hi = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (len >= 8) {
            lo = load8(p);
            if (len > 8) hi = load8(p + len - 8) >> (8 * (16 - len));
        } else {
            lo = load_short(p, len);
        }
    } else {
        lo = 0;
        for (size_t i = 0; i < len; ++i) {
            uint64_t b = static_cast<unsigned char>(p[i]);
            if (i < 8) lo |= b << (8 * i);
            else hi |= b << (8 * (i - 8));
        }
    }
    k.lo = fold(lo);
    k.hi = fold(hi);
    k.len = uint32_t(len);
    return true;
}

// Blanks and tabs off both ends (most names have none: then nothing is walked).
inline std::string_view trim_name(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (s.empty() || (!blank(s.front()) && !blank(s.back()))) return s;
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace xb
