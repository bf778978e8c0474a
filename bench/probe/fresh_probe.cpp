// The program bench_fresh starts for the figures of a process started anew (exec), as the
// suite's programs are: it opens a table made by bench_fresh, does one thing and prints what it
// measured on one line.
//   fresh_probe seek <table> <record> <shared 0|1>   USE with the production index, the order PESEL
//                                                    and a SEEK of the record's code: the CPU time
//                                                    in ms and the page faults of these steps
//   fresh_probe memory <table> <records>             the table's three orders in use (skips in
//                                                    each, 4,096 seeks): VmRSS, RssAnon and the
//                                                    growth of RssAnon, in MB
//   fresh_probe build <table> <key 0|1|2>            INDEX ON PESEL, KWOTA or NAZWISKO+IMIE as the
//                                                    tag B of the production index (exclusive):
//                                                    millions of keys per second, the peak VmHWM
//                                                    during the build and VmRSS before it, in MB
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fresh_common.h"

namespace {

using fresh::cpu_now;
using fresh::minor_faults;
using fresh::status_mb;

bool open_table(const char* path, bool shared) {
    xb::UseOptions o;
    o.shared = shared;
    o.orders = fresh::tags();
    return xb::use_table(path, o);
}

int usage() {
    std::fprintf(stderr, "usage: fresh_probe seek <table> <record> <shared 0|1> | memory <table> <records> | build <table> <key 0|1|2>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    std::string what = argv[1];
    const char* path = argv[2];
    long n = std::atol(argv[3]);
    try {
        if (what == "seek" && argc == 5) {
            xb::Value key(fresh::pesel_of(n));
            long f0 = minor_faults();
            double t0 = cpu_now();
            if (!open_table(path, std::atoi(argv[4]) != 0)) return 1;
            xb::WorkArea& a = xb::current_area();
            a.set_order(1);
            bool found = a.seek(key);
            double t = cpu_now() - t0;
            long faults = minor_faults() - f0;
            if (!found) {
                std::fprintf(stderr, "fresh_probe: key not found\n");
                return 1;
            }
            std::printf("%.6f %ld\n", t * 1e3, faults);
        } else if (what == "memory" && argc == 4 && n > 0) {
            double anon0 = status_mb("RssAnon");
            if (!open_table(path, false)) return 1;
            long found = fresh::use_orders(xb::current_area(), n);
            if (found != 4096) {
                std::fprintf(stderr, "fresh_probe: %ld of 4096 keys found\n", found);
                return 1;
            }
            std::printf("%.3f %.3f %.3f\n", status_mb("VmRSS"), status_mb("RssAnon"), status_mb("RssAnon") - anon0);
        } else if (what == "build" && argc == 4 && n >= 0 && n <= 2) {
            if (!open_table(path, false)) return 1;
            xb::WorkArea& a = xb::current_area();
            double count = double(a.reccount());
            xb::OrderDef d{"B", fresh::build_keys[n], "", false, false};
            std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
            double base = status_mb("VmRSS");
            double t0 = cpu_now();
            a.order_create(d);
            double t = cpu_now() - t0;
            std::printf("%.3f %.3f %.3f\n", count / t / 1e6, status_mb("VmHWM"), base);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fresh_probe: %s\n", e.what());
        return 1;
    }
    xb::close_all_areas();
    return 0;
}
