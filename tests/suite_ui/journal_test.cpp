// The suite's journal (RAPORT into DZIENNIK.TXT) written by several programs at once: every line
// arrives whole and once, and what was there stays; a line that does not fit leaves nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "processes.h"
#include "table_builder.h"
#include "xb/dbf.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace {

class SuiteJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        xb::declare_private("_path_inst", xb::Value(ws_.dir() + "/"));
        xb::declare_private("qyroperator", xb::Value("ADMIN     "));
    }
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

// A line that does not fit (here under a file-size limit, as on a full disk) leaves nothing of
// itself: the next line, once there is room, starts on a line of its own and is whole.
TEST_F(SuiteJournal, ALineThatDoesNotFitLeavesNothingAndTheNextIsWhole) {
    const std::string earlier = "2024-04-01 08:00:00 ADMIN 700 wcze`sniejszy wpis\r\n";
    xbtest::write_file(ws_.dir() + "/DZIENNIK.TXT", earlier);
    pid_t pid = xbtest::spawn([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {};
        if (::getrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
        const rlim_t unlimited = rl.rlim_cur;
        rl.rlim_cur = earlier.size() + 24;  // room for the date, the time and a bit of the rest
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
        xb::call("RAPORT", {xb::Value(511), xb::Value("linia bez miejsca")});
        rl.rlim_cur = unlimited;
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
        xb::call("RAPORT", {xb::Value(512), xb::Value("nastepna linia")});
        return 0;
    });
    ASSERT_EQ(xbtest::join(pid), 0);
    const std::string text = journal();
    ASSERT_EQ(text.substr(0, earlier.size()), earlier);
    std::vector<std::string> lines = lines_of(text.substr(earlier.size()));
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].substr(19), " ADMIN 512 nastepna linia");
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
