// The updater in a real terminal on a fresh demo installation: started in the release the demo
// carries (AKTUALIZACJA) with "-katalog", it copies the new file, converts the branch table,
// raises the version and stamps the installation; a second run refuses (the version is 1.1) and
// stamps its run too.  The stamp is written before the closing message: a program killed
// there, or whose terminal is closed there, leaves the update stamped.  A conversion whose
// work copy cannot be written says so with the system's reason.  A program whose terminal is
// closed ends, also when it ignores the hang-up signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo.h"
#include "table_builder.h"
#include "tmux_session.h"
#include "xb/memfile.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace fs = std::filesystem;

namespace {

// The text of a screen's rows without the frames' bars and the blanks at their ends, joined
// with nothing between rows: a line the message window wrapped is found whole in it.
std::string joined_rows(const std::string& screen) {
    const std::string bar = "\u2551";
    std::string out;
    size_t i = 0;
    while (i < screen.size()) {
        size_t j = screen.find('\n', i);
        if (j == std::string::npos) j = screen.size();
        std::string row = screen.substr(i, j - i);
        for (bool more = true; more;) {
            more = false;
            while (!row.empty() && row.front() == ' ') row.erase(0, 1), more = true;
            while (!row.empty() && row.back() == ' ') row.pop_back(), more = true;
            if (row.rfind(bar, 0) == 0) row.erase(0, bar.size()), more = true;
            if (row.size() >= bar.size() && row.compare(row.size() - bar.size(), bar.size(), bar) == 0)
                row.erase(row.size() - bar.size()), more = true;
        }
        out += row;
        i = j + 1;
    }
    return out;
}

// Runs the updater on the demo, answering each message expected in turn with Enter; its exit
// status as the shell printed it.
std::string run_updater(const fs::path& demo, const fs::path& data,
                        const std::vector<std::string>& expect, std::string* screen) {
    std::string program = std::string(XB_BIN_DIR) + "/updater";
    std::string done = (data / "rc").string();
    fs::remove(done);
    xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                              data.string() + " sh -c \"cd " + (demo / "AKTUALIZACJA").string() +
                              " && " + program + " -katalog " + demo.string() +
                              "; echo \\$? > " + done + "\"",
                          "updater");
    if (s.start_status() != 0) return "tmux did not start";
    for (const auto& e : expect) {
        if (!s.wait_for(e, screen, 400)) return "no \"" + e + "\" on the screen";
        s.keys("Enter");
    }
    if (!s.wait_end(400)) return "the updater did not end";
    return xbtest::run_command("cat " + done);
}

}  // namespace

TEST(UpdaterTerminal, UpdatesTheDemoInstallationFromItsRelease) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(std::string(XB_BIN_DIR) + "/updater"));
    fs::path data = xbtest::scratch_dir();
    fs::path demo = data / "demo";
    suite::create_demo_installation(demo.string());
    ASSERT_TRUE(fs::exists(demo / "AKTUALIZACJA" / "update.dat"));

    std::string screen;
    EXPECT_EQ(run_updater(demo, data, {"Aktualizacja do wersji 1.1"}, &screen), "0\n") << screen;
    EXPECT_NE(screen.find("Uzupełnienie systemu Korvina"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(demo / "EXE" / "NOWOSCI.TXT"));
    EXPECT_EQ(xb::canonical(xb::read_memory_file((demo / "EXE" / "wersja.xpf").string())[0].value),
              "C:\"1.1\"");
    std::string stamp = xbtest::read_file((demo / "EXE" / "z_n_a_c_z.nik").string());
    EXPECT_EQ(stamp.size(), 39u) << stamp;
    EXPECT_EQ(stamp.rfind("[Parametry]\r\nczas=", 0), 0u) << stamp;

    xb::UseOptions o;
    o.new_area = true;
    o.alias = "zak";
    o.readonly = true;
    ASSERT_TRUE(xb::use_table((demo / "FIRMA01" / "ZAKLAD.DBF").string(), o));
    xb::WorkArea& w = xb::current_area();
    w.go_top();
    EXPECT_EQ(xb::rtrim(w.get("OPIS").as_text()), "Centrala - Warszawa, Warszawa");
    EXPECT_EQ(w.reccount(), 3u);
    xb::close_area();

    // Run again: the version section refuses, the installation is said to be at 1.1 already,
    // the end section says the update was not carried out, and the exit status says so too;
    // the run is stamped.
    fs::remove(demo / "EXE" / "z_n_a_c_z.nik");
    EXPECT_EQ(run_updater(demo, data, {"Instalacja jest juz w wersji 1.1.", "nie zostal"}, &screen),
              "1\n")
        << screen;
    EXPECT_TRUE(fs::exists(demo / "EXE" / "z_n_a_c_z.nik"));
    fs::remove_all(data);
}

