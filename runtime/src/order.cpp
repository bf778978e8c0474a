// Orders: sorted arrays of record numbers by fixed-width key bytes.
#include "xb/order.h"

#include <algorithm>

#include "xb/error.h"

namespace xb {

std::string key_bytes(const Value& v) {
    switch (v.type()) {
        case Type::Text: return v.text();
        case Type::Number: return str_number(v);
        case Type::Date: {
            if (v.jd() == 0) return std::string(8, ' ');
            int y, m, d;
            jd_to_ymd(v.jd(), y, m, d);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
            return buf;
        }
        case Type::Logical: return v.logical() ? "T" : "F";
        default:
            throw Error(ErrCode::DataType, "data type error",
                        std::string("a key cannot be of type ") + v.type_letter());
    }
}

std::string numeric_key(double v, int len, int dec) {
    if (len <= 0) return {};
    double r = round_dec(v, dec);
    bool negative = r < 0;
    std::string s = format_number(negative ? -r : r, negative ? len - 1 : len, dec);
    for (auto& c : s) {
        if (c == ' ') c = '0';
        if (negative && c >= '0' && c <= '9') c = char('9' - (c - '0'));
    }
    return negative ? "-" + s : s;
}

std::string Order::seek_bytes(const Value& v) const {
    if (v.is_number() && key_type == 'N') return numeric_key(v.num(), key_len, key_dec);
    if (v.is_text() || v.is_number() || v.is_date() || v.is_logical()) return key_bytes(v);
    throw Error(ErrCode::DataType, "data type error",
                std::string("a key cannot be of type ") + v.type_letter());
}

size_t Order::position_of(uint32_t r) const {
    auto it = std::lower_bound(idx.begin(), idx.end(), r,
                               [this](uint32_t a, uint32_t b) { return before(a, b); });
    return size_t(it - idx.begin());
}

size_t Order::lower(const std::string& s, size_t lo, size_t hi) const {
    auto it = std::partition_point(idx.begin() + long(lo), idx.begin() + long(hi),
                                   [&](uint32_t r) { return cmp_prefix(key(r), s) < 0; });
    return size_t(it - idx.begin());
}

size_t Order::upper(const std::string& s, size_t lo, size_t hi) const {
    auto it = std::partition_point(idx.begin() + long(lo), idx.begin() + long(hi),
                                   [&](uint32_t r) { return cmp_prefix(key(r), s) <= 0; });
    return size_t(it - idx.begin());
}

void Order::range(size_t& lo, size_t& hi) {
    if (range_version != version) {
        range_lo = top ? lower(*top, 0, idx.size()) : 0;
        range_hi = bottom ? upper(*bottom, 0, idx.size()) : idx.size();
        if (range_hi < range_lo) range_hi = range_lo;
        range_version = version;
    }
    lo = range_lo;
    hi = range_hi;
}

void Order::insert(uint32_t r) {
    size_t p = position_of(r);
    idx.insert(idx.begin() + long(p), r);
    ++version;
}

void Order::erase(uint32_t r) {
    size_t p = position_of(r);
    if (p < idx.size() && idx[p] == r) {
        idx.erase(idx.begin() + long(p));
        ++version;
    }
}

void Order::sort_all(uint32_t n) {
    // Sort by an 8-byte big-endian prefix first (cheap integer compares), then the rest.
    struct E {
        uint64_t pre;
        uint32_t rec;
    };
    std::vector<E> v;
    v.reserve(n);
    size_t L = size_t(key_len);
    for (uint32_t r = 1; r <= n; ++r) {
        if (!member[r]) continue;
        const uint8_t* k = key(r);
        uint64_t p = 0;
        for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < L ? k[i] : 0);
        if (def.descending) p = ~p;
        v.push_back({p, r});
    }
    bool longer = L > 8;
    std::sort(v.begin(), v.end(), [&](const E& a, const E& b) {
        if (a.pre != b.pre) return a.pre < b.pre;
        if (longer) {
            int c = std::memcmp(key(a.rec) + 8, key(b.rec) + 8, L - 8);
            if (c) return def.descending ? c > 0 : c < 0;
        }
        return a.rec < b.rec;
    });
    idx.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) idx[i] = v[i].rec;
    ++version;
}

}  // namespace xb
