// The RSA work table over a generated company of 10,000 employees (and, to compare, of 1,000):
// for each employee in turn the table is made (ROB_RSA) and filled (LADUJ_RSA) for the last
// closed month, as the block writer does before an RSA block.  items_per_second is employees
// per second.  The absences and the calendar of one employee are reached by a seek of the
// employee and month in their orders, so the rate does not fall with the size of the company
// (the calendar of the larger one holds 310,000 days).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "sources/daj_rsa.h"
#include "demo/demo.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace {

constexpr int kEmployees = 10000;

struct Company {
    std::string dir;
    int size;
    std::unique_ptr<xb::Frame> frame;
    explicit Company(int employees) : size(employees) {
        dir = "/tmp/xb_bench_rsa_" + std::to_string(::getpid());
        suite::DemoOptions o;
        o.employees = employees;
        o.today = xb::ymd_to_jd(2024, 6, 20);
        suite::create_demo_installation(dir, o);
        std::filesystem::current_path(dir);
        frame = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir);
        xb::call("INI_FIRM");
        if (!suite::open_set("MAIN | NIEOBEC | SLOWNIK | KODY_NO | CZAS_P | KEDUDANE | ARCHIW", "SSSSSSS"))
            std::abort();
        int month = suite::month_value(2024, 5);
        xb::declare_private("kedu_mies", xb::Value(month));
        xb::declare_private("kedu_m_arch", xb::Value(month));
        xb::declare_private("kdu_dni", xb::Value(2));
        xb::declare_private("kdu_kod140", xb::Value(false));
        xb::select_area("main");
        xb::current_area().go_top();
    }
    ~Company() {
        viadur::drop_rsa_table();
        frame.reset();
        xb::close_all_areas();
        std::filesystem::current_path("/tmp");
        std::filesystem::remove_all(dir);
    }
};

// The company of the given size, made when another one (or none) is open.
Company& company(int employees = kEmployees) {
    static std::unique_ptr<Company> c;
    if (!c || c->size != employees) {
        c.reset();
        c = std::make_unique<Company>(employees);
    }
    return *c;
}

// The next employee of main, from the top again after the last.
void next_employee(xb::WorkArea& main) {
    main.skip(1);
    if (main.eof()) main.go_top();
}

void BM_RsaTablePerEmployee(benchmark::State& state) {
    company(int(state.range(0)));
    xb::WorkArea& main = *xb::find_area("main");
    long rows = 0;
    for (auto _ : state) {
        if (!viadur::rob_rsa()) state.SkipWithError("ROB_RSA failed");
        if (viadur::laduj_rsa(false)) rows += long(xb::find_area("tmp_rsa")->reccount());
        next_employee(main);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows_per_employee"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_RsaTablePerEmployee)->Arg(1000)->Arg(kEmployees)->Unit(benchmark::kMicrosecond);

// Filling only (the table kept open), the RGA variant.
void BM_RsaFillRga(benchmark::State& state) {
    company();
    xb::WorkArea& main = *xb::find_area("main");
    if (!viadur::rob_rsa()) state.SkipWithError("ROB_RSA failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(viadur::laduj_rsa(true));
        next_employee(main);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RsaFillRga)->Unit(benchmark::kMicrosecond);

}  // namespace
