// The macro compiler and evaluator.
//
// A text is compiled once into a tree of nodes and cached by its text.  Evaluation walks the
// tree.  Names are interned when compiling (the expression holds their symbols while it lives),
// so a memory variable or a function is reached without hashing at run time; a bare name asks
// the table layer for a field of the selected area first, as the runtime does.
//
// Decisions: the tree's depth is bounded, so that no text can run the stack out when it is
// compiled, evaluated or freed.  A run of operators of one level ("1+1+...+1", "a .AND. b .AND.
// ...") is one node evaluated in a loop, however long; brackets, unary operators, assignments
// and postfix operators (subscripts, messages, "->") count as nesting, and past kMaxDepth levels
// the text is "expression too complex".
//
// Precedence, lowest first: assignment (:= += -= *= /= %= ^=, right to left), .OR., .AND.,
// .NOT./!, relational (= == != <> # < <= > >= $), + -, * / %, ** ^, unary + -, prefix ++ --,
// postfix (calls, subscripts, ->, :, ++, --).

#include "xb/expr.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "xb/function.h"

namespace xb {

namespace {

WorkAreaHooks* g_hooks = nullptr;

// ---- block environments ------------------------------------------------------------------------

struct Env {
    std::vector<Value> params;
    std::shared_ptr<Env> parent;
};

thread_local std::shared_ptr<Env> t_env;  // parameters of the running block
thread_local const Expr* t_expr;          // the expression being evaluated

struct ExprScope {
    const Expr* saved;
    explicit ExprScope(const Expr* e) : saved(t_expr) { t_expr = e; }
    ~ExprScope() { t_expr = saved; }
};

struct EnvScope {
    std::shared_ptr<Env> saved;
    explicit EnvScope(std::shared_ptr<Env> e) : saved(std::move(t_env)) { t_env = std::move(e); }
    ~EnvScope() { t_env = std::move(saved); }
};

[[noreturn]] void arg_error(const char* op, const Value& a, const Value& b) {
    throw Error(ErrCode::Arg, "argument error",
                std::string(op) + " on " + a.type_letter() + " and " + b.type_letter());
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A symbol held while a name built at run time (a macro's text) is used.
struct TempHold {
    Symbol* s;
    explicit TempHold(std::string_view name) : s(hold_symbol(name)) {}
    ~TempHold() { release_symbol(s); }
    TempHold(const TempHold&) = delete;
    TempHold& operator=(const TempHold&) = delete;
};

// The symbols a compilation uses, each held once; handed to the expression, which gives them
// back when it is freed.
class SymbolHolds {
public:
    SymbolHolds() = default;
    SymbolHolds(const SymbolHolds&) = delete;
    SymbolHolds& operator=(const SymbolHolds&) = delete;
    ~SymbolHolds() {
        for (Symbol* s : held_) release_symbol(s);
    }
    Symbol* hold(std::string_view name) {
        Symbol* s = hold_symbol(name);
        if (!seen_.insert(s).second) release_symbol(s);  // held already (stays: held once)
        else held_.push_back(s);
        return s;
    }
    std::vector<Symbol*> take() {
        seen_.clear();
        return std::move(held_);
    }

private:
    std::vector<Symbol*> held_;
    std::unordered_set<Symbol*> seen_;
};

}  // namespace

// ---- nodes -----------------------------------------------------------------------------------------

class Node {
public:
    virtual ~Node() = default;
    virtual Value eval() const = 0;
    virtual bool assignable() const { return false; }
    virtual void assign(Value) const { throw Error(ErrCode::Syntax, "cannot assign to this"); }
    // For by-reference arguments.
    virtual Ref ref() const { throw Error(ErrCode::Syntax, "cannot pass this by reference"); }
    virtual bool calls_user_function() const { return false; }
};

namespace {

using NodePtr = std::unique_ptr<Node>;

class ConstNode final : public Node {
public:
    explicit ConstNode(Value v) : v_(std::move(v)) {}
    Value eval() const override { return v_; }

private:
    Value v_;
};

// A parameter of an enclosing code block.
class LocalNode final : public Node {
public:
    LocalNode(int depth, int index) : depth_(depth), index_(index) {}
    Value eval() const override { return slot(); }
    bool assignable() const override { return true; }
    void assign(Value v) const override { slot() = std::move(v); }

private:
    Value& slot() const {
        Env* e = t_env.get();
        for (int d = 0; d < depth_ && e; ++d) e = e->parent.get();
        if (!e || size_t(index_) >= e->params.size())
            throw Error(ErrCode::NoVar, "code block parameter is not available");
        return e->params[size_t(index_)];
    }
    int depth_, index_;
};

[[noreturn]] void no_var(const Symbol* s) {
    throw Error(ErrCode::NoVar, "variable does not exist", s->name());
}

// A bare name: a field of the selected area, else a memory variable.
class NameNode final : public Node {
public:
    explicit NameNode(Symbol* s) : s_(s) {}
    Value eval() const override {
        if (g_hooks) {
            Value out;
            if (g_hooks->get_field(nullptr, s_, out)) return out;
        }
        if (Value* v = s_->value()) return *v;
        return raise(Error(ErrCode::NoVar, "variable does not exist", s_->name()));
    }
    bool assignable() const override { return true; }
    void assign(Value v) const override {
        if (g_hooks && g_hooks->put_field(nullptr, s_, v)) return;
        set_var(s_, std::move(v));
    }
    Ref ref() const override {
        const Cell* c = s_->cell();
        if (!c) no_var(s_);
        return Ref{*c, nullptr, 0};
    }

private:
    Symbol* s_;
};

// M->name, MEMVAR->name
class MemvarNode final : public Node {
public:
    explicit MemvarNode(Symbol* s) : s_(s) {}
    Value eval() const override {
        if (Value* v = s_->value()) return *v;
        return raise(Error(ErrCode::NoVar, "variable does not exist", s_->name()));
    }
    bool assignable() const override { return true; }
    void assign(Value v) const override { set_var(s_, std::move(v)); }
    Ref ref() const override {
        const Cell* c = s_->cell();
        if (!c) no_var(s_);
        return Ref{*c, nullptr, 0};
    }

private:
    Symbol* s_;
};

WorkAreaHooks& hooks_or_raise(const Symbol* alias) {
    if (!g_hooks)
        throw Error(ErrCode::NoAlias, "alias does not exist", alias ? alias->name() : "FIELD");
    return *g_hooks;
}

// FIELD->name or alias->name
class FieldNode final : public Node {
public:
    FieldNode(Symbol* alias, Symbol* field) : alias_(alias), field_(field) {}
    Value eval() const override {
        Value out;
        if (hooks_or_raise(alias_).get_field(alias_, field_, out)) return out;
        return raise(Error(ErrCode::NoVar, "field does not exist",
                           (alias_ ? alias_->name() + "->" : std::string()) + field_->name()));
    }
    bool assignable() const override { return true; }
    void assign(Value v) const override {
        if (!hooks_or_raise(alias_).put_field(alias_, field_, v))
            raise(Error(ErrCode::NoVar, "field does not exist",
                        (alias_ ? alias_->name() + "->" : std::string()) + field_->name()));
    }

private:
    Symbol* alias_;
    Symbol* field_;
};

// Runs something with the area of an alias expression selected.
struct AreaScope {
    int token;
    explicit AreaScope(const Value& which) {
        if (!g_hooks) throw Error(ErrCode::NoAlias, "alias does not exist");
        token = g_hooks->select_for_eval(which);
    }
    ~AreaScope() { g_hooks->restore_area(token); }
};

// (expr)->field and alias->(expr)
class AreaExprNode final : public Node {
public:
    AreaExprNode(NodePtr which, Value fixed, NodePtr inner)
        : which_(std::move(which)), fixed_(std::move(fixed)), inner_(std::move(inner)) {}
    Value eval() const override {
        AreaScope scope(which_ ? which_->eval() : fixed_);
        return inner_->eval();
    }
    bool assignable() const override { return inner_->assignable(); }
    void assign(Value v) const override {
        AreaScope scope(which_ ? which_->eval() : fixed_);
        inner_->assign(std::move(v));
    }
    bool calls_user_function() const override {
        return (which_ && which_->calls_user_function()) || inner_->calls_user_function();
    }

private:
    NodePtr which_;
    Value fixed_;
    NodePtr inner_;
};

// A text put together at run time from literal pieces and the values of macro variables
// ("&name", "konto&nr.", "&a&b").
struct MacroText {
    struct Piece {
        std::string text;
        Symbol* var = nullptr;
    };
    std::vector<Piece> pieces;
    std::string build() const {
        std::string s;
        for (const auto& p : pieces) {
            if (!p.var) {
                s += p.text;
                continue;
            }
            Value* v = p.var->value();
            if (!v) no_var(p.var);
            if (!v->is_text())
                throw Error(ErrCode::Arg, "argument error", "macro variable is not a text: " +
                                                                p.var->name());
            s += v->text();
        }
        return s;
    }
};

bool is_name(std::string_view s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// A macro: its text (put together from pieces, "&name", or the value of a text expression,
// "&(expr)") is compiled and evaluated when reached.
class MacroNode final : public Node {
public:
    explicit MacroNode(MacroText t) : t_(std::move(t)) {}
    explicit MacroNode(NodePtr text_expr) : expr_(std::move(text_expr)) {}
    Value eval() const override {
        CallDepth depth;  // a macro whose text leads back to itself
        return eval_text(text());
    }
    bool assignable() const override { return true; }
    void assign(Value v) const override {
        std::string name = trim(text());
        if (is_name(name)) {
            TempHold h(name);
            NameNode(h.s).assign(std::move(v));
            return;
        }
        // An assignable expression such as "alias->field" or "a[2]".
        auto e = Expr::compile(name + " := __macro_value__");
        Frame f;
        declare_private("__macro_value__", std::move(v));
        e->eval();
    }
    Ref ref() const override {
        std::string name = trim(text());
        if (!is_name(name)) throw Error(ErrCode::Syntax, "cannot pass this by reference", name);
        TempHold h(name);
        return NameNode(h.s).ref();
    }
    bool calls_user_function() const override { return true; }

private:
    std::string text() const {
        if (!expr_) return t_.build();
        Value v = expr_->eval();
        if (!v.is_text()) throw Error(ErrCode::Arg, "argument error", "macro expression is not a text");
        return v.text();
    }

    MacroText t_;
    NodePtr expr_;  // &(expr)
};

struct ArgNode {
    NodePtr expr;  // nullptr: an omitted argument
    bool by_ref = false;
};

void eval_args(const std::vector<ArgNode>& in, Args& out) {
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const ArgNode& a = in[i];
        if (!a.expr) {
            out.at(i);
            continue;
        }
        if (a.by_ref) {
            Ref r = a.expr->ref();
            out.at(i) = r.get();
            out.set_ref_target(i, std::move(r));
        } else {
            out.at(i) = a.expr->eval();
        }
    }
}

class CallNode final : public Node {
public:
    CallNode(Symbol* fn, std::vector<ArgNode> args) : fn_(fn), args_(std::move(args)) {}
    Value eval() const override {
        Args a;
        eval_args(args_, a);
        return call(fn_, a);
    }
    bool calls_user_function() const override {
        if (!(fn_->function_flags_ & FN_BUILTIN)) return true;
        for (const auto& a : args_)
            if (a.expr && a.expr->calls_user_function()) return true;
        return false;
    }

private:
    Symbol* fn_;
    std::vector<ArgNode> args_;
};

class MacroCallNode final : public Node {
public:
    MacroCallNode(MacroText name, std::vector<ArgNode> args)
        : name_(std::move(name)), args_(std::move(args)) {}
    Value eval() const override {
        std::string n = trim(name_.build());
        if (!is_name(n)) throw Error(ErrCode::Syntax, "not a function name", n);
        Args a;
        eval_args(args_, a);
        return call(std::string_view(n), a);  // by name: a name that is no function creates nothing
    }
    bool calls_user_function() const override { return true; }

private:
    MacroText name_;
    std::vector<ArgNode> args_;
};

class IIfNode final : public Node {
public:
    IIfNode(NodePtr c, NodePtr a, NodePtr b) : c_(std::move(c)), a_(std::move(a)), b_(std::move(b)) {}
    Value eval() const override {
        Value c = c_->eval();
        if (!c.is_logical()) throw Error(ErrCode::Arg, "argument error", "IIF condition is not logical");
        if (c.logical()) return a_ ? a_->eval() : Value();
        return b_ ? b_->eval() : Value();
    }
    bool calls_user_function() const override {
        return c_->calls_user_function() || (a_ && a_->calls_user_function()) ||
               (b_ && b_->calls_user_function());
    }

private:
    NodePtr c_, a_, b_;
};

enum class Op {
    Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, In, And, Or
};

Value num_result(double v, int dec) { return Value::number(v, dec > 15 ? 15 : dec); }

int dec_of(const Value& v) { return v.number_info().dec; }

Value arith(Op op, const Value& a, const Value& b) {
    switch (op) {
        case Op::Add:
            if (a.is_number() && b.is_number())
                return num_result(a.num() + b.num(), std::max(dec_of(a), dec_of(b)));
            if (a.is_text() && b.is_text()) return Value(a.text() + b.text());
            if (a.is_date() && b.is_number())
                return a.jd() == 0 ? a : Value::date(a.jd() + int32_t(std::lround(b.num())));
            if (a.is_number() && b.is_date())
                return b.jd() == 0 ? b : Value::date(b.jd() + int32_t(std::lround(a.num())));
            arg_error("+", a, b);
        case Op::Sub:
            if (a.is_number() && b.is_number())
                return num_result(a.num() - b.num(), std::max(dec_of(a), dec_of(b)));
            if (a.is_text() && b.is_text()) {
                // The trailing blanks of the left side move to the end.
                const std::string& l = a.text();
                size_t keep = l.find_last_not_of(' ');
                keep = keep == std::string::npos ? 0 : keep + 1;
                std::string r = l.substr(0, keep) + b.text();
                r.append(l.size() - keep, ' ');
                return Value(std::move(r));
            }
            if (a.is_date() && b.is_date()) return Value(double(a.jd() - b.jd()), 0);
            if (a.is_date() && b.is_number())
                return a.jd() == 0 ? a : Value::date(a.jd() - int32_t(std::lround(b.num())));
            arg_error("-", a, b);
        case Op::Mul:
            if (a.is_number() && b.is_number())
                return num_result(a.num() * b.num(), dec_of(a) + dec_of(b));
            arg_error("*", a, b);
        case Op::Div:
            if (a.is_number() && b.is_number()) {
                if (b.num() == 0)
                    return raise(Error(ErrCode::ZeroDiv, "zero divisor", "/"));
                double q = a.num() / b.num();
                // Two whole operands with a whole quotient give a whole number (100/10 shows
                // as 10); any other quotient shows SET DECIMALS places.
                if (dec_of(a) == 0 && dec_of(b) == 0 && q == std::trunc(q) && std::fabs(q) < 1e15)
                    return num_result(q, 0);
                return num_result(q, set_decimals());
            }
            arg_error("/", a, b);
        case Op::Mod:
            if (a.is_number() && b.is_number()) {
                if (b.num() == 0)
                    return raise(Error(ErrCode::ZeroDiv, "zero divisor", "%"));
                return num_result(std::fmod(a.num(), b.num()), set_decimals());
            }
            arg_error("%", a, b);
        case Op::Pow:
            if (a.is_number() && b.is_number())
                return num_result(std::pow(a.num(), b.num()), set_decimals());
            arg_error("**", a, b);
        default: break;
    }
    return {};
}

Value relation(Op op, const Value& a, const Value& b) {
    switch (op) {
        case Op::Eq: return Value(equal(a, b));
        case Op::ExactEq: return Value(exact_equal(a, b));
        case Op::Ne: return Value(!equal(a, b));
        case Op::Lt: return Value(compare(a, b, false) < 0);
        case Op::Le: return Value(compare(a, b, false) <= 0);
        case Op::Gt: return Value(compare(a, b, false) > 0);
        case Op::Ge: return Value(compare(a, b, false) >= 0);
        case Op::In:
            if (a.is_text() && b.is_text()) return Value(contains(a.text(), b.text()));
            arg_error("$", a, b);
        default: break;
    }
    return {};
}

Value binary(Op op, const Value& a, const Value& b) {
    if (op <= Op::Pow) return arith(op, a, b);
    return relation(op, a, b);
}

// A run of operators of one level, left to right: "a + b - c", "x .AND. y .AND. z".  Evaluated
// in a loop, so that a long flat chain needs no recursion that grows with its length.  .AND. and
// .OR. stop as soon as the result is known.
class ChainNode final : public Node {
public:
    explicit ChainNode(NodePtr first) : first_(std::move(first)) {}
    void add(Op op, NodePtr operand) { rest_.push_back({op, std::move(operand)}); }
    Value eval() const override {
        Value v = first_->eval();
        for (const auto& [op, operand] : rest_) {
            if (op == Op::And || op == Op::Or) {
                const char* name = op == Op::And ? ".AND." : ".OR.";
                if (!v.is_logical()) arg_error(name, v, v);
                if (op == Op::And ? !v.logical() : v.logical()) return v;
                Value r = operand->eval();
                if (!r.is_logical()) arg_error(name, v, r);
                v = std::move(r);
                continue;
            }
            Value r = operand->eval();
            v = binary(op, v, r);
        }
        return v;
    }
    bool calls_user_function() const override {
        if (first_->calls_user_function()) return true;
        for (const auto& link : rest_)
            if (link.operand->calls_user_function()) return true;
        return false;
    }

private:
    struct Link {
        Op op;
        NodePtr operand;
    };
    NodePtr first_;
    std::vector<Link> rest_;
};

// Adds "op operand" to the chain of one level of the parser (c: the chain made at this level,
// nullptr before its first operator; a chain of an operand, e.g. a bracketed one, is never
// extended).
void chain(NodePtr& left, ChainNode*& c, Op op, NodePtr operand) {
    if (!c) {
        auto made = std::make_unique<ChainNode>(std::move(left));
        c = made.get();
        left = std::move(made);
    }
    c->add(op, std::move(operand));
}

class NotNode final : public Node {
public:
    explicit NotNode(NodePtr a) : a_(std::move(a)) {}
    Value eval() const override {
        Value v = a_->eval();
        if (!v.is_logical()) throw Error(ErrCode::Arg, "argument error", ".NOT. on " + std::string(1, v.type_letter()));
        return Value(!v.logical());
    }
    bool calls_user_function() const override { return a_->calls_user_function(); }

private:
    NodePtr a_;
};

class NegNode final : public Node {
public:
    explicit NegNode(NodePtr a) : a_(std::move(a)) {}
    Value eval() const override {
        Value v = a_->eval();
        if (!v.is_number()) throw Error(ErrCode::Arg, "argument error", "unary - on " + std::string(1, v.type_letter()));
        Number n = v.number_info();
        n.v = -n.v;
        return Value(n);
    }
    bool calls_user_function() const override { return a_->calls_user_function(); }

private:
    NodePtr a_;
};

class AssignNode final : public Node {
public:
    AssignNode(NodePtr target, std::optional<Op> op, NodePtr value)
        : target_(std::move(target)), op_(op), value_(std::move(value)) {}
    Value eval() const override {
        Value v = value_->eval();
        if (op_) v = binary(*op_, target_->eval(), v);
        target_->assign(v);
        return v;
    }
    bool calls_user_function() const override {
        return target_->calls_user_function() || value_->calls_user_function();
    }

private:
    NodePtr target_;
    std::optional<Op> op_;
    NodePtr value_;
};

class IncDecNode final : public Node {
public:
    IncDecNode(NodePtr target, int delta, bool prefix)
        : target_(std::move(target)), delta_(delta), prefix_(prefix) {}
    Value eval() const override {
        Value old = target_->eval();
        Value now = arith(Op::Add, old, Value(delta_));
        target_->assign(now);
        return prefix_ ? now : old;
    }
    bool calls_user_function() const override { return target_->calls_user_function(); }

private:
    NodePtr target_;
    int delta_;
    bool prefix_;
};

class IndexNode final : public Node {
public:
    IndexNode(NodePtr base, NodePtr index) : base_(std::move(base)), index_(std::move(index)) {}
    Value eval() const override {
        auto [arr, i] = locate();
        return arr->items[i];
    }
    bool assignable() const override { return true; }
    void assign(Value v) const override {
        auto [arr, i] = locate();
        arr->items[i] = std::move(v);
    }
    Ref ref() const override {
        auto [arr, i] = locate();
        return Ref{nullptr, arr, i};
    }
    bool calls_user_function() const override {
        return base_->calls_user_function() || index_->calls_user_function();
    }

private:
    std::pair<ArrayRef, size_t> locate() const {
        Value b = base_->eval();
        Value i = index_->eval();
        if (!b.is_array())
            throw Error(ErrCode::Bound, "bound error", "subscript on " + std::string(1, b.type_letter()));
        if (!i.is_number()) throw Error(ErrCode::Bound, "bound error", "subscript is not a number");
        double d = i.num();
        const ArrayRef& a = b.arr();
        if (d < 1 || d > double(a->items.size()))
            throw Error(ErrCode::Bound, "bound error", "array access");
        return {a, size_t(d) - 1};
    }
    NodePtr base_, index_;
};

class ArrayNode final : public Node {
public:
    explicit ArrayNode(std::vector<NodePtr> elems) : elems_(std::move(elems)) {}
    Value eval() const override {
        std::vector<Value> items;
        items.reserve(elems_.size());
        for (const auto& e : elems_) items.push_back(e ? e->eval() : Value());
        return Value::array(std::move(items));
    }
    bool calls_user_function() const override {
        for (const auto& e : elems_)
            if (e && e->calls_user_function()) return true;
        return false;
    }

private:
    std::vector<NodePtr> elems_;
};

class ListNode final : public Node {
public:
    explicit ListNode(std::vector<NodePtr> items) : items_(std::move(items)) {}
    Value eval() const override {
        Value v;
        for (const auto& e : items_) v = e->eval();
        return v;
    }
    bool assignable() const override { return items_.size() == 1 && items_[0]->assignable(); }
    void assign(Value v) const override { items_.back()->assign(std::move(v)); }
    Ref ref() const override { return items_.back()->ref(); }
    bool calls_user_function() const override {
        for (const auto& e : items_)
            if (e->calls_user_function()) return true;
        return false;
    }

private:
    std::vector<NodePtr> items_;
};

// A block made from a block literal: the body, the expression that owns it, and the
// parameters of the enclosing blocks at the time it was made.
class CompiledBlock final : public Block {
public:
    CompiledBlock(const Node* body, size_t nparams, std::shared_ptr<const Expr> owner,
                  std::shared_ptr<Env> outer, std::string text)
        : body_(body), nparams_(nparams), owner_(std::move(owner)), outer_(std::move(outer)),
          text_(std::move(text)) {}
    Value eval(std::span<const Value> args) const override {
        CallDepth depth;
        auto env = std::make_shared<Env>();
        env->params.resize(nparams_);
        for (size_t i = 0; i < nparams_ && i < args.size(); ++i) env->params[i] = args[i];
        env->parent = outer_;
        EnvScope scope(std::move(env));
        ExprScope in_owner(owner_.get());
        return body_ ? body_->eval() : Value();
    }
    std::string text() const override { return text_; }

private:
    const Node* body_;
    size_t nparams_;
    std::shared_ptr<const Expr> owner_;
    std::shared_ptr<Env> outer_;
    std::string text_;
};

class BlockNode final : public Node {
public:
    BlockNode(size_t nparams, NodePtr body, std::string text)
        : nparams_(nparams), body_(std::move(body)), text_(std::move(text)) {}
    Value eval() const override {
        std::shared_ptr<const Expr> owner = t_expr ? t_expr->weak_from_this().lock() : nullptr;
        return Value(BlockRef(std::make_shared<CompiledBlock>(body_.get(), nparams_,
                                                              std::move(owner), t_env, text_)));
    }

private:
    size_t nparams_;
    NodePtr body_;
    std::string text_;
};

class SendNode final : public Node {
public:
    SendNode(NodePtr obj, std::string msg, std::vector<ArgNode> args)
        : obj_(std::move(obj)), msg_(std::move(msg)), args_(std::move(args)) {}
    Value eval() const override {
        Value o = obj_->eval();
        if (!o.is_object()) throw Error(ErrCode::NoMethod, "no exported method", msg_);
        Args a;
        eval_args(args_, a);
        return o.object()->send(msg_, a.values());
    }
    bool assignable() const override { return args_.empty(); }
    void assign(Value v) const override {
        Value o = obj_->eval();
        if (!o.is_object()) throw Error(ErrCode::NoMethod, "no exported method", "_" + msg_);
        Value one[] = {std::move(v)};
        o.object()->send("_" + msg_, one);
    }
    bool calls_user_function() const override { return true; }

private:
    NodePtr obj_;
    std::string msg_;
    std::vector<ArgNode> args_;
};

// ---- lexer ---------------------------------------------------------------------------------------

enum class Tok {
    End, Number, String, Name, Macro, MacroParen, Op, LParen, RParen, LBrace, RBrace, LBracket, RBracket,
    Comma, Pipe, At, Arrow, Colon, True, False, And, Or, Not
};

struct Token {
    Tok kind = Tok::End;
    std::string text;  // operator text, name (upper case), string contents
    MacroText macro;   // for Tok::Macro: a name with & pieces
    double num = 0;
    int dec = 0;
    int pos = 0;
};

class Lexer {
public:
    Lexer(std::string_view s, SymbolHolds* holds) : s_(s), holds_(holds) {}

    // Reads the next token; `operand` tells whether an operand is expected (then "[" opens a
    // text literal, not a subscript).
    Token next(bool operand) {
        skip_space();
        Token t;
        t.pos = int(p_);
        if (p_ >= s_.size()) return t;
        char c = s_[p_];
        unsigned char uc = static_cast<unsigned char>(c);
        if (std::isdigit(uc) || (c == '.' && p_ + 1 < s_.size() &&
                                 std::isdigit(static_cast<unsigned char>(s_[p_ + 1])))) {
            return number(t);
        }
        if (c == '"' || c == '\'' || (c == '[' && operand)) return string(t, c == '[' ? ']' : c);
        if (std::isalpha(uc) || c == '_' || c == '&') return name(t);
        if (c == '.') {
            static const struct {
                const char* word;
                Tok kind;
            } dotted[] = {{".T.", Tok::True}, {".Y.", Tok::True}, {".F.", Tok::False},
                          {".N.", Tok::False}, {".AND.", Tok::And}, {".OR.", Tok::Or},
                          {".NOT.", Tok::Not}};
            for (const auto& d : dotted) {
                size_t n = std::strlen(d.word);
                if (p_ + n <= s_.size() && upper(s_.substr(p_, n)) == d.word) {
                    p_ += n;
                    t.kind = d.kind;
                    t.text = d.word;
                    return t;
                }
            }
            fail("unexpected '.'", int(p_));
        }
        static const char* ops[] = {"**=", ":=", "+=", "-=", "*=", "/=", "%=", "^=", "==", "!=",
                                    "<>", "<=", ">=", "++", "--", "->", "**", "+",  "-",  "*",
                                    "/",  "%",  "^",  "=",  "<",  ">",  "#",  "$",  "!"};
        for (const char* op : ops) {
            size_t n = std::strlen(op);
            if (s_.substr(p_, n) == op) {
                p_ += n;
                t.text = op;
                t.kind = t.text == "->" ? Tok::Arrow : (t.text == "!" ? Tok::Not : Tok::Op);
                return t;
            }
        }
        ++p_;
        switch (c) {
            case '(': t.kind = Tok::LParen; break;
            case ')': t.kind = Tok::RParen; break;
            case '{': t.kind = Tok::LBrace; break;
            case '}': t.kind = Tok::RBrace; break;
            case '[': t.kind = Tok::LBracket; break;
            case ']': t.kind = Tok::RBracket; break;
            case ',': t.kind = Tok::Comma; break;
            case '|': t.kind = Tok::Pipe; break;
            case '@': t.kind = Tok::At; break;
            case ':': t.kind = Tok::Colon; break;
            default: fail(std::string("unexpected character '") + c + "'", t.pos);
        }
        return t;
    }

    size_t pos() const { return p_; }
    void seek(size_t p) { p_ = p; }
    std::string_view source() const { return s_; }

    [[noreturn]] void fail(const std::string& what, int pos) const {
        throw Error(ErrCode::Syntax, "syntax error: " + what, std::string(s_), pos);
    }

private:
    void skip_space() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }

    Token number(Token& t) {
        size_t b = p_;
        while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
        int dec = 0;
        if (p_ < s_.size() && s_[p_] == '.' &&
            !(p_ + 1 < s_.size() && std::isalpha(static_cast<unsigned char>(s_[p_ + 1])))) {
            ++p_;
            while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
                ++p_;
                ++dec;
            }
        }
        t.kind = Tok::Number;
        t.num = std::strtod(std::string(s_.substr(b, p_ - b)).c_str(), nullptr);
        t.dec = dec;
        return t;
    }

    Token string(Token& t, char close) {
        size_t e = s_.find(close, p_ + 1);
        if (e == std::string_view::npos) fail("unterminated text", t.pos);
        t.kind = Tok::String;
        t.text = std::string(s_.substr(p_ + 1, e - p_ - 1));
        p_ = e + 1;
        return t;
    }

    // A name, possibly with macro pieces: konto&nr_banku, &name., &a&b; or "&" before a
    // parenthesised text expression, &(expr).
    Token name(Token& t) {
        if (s_[p_] == '&' && p_ + 1 < s_.size() && s_[p_ + 1] == '(') {
            ++p_;
            t.kind = Tok::MacroParen;
            t.text = "&";
            return t;
        }
        MacroText m;
        bool has_macro = false;
        while (p_ < s_.size()) {
            char c = s_[p_];
            if (c == '&') {
                ++p_;
                size_t b = p_;
                while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) ||
                                          s_[p_] == '_'))
                    ++p_;
                if (b == p_) fail("macro without a name", int(b));
                m.pieces.push_back({std::string(), holds_->hold(s_.substr(b, p_ - b))});
                has_macro = true;
                if (p_ < s_.size() && s_[p_] == '.') ++p_;  // &name. ends the name
                continue;
            }
            size_t b = p_;
            while (p_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_'))
                ++p_;
            if (b == p_) break;
            m.pieces.push_back({std::string(s_.substr(b, p_ - b)), nullptr});
        }
        if (has_macro) {
            t.kind = Tok::Macro;
            t.macro = std::move(m);
            return t;
        }
        t.kind = Tok::Name;
        t.text = upper(m.pieces.empty() ? std::string() : m.pieces[0].text);
        return t;
    }

