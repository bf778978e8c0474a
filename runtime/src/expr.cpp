// Placeholder until the macro compiler lands.
#include "xb/expr.h"

namespace xb {
class Node {};
Expr::Expr(std::string text, std::unique_ptr<Node> root) : text_(std::move(text)), root_(std::move(root)) {}
Expr::~Expr() = default;
std::shared_ptr<const Expr> Expr::compile(std::string_view text) {
    throw Error(ErrCode::Unsupported, "not yet", std::string(text));
}
Value Expr::eval() const { return {}; }
bool Expr::calls_user_function() const { return false; }
Value eval_text(std::string_view text) { return Expr::compile(text)->eval(); }
namespace { WorkAreaHooks* g_hooks = nullptr; }
void set_workarea_hooks(WorkAreaHooks* h) { g_hooks = h; }
WorkAreaHooks* workarea_hooks() { return g_hooks; }
}  // namespace xb
