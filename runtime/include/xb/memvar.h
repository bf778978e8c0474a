// Memory variables: publics and privates with dynamic scope.
//
// A private declared by a function is visible by name to everything that function calls and
// vanishes when it returns; a nested declaration of the same name hides the outer one until the
// nested function returns.  Names are case-insensitive.  Assigning to a name that does not exist
// creates a private of the current function.
//
//     void SOME_FUNCTION() {
//         xb::Frame frame;                       // this function's privates live here
//         xb::declare_private("kedu_mies", 1);   // PRIVATE kedu_mies := 1
//         ...                                    // callees read and write kedu_mies by name
//     }                                          // kedu_mies is gone again
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xb/value.h"

namespace xb {

class Symbol;
class Args;
using NativeFn = Value (*)(Args&);

// One variable's storage; shared so that a by-reference argument can point at it.
using Cell = std::shared_ptr<Value>;

// An activation of a function: the owner of the privates declared while it is the innermost.
class Frame {
public:
    Frame();
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    size_t depth() const { return depth_; }

private:
    size_t depth_;
};

// PRIVATE name [:= value] in the innermost frame (hides an outer variable of the same name).
// Declaring a name that this frame has already declared just assigns it.
void declare_private(std::string_view name, Value v = {});
// Declares a private that shares the cell (a parameter passed by reference).
void declare_private_ref(std::string_view name, Cell cell);
// PUBLIC name: created with .F. when it does not exist; an existing variable stays as it is.
void declare_public(std::string_view name);
void declare_public(std::string_view name, Value v);

// Lookup of the visible variable; nullptr when none.
Value* find_var(std::string_view name);
Cell find_cell(std::string_view name);
bool var_exists(std::string_view name);
// Value of the visible variable; raises NoVar when there is none.
const Value& get_var(std::string_view name);
// Assigns the visible variable, or creates a private of the innermost frame.
void set_var(std::string_view name, Value v);

// RELEASE name: the visible variable becomes NIL (it stays declared until its owner returns).
void release_var(std::string_view name);
// RELEASE ALL [LIKE mask | EXCEPT mask]: the privates of the innermost frame; mask uses * and ?.
void release_all(std::string_view mask = "*", bool except = false);

// Snapshot of visible variables whose names match the mask (for memory files, debugging).
struct VarEntry {
    std::string name;  // upper case
    Value value;
    bool is_public;
};
std::vector<VarEntry> visible_vars(std::string_view mask = "*", bool except = false);

// Wildcard match of the runtime's masks (* and ?), case-insensitive.
bool like(std::string_view mask, std::string_view name);

// Interned names: every variable and function name is one Symbol, so that compiled expressions
// resolve a name once and reach its variable or function without hashing.
//
// A symbol stays while something needs it: a binding (a variable), a registered function, a
// holder (a compiled expression, an open table: hold_symbol / release_symbol), or a pin
// (intern: C++ code that keeps the pointer).  Then it is freed, so that names that come and go
// (TYPE() of ever new texts, tables with ever new field names) do not pile up.  Looking a name
// up creates nothing.
class Symbol {
public:
    const std::string& name() const { return name_; }  // upper case
    // The visible cell or nullptr.
    Value* value() const { return stack_.empty() ? nullptr : stack_.back().cell.get(); }
    const Cell* cell() const { return stack_.empty() ? nullptr : &stack_.back().cell; }

    explicit Symbol(std::string upper) : name_(std::move(upper)) {}

    struct Binding {
        Cell cell;
        size_t frame;  // 0 for a public
    };
    std::vector<Binding> stack_;
    // Function registered under this name (see function.h), nullptr when none.
    NativeFn function_ = nullptr;
    unsigned function_flags_ = 0;
    // Holders (hold_symbol), a pin (intern), the order of creation (listings keep it).
    uint32_t holds_ = 0;
    bool pinned_ = false;
    bool idle_ = false;  // waiting to be freed (nothing needs it; look-ups do not find it)
    // The work area last found open under this name as its alias (a hint, checked when used).
    int area_hint_ = 0;
    uint64_t serial_ = 0;

private:
    std::string name_;
};

// The symbol of a name, created on first use; it lives for the process (for C++ code that keeps
// the pointer, e.g. in a static).
Symbol* intern(std::string_view name);
// The symbol of a name when there is one, else nullptr; creates nothing.
Symbol* find_symbol(std::string_view name);
// A counted hold on the symbol of a name (created when missing), for holders that come and go:
// compiled expressions, open tables.  release_symbol gives the hold back; a symbol that nothing
// holds, binds, registers or pins is freed then.
Symbol* hold_symbol(std::string_view name);
void release_symbol(Symbol* s);
// How many symbols there are (to check that names do not pile up).
size_t symbol_count();
// Assignment through a symbol (creates a private when it does not exist).
void set_var(Symbol* s, Value v);

}  // namespace xb
