// Orders of a work area: one interface, two implementations.
//
// An order holds (key, record number) entries for the records that pass its FOR condition,
// stored ascending by key bytes (unsigned) and then by record number; a descending order reads
// the stored order from its end, so that equal keys come in falling record numbers.  A unique
// order shows one entry per key: the one with the lowest record number.
//
// - MemOrder keeps, for every record, its key and whether it passes the FOR condition, and the
//   sorted array of the records; it is built when first used.  Work tables without an index
//   file and orders that cannot go into a file (shared use) are kept this way.
// - CdxOrder is a tag of a compound index file (cdx.h): nothing is read at open, look-ups go
//   through the file's pages.
//
// Key bytes (the same in both, as the index files have them): texts as they are, padded with
// blanks or cut to the key length; numbers and dates as 8 bytes that sort by value (see
// number_key: dates as their Julian day number, the empty date as 0); logicals as "T" or "F".
// The key length is that of the key on the blank record (8 for numbers and dates), or, for a
// text key that is empty there (TRIM of a field), the longest key; at most 240.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xb/expr.h"
#include "xb/value.h"

namespace xb {

class CdxFile;

// The definition of an order: what a table's catalogue gives at open time and INDEX ON creates.
struct OrderDef {
    std::string tag;       // name, case-insensitive
    std::string key;       // key expression
    std::string for_cond;  // FOR condition, empty for none
    bool descending = false;
    bool unique = false;
};

// A place in an order: the entry's key and record, with what the order needs to move on from it
// without searching again (valid while the order's version() is the one noted).
struct OrderPos {
    std::string key;
    uint32_t rec = 0;      // 0: no entry
    uint64_t version = 0;
    uint64_t hint = 0;
};

class Order {
public:
    explicit Order(OrderDef d, bool in_file = false) : def(std::move(d)), in_file_(in_file) {}
    virtual ~Order() = default;
    Order(const Order&) = delete;
    Order& operator=(const Order&) = delete;

    OrderDef def;
    // The compiled key (set up by the work area).
    ExprRef key_expr;               // null when a fast path below computes the key
    ExprRef for_expr;
    std::vector<int> key_fields;    // fast path: character fields joined by '+'
    int key_field = -1;             // fast path: one N, F, I, D or L field
    char key_type = 'C';
    int key_len = 0;
    int key_dec = 0;
    bool prepared = false;
    std::string broken;             // why the order cannot be used (empty: it can)

    // Scopes (key bytes in the order's own sense; the values given, for ORDSCOPE's answer).
    std::optional<std::string> top, bottom;
    Value top_value, bottom_value;

    bool in_file() const { return in_file_; }  // a CdxOrder (else a MemOrder)
    virtual CdxFile* file() const { return nullptr; }
    // Keys are there to be read (memory orders are built when first used).
    virtual bool ready() const = 0;
    // Changes whenever a place found earlier may have gone stale.
    virtual uint64_t version() = 0;

    // ---- the stored order (ascending) ----------------------------------------------------
    virtual bool s_first(OrderPos& p) = 0;
    virtual bool s_last(OrderPos& p) = 0;
    virtual bool s_next(OrderPos& p) = 0;  // from p to the entry after it
    virtual bool s_prev(OrderPos& p) = 0;
    // The first entry whose key, compared over s's length, is >= s (after: > s).
    virtual bool s_seek(const std::string& s, bool after, OrderPos& p) = 0;
    // The entry (key, rec) or the first one after it; true when found exactly.
    virtual bool s_find(const uint8_t* key, uint32_t rec, OrderPos& p) = 0;
    // Position (from 0) of an entry in the stored order, or -1 when the order cannot tell
    // without counting; the number of entries likewise.
    virtual long s_rank(const OrderPos&) { return -1; }
    virtual long s_size() { return -1; }

    // A record's key or membership changed (old_key is the key it had, nullptr for a new
    // record).  Answers true when a unique order lost the record that held old_key, so that
    // the caller can give the key to the next record that has it.
    virtual bool change(uint32_t rec, const uint8_t* old_key, bool old_in, const uint8_t* new_key,
                        bool new_in) = 0;
    // Adds the entry (unique orders: when no lower record holds the key).
    virtual void add(uint32_t rec, const uint8_t* key) = 0;

