// The suite's journal (RAPORT into DZIENNIK.TXT) written by several programs at once: every line
// arrives whole and once, and what was there stays; a line that cannot be written (it does not
// fit, or its sync fails) leaves nothing and is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file_system_lacks.h"
#include "processes.h"
#include "table_builder.h"
#include "xb/dbf.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace {

// The messages shown (KOM3), each as its lines joined by " | ".
std::vector<std::string> g_told;
xb::Value told_kom3(xb::Args& a) {
    std::string text;
    if (a[0].is_array())
        for (const auto& l : a[0].arr()->items) text += (text.empty() ? "" : " | ") + l.as_text();
    else
        text = a[0].as_text();
    g_told.push_back(text);
    return {};
}

class SuiteJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        xb::declare_private("_path_inst", xb::Value(ws_.dir() + "/"));
        xb::declare_private("qyroperator", xb::Value("ADMIN     "));
        kom3_ = xb::find_function("KOM3");
        xb::register_function("KOM3", told_kom3);
        g_told.clear();
    }
    void TearDown() override { xb::register_function("KOM3", kom3_); }
    xb::NativeFn kom3_ = nullptr;
    std::string journal() const { return xbtest::read_file(ws_.dir() + "/DZIENNIK.TXT"); }

    xbtest::ScratchWorkspace ws_;
};

// The journal's lines, each without its CR LF; a last piece without one is a line of its own.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos) + " (no line end)");
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// "yyyy-mm-dd hh:mm:ss ADMIN 510 <text>": the text, or "" for a line of another form.
std::string text_of(const std::string& line) {
    static const std::string form = "dddd-dd-dd dd:dd:dd ADMIN 510 ";
    if (line.size() <= form.size()) return "";
    for (size_t i = 0; i < form.size(); ++i) {
        const char c = line[i];
        if (form[i] == 'd' ? (c < '0' || c > '9') : c != form[i]) return "";
    }
    return line.substr(form.size());
}

