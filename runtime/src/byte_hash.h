// A fast hash of a run of bytes, eight at a time, for the runtime's in-memory tables (never
// stored: its values may change between builds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xb {

inline uint64_t hash_bytes(const uint8_t* p, size_t n, uint64_t seed) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ seed;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

}  // namespace xb