    // ---- the order as shown (descending reads the stored order from its end) ---------------
    bool first(OrderPos& p) { return def.descending ? s_last(p) : s_first(p); }
    bool last(OrderPos& p) { return def.descending ? s_first(p) : s_last(p); }
    bool next(OrderPos& p) { return def.descending ? s_prev(p) : s_next(p); }
    bool prev(OrderPos& p) { return def.descending ? s_next(p) : s_prev(p); }
    // The first entry shown whose key is not before s (compared over s's length).
    bool seek_from(const std::string& s, OrderPos& p);
    // The last entry shown whose key is not after s.
    bool seek_to(const std::string& s, OrderPos& p);
    // Order of a key against a (partial) key s as shown: < 0 key before s, 0 s is its prefix.
    int compare(const std::string& key, const std::string& s) const {
        size_t m = std::min(s.size(), key.size());
        int c = m ? std::memcmp(key.data(), s.data(), m) : 0;
        return def.descending ? -c : c;
    }
    // The key lies within the scopes.
    bool within(const std::string& key) const {
        return (!top || compare(key, *top) >= 0) && (!bottom || compare(key, *bottom) <= 0);
    }
    // The bytes of a value for this order (seek keys, scopes).
    std::string seek_bytes(const Value& v) const;
    // The value of key bytes of this order (ORDKEYVAL).
    Value key_value(const std::string& key) const;

private:
    bool in_file_;
};

// An order kept in memory.
class MemOrder : public Order {
public:
    using Order::Order;

    bool built = false;
    std::vector<uint8_t> keys;     // key of record r at r * key_len (slot 0 is scratch)
    std::vector<uint8_t> member;   // record r passes the FOR condition
    std::vector<uint32_t> idx;     // the sorted records (all members, unique orders included)
    uint64_t ver = 1;              // changes whenever idx changes

    const uint8_t* key(uint32_t r) const { return keys.data() + size_t(r) * size_t(key_len); }
    bool before(uint32_t a, uint32_t b) const {
        int c = std::memcmp(key(a), key(b), size_t(key_len));
        return c < 0 || (c == 0 && a < b);
    }
    // Position of record r (or where it would be) in idx.
    size_t position_of(uint32_t r) const;
    // For unique orders: position i holds a key shown (the first of its run).
    bool shown(size_t i) const {
        return !def.unique || i == 0 || std::memcmp(key(idx[i - 1]), key(idx[i]), size_t(key_len)) != 0;
    }
    // Sorts idx from keys/member for records 1..n.
    void sort_all(uint32_t n);

    bool ready() const override { return built; }
    uint64_t version() override { return ver; }
    bool s_first(OrderPos& p) override;
    bool s_last(OrderPos& p) override;
    bool s_next(OrderPos& p) override;
    bool s_prev(OrderPos& p) override;
    bool s_seek(const std::string& s, bool after, OrderPos& p) override;
    bool s_find(const uint8_t* key, uint32_t rec, OrderPos& p) override;
    long s_rank(const OrderPos& p) override;
    long s_size() override;
    bool change(uint32_t rec, const uint8_t* old_key, bool old_in, const uint8_t* new_key, bool new_in) override;
    void add(uint32_t rec, const uint8_t* key) override;

private:
    bool at(size_t i, OrderPos& p);         // the entry at i (moved on to a shown one), forwards
    bool at_back(size_t i, OrderPos& p);    // the shown entry at or before i
    size_t place_of(const OrderPos& p);     // p's position, found again when stale
};

// A tag of a compound index file.
class CdxOrder : public Order {
public:
    CdxOrder(OrderDef d, std::shared_ptr<CdxFile> file, int tag);

    std::shared_ptr<CdxFile> cdx;
    int tag;

    CdxFile* file() const override { return cdx.get(); }
    bool ready() const override { return true; }
    uint64_t version() override;
    bool s_first(OrderPos& p) override;
    bool s_last(OrderPos& p) override;
    bool s_next(OrderPos& p) override;
    bool s_prev(OrderPos& p) override;
    bool s_seek(const std::string& s, bool after, OrderPos& p) override;
    bool s_find(const uint8_t* key, uint32_t rec, OrderPos& p) override;
    long s_size() override;
    bool change(uint32_t rec, const uint8_t* old_key, bool old_in, const uint8_t* new_key, bool new_in) override;
    void add(uint32_t rec, const uint8_t* key) override;
};

// The key bytes of an evaluated key value (texts as they are, numbers and dates in the 8-byte
// form, logicals as T/F).  Raises DataType for other types.
std::string key_bytes(const Value& v);
// The 8-byte key of a number: its IEEE double big-endian, with the sign bit set for values >= 0
// and every bit inverted for negative ones, so that the bytes sort by value.
void number_key(double v, uint8_t out[8]);
double key_number(const uint8_t* k);

}  // namespace xb
