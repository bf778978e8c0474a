// The XML builder over an RCA report of many insured persons: building the tree (one block of
// 24 fields per person, the elements numbers, texts and dates, as the field writer adds them) and
// exporting it through a template to a KEDU file.  items_per_second is persons per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xml_builder.h"

namespace {

namespace fs = std::filesystem;

// Eighteen amount ids; the template writer maps them in order to elements B/p4 through B/p21.
const char* const kAmounts[] = {"SP0003", "SP-104", "SP0005", "SSU006", "SSP010", "SSU007",
                                "SSP011", "SSU108", "SSP112", "LSS014", "831005", "831009",
                                "830016", "830017", "830019", "830020", "830013", "830113"};

struct Scratch {
    std::string dir;
    std::unique_ptr<xb::Frame> frame;
    Scratch() {
        // Named by process id; the process then works inside it, so relative template paths
        // resolve there.
        dir = "/tmp/xb_bench_xml_" + std::to_string(::getpid());
        fs::create_directories(dir + "/XML");
        fs::current_path(dir);
        // The frame is created before declare_private adds _path_inst, the directory with a
        // trailing slash.
        frame = std::make_unique<xb::Frame>();
        xb::declare_private("_path_inst", xb::Value(dir + "/"));
        std::ofstream t(dir + "/XML/RCA.XML");
        t << "<szablon><naglowek><pole id=\"DATAKEDU\" element=\"data_utworzenia_KEDU\" "
             "typ=\"data\"/></naglowek>\n<dokument wezel=\"RCA\" element=\"ZUSRCA\" "
             "numer=\"id_dokumentu\">\n<blok wezel=\"DDORCA\" element=\"III\" numer=\"id_bloku\">\n"
             "<pole id=\"030005\" element=\"A/p1\"/><pole id=\"030006\" element=\"A/p2\"/>"
             "<pole id=\"800001\" element=\"A/p3\"/><pole id=\"IOP001\" element=\"A/p4\"/>"
             "<pole id=\"05--14\" element=\"B/p1/p1\" dlugosc=\"4\"/>"
             "<pole id=\"DATA01\" element=\"B/p30\" typ=\"data\"/>\n";
        // Amount elements are numbered from 4 upward.
        int p = 4;
        for (const char* id : kAmounts)
            t << "<pole id=\"" << id << "\" element=\"B/p" << p++ << "\" typ=\"kwota\"/>\n";
        t << "</blok></dokument></szablon>\n";
    }
    // Teardown changes to /tmp before remove_all, so the directory removed is not the working
    // directory.
    ~Scratch() {
        suite::ie_destroy();
        frame.reset();
        xb::close_all_areas();
        fs::current_path("/tmp");
        fs::remove_all(dir);
    }
};

// One person block of 24 fields, six fixed and 18 amounts; ie_childnode enters the new block and
// ie_parentnode leaves it, so the next call adds a sibling.
void person(int i) {
    suite::ie_addnode("DDORCA");
    suite::ie_childnode();
    suite::ie_addelem("030005", xb::Value("KOWALSKI-" + std::to_string(i) + "      "));
    suite::ie_addelem("030006", xb::Value("JAN         "));
    suite::ie_addelem("800001", xb::Value("P"));
    suite::ie_addelem("IOP001", xb::Value("75031410018"));
    suite::ie_addelem("05--14", xb::Value("011000"));
    suite::ie_addelem("DATA01", xb::Value::date(2460000 + i % 300));
    for (size_t k = 0; k < std::size(kAmounts); ++k)
        suite::ie_addelem(kAmounts[k], xb::Value(1000.0 + i + 0.01 * double(k), 2));
    suite::ie_parentnode();
}

// Resets the builder, adds the root with its date, then enters the "RCA " node (trailing blank as
// written) so person blocks go beneath it.
void start() {
    suite::ie_init();
    suite::ie_addnode("ZUSXML");
    suite::ie_childnode();
    suite::ie_addelem("DATAKEDU", xb::Value::date(2460000));
    suite::ie_addnode("RCA ");
    suite::ie_childnode();
}

void BM_BuildTree(benchmark::State& state) {
    Scratch s;
    int persons = int(state.range(0));
    for (auto _ : state) {
        // The tree is rebuilt from ie_init on every iteration, so each timing covers all persons.
        start();
        for (int i = 0; i < persons; ++i) person(i);
    }
    state.SetItemsProcessed(state.iterations() * persons);
}
BENCHMARK(BM_BuildTree)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& state) {
    Scratch s;
    int persons = int(state.range(0));
    start();
    // Built once outside timing; each iteration exports the same tree over the same output file.
    for (int i = 0; i < persons; ++i) person(i);
    for (auto _ : state)
        if (!suite::ie_export("XML\\RCA.XML", s.dir + "/RCA.XML", true, "1"))
            state.SkipWithError("export");
    state.SetItemsProcessed(state.iterations() * persons);
    // Size of the file the last export wrote.
    state.counters["bytes"] = double(fs::file_size(s.dir + "/RCA.XML"));
}
BENCHMARK(BM_Export)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
