// Evaluation of compiled, cached expressions: a call of a registered function with a field
// argument and a text literal, and a memory-variable lookup.
#include <benchmark/benchmark.h>

#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"

namespace {

// A work area with one field, enough to exercise the field path of a bare name.
class OneField : public xb::WorkAreaHooks {
public:
    xb::Symbol* field = xb::intern("NAZWISKO");
    xb::Value value{std::string("Kowalski            ")};
    bool get_field(const xb::Symbol*, const xb::Symbol* f, xb::Value& out) override {
        if (f != field) return false;
        out = value;
        return true;
    }
    bool put_field(const xb::Symbol*, const xb::Symbol*, const xb::Value&) override { return false; }
    int select_for_eval(const xb::Value&) override { return 0; }
    void restore_area(int) override {}
};

xb::Value B_JOIN(xb::Args& a) {
    const auto& x = a[0].text();
    return xb::Value(static_cast<double>(x.size() + a[1].text().size()), 0);
}
const xb::Registrar reg{{{"B_JOIN", B_JOIN}}};

void BM_CallWithFieldAndLiteral(benchmark::State& state) {
    OneField hooks;
    xb::set_workarea_hooks(&hooks);
    auto e = xb::Expr::compile("B_JOIN(nazwisko, \"03---3\")");
    for (auto _ : state) benchmark::DoNotOptimize(e->eval());
    xb::set_workarea_hooks(nullptr);
}
BENCHMARK(BM_CallWithFieldAndLiteral);

void BM_MemvarLookup(benchmark::State& state) {
    xb::Frame frame;
    xb::declare_private("kdu_dir", xb::Value("C:\\KEDU\\"));
    auto e = xb::Expr::compile("kdu_dir");
    for (auto _ : state) benchmark::DoNotOptimize(e->eval());
}
BENCHMARK(BM_MemvarLookup);

void BM_CompileCached(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(xb::Expr::compile("zn_form + STR(kolej_blok, 3)"));
}
BENCHMARK(BM_CompileCached);

}  // namespace
