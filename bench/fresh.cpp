// The table engine as the suite's programs meet it: every measurement in a fresh process (a fork
// of this one, which itself never opens a table), on tables of 200,000 and 2,000,000 records of
// seven fields (C30, C20, C11, N12.2, D, L, N5.2) with an index file of three tags (PESEL C11,
// NAZWISKO+IMIE C30+C20, KWOTA N12.2).  The tables are made once in a temporary folder that is
// removed at the end.  Each figure is the median of several runs (XB_FRESH_RUNS, default 5) of the
// CPU time the child process spent, reported as counters:
//   open_ms          USE with the production index, the order set and the first SEEK
//   Mps              millions of skips per second over the whole table, first pass
//   per_s            records appended per second (APPEND BLANK, three fields, UNLOCK; with a
//                    second argument 1 also COMMIT), CPU time; wall_per_s the same on the clock,
//                    the close included (the syncs of COMMIT and close wait for the disk)
//   Mkeys_s, peak_MB keys per second of INDEX ON, and the peak resident memory of the process
//   base_MB          during it (VmHWM reset just before) and before it
//   us               a SEEK right after another process appended a record
//   rss_MB, anon_MB  the resident and the anonymous resident memory of a process with a table
//                    open and its three orders in use (skips in each, 4,096 seeks)
// The Started benchmarks measure open + first seek, a build and the memory of a table in use in a program
// started anew (fresh_probe, beside this program): there nothing of the libraries' pages is
// mapped yet beyond what its own start touched, while a fork of this process maps every page of
// a library again at its first touch (the kernel does not copy those mappings), so the forked
// figures are the harsher ones.  process_ms: the CPU time of the whole started program (exec,
// loading the libraries, the step measured, exit).
// bench_cdx holds the same operations measured warm, repeated in one process.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "probe/fresh_common.h"
#include "xb/dbf.h"
#include "xb/workarea.h"

namespace {

namespace fs = std::filesystem;
using fresh::pesel_of;
using fresh::cpu_now;
using fresh::minor_faults;
using fresh::status_mb;

int runs() {
    const char* r = std::getenv("XB_FRESH_RUNS");
    int n = r ? std::atoi(r) : 5;
    return std::max(1, n);
}

void reset_peak() {
    std::ofstream c("/proc/self/clear_refs");
    c << "5";
}

// The temporary folder of the tables; XB_FRESH_DIR names a folder to use instead, kept (with
// its tables, made once) for the next run.
const std::string& folder() {
    static std::string dir = []() -> std::string {
        if (const char* d = std::getenv("XB_FRESH_DIR")) {
            fs::create_directories(d);
            return d;
        }
        char tmpl[] = "/tmp/xb_fresh_XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        std::string d = tmpl;
        static std::string keep = d;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(keep, ec);
        });
        return d;
    }();
    return dir;
}