TEST(UpdaterTerminal, AStopAtTheClosingMessageLeavesTheUpdateStamped) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string program = std::string(XB_BIN_DIR) + "/updater";
    ASSERT_TRUE(fs::exists(program));
    fs::path data = xbtest::scratch_dir();
    fs::path demo = data / "demo";
    suite::create_demo_installation(demo.string());
    const fs::path exe = demo / "EXE";
    const struct {
        const char* name;
        bool kill;  // else the terminal is closed
    } stops[] = {{"killed", true}, {"terminal closed", false}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        // At 1.0 and without a stamp (after the first round the branch table stays converted:
        // the conversion finds nothing to do).
        xb::write_memory_file((exe / "wersja.xpf").string(), {{"WERSJA", xb::Value("1.0")}});
        fs::remove(exe / "z_n_a_c_z.nik");
        const std::string pid_file = (data / "pid").string();
        fs::remove(pid_file);
        // The shell writes its pid and becomes the updater.
        xbtest::TmuxSession s(
            "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" + data.string() +
                " sh -c \"cd " + (demo / "AKTUALIZACJA").string() + " && echo \\$\\$ > " +
                pid_file + " && exec " + program + " -katalog " + demo.string() + "\"",
            "updstop");
        ASSERT_EQ(s.start_status(), 0);
        std::string screen;
        ASSERT_TRUE(s.wait_for("Aktualizacja do wersji 1.1 zakonczona.", &screen, 400)) << screen;
        const pid_t pid = pid_t(std::stol(xbtest::read_file(pid_file)));
        ASSERT_GT(pid, 1);
        if (stop.kill)
            ::kill(pid, SIGKILL);
        else
            s.stop();
        bool gone = false;
        for (int i = 0; i < 400 && !gone; ++i) {
            gone = ::kill(pid, 0) != 0 && errno == ESRCH;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(gone);
        std::string stamp = xbtest::read_file((exe / "z_n_a_c_z.nik").string());
        EXPECT_EQ(stamp.size(), 39u) << stamp;
        EXPECT_EQ(stamp.rfind("[Parametry]\r\nczas=", 0), 0u) << stamp;
        EXPECT_EQ(xb::canonical(xb::read_memory_file((exe / "wersja.xpf").string())[0].value),
                  "C:\"1.1\"");
        for (const auto& e : fs::directory_iterator(exe))
            EXPECT_NE(e.path().filename().string().rfind("z_n_a_c_z.nik.", 0), 0u) << e.path();
    }
    fs::remove_all(data);
}

