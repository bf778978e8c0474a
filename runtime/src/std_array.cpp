// Standard functions on arrays: ARRAY, AADD, ASIZE, ADEL, AINS, ASCAN, ASORT, ACOPY, ACLONE,
// AEVAL, ATAIL, AFILL.
#include <algorithm>
#include <unordered_map>

#include "std_common.h"
#include "xb/stdfn.h"

namespace xb {

using stdfn_detail::arg_error;
using stdfn_detail::int_arg;

namespace {
constexpr long long kMaxElements = 16LL * 1024 * 1024;

[[noreturn]] void too_large(const char* fn) {
    throw Error(ErrCode::Limit, "array too large", fn);
}

Value build(std::span<const long long> dims, long long& budget) {
    long long n = dims[0];
    if (n < 0) throw Error(ErrCode::Arg, "argument error", "ARRAY");
    budget -= n;
    if (budget < 0) too_large("ARRAY");
    Value v = Value::array_of_size(size_t(n));
    if (dims.size() > 1)
        for (auto& e : v.arr()->items) e = build(dims.subspan(1), budget);
    return v;
}

// The [first, last) range of 0-based indexes that start and count select in an array of n
// elements, as AFILL, ASCAN, AEVAL and ACOPY read them: start 0 is 1, a negative start or one
// past the end selects nothing; count < 0 means "to the end", 0 nothing.
std::pair<size_t, size_t> span_of(size_t n, long long start, long long count) {
    if (start == 0) start = 1;
    if (start < 0 || start > (long long)n || count == 0) return {n, n};
    size_t first = size_t(start - 1);
    size_t last = count < 0 ? n : first + size_t(std::min<long long>(count, (long long)(n - first)));
    return {first, last};
}

bool truthy(const Value& v) { return v.is_logical() && v.logical(); }

Value clone(const Value& v, std::unordered_map<const ArrayData*, Value>& done) {
    if (!v.is_array()) return v;
    auto it = done.find(v.arr().get());
    if (it != done.end()) return it->second;  // an array inside itself stays one array
    Value c = Value::array_of_size(v.arr()->items.size());
    done.emplace(v.arr().get(), c);
    const auto& src = v.arr()->items;
    for (size_t i = 0; i < src.size() && i < c.arr()->items.size(); ++i)
        c.arr()->items[i] = clone(src[i], done);
    return c;
}

// The rank of a type in the default order of ASORT.
int type_rank(const Value& v) { return int(v.type()); }

bool default_less(const Value& x, const Value& y) {
    if (x.type() != y.type()) return type_rank(x) < type_rank(y);
    switch (x.type()) {
        case Type::Text: return compare_text(x.text(), y.text(), true) < 0;
        case Type::Number: return x.num() < y.num();
        case Type::Date: return x.jd() < y.jd();
        case Type::Logical: return !x.logical() && y.logical();
        default: return false;
    }
}
}  // namespace

Value make_array(std::span<const long long> dims) {
    if (dims.empty()) return Value::array();
    // Every level's elements count: d1 + d1*d2 + ...; checked before anything is built.
    long long level = 1, total = 0;
    for (long long d : dims) {
        if (d < 0) throw Error(ErrCode::Arg, "argument error", "ARRAY");
        if (d > 0 && level > kMaxElements / d) too_large("ARRAY");
        level *= d;
        total += level;
        if (total > kMaxElements) too_large("ARRAY");
    }
    long long budget = kMaxElements;
    return build(dims, budget);
}

Value aclone(const Value& a) {
    std::unordered_map<const ArrayData*, Value> done;
    return clone(a, done);
}

size_t ascan(const ArrayRef& a, const Value& what, long long start, long long count) {
    auto [first, last] = span_of(a->items.size(), start, count);
    for (size_t i = first; i < last && i < a->items.size(); ++i) {
        if (what.is_block()) {
            Value e = a->items[i];
            Value args[] = {e, Value((long long)(i + 1))};
            if (truthy(what.block()->eval(args))) return i + 1;
            continue;
        }
        const Value& e = a->items[i];
        if (e.type() != what.type()) continue;
        switch (e.type()) {
            case Type::Nil: return i + 1;
            case Type::Array:
            case Type::Block:
            case Type::Object: break;  // never found by value, as in the runtime
            default:
                if (compare(e, what, false) == 0) return i + 1;
        }
    }
    return 0;
}

void asort(const ArrayRef& a, long long start, long long count, const Value& block) {
    // ASORT reads a count <= 0 as "to the end".
    auto [first, last] = span_of(a->items.size(), start, count <= 0 ? -1 : count);
    if (last - first < 2) return;
    // Sorted on a copy with a merge sort that needs nothing of the comparison (a block may
    // contradict itself or change the array without harm).
    std::vector<Value> v(a->items.begin() + long(first), a->items.begin() + long(last));
    std::vector<Value> tmp(v.size());
    auto less = [&](const Value& x, const Value& y) {
        if (block.is_block()) {
            Value args[] = {x, y};
            Value r = block.block()->eval(args);
            // As the runtime reads a block's answer: .F. and 0 say "not before", anything
            // else says "before".
            if (r.is_logical()) return r.logical();
            if (r.is_number()) return r.num() != 0;
            return true;
        }
        return default_less(x, y);
    };
    for (size_t w = 1; w < v.size(); w *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * w) {
            size_t mid = std::min(lo + w, v.size()), hi = std::min(lo + 2 * w, v.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
    for (size_t i = 0; i < v.size() && first + i < a->items.size(); ++i)
        a->items[first + i] = std::move(v[i]);
}

// ---- registered wrappers ------------------------------------------------------------------------
namespace {

Value ARRAY(Args& a) {
    std::vector<long long> dims;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].is_number()) return Value();  // the runtime gives NIL
        if (a[i].num() < 0) return raise(Error(ErrCode::Bound, "bound error", "array dimension"));
        if (a[i].num() > double(kMaxElements)) too_large("ARRAY");
        dims.push_back(int_arg(a, i, 0));
    }
    if (dims.empty()) return Value();
    return make_array(dims);
}

Value AADD(Args& a) {
    if (!a[0].is_array()) return arg_error("AADD");
    auto& items = a[0].arr()->items;
    if ((long long)items.size() >= kMaxElements) too_large("AADD");
    items.push_back(a[1]);
    return a[1];
}

Value ASIZE(Args& a) {
    if (!a[0].is_array() || !a[1].is_number()) return arg_error("ASIZE");
    long long n = std::max(0LL, int_arg(a, 1, 0));
    if (n > kMaxElements) too_large("ASIZE");
    a[0].arr()->items.resize(size_t(n));
    return a[0];
}

Value ADEL(Args& a) {
    if (!a[0].is_array()) return a[0];
    auto& items = a[0].arr()->items;
    long long pos = int_arg(a, 1, 0);
    if (pos >= 1 && pos <= (long long)items.size()) {
        items.erase(items.begin() + long(pos - 1));
        items.emplace_back();
    }
    return a[0];
}

Value AINS(Args& a) {
    if (!a[0].is_array()) return a[0];
    auto& items = a[0].arr()->items;
    long long pos = int_arg(a, 1, 0);
    if (pos >= 1 && pos <= (long long)items.size()) {
        // Shift right by one; the last element falls off.
        for (size_t i = items.size() - 1; i >= size_t(pos); --i) items[i] = std::move(items[i - 1]);
        items[size_t(pos - 1)] = Value();
    }
    return a[0];
}

Value ASCAN(Args& a) {
    if (!a[0].is_array()) return Value(0);
    long long start = a[2].is_number() ? int_arg(a, 2, 1) : 1;
    long long count = a[3].is_number() ? int_arg(a, 3, -1) : -1;
    return Value((long long)ascan(a[0].arr(), a[1], start, count));
}

Value ASORT(Args& a) {
    if (!a[0].is_array()) return Value();  // the runtime gives NIL
    if (!(a[3].is_nil() || a[3].is_block())) return arg_error("ASORT");
    long long start = a[1].is_number() ? int_arg(a, 1, 1) : 1;
    long long count = a[2].is_number() ? int_arg(a, 2, -1) : -1;
    asort(a[0].arr(), start, count, a[3]);
    return a[0];
}

Value ACOPY(Args& a) {
    if (!a[0].is_array() || !a[1].is_array()) return Value();  // the runtime gives NIL
    ArrayRef src = a[0].arr(), dst = a[1].arr();
    long long start = a[2].is_number() ? int_arg(a, 2, 1) : 1;
    long long count = a[3].is_number() ? int_arg(a, 3, -1) : -1;
    long long target = a[4].is_number() ? int_arg(a, 4, 1) : 1;
    if (target < 1) target = 1;
    auto [first, last] = span_of(src->items.size(), start, count);
    std::vector<Value> part(src->items.begin() + long(first), src->items.begin() + long(last));
    for (size_t i = 0; i < part.size(); ++i) {
        size_t t = size_t(target - 1) + i;
        if (t >= dst->items.size()) break;
        dst->items[t] = part[i];
    }
    return a[1];
}

Value ACLONE(Args& a) {
    if (!a[0].is_array()) return Value();
    return aclone(a[0]);
}

Value AEVAL(Args& a) {
    if (!a[0].is_array() || !a[1].is_block()) return arg_error("AEVAL");
    ArrayRef arr = a[0].arr();
    long long start = a[2].is_number() ? int_arg(a, 2, 1) : 1;
    long long count = a[3].is_number() ? int_arg(a, 3, -1) : -1;
    auto [first, last] = span_of(arr->items.size(), start, count);
    // The block may resize the array: every step checks the index again.
    for (size_t i = first; i < last && i < arr->items.size(); ++i) {
        Value args[] = {arr->items[i], Value((long long)(i + 1))};
        a[1].block()->eval(args);
    }
    return a[0];
}

Value ATAIL(Args& a) {
    if (!a[0].is_array()) return Value();
    const auto& items = a[0].arr()->items;
    return items.empty() ? Value() : items.back();
}

Value AFILL(Args& a) {
    if (!a[0].is_array()) return arg_error("AFILL");
    auto& items = a[0].arr()->items;
    long long start = a[2].is_number() ? int_arg(a, 2, 1) : 1;
    long long count = a[3].is_number() ? int_arg(a, 3, -1) : -1;
    auto [first, last] = span_of(items.size(), start, count);
    for (size_t i = first; i < last; ++i) items[i] = a[1];
    return a[0];
}

const Registrar reg{{
    {"ARRAY", ARRAY, FN_BUILTIN},
    {"AADD", AADD, FN_BUILTIN},
    {"ASIZE", ASIZE, FN_BUILTIN},
    {"ADEL", ADEL, FN_BUILTIN},
    {"AINS", AINS, FN_BUILTIN},
    {"ASCAN", ASCAN, FN_BUILTIN},
    {"ASORT", ASORT, FN_BUILTIN},
    {"ACOPY", ACOPY, FN_BUILTIN},
    {"ACLONE", ACLONE, FN_BUILTIN},
    {"AEVAL", AEVAL, FN_BUILTIN},
    {"ATAIL", ATAIL, FN_BUILTIN},
    {"AFILL", AFILL, FN_BUILTIN},
}};

}  // namespace
}  // namespace xb
