// The run report: its bytes, its lifecycle, and what happens when it cannot be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "kedu_common/kedu_pliki.h"
#include "processes.h"
#include "scoped_function.h"
#include "startup/err.h"
#include "table_builder.h"
#include "xb/cdx.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace {

namespace fs = std::filesystem;

// The viewer and the message window of the suite, replaced so that the test sees what they got.
std::string g_viewed;
int g_views = 0;
int g_messages = 0;
std::string g_message;
xb::Value FAKE_VIEWER(xb::Args& a) {
    std::ifstream in(a.text(0), std::ios::binary);
    g_viewed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ++g_views;
    return {};
}
xb::Value FAKE_KOM3(xb::Args& a) {
    ++g_messages;
    g_message = a[0].as_text();
    return {};
}

class RunReport : public ::testing::Test {
protected:
    void SetUp() override {
        fns_.replace("MK_VIEWER", FAKE_VIEWER);
        fns_.replace("KOM3", FAKE_KOM3);
        dir_ = fs::path(xbtest::scratch_dir()) / "report";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        // The test's folder is the installation (its register of process names), whatever an
        // earlier test of the process left in the suite's public variables.
        frame_ = std::make_unique<xb::Frame>();
        xb::declare_private("_path_inst", xb::Value(dir_.string() + "/"));
        g_viewed.clear();
        g_views = g_messages = 0;
    }
    void TearDown() override {
        viadur::rap_end();
        frame_.reset();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    std::string report_file() {
        return xb::call("NAZWA_PROCESU").text() + ".rap";
    }
    xbtest::ScopedFunctions fns_;  // stand-ins put back when the test ends
    fs::path dir_, old_;
    std::unique_ptr<xb::Frame> frame_;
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

// An index whose tags the runtime built anew after a change was cut short (its writer's mark
// left beside it): the clerk is told in the run report while one is written, else in a message
// window.
TEST_F(RunReport, AnIndexBuiltAnewIsToldInTheReportOrInAMessageWindow) {
    xb::NoticeHook before = xb::set_notice_hook({});
    viadur::install_notices();
    std::string table = xbtest::make_table((dir_ / "kody.dbf").string(), {{"KOD", 'C', 4}},
                                           {{xb::Value("a")}, {xb::Value("b")}});
    std::string cdx = (dir_ / "kody.cdx").string();
    xb::UseOptions o;
    o.shared = false;
    o.orders = std::vector<xb::OrderDef>{{"KOD", "KOD", "", false, false}};
    auto cut_short = [&] {
        std::ofstream(xb::CdxFile::mark_path(cdx)) << "a change cut short\n";
        ASSERT_TRUE(xb::use_table(table, o));
        xb::close_all_areas();
        EXPECT_FALSE(fs::exists(xb::CdxFile::mark_path(cdx)));
    };
    ASSERT_TRUE(xb::use_table(table, o));  // the index is made
    xb::close_all_areas();
    cut_short();
    EXPECT_EQ(g_messages, 1);
    EXPECT_NE(g_message.find(cdx), std::string::npos) << g_message;
    EXPECT_NE(g_message.find("odbudowany"), std::string::npos) << g_message;
    EXPECT_TRUE(viadur::rap_add("pierwsza uwaga"));
    cut_short();
    EXPECT_EQ(g_messages, 1);
    viadur::rap_end();
    EXPECT_EQ(g_viewed, "pierwsza uwaga\r\n" + g_message + "\r\n");
    xb::set_notice_hook(before);
}

// Two stations whose processes have one process number (other machines, other pid namespaces)
// and one work folder: each claims a name of its own in the installation, and neither's run
// report, work table or sweep of leftovers touches the other's files.
TEST_F(RunReport, TwoProcessesWithOneNumberKeepTheirOwnWorkFiles) {
    const fs::path inst = dir_ / "inst";
    fs::create_directories(inst);
    xb::Frame frame;
    xb::declare_private("_path_inst", xb::Value(inst.string() + "/"));
    suite::set_process_number_source([] { return 2L; });
    struct Restore {
        ~Restore() { suite::set_process_number_source({}); }
    } restore;
    const std::string mine = xb::call("NAZWA_PROCESU").text();
    EXPECT_EQ(mine, "V0000002");
    EXPECT_TRUE(fs::exists(inst / "procesy.lck"));
    auto work_table = [](const std::string& name) {
        std::vector<xb::Value> fields{
            xb::Value::array({xb::Value("A"), xb::Value("C"), xb::Value(1)})};
        return xb::call("CREATE_DBF", {xb::Value(name + "P.DBF"), xb::Value("skladnik"),
                                       xb::Value::array(fields)})
            .as_logical(false);
    };
    const fs::path their_name = dir_ / "theirs.txt";
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        const std::string name = xb::call("NAZWA_PROCESU").text();
        std::ofstream(their_name) << name;
        const bool made = name != mine && viadur::rap_add("A") && work_table(name);
        ch.tell_parent();
        if (!made) return 1;
        ch.wait_parent();  // the other station's run and sweep
        if (!fs::exists(name + "P.DBF")) return 2;
        viadur::rap_end();
        if (g_viewed != "A\r\n") return 3;
        xb::close_all_areas();
        return 0;
    });
    ch.wait_child();
    const std::string theirs = xbtest::read_file(their_name.string());
    EXPECT_EQ(theirs, "V0000003");
    EXPECT_TRUE(viadur::rap_add("B"));  // (no ASSERT before the child is let go)
    EXPECT_TRUE(work_table(mine));
    EXPECT_EQ(viadur::remove_orphan_work_files(), std::vector<std::string>{});
    viadur::rap_end();
    EXPECT_EQ(g_viewed, "B\r\n");
    xb::close_all_areas();
    fs::remove(mine + "P.DBF");
    EXPECT_TRUE(fs::exists(theirs + ".rap"));
    EXPECT_TRUE(fs::exists(theirs + "P.DBF"));
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);
    EXPECT_FALSE(fs::exists(theirs + ".rap"));
    // Their process has ended: its name is free for the next process, and its work table,
    // which nobody holds, is a leftover.
    pid = xbtest::spawn([&] { return xb::call("NAZWA_PROCESU").text() == theirs ? 0 : 1; });
    EXPECT_EQ(xbtest::join(pid), 0);
    EXPECT_EQ(viadur::remove_orphan_work_files(), std::vector<std::string>{theirs + "P.DBF"});
}

}  // namespace
