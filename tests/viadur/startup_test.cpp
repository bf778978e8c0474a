// Start-up: the program parameters, their defaults and the parameter store "kedupar".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "viadur.h"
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