    std::string_view s_;
    SymbolHolds* holds_;
    size_t p_ = 0;
};

// ---- parser --------------------------------------------------------------------------------------

class Parser {
public:
    explicit Parser(std::string_view s) : lex_(s, &holds_) { advance(true); }

    NodePtr parse_all() {
        NodePtr e = list_or_expr();
        if (cur_.kind != Tok::End) lex_.fail("unexpected '" + show(cur_) + "'", cur_.pos);
        return e;
    }
    // The symbols the compiled tree points at, held once each: the expression keeps them.
    std::vector<Symbol*> take_names() { return holds_.take(); }

private:
    SymbolHolds holds_;  // before lex_, which uses it
    Symbol* intern(std::string_view name) { return holds_.hold(name); }

    // Block parameter scopes, innermost last.
    std::vector<std::vector<std::string>> scopes_;

    void advance(bool operand) { cur_ = lex_.next(operand); }

    static std::string show(const Token& t) {
        switch (t.kind) {
            case Tok::End: return "end of text";
            case Tok::Number: return "number";
            case Tok::String: return "text";
            case Tok::LParen: return "(";
            case Tok::RParen: return ")";
            case Tok::LBrace: return "{";
            case Tok::RBrace: return "}";
            case Tok::LBracket: return "[";
            case Tok::RBracket: return "]";
            case Tok::Comma: return ",";
            case Tok::Pipe: return "|";
            case Tok::At: return "@";
            case Tok::Colon: return ":";
            case Tok::Arrow: return "->";
            default: return t.text.empty() ? "symbol" : t.text;
        }
    }

