// The PPK registration (file kind 21, format 17) of a generated company of 10,000 employees,
// everyone at "Z" (as when a company starts PPK), beside the monthly declarations DRA, RCA and
// RSA of the same company (the run of bench_kedu_run).  The registration is the file run
// IMEKPPK as the participant browse's F8 starts it, its dialogs answered as a clerk accepts
// them (no generator, no re-send, export number 1, today's generation date, the proposed name):
// the record file, the step's journal, the file, the statuses "W", the PPK_RAP row and the
// journal entries.  Reported: seconds per run (the benchmark's time); registered, the people set
// "W" by the run; fdatasyncs, the fdatasync calls of the run (the statuses are made durable
// together: they do not grow with the people registered).  Between runs, outside the time,
// everyone goes back to "Z" and the file is removed.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "kedu_company.h"
#include "ppk_register/ppk.h"
#include "xb/con/console.h"

namespace {
std::atomic<long> g_fdatasyncs{0};
}  // namespace

// The system's fdatasync, counted: the program's own calls come here before the system's.
extern "C" int fdatasync(int fd) {
    g_fdatasyncs.fetch_add(1);
    return int(::syscall(SYS_fdatasync, fd));
}

namespace {

namespace fs = std::filesystem;

using bench::Company;

// The clerk's answers: "Nie" to the questions, every entry and the file name kept as offered.
xb::Value answer_no(xb::Args&) {
    xb::con::set_last_key(13);
    return xb::Value(false);
}
xb::Value entry_kept(xb::Args&) {
    xb::con::set_last_key(13);
    return xb::Value(false);
}
xb::Value name_kept(xb::Args& a) {
    a.set_ref(3, xb::Value(a[3].as_text() + a[4].as_text()));
    return xb::Value(true);
}

std::unique_ptr<Company> g_company;

// The company with everyone at "Z" (no registration date) and no registration file; the people
// that were "W" before.
long everyone_to_register(Company& c) {
    for (const auto& e : fs::directory_iterator(c.dir))
        if (e.path().filename().string().rfind("RE", 0) == 0 && e.path().extension() == ".csv")
            fs::remove(e.path());
    long registered = 0;
    if (!suite::open_set("MAIN", "E")) std::abort();
    xb::select_area("main");
    xb::WorkArea& m = xb::current_area();
    for (m.go_top(); !m.eof(); m.skip(1)) {
        registered += m.get("ppk").as_text() == "W";
        m.put("ppk", xb::Value("Z"));
        m.put("data_z_ppk", xb::Value::date(0));
    }
    m.commit();
    xb::close_all_areas();
    return registered;
}

Company& company(int employees) {
    if (!g_company || g_company->size != employees) {
        g_company.reset();
        g_company = std::make_unique<Company>(employees, "ppk");
        for (const auto& [name, f] : {std::pair<const char*, xb::NativeFn>{"DECYZJA", answer_no},
                                      {"READ_PAR", entry_kept},
                                      {"ZBIOR_O", name_kept},
                                      {"SKONCZYLEM", bench::quiet},
                                      {"PRZERWANIE", answer_no}})
            xb::register_function(name, f);
        xb::set_var("qyroperator", xb::Value("ADMIN"));
        xb::set_var("kdu_dirppk", xb::Value(""));
        everyone_to_register(*g_company);
    }
    return *g_company;
}

// One registration, with the tables and code tables the register's entry leaves for it.
void run_registration() {
    xb::Frame frame;
    if (!suite::open_set("KEDUDANE | MAIN | MAIN_2 | SLOWNIK | ARCHIW | DANE_WE", "SSSSSS") ||
        !suite::open_set("PRZEDS | PPK_RAP | BAZY_KD", "SSS"))
        std::abort();
    xb::declare_private("kedu_m_arch", xb::Value(suite::month_value(2024, 5)));
    xb::declare_private("lok_alfa", xb::Value(true));
    xb::declare_private("t_proc_ppk", viadur::ppk_processes());
    xb::declare_private("t_inst_ppk", viadur::ppk_institutions());
    xb::declare_private("t_typ_tran", viadur::ppk_transfer_kinds("ZOVANT"));
    xb::declare_private("t_typ_anon", viadur::ppk_anonymisation_kinds());
    xb::declare_private("t_typ_dekl", viadur::ppk_declaration_kinds());
    xb::call("IMEKPPK", {xb::Value(21), xb::Value(17)});
    xb::close_all_areas();
}

void BM_Registration(benchmark::State& state) {
    Company& c = company(int(state.range(0)));
    long syncs = 0, registered = 0;
    for (auto _ : state) {
        const long before = g_fdatasyncs.load();
        run_registration();
        syncs = g_fdatasyncs.load() - before;
        state.PauseTiming();
        registered = everyone_to_register(c);
        state.ResumeTiming();
    }
    if (registered != state.range(0)) state.SkipWithError("not everyone was registered");
    state.counters["registered"] = double(registered);
    state.counters["fdatasyncs"] = double(syncs);
}

void BM_Declarations(benchmark::State& state) {
    Company& c = company(int(state.range(0)));
    for (auto _ : state) bench::run_declarations(c);
    for (const char* f : {"DRA", "RCA", "RSA"})
        if (!fs::exists(c.dir + "/OUT/" + f + ".XML"))
            state.SkipWithError("a file was not written");
}

BENCHMARK(BM_Registration)->Arg(100)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Declarations)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_company.reset();
    benchmark::Shutdown();
    return 0;
}