// Under a file-size limit a write of the conversion fails: smaller than the branch table's
// index file, the work copy cannot be written; with 80 branches, the records the conversion
// writes into the release table's work copy cannot.  The message is the same for both: a write
// failed, the table named with one kind of separator (never its work file), the file's name
// with the system's reason whole, and that the table stayed as it was; the table stays as it
// was, the run is stamped.
TEST(UpdaterTerminal, AWriteThatFailsInTheConversionIsNamedWithItsReason) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    if (xbtest::run_command("command -v prlimit").empty()) GTEST_SKIP() << "no prlimit";
    const std::string program = std::string(XB_BIN_DIR) + "/updater";
    ASSERT_TRUE(fs::exists(program));
    const struct {
        const char* what;
        int branches, limit;
        const char* table;  // in the demo
        const char* reason;
    } cases[] = {
        {"the work copy", 3, 3000, "FIRMA01/ZAKLAD.DBF", "ZAKLAD.CDX: File too large"},
        {"the records", 80, 20000, "AKTUALIZACJA/ZAKLAD.DBF", "ZAKLAD.DBF: File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path data = xbtest::scratch_dir();
        // Deep enough that the table's path is longer than the message window's line: the
        // window shows it whole over two lines.
        fs::path demo = data / "biuro-rachunkowe-kadry-i-place" / "archiwum-firm-klientow" / "demo";
        ASSERT_GT((demo / c.table).string().size(), 74u);
        suite::create_demo_installation(demo.string());
        const std::string branches = (demo / "FIRMA01" / "ZAKLAD.DBF").string();
        {
            // More branches, each a copy of the first under its own number.
            xb::UseOptions o;
            o.new_area = true;
            o.shared = false;
            ASSERT_TRUE(xb::use_table(branches, o));
            xb::WorkArea& w = xb::current_area();
            w.go_top();
            std::vector<xb::Value> first;
            for (int i = 0; i < w.fcount(); ++i) first.push_back(w.get(i));
            for (int n = 4; n <= c.branches; ++n) {
                ASSERT_TRUE(w.append_blank());
                for (int i = 0; i < w.fcount(); ++i) w.put(i, first[size_t(i)]);
                w.put("zaklad", xb::Value(xb::padl(std::to_string(n), 3)));
            }
            xb::close_area();
        }
        std::map<std::string, std::string> before;
        for (const char* f :
             {"FIRMA01/ZAKLAD.DBF", "FIRMA01/ZAKLAD.CDX", "AKTUALIZACJA/ZAKLAD.DBF"})
            before[f] = xbtest::read_file((demo / f).string());
        const std::string done = (data / "rc").string();
        xbtest::TmuxSession s(
            "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" + data.string() +
                " sh -c \"cd " + (demo / "AKTUALIZACJA").string() + " && prlimit --fsize=" +
                std::to_string(c.limit) + " " + program + " -katalog " + demo.string() +
                "; echo \\$? > " + done + "\"",
            "updfsize");
        ASSERT_EQ(s.start_status(), 0);
        std::string screen;
        ASSERT_TRUE(s.wait_for("Blad zapisu kopii roboczej bazy:", &screen, 400)) << screen;
        EXPECT_NE(joined_rows(screen).find((demo / c.table).string()), std::string::npos)
            << screen;
        EXPECT_EQ(screen.find(" ..."), std::string::npos) << screen;
        EXPECT_NE(screen.find(c.reason), std::string::npos) << screen;
        EXPECT_NE(screen.find("Baza pozostala bez zmian."), std::string::npos) << screen;
        EXPECT_EQ(screen.find("otwarciem"), std::string::npos) << screen;
        EXPECT_EQ(screen.find(".~aktual"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Blad w linii"), std::string::npos) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_for("nie zostala wykonana", &screen, 400)) << screen;
        s.keys("Enter");
        ASSERT_TRUE(s.wait_end(400));
        EXPECT_EQ(xbtest::read_file(done), "1\n");
        EXPECT_TRUE(fs::exists(demo / "EXE" / "z_n_a_c_z.nik"));
        for (const auto& [f, bytes] : before)
            EXPECT_TRUE(xbtest::read_file((demo / f).string()) == bytes) << f;
        fs::remove_all(data);
    }
}

// viadur and the updater started with the hang-up signal ignored (as under nohup), then their
// terminal closed: each ends within a bounded time, with a status that is not 0, and leaves
// its tables free: the updater, started after viadur's end, converts the branch table, and is
// then ended at its closing message with the update stamped.
TEST(ClosedTerminal, ProgramsThatIgnoreTheHangUpEnd) {
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    fs::path data = xbtest::scratch_dir();
    fs::path demo = data / "demo";
    suite::create_demo_installation(demo.string());
    const std::string bin = XB_BIN_DIR, pid_file = (data / "pid").string(),
                      done = (data / "rc").string(), starter = (data / "start.sh").string();
    // Ignores the hang-up, starts the program (which writes its pid first) and tells its status.
    std::ofstream(starter) << "trap '' HUP\n"
                              "cd \"$1\" || exit 120\n"
                              "shift\n"
                              "sh -c 'echo $$ > " +
                                  pid_file +
                                  "; exec \"$@\"' sh \"$@\"\n"
                                  "echo $? > " +
                                  done + "\n";
    const struct {
        const char* name;
        std::string dir, command, shown;
    } programs[] = {
        {"viadur", demo.string(), bin + "/viadur --inst " + demo.string(), "Deklaracje"},
        {"the updater", (demo / "AKTUALIZACJA").string(),
         bin + "/updater -katalog " + demo.string(), "Aktualizacja do wersji 1.1"},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        fs::remove(pid_file);
        fs::remove(done);
        xbtest::TmuxSession s("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color XDG_DATA_HOME=" +
                                  data.string() + " sh " + starter + " " + p.dir + " " + p.command,
                              "hup");
        ASSERT_EQ(s.start_status(), 0);
        std::string screen;
        ASSERT_TRUE(s.wait_for(p.shown, &screen, 400)) << screen;
        const pid_t pid = pid_t(std::stol(xbtest::read_file(pid_file)));
        ASSERT_GT(pid, 1);
        s.stop();
        // Not a timing test: a generous bound for a program that no longer spins.
        bool gone = false;
        for (int i = 0; i < 800 && !gone; ++i) {
            gone = ::kill(pid, 0) != 0 && errno == ESRCH;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(gone);
        if (!gone) ::kill(pid, SIGKILL);
        std::string status;
        for (int i = 0; i < 200 && status.empty(); ++i) {
            status = xbtest::read_file(done);
            if (status.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_NE(status, "") << "no status";
        EXPECT_NE(status, "0\n");
    }
    EXPECT_TRUE(fs::exists(demo / "EXE" / "z_n_a_c_z.nik"));
    EXPECT_EQ(xb::canonical(xb::read_memory_file((demo / "EXE" / "wersja.xpf").string())[0].value),
              "C:\"1.1\"");
    xb::UseOptions o;
    o.new_area = true;
    o.alias = "zak";
    o.shared = false;
    EXPECT_TRUE(xb::use_table((demo / "FIRMA01" / "ZAKLAD.DBF").string(), o));
    xb::close_area();
    fs::remove_all(data);
}
