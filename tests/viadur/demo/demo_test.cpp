// The demo installation: valid Polish identifiers, tables whose headers name their coding and
// version, and the version stamp that makes an older demo be made again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "demo/demo.h"
#include "table_builder.h"
#include "xb/codepage.h"
#include "xb/workarea.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a freshly made demo installation in a scratch folder, which TearDown removes
// again afterwards.
class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(xbtest::scratch_dir()) / "demo";
        // Clearing the folder first keeps files left by an earlier, interrupted run out of the new
        // installation.
        fs::remove_all(dir_);
        suite::DemoOptions o;
        // A fixed "today" makes the demo's contents independent of the day the test runs.
        o.today = xb::ymd_to_jd(2026, 12, 13);
        suite::create_demo_installation(dir_.string(), o);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Every value of a field of a demo table.
    std::vector<std::string> column(const std::string& file, const char* field) {
        xb::UseOptions o;
        o.alias = "demo_chk";
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{};
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions that return void; on failure the loop below still runs.
        EXPECT_TRUE(xb::use_table((dir_ / file).string(), o));
        std::vector<std::string> out;
        xb::WorkArea& w = xb::current_area();
        // One text per record, in record order, so two columns of the same table line up by index.
        for (w.go_top(); !w.eof(); w.skip(1)) out.push_back(w.get(field).as_text());
        xb::close_area();
        return out;
    }
    fs::path dir_;
};

TEST_F(Demo, IdentifiersAreValid) {
    auto pesel = column("FIRMA01/MAIN_2.DBF", "nr_pesel");
    auto nip = column("FIRMA01/MAIN_2.DBF", "nr_nip");
    // The demo has twelve employee records; pesel[i] and nip[i] belong to the same record.
    ASSERT_EQ(pesel.size(), 12u);
    for (size_t i = 0; i < pesel.size(); ++i) {
        EXPECT_TRUE(suite::valid_pesel(pesel[i])) << pesel[i];
        EXPECT_TRUE(suite::valid_nip(nip[i])) << nip[i];
    }
    for (const auto& n : column("PRZEDS.DBF", "nip")) EXPECT_TRUE(suite::valid_nip(n)) << n;
    for (const auto& r : column("PRZEDS.DBF", "regon")) EXPECT_TRUE(suite::valid_regon(r)) << r;
    // The checks themselves refuse a wrong check digit.
    EXPECT_FALSE(suite::valid_pesel("75031410019"));
    EXPECT_FALSE(suite::valid_nip("525-000-00-00"));
    // A round trip: a number built by pesel_for must pass valid_pesel.
    EXPECT_TRUE(suite::valid_pesel(suite::pesel_for(2001, 5, 5, 105, false)));
}

TEST_F(Demo, AnOlderDemoIsNotCurrent) {
    // A fresh demo is current; a version file one below kDemoVersion, or no version file at all,
    // makes it not current, yet the folder is still recognised as an installation.
    EXPECT_TRUE(suite::demo_is_current(dir_.string()));
    std::ofstream(dir_ / "DEMO.VER") << (suite::kDemoVersion - 1) << "\n";
    EXPECT_FALSE(suite::demo_is_current(dir_.string()));
    fs::remove(dir_ / "DEMO.VER");
    EXPECT_FALSE(suite::demo_is_current(dir_.string()));
    EXPECT_TRUE(suite::is_installation(dir_.string()));
}

TEST_F(Demo, EveryTableNamesItsCodingAndVersion) {
    int tables = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
        if (e.path().extension() != ".DBF") continue;
        ++tables;
        SCOPED_TRACE(e.path().string());
        bool refused = false;
        auto f = xb::DbfFile::open(e.path().string(), true, true, &refused);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->codepage(), 0x69);  // Mazovia
        bool integer = false;
        // True as soon as any field of the table has type 'I'.
        for (const auto& fi : f->fields()) integer = integer || fi.type == 'I';
        // An I field only in the version that defines it (SLOWNIK's wart).
        EXPECT_EQ(f->version(), integer ? 0x30 : f->has_memo() ? 0xF5 : 0x03);
    }
    // The walk is recursive, so tables in the company subfolders count too; fewer than 27 means
    // tables are missing.
    EXPECT_GE(tables, 27);
}

TEST_F(Demo, NamesAreSpelledRight) {
    // Table texts are Mazovia bytes; converting them to UTF-8 lets them be compared with the
    // literals below.
    auto utf8 = [](const std::string& s) { return xb::cp::to_utf8(s, xb::cp::CodePage::Mazovia); };
    std::string periods, words;
    // The '|' between values keeps a match from spanning the end of one row and the start of the
    // next.
    for (const auto& n : column("KEDU_OKR.DBF", "nazwa_okr")) periods += utf8(n) + "|";
    for (const auto& n : column("FIRMA01/SLOWNIK.DBF", "nazwa")) words += utf8(n) + "|";
    EXPECT_NE(periods.find("Bieżący miesiąc"), std::string::npos) << periods;
    EXPECT_NE(periods.find("Bieżące półrocze"), std::string::npos) << periods;
    EXPECT_EQ(periods.find("Bieź"), std::string::npos) << periods;
    EXPECT_NE(words.find("Pół etatu"), std::string::npos) << words;
}

}  // namespace