    bool is_op(const char* op) const { return cur_.kind == Tok::Op && cur_.text == op; }

    void expect(Tok k, const char* what, bool operand_next = false) {
        if (cur_.kind != k) lex_.fail(std::string("expected ") + what + ", found '" + show(cur_) + "'", cur_.pos);
        advance(operand_next);
    }

    // expr {, expr} at the top level is a list (the runtime evaluates all, gives the last).
    NodePtr list_or_expr() {
        std::vector<NodePtr> items;
        items.push_back(expr());
        while (cur_.kind == Tok::Comma) {
            advance(true);
            items.push_back(expr());
        }
        if (items.size() == 1) return std::move(items[0]);
        return std::make_unique<ListNode>(std::move(items));
    }

    // Nesting is limited so that a damaged or hostile stored text cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;
    int depth_ = 0;
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) {
            if (++p.depth_ > kMaxDepth)
                throw Error(ErrCode::CompTooComplex, "expression too complex",
                            std::string(p.lex_.source()), p.cur_.pos);
        }
        ~Nest() { --p.depth_; }
    };

    NodePtr expr() {
        Nest nest(*this);
        return assignment();
    }

    NodePtr assignment() {
        int pos = cur_.pos;
        NodePtr left = or_expr();
        if (cur_.kind == Tok::Op) {
            static const struct {
                const char* text;
                std::optional<Op> op;
            } assigns[] = {{":=", std::nullopt}, {"+=", Op::Add}, {"-=", Op::Sub},
                           {"*=", Op::Mul},      {"/=", Op::Div}, {"%=", Op::Mod},
                           {"^=", Op::Pow},      {"**=", Op::Pow}};
            for (const auto& a : assigns) {
                if (cur_.text == a.text) {
                    if (!left->assignable()) lex_.fail("cannot assign to this", pos);
                    advance(true);
                    Nest nest(*this);  // a := b := ... nests to the right
                    NodePtr value = assignment();
                    return std::make_unique<AssignNode>(std::move(left), a.op, std::move(value));
                }
            }
        }
        return left;
    }

    NodePtr or_expr() {
        NodePtr l = and_expr();
        ChainNode* c = nullptr;
        while (cur_.kind == Tok::Or) {
            advance(true);
            chain(l, c, Op::Or, and_expr());
        }
        return l;
    }

    NodePtr and_expr() {
        NodePtr l = not_expr();
        ChainNode* c = nullptr;
        while (cur_.kind == Tok::And) {
            advance(true);
            chain(l, c, Op::And, not_expr());
        }
        return l;
    }

    NodePtr not_expr() {
        Nest nest(*this);
        if (cur_.kind == Tok::Not) {
            advance(true);
            return std::make_unique<NotNode>(not_expr());
        }
        return relational();
    }

    NodePtr relational() {
        NodePtr l = additive();
        ChainNode* c = nullptr;
        while (cur_.kind == Tok::Op) {
            Op op;
            const std::string& t = cur_.text;
            if (t == "=") op = Op::Eq;
            else if (t == "==") op = Op::ExactEq;
            else if (t == "!=" || t == "<>" || t == "#") op = Op::Ne;
            else if (t == "<") op = Op::Lt;
            else if (t == "<=") op = Op::Le;
            else if (t == ">") op = Op::Gt;
            else if (t == ">=") op = Op::Ge;
            else if (t == "$") op = Op::In;
            else break;
            advance(true);
            chain(l, c, op, additive());
        }
        return l;
    }

    NodePtr additive() {
        NodePtr l = multiplicative();
        ChainNode* c = nullptr;
        while (is_op("+") || is_op("-")) {
            Op op = cur_.text == "+" ? Op::Add : Op::Sub;
            advance(true);
            chain(l, c, op, multiplicative());
        }
        return l;
    }

    NodePtr multiplicative() {
        NodePtr l = power();
        ChainNode* c = nullptr;
        while (is_op("*") || is_op("/") || is_op("%")) {
            Op op = cur_.text == "*" ? Op::Mul : (cur_.text == "/" ? Op::Div : Op::Mod);
            advance(true);
            chain(l, c, op, power());
        }
        return l;
    }

    NodePtr power() {
        NodePtr l = unary();
        ChainNode* c = nullptr;
        while (is_op("**") || is_op("^")) {
            advance(true);
            chain(l, c, Op::Pow, unary());
        }
        return l;
    }

    NodePtr unary() {
        Nest nest(*this);
        if (is_op("-")) {
            advance(true);
            NodePtr a = unary();
            return std::make_unique<NegNode>(std::move(a));
        }
        if (is_op("+")) {
            advance(true);
            return unary();
        }
        if (is_op("++") || is_op("--")) {
            int delta = cur_.text == "++" ? 1 : -1;
            int pos = cur_.pos;
            advance(true);
            NodePtr t = unary();
            if (!t->assignable()) lex_.fail("cannot increment this", pos);
            return std::make_unique<IncDecNode>(std::move(t), delta, true);
        }
        return postfix(primary());
    }

    std::vector<ArgNode> call_args() {
        // cur_ is just after "("
        std::vector<ArgNode> args;
        if (cur_.kind == Tok::RParen) {
            advance(false);
            return args;
        }
        for (;;) {
            ArgNode a;
            if (cur_.kind == Tok::Comma || cur_.kind == Tok::RParen) {
                // omitted argument: NIL
            } else if (cur_.kind == Tok::At) {
                int pos = cur_.pos;
                advance(true);
                a.expr = unary();
                a.by_ref = true;
                if (!a.expr->assignable()) lex_.fail("cannot pass this by reference", pos);
            } else {
                a.expr = expr();
            }
            args.push_back(std::move(a));
            if (cur_.kind == Tok::Comma) {
                advance(true);
                continue;
            }
            expect(Tok::RParen, "')'");
            return args;
        }
    }

    // Each postfix operator wraps what stands before it, one level deeper: counted as nesting
    // for as long as the operand is being parsed.
    struct PostfixDepth {
        Parser& p;
        int added = 0;
        explicit PostfixDepth(Parser& parser) : p(parser) {}
        ~PostfixDepth() { p.depth_ -= added; }
        void step() {
            ++added;
            if (++p.depth_ > kMaxDepth)
                throw Error(ErrCode::CompTooComplex, "expression too complex",
                            std::string(p.lex_.source()), p.cur_.pos);
        }
    };

    NodePtr postfix(NodePtr e) {
        PostfixDepth depth(*this);
        for (;;) {
            if (cur_.kind == Tok::LBracket || cur_.kind == Tok::Colon || cur_.kind == Tok::Arrow ||
                is_op("++") || is_op("--"))
                depth.step();
            if (cur_.kind == Tok::LBracket) {
                advance(true);
                for (;;) {
                    NodePtr idx = expr();
                    e = std::make_unique<IndexNode>(std::move(e), std::move(idx));
                    if (cur_.kind == Tok::Comma) {
                        advance(true);
                        depth.step();  // a[i, j] is a[i][j]
                        continue;
                    }
                    expect(Tok::RBracket, "']'");
                    break;
                }
            } else if (cur_.kind == Tok::Colon) {
                advance(true);
                if (cur_.kind != Tok::Name) lex_.fail("expected a message name", cur_.pos);
                std::string msg = cur_.text;
                advance(false);
                std::vector<ArgNode> args;
                if (cur_.kind == Tok::LParen) {
                    advance(true);
                    args = call_args();
                }
                e = std::make_unique<SendNode>(std::move(e), std::move(msg), std::move(args));
            } else if (cur_.kind == Tok::Arrow) {
                // (expr)->field or (expr)->(expr)
                advance(true);
                NodePtr inner = alias_target(nullptr);
                e = std::make_unique<AreaExprNode>(std::move(e), Value(), std::move(inner));
            } else if (is_op("++") || is_op("--")) {
                if (!e->assignable()) break;
                int delta = cur_.text == "++" ? 1 : -1;
                advance(false);
                e = std::make_unique<IncDecNode>(std::move(e), delta, false);
            } else {
                return e;
            }
        }
        return e;
    }

    // What follows "alias->": a field name or a parenthesised expression.
    NodePtr alias_target(Symbol* alias) {
        if (cur_.kind == Tok::Name) {
            Symbol* field = intern(cur_.text);
            advance(false);
            return std::make_unique<FieldNode>(alias, field);
        }
        if (cur_.kind == Tok::LParen) {
            advance(true);
            NodePtr inner = list_or_expr();
            expect(Tok::RParen, "')'");
            return inner;
        }
        if (cur_.kind == Tok::Macro) {
            // alias->&name: the field name comes from the macro
            NodePtr m = std::make_unique<MacroNode>(std::move(cur_.macro));
            advance(false);
            return m;
        }
        if (cur_.kind == Tok::MacroParen) return macro_paren();
        lex_.fail("expected a field name after '->'", cur_.pos);
    }

    int find_local(const std::string& name, int& depth) const {
        for (int d = 0; d < int(scopes_.size()); ++d) {
            const auto& sc = scopes_[scopes_.size() - 1 - size_t(d)];
            for (size_t i = 0; i < sc.size(); ++i)
                if (sc[i] == name) {
                    depth = d;
                    return int(i);
                }
        }
        return -1;
    }

    NodePtr primary() {
        Token t = std::move(cur_);
        switch (t.kind) {
            case Tok::Number:
                advance(false);
                return std::make_unique<ConstNode>(Value::number(t.num, t.dec));
            case Tok::String:
                advance(false);
                return std::make_unique<ConstNode>(Value(std::move(t.text)));
            case Tok::True:
                advance(false);
                return std::make_unique<ConstNode>(Value(true));
            case Tok::False:
                advance(false);
                return std::make_unique<ConstNode>(Value(false));
            case Tok::LParen: {
                advance(true);
                NodePtr e = list_or_expr();
                expect(Tok::RParen, "')'");
                return e;
            }
            case Tok::LBrace: return brace(t.pos);
            case Tok::Macro: {
                advance(false);
                if (cur_.kind == Tok::LParen) {
                    advance(true);
                    auto args = call_args();
                    return std::make_unique<MacroCallNode>(std::move(t.macro), std::move(args));
                }
                return std::make_unique<MacroNode>(std::move(t.macro));
            }
            case Tok::MacroParen:
                cur_ = std::move(t);
                return macro_paren();
            case Tok::Name: return name_expr(t);
            default:
                lex_.fail("unexpected '" + show(t) + "'", t.pos);
        }
    }

    // &( <text expression> ): the text it gives is compiled and evaluated.
    NodePtr macro_paren() {
        advance(true);
        expect(Tok::LParen, "'('");
        NodePtr inner = list_or_expr();
        expect(Tok::RParen, "')'");
        return std::make_unique<MacroNode>(std::move(inner));
    }

    NodePtr name_expr(const Token& t) {
        advance(false);
        const std::string& n = t.text;
        if (cur_.kind == Tok::LParen) {
            advance(true);
            if (n == "IIF" || n == "IF") {
                auto args = call_args();
                if (args.size() < 1 || !args[0].expr) lex_.fail("IIF needs a condition", t.pos);
                NodePtr a = args.size() > 1 ? std::move(args[1].expr) : nullptr;
                NodePtr b = args.size() > 2 ? std::move(args[2].expr) : nullptr;
                return std::make_unique<IIfNode>(std::move(args[0].expr), std::move(a), std::move(b));
            }
            auto args = call_args();
            return std::make_unique<CallNode>(intern(n), std::move(args));
        }
        if (cur_.kind == Tok::Arrow) {
            advance(true);
            if (n == "M" || n == "MEMVAR") {
                if (cur_.kind != Tok::Name) lex_.fail("expected a variable name after M->", cur_.pos);
                Symbol* s = intern(cur_.text);
                advance(false);
                return std::make_unique<MemvarNode>(s);
            }
            if (n == "FIELD" || n == "_FIELD") {
                if (cur_.kind == Tok::Name) {
                    Symbol* s = intern(cur_.text);
                    advance(false);
                    return std::make_unique<FieldNode>(nullptr, s);
                }
                return alias_target(nullptr);
            }
            Symbol* alias = intern(n);
            if (cur_.kind == Tok::Name) return alias_target(alias);
            NodePtr inner = alias_target(alias);
            return std::make_unique<AreaExprNode>(nullptr, Value(alias->name()), std::move(inner));
        }
        if (n == "NIL") return std::make_unique<ConstNode>(Value());
        int depth = 0;
        int idx = find_local(n, depth);
        if (idx >= 0) return std::make_unique<LocalNode>(depth, idx);
        return std::make_unique<NameNode>(intern(n));
    }

    // "{" starts an array literal or a code block.
    NodePtr brace(int start) {
        advance(true);
        if (cur_.kind == Tok::Pipe) return block(start);
        std::vector<NodePtr> elems;
        if (cur_.kind == Tok::RBrace) {
            advance(false);
            return std::make_unique<ArrayNode>(std::move(elems));
        }
        for (;;) {
            if (cur_.kind == Tok::Comma || cur_.kind == Tok::RBrace)
                elems.push_back(nullptr);
            else
                elems.push_back(expr());
            if (cur_.kind == Tok::Comma) {
                advance(true);
                continue;
            }
            expect(Tok::RBrace, "'}'");
            return std::make_unique<ArrayNode>(std::move(elems));
        }
    }

    NodePtr block(int start) {
        // cur_ is the first "|"
        advance(false);
        std::vector<std::string> params;
        while (cur_.kind != Tok::Pipe) {
            if (cur_.kind != Tok::Name) lex_.fail("expected a block parameter", cur_.pos);
            params.push_back(cur_.text);
            advance(false);
            if (cur_.kind == Tok::Comma) advance(false);
            else if (cur_.kind != Tok::Pipe) lex_.fail("expected '|'", cur_.pos);
        }
        advance(true);
        scopes_.push_back(params);
        NodePtr body;
        if (cur_.kind != Tok::RBrace) body = list_or_expr();
        scopes_.pop_back();
        if (cur_.kind != Tok::RBrace) lex_.fail("expected '}'", cur_.pos);
        size_t end = lex_.pos();
        advance(false);
        std::string text(lex_.source().substr(size_t(start), end - size_t(start)));
        return std::make_unique<BlockNode>(params.size(), std::move(body), std::move(text));
    }

    Lexer lex_;
    Token cur_;
};

