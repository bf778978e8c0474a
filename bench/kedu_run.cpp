// The whole monthly declaration run of the XML export driver over a generated company of
// 1,000, 10,000 and 20,000 employees: DRA, RCA and RSA for all employees (range 1), May 2024,
// written into a folder of the installation, as PISZXML writes them once its dialogs are done
// (the driver's writing core: the run context, the tables, the documents, the run report).
// The screen is the virtual console: the notes and progress bars of the run are drawn into
// memory.  Reported: seconds per run (the benchmark's time), employees per second, peak_MB,
// the peak resident memory of the process during the run (reset before each run), and the
// kernel's share of the run: minor_faults (page faults) and sys_s (system time, seconds).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sources/daj_rsa.h"
#include "demo/demo.h"
#include "kedu_xml/piszxml_eksport.h"
#include "startup/viadur.h"
#include "xb/con/virtual.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace {

namespace fs = std::filesystem;

xb::Value quiet(xb::Args&) { return {}; }

struct Company {
    std::string dir;
    int size;
    std::unique_ptr<xb::con::VirtualConsole> console;
    std::unique_ptr<xb::Frame> frame;
    explicit Company(int employees) : size(employees) {
        dir = "/tmp/xb_bench_kedu_" + std::to_string(::getpid());
        fs::remove_all(dir);
        suite::DemoOptions o;
        o.employees = employees;
        o.today = xb::ymd_to_jd(2024, 6, 20);
        suite::create_demo_installation(dir, o);
        fs::current_path(dir);
        console = std::make_unique<xb::con::VirtualConsole>();
        frame = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir);
        viadur::declare_program_variables();
        xb::call("INI_FIRM");
        xb::call("INICJUJ", {xb::Value(true)});
        xb::set_var("qyr_data", xb::Value::date(o.today));
        // The run report and messages are not shown: the run goes on without a key.
        xb::register_function("MK_VIEWER", quiet);
        xb::register_function("KOM3", quiet);
        fs::create_directories(dir + "/OUT");
        xb::set_var("kdu_dir", xb::Value(dir + "/OUT"));
    }
    ~Company() {
        frame.reset();
        xb::close_all_areas();
        console.reset();
        fs::current_path("/tmp");
        fs::remove_all(dir);
    }
};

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

double peak_mb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One run of the driver's writing core: DRA, RCA and RSA over every employee.
void run_declarations(Company& c) {
    xb::Frame frame;
    viadur::declare_xml_run();
    if (!viadur::open_xml_tables()) std::abort();
    const int month = suite::month_value(2024, 5);
    xb::set_var("_wybor", xb::Value::array({xb::Value("DRA"), xb::Value("RCA"), xb::Value("RSA")}));
    xb::set_var("kedu_mies", xb::Value(month));
    xb::set_var("kedu_m_arch", xb::Value(month));
    xb::set_var("kedu_mppk_arch", xb::Value(month));
    for (const char* f : {"DRA", "RCA", "RSA"}) fs::remove(c.dir + "/OUT/" + f + ".XML");
    viadur::write_xml_documents();
    viadur::close_xml_tables();
}

double sys_seconds(const rusage& u) { return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6; }

void BM_KeduRun(benchmark::State& state) {
    Company& c = company(int(state.range(0)));
    double peak = 0;
    rusage before{}, after{};
    for (auto _ : state) {
        reset_peak();
        ::getrusage(RUSAGE_SELF, &before);
        run_declarations(c);
        ::getrusage(RUSAGE_SELF, &after);
        peak = std::max(peak, peak_mb());
    }
    // The kernel's share of the (last) run: page faults and system calls.
    state.counters["minor_faults"] = double(after.ru_minflt - before.ru_minflt);
    state.counters["sys_s"] = sys_seconds(after) - sys_seconds(before);
    for (const char* f : {"DRA", "RCA", "RSA"})
        if (!fs::exists(c.dir + "/OUT/" + f + ".XML")) state.SkipWithError("a file was not written");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_MB"] = peak;
    state.counters["RCA_MB"] = double(fs::file_size(c.dir + "/OUT/RCA.XML")) / 1e6;
}
BENCHMARK(BM_KeduRun)->Arg(1000)->Arg(10000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_company.reset();
    benchmark::Shutdown();
    return 0;
}
