#include "xb/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "processes.h"
#include "table_builder.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"

namespace fs = std::filesystem;
using namespace xb;

namespace {

void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Drive C in a scratch folder of the test's own; the current directory is its root.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        root_ = fs::path(xbtest::scratch_dir()) / "files";
        fs::remove_all(root_);
        fs::create_directories(root_);
        set_drive_root('C', root_.string());
        fs::current_path(root_);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        // leave nothing read-only behind
        for (auto& e : fs::recursive_directory_iterator(root_))
            fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
        set_drive_root('C', "");
    }
    bool xattrs_kept() {
        spit(root_ / ".xattr_probe", "");
        bool ok = ::setxattr((root_ / ".xattr_probe").c_str(), "user.xb.probe", "1", 1, 0) == 0;
        fs::remove(root_ / ".xattr_probe");
        return ok;
    }
    fs::path old_cwd_, root_;
};

TEST_F(FilesTest, CreateWriteSeekReadClose) {
    int h = f_create("C:\\Dane.txt");
    ASSERT_GE(h, 0);
    EXPECT_EQ(f_error(), 0);
    EXPECT_EQ(f_write(h, "Hello, world"), 12);
    EXPECT_EQ(f_seek(h, 0, FS_END), 12);
    EXPECT_EQ(f_seek(h, 7, FS_SET), 7);
    EXPECT_EQ(f_read(h, 100), "world");
    EXPECT_EQ(f_read(h, 100), "");  // at the end
    EXPECT_EQ(f_error(), 0);
    EXPECT_EQ(f_seek(h, -5, FS_RELATIVE), 7);
    EXPECT_TRUE(f_close(h));
    EXPECT_FALSE(f_close(h));  // closed already
    EXPECT_EQ(f_error(), 6);
    EXPECT_EQ(slurp(root_ / "Dane.txt"), "Hello, world");

    // read mode cannot write; the name is found whatever its case
    h = f_open("c:\\DANE.TXT", FO_READ);
    ASSERT_GE(h, 0);
    EXPECT_EQ(f_write(h, "x"), 0);
    EXPECT_NE(f_error(), 0);
    EXPECT_TRUE(f_close(h));

    // FREADSTR stops before a NUL and goes on after it
    spit(root_ / "nul.bin", std::string("ab\0cd", 5));
    h = f_open("NUL.BIN");
    EXPECT_EQ(f_read_str(h, 10), "ab");
    EXPECT_EQ(f_read_str(h, 10), "cd");
    f_close(h);
}

