// Orders: the key form, the order as shown (descending, scopes), and the two implementations:
// sorted arrays in memory and tags of compound index files.
#include "xb/order.h"

#include <algorithm>

#include "xb/cdx.h"
#include "xb/error.h"

namespace xb {

// ---- keys ------------------------------------------------------------------------------------------

void number_key(double v, uint8_t out[8]) {
    // Assigning zero replaces -0 with +0, because -0 has its sign bit set and would encode below
    // +0, so equal values would get different keys and a seek for 0 would miss keys stored from
    // -0.
    if (v == 0) v = 0;  // -0 is 0
    uint64_t b;
    std::memcpy(&b, &v, 8);
    // Negative values have every bit inverted, so a larger magnitude sorts lower; non-negative
    // values get the sign bit set, so they sort above every negative. For example, 1.0
    // (0x3FF0000000000000) becomes 0xBFF0000000000000, and -1.0 (0xBFF0000000000000) becomes
    // 0x400FFFFFFFFFFFFF, which is smaller.
    b = (b >> 63) ? ~b : (b | (uint64_t(1) << 63));
    // Writing the bytes most significant first makes memcmp order of the keys equal numeric order.
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(b >> (56 - 8 * i));
}

// Undoes number_key: a set top bit marks an originally non-negative value, so only that bit is
// cleared; otherwise every bit is inverted back.
double key_number(const uint8_t* k) {
    uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 8) | k[i];
    b = (b >> 63) ? (b & ~(uint64_t(1) << 63)) : ~b;
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

namespace {

std::string number_bytes(double v) {
    std::string s(8, '\0');
    number_key(v, reinterpret_cast<uint8_t*>(s.data()));
    return s;
}

// Day number 0 is taken as an empty date and gives eight blanks, the same width as a filled
// YYYYMMDD text.
std::string dtos_of(int32_t jd) {
    if (jd == 0) return std::string(8, ' ');
    int y, m, d;
    jd_to_ymd(jd, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

[[noreturn]] void bad_key_type(const Value& v) {
    throw Error(ErrCode::DataType, "data type error", std::string("a key cannot be of type ") + v.type_letter());
}

}  // namespace

// Text keys are their raw bytes, numbers and dates are 8-byte number_key encodings (a date through
// its day number), and logicals are one byte, "T" or "F"; any other type throws.
std::string key_bytes(const Value& v) {
    switch (v.type()) {
        case Type::Text: return v.text();
        case Type::Number: return number_bytes(v.num());
        case Type::Date: return number_bytes(double(v.jd()));
        case Type::Logical: return v.logical() ? "T" : "F";
        default: bad_key_type(v);
    }
}

std::string Order::seek_bytes(const Value& v) const {
    // A value of another type than the key's is taken as its text form (a number sought in a
    // character order as STR shows it, a date as DTOS).
    if (key_type == 'C') {
        if (v.is_number()) return str_number(v);
        if (v.is_date()) return dtos_of(v.jd());
    }
    // Any other mix is encoded by the value's own type, so in a non-character order the sought
    // bytes follow key_bytes of the value as given.
    if (v.is_text() || v.is_number() || v.is_date() || v.is_logical()) return key_bytes(v);
    bad_key_type(v);
}

// Number and date keys decode only at exactly 8 bytes, else an empty Value; a logical is true only
// when its first byte is 'T'; every other key type comes back as text.
Value Order::key_value(const std::string& key) const {
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
    switch (key_type) {
        case 'N': return key.size() == 8 ? Value::number(key_number(k), key_dec) : Value();
        case 'D': return key.size() == 8 ? Value::date(int32_t(key_number(k))) : Value();
        case 'L': return Value(!key.empty() && key[0] == 'T');
        default: return Value(key);
    }
}

bool Order::seek_from(const std::string& s, OrderPos& p) {
    // For a descending order, "from s" is the largest stored key whose prefix is at most s:
    // seeking past s and stepping back reaches it, and when nothing lies past s the last stored
    // entry is that key.
    if (!def.descending) return s_seek(s, false, p);
    return s_seek(s, true, p) ? s_prev(p) : s_last(p);
}

bool Order::seek_to(const std::string& s, OrderPos& p) {
    // The mirror of seek_from: in a descending order, the last shown entry up to s is the first
    // stored key at or above s, while an ascending one needs the seek past s and a step back.
    if (def.descending) return s_seek(s, false, p);
    return s_seek(s, true, p) ? s_prev(p) : s_last(p);
}

// ---- orders in memory -----------------------------------------------------------------------------------

size_t MemOrder::position_of(uint32_t r) const {
    // A binary search with before(), which needs idx to be sorted by that same comparison; the
    // result is the first slot not before r.
    auto it = std::lower_bound(idx.begin(), idx.end(), r, [this](uint32_t a, uint32_t b) { return before(a, b); });
    return size_t(it - idx.begin());
}

void MemOrder::sort_all(uint32_t n) {
    // By an 8-byte big-endian prefix of the key first, in stable passes of 16 bits (the records
    // go in in their order, so equal prefixes keep it), then runs of equal prefixes by the rest
    // of their keys.
    struct E {
        // The first 8 key bytes, big-endian, padded with zeros when the key is shorter (see the
        // loop below).
        uint64_t pre;
        uint32_t rec;
    };
    std::vector<E> v;
    v.reserve(n);
    size_t L = size_t(key_len);
    // Records are numbered from 1 and visited in ascending order, so the stable passes leave equal
    // keys ordered by record number.
    for (uint32_t r = 1; r <= n; ++r) {
        if (!member[r]) continue;
        const uint8_t* k = key(r);
        uint64_t p = 0;
        for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < L ? k[i] : 0);
        v.push_back({p, r});
    }
    // Small sets skip the 64K-counter passes; std::sort with record number as the tiebreak yields
    // the same order as the radix path.
    if (v.size() > 256) {
        std::unique_ptr<E[]> spare(new E[v.size()]);  // not cleared: every element is written
        E* from = v.data();
        E* to = spare.get();
        constexpr int kBits = 16;
        constexpr uint64_t kMask = (1u << kBits) - 1;
        // 65536 counters, cleared and reused for each of the four 16-bit digits.
        std::vector<uint32_t> count(size_t(1) << kBits);
        for (int shift = 0; shift < 64; shift += kBits) {
            std::fill(count.begin(), count.end(), 0);
            for (size_t i = 0; i < v.size(); ++i) ++count[(from[i].pre >> shift) & kMask];
            // When every element shares this digit, the pass would move nothing, so it is skipped
            // and from/to are not swapped.
            if (count[(from[0].pre >> shift) & kMask] == v.size()) continue;  // one digit: in order
            uint32_t at = 0;
            // An exclusive prefix sum turns counts into bucket start offsets; for example, counts
            // {2,0,3} become {0,2,2}.
            for (auto& c : count) {
                uint32_t k = c;
                c = at;
                at += k;
            }
            // Scattering in input order keeps each bucket stable, which the
            // least-significant-digit order relies on.
            for (size_t i = 0; i < v.size(); ++i) to[count[(from[i].pre >> shift) & kMask]++] = from[i];
            std::swap(from, to);
        }
        // An odd number of executed passes leaves the result in spare, so it is copied back into
        // v.
        if (from != v.data()) std::copy(from, from + v.size(), v.begin());
    } else {
        std::sort(v.begin(), v.end(), [](const E& a, const E& b) { return a.pre != b.pre ? a.pre < b.pre : a.rec < b.rec; });
    }
    // Keys longer than 8 bytes: each run with an equal prefix is sorted by its remaining L-8
    // bytes, with ties broken by record number.
    if (L > 8) {
        for (size_t i = 0; i < v.size();) {
            size_t j = i + 1;
            while (j < v.size() && v[j].pre == v[i].pre) ++j;
            if (j - i > 1)
                std::sort(v.begin() + long(i), v.begin() + long(j), [&](const E& a, const E& b) {
                    int c = std::memcmp(key(a.rec) + 8, key(b.rec) + 8, L - 8);
                    return c ? c < 0 : a.rec < b.rec;
                });
            i = j;
        }
    }
    idx.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) idx[i] = v[i].rec;
    // Bumping ver invalidates the hints of every position taken before the sort.
    ++ver;
}

bool MemOrder::at(size_t i, OrderPos& p) {
    while (i < idx.size() && !shown(i)) ++i;
    if (i >= idx.size()) {
        p.rec = 0;
        p.key.clear();
        return false;
    }
    p.rec = idx[i];
    p.key.assign(reinterpret_cast<const char*>(key(p.rec)), size_t(key_len));
    p.version = ver;
    p.hint = i;
    return true;
}

bool MemOrder::at_back(size_t i, OrderPos& p) {
    // A start past the end clears p and fails; otherwise the walk goes back to a shown slot and
    // at() finishes from there.
    if (i >= idx.size()) {
        p.rec = 0;
        p.key.clear();
        return false;
    }
    while (i > 0 && !shown(i)) --i;
    return at(i, p);
}

size_t MemOrder::place_of(const OrderPos& p) {
    // Fast path: the hint is trusted only while ver is unchanged and its slot still holds the
    // record.
    if (p.version == ver && p.hint < idx.size() && idx[size_t(p.hint)] == p.rec) return size_t(p.hint);
    size_t L = size_t(key_len);
    std::string k = p.key;
    // The remembered key is padded with blanks to key_len so it can be compared in full against
    // the stored keys. The search then returns the first slot not before (key, record): the entry
    // itself if it is still there, else where it would stand.
    k.resize(L, ' ');
    auto it = std::partition_point(idx.begin(), idx.end(), [&](uint32_t r) {
        int c = std::memcmp(key(r), k.data(), L);
        return c < 0 || (c == 0 && r < p.rec);
    });
    return size_t(it - idx.begin());
}

bool MemOrder::s_first(OrderPos& p) { return at(0, p); }

// On an empty index, at(0) clears p and returns false.
bool MemOrder::s_last(OrderPos& p) { return idx.empty() ? at(0, p) : at_back(idx.size() - 1, p); }

bool MemOrder::s_next(OrderPos& p) {
    size_t i = place_of(p);
    // The position counts as exact only when its slot still holds the record with the same key
    // bytes; then the step goes past it. If the record's key changed or it left, place_of already
    // points at the entry that follows where it stood.
    bool exact = i < idx.size() && idx[i] == p.rec &&
                 std::memcmp(key(p.rec), p.key.data(), std::min(p.key.size(), size_t(key_len))) == 0;
    return at(exact ? i + 1 : i, p);
}

bool MemOrder::s_prev(OrderPos& p) {
    size_t i = place_of(p);
    // Slot 0 means nothing lies before the position. Otherwise the entry at i-1 is taken whether
    // or not the position is exact, because place_of returns the first slot not before it.
    if (i == 0) {
        p.rec = 0;
        p.key.clear();
        return false;
    }
    return at_back(i - 1, p);
}

bool MemOrder::s_seek(const std::string& s, bool after, OrderPos& p) {
    // Only the first m bytes are compared, so s matches as a prefix and is cut to key_len.
    // after=false finds the first key whose prefix is at least s; after=true finds the first whose
    // prefix is greater. An empty s gives slot 0, or the end when after is true.
    size_t m = std::min(s.size(), size_t(key_len));
    auto it = std::partition_point(idx.begin(), idx.end(), [&](uint32_t r) {
        int c = m ? std::memcmp(key(r), s.data(), m) : 0;
        return after ? c <= 0 : c < 0;
    });
    return at(size_t(it - idx.begin()), p);
}

bool MemOrder::s_find(const uint8_t* k, uint32_t rec, OrderPos& p) {
    size_t L = size_t(key_len);
    auto it = std::partition_point(idx.begin(), idx.end(), [&](uint32_t r) {
        int c = std::memcmp(key(r), k, L);
        return c < 0 || (c == 0 && r < rec);
    });
    size_t i = size_t(it - idx.begin());
    // p is left at (k, rec) or at the next shown entry, but the result is true only when that
    // exact record with that key is present and shown.
    bool exact = i < idx.size() && idx[i] == rec && std::memcmp(key(rec), k, L) == 0 && shown(i);
    at(i, p);
    return exact;
}

// A unique order gives -1; otherwise the rank is the slot from place_of, which counts entries that
// are not shown as well.
long MemOrder::s_rank(const OrderPos& p) { return def.unique ? -1 : long(place_of(p)); }

long MemOrder::s_size() { return def.unique ? -1 : long(idx.size()); }

bool MemOrder::change(uint32_t r, const uint8_t*, bool, const uint8_t* new_key, bool new_in) {
    size_t L = size_t(key_len);
    // Growing the arrays fills new key slots with blanks and marks new records as non-members.
    if (member.size() <= r) {
        member.resize(size_t(r) + 1, 0);
        keys.resize((size_t(r) + 1) * L, ' ');
    }
    // The caller's old key and flag are not used: MemOrder keeps its own copy of every key, and an
    // unchanged record leaves the index alone.
    if (member[r] == uint8_t(new_in) && std::memcmp(key(r), new_key, L) == 0) return false;
    if (member[r]) {
        // The entry must be removed while keys still holds its old key, because position_of
        // searches by the stored key.
        size_t p = position_of(r);
        if (p < idx.size() && idx[p] == r) idx.erase(idx.begin() + long(p));
    }
    std::memcpy(keys.data() + size_t(r) * L, new_key, L);
    member[r] = new_in;
    if (new_in) idx.insert(idx.begin() + long(position_of(r)), r);
    ++ver;
    // This always returns false, unlike CdxOrder::change, which reports a unique key that no entry
    // holds any more.
    return false;
}

void MemOrder::add(uint32_t rec, const uint8_t* k) { change(rec, nullptr, false, k, true); }

// ---- tags of index files ---------------------------------------------------------------------------------

namespace {

// e is the caller's own: its key is taken, not copied.
void to_pos(CdxEntry& e, OrderPos& p) {
    p.key.swap(e.key);
    p.rec = e.rec;
    p.version = e.epoch;
    // The hint packs the entry's page into the high 32 bits and its slot into the low 32.
    p.hint = (uint64_t(e.page) << 32) | uint32_t(e.slot);
}

// The entry at p, its key lent by p (to_pos gives it back, with the key found).
void from_pos(OrderPos& p, CdxEntry& e) {
    // The key is lent by swapping. p.key then holds whatever e had (empty for a fresh entry) until
    // to_pos swaps a key back.
    e.key.swap(p.key);
    e.rec = p.rec;
    e.epoch = p.version;
    e.page = uint32_t(p.hint >> 32);
    e.slot = int(uint32_t(p.hint));
}

}  // namespace

CdxOrder::CdxOrder(OrderDef d, std::shared_ptr<CdxFile> file, int t) : Order(std::move(d), true), cdx(std::move(file)), tag(t) {}

// Positions carry the file's epoch, so any change to the file shows up as a version mismatch.
uint64_t CdxOrder::version() { return cdx->epoch(); }

bool CdxOrder::s_first(OrderPos& p) {
    CdxEntry e;
    bool ok = cdx->first(tag, e);
    to_pos(e, p);
    return ok;
}

bool CdxOrder::s_last(OrderPos& p) {
    CdxEntry e;
    bool ok = cdx->last(tag, e);
    to_pos(e, p);
    return ok;
}

namespace {

// A step of the file's tag from p's entry (next or prev); p keeps its key when the step fails
// with an error.
bool step(CdxFile& f, int tag, OrderPos& p, bool (CdxFile::*move)(int, CdxEntry&)) {
    CdxEntry e;
    from_pos(p, e);
    bool ok;
    try {
        ok = (f.*move)(tag, e);
    } catch (...) {
        // On an exception the lent key is swapped back, leaving p's key as it was before the
        // rethrow.
        p.key.swap(e.key);
        throw;
    }
    to_pos(e, p);
    return ok;
}

}  // namespace

bool CdxOrder::s_next(OrderPos& p) { return step(*cdx, tag, p, &CdxFile::next); }

bool CdxOrder::s_prev(OrderPos& p) { return step(*cdx, tag, p, &CdxFile::prev); }

bool CdxOrder::s_seek(const std::string& s, bool after, OrderPos& p) {
    CdxEntry e;
    bool ok = cdx->seek(tag, reinterpret_cast<const uint8_t*>(s.data()), s.size(), after, e);
    to_pos(e, p);
    return ok;
}

bool CdxOrder::s_find(const uint8_t* key, uint32_t rec, OrderPos& p) {
    CdxEntry e;
    bool ok = cdx->find(tag, key, rec, e);
    to_pos(e, p);
    return ok;
}

long CdxOrder::s_size() { return long(cdx->count(tag)); }

bool CdxOrder::change(uint32_t rec, const uint8_t* old_key, bool old_in, const uint8_t* new_key, bool new_in) {
    bool lost = false;
    // Only an entry that was actually erased counts. In a unique order, when the same key is not
    // reinserted at once, the key is lost if no other entry still holds it.
    if (old_in && cdx->erase(tag, old_key, rec) && def.unique &&
        !(new_in && std::memcmp(old_key, new_key, size_t(key_len)) == 0))
        lost = !cdx->holds_key(tag, old_key);
    if (new_in) cdx->insert(tag, new_key, rec);
    return lost;
}

void CdxOrder::add(uint32_t rec, const uint8_t* key) { cdx->insert(tag, key, rec); }

}  // namespace xb
