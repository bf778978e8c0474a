// The run report: its bytes, its lifecycle, and what happens when it cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>

#include "startup/err.h"
#include "scoped_function.h"
#include "xb/function.h"
#include "xb/memvar.h"

namespace {

namespace fs = std::filesystem;

// The viewer and the message window of the suite, replaced so that the test sees what they got.
std::string g_viewed;
int g_views = 0;
int g_messages = 0;
xb::Value FAKE_VIEWER(xb::Args& a) {
    std::ifstream in(a.text(0), std::ios::binary);
    g_viewed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ++g_views;
    return {};
}
xb::Value FAKE_KOM3(xb::Args&) {
    ++g_messages;
    return {};
}

class RunReport : public ::testing::Test {
protected:
    void SetUp() override {
        fns_.replace("MK_VIEWER", FAKE_VIEWER);
        fns_.replace("KOM3", FAKE_KOM3);
        dir_ = fs::path(std::getenv("XB_TEST_TMP") ? std::getenv("XB_TEST_TMP") : "/tmp") /
               ("report_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        g_viewed.clear();
        g_views = g_messages = 0;
    }
    void TearDown() override {
        viadur::rap_end();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    std::string report_file() {
        return xb::call("NAZWA_PROCESU").text() + ".rap";
    }
    xbtest::ScopedFunctions fns_;  // stand-ins put back when the test ends
    fs::path dir_, old_;
};

TEST_F(RunReport, LinesEndInCrLfAndTheReportIsShownThenErased) {
    EXPECT_TRUE(viadur::rap_add("a"));
    EXPECT_TRUE(viadur::rap_add(""));
    EXPECT_TRUE(viadur::rap_add("b"));
    ASSERT_TRUE(fs::exists(report_file()));
    viadur::rap_end();
    EXPECT_EQ(g_viewed, std::string("a\r\n\r\nb\r\n"));
    EXPECT_FALSE(fs::exists(report_file()));
    const xb::Value* h = xb::find_var("rap_uchwyt");
    EXPECT_TRUE(!h || h->is_nil());
    viadur::rap_end();  // a second end shows nothing
    EXPECT_EQ(g_views, 1);
}

TEST_F(RunReport, StaleFileIsEmptiedAndARunWithoutLinesShowsNothing) {
    { std::ofstream(report_file()) << "left from an interrupted run\r\n"; }
    viadur::rap_end();
    EXPECT_EQ(g_views, 0);
    EXPECT_TRUE(viadur::rap_add("x"));
    viadur::rap_end();
    EXPECT_EQ(g_viewed, "x\r\n");
}

TEST_F(RunReport, AReportThatCannotBeMadeIsToldOncePerRun) {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    bool writable_anyway = ::access(dir_.c_str(), W_OK) == 0;  // root ignores the mode bits
    if (writable_anyway) {
        fs::permissions(dir_, fs::perms::owner_all);
        // Make creation fail another way: a directory stands where the file would be.
        fs::create_directory(report_file());
    }
    EXPECT_FALSE(viadur::rap_add("a"));
    EXPECT_FALSE(viadur::rap_add("b"));
    EXPECT_EQ(g_messages, 1);
    const xb::Value* h = xb::find_var("rap_uchwyt");
    EXPECT_TRUE(!h || h->is_nil());
    viadur::rap_end();
    EXPECT_FALSE(viadur::rap_add("c"));  // a new run tells it again
    EXPECT_EQ(g_messages, 2);
    fs::permissions(dir_, fs::perms::owner_all);
}

}  // namespace