// Four programs append at once; in the second case a fifth, as a program of another machine
// over a file share does, holds the journal's append lock for a moment while the others write,
// finds the end then and writes its own line there (a seek and a write): no line is lost,
// none is cut or mixed.
TEST_F(SuiteJournal, FourProgramsAppendingAtOnceLeaveEveryLineWholeAndOnce) {
    constexpr int kWriters = 4, kLines = 3000;
    const std::string earlier = "2024-04-01 08:00:00 ADMIN 700 wcze`sniejszy wpis\r\n";
    auto text_of_line = [](int w, int i) {
        return "program " + std::to_string(w) + " wiersz " + std::to_string(i) + " " +
               std::string(40, 'x');
    };
    struct Case {
        const char* what;
        bool holder;
    } cases[] = {{"four programs", false},
                 {"four programs while a fifth holds the journal's lock", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = ws_.dir() + "/DZIENNIK.TXT";
        xbtest::write_file(path, earlier);
        xbtest::Channel go;
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.push_back(xbtest::spawn([&, w] {
                go.tell_parent();
                go.wait_parent();  // all start together
                for (int i = 0; i < kLines; ++i)
                    xb::call("RAPORT", {xb::Value(510), xb::Value(text_of_line(w, i))});
                EXPECT_TRUE(g_told.empty())
                    << g_told.size() << " lines lost, the first: " << g_told[0];
                return 0;
            }));
        pid_t holder = 0;
        if (c.holder)
            holder = xbtest::spawn([&] {
                go.tell_parent();
                go.wait_parent();
                // Once the others are writing (a tenth of their lines is in), the lock is taken.
                const off_t some = off_t(earlier.size() + kWriters * kLines / 10 * 80);
                struct stat st {};
                for (int i = 0; i < 100000 && ::stat(path.c_str(), &st) == 0 && st.st_size < some;
                     ++i)
                    ::usleep(100);
                int fd = ::open(path.c_str(), O_RDWR);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = off_t(xb::LOCK_BASE);
                fl.l_len = 1;
                if (fd < 0 || ::fcntl(fd, F_OFD_SETLKW, &fl) != 0) return 1;
                const off_t end = ::lseek(fd, 0, SEEK_END);
                ::usleep(200 * 1000);  // the moment, while the others go on
                const std::string line =
                    "2024-04-01 08:00:01 ADMIN 510 " + text_of_line(kWriters, 0) + "\r\n";
                if (::pwrite(fd, line.data(), line.size(), end) != ssize_t(line.size())) return 2;
                fl.l_type = F_UNLCK;
                ::fcntl(fd, F_OFD_SETLK, &fl);
                ::close(fd);
                return 0;
            });
        const int programs = kWriters + (c.holder ? 1 : 0);
        for (int w = 0; w < programs; ++w) go.wait_child();
        for (int w = 0; w < programs; ++w) go.tell_child();
        for (pid_t pid : writers) EXPECT_EQ(xbtest::join(pid), 0);
        if (holder) {
            EXPECT_EQ(xbtest::join(holder), 0);
        }

        const std::string text = journal();
        ASSERT_EQ(text.substr(0, earlier.size()), earlier);
        std::vector<std::string> lines = lines_of(text.substr(earlier.size()));
        EXPECT_EQ(lines.size(), size_t(kWriters * kLines + (c.holder ? 1 : 0)));
        std::map<std::string, int> seen;
        std::vector<std::string> garbled;
        for (const auto& line : lines) {
            const std::string t = text_of(line);
            if (t.empty())
                garbled.push_back(line);
            else
                ++seen[t];
        }
        EXPECT_TRUE(garbled.empty())
            << garbled.size() << " lines of another form, the first: " << garbled[0];
        int missing = 0, doubled = 0;
        for (int w = 0; w <= kWriters; ++w)
            for (int i = 0; i < (w < kWriters ? kLines : c.holder ? 1 : 0); ++i) {
                auto it = seen.find(text_of_line(w, i));
                if (it == seen.end())
                    ++missing;
                else if (it->second != 1)
                    ++doubled;
            }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(doubled, 0);
    }
}

// A line that cannot be written (it does not fit under a file-size limit, as on a full disk, or
// its sync fails, as a file share tells of a full disk only when the data is flushed) leaves
// nothing of itself, RAPORT says so to its caller and the clerk is told, naming the journal and
// the system's reason; the next line, once there is room, starts on a line of its own and is
// whole.
TEST_F(SuiteJournal, ALineThatCannotBeWrittenIsToldAndLeavesNothing) {
    const std::string earlier = "2024-04-01 08:00:00 ADMIN 700 wcze`sniejszy wpis\r\n";
    struct Case {
        const char* what;
        bool sync_fails;  // else the file-size limit
    } cases[] = {{"file-size limit", false}, {"sync refused", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        xbtest::write_file(ws_.dir() + "/DZIENNIK.TXT", earlier);
        pid_t pid = xbtest::spawn([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl {};
            if (::getrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
            const rlim_t unlimited = rl.rlim_cur;
            if (c.sync_fails) {
                if (!xbtest::calls_fail({SYS_fdatasync}, EIO)) return 77;
            } else {
                rl.rlim_cur = earlier.size() + 24;  // room for the date, the time and a bit more
                if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
            }
            const bool written =
                xb::call("RAPORT", {xb::Value(511), xb::Value("linia bez miejsca")})
                    .as_logical(true);
            EXPECT_FALSE(written);
            const std::string head = "Nie mox`na zapisac` wpisu w dzienniku " + ws_.dir() +
                                     "/DZIENNIK.TXT (" + std::strerror(c.sync_fails ? EIO : EFBIG) +
                                     "): | ";
            const std::string entry = " ADMIN 511 linia bez miejsca";
            EXPECT_EQ(g_told.size(), 1u);
            for (const auto& t : g_told) {
                EXPECT_EQ(t.substr(0, head.size()), head);
                EXPECT_TRUE(t.size() > entry.size() && t.substr(t.size() - entry.size()) == entry)
                    << t;
            }
            EXPECT_EQ(xbtest::read_file(ws_.dir() + "/DZIENNIK.TXT"), earlier);
            if (!c.sync_fails) {
                rl.rlim_cur = unlimited;
                if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
                EXPECT_TRUE(xb::call("RAPORT", {xb::Value(512), xb::Value("nastepna linia")})
                                .as_logical(false));
            }
            return ::testing::Test::HasFailure() ? 4 : 0;
        });
        const int rc = xbtest::join(pid);
        if (rc == 77) {
            std::printf("[  SKIPPED ] %s: this machine does not let a process filter its calls\n",
                        c.what);
            continue;
        }
        ASSERT_EQ(rc, 0);
        const std::string text = journal();
        ASSERT_EQ(text.substr(0, earlier.size()), earlier);
        std::vector<std::string> lines = lines_of(text.substr(earlier.size()));
        if (c.sync_fails) {
            EXPECT_TRUE(lines.empty()) << text;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].substr(19), " ADMIN 512 nastepna linia");
    }
}

// A journal that is not there is made; one that is there is appended to, never made anew.
TEST_F(SuiteJournal, AMissingJournalIsMadeAndAnExistingOneKept) {
    xb::call("RAPORT", {xb::Value(501), xb::Value("pierwszy")});
    std::vector<std::string> lines = lines_of(journal());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(19), " ADMIN 501 pierwszy");
    xb::call("RAPORT", {xb::Value(502), xb::Value("drugi")});
    lines = lines_of(journal());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(19), " ADMIN 502 drugi");
}

}  // namespace
