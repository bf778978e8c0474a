// The sweeps of the files a process makes for itself under its process name (the declaration
// run's work tables, their index files and run reports; the PPK and NFZ runs' record files,
// their notes of staged files and a note's own temporary file), against processes of their own:
// a live process's files stay whatever their locks say, also one it has made and not yet opened
// with its lock; the files of a name nobody holds go once nobody has them open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kedu_common/kedu_pliki.h"
#include "ppk_nfz_files/nfz_pomoc.h"
#include "processes.h"
#include "table_builder.h"
#include "xb/durable.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace {

namespace fs = std::filesystem;

// What a process leaves under its name, of every kind a sweep looks after.
std::vector<std::string> files_of(const std::string& name) {
    std::vector<std::string> out;
    for (const char* suffix :
         {".DBF", "P.DBF", "S.cdx", ".rap", "Z.!!!", "P.!!!", "P.!!!.12345.tmp"})
        out.push_back(name + suffix);
    return out;
}

// Every sweep of such files, as the runs make them: the declaration folder's, then the PPK and
// NFZ runs' (the notes first, then the record files, which go with their notes).
void sweep_all() {
    viadur::remove_orphan_work_files();
    viadur::remove_orphan_staged_files();
    viadur::remove_orphan_record_files();
}

std::vector<std::string> present(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (fs::exists(n)) out.push_back(n);
    return out;
}

class ProcessFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's folder is the installation (its register of process names) and the folder
        // the sweeps look at; every process starts its claim from one number.
        xb::declare_private("_path_inst", xb::Value(ws_.dir() + "/"));
        suite::set_process_number_source([] { return 2L; });
    }
    void TearDown() override { suite::set_process_number_source({}); }

    xbtest::ScratchWorkspace ws_;
};

TEST_F(ProcessFiles, ASweepTakesOnlyTheFilesOfNamesNobodyHoldsThatNobodyHasOpen) {
    ASSERT_EQ(xb::call("NAZWA_PROCESU").text(), "V0000002");
    // Another station's process, holding its name, has made its files (a work table made and not
    // yet opened: no lock on any of them) when the sweeps run.
    xbtest::Channel ch;
    const pid_t pid = xbtest::spawn([&] {
        const std::string name = xb::call("NAZWA_PROCESU").text();
        if (name != "V0000003") return 1;
        for (const auto& f : files_of(name)) xbtest::write_file(f, "");
        ch.tell_parent();
        ch.wait_parent();  // the other station's sweeps
        return present(files_of(name)) == files_of(name) ? 0 : 2;
    });
    ch.wait_child();
    const std::vector<std::string> live = files_of("V0000003");
    // A killed process's files (its name free now), and one of them still open with its lock
    // (the owner's rule holds on top of the name's).
    const std::vector<std::string> gone = files_of("V0000007");
    for (const auto& f : gone) xbtest::write_file(f, "");
    xbtest::write_file("V0000008.rap", "");
    const int open = ::open("V0000008.rap", O_RDWR | O_CLOEXEC);
    EXPECT_TRUE(open >= 0 && xb::take_owner_lock(open));

    sweep_all();
    EXPECT_EQ(present(live), live);
    EXPECT_EQ(present(gone), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists("V0000008.rap"));
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);

    // Its process has ended and its name is free: its files are leftovers now; the open one
    // goes once it is closed.
    sweep_all();
    EXPECT_EQ(present(live), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists("V0000008.rap"));
    ::close(open);
    EXPECT_EQ(viadur::remove_orphan_work_files(), std::vector<std::string>{"V0000008.rap"});
}

}  // namespace
