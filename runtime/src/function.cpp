/*
 * Native functions are registered on interned symbols and run through call(), which finds the
 * function, counts nesting depth per thread and, unless the function is flagged FN_NOFRAME, opens
 * a Frame that holds the function's private variables for the length of the call. Args carries
 * positional values plus optional references, so by-reference arguments write through to the
 * caller's cell or array element.
 */
#include "xb/function.h"

#include <cctype>
#include <string>

#include "xb/error.h"

namespace xb {

const Value Args::nil_{};
thread_local int CallDepth::depth_ = 0;

// A cell takes precedence over an array; an index past the array's end, or a Ref with neither
// target, reads as an empty Value instead of failing.
Value Ref::get() const {
    if (cell) return *cell;
    if (array && index < array->items.size()) return array->items[index];
    return {};
}

void Ref::set(Value v) const {
    if (cell) {
        *cell = std::move(v);
    } else if (array) {
        // Unlike get, writing past the array's end raises a bound error; a Ref with neither target
        // drops the write.
        if (index >= array->items.size())
            throw Error(ErrCode::Bound, "bound error", "array access");
        array->items[index] = std::move(v);
    }
}

void Args::declare_params(std::initializer_list<std::string_view> names) const {
    size_t i = 0;
    for (auto n : names) {
        // A reference argument backed by a cell binds the parameter name to that same cell, so
        // assignments inside the function reach the caller; every other argument becomes a private
        // copy of its value.
        if (i < refs_.size() && refs_[i].cell)
            declare_private_ref(n, refs_[i].cell);
        else
            declare_private(n, (*this)[i]);
        ++i;
    }
}

Value& Args::at(size_t i) {
    // Grows the list so any index can be written: at(3) on two values leaves four, the two new
    // ones empty.
    if (i >= values_.size()) values_.resize(i + 1);
    return values_[i];
}

void Args::set_ref(size_t i, Value v) {
    // The reference target is written before the local copy, so both hold the new value
    // afterwards.
    if (is_ref(i)) refs_[i].set(v);
    at(i) = std::move(v);
}

void Args::set_ref_target(size_t i, Ref r) {
    if (i >= refs_.size()) refs_.resize(i + 1);
    refs_[i] = std::move(r);
    // The value list is grown too, so a slot exists beside every reference.
    if (i >= values_.size()) values_.resize(i + 1);
}

const std::string& Args::text(size_t i) const {
    const Value& v = (*this)[i];
    if (!v.is_text())
        throw Error(ErrCode::Arg, "argument error", "text expected in argument " + std::to_string(i + 1));
    return v.text();
}

double Args::num(size_t i) const {
    const Value& v = (*this)[i];
    if (!v.is_number())
        throw Error(ErrCode::Arg, "argument error", "number expected in argument " + std::to_string(i + 1));
    return v.num();
}

std::string Args::text_or(size_t i, std::string_view def) const { return (*this)[i].as_text(def); }
double Args::num_or(size_t i, double def) const { return (*this)[i].as_num(def); }
long long Args::int_or(size_t i, long long def) const { return (*this)[i].as_int(def); }
bool Args::logical_or(size_t i, bool def) const { return (*this)[i].as_logical(def); }

void register_function(std::string_view name, NativeFn fn, unsigned flags) {
    Symbol* s = intern(name);
    s->function_ = fn;
    s->function_flags_ = flags;
}

void register_functions(FunctionTable table) {
    for (const auto& e : table) register_function(e.name, e.fn, e.flags);
}

NativeFn find_function(std::string_view name) {
    Symbol* s = find_symbol(name);  // a look-up creates no symbol
    return s ? s->function_ : nullptr;
}

bool function_exists(std::string_view name) { return find_function(name) != nullptr; }

CallDepth::CallDepth() {
    // The counter is thread_local; on overflow it is lowered again before throwing, because an
    // object whose constructor throws is never destroyed.
    if (++depth_ > kMaxCallDepth) {
        --depth_;
        throw Error(ErrCode::Limit, "calls nested too deeply (endless recursion?)");
    }
}

Value call(Symbol* name, Args& args) {
    NativeFn fn = name->function_;
    if (!fn) return raise(Error(ErrCode::NoFunc, "undefined function", name->name()));
    CallDepth depth;
    // FN_NOFRAME functions run in the caller's frame, so privates they declare belong to the
    // caller and outlive the call.
    if (name->function_flags_ & FN_NOFRAME) return fn(args);
    Frame frame;
    return fn(args);
}

Value call(std::string_view name, Args& args) {
    if (Symbol* s = find_symbol(name)) return call(s, args);
    // A name with no symbol is reported in upper case, the case symbol names are stored in.
    std::string u(name);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return raise(Error(ErrCode::NoFunc, "undefined function", u));
}

Value call(std::string_view name, std::initializer_list<Value> args) {
    Args a(args);
    return call(name, a);
}

}  // namespace xb
