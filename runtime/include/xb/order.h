// Orders of a work area: in-memory sorted arrays of record numbers by key bytes.
//
// An order holds, for every record, its key as fixed-width bytes (the evaluated key: texts as
// they are, padded with blanks or cut to the key width; numbers as STR of the key width, made to sort by value (numeric_key); dates
// as DTOS; logicals as T/F) and the sorted array of the records that pass its FOR condition,
// ordered by key bytes (unsigned, descending orders reversed) and then by record number, so
// that equal keys keep record order.  A unique order shows only the first record of each key.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "xb/expr.h"
#include "xb/value.h"

namespace xb {

// The definition of an order: what a table's catalogue gives at open time and INDEX ON creates.
struct OrderDef {
    std::string tag;       // name, case-insensitive
    std::string key;       // key expression
    std::string for_cond;  // FOR condition, empty for none
    bool descending = false;
    bool unique = false;
};

class Order {
public:
    explicit Order(OrderDef d) : def(std::move(d)) {}

    OrderDef def;
    ExprRef key_expr;            // null when the key is a list of character fields
    ExprRef for_expr;
    std::vector<int> key_fields;  // fast path: C fields joined by '+'
    char key_type = 'C';
    int key_len = 0;
    int key_dec = 0;
    bool built = false;

    std::vector<uint8_t> keys;     // key of record r at r * key_len (slot 0 is scratch)
    std::vector<uint8_t> member;   // record r passes the FOR condition
    std::vector<uint32_t> idx;     // the sorted records
    uint64_t version = 1;          // changes whenever idx changes

    // scopes (key bytes, and the values given, for ORDSCOPE's answer)
    std::optional<std::string> top, bottom;
    Value top_value, bottom_value;
    uint64_t range_version = 0;
    size_t range_lo = 0, range_hi = 0;

    const uint8_t* key(uint32_t r) const { return keys.data() + size_t(r) * size_t(key_len); }
    // Order of two keys of full width.
    int cmp(const uint8_t* a, const uint8_t* b) const {
        int c = std::memcmp(a, b, size_t(key_len));
        return def.descending ? -c : c;
    }
    // Order of a key against a (partial) search key of m bytes.
    int cmp_prefix(const uint8_t* k, const std::string& s) const {
        size_t m = std::min(s.size(), size_t(key_len));
        int c = m ? std::memcmp(k, s.data(), m) : 0;
        return def.descending ? -c : c;
    }
    bool before(uint32_t a, uint32_t b) const {
        int c = cmp(key(a), key(b));
        return c < 0 || (c == 0 && a < b);
    }
    // Position of record r (or where it would be) in idx.
    size_t position_of(uint32_t r) const;
    // First position whose key is >= s (order sense), last+1 whose key is <= s.
    size_t lower(const std::string& s, size_t lo, size_t hi) const;
    size_t upper(const std::string& s, size_t lo, size_t hi) const;
    // The positions [lo, hi) within the scopes.
    void range(size_t& lo, size_t& hi);
    // For unique orders: position i holds a key shown (the first of its run).
    bool first_of_run(size_t i) const {
        return !def.unique || i == 0 || std::memcmp(key(idx[i - 1]), key(idx[i]), size_t(key_len)) != 0;
    }
    void insert(uint32_t r);
    void erase(uint32_t r);
    // Sorts idx from keys/member for records 1..n.
    void sort_all(uint32_t n);
    // The bytes of a value for this order (seek keys, scopes).
    std::string seek_bytes(const Value& v) const;
};

// The key bytes of an evaluated key value (texts as they are, numbers as STR of their width,
// dates as DTOS, logicals as T/F).  Raises DataType for other types.
std::string key_bytes(const Value& v);
// The key bytes of a number in an order on a numeric key: the STR form of the key's width and
// decimals, made to sort by value: blanks before the digits become zeros, and a negative number
// starts with '-' (below every digit) followed by its digits complemented (9 - d), so that
// -12.5 sorts before -2.5 and both before 0.
std::string numeric_key(double v, int len, int dec);

}  // namespace xb
