#include "xb/durable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace xb;

namespace {

fs::path scratch() {
    const char* t = std::getenv("XB_TEST_TMP");
    fs::path p = fs::path(t ? t : fs::temp_directory_path().string()) / "durable" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(OwnedTempFile, TheTargetIsReplacedOnlyByACommit) {
    fs::path dir = scratch();
    put(dir / "RCA.XML", "old");
    {
        OwnedTempFile t((dir / "RCA.XML").string());
        ASSERT_TRUE(t.write("half"));
        EXPECT_TRUE(OwnedTempFile::is_temp_name(fs::path(t.path()).filename().string(), "rca.xml"));
        EXPECT_TRUE(has_owner(t.path()));
    }  // dropped without a commit
    EXPECT_EQ(slurp(dir / "RCA.XML"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    OwnedTempFile t((dir / "RCA.XML").string());
    ASSERT_TRUE(t.write("new"));
    EXPECT_EQ(t.commit(), 0);
    EXPECT_EQ(slurp(dir / "RCA.XML"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A target in a folder that is gone: the error, and nothing left behind.
    EXPECT_THROW(OwnedTempFile((dir / "no" / "X.XML").string()), std::system_error);
}

// The file that replaces another keeps its permissions whatever the process's umask: a file
// shared in a folder stays writable by the group.
TEST(OwnedTempFile, TheReplacementKeepsTheTargetsPermissions) {
    fs::path dir = scratch();
    put(dir / "T.CDX", "old");
    fs::permissions(dir / "T.CDX", fs::perms(0664));
    const mode_t before = ::umask(022);
    OwnedTempFile t((dir / "T.CDX").string());
    ::umask(before);
    ASSERT_TRUE(t.write("new"));
    ASSERT_EQ(t.commit(), 0);
    EXPECT_EQ(fs::status(dir / "T.CDX").permissions() & fs::perms::all, fs::perms(0664));
}

// A released file stays on disk, whole, no longer owned (a sweep may take it as a leftover).
TEST(OwnedTempFile, AReleasedFileStaysUnowned) {
    fs::path dir = scratch();
    put(dir / "RCA.XML", "old");
    std::string path;
    {
        OwnedTempFile t((dir / "RCA.XML").string());
        ASSERT_TRUE(t.write("kept"));
        path = t.path();
        t.release();
        EXPECT_TRUE(t.path().empty());
        EXPECT_LT(t.fd(), 0);
    }
    EXPECT_EQ(slurp(path), "kept");
    EXPECT_FALSE(has_owner(path));
    EXPECT_EQ(slurp(dir / "RCA.XML"), "old");
}

TEST(OwnedTempFile, TempNames) {
    struct Case {
        const char* name;
        bool temp;
    } cases[] = {{"RCA.XML.123.tmp", true}, {"rca.xml.9.TMP", true}, {"RCA.XML.tmp", false},
                 {"RCA.XML.12a.tmp", false}, {"RCA.XMLX.1.tmp", false}, {"RCA.XML", false}};
    for (auto& c : cases) EXPECT_EQ(OwnedTempFile::is_temp_name(c.name, "RCA.XML"), c.temp) << c.name;
}

// A file whose maker lives is kept; once the maker is gone (killed, not ended cleanly), the sweep
// removes it.  Files that match nothing, and unowned files of other names, stay.
TEST(OwnedFiles, OrphansAreRemovedOnlyWhenTheirOwnerIsGone) {
    fs::path dir = scratch();
    fs::path target = dir / "DRA.XML";
    put(target, "old");
    put(dir / "notes.txt", "keep");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OwnedTempFile t(target.string());
        t.write("partial");
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    fs::path temp = dir / ("DRA.XML." + std::to_string(child) + ".tmp");
    auto is_temp = [](std::string_view n) { return OwnedTempFile::is_temp_name(n, "DRA.XML"); };
    EXPECT_TRUE(has_owner(temp.string()));
    EXPECT_TRUE(remove_orphans(dir.string(), is_temp).empty());
    EXPECT_TRUE(fs::exists(temp));

    ::kill(child, SIGKILL);
    int status;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(has_owner(temp.string()));
    auto removed = remove_orphans(dir.string(), is_temp);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], temp.filename().string());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(slurp(target), "old");
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    ::close(ready[0]);
    ::close(ready[1]);

    // A missing file has no owner; a folder that cannot be read removes nothing.
    EXPECT_FALSE(has_owner((dir / "none").string()));
    EXPECT_TRUE(remove_orphans((dir / "none").string(), is_temp).empty());
}

TEST(DurableRename, RenamesAndReportsErrors) {
    fs::path dir = scratch();
    put(dir / "a", "A");
    EXPECT_EQ(durable_rename((dir / "a").string(), (dir / "b").string()), 0);
    EXPECT_EQ(slurp(dir / "b"), "A");
    EXPECT_EQ(durable_rename((dir / "a").string(), (dir / "c").string()), ENOENT);
    EXPECT_TRUE(sync_dir(dir.string()));
    EXPECT_FALSE(sync_dir((dir / "none").string()));
}

TEST(DurableRename, ANewNameNeverReplacesAFile) {
    fs::path dir = scratch();
    put(dir / "a", "A");
    put(dir / "b", "B");
    EXPECT_EQ(durable_rename_new((dir / "a").string(), (dir / "b").string()), EEXIST);
    EXPECT_EQ(slurp(dir / "a"), "A");
    EXPECT_EQ(slurp(dir / "b"), "B");
    EXPECT_EQ(durable_rename_new((dir / "a").string(), (dir / "c").string()), 0);
    EXPECT_EQ(slurp(dir / "c"), "A");
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(OwnedTempFile, ACommitWithoutReplacingKeepsTheFileForAnotherName) {
    fs::path dir = scratch();
    put(dir / "t.csv", "OTHER");
    OwnedTempFile f((dir / "t.csv").string());
    ASSERT_TRUE(f.write("NEW"));
    const std::string staged = f.path();
    EXPECT_EQ(f.commit_new(), EEXIST);
    EXPECT_EQ(slurp(dir / "t.csv"), "OTHER");
    EXPECT_TRUE(has_owner(staged));  // still staged and owned
    f.retarget((dir / "t-2.csv").string());
    EXPECT_EQ(f.commit_new(), 0);
    EXPECT_EQ(slurp(dir / "t-2.csv"), "NEW");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(slurp(dir / "t.csv"), "OTHER");
}

}  // namespace
