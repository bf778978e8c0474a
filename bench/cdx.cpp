// Tables with an index file of three tags (PESEL C11, NAZWISKO C30, KWOTA N12.2) at 200,000 and
// 2,000,000 records: open and first seek, seeks exclusive and shared, ordered skips, appends
// with the three tags kept, building a character and a numeric tag, the next seek after
// another user changed a key, and the memory a table with its orders takes.
//
// The benchmarks use only what tables offered before index files existed (an exclusive open
// with the orders builds the index file; before, it built the orders in memory), so that the
// same source measures both.  Arguments: records, then 1 for shared use where it applies.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "probe/fresh_common.h"
#include "xb/dbf.h"
#include "xb/workarea.h"

namespace {

namespace fs = std::filesystem;

const std::vector<xb::OrderDef> kTags = {{"PESEL", "PESEL", "", false, false},
                                         {"NAZWISKO", "NAZWISKO", "", false, false},
                                         {"KWOTA", "KWOTA", "", false, false}};

using fresh::pesel_of;

std::string base_of(const std::string& dbf) { return dbf.substr(0, dbf.size() - 4); }

void remove_table(const std::string& dbf) {
    std::error_code ec;
    fs::remove(dbf, ec);
    fs::remove(base_of(dbf) + ".cdx", ec);
}

std::vector<std::string>& made_tables() {
    static std::vector<std::string> v;
    return v;
}

// A table of n records and, where the runtime keeps them in a file, its index of three tags.
const std::string& table(long n) {
    static std::map<long, std::string> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    std::string path = "/tmp/xb_bench_cdx_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".dbf";
    xb::DbfFile::create(path, {{"PESEL", 'C', 11}, {"NAZWISKO", 'C', 30}, {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8}});
    {
        auto f = xb::DbfFile::open(path, false, false);
        const auto& fl = f->fields();
        size_t rl = size_t(f->record_len());
        std::mt19937 rng(7);
        std::vector<uint8_t> buf;
        FILE* out = std::fopen(path.c_str(), "r+b");
        std::fseek(out, f->header_len(), SEEK_SET);
        for (long i = 0; i < n; ++i) {
            std::vector<uint8_t> rec = f->blank_record();
            xb::store_field(*f, fl[0], rec.data(), xb::Value(pesel_of(i)));
            xb::store_field(*f, fl[1], rec.data(), xb::Value("Nazwisko" + std::to_string(rng() % 50000)));
            xb::store_field(*f, fl[2], rec.data(), xb::Value::number((long(rng() % 20000000) - 10000000) / 100.0, 2));
            xb::store_field(*f, fl[3], rec.data(), xb::Value::date(xb::ymd_to_jd(2000 + int(i % 25), 1 + int(i % 12), 1)));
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
        (void)rl;
    }
    xb::close_all_areas();
    xb::UseOptions o;
    o.shared = false;
    o.orders = kTags;
    if (!xb::use_table(path, o)) std::abort();
    xb::close_all_areas();
    if (made_tables().empty()) std::atexit([] {
        xb::close_all_areas();
        for (auto& t : made_tables()) remove_table(t);
    });
    made_tables().push_back(path);
    return made[n] = path;
}

// A copy of the table (and its index file) to change.
std::string copy_of(long n, const char* what) {
    const std::string& src = table(n);
    std::string dst = base_of(src) + "_" + what + ".dbf";
    xb::close_all_areas();
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    if (fs::exists(base_of(src) + ".cdx"))
        fs::copy_file(base_of(src) + ".cdx", base_of(dst) + ".cdx", fs::copy_options::overwrite_existing);
    made_tables().push_back(dst);
    return dst;
}

void open(const std::string& path, bool shared, bool new_area = false, const char* alias = "") {
    xb::UseOptions o;
    o.shared = shared;
    o.orders = kTags;
    o.new_area = new_area;
    o.alias = alias;
    if (!xb::use_table(path, o)) std::abort();
}

std::vector<xb::Value> some_keys(long n) {
    std::vector<xb::Value> keys;
    std::mt19937 rng(11);
    for (int i = 0; i < 4096; ++i) keys.emplace_back(pesel_of(long(rng() % uint32_t(n))));
    return keys;
}

void BM_OpenAndFirstSeek(benchmark::State& state) {
    long n = state.range(0);
    bool shared = state.range(1);
    const std::string& path = table(n);
    auto keys = some_keys(n);
    size_t i = 0;
    for (auto _ : state) {
        xb::close_all_areas();
        open(path, shared);
        xb::current_area().set_order(1);
        bool f = xb::current_area().seek(keys[i++ & 4095]);
        if (!f) state.SkipWithError("not found");
    }
    xb::close_all_areas();
}
BENCHMARK(BM_OpenAndFirstSeek)->Args({200000, 0})->Args({200000, 1})->Args({2000000, 0})->Args({2000000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Seek(benchmark::State& state) {
    long n = state.range(0);
    open(table(n), state.range(1));
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    auto keys = some_keys(n);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(a.seek(keys[i++ & 4095]));
    state.SetItemsProcessed(state.iterations());
    xb::close_all_areas();
}
BENCHMARK(BM_Seek)->Args({200000, 0})->Args({200000, 1})->Args({2000000, 0})->Args({2000000, 1});

void BM_SkipInOrder(benchmark::State& state) {
    long n = state.range(0);
    open(table(n), state.range(1));
    xb::WorkArea& a = xb::current_area();
    a.set_order(2);
    a.go_top();
    for (auto _ : state) {
        a.skip(1);
        if (a.eof()) a.go_top();
    }
    state.SetItemsProcessed(state.iterations());
    xb::close_all_areas();
}
BENCHMARK(BM_SkipInOrder)->Args({200000, 0})->Args({200000, 1})->Args({2000000, 0});

// APPEND BLANK and three key fields, exclusive, with every tag kept.
void BM_AppendWithThreeTags(benchmark::State& state) {
    long n = state.range(0);
    std::string path = copy_of(n, "app");
    open(path, false);
    xb::WorkArea& a = xb::current_area();
    for (int o = 3; o >= 1; --o) a.set_order(o);  // every order in use
    std::mt19937 rng(5);
    long i = n;
    for (auto _ : state) {
        a.append_blank();
        a.put(0, xb::Value(pesel_of(i++)));
        a.put(1, xb::Value("Nowy" + std::to_string(rng() % 50000)));
        a.put(2, xb::Value::number(double(rng() % 1000000) / 100.0, 2));
    }
    a.commit();
    state.SetItemsProcessed(state.iterations());
    xb::close_all_areas();
    remove_table(path);
}
BENCHMARK(BM_AppendWithThreeTags)->Arg(200000)->Arg(2000000);

// INDEX ON a character (arg 0) or numeric (arg 1) key, exclusive.
void BM_BuildTag(benchmark::State& state) {
    long n = state.range(0);
    std::string path = copy_of(n, "build");
    open(path, false);
    xb::WorkArea& a = xb::current_area();
    xb::OrderDef d{"B", state.range(1) ? "KWOTA" : "PESEL", "", false, false};
    for (auto _ : state) a.order_create(d);
    state.SetItemsProcessed(state.iterations() * n);
    xb::close_all_areas();
    remove_table(path);
}
BENCHMARK(BM_BuildTag)->Args({200000, 0})->Args({200000, 1})->Args({2000000, 0})->Args({2000000, 1})
    ->Unit(benchmark::kMillisecond);

// Shared use: another user (a second area with its own descriptors, as another process would
// have) changes the key of a record; the time of the next seek here.
void BM_SeekAfterAnotherUsersChange(benchmark::State& state) {
    long n = state.range(0);
    std::string path = copy_of(n, "other");
    open(path, true, true, "mine");
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    open(path, true, true, "other");
    xb::WorkArea& b = xb::current_area();
    auto keys = some_keys(n);
    std::mt19937 rng(3);
    size_t i = 0;
    for (auto _ : state) {
        b.go_to(uint32_t(rng() % uint32_t(n)) + 1);
        if (!b.rlock()) std::abort();
        b.put(0, xb::Value(pesel_of(long(rng() % uint32_t(n)))));
        b.unlock_all();
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a.seek(keys[i++ & 4095]));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    xb::close_all_areas();
    remove_table(path);
}
BENCHMARK(BM_SeekAfterAnotherUsersChange)->Arg(200000)->Arg(2000000)->UseManualTime()->Unit(benchmark::kMicrosecond);

long anon_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return 0;
}

// The process's own memory (not the mapped files) that an open table with its three orders in
// use takes after seeks and skips in each: heap_MB the bytes allocated and still held (freed
// memory that the allocator keeps for reuse does not hide them), anon_MB the growth of the
// resident anonymous memory.
void BM_MemoryOfOrders(benchmark::State& state) {
    long n = state.range(0);
    const std::string& path = table(n);
    auto keys = some_keys(n);
    for (auto _ : state) {
        xb::close_all_areas();
        long before = anon_kb();
        size_t heap_before = mallinfo2().uordblks;
        open(path, state.range(1));
        xb::WorkArea& a = xb::current_area();
        for (int o = 1; o <= 3; ++o) {
            a.set_order(o);
            a.go_top();
            for (int k = 0; k < 2000; ++k) a.skip(1);
        }
        a.set_order(1);
        for (auto& k : keys) benchmark::DoNotOptimize(a.seek(k));
        state.counters["anon_MB"] = double(anon_kb() - before) / 1024.0;
        state.counters["heap_MB"] = (double(mallinfo2().uordblks) - double(heap_before)) / 1048576.0;
        xb::close_all_areas();
    }
}
BENCHMARK(BM_MemoryOfOrders)->Args({2000000, 0})->Args({2000000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