// ---- the cache --------------------------------------------------------------------------------

// Looked up by the text as given, without a copy of it.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
};

struct Cache {
    std::unordered_map<std::string, std::shared_ptr<const Expr>, TextHash, std::equal_to<>> map;
    size_t bytes = 0;  // of the cached texts
};

Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

// Texts built at run time (macros over changing values) could fill the cache without end; past
// this many entries, or this many bytes of text (the compiled trees grow with their texts), it
// starts again.  Expressions in use stay alive through their holders.
constexpr size_t kCacheLimit = 20000;
constexpr size_t kCacheBytes = size_t(4) << 20;

}  // namespace

Expr::Expr(std::string text, std::unique_ptr<Node> root, std::vector<Symbol*> names)
    : text_(std::move(text)), root_(std::move(root)), names_(std::move(names)) {}
Expr::~Expr() {
    root_.reset();
    for (Symbol* s : names_) release_symbol(s);
}

std::shared_ptr<const Expr> Expr::compile(std::string_view text) {
    auto& c = cache();
    auto it = c.map.find(text);
    if (it != c.map.end()) return it->second;
    std::string key(text);
    Parser p(text);
    NodePtr root = p.parse_all();
    auto e = std::make_shared<const Expr>(key, std::move(root), p.take_names());
    if (c.map.size() >= kCacheLimit || c.bytes + key.size() > kCacheBytes) {
        c.map.clear();
        c.bytes = 0;
    }
    c.bytes += key.size();
    c.map.emplace(std::move(key), e);
    return e;
}

