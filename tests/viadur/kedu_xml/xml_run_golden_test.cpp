// The documents of a declaration run over a generated company (the demo's dozen and its
// generated copies: 40 employees), written by the document writer as the export driver calls
// it, are byte for byte the golden files: DRA, RCA and RSA of May 2024.  The system date (the
// creation and signing dates) is the demo's day while the documents are written.  The RSA work
// table of every employee (ROB_RSA, LADUJ_RSA) is compared row by row with a golden listing too.
//
// XB_UPDATE_GOLDEN=1 in the environment writes the golden files anew (review the difference).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "demo/demo.h"
#include "scoped_function.h"
#include "sources/daj_rsa.h"
#include "startup/err.h"
#include "table_builder.h"
#include "xb/memvar.h"
#include "xml_run.h"
#include "xzovant/months.h"
#include "xzovant/xml_builder.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class XmlRunGolden : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(xbtest::scratch_dir()) / "xml_run_golden";
        fs::remove_all(dir_);
        suite::DemoOptions o;
        o.employees = 40;
        o.today = xb::ymd_to_jd(2024, 6, 20);
        suite::create_demo_installation(dir_.string(), o);  // into a folder not there yet
        fs::create_directories(dir_ / "OUT");
        old_ = fs::current_path();
        fs::current_path(dir_);
        frame_ = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir_.string());
        xb::call("INI_FIRM");
        xbtest::open_declaration_tables();
        xbtest::declare_xml_run((dir_ / "OUT").string(), suite::month_value(2024, 5));
        xb::set_var("qyr_data", xb::Value::date(xb::ymd_to_jd(2024, 6, 20)));
    }
    void TearDown() override {
        viadur::drop_rsa_table();
        suite::ie_destroy();
        frame_.reset();
        xb::close_all_areas();
        viadur::rap_end();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Compares text with the golden file of that name (or writes it when asked).
    static void expect_golden(const std::string& name, const std::string& text) {
        const fs::path golden = fs::path(XB_TEST_DATA) / "golden" / "kedu" / name;
        if (std::getenv("XB_UPDATE_GOLDEN")) {
            fs::create_directories(golden.parent_path());
            std::ofstream(golden, std::ios::binary) << text;
            return;
        }
        std::string want = read_all(golden);
        ASSERT_FALSE(want.empty()) << "no golden file " << golden;
        EXPECT_EQ(text.size(), want.size());
        EXPECT_TRUE(text == want)
            << "first difference at byte "
            << std::mismatch(text.begin(), text.end(), want.begin(), want.end()).first -
                   text.begin();
    }

    static xb::Value demo_day(xb::Args&) { return xb::Value::date(xb::ymd_to_jd(2024, 6, 20)); }
    static xb::Value silent(xb::Args&) { return {}; }
    // No message window may wait for a key.
    xbtest::ScopedFunction kom3_{"KOM3", silent};
    xbtest::ScopedFunction viewer_{"MK_VIEWER", silent};
    xbtest::ScopedFunction date_{"DATE", demo_day};
    xbtest::ScopedFunction filled_{"DATA_WYPELN", demo_day};
    fs::path dir_, old_;
    std::unique_ptr<xb::Frame> frame_;
};

TEST_F(XmlRunGolden, DraRcaRsaOfAGeneratedCompanyAreTheGoldenFiles) {
    for (const char* form : {"DRA", "RCA", "RSA"}) {
        SCOPED_TRACE(form);
        xbtest::write_xml_form(form);
        const std::string name = std::string(form) + ".XML";
        ASSERT_TRUE(fs::exists(dir_ / "OUT" / name)) << "no document";
        expect_golden(name, read_all(dir_ / "OUT" / name));
    }
    viadur::drop_rsa_table();
}

// Every employee's RSA work table of the run's month, as the block writer makes and fills it,
// one line per row.
TEST_F(XmlRunGolden, TheRsaWorkTablesOfAGeneratedCompanyAreTheGoldenRows) {
    std::string listing;
    xb::WorkArea& m = *xb::find_area("main");
    m.set_order(1);
    for (m.go_top(); !m.eof(); m.skip(1)) {
        ASSERT_TRUE(viadur::rob_rsa());
        bool rows = viadur::laduj_rsa(false);
        xb::WorkArea& t = *xb::find_area("tmp_rsa");
        listing += m.get("nr_prac").as_text() + (rows ? "" : " -") + "\n";
        for (t.go_top(); !t.eof(); t.skip(1)) {
            listing += "  ";
            for (int i = 0; i < t.fcount(); ++i) listing += xb::canonical(t.get(i)) + "|";
            listing += "\n";
        }
        // The block writer closes the table after the employee's last row.
        t.close();
    }
    viadur::drop_rsa_table();
    expect_golden("RSA_rows.txt", listing);
}

}  // namespace