// A forked child that runs `child` with the write end of a pipe (it must end with _exit or exec);
// what it wrote, its wait status and its resource use.
struct Forked {
    std::string out;
    int status = 0;
    rusage ru{};
};
Forked run_forked(const std::function<void(int fd)>& child) {
    int p[2];
    if (::pipe(p) != 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::close(p[0]);
        child(p[1]);
        ::_exit(3);
    }
    ::close(p[1]);
    Forked r;
    char buf[4096];
    ssize_t k;
    while ((k = ::read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(k));
    ::close(p[0]);
    ::wait4(pid, &r.status, 0, &r.ru);
    return r;
}

bool exited_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Runs f in a child process; the doubles it answers come back through a pipe.
std::vector<double> in_child(const std::function<std::vector<double>()>& f) {
    Forked c = run_forked([&](int fd) {
        std::vector<double> r;
        try {
            r = f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            ::_exit(2);
        }
        xb::close_all_areas();
        size_t bytes = r.size() * sizeof(double);
        if (bytes && ::write(fd, r.data(), bytes) != ssize_t(bytes)) ::_exit(3);
        ::_exit(0);
    });
    std::vector<double> r(c.out.size() / sizeof(double));
    std::memcpy(r.data(), c.out.data(), r.size() * sizeof(double));
    if (!exited_well(c.status) || r.empty() || c.out.size() % sizeof(double)) {
        std::fprintf(stderr, "a measuring process failed\n");
        std::abort();
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The median of each figure over n runs of one.
std::vector<double> median_of_runs(int n, const std::function<std::vector<double>()>& one) {
    std::vector<std::vector<double>> all;
    for (int i = 0; i < n; ++i) all.push_back(one());
    std::vector<double> m;
    for (size_t k = 0; k < all[0].size(); ++k) {
        std::vector<double> col;
        for (auto& r : all) col.push_back(r[k]);
        m.push_back(median(col));
    }
    return m;
}

// Medians over the runs of each figure a child answers.
std::vector<double> medians(int n, const std::function<std::vector<double>()>& f) {
    return median_of_runs(n, [&] { return in_child(f); });
}

void open(const std::string& path, bool shared) {
    xb::UseOptions o;
    o.shared = shared;
    o.orders = fresh::tags();
    if (!xb::use_table(path, o)) throw std::runtime_error("cannot open " + path);
}

// The table of n records with its index file (made by a child process).
const std::string& table(long n) {
    static std::map<long, std::string> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    std::string path = folder() + "/t" + std::to_string(n) + ".dbf";
    if (std::getenv("XB_FRESH_DIR") && fs::exists(path) && fs::exists(path.substr(0, path.size() - 4) + ".cdx")) {
        made[n] = path;
        return made[n];
    }
    in_child([&] {
        xb::DbfFile::create(path, {{"NAZWISKO", 'C', 30}, {"IMIE", 'C', 20}, {"PESEL", 'C', 11},
                                   {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8}, {"OK", 'L', 1},
                                   {"STAWKA", 'N', 5, 2}});
        auto f = xb::DbfFile::open(path, false, false);
        const auto& fl = f->fields();
        std::mt19937 rng(7);
        std::vector<uint8_t> buf;
        FILE* out = std::fopen(path.c_str(), "r+b");
        std::fseek(out, long(f->header_len()), SEEK_SET);
        for (long i = 0; i < n; ++i) {
            std::vector<uint8_t> rec = f->blank_record();
            xb::store_field(*f, fl[0], rec.data(), xb::Value("Nazwisko" + std::to_string(rng() % 50000)));
            xb::store_field(*f, fl[1], rec.data(), xb::Value("Imie" + std::to_string(i % 300)));
            xb::store_field(*f, fl[2], rec.data(), xb::Value(pesel_of(i)));
            xb::store_field(*f, fl[3], rec.data(), xb::Value::number((long(rng() % 20000000) - 10000000) / 100.0, 2));
            xb::store_field(*f, fl[4], rec.data(), xb::Value::date(xb::ymd_to_jd(2000 + int(i % 25), 1 + int(i % 12), 1 + int(i % 28))));
            xb::store_field(*f, fl[5], rec.data(), xb::Value(i % 2 == 0));
            xb::store_field(*f, fl[6], rec.data(), xb::Value::number(double(i % 9999) / 100.0, 2));
            buf.insert(buf.end(), rec.begin(), rec.end());
            if (buf.size() > (8u << 20)) {
                std::fwrite(buf.data(), 1, buf.size(), out);
                buf.clear();
            }
        }
        buf.push_back(0x1A);
        std::fwrite(buf.data(), 1, buf.size(), out);
        uint8_t cnt[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        std::fseek(out, 4, SEEK_SET);
        std::fwrite(cnt, 1, 4, out);
        std::fclose(out);
        f.reset();
        open(path, false);  // builds the index file
        xb::close_all_areas();
        return std::vector<double>{1};
    });
    made[n] = path;
    return made[n];
}

// A copy of the table and its index file, to change.
std::string copy_of(long n, const char* what) {
    const std::string& src = table(n);
    std::string base = src.substr(0, src.size() - 4);
    std::string dst = base + "_" + what + ".dbf";
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    fs::copy_file(base + ".cdx", dst.substr(0, dst.size() - 4) + ".cdx", fs::copy_options::overwrite_existing);
    return dst;
}

void remove_copy(const std::string& dbf) {
    std::error_code ec;
    fs::remove(dbf, ec);
    fs::remove(dbf.substr(0, dbf.size() - 4) + ".cdx", ec);
}

void put_counters(benchmark::State& state, const std::vector<std::string>& names, const std::vector<double>& v) {
    for (size_t i = 0; i < names.size() && i < v.size(); ++i) state.counters[names[i]] = v[i];
}

void BM_FreshOpenFirstSeek(benchmark::State& state) {
    long n = state.range(0);
    bool shared = state.range(1);
    const std::string& path = table(n);
    for (auto _ : state) {
        int k = 0;
        auto m = medians(runs() * 2 + 1, [&] {
            std::mt19937 rng(unsigned(::getpid()));
            xb::Value key(pesel_of(long(rng() % uint32_t(n))));
            long f0 = minor_faults();
            double t0 = cpu_now();
            open(path, shared);
            xb::WorkArea& a = xb::current_area();
            a.set_order(1);
            bool f = a.seek(key);
            double t = cpu_now() - t0;
            long faults = minor_faults() - f0;
            if (!f) throw std::runtime_error("key not found");
            return std::vector<double>{t * 1e3, double(faults)};
        });
        (void)k;
        put_counters(state, {"open_ms", "faults"}, m);
    }
}
BENCHMARK(BM_FreshOpenFirstSeek)->Args({200000, 0})->Args({200000, 1})->Args({2000000, 0})->Args({2000000, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// Skips over the whole table, the first pass of a fresh process: natural order (shared, no
// field read) or the order PESEL (exclusive).
void BM_FreshSkip(benchmark::State& state) {
    long n = state.range(0);
    bool ordered = state.range(1);
    const std::string& path = table(n);
    for (auto _ : state) {
        auto m = medians(runs(), [&] {
            open(path, !ordered);
            xb::WorkArea& a = xb::current_area();
            if (ordered) a.set_order(1);
            double t0 = cpu_now();
            a.go_top();
            long k = 0;
            while (!a.eof()) {
                a.skip(1);
                ++k;
            }
            double t = cpu_now() - t0;
            if (k != n) throw std::runtime_error("skipped " + std::to_string(k));
            return std::vector<double>{double(k) / t / 1e6};
        });
        put_counters(state, {"Mps"}, m);
    }
}
BENCHMARK(BM_FreshSkip)->Args({200000, 0})->Args({2000000, 0})->Args({200000, 1})->Args({2000000, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// 5,000 records appended in shared use, each with its three keys, one process; the second
// argument 1: a COMMIT after each record (which makes the table and the index durable).
// per_s counts the CPU time of the appends; wall_per_s the time on the clock of the appends and
// the close (the syncs of COMMIT and of the close wait for the disk).
void BM_FreshAppendShared(benchmark::State& state) {
    long n = state.range(0);
    bool commit = state.range(1) != 0;
    std::string path = copy_of(n, "app");
    for (auto _ : state) {
        auto m = medians(runs(), [&] {
            std::mt19937 rng(unsigned(::getpid()));
            open(path, true);
            xb::WorkArea& a = xb::current_area();
            a.set_order(1);
            double t0 = cpu_now();
            timespec w0{}, w1{};
            ::clock_gettime(CLOCK_MONOTONIC, &w0);
            for (int i = 0; i < 5000; ++i) {
                if (!a.append_blank()) throw std::runtime_error("append refused");
                a.put("NAZWISKO", xb::Value("Nowy" + std::to_string(rng() % 50000)));
                a.put("PESEL", xb::Value(pesel_of(long(rng()))));
                a.put("KWOTA", xb::Value::number(double(rng() % 1000000) / 100.0, 2));
                if (commit) a.commit();
                a.unlock_all();
            }
            double t = cpu_now() - t0;
            xb::close_all_areas();
            ::clock_gettime(CLOCK_MONOTONIC, &w1);
            double wall = double(w1.tv_sec - w0.tv_sec) + double(w1.tv_nsec - w0.tv_nsec) / 1e9;
            return std::vector<double>{5000.0 / t, 5000.0 / wall};
        });
        put_counters(state, {"per_s", "wall_per_s"}, m);
    }
    remove_copy(path);
}
BENCHMARK(BM_FreshAppendShared)->Args({200000, 0})->Args({2000000, 0})->Args({200000, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// INDEX ON one of the three keys into the production index (exclusive).
void BM_FreshBuild(benchmark::State& state) {
    long n = state.range(0);
    int which = int(state.range(1));
    std::string path = copy_of(n, "build");
    for (auto _ : state) {
        auto m = medians(runs(), [&] {
            open(path, false);
            xb::WorkArea& a = xb::current_area();
            xb::OrderDef d{"B", fresh::build_keys[which], "", false, false};
            reset_peak();
            double base = status_mb("VmHWM");
            double t0 = cpu_now();
            a.order_create(d);
            double t = cpu_now() - t0;
            return std::vector<double>{double(n) / t / 1e6, status_mb("VmHWM"), base};
        });
        put_counters(state, {"Mkeys_s", "peak_MB", "base_MB"}, m);
    }
    remove_copy(path);
}
BENCHMARK(BM_FreshBuild)->Args({200000, 0})->Args({200000, 1})->Args({200000, 2})
    ->Args({2000000, 0})->Args({2000000, 1})->Args({2000000, 2})->Iterations(1)->Unit(benchmark::kMillisecond);

// A SEEK in a process that has the table open (shared, one seek done) right after another
// process appended a record with its keys: 15 rounds, each with a writer process of its own
// started by this (table-less) process, never by the reader (a fork would make the reader's
// next writes to its memory copy pages); the median of the rounds, median of the runs.
void BM_FreshSeekAfterAppend(benchmark::State& state) {
    long n = state.range(0);
    std::string path = copy_of(n, "other");
    constexpr int kRounds = 15;
    auto one_run = [&] {
        int go[2], back[2];
        if (::pipe(go) != 0 || ::pipe(back) != 0) std::abort();
        std::fflush(nullptr);
        pid_t reader = ::fork();
        if (reader == 0) {
            ::close(go[1]);
            ::close(back[0]);
            int rc = 0;
            try {
                open(path, true);
                xb::WorkArea& a = xb::current_area();
                a.set_order(1);
                std::mt19937 rng(unsigned(::getpid()));
                a.seek(xb::Value(pesel_of(long(rng() % uint32_t(n)))));
                double ready = 0;
                if (::write(back[1], &ready, sizeof ready) != sizeof ready) ::_exit(3);
                for (int round = 0; round < kRounds; ++round) {
                    char c;
                    if (::read(go[0], &c, 1) != 1) ::_exit(3);
                    xb::Value key(pesel_of(long(rng() % uint32_t(n))));
                    long f0 = minor_faults();
                    double t0 = cpu_now();
                    bool f = a.seek(key);
                    double t[2] = {(cpu_now() - t0) * 1e6, double(minor_faults() - f0)};
                    if (!f) t[0] = -1;
                    if (::write(back[1], t, sizeof t) != sizeof t) ::_exit(3);
                }
                xb::close_all_areas();
            } catch (...) {
                rc = 2;
            }
            ::_exit(rc);
        }
        ::close(go[0]);
        ::close(back[1]);
        auto get = [&] {
            double v = 0;
            if (::read(back[0], &v, sizeof v) != sizeof v) {
                std::fprintf(stderr, "the reader failed\n");
                std::abort();
            }
            return v;
        };
        get();
        std::vector<double> times, faults;
        for (int round = 0; round < kRounds; ++round) {
            in_child([&] {
                std::mt19937 rng(unsigned(::getpid()));
                open(path, true);
                xb::WorkArea& w = xb::current_area();
                if (!w.append_blank()) throw std::runtime_error("append refused");
                w.put("PESEL", xb::Value(pesel_of(long(rng()))));
                w.put("NAZWISKO", xb::Value("Inny"));
                w.put("KWOTA", xb::Value::number(1.5, 2));
                w.unlock_all();
                return std::vector<double>{1};
            });
            if (::write(go[1], "g", 1) != 1) std::abort();
            double t = get();
            faults.push_back(get());
            if (t < 0) {
                std::fprintf(stderr, "key not found\n");
                std::abort();
            }
            times.push_back(t);
        }
        ::close(go[1]);
        ::close(back[0]);
        int st = 0;
        ::waitpid(reader, &st, 0);
        return std::pair<double, double>{median(times), median(faults)};
    };
    for (auto _ : state) {
        std::vector<double> v, f;
        for (int i = 0; i < runs(); ++i) {
            auto [t, fl] = one_run();
            v.push_back(t);
            f.push_back(fl);
        }
        state.counters["us"] = median(v);
        state.counters["faults"] = median(f);
    }
    remove_copy(path);
}
BENCHMARK(BM_FreshSeekAfterAppend)->Arg(200000)->Arg(2000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The memory of a process with the table open (exclusive) and its three orders in use.
void BM_FreshMemoryOfOrders(benchmark::State& state) {
    long n = state.range(0);
    const std::string& path = table(n);
    for (auto _ : state) {
        auto m = medians(runs(), [&] {
            double anon0 = status_mb("RssAnon");
            open(path, false);
            if (fresh::use_orders(xb::current_area(), n) != 4096) throw std::runtime_error("keys not found");
            return std::vector<double>{status_mb("VmRSS"), status_mb("RssAnon"), status_mb("RssAnon") - anon0};
        });
        put_counters(state, {"rss_MB", "anon_MB", "anon_growth_MB"}, m);
    }
}
BENCHMARK(BM_FreshMemoryOfOrders)->Arg(200000)->Arg(2000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs fresh_probe (beside this program) with args; the numbers of its line of output, then the
// CPU time in ms of the whole process.
std::vector<double> started(const std::vector<std::string>& args) {
    static const std::string probe = (fs::read_symlink("/proc/self/exe").parent_path() / "fresh_probe").string();
    Forked c = run_forked([&](int fd) {
        ::dup2(fd, 1);
        ::close(fd);
        std::vector<char*> argv{const_cast<char*>(probe.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(probe.c_str(), argv.data());
        ::_exit(127);
    });
    if (!exited_well(c.status)) {
        bool not_started = WIFEXITED(c.status) && WEXITSTATUS(c.status) == 127;
        std::fprintf(stderr, "%s failed (%s)\n", probe.c_str(), not_started ? "not started" : "see above");
        std::abort();
    }
    std::vector<double> r;
    const char* q = c.out.c_str();
    for (char* e; ; q = e) {
        double v = std::strtod(q, &e);
        if (e == q) break;
        r.push_back(v);
    }
    const rusage& ru = c.ru;
    double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-3;
    r.push_back(cpu);
    return r;
}

// Medians over n runs of a started program's figures.
std::vector<double> started_medians(int n, const std::function<std::vector<std::string>()>& args) {
    return median_of_runs(n, [&] { return started(args()); });
}

void BM_StartedOpenFirstSeek(benchmark::State& state) {
    long n = state.range(0);
    bool shared = state.range(1);
    const std::string& path = table(n);
    std::mt19937 rng(5);
    for (auto _ : state) {
        auto m = started_medians(runs() * 2 + 1, [&] {
            return std::vector<std::string>{"seek", path, std::to_string(rng() % uint32_t(n)), shared ? "1" : "0"};
        });
        put_counters(state, {"open_ms", "faults", "process_ms"}, m);
    }
}
BENCHMARK(BM_StartedOpenFirstSeek)->Args({200000, 0})->Args({200000, 1})->Args({2000000, 0})->Args({2000000, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartedMemoryOfOrders(benchmark::State& state) {
    long n = state.range(0);
    const std::string& path = table(n);
    for (auto _ : state) {
        auto m = started_medians(runs(), [&] { return std::vector<std::string>{"memory", path, std::to_string(n)}; });
        put_counters(state, {"rss_MB", "anon_MB", "anon_growth_MB", "process_ms"}, m);
    }
}
BENCHMARK(BM_StartedMemoryOfOrders)->Arg(200000)->Arg(2000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartedBuild(benchmark::State& state) {
    long n = state.range(0);
    std::string which = std::to_string(state.range(1));
    std::string path = copy_of(n, "sbuild");
    for (auto _ : state) {
        auto m = started_medians(runs(), [&] { return std::vector<std::string>{"build", path, which}; });
        put_counters(state, {"Mkeys_s", "peak_MB", "base_MB", "process_ms"}, m);
    }
    remove_copy(path);
}
BENCHMARK(BM_StartedBuild)->Args({200000, 0})->Args({200000, 1})->Args({200000, 2})
    ->Args({2000000, 0})->Args({2000000, 1})->Args({2000000, 2})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
