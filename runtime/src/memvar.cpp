#include "xb/memvar.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>

#include "xb/error.h"

namespace xb {

namespace {

struct FrameRec {
    std::vector<Symbol*> declared;
};

struct State {
    std::unordered_map<std::string, std::unique_ptr<Symbol>> by_name;
    uint64_t serial = 0;            // creation order, for listings and memory files
    std::vector<FrameRec> frames;   // frames[0] is the program's own
    State() { frames.emplace_back(); }
};

State& st() {
    static State* s = new State;  // lives for the process (symbols are pointed at everywhere)
    return *s;
}

// Letters a-z are raised without asking the locale; other bytes as the locale has them.
inline char upper_char(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    if (static_cast<unsigned char>(c) < 0x80) return c;
    return char(std::toupper(static_cast<unsigned char>(c)));
}

std::string upper(std::string_view n) {
    std::string u(n);
    for (auto& c : u) c = upper_char(c);
    return u;
}

size_t current_frame() { return st().frames.size() - 1; }

// Names asked for from the program's own texts come back from the same address again and again:
// a small cache keyed by the address finds their symbol without hashing.  An entry is trusted
// only while no symbol has been freed since it was made, and after the name at the address is
// compared with the symbol's.
struct NameSlot {
    const char* key = nullptr;
    size_t len = 0;
    Symbol* sym = nullptr;
    uint64_t generation = 0;
};
NameSlot g_name_slots[64];
uint64_t g_generation = 1;  // moves whenever a symbol is freed

NameSlot& name_slot(std::string_view name) {
    return g_name_slots[((reinterpret_cast<uintptr_t>(name.data()) >> 3) ^ name.size()) & 63];
}

bool names_equal(std::string_view name, const std::string& u) {
    if (name.size() != u.size()) return false;
    for (size_t i = 0; i < u.size(); ++i)
        if (upper_char(name[i]) != u[i]) return false;
    return true;
}

Symbol* cached_symbol(std::string_view name) {
    NameSlot& slot = name_slot(name);
    if (slot.key == name.data() && slot.len == name.size() && slot.generation == g_generation &&
        names_equal(name, slot.sym->name()))
        return slot.sym;
    return nullptr;
}

void remember_symbol(std::string_view name, Symbol* s) {
    if (!name.data()) return;
    name_slot(name) = {name.data(), name.size(), s, g_generation};
}

// The symbol of a name, created when missing (neither pinned nor held).
Symbol* lookup_or_create(std::string_view name) {
    if (Symbol* c = cached_symbol(name)) return c;
    auto& s = st();
    std::string u = upper(name);
    auto it = s.by_name.find(u);
    if (it != s.by_name.end()) {
        remember_symbol(name, it->second.get());
        return it->second.get();
    }
    auto sym = std::make_unique<Symbol>(u);
    Symbol* p = sym.get();
    p->serial_ = ++s.serial;
    s.by_name.emplace(std::move(u), std::move(sym));
    remember_symbol(name, p);
    return p;
}

bool unused(const Symbol* s) {
    return !s->pinned_ && s->holds_ == 0 && s->stack_.empty() && !s->function_;
}

// Frees a symbol that nothing needs any more.
void collect(Symbol* s) {
    if (!unused(s)) return;
    std::string name = s->name();  // the symbol goes with its entry
    ++g_generation;
    st().by_name.erase(name);
}

void push_private(Symbol* s, Cell cell) {
    size_t f = current_frame();
    if (!s->stack_.empty() && s->stack_.back().frame == f && f != 0) {
        s->stack_.back().cell = std::move(cell);
        return;
    }
    if (f == 0) {
        // Outside any function: a program-wide variable.
        for (auto& b : s->stack_)
            if (b.frame == 0) {
                b.cell = std::move(cell);
                return;
            }
        s->stack_.insert(s->stack_.begin(), Symbol::Binding{std::move(cell), 0});
        return;
    }
    s->stack_.push_back(Symbol::Binding{std::move(cell), f});
    st().frames.back().declared.push_back(s);
}

}  // namespace

Symbol* intern(std::string_view name) {
    Symbol* s = lookup_or_create(name);
    s->pinned_ = true;
    return s;
}

Symbol* find_symbol(std::string_view name) {
    if (Symbol* c = cached_symbol(name)) return c;
    auto& s = st();
    auto it = s.by_name.find(upper(name));
    if (it == s.by_name.end()) return nullptr;
    remember_symbol(name, it->second.get());
    return it->second.get();
}

Symbol* hold_symbol(std::string_view name) {
    Symbol* s = lookup_or_create(name);
    ++s->holds_;
    return s;
}

void release_symbol(Symbol* s) {
    if (!s || s->holds_ == 0) return;
    --s->holds_;
    collect(s);
}

size_t symbol_count() { return st().by_name.size(); }

Frame::Frame() {
    st().frames.emplace_back();
    depth_ = st().frames.size() - 1;
}

Frame::~Frame() {
    auto& s = st();
    std::vector<Symbol*> declared = std::move(s.frames.back().declared);
    for (auto it = declared.rbegin(); it != declared.rend(); ++it) {
        auto& stack = (*it)->stack_;
        if (!stack.empty() && stack.back().frame == depth_) stack.pop_back();
    }
    s.frames.pop_back();
    // Names that only this frame's variables kept go now (each once).
    std::sort(declared.begin(), declared.end());
    declared.erase(std::unique(declared.begin(), declared.end()), declared.end());
    for (Symbol* sym : declared) collect(sym);
}

void declare_private(std::string_view name, Value v) {
    push_private(lookup_or_create(name), std::make_shared<Value>(std::move(v)));
}

void declare_private_ref(std::string_view name, Cell cell) {
    push_private(lookup_or_create(name), std::move(cell));
}

void declare_public(std::string_view name) {
    Symbol* s = lookup_or_create(name);
    for (auto& b : s->stack_)
        if (b.frame == 0) return;
    s->stack_.insert(s->stack_.begin(), Symbol::Binding{std::make_shared<Value>(false), 0});
}

void declare_public(std::string_view name, Value v) {
    Symbol* s = lookup_or_create(name);
    for (auto& b : s->stack_)
        if (b.frame == 0) {
            *b.cell = std::move(v);
            return;
        }
    s->stack_.insert(s->stack_.begin(),
                     Symbol::Binding{std::make_shared<Value>(std::move(v)), 0});
}

Value* find_var(std::string_view name) {
    Symbol* s = find_symbol(name);
    return s ? s->value() : nullptr;
}

Cell find_cell(std::string_view name) {
    Symbol* s = find_symbol(name);
    const Cell* c = s ? s->cell() : nullptr;
    return c ? *c : Cell{};
}

bool var_exists(std::string_view name) { return find_var(name) != nullptr; }

const Value& get_var(std::string_view name) {
    Value* v = find_var(name);
    if (!v) throw Error(ErrCode::NoVar, "variable does not exist", upper(name));
    return *v;
}

void set_var(Symbol* s, Value v) {
    if (Value* cur = s->value()) {
        *cur = std::move(v);
        return;
    }
    push_private(s, std::make_shared<Value>(std::move(v)));
}

void set_var(std::string_view name, Value v) { set_var(lookup_or_create(name), std::move(v)); }

void release_var(std::string_view name) {
    if (Value* v = find_var(name)) *v = Value();
}

bool like(std::string_view mask, std::string_view name) {
    // Iterative wildcard match with backtracking on the last '*'.
    size_t m = 0, n = 0, star = std::string_view::npos, mark = 0;
    auto eq = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || eq(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++;
            mark = n;
        } else if (star != std::string_view::npos) {
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

void release_all(std::string_view mask, bool except) {
    auto& rec = st().frames.back();
    size_t f = current_frame();
    for (Symbol* s : rec.declared) {
        if (s->stack_.empty() || s->stack_.back().frame != f) continue;
        if (like(mask, s->name()) != except) *s->stack_.back().cell = Value();
    }
}

std::vector<VarEntry> visible_vars(std::string_view mask, bool except) {
    std::vector<const Symbol*> bound;
    for (const auto& [name, s] : st().by_name)
        if (!s->stack_.empty() && like(mask, name) != except) bound.push_back(s.get());
    std::sort(bound.begin(), bound.end(),
              [](const Symbol* a, const Symbol* b) { return a->serial_ < b->serial_; });
    std::vector<VarEntry> out;
    out.reserve(bound.size());
    for (const Symbol* s : bound) {
        const auto& b = s->stack_.back();
        out.push_back(VarEntry{s->name(), *b.cell, b.frame == 0});
    }
    return out;
}

}  // namespace xb
