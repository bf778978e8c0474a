// The runner of the communication programs, against the simulator (tools/commsim) standing in
// the program folder under the program's name.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "fiskal_support.h"
#include "processes.h"
#include "xb/con/console.h"
#include "xb/durable.h"

namespace fistest {
namespace {

xb::Value t(const std::string& s) { return xb::Value(s); }

// The lock file of the program folder a test watches, and what another station finds there now
// (a folder without its lock file is free).
std::string g_folder_lock;
std::string folder_state() {
    const pid_t taker = xbtest::spawn([] {
        const int fd = ::open(g_folder_lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT ? 0 : 1;
        return xb::take_owner_lock(fd) ? 0 : 1;
    });
    return xbtest::join(taker) == 0 ? " [folder free]" : " [folder held]";
}

// A caller's SIGCHLD handler that waits for every child it has, counting its calls.
volatile sig_atomic_t g_sigchld_calls = 0;
void wait_for_every_child(int) {
    g_sigchld_calls = g_sigchld_calls + 1;
    const int saved = errno;
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, 0);
        if (pid < 0 && errno != EINTR) break;
    }
    errno = saved;
}

class RunnerTest : public FiscalTest {
protected:
    void SetUp() override {
        FiscalTest::SetUp();
        for (const Library* b : builds())
            b->call("DF_PARPORT", {xb::Value::array({xb::Value(2), xb::Value(9600), xb::Value(5), xb::Value(1)})});
    }
    bool run(const Library& b, const std::string& command, std::initializer_list<xb::Value> more = {}) {
        std::vector<xb::Value> args{t(b.call("WD_GETPROG", {t(command)}).as_text())};
        args.insert(args.end(), more);
        xb::Args a(args);
        return b.call("WD_RUNLINK", a).as_logical();
    }
    std::string log(const std::string& name) const { return xbtest::read_file(path(name)); }
    static std::vector<std::string> posnet_error() { return driver_error(posnet(), "DW"); }
    // The texts of a log's dated entries (what follows each header's CR LF TAB).
    std::vector<std::string> entries(const std::string& name) const {
        std::vector<std::string> out;
        const std::string text = log(name), mark = "\r\n==> ";
        for (size_t at = text.find(mark); at != std::string::npos;) {
            size_t next = text.find(mark, at + mark.size());
            std::string entry = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
            size_t tab = entry.find("\r\n\t", mark.size());
            out.push_back(tab == std::string::npos ? "?" + entry : entry.substr(tab + 3));
            at = next;
        }
        return out;
    }
    // Waits until a file of the scratch folder exists (a process has got that far).
    void wait_for(const std::string& relative) const {
        for (int i = 0; i < 60000 && !std::filesystem::exists(path(relative)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(std::filesystem::exists(path(relative))) << relative;
    }
    // Waits until one of two files of the scratch folder exists; gives the one found.
    std::string wait_for_either(const std::string& one, const std::string& other) const {
        for (int i = 0; i < 60000; ++i) {
            for (const std::string* f : {&one, &other})
                if (std::filesystem::exists(path(*f))) return *f;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "";
    }
    // A process holding the folder lock on a file of the scratch folder (made when missing), as
    // another station's run does, until told (ch.tell_child()); returns once it holds it.  Its
    // exit code is 1 when it could not.
    pid_t hold_lock(const std::string& relative, xbtest::Channel& ch) const {
        const std::string lock = path(relative);
        const pid_t pid = xbtest::spawn([&] {
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            const bool held = fd >= 0 && xb::take_owner_lock(fd);
            ch.tell_parent();
            if (!held) return 1;
            ch.wait_parent();
            return 0;
        });
        ch.wait_child();
        return pid;
    }
};

TEST_F(RunnerTest, AProgramThatLeavesNoErrorFileSucceedsInItsFolder) {
    install("FISK", "POSNETDR.EXE", "5 exit 3\n");
    auto cwd = std::filesystem::current_path();
    EXPECT_TRUE(run(df30(), "5")) << "an exit code of its own is no error";
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    auto r = runs("FISK");
    ASSERT_EQ(r.size(), 1u) << "the program ran in its folder";
    EXPECT_EQ(r[0], (std::vector<std::string>{"POSNETDR.EXE", "5", "2", "9600", "1"}));
    std::string j = journal();
    EXPECT_NE(j.find(" 8527 Uruchomienie linka:POSNETDR.EXE\r\n"), std::string::npos) << j;
    EXPECT_NE(j.find(" 8527 Koniec pracy linka: POSNETDR.EXE\r\n"), std::string::npos) << j;
    EXPECT_EQ(j.find("Blad"), std::string::npos) << j;
    EXPECT_FALSE(std::filesystem::exists(path("FISK/ERRORZOV.DF3")));
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(RunnerTest, TheSimulatorWritesTheFilesItsScenarioNames) {
    install("FISK", "POSNETDR.EXE", "# device information, then the end-of-task marker of the sales program\n"
                                    "3 write 5 #Informacja z drukarki#\\r\\n\\x8F\n"
                                    "4 file ../END_TASM\n");
    EXPECT_TRUE(df30().call("WD_RUNLINK", {t(df30().call("WD_GETPROG", {t("3")}).as_text() + " Vi.df3")}).as_logical());
    EXPECT_EQ(xbtest::read_file(path("FISK/Vi.df3")), "#Informacja z drukarki#\r\n\x8F");
    EXPECT_FALSE(std::filesystem::exists(path("END_TASM")));
    EXPECT_TRUE(run(df30(), "4"));
    EXPECT_TRUE(std::filesystem::exists(path("END_TASM")));
}

TEST_F(RunnerTest, AnErrorFileIsLoggedParsedAndDeleted) {
    install("FISK", "POSNETDR.EXE", "5 error #2001: Brak papieru ;wymien rolke\n7 error #9:inny;x\n");
    EXPECT_FALSE(run(df30(), "5"));
    EXPECT_FALSE(std::filesystem::exists(path("FISK/ERROR.DF3")));
    std::string l = log("FISK/ERRORZOV.DF3");
    EXPECT_EQ(l.substr(l.find("\r\n\t") + 3), "#2001: Brak papieru ;wymien rolke");
    EXPECT_EQ(posnet_error(), (std::vector<std::string>{"N:2001", "Brak papieru", "wymien rolke"}));
    EXPECT_NE(journal().find(" 8527 Blad pracy linka: POSNETDR.EXE"), std::string::npos);
    // The next run starts clean.
    EXPECT_TRUE(run(df30(), "8"));
    // The Elzab build reads its own family's error file.
    install("FISK", "ELZABDR.EXE", "5 error #3:Elzab;blad\n");
    EXPECT_FALSE(run(fp60(), "5"));
    EXPECT_NE(log("FISK/ERRORZOV.FP6").find("#3:Elzab;blad"), std::string::npos);
}

// Two stations on one program folder at the same moments, each 100 runs: the one whose printer
// is out of paper fails every time, the other succeeds every time, and every logged error is the
// failing station's.
TEST_F(RunnerTest, TwoStationsOnOneFolderJudgeOnlyTheirOwnRuns) {
    constexpr int kRuns = 100;
    install("FISK", "POSNETDR.EXE", "5 error #101:Brak papieru;stanowisko A\n");
    const struct {
        const char* command;  // A: the daily report, out of paper; B: a print
        bool result;
    } stations[] = {{"5", false}, {"4", true}};
    std::vector<std::unique_ptr<xbtest::Channel>> go;
    std::vector<pid_t> pids;
    for (const auto& st : stations) {
        go.push_back(std::make_unique<xbtest::Channel>());
        xbtest::Channel& ch = *go.back();
        pids.push_back(xbtest::spawn([&] {
            ch.tell_parent();
            ch.wait_parent();
            int wrong = 0;
            for (int i = 0; i < kRuns; ++i)
                if (run(df30(), st.command) != st.result) ++wrong;
            return std::min(wrong, 90);  // the count of results that were not the station's own
        }));
    }
    for (auto& ch : go) ch->wait_child();
    for (auto& ch : go) ch->tell_child();
    for (pid_t pid : pids) EXPECT_EQ(xbtest::join(pid), 0);

    EXPECT_EQ(runs("FISK").size(), 2u * kRuns);
    EXPECT_EQ(entries("FISK/ERRORZOV.DF3"),
              std::vector<std::string>(kRuns, "#101:Brak papieru;stanowisko A"));
    EXPECT_FALSE(std::filesystem::exists(path("FISK/ERROR.DF3")));
}

// An error file found before a run starts was left by an earlier run: it is logged as such (not
// handed to the driver's error array) and removed, and the run is judged by what it leaves.
TEST_F(RunnerTest, AnErrorFileFoundBeforeARunIsAnEarlierRunsError) {
    install("FISK", "POSNETDR.EXE", "5 error #102:Pokrywa otwarta;zamknij\n");
    const std::string earlier = "Bl`a`d wczes`niejszego uruchomienia: #101:Brak papieru;stary";
    const struct {
        const char* what;
        const char* command;
        bool result;
        std::vector<std::string> logged;
        const char* driver_error;  // the code in the driver's error array afterwards (nullptr: as before)
    } rows[] = {
        {"a good run", "4", true, {earlier}, nullptr},
        {"a failing run", "5", false, {earlier, "#102:Pokrywa otwarta;zamknij"}, "N:102"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string before = posnet_error()[0];
        std::filesystem::remove(path("FISK/ERRORZOV.DF3"));
        xbtest::write_file(path("FISK/ERROR.DF3"), "#101:Brak papieru;stary\r\ndrugi wiersz\r\n");
        EXPECT_EQ(run(df30(), r.command), r.result);
        EXPECT_FALSE(std::filesystem::exists(path("FISK/ERROR.DF3")));
        EXPECT_EQ(entries("FISK/ERRORZOV.DF3"), r.logged);
        EXPECT_EQ(posnet_error()[0], r.driver_error ? r.driver_error : before);
    }
    EXPECT_NE(journal().find(" 8527 Blad wczesniejszego uruchomienia linka: POSNETDR.EXE\r\n"), std::string::npos);
    EXPECT_TRUE(g_messages.empty());

    // One that cannot be removed would be taken for the run's own: the program does not start.
    xbtest::write_file(path("FISK/ERROR.DF3"), "#101:Brak papieru;stary\r\n");
    ::chmod(path("FISK/ERROR.DF3").c_str(), 0444);
    std::filesystem::remove(path("FISK/COMMSIM.LOG"));
    EXPECT_FALSE(run(df30(), "4"));
    EXPECT_TRUE(runs("FISK").empty());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].rfind("Nie mox`na usuna`c` pliku FISK\\ERROR.DF3 (", 0), 0u) << g_messages[0];
    EXPECT_NE(log("FISK/ERRORZOV.DF3").find("#1001: Bl`a`d uruchomienia programu komunikacyjnego\r\n            ;" +
                                            g_messages[0]),
              std::string::npos);
}

// A second station's run waits while another holds the folder, its status line saying so.  A
// station killed while its program runs leaves the folder to that program until it ends: what
// the program leaves then is an earlier run's for the next station, whose own run is good.
TEST_F(RunnerTest, AKilledStationsProgramHoldsTheFolderUntilItEnds) {
    install("FISK", "POSNETDR.EXE",
            "5 file HELD x\n5 wait GO\n5 error #101:Brak papieru;stanowisko 8\n");
    pid_t killed = xbtest::spawn([&] { return run(df30(), "5") ? 0 : 1; });
    wait_for("FISK/HELD");
    ::kill(killed, SIGKILL);
    EXPECT_EQ(xbtest::join(killed), 100);
    pid_t next = xbtest::spawn([&] {
        ScopedFunction status("STATLINE", [](xb::Args& args) {
            if (args[0].is_text() && args[0].text().find("stanowisko") != std::string::npos) {
                xbtest::write_file("WAITING.tmp", args[0].text());  // whole before it is seen
                std::filesystem::rename("WAITING.tmp", "WAITING");
            }
            return xb::Value("");
        });
        if (!run(df30(), "4")) return 1;
        return posnet_error()[0] == "N:101" ? 2 : 0;  // the earlier run's error is not this run's
    });
    wait_for("WAITING");
    EXPECT_EQ(xbtest::read_file(path("WAITING")),
              "Inne stanowisko ux`ywa katalogu FISK - oczekiwanie ..., Esc-Rezygnacja");
    EXPECT_EQ(runs("FISK").size(), 1u) << "the waiting station's program has not started";

    xbtest::write_file(path("FISK/GO"), "");  // the killed station's program fails and ends
    EXPECT_EQ(xbtest::join(next), 0) << "the good run is judged by what it left itself";
    auto r = runs("FISK");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1][1], "4");
    EXPECT_EQ(entries("FISK/ERRORZOV.DF3"),
              std::vector<std::string>{
                  "Bl`a`d wczes`niejszego uruchomienia: #101:Brak papieru;stanowisko 8"});
    EXPECT_FALSE(std::filesystem::exists(path("FISK/ERROR.DF3")));
    EXPECT_NE(journal().find(" 8527 Blad wczesniejszego uruchomienia linka: POSNETDR.EXE\r\n"),
              std::string::npos);
    // And this process's next run neither waits nor is told to.
    std::filesystem::remove(path("WAITING"));
    {
        ScopedFunction status("STATLINE", [](xb::Args& args) {
            if (args[0].is_text()) g_messages.push_back("status " + args[0].text());
            return xb::Value("");
        });
        EXPECT_TRUE(run(df30(), "2"));
    }
    EXPECT_EQ(g_messages, (std::vector<std::string>{"status Uruchamianie programu komunikacyjnego ..."}));
}

// A station waiting behind a program that does not end leaves with Esc: nothing is sent, and the
// command fails with the library's error of a folder in use, logged and journalled as such.
TEST_F(RunnerTest, AStationWaitingForTheFolderLeavesWithEsc) {
    install("FISK", "POSNETDR.EXE", "6 file HELD x\n6 wait GO\n");
    pid_t holder = xbtest::spawn([&] { return run(df30(), "6") ? 0 : 1; });
    wait_for("FISK/HELD");
    static std::vector<std::string> status;
    status.clear();
    {
        ScopedFunction statline("STATLINE", [](xb::Args& args) {
            if (args[0].is_text() && args[0].text().find("Esc-Rezygnacja") != std::string::npos) {
                xb::con::put_key('x');  // a key typed meanwhile is dropped
                xb::con::put_key(xb::con::K_ESC);
            }
            status.push_back(xb::canonical(args[0]));
            return xb::Value("");
        });
        EXPECT_EQ(xb::canonical(posnet().call("DWDRAWEROP", {xb::Value(1)})), "N:-2")
            << "the drawer stays shut";
    }
    EXPECT_EQ(status,
              (std::vector<std::string>{
                  "C:\"Uruchamianie programu komunikacyjnego ...\"",
                  "C:\"Inne stanowisko ux`ywa katalogu FISK - oczekiwanie ..., Esc-Rezygnacja\"",
                  "N:-1", "N:-1"}));
    EXPECT_EQ(xb::con::next_key(), 0) << "the keys of the wait are taken";
    EXPECT_EQ(runs("FISK").size(), 1u) << "nothing was sent to the device";
    const std::string detail =
        "Program POSNETDR.EXE nie zostal` uruchomiony: katalog FISK jest ux`ywany przez inne "
        "stanowisko (Esc).";
    EXPECT_EQ(posnet_error(),
              (std::vector<std::string>{
                  "N:1008", "Katalog urza`dzenia ux`ywany przez inne stanowisko", detail}));
    EXPECT_EQ(entries("FISK/ERRORZOV.DF3"),
              std::vector<std::string>{"#1008:Katalog urza`dzenia ux`ywany przez inne stanowisko;" +
                                       detail});
    EXPECT_NE(journal().find(" 8527 Nie uruchomiono linka (katalog FISK uzywany przez inne "
                             "stanowisko): POSNETDR.EXE\r\n"),
              std::string::npos)
        << journal();
    EXPECT_TRUE(g_messages.empty());
    xbtest::write_file(path("FISK/GO"), "");
    EXPECT_EQ(xbtest::join(holder), 0);
}

// The waiting station's status line, as the 80x25 screen shows it, holds the whole way out in
// every program folder, and Esc taken from it runs nothing.
TEST_F(RunnerTest, TheWaitingLineShowsTheWholeWayOutOnTheScreen) {
    static xb::con::VirtualConsole* screen;
    static xb::NativeFn real_statline;
    static std::string shown;
    screen = &vc_;
    ScopedFunction statline("STATLINE", [](xb::Args& args) {
        xb::Value before = real_statline(args);
        if (args[0].is_text() && args[0].text() != "Uruchamianie programu komunikacyjnego ...") {
            shown = screen->row_utf8(xb::con::max_row());
            xb::con::put_key(xb::con::K_ESC);
        }
        return before;
    });
    real_statline = statline.previous();
    ASSERT_NE(real_statline, nullptr);
    const struct {
        const char* shown;  // the program folder as the line names it
        const char* host;
        const char* code;
        const char* variant;
    } rows[] = {
        {"FISK", "FISK", "  1  1", ""},
        {"FISK\\MERA30", "FISK/MERA30", "  1  1", "MER30"},
        {"KOLEKTOR", "KOLEKTOR", " 10  1", ""},
        {"KOLEKTOR\\MERA30", "KOLEKTOR/MERA30", " 10  1", "MER30"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shown);
        install(r.host, "KOLPROG.EXE");
        xbtest::Channel ch;
        const pid_t other = hold_lock(std::string(r.host) + "/RUNLINK.LCK", ch);
        shown.clear();
        EXPECT_FALSE(
            df30()
                .call("WD_RUNLINK",
                      {t("KOLPROG.EXE 5"), t("KOLPROG.EXE"), {}, t(r.code), {}, t(r.variant)})
                .as_logical());
        ch.tell_child();
        EXPECT_EQ(xbtest::join(other), 0);
        EXPECT_EQ(shown, std::string("Inne stanowisko używa katalogu ") + r.shown +
                             " - oczekiwanie ..., Esc-Rezygnacja");
        EXPECT_TRUE(runs(r.host).empty()) << "Esc runs nothing";
    }
}

// A caller started with standard input closed (its folder lock lands on descriptor 0) and killed
// while its failing program runs: the program still holds the folder, so another station's good
// run started meanwhile waits for it and is judged by what it left itself.
TEST_F(RunnerTest, AProgramHoldsTheFolderWhateverDescriptorTheLockGot) {
    install("FISK", "POSNETDR.EXE",
            "5 file HELD x\n5 wait GO\n5 error #101:Brak papieru;stanowisko 8\n5 file DONE5 x\n"
            "4 file RUN4 x\n4 wait GO4\n");
    pid_t killed = xbtest::spawn([&] {
        ::close(0);
        return run(df30(), "5") ? 0 : 1;
    });
    wait_for("FISK/HELD");
    ::kill(killed, SIGKILL);
    EXPECT_EQ(xbtest::join(killed), 100);
    pid_t next = xbtest::spawn([&] {
        ScopedFunction status("STATLINE", [](xb::Args& args) {
            if (args[0].is_text() && args[0].text().find("oczekiwanie") != std::string::npos)
                xbtest::write_file("WAITING", "");
            return xb::Value("");
        });
        return run(df30(), "4") ? 0 : 1;
    });
    EXPECT_EQ(wait_for_either("WAITING", "FISK/RUN4"), "WAITING")
        << "the other station waits for the killed station's program";
    xbtest::write_file(path("FISK/GO"), "");  // the killed station's program fails and ends
    wait_for("FISK/DONE5");
    xbtest::write_file(path("FISK/GO4"), "");
    EXPECT_EQ(xbtest::join(next), 0) << "the good run is judged by what it left itself";
    EXPECT_EQ(entries("FISK/ERRORZOV.DF3"),
              std::vector<std::string>{
                  "Bl`a`d wczes`niejszego uruchomienia: #101:Brak papieru;stanowisko 8"});
}

// A lock file that is a symbolic link (a folder of shared locks) is opened through the link, and
// made where it points, with read and write for everyone, when it is not there.
TEST_F(RunnerTest, ALockFileThatIsALinkIsOpenedThroughIt) {
    install("FISK", "POSNETDR.EXE");
    std::filesystem::create_directory(path("LOCKS"));
    const struct {
        const char* what;
        std::string link;  // where RUNLINK.LCK points
        std::string made;  // the file made there
    } rows[] = {
        {"a relative link", "../LOCKS/FISK.LCK", path("LOCKS/FISK.LCK")},
        {"an absolute link", path("LOCKS/ABS.LCK"), path("LOCKS/ABS.LCK")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove(path("FISK/RUNLINK.LCK"));
        std::filesystem::create_symlink(r.link, path("FISK/RUNLINK.LCK"));
        const mode_t old_mask = ::umask(022);
        const bool printed = run(df30(), "4");
        ::umask(old_mask);
        EXPECT_TRUE(printed);
        EXPECT_TRUE(g_messages.empty()) << ::testing::PrintToString(g_messages);
        EXPECT_TRUE(std::filesystem::is_symlink(path("FISK/RUNLINK.LCK")));
        struct stat st {};
        ASSERT_EQ(::lstat(r.made.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        // Once made it is opened through the link: a station holding it holds the folder.
        EXPECT_TRUE(run(df30(), "4"));
        xbtest::Channel ch;
        const pid_t other =
            hold_lock("LOCKS/" + std::filesystem::path(r.made).filename().string(), ch);
        {
            ScopedFunction statline("STATLINE", [](xb::Args& args) {
                if (args[0].is_text() && args[0].text().find("oczekiwanie") != std::string::npos)
                    xb::con::put_key(xb::con::K_ESC);
                return xb::Value("");
            });
            EXPECT_FALSE(run(df30(), "4")) << "given up while the other station holds it";
        }
        ch.tell_child();
        EXPECT_EQ(xbtest::join(other), 0);
    }
    EXPECT_EQ(runs("FISK").size(), 4u);
}

// The program's end is read whatever the caller does with SIGCHLD: a good command or print is
// good and a killed program a failure when it ignores SIGCHLD, when the system reaps its children
// unasked, and when a handler of its own reaps every child (the handler gets the signal
// afterwards).  The caller's SIGCHLD and signal mask come back as they were, and a child of its own
// that ended during the run is not left behind unreaped when it ignores SIGCHLD.
TEST_F(RunnerTest, TheProgramsEndIsReadWhateverTheCallerDoesWithSigchld) {
    install("FISK", "POSNETDR.EXE", "9 signal 9\n7 file HELD x\n7 wait GO\n7 signal 9\n");
    struct sigaction saved {};
    ::sigaction(SIGCHLD, nullptr, &saved);
    sigset_t saved_mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &saved_mask);
    struct Restore {
        const struct sigaction& action;
        const sigset_t& mask;
        ~Restore() {
            ::sigaction(SIGCHLD, &action, nullptr);
            ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        }
    } restore{saved, saved_mask};
    const struct {
        const char* what;
        void (*handler)(int);
        int flags;
    } rows[] = {
        {"ignored", SIG_IGN, 0},
        {"reaped unasked", SIG_DFL, SA_NOCLDWAIT},
        {"a handler that waits for every child", wait_for_every_child, SA_RESTART},
    };
    const std::string killed =
        "#1001: Bl`a`d pracy programu komunikacyjnego\r\n            ;Program przerwany sygnal`em "
        "9.";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        struct sigaction sa {};
        sa.sa_handler = r.handler;
        sa.sa_flags = r.flags;
        ::sigemptyset(&sa.sa_mask);
        ASSERT_EQ(::sigaction(SIGCHLD, &sa, nullptr), 0);
        g_sigchld_calls = 0;
        std::filesystem::remove(path("FISK/ERRORZOV.DF3"));

        EXPECT_EQ(xb::canonical(posnet().call("DWDRAWEROP", {xb::Value(1)})), "N:0")
            << "a good command";
        EXPECT_TRUE(run(df30(), "4")) << "a good print";
        EXPECT_FALSE(run(df30(), "9")) << "a killed program";
        EXPECT_EQ(entries("FISK/ERRORZOV.DF3"), std::vector<std::string>{killed});

        struct sigaction now {};
        ::sigaction(SIGCHLD, nullptr, &now);
        EXPECT_EQ(now.sa_handler, r.handler);
        EXPECT_EQ(now.sa_flags & (SA_NOCLDWAIT | SA_RESTART), r.flags);
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        EXPECT_FALSE(::sigismember(&mask, SIGCHLD));
        if (r.handler == wait_for_every_child) {
            EXPECT_GE(g_sigchld_calls, 3);
        }
    }

    // A child of the caller's own that ends while the program runs (killed by a helper once the
    // program has started): the program killed after it is still a failure, and the child is
    // gone afterwards, reaped as the system would have (SIGCHLD ignored) or by the caller's
    // handler, which gets its signal only once the program's end is read.
    for (const auto& r : {rows[0], rows[2]}) {
        SCOPED_TRACE(std::string("a child of the caller's own, ") + r.what);
        struct sigaction sa {};
        sa.sa_handler = r.handler;
        sa.sa_flags = r.flags;
        ::sigemptyset(&sa.sa_mask);
        ASSERT_EQ(::sigaction(SIGCHLD, &sa, nullptr), 0);
        std::filesystem::remove(path("FISK/ERRORZOV.DF3"));
        std::filesystem::remove(path("FISK/HELD"));
        std::filesystem::remove(path("FISK/GO"));
        xbtest::Channel never;
        const pid_t own = xbtest::spawn([&] {
            never.wait_parent();
            return 0;
        });
        // Waits until a process has ended (reaped or not).
        auto await_end = [](pid_t pid) {
            const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
            for (int i = 0; i < 60000; ++i) {
                const std::string st = xbtest::read_file(stat);
                if (st.empty() || st.find(") Z ") != std::string::npos) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        const pid_t helper = xbtest::spawn([&] {
            wait_for("FISK/HELD");
            ::kill(own, SIGKILL);
            await_end(own);  // unreaped while the run lasts
            xbtest::write_file(path("FISK/GO"), "");
            return 0;
        });
        EXPECT_FALSE(run(df30(), "7")) << "a killed program";
        EXPECT_EQ(entries("FISK/ERRORZOV.DF3"), std::vector<std::string>{killed});
        errno = 0;
        EXPECT_EQ(::kill(own, 0), -1) << "the caller's own ended child is still there";
        EXPECT_EQ(errno, ESRCH);
        await_end(helper);  // reaped as it ends (by the system or by the handler)
        for (pid_t pid : {own, helper}) ::waitpid(pid, nullptr, WNOHANG);
    }
}

// No journal line is written while the folder is held (writing one may wait for the clerk): the
// lines of a run's stretch under the lock are written once the folder is free.
TEST_F(RunnerTest, JournalLinesAreWrittenWithTheFolderFree) {
    install("FISK", "POSNETDR.EXE", "5 error #101:Brak papieru;wymien rolke\n");
    xbtest::write_file(path("FISK/ERROR.DF3"), "#101:Brak papieru;stary\r\n");  // an earlier run's
    g_folder_lock = path("FISK/RUNLINK.LCK");
    static std::vector<std::string> lines;
    lines.clear();
    ScopedFunction raport("RAPORT", [](xb::Args& a) {
        lines.push_back(a[1].as_text() + folder_state());
        return xb::Value();
    });
    EXPECT_FALSE(run(df30(), "5"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Uruchomienie linka:POSNETDR.EXE [folder free]",
                         "Blad wczesniejszego uruchomienia linka: POSNETDR.EXE [folder free]",
                         "Koniec pracy linka: POSNETDR.EXE [folder free]",
                         "Blad pracy linka: POSNETDR.EXE [folder free]"}));
}

// A lock file the runner makes can be opened by every station that can write the folder,
// whatever the maker's umask: a station running as another system user prints.  One that is
// there already keeps its mode.
TEST_F(RunnerTest, ALockFileMadeByOneUserOpensForAnother) {
    install("FISK", "POSNETDR.EXE");
    for (const char* f : {"FISK/COMMSIM.LOG", "DZIENNIK.TXT"}) xbtest::write_file(path(f), "");
    for (const char* f : {"FISK", "FISK/COMMSIM.LOG", "DZIENNIK.TXT", "."})
        ::chmod(path(f).c_str(), 0777);
    const mode_t old_mask = ::umask(022);
    const bool made = run(df30(), "4");
    ::umask(old_mask);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(::stat(path("FISK/RUNLINK.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);

    pid_t other = xbtest::spawn([&] {
        const struct passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::geteuid() != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            return 97;
        if (::access(path("FISK").c_str(), W_OK | X_OK) != 0) return 96;
        if (!run(df30(), "4")) return 1;
        return g_messages.empty() ? 0 : 2;
    });
    const int rc = xbtest::join(other);
    if (rc == 97)
        GTEST_SKIP() << "this machine cannot run a station as another system user (nobody)";
    if (rc == 96) GTEST_SKIP() << "the scratch folder cannot be reached by the system user nobody";
    EXPECT_EQ(rc, 0) << "the other user's station prints";
    EXPECT_EQ(runs("FISK").size(), 2u);

    // An existing lock file is left as it is.
    std::filesystem::remove(path("FISK/RUNLINK.LCK"));
    xbtest::write_file(path("FISK/RUNLINK.LCK"), "");
    ::chmod(path("FISK/RUNLINK.LCK").c_str(), 0600);
    EXPECT_TRUE(run(df30(), "4"));
    ASSERT_EQ(::stat(path("FISK/RUNLINK.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A run's error goes to the driver's error array also when the log cannot be written, and no
// message is shown while the folder is held: another process can take it meanwhile.
TEST_F(RunnerTest, MessagesAreShownWithTheFolderFreeAndTheErrorIsKeptWithoutTheLog) {
    install("FISK", "POSNETDR.EXE", "5 error #101:Brak papieru;wymien rolke\n");
    std::filesystem::create_directory(path("FISK/ERRORZOV.DF3"));  // a log that cannot be written
    df30().call("DF_PARPORT",
                {xb::Value::array({xb::Value(), xb::Value(), xb::Value(), xb::Value(2)})});
    posnet().call("DW_ERRWPR", {xb::Value(0), t(""), t("")});
    g_folder_lock = path("FISK/RUNLINK.LCK");
    ScopedFunction kom3("KOM3", [](xb::Args& a) {
        recorded_kom3(a);
        g_messages.back() += folder_state();
        return xb::Value();
    });
    EXPECT_FALSE(run(df30(), "5"));
    EXPECT_EQ(xb::canonical(df30().call("FDERROR")), "N:101");
    EXPECT_EQ(posnet_error(), (std::vector<std::string>{"N:101", "Brak papieru", "wymien rolke"}));
    EXPECT_FALSE(std::filesystem::exists(path("FISK/ERROR.DF3")));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("Wpis bl`e`du nie zostal` zapisany w pliku FISK\\ERRORZOV.DF3 ("),
              std::string::npos)
        << g_messages[0];
    EXPECT_TRUE(g_messages[0].ends_with(" [folder free]")) << g_messages[0];

    // An earlier run's error file that cannot be removed: told with the folder free as well.
    g_messages.clear();
    xbtest::write_file(path("FISK/ERROR.DF3"), "#101:Brak papieru;stary\r\n");
    ::chmod(path("FISK/ERROR.DF3").c_str(), 0444);
    EXPECT_FALSE(run(df30(), "4"));
    ASSERT_FALSE(g_messages.empty());
    for (const auto& m : g_messages) EXPECT_TRUE(m.ends_with(" [folder free]")) << m;
    EXPECT_EQ(std::count_if(g_messages.begin(), g_messages.end(),
                            [](const std::string& m) {
                                return m.rfind("Nie mox`na usuna`c` pliku FISK\\ERROR.DF3 (", 0) ==
                                       0;
                            }),
              1)
        << ::testing::PrintToString(g_messages);
    ::chmod(path("FISK/ERROR.DF3").c_str(), 0644);
}

TEST_F(RunnerTest, AMissingProgramIsReportedAndRecorded) {
    std::filesystem::create_directory(path("FISK"));
    EXPECT_FALSE(run(df30(), "5"));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Nie znaleziono programu komunikacyjnego: \"POSNETDR.EXE\"!");
    EXPECT_EQ(posnet_error()[0], "N:1005");
    EXPECT_EQ(posnet_error()[2], "Nie znaleziono programu komunikacyjnego dla drukarki: \"POSNETDR.EXE\"");
    EXPECT_NE(log("FISK/ERRORZOV.DF3").find("#1005:Brak programu komunikacyjnego;"), std::string::npos);
    EXPECT_NE(journal().find(" 8527 Brak link'a drukarki: POSNETDR.EXE"), std::string::npos);
    // The build without a family has no program at all.
    g_messages.clear();
    EXPECT_FALSE(run(twrx(), "5"));
    EXPECT_EQ(g_messages, (std::vector<std::string>{"Nie znaleziono programu komunikacyjnego: \"\"!"}));
    EXPECT_TRUE(std::filesystem::exists(path("FISK/ERRORZOV")));
}

TEST_F(RunnerTest, AProgramThatCannotStartOrDiesIsAFailure) {
    install("FISK", "POSNETDR.EXE", "5 signal 9\n");
    EXPECT_FALSE(run(df30(), "5")) << "killed by a signal, no error file";
    std::string l = log("FISK/ERRORZOV.DF3");
    EXPECT_NE(l.find("#1001: Bl`a`d pracy programu komunikacyjnego\r\n            ;Program przerwany sygnal`em 9."),
              std::string::npos) << l;
    EXPECT_EQ(posnet_error()[0], "N:1001");

    ::chmod(path("FISK/POSNETDR.EXE").c_str(), 0644);
    EXPECT_FALSE(run(df30(), "5")) << "not executable";
    l = log("FISK/ERRORZOV.DF3");
    EXPECT_NE(l.find("#1001: Bl`a`d uruchomienia programu komunikacyjnego\r\n            ;Bl`a`d RunShell`a."),
              std::string::npos) << l;
    EXPECT_EQ(posnet_error(), (std::vector<std::string>{"N:1001", "Bl`a`d uruchomienia programu komunikacyjnego",
                                                       "Bl`a`d RunShell`a."}));
    EXPECT_NE(journal().find(" 8527 Blad uruchomienia linka: POSNETDR.EXE"), std::string::npos);
}

TEST_F(RunnerTest, NamesAreFoundWithoutRegardToCaseAndTheVariantPicksTheSubFolder) {
    install("fisk", "posnetdr.exe");
    EXPECT_TRUE(run(df30(), "2"));
    EXPECT_EQ(runs("fisk").size(), 1u);

    install("fisk/mera30", "ELZABDR.EXE");
    install("fisk", "ELZABDR.EXE");
    EXPECT_TRUE(run(fp60(), "5", {{}, {}, {}, {}, t("MER30")}));
    EXPECT_EQ(runs("fisk/mera30").size(), 1u);
    EXPECT_TRUE(run(fp60(), "5", {{}, {}, {}, {}, t("MERA30")}));
    EXPECT_EQ(runs("fisk/mera30").size(), 1u) << "only MER30 picks the sub-folder";
    EXPECT_EQ(runs("fisk").size(), 2u);
}

TEST_F(RunnerTest, TheCommandLineIsNeverInterpretedByAShell) {
    install("FISK", "POSNETDR.EXE");
    std::string line = df30().call("WD_GETPROG", {t("1")}).as_text() +
                       " \"a b; touch PWNED\" $(touch PWNED2) `x` | > out & V1.df3";
    xbtest::write_file(path("FISK/V1.df3"), "#Paragon#\r\nlinia\r\n");
    EXPECT_TRUE(df30().call("WD_RUNLINK", {t(line)}).as_logical());
    auto r = runs("FISK");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"POSNETDR.EXE", "1", "2", "9600", "1", "a b; touch PWNED", "$(touch",
                                              "PWNED2)", "`x`", "|", ">", "out", "&", "V1.df3"}));
    for (const char* f : {"PWNED", "PWNED2", "out"}) {
        EXPECT_FALSE(std::filesystem::exists(path(f))) << f;
        EXPECT_FALSE(std::filesystem::exists(path(std::string("FISK/") + f))) << f;
    }
    EXPECT_EQ(xbtest::read_file(path("FISK/COMMSIM.1.V1.df3")), "#Paragon#\r\nlinia\r\n") << "the input file";
}

TEST_F(RunnerTest, TheScreenCursorAndStatusLineComeBack) {
    install("FISK", "POSNETDR.EXE");
    xb::con::put_text(3, 0, "ekran sprzedazy", 0x1E);
    xb::con::set_cursor(2);
    xb::call("STATLINE", {t("status sprzedazy")});
    std::string before = xb::con::save_screen();
    EXPECT_TRUE(run(df30(), "5"));
    EXPECT_EQ(xb::con::save_screen(), before);
    EXPECT_EQ(xb::con::set_cursor(), 0) << "the cursor is switched off after a run";
}

TEST_F(RunnerTest, ACollectorsProgramRunsFromKolektor) {
    xbtest::make_table(path("kole.dbf"), {{"APLIKACJA", 'C', 20}}, {{t("KOLPROG")}});
    xb::UseOptions o;
    o.alias = "kole_urz";
    ASSERT_TRUE(xb::use_table(path("kole.dbf"), o));
    xb::current_area().go_top();
    install("KOLEKTOR", "KOLPROG.EXE", "* errfile ERROR.CPT\n* error #7:kolektor;pusty\n");
    EXPECT_EQ(df30().call("GETPROGNAME", {t(" 10  1")}).as_text(), "KOLPROG.EXE");
    EXPECT_FALSE(df30().call("WD_RUNLINK", {t("KOLPROG.EXE 3"), {}, {}, t(" 10  1")}).as_logical());
    EXPECT_EQ(runs("KOLEKTOR").size(), 1u);
    EXPECT_NE(log("KOLEKTOR/ERRORZOV.CPT").find("#7:kolektor;pusty"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("KOLEKTOR/ERROR.CPT")));
}

TEST_F(RunnerTest, AProgramOutsideItsFolderIsNotRun) {
    // A collector configured with a path: its program is not looked for outside KOLEKTOR.
    xbtest::make_table(path("kole.dbf"), {{"APLIKACJA", 'C', 20}}, {{t("..\\OUT")}});
    xb::UseOptions o;
    o.alias = "kole_urz";
    ASSERT_TRUE(xb::use_table(path("kole.dbf"), o));
    xb::current_area().go_top();
    install(".", "OUT");
    install("KOLEKTOR", "KOLPROG.EXE");
    EXPECT_EQ(df30().call("GETPROGNAME", {t(" 10  1")}).as_text(), "..\\OUT");
    EXPECT_FALSE(df30().call("WD_RUNLINK", {t("..\\OUT 3"), {}, {}, t(" 10  1")}).as_logical());
    EXPECT_EQ(g_messages, (std::vector<std::string>{"Nie znaleziono programu komunikacyjnego: \"..\\OUT\"!"}));
    // A command line whose program word leaves the folder does not start.
    for (const char* word : {"../OUT", "..\\OUT", "/bin/true", ".."})
        EXPECT_FALSE(df30().call("WD_RUNLINK", {t(std::string(word) + " 3"), t("KOLPROG.EXE"), {}, t(" 10  1")}).as_logical())
            << word;
    EXPECT_TRUE(runs(".").empty());
    EXPECT_TRUE(runs("KOLEKTOR").empty());
    EXPECT_NE(journal().find(" 8527 Blad uruchomienia linka: KOLPROG.EXE"), std::string::npos);
}

TEST_F(RunnerTest, ErrorFileTests) {
    const Library& b = df30();
    std::filesystem::create_directory(path("FISK"));
    auto byl_error = [&](const char* code, const std::string& file) {
        return b.call("BYL_ERROR", {t(code), t(file)}).as_logical();
    };
    // File-existence rule, in direct mode as well (driver mode is off here).
    EXPECT_FALSE(byl_error("  1  1", "FISK\\ERROR.DF3"));
    xbtest::write_file(path("FISK/ERROR.DF3"), "#1:a;b");
    EXPECT_TRUE(byl_error("  1  1", "FISK\\ERROR.DF3"));
    for (const char* code : {" 10  1", "  2  1", "  2  2", "  2  5", "  2  6", "  2  7", "  2  8", "  3  1"}) {
        EXPECT_FALSE(byl_error(code, "FISK\\NONE")) << code;
        EXPECT_TRUE(byl_error(code, "FISK\\ERROR.DF3")) << code;
    }
    EXPECT_TRUE(byl_error("  9  9", "FISK\\NONE")) << "an unknown device reports an error";
    // The SYS600 report: the number after the first "#" line after the first line.
    struct Row {
        const char* what;
        std::string report;
        bool error;
    } rows[] = {
        {"0 before a tab", "RAPORT\r\n#0\tOK\r\n", false},
        {"0 at the line end", "RAPORT\r\n#0\r\n", false},
        {"another number", "RAPORT\r\n#17\tbrak papieru\r\n", true},
        {"no # line", "RAPORT\r\nOK\r\n", true},
        {"# on the first line is not seen", "#0\tOK\r\n", true},
        {"after a blank stretch", "RAPORT\r\n" + std::string(300, ' ') + "\r\n#0\tOK\r\n", false},
        {"split across chunks", std::string(196, 'x') + "\r\n#0\tOK\r\n", false},
    };
    for (const auto& r : rows) {
        xbtest::write_file(path("FISK/RAPORT.TXT"), r.report);
        EXPECT_EQ(byl_error("  2  4", "FISK\\RAPORT.TXT"), r.error) << r.what;
    }
    EXPECT_TRUE(byl_error("  2  4", "FISK\\NONE.TXT")) << "a report that cannot be opened";
}

TEST_F(RunnerTest, StringSeekReadsChunksOf200Bytes) {
    const Library& b = df30();
    auto seek = [&](const std::string& content, const char* what, long long* pages, long long* pos) {
        xbtest::write_file(path("s.txt"), content);
        int h = int(xb::call("FOPEN", {t("s.txt")}).as_num());
        Vars v({xb::Value(h), t(what), xb::Value(-1), xb::Value(-1)}, {2, 3});
        std::string chunk = b.call("STRINGSEEK", v.args()).as_text();
        *pages = v.var(2).as_int();
        *pos = v.var(3).as_int();
        xb::call("FCLOSE", {xb::Value(h)});
        return chunk;
    };
    long long pages = 0, pos = 0;
    std::string chunk = seek(std::string(250, 'a') + "#x" + std::string(10, 'b'), "#", &pages, &pos);
    EXPECT_EQ(chunk.size(), 62u);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(pos, 51);
    chunk = seek(std::string(199, 'a') + "x#", "x#", &pages, &pos);
    EXPECT_EQ(chunk, "") << "a text across two chunks is not found";
    chunk = seek(std::string(200, ' ') + "#x", "#", &pages, &pos);
    EXPECT_TRUE(xb::Value(chunk).empty()) << "a blank chunk stops the search";
    EXPECT_EQ(pages, 0);
}

}  // namespace
}  // namespace fistest
