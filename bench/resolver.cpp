// The form-field resolver over a generated company of 10,000 employees: a declaration writer's
// mix of ids per employee (table fields, field functions, dictionary-coded personnel fields, an
// employee's and the payer's payroll data of the archive).  items_per_second is resolutions per
// second.  Every source is reached by a seek in its table's controlling order, so the rate does
// not fall with the size of the company.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "demo/demo.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace {

constexpr int kEmployees = 10000;

// The installation, opened once for every benchmark of the program.
struct Company {
    std::string dir;
    std::unique_ptr<xb::Frame> frame;
    Company() {
        dir = "/tmp/xb_bench_resolver_" + std::to_string(::getpid());
        suite::DemoOptions o;
        o.employees = kEmployees;
        o.today = xb::ymd_to_jd(2024, 6, 20);
        suite::create_demo_installation(dir, o);
        std::filesystem::current_path(dir);
        frame = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir);
        if (!suite::open_set("KEDUDANE | MAIN | MAIN_2 | ARCHIW | SLOWNIK | KEDUMAIN | KEDUFORM | "
                             "KEDUBXML | KEDUZAKL | KDR_ZATR | KDR_RODZ",
                             "SSSSSSSSSSS"))
            std::abort();
        int month = suite::month_value(2024, 6);
        xb::declare_private("kedu_mies", xb::Value(month));
        xb::declare_private("kedu_m_arch", xb::Value(month));
        xb::declare_private("kdu_xml", xb::Value(true));
        xb::declare_private("kdu_zuadok", xb::Value(true));
        xb::declare_private("kdu_zuanip", xb::Value(true));
        xb::select_area("main");
        xb::current_area().go_top();
    }
    ~Company() {
        frame.reset();
        xb::close_all_areas();
        std::filesystem::current_path("/tmp");
        std::filesystem::remove_all(dir);
    }
};

Company& company() {
    static Company c;
    return c;
}

// The next employee, with the rows the block writer positions for it.
void next_employee() {
    xb::WorkArea& m = *xb::find_area("main");
    m.skip(1);
    if (m.eof()) m.go_top();
    xb::Value nr = m.get("nr_prac");
    for (const char* a : {"main_2", "kedumain", "kdr_zatr"}) xb::find_area(a)->seek(nr);
}

void run(benchmark::State& state, const std::vector<const char*>& ids) {
    company();
    std::vector<xb::Value> keys(ids.begin(), ids.end());
    int64_t n = 0;
    for (auto _ : state) {
        next_employee();
        for (const auto& k : keys) benchmark::DoNotOptimize(viadur::daj(k));
        n += int64_t(keys.size());
    }
    state.SetItemsProcessed(n);
}

// A writer's mix: identity, title codes, working time, payroll data, identifier type.
void BM_ResolveMix(benchmark::State& state) {
    run(state, {"030001", "030002", "030005", "030006", "030007", "030004", "050014", "050017",
                "050020", "050021", "830029", "830030", "010020", "800001"});
}
BENCHMARK(BM_ResolveMix);

void BM_ResolveTableField(benchmark::State& state) { run(state, {"030001", "030007"}); }
BENCHMARK(BM_ResolveTableField);

void BM_ResolveDictionaryField(benchmark::State& state) { run(state, {"050014", "050020"}); }
BENCHMARK(BM_ResolveDictionaryField);

void BM_ResolveArchive(benchmark::State& state) { run(state, {"830029", "010020"}); }
BENCHMARK(BM_ResolveArchive);

void BM_ResolveFieldFunction(benchmark::State& state) { run(state, {"030004", "800002"}); }
BENCHMARK(BM_ResolveFieldFunction);

}  // namespace
