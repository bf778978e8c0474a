// Start-up: the program parameters, their defaults and the parameter store "kedupar".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demo/demo.h"
#include "viadur.h"
#include "xb/con/virtual.h"
#include "xb/function.h"
#include "xb/value.h"
#include "xb/expr.h"
#include "xb/memfile.h"
#include "xb/memvar.h"

namespace {

namespace fs = std::filesystem;

std::string canon(const char* name) { return xb::canonical(xb::eval_text(name)); }

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(std::getenv("XB_TEST_TMP") ? std::getenv("XB_TEST_TMP") : "/tmp") /
               (std::string("startup_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        xb::declare_public("_path_inst", xb::Value(dir_.string() + "/"));
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes a kedupar memory file holding the given variables.
    void write_kedupar(std::initializer_list<std::pair<const char*, xb::Value>> vars) {
        xb::Frame f;
        for (auto& [n, v] : vars) xb::declare_private(n, v);
        xb::save_memory(dir_.string() + "/kedupar.xpf", "kdu*");
    }
    fs::path dir_;
};

TEST_F(Startup, DefaultsWithoutAStore) {
    xb::Frame frame;
    viadur::declare_program_variables();
    viadur::restore_parameters();
    EXPECT_EQ(canon("kdu_file"), "C:\"kedu.kdu\"");
    EXPECT_EQ(canon("kdu_xml"), "L:.T.");
    EXPECT_EQ(canon("kdu_empty"), "C:\"!`\"");
    EXPECT_EQ(canon("kdu_rzaempty"), "C:\"!l\"");
    EXPECT_EQ(canon("kdu_lszczwar"), "N:0");
    EXPECT_EQ(canon("LEN(kdu_dat1)"), "N:20");
    EXPECT_EQ(canon("KDU_BANKI"), "L:.F.");
    EXPECT_EQ(canon("kdu_banki"), "L:.F.");  // names are case-insensitive
    EXPECT_EQ(canon("TYPE('poz')"), "C:\"U\"");
}

TEST_F(Startup, ShortNamesOfTheStoreAreMappedBackAndGone) {
    write_kedupar({{"kdu_emptykod", xb::Value(false)},
                   {"kdu_lszczwar", xb::Value(3)},
                   {"kdu_rzaempty", xb::Value("\"1")},
                   {"kdu_empty", xb::Value("A1")},
                   {"kdu_dir", xb::Value("C:\\KEDU\\")}});
    xb::Frame frame;
    viadur::declare_program_variables();
    viadur::restore_parameters();
    EXPECT_EQ(canon("kdu_emptykod"), "L:.F.");
    EXPECT_EQ(canon("kdu_lszczwar"), "N:3");
    EXPECT_EQ(canon("kdu_rzaempty"), "C:\"\"1\"");
    EXPECT_EQ(canon("kdu_empty"), "C:\"A1\"");
    EXPECT_EQ(canon("kdu_dir"), "C:\"C:\\KEDU\\\"");
    for (const char* s : {"kdu_emptyk", "kdu_lszczw", "kdu_rzaemp"})
        EXPECT_EQ(canon((std::string("TYPE('") + s + "')").c_str()), "C:\"U\"") << s;
}

}  // namespace

namespace {

// TOTAL_VIA over a demo installation, on the virtual console.
class TotalVia : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(std::getenv("XB_TEST_TMP") ? std::getenv("XB_TEST_TMP") : "/tmp") /
               (std::string("totalvia_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        suite::DemoOptions o;
        o.today = xb::ymd_to_jd(2026, 12, 13);
        suite::create_demo_installation(dir_.string(), o);
        suite::set_installation_paths(dir_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write_kedupar(std::initializer_list<std::pair<const char*, xb::Value>> vars) {
        xb::Frame f;
        for (auto& [n, v] : vars) xb::declare_private(n, v);
        xb::save_memory(dir_.string() + "/kedupar.xpf", "kdu*");
    }
    xb::con::VirtualConsole vc_;
    fs::path dir_;
};

TEST_F(TotalVia, Kod140IsFalseAfterStartWhateverTheStoreHolds) {
    write_kedupar({{"kdu_kod140", xb::Value(true)}, {"kdu_dni", xb::Value(3)}});
    xb::Frame frame;
    viadur::declare_program_variables();
    xb::Args none;
    EXPECT_TRUE(viadur::TOTAL_VIA(none).logical());
    EXPECT_EQ(canon("kdu_kod140"), "L:.F.");
    EXPECT_EQ(canon("kdu_dni"), "N:3");  // the rest of the store is in force
    EXPECT_EQ(canon("LEN(qyr_pic_n2)"), "N:15");
    EXPECT_EQ(canon("qyr_pic_im"), "C:\"!!!!!!!!!!!!\"");
    EXPECT_EQ(canon("pustykod"), "C:\"\xff\xff\xff\"");
    EXPECT_EQ(canon("ALIAS(SELECT(\"daneplac\"))"), "C:\"DANEPLAC\"");  // payroll context
    EXPECT_EQ(canon("TYPE('wyr_on')"), "C:\"U\"");  // TOTAL_VIA's own, gone with it
}

TEST_F(TotalVia, CompanyPathRules) {
    struct {
        xb::Value path;
        const char* expected;
    } cases[] = {
        {xb::Value("\\"), "C:\"\""},
        {xb::Value(), "C:\"\""},
        {xb::Value(5), "C:\"\""},
        {xb::Value("C:\\FIRMY\\01\\"), "C:\"C:\\FIRMY\\01\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        xb::Frame frame;
        viadur::declare_program_variables();
        xb::declare_public("_path_firma", c.path);
        xb::Args none;
        viadur::TOTAL_VIA(none);
        EXPECT_EQ(canon("_path_firma"), c.expected);
        xb::call("DBCLOSEALL");
    }
}

}  // namespace
