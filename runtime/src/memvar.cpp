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
    std::vector<Symbol*> order;     // intern order, for listings and memory files
    std::vector<FrameRec> frames;   // frames[0] is the program's own
    State() { frames.emplace_back(); }
};

State& st() {
    static State* s = new State;  // lives for the process (symbols are pointed at everywhere)
    return *s;
}

std::string upper(std::string_view n) {
    std::string u(n);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

size_t current_frame() { return st().frames.size() - 1; }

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
    auto& s = st();
    std::string u = upper(name);
    auto it = s.by_name.find(u);
    if (it != s.by_name.end()) return it->second.get();
    auto sym = std::make_unique<Symbol>(u);
    Symbol* p = sym.get();
    s.by_name.emplace(std::move(u), std::move(sym));
    s.order.push_back(p);
    return p;
}

Frame::Frame() {
    st().frames.emplace_back();
    depth_ = st().frames.size() - 1;
}

Frame::~Frame() {
    auto& s = st();
    auto& rec = s.frames.back();
    for (auto it = rec.declared.rbegin(); it != rec.declared.rend(); ++it) {
        auto& stack = (*it)->stack_;
        if (!stack.empty() && stack.back().frame == depth_) stack.pop_back();
    }
    s.frames.pop_back();
}

void declare_private(std::string_view name, Value v) {
    push_private(intern(name), std::make_shared<Value>(std::move(v)));
}

void declare_private_ref(std::string_view name, Cell cell) {
    push_private(intern(name), std::move(cell));
}

void declare_public(std::string_view name) {
    Symbol* s = intern(name);
    for (auto& b : s->stack_)
        if (b.frame == 0) return;
    s->stack_.insert(s->stack_.begin(), Symbol::Binding{std::make_shared<Value>(false), 0});
}

void declare_public(std::string_view name, Value v) {
    Symbol* s = intern(name);
    for (auto& b : s->stack_)
        if (b.frame == 0) {
            *b.cell = std::move(v);
            return;
        }
    s->stack_.insert(s->stack_.begin(),
                     Symbol::Binding{std::make_shared<Value>(std::move(v)), 0});
}

Value* find_var(std::string_view name) { return intern(name)->value(); }

Cell find_cell(std::string_view name) {
    const Cell* c = intern(name)->cell();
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

void set_var(std::string_view name, Value v) { set_var(intern(name), std::move(v)); }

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
    std::vector<VarEntry> out;
    for (Symbol* s : st().order) {
        if (s->stack_.empty()) continue;
        if (like(mask, s->name()) == except) continue;
        const auto& b = s->stack_.back();
        out.push_back(VarEntry{s->name(), *b.cell, b.frame == 0});
    }
    return out;
}

}  // namespace xb