TEST_F(FilesTest, DosErrorCodes) {
    spit(root_ / "ro.txt", "read only");
    ASSERT_EQ(set_file_attributes("RO.TXT", "R"), 0);
    spit(root_ / "a.txt", "A");
    spit(root_ / "b.txt", "B");
    fs::create_directories(root_ / "Katalog");

    struct Case {
        const char* label;
        std::function<long long()> op;
        long long result;
        int ferror;
    };
    const Case cases[] = {
        {"open missing file", [] { return f_open("BRAK.TXT"); }, -1, 2},
        {"open in missing directory", [] { return f_open("BRAK\\X.TXT"); }, -1, 3},
        {"create in missing directory", [] { return f_create("BRAK\\X.TXT"); }, -1, 3},
        {"open read-only for writing", [] { return f_open("RO.TXT", FO_READWRITE); }, -1, 5},
        {"create over read-only", [] { return f_create("ro.txt"); }, -1, 5},
        {"exclusive create over a file", [] { return f_create_new("b.txt"); }, -1, 80},
        {"exclusive create in missing directory", [] { return f_create_new("BRAK\\X.TXT"); }, -1, 3},
        {"erase read-only", [] { return f_erase("RO.TXT"); }, -1, 5},
        {"open a directory", [] { return f_open("KATALOG"); }, -1, 5},
        {"erase a directory", [] { return f_erase("katalog"); }, -1, 5},
        {"erase missing", [] { return f_erase("BRAK.TXT"); }, -1, 2},
        {"erase in missing directory", [] { return f_erase("BRAK\\BRAK.TXT"); }, -1, 3},
        {"rename onto existing", [] { return f_rename("A.TXT", "B.TXT"); }, -1, 5},
        {"rename missing", [] { return f_rename("BRAK.TXT", "C.TXT"); }, -1, 2},
        {"bad access code", [] { return f_open("A.TXT", 3); }, -1, 12},
        {"seek on a bad handle", [] { return f_seek(9999, 0, FS_SET); }, -1, 6},
        {"seek before the start",
         [&] {
             int h = f_open("A.TXT");
             long long r = f_seek(h, -10, FS_SET);
             int e = f_error();
             f_close(h);
             return r * 1000 + e;
         },
         -1000 + 87, 0},
        {"make existing directory", [] { return dir_make("KATALOG"); }, 5, 5},
        {"change to missing directory", [] { return dir_change("BRAK"); }, 3, 3},
        {"remove non-empty directory",
         [&] {
             spit(root_ / "Katalog" / "x", "");
             return dir_remove("KATALOG");
         },
         145, 145},
    };
    for (const auto& c : cases) {
        long long r = c.op();
        EXPECT_EQ(r, c.result) << c.label;
        if (c.ferror) {
            EXPECT_EQ(f_error(), c.ferror) << c.label;
        }
    }
    EXPECT_EQ(slurp(root_ / "ro.txt"), "read only");
    EXPECT_EQ(slurp(root_ / "b.txt"), "B");
}

TEST_F(FilesTest, ExclusiveOpenIsASharingViolation) {
    spit(root_ / "lock.txt", "x");
    int a = f_open("LOCK.TXT", FO_READWRITE | FO_EXCLUSIVE);
    ASSERT_GE(a, 0);
    EXPECT_EQ(f_open("lock.txt", FO_READ | FO_SHARED), -1);
    EXPECT_EQ(f_error(), 32);
    f_close(a);
    int b = f_open("lock.txt", FO_READ | FO_SHARED);
    int c = f_open("lock.txt", FO_READ | FO_SHARED);
    EXPECT_GE(b, 0);
    EXPECT_GE(c, 0);
    EXPECT_EQ(f_open("lock.txt", FO_READWRITE | FO_EXCLUSIVE), -1);
    EXPECT_EQ(f_error(), 32);
    f_close(b);
    f_close(c);
}

// A file several programs append to: made only where there is none, every write at the end as
// it is then (a handle that appended earlier does not write over a later one's bytes), locked
// by a sharing lock of their own (FO_SHARED, FO_EXCLUSIVE), never emptied but by f_truncate.
TEST_F(FilesTest, AppendingHandlesWriteAtTheEndAndNeverEmptyTheFile) {
    int a = f_open_append("C:\\dziennik.txt");
    ASSERT_GE(a, 0);
    EXPECT_EQ(f_append(a, "a1\r\n"), 4);
    int b = f_open_append("dziennik.txt");  // the file made above, appended to as it is
    ASSERT_GE(b, 0);
    EXPECT_EQ(f_append(b, "b1\r\n"), 4);
    EXPECT_EQ(f_append(a, "a2\r\n"), 4);
    EXPECT_EQ(f_append(a, ""), 0);
    EXPECT_EQ(slurp(root_ / "dziennik.txt"), "a1\r\nb1\r\na2\r\n");
    // Shared locks: an exclusive opening waits for both, an exclusive appender shuts others out.
    EXPECT_EQ(f_open_append("dziennik.txt", FO_EXCLUSIVE), -1);
    EXPECT_EQ(f_error(), 32);
    f_close(a);
    f_close(b);
    int x = f_open_append("dziennik.txt", FO_EXCLUSIVE);
    ASSERT_GE(x, 0);
    EXPECT_EQ(f_open_append("dziennik.txt"), -1);
    EXPECT_EQ(f_error(), 32);
    EXPECT_TRUE(f_truncate(x, 0));
    EXPECT_EQ(f_append(x, "nowy\r\n"), 6);
    f_close(x);
    EXPECT_EQ(slurp(root_ / "dziennik.txt"), "nowy\r\n");
    // A read-only file, a missing folder, and a handle that is not an appender's.
    spit(root_ / "ro.txt", "kept");
    fs::permissions(root_ / "ro.txt", fs::perms::owner_read);
    EXPECT_EQ(f_open_append("ro.txt"), -1);
    EXPECT_EQ(f_error(), 5);
    EXPECT_EQ(slurp(root_ / "ro.txt"), "kept");
    EXPECT_EQ(f_open_append("brak\\dziennik.txt"), -1);
    EXPECT_EQ(f_error(), 3);
    EXPECT_EQ(f_append(12345, "x"), 0);
    EXPECT_EQ(f_error(), 6);
    EXPECT_FALSE(f_truncate(12345, 0));
}

