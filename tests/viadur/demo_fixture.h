// The demo installation for the tests that check what the data sources and the field functions
// give for its employees: made for 20 June 2024 (the last closed payroll month is May 2024).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "run_report.h"
#include "scoped_function.h"
#include "startup/err.h"
#include "table_builder.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace demotest {

namespace fs = std::filesystem;

// A demo installation made in a folder of its own for one test (and process: ctest runs the
// tests of a program side by side), the current directory while the test runs.
class DemoInstallation : public ::testing::Test {
  protected:
    void SetUp() override {
        fns_.replace("MK_VIEWER", [](xb::Args&) { return xb::Value(); });
        dir_ = fs::path(xbtest::scratch_dir()) / "demo";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        suite::DemoOptions o;
        o.today = kToday;
        suite::create_demo_installation(dir_.string(), o);
        frame_ = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir_.string());
    }
    void TearDown() override {
        frame_.reset();
        xb::close_all_areas();
        viadur::rap_end();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static std::string eval(const std::string& e) {
        try {
            return xb::canonical(xb::eval_text(e));
        } catch (const std::exception& ex) {
            return std::string("E:") + ex.what();
        }
    }
    static std::vector<std::string> report() { return viadurtest::run_report_lines(); }

    static inline const int32_t kToday = xb::ymd_to_jd(2024, 6, 20);
    xbtest::ScopedFunctions fns_;  // stand-ins put back when the test ends
    fs::path dir_, old_;
    std::unique_ptr<xb::Frame> frame_;
};

// The installation opened as the XML writer opens it, for June 2024.
class DemoForms : public DemoInstallation {
  protected:
    void SetUp() override {
        DemoInstallation::SetUp();
        ASSERT_TRUE(
            suite::open_set("KEDUDANE | MAIN | MAIN_2 | ARCHIW | SLOWNIK | KEDUMAIN | "
                            "KEDUFORM | KEDUBXML | KEDUZAKL | BAZY_KD | PRZEDS",
                            "SSSSSSSSSSS"));
        // Every personnel table that BAZY_KD names with "wiele" set, as the writers open them.
        xb::WorkArea& b = *xb::find_area("bazy_kd");
        for (b.go_top(); !b.eof(); b.skip(1))
            if (b.get("wiele").as_logical()) personnel_.push_back(b.get("baza").as_text());
        for (const auto& t : personnel_) ASSERT_TRUE(suite::open_set(t, "S")) << t;
        int month = suite::month_value(2024, 6);
        xb::declare_private("kedu_mies", xb::Value(month));
        xb::declare_private("kedu_m_arch", xb::Value(month));
        xb::declare_private("kdu_xml", xb::Value(true));
        xb::declare_private("kdu_zuadok", xb::Value(true));
        xb::declare_private("kdu_zuanip", xb::Value(true));
        xb::declare_private("ktory_zua", xb::Value(1));
    }
    // Positions the employee's rows as the block writer does.
    void employee(int i) {
        char nr[8];
        std::snprintf(nr, sizeof nr, "%5d", i);
        xb::find_area("main")->seek(xb::Value(nr));
        xb::find_area("main_2")->seek(xb::Value(nr));
        xb::find_area("kedumain")->seek(xb::Value(nr));
        for (const auto& t : personnel_) xb::find_area(t)->seek(xb::Value(nr));
    }
    // Stands keduform on a block of a form, and kedubxml on the block's fields when it lists
    // any.
    static void in_block(const std::string& block) {
        for (const char* alias : {"keduform", "kedubxml"}) {
            xb::WorkArea& w = *xb::find_area(alias);
            for (w.go_top(); !w.eof(); w.skip(1)) {
                std::string b = w.get("zn_blok").as_text();
                if (b.substr(0, b.find_last_not_of(' ') + 1) == block) break;
            }
            if (alias[4] == 'f' && w.eof() && block.rfind("DDOR", 0) == 0) {
                // A title variant the demo does not install: its row as the installer adds
                // it (form "RCA" of "DDORCA3", at order 2 + the variant's number).
                const char last = block.back();
                const int variant = last >= '2' && last <= '5' ? last - '0' : 1;
                ASSERT_TRUE(w.append_blank());
                w.put("zn_form", xb::Value(block.substr(4, 2) + "A"));
                w.put("kolej_blok", xb::Value(2 + variant));
                w.put("zn_blok", xb::Value(block));
                w.put("typ_form", xb::Value("R"));
                w.put("blok_powt", xb::Value(true));
                w.commit();
            }
            if (alias[4] == 'f') {
                ASSERT_FALSE(w.eof()) << "no block " << block;
            }
        }
    }

    std::vector<std::string> personnel_;
};

}  // namespace demotest
