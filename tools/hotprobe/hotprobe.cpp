// hotprobe: walks the table engine's everyday paths once, for scripts/hot_symbols.sh to record
// (under callgrind) which of the runtime library's functions they execute and in which order.
//
//   hotprobe make DIR    makes DIR/probe.dbf (20,000 records of seven fields) and its production
//                        index of three tags (PESEL C11, NAZWISKO+IMIE C30+C20, KWOTA N12.2)
//   hotprobe write DIR   appends one record with its keys in shared use (the other process)
//   hotprobe run DIR     opens the table exclusive, sets an order and seeks, skips in index and
//                        natural order in each order; closes; opens it shared, seeks, skips,
//                        appends a record (lock, write, unlock), changes one; lets another
//                        process (hotprobe write) append a record and seeks again; closes
//
// The paths come in the order a fresh process meets them: the open and first seek first.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "fresh_common.h"
#include "xb/dbf.h"
#include "xb/order.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace {

constexpr long kRecords = 20000;

using fresh::pesel_of;

void fail(const std::string& what) {
    std::fprintf(stderr, "hotprobe: %s\n", what.c_str());
    std::exit(1);
}

void open(const std::string& path, bool shared, bool index = true) {
    xb::UseOptions o;
    o.shared = shared;
    o.index = index;
    if (index) o.orders = fresh::tags();
    if (!xb::use_table(path, o)) fail("cannot open " + path);
}

void put_record(xb::WorkArea& a, long i) {
    a.put("NAZWISKO", xb::Value("Nazwisko" + std::to_string(i * 7919 % 5000)));
    a.put("IMIE", xb::Value("Imie" + std::to_string(i % 300)));
    a.put("PESEL", xb::Value(pesel_of(i)));
    a.put("KWOTA", xb::Value::number(double(i * 104729 % 2000000 - 1000000) / 100.0, 2));
    a.put("DATA", xb::Value::date(xb::ymd_to_jd(2000 + int(i % 25), 1 + int(i % 12), 1 + int(i % 28))));
    a.put("OK", xb::Value(i % 2 == 0));
    a.put("STAWKA", xb::Value::number(double(i % 9999) / 100.0, 2));
}

void make(const std::string& path) {
    xb::create_table(path, {{"NAZWISKO", 'C', 30}, {"IMIE", 'C', 20}, {"PESEL", 'C', 11},
                            {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8}, {"OK", 'L', 1},
                            {"STAWKA", 'N', 5, 2}});
    open(path, false, false);
    xb::WorkArea& a = xb::current_area();
    for (long i = 0; i < kRecords; ++i) {
        if (!a.append_blank()) fail("append refused");
        put_record(a, i);
    }
    xb::close_all_areas();
    open(path, false);  // builds the production index
    xb::close_all_areas();
}

void write(const std::string& path) {
    open(path, true);
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    if (!a.append_blank()) fail("append refused");
    put_record(a, kRecords + 2);
    a.unlock_all();
    xb::close_all_areas();
}

void seek(xb::WorkArea& a, long i) {
    if (!a.seek(xb::Value(pesel_of(i)))) fail("key not found: " + pesel_of(i));
}

void skips(xb::WorkArea& a, int n) {
    for (int k = 0; k < n && !a.eof(); ++k) a.skip(1);
}

void run(const std::string& self, const std::string& dir, const std::string& path) {
    // Exclusive: the open and first seek, then each order and the natural order.
    open(path, false);
    xb::WorkArea& a = xb::current_area();
    a.set_order(1);
    seek(a, 4711);
    skips(a, 50);
    a.skip(-3);
    for (int o = 2; o <= 3; ++o) {
        a.set_order(o);
        a.go_top();
        skips(a, 50);
    }
    if (!a.seek(xb::Value::number(0, 2), true)) (void)a.eof();
    a.set_order(0);
    a.go_top();
    skips(a, 50);
    xb::close_all_areas();

    // Shared: the open and first seek, skips, an append and a change of a record.
    open(path, true);
    xb::WorkArea& s = xb::current_area();
    s.set_order(1);
    seek(s, 815);
    skips(s, 50);
    s.set_order(0);
    s.go_top();
    skips(s, 50);
    s.set_order(1);
    if (!s.append_blank()) fail("append refused");
    put_record(s, kRecords + 1);
    s.unlock_all();
    seek(s, 1234);
    if (!s.rlock()) fail("record lock refused");
    s.put("KWOTA", xb::Value::number(12.5, 2));
    s.unlock_all();

    // Another process appends; this one catches up on its next seek.
    std::string cmd = "'" + self + "' write '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) fail("the writer failed");
    seek(s, kRecords + 2);
    seek(s, 99);
    skips(s, 10);
    xb::close_all_areas();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hotprobe make|write|run DIR\n");
        return 2;
    }
    std::string mode = argv[1], dir = argv[2];
    std::string path = dir + "/probe.dbf";
    try {
        if (mode == "make")
            make(path);
        else if (mode == "write")
            write(path);
        else if (mode == "run")
            run(argv[0], dir, path);
        else
            fail("unknown mode " + mode);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return 0;
}
