// The declaration run of a generated company of 1,000, 10,000 and 20,000 employees: the
// document writer (PISZ_FORM_XML) writes DRA, RCA and RSA over every employee (range 1), with
// the run context that the XML export driver prepares (its private variables, the declaration
// tables and personnel tables open shared, keduform under its first order, main under the name
// order, the driver's walk over the employees).  BM_DeclarationRun is the whole run, BM_Form
// one form.  Counters: seconds_per_run, us_per_employee, maxrss_MB (the process's peak
// resident memory so far, the making of the company included: the sizes run in increasing
// order, so it is the peak of the largest company yet), run_rss_growth_MB (how far the run
// itself raised that peak) and bytes (the documents written).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sources/daj_rsa.h"
#include "demo/demo.h"
#include "kedu_xml/piszxml_dok.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xml_builder.h"
#include "xzovant/xzovant.h"
#include "xml_run.h"

namespace {

namespace fs = std::filesystem;

xb::Value silent(xb::Args&) { return {}; }

struct Company {
    std::string dir;
    int size;
    std::unique_ptr<xb::Frame> frame;
    explicit Company(int employees) : size(employees) {
        dir = "/tmp/xb_bench_kedu_" + std::to_string(::getpid());
        fs::remove_all(dir);
        suite::DemoOptions o;
        o.employees = employees;
        o.today = xb::ymd_to_jd(2024, 6, 20);
        suite::create_demo_installation(dir, o);
        fs::create_directories(dir + "/OUT");
        fs::current_path(dir);
        // No message window may wait for a key in a benchmark.
        xb::register_function("KOM3", silent);
        xb::register_function("MK_VIEWER", silent);
        frame = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir);
        xb::call("INI_FIRM");
        xbtest::open_declaration_tables();
        xbtest::declare_xml_run(dir + "/OUT", suite::month_value(2024, 5));
        xb::set_var("qyr_data", xb::Value::date(xb::ymd_to_jd(2024, 6, 20)));
    }
    ~Company() {
        viadur::drop_rsa_table();
        suite::ie_destroy();
        frame.reset();
        xb::close_all_areas();
        fs::current_path("/tmp");
        fs::remove_all(dir);
    }

    uintmax_t output_bytes(const std::vector<std::string>& forms) const {
        uintmax_t n = 0;
        for (const auto& form : forms) {
            std::error_code ec;
            uintmax_t s = fs::file_size(dir + "/OUT/" + form + ".XML", ec);
            if (!ec) n += s;
        }
        return n;
    }
};

// The company of the given size, made when another one (or none) is open.
// Held at namespace level and dropped by main before the program's static objects go: the
// company closes its tables and the console it drew on, and removes its folder.
std::unique_ptr<Company> g_company;

Company& company(int employees) {
    auto& c = g_company;
    if (!c || c->size != employees) {
        c.reset();
        c = std::make_unique<Company>(employees);
    }
    return *c;
}

double maxrss_mb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void run_forms(benchmark::State& state, const std::vector<std::string>& forms) {
    Company& c = company(int(state.range(0)));
    const double rss_before = maxrss_mb();
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const auto& form : forms) xbtest::write_xml_form(form);
        viadur::drop_rsa_table();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    uintmax_t bytes = c.output_bytes(forms);
    if (bytes == 0) state.SkipWithError("no document written");
    double per_run = seconds / double(state.iterations());
    state.counters["seconds_per_run"] = per_run;
    state.counters["us_per_employee"] = per_run * 1e6 / double(c.size);
    state.counters["maxrss_MB"] = maxrss_mb();
    state.counters["run_rss_growth_MB"] = maxrss_mb() - rss_before;
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * c.size);
}

void BM_DeclarationRun(benchmark::State& state) { run_forms(state, {"DRA", "RCA", "RSA"}); }
BENCHMARK(BM_DeclarationRun)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

const char* const kForms[] = {"DRA", "RCA", "RSA"};

void BM_Form(benchmark::State& state) {
    const char* form = kForms[state.range(1)];
    state.SetLabel(form);
    run_forms(state, {form});
}
BENCHMARK(BM_Form)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_company.reset();
    benchmark::Shutdown();
    return 0;
}
