// The macro compiler: expressions held in text (field functions of the form-definition data,
// index keys, filters, code blocks built from text, update-script lines) are compiled once,
// cached by their text, and evaluated many times.
//
//     auto e = xb::Expr::compile("DAJ('03---3') + ' ' + nazwisko");
//     xb::Value v = e->eval();
//     xb::Value w = xb::eval_text("kdu_dir");          // &-macro of a text
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xb/error.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace xb {

class Node;

class Expr : public std::enable_shared_from_this<Expr> {
public:
    // Compiles (or takes from the cache); raises Error(Syntax) with the position.
    static std::shared_ptr<const Expr> compile(std::string_view text);
    Value eval() const;
    const std::string& text() const { return text_; }
    // True when the expression calls a function that is not the runtime's own (TYPE gives "UI").
    bool calls_user_function() const;

    // root: the compiled tree; names: the symbols it points at, each held once (released when
    // the expression is freed).
    Expr(std::string text, std::unique_ptr<Node> root, std::vector<Symbol*> names = {});
    ~Expr();

private:
    std::string text_;
    std::unique_ptr<Node> root_;
    std::vector<Symbol*> names_;
};
using ExprRef = std::shared_ptr<const Expr>;

// Compiles and evaluates a text (the & operator on a text).
Value eval_text(std::string_view text);
// A code block from a text "{|a| ...}" (or a bare expression, made into a block).
BlockRef compile_block(std::string_view text);
// Evaluates a code block with arguments; raises when v is not a block.
Value eval_block(const Value& block, std::initializer_list<Value> args = {});
// TYPE(text): the type letter of the evaluated text without raising: "U" undefined, "UE" syntax
// error, "UI" when it calls a function that is not the runtime's own.
std::string type_of_text(std::string_view text);

// ---- the table layer's hook ---------------------------------------------------------------------
// The expression evaluator does not know tables.  The table layer installs this interface to
// resolve fields and aliases.  Names come interned (upper case).
class WorkAreaHooks {
public:
    virtual ~WorkAreaHooks() = default;
    // Field of the selected area (alias == nullptr) or of the area with that alias.  Returns
    // false when the area has no such field; raises NoAlias when the alias is not in use.
    virtual bool get_field(const Symbol* alias, const Symbol* field, Value& out) = 0;
    virtual bool put_field(const Symbol* alias, const Symbol* field, const Value& v) = 0;
    // Selects the area named by an alias text or an area number (for alias->(expr) and
    // (expr)->field), returning a token to give back to restore_area.
    virtual int select_for_eval(const Value& alias_or_number) = 0;
    virtual void restore_area(int token) = 0;
};
void set_workarea_hooks(WorkAreaHooks* hooks);
WorkAreaHooks* workarea_hooks();

}  // namespace xb