// An append that does not fit (a full disk; here a file-size limit) is told (0 and error 112)
// and cut away again: nothing of it stays, the file is not emptied, and the next append (once
// there is room) starts where it began.
TEST_F(FilesTest, AnAppendThatDoesNotFitIsToldAndCutAway) {
    spit(root_ / "dziennik.txt", "old\r\n");
    pid_t pid = xbtest::spawn([] {
        int h = f_open_append("dziennik.txt");
        if (h < 0) return 1;
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{12, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
        if (f_append(h, "a line too long\r\n") != 0 || f_error() != 112) return 3;
        if (f_append(h, "x") != 1 || f_error() != 0) return 4;  // what fits still goes in
        rl.rlim_cur = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 5;
        if (f_append(h, "next\r\n") != 6) return 6;
        f_close(h);
        return 0;
    });
    EXPECT_EQ(xbtest::join(pid), 0);
    EXPECT_EQ(slurp(root_ / "dziennik.txt"), "old\r\nxnext\r\n");
}

// The append lock: an append waits while another program holds it (as a program of another
// machine does while it finds the end and writes there), and lands after what that program
// wrote; one held for longer than about two seconds is told (33) and nothing is written.
TEST_F(FilesTest, AnAppendWaitsForTheAppendLockOfAnotherProgram) {
    struct Case {
        const char* what;
        bool release;  // the holder lets go after its own line
    } cases[] = {{"held for a moment", true}, {"held too long", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spit(root_ / "dziennik.txt", "old\r\n");
        xbtest::Channel ch;
        pid_t holder = xbtest::spawn([&] {
            int fd = ::open((root_ / "dziennik.txt").c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = off_t(xb::LOCK_BASE);
            fl.l_len = 1;
            if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) return 1;
            const off_t end = ::lseek(fd, 0, SEEK_END);
            ch.tell_parent();  // holds the lock, has found the end
            ch.wait_parent();  // the parent's append is under way
            if (c.release) {
                ::usleep(200 * 1000);
                if (::pwrite(fd, "other\r\n", 7, end) != 7) return 2;
                fl.l_type = F_UNLCK;
                ::fcntl(fd, F_OFD_SETLK, &fl);
            } else {
                ch.wait_parent();  // until the parent's append has given up
            }
            ::close(fd);
            return 0;
        });
        ch.wait_child();
        int h = f_open_append("dziennik.txt");
        ASSERT_GE(h, 0);
        ch.tell_child();
        const long long n = f_append(h, "mine\r\n");
        const int err = f_error();
        if (!c.release) ch.tell_child();
        f_close(h);
        EXPECT_EQ(xbtest::join(holder), 0);
        if (c.release) {
            EXPECT_EQ(n, 6);
            EXPECT_EQ(slurp(root_ / "dziennik.txt"), "old\r\nother\r\nmine\r\n");
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(err, 33);
            EXPECT_EQ(slurp(root_ / "dziennik.txt"), "old\r\n");
        }
    }
}

TEST_F(FilesTest, EraseRenameAndFile) {
    spit(root_ / "Stary.txt", "dane");
    EXPECT_TRUE(file_exists("STARY.TXT"));
    EXPECT_TRUE(file_exists("C:\\stary.txt"));
    EXPECT_TRUE(file_exists("*.TXT"));
    EXPECT_TRUE(file_exists("st?ry.*"));
    EXPECT_FALSE(file_exists("*.DBF"));
    EXPECT_EQ(f_rename("STARY.TXT", "Nowy.txt"), 0);
    EXPECT_FALSE(file_exists("stary.txt"));
    EXPECT_TRUE(fs::exists(root_ / "Nowy.txt"));  // the new name keeps its case
    // renaming to another case of the same name is allowed
    EXPECT_EQ(f_rename("nowy.txt", "NOWY.TXT"), 0);
    EXPECT_TRUE(fs::exists(root_ / "NOWY.TXT"));
    EXPECT_EQ(f_erase("Nowy.Txt"), 0);
    EXPECT_FALSE(file_exists("NOWY.TXT"));
    fs::create_directories(root_ / "Kat");
    EXPECT_FALSE(file_exists("KAT"));  // a directory is not a file
    EXPECT_TRUE(dir_exists("kat"));
    EXPECT_FALSE(dir_exists("kat2"));
}

TEST_F(FilesTest, DirectoryListing) {
    spit(root_ / "A.DBF", "12345");
    spit(root_ / "b.dbf", "");
    spit(root_ / "c.txt", "abc");
    spit(root_ / "README", "r");
    fs::create_directories(root_ / "Sub");
    spit(root_ / "Sub" / "x.dbf", "x");
    ASSERT_EQ(set_file_attributes("c.txt", "R"), 0);

    auto names = [](const std::vector<DirEntry>& v) {
        std::string s;
        for (auto& e : v) s += e.name + "|";
        return s;
    };
    struct Case {
        const char* mask;
        const char* attrs;
        const char* expected;
    };
    const Case cases[] = {
        {"*.DBF", "", "A.DBF|b.dbf|"},
        {"*.dbf", "", "A.DBF|b.dbf|"},
        {"*.*", "", "A.DBF|README|b.dbf|c.txt|"},
        {"*", "", "A.DBF|README|b.dbf|c.txt|"},
        {"", "", "A.DBF|README|b.dbf|c.txt|"},
        {"*.*", "D", "A.DBF|README|Sub|b.dbf|c.txt|"},  // the root of a drive has no . and ..
        {"C:\\*.*", "D", "A.DBF|README|Sub|b.dbf|c.txt|"},
        {"SUB\\*.*", "D", ".|..|x.dbf|"},
        {"readme.*", "", "README|"},  // "name.*" also matches "name"
        {"*.", "", "README|"},        // names without an extension
        {"?.dbf", "", "A.DBF|b.dbf|"},
        {"SUB\\*.DBF", "", "x.dbf|"},
        {"C:\\SUB\\", "", "x.dbf|"},
        {"a.dbf", "", "A.DBF|"},
        {"sub", "", ""},
        {"sub", "D", "Sub|"},
        {"BRAK\\*.*", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(directory(c.mask, c.attrs)), c.expected) << c.mask << " " << c.attrs;

    auto list = directory("*.*", "");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].size, 5);
    EXPECT_EQ(list[0].attributes, "A");
    EXPECT_EQ(list[3].attributes, "RA");
    EXPECT_EQ(list[0].date, today_jd());
    ASSERT_EQ(list[0].time.size(), 8u);
    EXPECT_EQ(list[0].time[2], ':');
    EXPECT_EQ(directory("sub", "D")[0].attributes, "D");

    // DIRECTORY() by name gives arrays {name, size, date, time, attributes}
    Value v = call("DIRECTORY", {Value("*.DBF")});
    ASSERT_TRUE(v.is_array());
    ASSERT_EQ(v.arr()->items.size(), 2u);
    const auto& row = v.arr()->items[0].arr()->items;
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[0].text(), "A.DBF");
    EXPECT_EQ(row[1].num(), 5);
    EXPECT_TRUE(row[2].is_date());
    EXPECT_TRUE(row[3].is_text());
    EXPECT_EQ(row[4].text(), "A");
}

