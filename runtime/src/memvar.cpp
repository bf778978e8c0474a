#include "xb/memvar.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>

#include "name_key.h"
#include "xb/error.h"

namespace xb {

namespace {

struct FrameRec {
    std::vector<Symbol*> declared;
};

// Letters a-z are raised without asking the locale; other bytes as the locale has them.
inline char upper_char(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    if (static_cast<unsigned char>(c) < 0x80) return c;
    return char(std::toupper(static_cast<unsigned char>(c)));
}

// The symbol table is searched with the name as written (any case), without making an upper-case
// copy: the hash folds a-z and takes every byte from 0x80 up as one and the same mark, so that
// names equal under upper_char (whatever the locale does with those bytes) hash alike.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view n) const {
        uint64_t h = 1469598103934665603ull ^ n.size();
        for (char c : n) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
            else if (u >= 0x80) u = 0x80;
            h = (h ^ u) * 1099511628211ull;
        }
        return size_t(h ^ (h >> 29));
    }
};

// Stored keys are upper case already; a name looked up is compared as upper_char raises it
// (either side may be the one looked up).
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && upper_char(a[i]) != upper_char(b[i])) return false;
        return true;
    }
};

struct State {
    std::unordered_map<std::string, std::unique_ptr<Symbol>, NameHash, NameEqual> by_name;
    uint64_t serial = 0;            // creation order, for listings and memory files
    // frames[0] is the program's own; frames[top] the innermost.  Records above top are kept
    // (with their lists' room) for the next frames, so that opening a frame allocates nothing.
    std::vector<FrameRec> frames;
    size_t top = 0;
    // Symbols that nothing needs any more, kept for a while (see collect).
    std::vector<Symbol*> idle;
    State() { frames.emplace_back(); }
};

State& st() {
    static State* s = new State;  // lives for the process (symbols are pointed at everywhere)
    return *s;
}

std::string upper(std::string_view n) {
    std::string u(n);
    for (auto& c : u) c = upper_char(c);
    return u;
}

size_t current_frame() { return st().top; }

// Names of up to 16 bytes without bytes from 0x80 up (nearly every name) are found through a
// cache by their key: two words compared, no byte walked twice.  An entry is trusted only while
// no symbol has been freed since it was made.
struct NameSlot {
    NameKey key;
    Symbol* sym = nullptr;
    uint64_t generation = 0;
};
constexpr int kNameSlotBits = 8;  // 10 KB: stays in the first-level cache
NameSlot g_name_slots[size_t(1) << kNameSlotBits];
uint64_t g_generation = 1;  // moves whenever a symbol is freed

// The slot of a name, nullptr when the name is not cached that way (longer, other bytes).
NameSlot* name_slot(std::string_view name, NameKey& k) {
    if (!make_name_key(name, k) || !k.ascii()) return nullptr;
    return &g_name_slots[k.slot(kNameSlotBits)];
}

// True when the slot answers for the name: its symbol, or nullptr for a name that has none.
// Decisions: a name without a symbol is remembered too (a variable asked for that does not
// exist); every symbol is made through lookup_or_create, which fills the name's slot, and every
// one freed moves the generation, so the answer cannot go stale.
bool cached_symbol(NameSlot* slot, const NameKey& k, Symbol*& out) {
    if (!slot || slot->generation != g_generation || !(slot->key == k)) return false;
    out = slot->sym;
    return true;
}

void remember_symbol(NameSlot* slot, const NameKey& k, Symbol* s) {
    if (slot) *slot = {k, s, g_generation};
}

// The symbol of a name, created when missing (neither pinned nor held).
Symbol* lookup_or_create(std::string_view name) {
    NameKey k;
    NameSlot* slot = name_slot(name, k);
    Symbol* c = nullptr;
    if (cached_symbol(slot, k, c) && c) return c;
    auto& s = st();
    auto it = s.by_name.find(name);
    if (it != s.by_name.end()) {
        remember_symbol(slot, k, it->second.get());
        return it->second.get();
    }
    std::string u = upper(name);
    auto sym = std::make_unique<Symbol>(u);
    Symbol* p = sym.get();
    p->serial_ = ++s.serial;
    s.by_name.emplace(std::move(u), std::move(sym));
    remember_symbol(slot, k, p);
    return p;
}

bool unused(const Symbol* s) {
    return !s->pinned_ && s->holds_ == 0 && s->stack_.empty() && !s->function_;
}

// Past this many idle symbols, those still idle are freed.
constexpr size_t kIdleLimit = 4096;

void sweep_idle() {
    auto& s = st();
    bool freed = false;
    for (Symbol* sym : s.idle) {
        sym->idle_ = false;
        if (!unused(sym)) continue;
        freed = true;
        s.by_name.erase(s.by_name.find(std::string_view(sym->name())));  // frees the symbol
    }
    s.idle.clear();
    if (freed) ++g_generation;
}

// A symbol that nothing needs any more is no longer found by look-ups, and is freed later with
// the others that are still idle then.  Decisions: names that a function declares at every call
// (a memory file's variables loaded for each employee) are then not made and freed again and
// again, and the caches of names by address stay valid meanwhile; names that come and go
// (TYPE() of ever new texts) are still freed, at most kIdleLimit of them waiting.  collect
// marks; sweep_if_due frees, called where no symbol pointer is in use any more.
void collect(Symbol* s) {
    if (!unused(s) || s->idle_) return;
    s->idle_ = true;
    st().idle.push_back(s);
}

void sweep_if_due() {
    if (st().idle.size() > kIdleLimit) sweep_idle();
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
    st().frames[f].declared.push_back(s);
}

}  // namespace

Symbol* intern(std::string_view name) {
    Symbol* s = lookup_or_create(name);
    s->pinned_ = true;
    return s;
}

Symbol* find_symbol(std::string_view name) {
    NameKey k;
    NameSlot* slot = name_slot(name, k);
    Symbol* c = nullptr;
    if (!cached_symbol(slot, k, c)) {
        auto& s = st();
        auto it = s.by_name.find(name);
        c = it == s.by_name.end() ? nullptr : it->second.get();
        remember_symbol(slot, k, c);
    }
    return c && !unused(c) ? c : nullptr;  // an idle symbol is as good as gone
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
    sweep_if_due();
}

size_t symbol_count() { return st().by_name.size(); }

Frame::Frame() {
    auto& s = st();
    if (++s.top == s.frames.size()) s.frames.emplace_back();
    depth_ = s.top;
}

Frame::~Frame() {
    auto& s = st();
    std::vector<Symbol*>& declared = s.frames[depth_].declared;
    for (auto it = declared.rbegin(); it != declared.rend(); ++it) {
        auto& stack = (*it)->stack_;
        if (!stack.empty() && stack.back().frame == depth_) stack.pop_back();
    }
    s.top = depth_ - 1;
    // Names that only this frame's variables kept go now.
    for (Symbol* sym : declared) collect(sym);
    declared.clear();
    sweep_if_due();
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
    auto& rec = st().frames[current_frame()];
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
