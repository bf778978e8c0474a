#include "packed.h"

#include <cmath>

#include "xb/value.h"

namespace suite {

namespace {
constexpr long long kBase = 223;
constexpr long long kRange = kBase * kBase * kBase * kBase;
constexpr long long kOffset = kRange / 2;

double scale(int decimals) { return std::pow(10.0, decimals < 0 ? 0 : (decimals > 6 ? 6 : decimals)); }
}  // namespace

std::optional<std::string> encode4(double value, int decimals) {
    double units = std::llround(xb::round_dec(value, decimals) * scale(decimals));
    long long stored = static_cast<long long>(units) + kOffset;
    if (stored < 0 || stored >= kRange) return std::nullopt;
    std::string s(4, ' ');
    for (int i = 3; i >= 0; --i) {
        s[size_t(i)] = char(33 + stored % kBase);
        stored /= kBase;
    }
    return s;
}

double decode4(std::string_view packed, int decimals) {
    if (packed.size() < 4) return 0;
    long long stored = 0;
    bool blank = true;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(packed[size_t(i)]);
        if (c != ' ') blank = false;
        long long d = c >= 33 ? c - 33 : 0;
        stored = stored * kBase + d;
    }
    if (blank) return 0;
    return xb::round_dec(double(stored - kOffset) / scale(decimals), decimals);
}

}  // namespace suite
