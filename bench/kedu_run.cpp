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

#include "kedu_company.h"

namespace {

namespace fs = std::filesystem;

using bench::Company;

// Held at namespace level and dropped by main before the program's static objects go: the
// company closes its tables and the console it drew on, and removes its folder.
std::unique_ptr<Company> g_company;

Company& company(int employees) {
    auto& c = g_company;
    if (!c || c->size != employees) {
        c.reset();
        c = std::make_unique<Company>(employees, "kedu");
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

double sys_seconds(const rusage& u) { return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6; }

void BM_KeduRun(benchmark::State& state) {
    Company& c = company(int(state.range(0)));
    double peak = 0;
    rusage before{}, after{};
    for (auto _ : state) {
        reset_peak();
        ::getrusage(RUSAGE_SELF, &before);
        bench::run_declarations(c);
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