Value Expr::eval() const {
    // Blocks made while evaluating keep this expression (which owns their nodes) alive.
    ExprScope in_expr(this);
    EnvScope scope(nullptr);
    return root_->eval();
}

bool Expr::calls_user_function() const { return root_->calls_user_function(); }

Value eval_text(std::string_view text) { return Expr::compile(text)->eval(); }

BlockRef compile_block(std::string_view text) {
    std::string t = trim(text);
    if (t.size() < 2 || t.front() != '{' || t.find('|') == std::string::npos)
        t = "{||" + t + "}";
    Value v = eval_text(t);
    if (!v.is_block()) throw Error(ErrCode::Syntax, "not a code block", t);
    return v.block();
}

Value eval_block(const Value& block, std::initializer_list<Value> args) {
    if (!block.is_block()) throw Error(ErrCode::Arg, "argument error", "EVAL of a non-block");
    std::vector<Value> a(args);
    return block.block()->eval(a);
}

std::string type_of_text(std::string_view text) {
    std::shared_ptr<const Expr> e;
    try {
        e = Expr::compile(text);
    } catch (const Error&) {
        return "UE";
    }
    if (e->calls_user_function()) return "UI";
    try {
        Value v = e->eval();
        return std::string(1, v.type_letter());
    } catch (const Error&) {
        return "U";
    }
}

void set_workarea_hooks(WorkAreaHooks* h) { g_hooks = h; }
WorkAreaHooks* workarea_hooks() { return g_hooks; }

}  // namespace xb
