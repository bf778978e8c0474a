// Tables: navigation, seeks and order building on a 200,000-record table of seven fields
// (C30, C20, C11, N12.2, D, L, N5.2).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "xb/dbf.h"
#include "xb/workarea.h"

namespace {

// Record count shared by the generator and by the order-building item counts, so items_per_second
// there is records indexed per second.
constexpr int kRecords = 200000;

// Multiplies by 2654435761 and keeps the remainder modulo 10^11, then pads to 11 digits: i = 1
// gives "02654435761" and i = 0 gives "00000000000". The product for any i below 200,000 fits in
// 64 bits.
std::string key_of(int i) {
    // 11 digits, scattered so that the order differs from the natural one
    unsigned long long v = (unsigned long long)(i) * 2654435761ull % 100000000000ull;
    // The remainder never has more than 11 digits, so 16 bytes hold it with the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%011llu", v);
    return buf;
}

const std::string& table_path() {
    // The lambda runs only on the first call, so every benchmark reuses one table built once per
    // process.
    static std::string path = [] {
        // The process id in the name keeps concurrent runs apart.
        std::string p = "/tmp/xb_bench_tables_" + std::to_string(::getpid()) + ".dbf";
        xb::DbfFile::create(p, {{"NAZWISKO", 'C', 30}, {"IMIE", 'C', 20}, {"PESEL", 'C', 11},
                                {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8}, {"OK", 'L', 1},
                                {"STAWKA", 'N', 5, 2}});
        auto f = xb::DbfFile::open(p, false, false);
        // Fixed seed, so every run writes the same names and amounts.
        std::mt19937 rng(7);
        for (int i = 0; i < kRecords; ++i) {
            std::vector<uint8_t> rec = f->blank_record();
            const auto& fl = f->fields();
            xb::store_field(*f, fl[0], rec.data(), xb::Value("Nazwisko" + std::to_string(rng() % 50000)));
            xb::store_field(*f, fl[1], rec.data(), xb::Value("Imie" + std::to_string(i % 300)));
            xb::store_field(*f, fl[2], rec.data(), xb::Value(key_of(i)));
            xb::store_field(*f, fl[3], rec.data(), xb::Value::number((rng() % 10000000) / 100.0, 2));
            // Year 2000-2024, month 1-12 and day 1-28 are always valid together; i = 13 gives 14
            // February 2013.
            xb::store_field(*f, fl[4], rec.data(), xb::Value::date(xb::ymd_to_jd(2000 + i % 25, 1 + i % 12, 1 + i % 28)));
            xb::store_field(*f, fl[5], rec.data(), xb::Value(i % 2 == 0));
            // The remainder modulo 9999 divided by 100 stays within 0.00-99.98, which fits N5.2; i
            // = 12345 gives 23.46.
            xb::store_field(*f, fl[6], rec.data(), xb::Value::number((i % 9999) / 100.0, 2));
            f->append_record(rec.data());
        }
        // Written once, after all records are appended.
        f->write_header();
        std::atexit([] {
            // Areas are closed before the files are removed; the index name swaps the
            // four-character ".dbf" suffix for ".cdx".
            xb::close_all_areas();
            std::remove(table_path().c_str());
            std::string cdx = table_path().substr(0, table_path().size() - 4) + ".cdx";  // its index file
            std::remove(cdx.c_str());
        });
        return p;
    }();
    return path;
}

void open_table(bool shared) {
    // Closes what an earlier benchmark left open, so each one starts from a fresh use of the
    // table.
    xb::close_all_areas();
    xb::UseOptions o;
    o.shared = shared;
    o.orders = std::vector<xb::OrderDef>{{"PESEL", "PESEL", "", false, false}};
    // No benchmark can run without the table, so a failed open ends the process.
    if (!xb::use_table(table_path(), o)) std::abort();
}

void BM_SkipNatural(benchmark::State& state) {
    open_table(false);
    xb::WorkArea& a = xb::current_area();
    a.go_top();
    for (auto _ : state) {
        a.skip(1);
        // Wrapping to the top at end of file keeps each iteration a single skip onto a real
        // record.
        if (a.eof()) a.go_top();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkipNatural);

void BM_SkipInOrder(benchmark::State& state) {
    open_table(false);
    xb::WorkArea& a = xb::current_area();
    // Order 1; open_table defines only the PESEL order, so skips follow key order instead of
    // record order.
    a.set_order(1);
    a.go_top();
    for (auto _ : state) {
        a.skip(1);
        if (a.eof()) a.go_top();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkipInOrder);

void seeks(benchmark::State& state, bool shared) {
    open_table(shared);
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    std::vector<xb::Value> keys;
    std::mt19937 rng(11);
    // Keys are built before timing; each comes from key_of of a record number below kRecords, so
    // each is a key the table holds.
    for (int i = 0; i < 4096; ++i) keys.emplace_back(key_of(int(rng() % kRecords)));
    size_t i = 0;
    for (auto _ : state) {
        // Masking with 4095 cycles through the 4096 keys without a bounds check.
        bool f = a.seek(keys[i++ & 4095]);
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_SeekExclusive(benchmark::State& state) { seeks(state, false); }
void BM_SeekShared(benchmark::State& state) { seeks(state, true); }
BENCHMARK(BM_SeekExclusive);
BENCHMARK(BM_SeekShared);

void BM_BuildOrderC11(benchmark::State& state) {
    open_table(false);
    xb::WorkArea& a = xb::current_area();
    // Each iteration builds the same tag again over all records.
    for (auto _ : state) a.order_create({"P2", "PESEL", "", false, false});
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildOrderC11)->Unit(benchmark::kMillisecond);

void BM_BuildOrderExpression(benchmark::State& state) {
    open_table(false);
    xb::WorkArea& a = xb::current_area();
    // Same build with a computed numeric key, for comparison with the plain character key.
    for (auto _ : state) a.order_create({"K2", "KWOTA * 2", "", false, false});
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildOrderExpression)->Unit(benchmark::kMillisecond);

void BM_FieldRead(benchmark::State& state) {
    open_table(false);
    xb::WorkArea& a = xb::current_area();
    a.go_top();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.get(3));
        a.skip(1);
        if (a.eof()) a.go_top();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldRead);

}  // namespace