TEST_F(FilesTest, Attributes) {
    spit(root_ / "f.txt", "x");
    EXPECT_EQ(file_attributes("F.TXT"), "A");
    EXPECT_EQ(set_file_attributes("F.TXT", "R"), 0);
    EXPECT_EQ(file_attributes("F.TXT"), "RA");
    EXPECT_EQ(fs::status(root_ / "f.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(set_file_attributes("F.TXT", "-R-H-S"), 0);
    EXPECT_EQ(file_attributes("F.TXT"), "A");
    EXPECT_FALSE(file_attributes("BRAK.TXT"));
    EXPECT_EQ(set_file_attributes("BRAK.TXT", "R"), 2);
    // FCREATE with the read-only attribute: the handle writes, the file is read-only after
    int h = f_create("NEW.TXT", FC_READONLY);
    ASSERT_GE(h, 0);
    EXPECT_EQ(f_write(h, "abc"), 3);
    f_close(h);
    EXPECT_EQ(file_attributes("NEW.TXT"), "RA");
    EXPECT_EQ(slurp(root_ / "NEW.TXT"), "abc");

    if (!xattrs_kept()) GTEST_SKIP() << "the file system keeps no user extended attributes";
    EXPECT_EQ(set_file_attributes("F.TXT", "RHS-A"), 0);
    EXPECT_EQ(file_attributes("F.TXT"), "RHS");
    EXPECT_FALSE(file_exists("F.TXT"));  // hidden and system files are not found by FILE()
    EXPECT_TRUE(directory("F.TXT", "").empty());
    EXPECT_EQ(directory("F.TXT", "HS").size(), 1u);
    EXPECT_EQ(set_file_attributes("F.TXT", "-R-H-S"), 0);
    EXPECT_EQ(file_attributes("F.TXT"), "");
    EXPECT_EQ(set_file_attributes("F.TXT", "A"), 0);
    EXPECT_EQ(file_attributes("F.TXT"), "A");
    EXPECT_TRUE(file_exists("F.TXT"));
    // a file created over a hidden one is a plain file again
    EXPECT_EQ(set_file_attributes("F.TXT", "H"), 0);
    h = f_create("F.TXT");
    f_close(h);
    EXPECT_EQ(file_attributes("F.TXT"), "A");
}

TEST_F(FilesTest, Directories) {
    EXPECT_EQ(dir_make("C:\\NOWY"), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "NOWY"));
    EXPECT_EQ(dir_change("nowy"), 0);
    EXPECT_EQ(cur_dir(), "NOWY");
    EXPECT_EQ(dir_change(".."), 0);
    EXPECT_EQ(cur_dir(), "");
    EXPECT_EQ(dir_remove("Nowy"), 0);
    EXPECT_FALSE(dir_exists("NOWY"));
    EXPECT_EQ(dir_make("A\\B"), 3);  // one level only
}

// By name: only what cannot destroy files.
TEST_F(FilesTest, RegisteredFunctionsCannotWrite) {
    for (const char* name :
         {"FILE", "DIRECTORY", "FOPEN", "FREAD", "FREADSTR", "FSEEK", "FCLOSE", "FERROR", "CURDIR"})
        EXPECT_TRUE(function_exists(name)) << name;
    for (const char* name : {"FCREATE", "FWRITE", "FERASE", "FRENAME", "DIRMAKE", "DIRCHANGE",
                             "DIRREMOVE", "__MVSAVE"})
        EXPECT_FALSE(function_exists(name)) << name;

    spit(root_ / "dane.txt", "0123456789");
    EXPECT_EQ(call("FOPEN", {Value("DANE.TXT"), Value(FO_READWRITE)}).num(), -1);
    EXPECT_EQ(call("FERROR").num(), 5);
    EXPECT_EQ(call("FOPEN", {Value("DANE.TXT"), Value(FO_WRITE)}).num(), -1);
    Value h = call("FOPEN", {Value("DANE.TXT")});
    ASSERT_GE(h.num(), 0);
    EXPECT_EQ(call("FERROR").num(), 0);
    EXPECT_EQ(call("FSEEK", {h, Value(2), Value(FS_SET)}).num(), 2);

    // FREAD fills a buffer passed by reference, no further than the buffer goes
    Cell buf = std::make_shared<Value>(std::string(4, ' '));
    Args args{h, *buf, Value(100)};
    Ref ref;
    ref.cell = buf;
    args.set_ref_target(1, ref);
    EXPECT_EQ(call("FREAD", args).num(), 4);
    EXPECT_EQ(buf->text(), "2345");
    EXPECT_EQ(call("FREADSTR", {h, Value(3)}).text(), "678");
    EXPECT_TRUE(call("FCLOSE", {h}).logical());
    EXPECT_TRUE(call("FILE", {Value("dane.TXT")}).logical());
    EXPECT_FALSE(call("FILE", {Value(1)}).logical());
    EXPECT_EQ(slurp(root_ / "dane.txt"), "0123456789");
}

// Runs after the test above in the same program: registering the writers is the caller's step.
TEST_F(FilesTest, WritersRegisteredOnRequest) {
    register_file_writers();
    Value h = call("FCREATE", {Value("PISZ.TXT")});
    ASSERT_GE(h.num(), 0);
    EXPECT_EQ(call("FWRITE", {h, Value("abcdef"), Value(3)}).num(), 3);
    EXPECT_TRUE(call("FCLOSE", {h}).logical());
    EXPECT_EQ(slurp(root_ / "PISZ.TXT"), "abc");
    EXPECT_EQ(call("FRENAME", {Value("pisz.txt"), Value("Inny.txt")}).num(), 0);
    EXPECT_EQ(call("FERASE", {Value("INNY.TXT")}).num(), 0);
    EXPECT_FALSE(fs::exists(root_ / "Inny.txt"));
    h = call("FOPEN", {Value("X.TXT"), Value(FO_READWRITE)});
    EXPECT_EQ(h.num(), -1);
    EXPECT_EQ(call("FERROR").num(), 2);
    EXPECT_EQ(call("DIRMAKE", {Value("KAT")}).num(), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "KAT"));
    {
        Frame frame;
        declare_private("wr_saved", 5);
        call("__MVSAVE", {Value("KAT\\WR.XPF"), Value("wr_*"), Value(true)});
    }
    EXPECT_TRUE(fs::exists(root_ / "KAT" / "WR.XPF"));
}

TEST(DosErrors, MappingTable) {
    struct Case {
        int err, dos;
    };
    const Case cases[] = {{0, 0},        {ENOENT, 2},      {ENOTDIR, 3}, {EMFILE, 4},  {EACCES, 5},
                          {EPERM, 5},    {EISDIR, 5},      {EBADF, 6},   {ENOMEM, 8},  {EXDEV, 17},
                          {EROFS, 19},   {EBUSY, 32},      {ENOLCK, 33}, {EEXIST, 80}, {EINVAL, 87},
                          {ENOSPC, 112}, {ENOTEMPTY, 145}, {EIO, 31}};
    for (const auto& c : cases) EXPECT_EQ(dos_error(c.err), c.dos) << c.err;
}

}  // namespace
