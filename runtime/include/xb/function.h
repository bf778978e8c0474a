// Functions callable by name.
//
// Data, menus, code blocks and scripts call functions by their names.  Every such function is a
// C++ function with the signature `Value f(Args&)` registered under its exact name (names are
// case-insensitive).  C++ code calls the C++ function directly; the registry only wraps it.
//
//     xb::Value DAJ_SLOWO(xb::Args& a) { ... }
//     static const xb::Registrar reg{{{"DAJ_SLOWO", DAJ_SLOWO}, ...}};
//
// A call by name opens a Frame for the callee, so that names it assigns without declaring them
// become its privates, as the runtime does.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "xb/memvar.h"
#include "xb/value.h"

namespace xb {

// Where a by-reference argument writes back: a variable's cell or an array element.
struct Ref {
    Cell cell;
    ArrayRef array;
    size_t index = 0;  // 0-based, with array
    bool valid() const { return cell || array; }
    Value get() const;
    void set(Value v) const;
};

// The arguments of a call.  A missing argument is NIL.
class Args {
public:
    Args() = default;
    Args(std::vector<Value> values) : values_(std::move(values)) {}
    Args(std::initializer_list<Value> values) : values_(values) {}

    // Makes the arguments privates of the current frame under these names, as the runtime does
    // with a function's parameters; a by-reference argument shares the caller's variable.
    void declare_params(std::initializer_list<std::string_view> names) const;

    size_t size() const { return values_.size(); }
    const Value& operator[](size_t i) const { return i < values_.size() ? values_[i] : nil_; }
    Value& at(size_t i);  // grows the list as needed
    void reserve(size_t n) { values_.reserve(n); }
    // PCOUNT(): how many arguments the caller wrote.
    size_t count() const { return values_.size(); }

    bool is_ref(size_t i) const { return i < refs_.size() && refs_[i].valid(); }
    const Ref* ref(size_t i) const { return is_ref(i) ? &refs_[i] : nullptr; }
    // Writes back to a by-reference argument (and updates the local copy).
    void set_ref(size_t i, Value v);
    void set_ref_target(size_t i, Ref r);

    std::span<const Value> values() const { return values_; }

    // Typed helpers for the usual optional arguments.
    const std::string& text(size_t i) const;  // raises Arg when not a text
    double num(size_t i) const;               // raises Arg when not a number
    std::string text_or(size_t i, std::string_view def) const;
    double num_or(size_t i, double def) const;
    long long int_or(size_t i, long long def) const;
    bool logical_or(size_t i, bool def) const;

private:
    std::vector<Value> values_;
    std::vector<Ref> refs_;
    static const Value nil_;
};

enum FunctionFlags : unsigned {
    FN_NONE = 0,
    // A function of the runtime's own library: TYPE() evaluates expressions calling it.
    FN_BUILTIN = 1,
    // Runs in the caller's frame (the runtime's own PRIVATE, PUBLIC and RELEASE, which act on
    // the caller's variables).
    FN_NOFRAME = 2,
};

struct FunctionEntry {
    const char* name;
    NativeFn fn;
    unsigned flags = FN_NONE;
};
using FunctionTable = std::initializer_list<FunctionEntry>;

void register_function(std::string_view name, NativeFn fn, unsigned flags = FN_NONE);
void register_functions(FunctionTable table);
NativeFn find_function(std::string_view name);
bool function_exists(std::string_view name);

// Counts nested calls (functions by name, code blocks); past the limit a call raises
// Error(Limit) instead of running the stack out, so that a stored expression that calls itself
// without end is an error, not a crash.
class CallDepth {
public:
    static constexpr int kMaxCallDepth = 1000;
    CallDepth();
    ~CallDepth() { --depth_; }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;

private:
    static thread_local int depth_;
};

// Calls a registered function by name in a frame of its own; raises NoFunc when unknown.
Value call(std::string_view name, Args& args);
Value call(std::string_view name, std::initializer_list<Value> args = {});
Value call(Symbol* name, Args& args);

// Registers a table at load time: `static const xb::Registrar reg{{{"NAME", NAME}, ...}};`
// A library that holds registrars is a shared (or object) library, so that no registrar is
// dropped by the linker.
struct Registrar {
    Registrar(FunctionTable table) { register_functions(table); }
};

}  // namespace xb
