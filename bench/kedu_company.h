// The generated company of the run benchmarks: a demo installation of n employees made for
// 20 June 2024 in a folder of its own under /tmp, the program's variables and the company
// chosen, the screen the virtual console (notes and progress bars drawn into memory), messages
// and the run report not shown; and its monthly declarations DRA, RCA and RSA for all employees
// (range 1), May 2024, as PISZXML writes them once its dialogs are done.
//
//     bench::Company c(10000, "kedu");
//     bench::run_declarations(c);
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "demo/demo.h"
#include "kedu_xml/piszxml_eksport.h"
#include "startup/viadur.h"
#include "xb/con/virtual.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace bench {

inline xb::Value quiet(xb::Args&) {
    return {};
}

struct Company {
    std::string dir;
    int size;
    std::unique_ptr<xb::con::VirtualConsole> console;
    std::unique_ptr<xb::Frame> frame;
    // `name` names the folder: /tmp/xb_bench_<name>_<pid>.
    Company(int employees, const std::string& name) : size(employees) {
        namespace fs = std::filesystem;
        dir = "/tmp/xb_bench_" + name + "_" + std::to_string(::getpid());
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
        std::filesystem::current_path("/tmp");
        std::filesystem::remove_all(dir);
    }
};

// One run of the XML export driver's writing core: DRA, RCA and RSA over every employee.
inline void run_declarations(Company& c) {
    xb::Frame frame;
    viadur::declare_xml_run();
    if (!viadur::open_xml_tables()) std::abort();
    const int month = suite::month_value(2024, 5);
    xb::set_var("_wybor", xb::Value::array({xb::Value("DRA"), xb::Value("RCA"), xb::Value("RSA")}));
    xb::set_var("kedu_mies", xb::Value(month));
    xb::set_var("kedu_m_arch", xb::Value(month));
    xb::set_var("kedu_mppk_arch", xb::Value(month));
    for (const char* f : {"DRA", "RCA", "RSA"})
        std::filesystem::remove(c.dir + "/OUT/" + f + ".XML");
    viadur::write_xml_documents();
    viadur::close_xml_tables();
}

}  // namespace bench
