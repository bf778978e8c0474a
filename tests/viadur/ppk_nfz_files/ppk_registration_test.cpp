// The registration run (PPK file kind 21) as one step: a kill at each point of a run, the file
// sent and moved away by the clerk where it was in place, followed by the next start of the
// register or the next run (every employee set to W in exactly one file and never registered
// again, the suite's journal and the PPK_RAP log agreeing, no blank log row, no record file or
// other leftover), the record file of a live run kept and of a killed one removed, two stations
// at once, a run with nobody to register, the names of every kind while no month has been
// chosen, a file name with Polish letters, and stations with drives of their own: the writer's
// folder mounted anew, removed, or on another machine (the run finished, undone, waiting, or
// withdrawn by the clerk), and the fdatasync calls of a run, as many for 50 people as for 2.
//
// A run that is to be killed runs in a child process (started before the test opens any table,
// so that it shares no lock with it); the environment's XB_PPK_STOP_AT names the point where
// the registration step kills its process.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "common/miejsce.h"
#include "file_system_lacks.h"
#include "kom3_lines.h"
#include "ppk_files_fixture.h"
#include "ppk_register/rejestracja.h"
#include "ppk_register/wybrppk.h"
#include "processes.h"
#include "scoped_function.h"
#include "updkit/zastepcz.h"
#include "xb/codepage.h"
#include "xb/con/virtual.h"

namespace ppk_test {
// The fdatasync calls of this process so far (every call is counted; see fdatasync below).
std::atomic<long> g_fdatasyncs{0};
}  // namespace ppk_test

// The system's fdatasync, counted: the program's own calls (the runtime's among them) come here
// before the system's, so that a test can tell how often a run makes its files durable.
extern "C" int fdatasync(int fd) {
    ppk_test::g_fdatasyncs.fetch_add(1);
    return int(::syscall(SYS_fdatasync, fd));
}

namespace ppk_test {
namespace {

// The folder where the clerk files the registration files sent to the institution.
const char* const kSent = "wyslane";

// The name of a record file of the export runs (the process name + "Z.!!!").
bool record_file(const std::string& name) {
    return name.size() > 5 && name.compare(name.size() - 5, 5, "Z.!!!") == 0;
}

// The re-send confirmed: Nowak and Kowal (W) are registered again with Lis and Sowa (Z).
const std::vector<std::string> kResend = {"n", "y", "y", "ok", "05.04.2024", "ok"};

class PpkRegistration : public PpkFiles {
  protected:
    // The registration with the re-send confirmed, run in a child process that kills itself at
    // `point`; `station` runs first in the child (a station of its own drives): the child's exit
    // status, 100 when it stopped there.
    int registration_stopped_at(const char* point, const std::function<void()>& station = {}) {
        pid_t pid = xbtest::spawn([&] {
            if (station) station();
            setenv("XB_PPK_STOP_AT", point, 1);
            open_run_tables();
            g_answers.assign(kResend.begin(), kResend.end());
            xb::call("IMEKPPK", {xb::Value(21), xb::Value(17)});
            return 0;
        });
        return xbtest::join(pid);
    }

    // Another station changes the employee's PPK status meanwhile.
    void set_ppk(int nr, const char* status) {
        each_row("MAIN", [&](xb::WorkArea& w) {
            if (w.get("nr_prac").as_text() != emp(nr)) return;
            ASSERT_TRUE(w.rlock());
            w.put("ppk", xb::Value(status));
            w.commit();
            w.unlock_all();
        });
    }

    // The registration files of the folder and of the folder of sent files: file name -> the
    // surnames it lists (format 17).
    std::map<std::string, std::vector<std::string>> registration_files() const {
        std::map<std::string, std::vector<std::string>> out;
        std::vector<fs::directory_entry> entries;
        for (const fs::path& d : {dir_, dir_ / kSent})
            if (fs::exists(d))
                for (const auto& e : fs::directory_iterator(d)) entries.push_back(e);
        for (const auto& e : entries) {
            std::string name = e.path().filename().string();
            if (name.rfind("RE", 0) != 0 || e.path().extension() != ".csv") continue;
            EXPECT_EQ(out.count(name), 0u) << name << " twice";
            std::ifstream in(e.path(), std::ios::binary);
            std::string line;
            std::getline(in, line);  // the column names
            auto& names = out[name];
            while (std::getline(in, line)) {
                std::vector<std::string> f;
                std::stringstream ss(line);
                for (std::string x; std::getline(ss, x, ';');) f.push_back(x);
                names.push_back(f.size() > 3 ? f[3] : "?");
            }
        }
        return out;
    }

    // What a stop may leave: temporary files, record files and the step's journal.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const fs::path& d : {dir_, dir_ / "FIRMA01"})
            for (const auto& e : fs::directory_iterator(d)) {
                std::string name = e.path().filename().string();
                if (e.path().extension() == ".tmp" || name == "PPK_REJ.JRN" || record_file(name))
                    out.push_back(name);
            }
        return out;
    }

    // The clerk sends the registration file in place and files it in another folder; false when
    // there is none in place.
    bool move_placed_file_away() {
        if (!fs::exists(dir_ / "RE2403_1.csv")) return false;
        fs::create_directories(dir_ / kSent);
        fs::rename(dir_ / "RE2403_1.csv", dir_ / kSent / "RE2403_1.csv");
        return true;
    }

    // The PPK_RAP rows of registration files, read through an area of their own.
    int registration_log_rows() {
        int n = 0;
        each_row("PPK_RAP", [&](xb::WorkArea& w) { n += w.get("rodz_proc").as_num(0) == 21; });
        return n;
    }
    // PPK_RAP's rows with no field written.
    int blank_log_rows() {
        int n = 0;
        each_row("PPK_RAP", [&](xb::WorkArea& w) {
            bool blank = true;
            for (int i = 0; i < w.fcount(); ++i) blank = blank && w.get(i).empty();
            n += blank;
        });
        return n;
    }

    // Every employee registered by a run (W with the run's generation date) is in exactly one
    // registration file and no other employee is in one; the journal names each file once and
    // the log has a row per file and no blank row; no temporary file, record file or step
    // journal is left.
    void expect_each_registered_in_one_file(int32_t gen) {
        auto files = registration_files();
        std::map<std::string, int> times;
        for (const auto& [file, names] : files)
            for (const auto& n : names) ++times[n];
        for (const auto& e : employees()) {
            State s = state(e.nr);
            bool registered = s.ppk == "W" && s.z == gen;
            EXPECT_EQ(times[e.nazwisko], registered ? 1 : 0) << e.nazwisko << " " << s.ppk;
        }
        std::multiset<std::string> journalled;
        for (const auto& [code, text] : journal())
            if (code == 510 && text.rfind("2) ", 0) == 0) journalled.insert(text.substr(3));
        std::multiset<std::string> in_place;
        for (const auto& [file, names] : files) in_place.insert(file);
        EXPECT_EQ(journalled, in_place);
        EXPECT_EQ(registration_log_rows(), int(files.size()));
        EXPECT_EQ(blank_log_rows(), 0);
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    }

    // The next start of the register: its entry (here option 2, whose export menu is left);
    // `answers` to its questions first.
    void next_start(std::vector<std::string> answers = {}) {
        answers.push_back("0");
        g_answers.assign(answers.begin(), answers.end());
        xb::call("PPK", {xb::Value(2)});
        EXPECT_TRUE(g_answers.empty());
    }
};

struct Stop {
    const char* point;
    bool finished;  // the step counts as done after the next start (else it is undone)
    bool in_place;  // its file was in place when the run was killed (the clerk sends it away)
    // Neither the file nor its temporary file is in the folder after PLACING, the rename not
    // marked: the clerk, who sent the file, is asked and finishes the run ("Dokon`cz").
    bool asked = false;
};
// The clerk's "Dokon`cz", confirmed.
const std::vector<std::string> kFinishIt = {"2", "y"};
// The closing message of a run the clerk finished: the file taken for sent.
const std::string kTakenForSent =
    "Przerwana` rejestracje` PPK dokon`czono: plik RE2403_1.csv uznano za wysl`any plik tej "
    "rejestracji, z danymi 4 pracowniko`w ze statusem PPK W.";
void PrintTo(const Stop& s, std::ostream* os) { *os << s.point; }

class PpkRegistrationStops : public PpkRegistration, public ::testing::WithParamInterface<Stop> {
  protected:
    // Runs the registration in a child process that is killed at the point; then the clerk
    // sends the file in place, if any, and files it elsewhere.
    void killed_run() {
        const char* point = GetParam().point;
        ASSERT_EQ(registration_stopped_at(point), 100) << "the run did not stop at " << point;
        EXPECT_EQ(move_placed_file_away(), GetParam().in_place);
    }
};

TEST_P(PpkRegistrationStops, TheNextStartFinishesOrUndoesTheRun) {
    const Stop& c = GetParam();
    killed_run();
    next_start(c.asked ? kFinishIt : std::vector<std::string>{});
    const int32_t gen = jd(2024, 4, 5);
    expect_each_registered_in_one_file(gen);
    auto files = registration_files();
    if (c.finished) {
        EXPECT_TRUE(
            logged(c.asked ? "M:" + kTakenForSent
                           : "M:Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."))
            << ::testing::PrintToString(g_log);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->first, "RE2403_1.csv");
        EXPECT_EQ(files.begin()->second, (std::vector<std::string>{"Nowak", "Lis", "Sowa", "Kowal"}));
        for (int nr : {1, 2, 4, 5}) {
            EXPECT_EQ(ppk(nr), "W") << nr;
            EXPECT_EQ(state(nr).z, gen) << nr;
        }
        EXPECT_EQ(fs::exists(dir_ / "RE2403_1.csv"), !c.in_place);  // a file sent stays where it went
    } else {
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(state(1).z, jd(2019, 10, 1));  // the re-sent keep their dates
        EXPECT_EQ(state(5).z, jd(2023, 4, 1));
        EXPECT_EQ(ppk(2), "Z");
        EXPECT_EQ(ppk(4), "Z");
        EXPECT_EQ(registration_log_rows(), 0);
        // A run stopped in its walk left no journal: nothing to tell.
        EXPECT_EQ(logged("M:Poprzednia rejestracja PPK"), std::string(c.point) != "wybor");
    }
    // A further start changes nothing and tells nothing.
    g_log.clear();
    next_start();
    EXPECT_FALSE(logged("M:Poprzednia"));
    expect_each_registered_in_one_file(gen);
}

TEST_P(PpkRegistrationStops, TheNextRunSettlesTheStoppedOneFirst) {
    killed_run();
    open_run_tables();
    // The plan a run killed while writing it left behind goes with the next run's plan.
    std::ofstream(fs::path(viadur::register_folder()) / "PPK_REJ.JRN.999999.tmp") << "PLAN\n";
    // The next F8: the stopped run is settled, then the new run registers whoever is left.
    std::vector<std::string> answers{"n", "n", "ok", "05.04.2024", "ok"};
    if (GetParam().asked) answers.insert(answers.begin(), kFinishIt.begin(), kFinishIt.end());
    run(21, 17, answers);
    EXPECT_TRUE(g_answers.empty());
    const int32_t gen = jd(2024, 4, 5);
    auto files = registration_files();
    if (GetParam().finished) {
        // Nobody of the file is registered again, wherever the file went.
        EXPECT_TRUE(logged("M:Nie ma pracowniko`w do zgl`oszenia")) << ::testing::PrintToString(g_log);
        EXPECT_EQ(files.size(), 1u);
    } else {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->second, (std::vector<std::string>{"Lis", "Sowa"}));
    }
    xb::close_all_areas();
    expect_each_registered_in_one_file(gen);
}

INSTANTIATE_TEST_SUITE_P(
    Points, PpkRegistrationStops,
    ::testing::Values(Stop{"wybor", false, false}, Stop{"plan", false, false},
                      Stop{"plik", false, false}, Stop{"plik_oznaczony", false, false},
                      Stop{"statusy_czesc", false, false}, Stop{"statusy", false, false},
                      Stop{"miejsce_oznaczone", true, false}, Stop{"na_miejscu", true, true, true},
                      Stop{"na_miejscu_oznaczony", true, true}, Stop{"log_oznaczony", true, true},
                      Stop{"log_pusty", true, true}, Stop{"log", true, true},
                      Stop{"raport_oznaczony", true, true}, Stop{"raport1", true, true},
                      Stop{"raport2", true, true}),
    [](const auto& info) { return std::string(info.param.point); });

TEST_F(PpkRegistration, ARunStoppedBeforeItsFileWentInPlaceIsUndoneAndSaysSo) {
    ASSERT_EQ(registration_stopped_at("statusy"), 100);  // the file whole, every status W
    viadurtest::g_kom3_lines.clear();
    xb::register_function("KOM3", viadurtest::lines_kom3);
    next_start();
    EXPECT_EQ(viadurtest::g_kom3_lines,
              (std::vector<std::vector<std::string>>{
                  {"Poprzednia rejestracja PPK (plik RE2403_1.csv) zostal`a przerwana przed umieszczeniem pliku.",
                   "Wycofano ja`: plik nie powstal`, 4 pracowniko`w ma znowu poprzedni status PPK."}}));
    for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "Z") << nr;
    EXPECT_EQ(state(1).z, jd(2019, 10, 1));
    EXPECT_EQ(state(5).z, jd(2023, 4, 1));
    expect_each_registered_in_one_file(jd(2024, 4, 5));
}

// A clerk clears Sowa's PPK status after a stop: the settling keeps the change and names her,
// whether it undoes the run or finishes it.
struct Changed {
    const char* point;
    bool finished;
    std::vector<int> registered;  // W with the generation date after the next start
};
void PrintTo(const Changed& c, std::ostream* os) { *os << c.point; }

class PpkRegistrationChanged : public PpkRegistration, public ::testing::WithParamInterface<Changed> {};

TEST_P(PpkRegistrationChanged, AnEmployeeChangedAfterAStopKeepsTheChangeAndIsNamed) {
    const Changed& c = GetParam();
    ASSERT_EQ(registration_stopped_at(c.point), 100);
    set_ppk(4, " ");
    next_start();
    EXPECT_EQ(logged("M:Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."), c.finished)
        << ::testing::PrintToString(g_log);
    EXPECT_TRUE(viewed("Sowa O. status PPK zmieniono w mie`dzyczasie ( ) - pozostawiono bez zmian."))
        << ::testing::PrintToString(g_viewed);
    EXPECT_EQ(ppk(4), " ");
    for (int nr : {1, 2, 5}) {
        bool registered = std::count(c.registered.begin(), c.registered.end(), nr) > 0;
        EXPECT_EQ(state(nr).z == jd(2024, 4, 5), registered) << nr;
    }
    EXPECT_TRUE(leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Points, PpkRegistrationChanged,
                         ::testing::Values(
                             // Nowak and Lis set W, Sowa and Kowal not yet: undone.
                             Changed{"statusy_czesc", false, {}},
                             // Every status W, the file about to go in place: finished.
                             Changed{"miejsce_oznaczone", true, {1, 2, 5}}),
                         [](const auto& info) { return std::string(info.param.point); });

// The first question of a registration run holds the child there until the parent says so.
xbtest::Channel* g_channel = nullptr;
xb::Value held_first_question(xb::Args& a) {
    static bool held = false;
    if (!held) {
        held = true;
        g_channel->tell_parent();
        g_channel->wait_parent();
    }
    return fake_decyzja(a);
}

// The break test of a file run's own loop holds the run after its first employee (its record
// written) until the parent says so, and then kills it.
xb::Value held_then_killed(xb::Args&) {
    g_channel->tell_parent();
    g_channel->wait_parent();
    ::kill(::getpid(), SIGKILL);
    return xb::Value(false);
}

// The record files in the current folder.
std::vector<std::string> record_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (record_file(e.path().filename().string())) out.push_back(e.path().filename().string());
    return out;
}

TEST_F(PpkRegistration, ARecordFileStaysWhileItsRunLivesAndGoesOnceItsRunWasKilled) {
    // What comes after a contribution run of another process: the start of the register, or a
    // file run of this one.
    std::vector<std::pair<const char*, std::function<void()>>> next = {
        {"the register's start", [&] { next_start(); }},
        {"the next file run",
         [&] {
             open_run_tables();
             EXPECT_NE(run(22, 17, {"03.2024", "03.2024", "1", "n", "ok", "ok", "ok"}), "");
             fs::remove(output_path());
             xb::close_all_areas();
         }},
    };
    for (const auto& [what, then] : next) {
        SCOPED_TRACE(what);
        xbtest::Channel ch;
        pid_t pid = xbtest::spawn([&] {
            g_channel = &ch;
            // A forked child inherits the parent's process name: it gets a name of its own.
            xb::register_function("NAZWA_PROCESU", [](xb::Args&) {
                char name[16];
                std::snprintf(name, sizeof name, "V%07ld", long(::getpid()) % 10000000L);
                return xb::Value(name);
            });
            open_run_tables();
            xb::register_function("PRZERWANIE", held_then_killed);
            g_answers.assign({"03.2024", "03.2024", "1", "n", "ok", "ok", "ok"});
            xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
            return 0;
        });
        ch.wait_child();  // the contribution run has written Nowak's record
        std::vector<std::string> theirs = record_files(dir_);
        ASSERT_EQ(theirs.size(), 1u);
        EXPECT_NE(xbtest::read_file((dir_ / theirs[0]).string()).find(";Nowak;Jan;"), std::string::npos);
        then();
        EXPECT_TRUE(fs::exists(dir_ / theirs[0])) << "removed while its run lives";
        ch.tell_child();
        ASSERT_EQ(xbtest::join(pid), 100);
        EXPECT_EQ(record_files(dir_), theirs);  // the killed run could not remove it
        g_log.clear();
        then();
        EXPECT_TRUE(record_files(dir_).empty()) << ::testing::PrintToString(record_files(dir_));
    }
}

TEST_F(PpkRegistration, ASecondStationIsRefusedWithTheHoldersName) {
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        g_channel = &ch;
        xb::set_var("qyroperator", xb::Value("STACJA_C"));
        open_run_tables();
        xb::register_function("DECYZJA", held_first_question);
        g_answers.assign({"n", "n", "ok", "ok", "ok"});
        xb::call("IMEKPPK", {xb::Value(21), xb::Value(17)});
        return logged("S:W pliku RE2403_1.csv zapisano dane 2 pracowniko`w.") ? 0 : 1;
    });
    ch.wait_child();  // station C is at its first question, the register's lock held
    xb::set_var("qyroperator", xb::Value("STACJA_D"));
    open_run_tables();
    EXPECT_EQ(run(21, 17, {}), "");  // refused before any question
    EXPECT_TRUE(logged("M:Rejestracje` PPK wykonuje teraz STACJA_C (stanowisko "))
        << ::testing::PrintToString(g_log);
    EXPECT_EQ(ppk(2), "Z");
    EXPECT_TRUE(registration_files().empty());
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);
    // Station D again: everybody is registered, in C's file.
    g_log.clear();
    EXPECT_EQ(run(21, 17, {"n", "n", "ok", "ok", "ok"}), "");
    EXPECT_TRUE(logged("M:Nie ma pracowniko`w do zgl`oszenia"));
    xb::close_all_areas();
    expect_each_registered_in_one_file(xb::today_jd());
    EXPECT_EQ(registration_files().begin()->second, (std::vector<std::string>{"Lis", "Sowa"}));
}

TEST_F(PpkRegistration, AnEmployeeLockedByAnotherStationIsLeftForALaterRun) {
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        open_run_tables();
        xb::WorkArea& m = *xb::find_area("main");
        m.set_order(1);
        if (!m.seek(xb::Value(emp(4))) || !m.rlock()) return 1;
        ch.tell_parent();
        ch.wait_parent();
        return 0;
    });
    ch.wait_child();  // Sowa's record is held by another station
    open_run_tables();
    run(21, 17, {"n", "n", "ok", "ok", "ok"});
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);
    EXPECT_TRUE(logged("S:W pliku RE2403_1.csv zapisano dane 1 pracownika.")) << ::testing::PrintToString(g_log);
    EXPECT_TRUE(viewed("Sowa O. rekord zablokowany przez inne stanowisko")) << ::testing::PrintToString(g_viewed);
    EXPECT_EQ(ppk(4), "Z");
    // Once free, the next run registers her in a file of her own.
    run(21, 17, {"n", "n", "ok", "ok", "ok"});
    EXPECT_EQ(g_name_returned, "RE2403_2.csv");
    xb::close_all_areas();
    expect_each_registered_in_one_file(xb::today_jd());
}

TEST_F(PpkRegistration, NobodyToRegisterIsToldAndWritesNoFile) {
    open_run_tables();
    run(21, 17, {"n", "n", "ok", "ok", "ok"});
    g_log.clear();
    EXPECT_EQ(run(21, 17, {"n", "n", "ok", "ok", "ok"}), "");
    EXPECT_TRUE(logged("M:Nie ma pracowniko`w do zgl`oszenia (ze statusem PPK 'Z') - pliku nie utworzono."));
    EXPECT_FALSE(logged("S:"));
    EXPECT_FALSE(fs::exists(dir_ / "RE2403_2.csv"));
    EXPECT_EQ(journal().size(), 2u);  // the first run's entries only
    EXPECT_EQ(log_rows().size(), 1u);
}

// The statuses of a registration are made durable together: a run syncs its files as often for
// 50 people as for 2.  The company has 48 more employees (resigned) to be registered in number.
class PpkRegistrationInNumber : public PpkRegistration {
  protected:
    std::vector<Employee> employees() override {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> v;
            for (int i = 0; i < 48; ++i) v.push_back("Nazwisko" + std::to_string(i));
            return v;
        }();
        std::vector<Employee> all = PpkRegistration::employees();
        for (int i = 0; i < 48; ++i)
            all.push_back(
                {20 + i, names[size_t(i)].c_str(), "Jan", "R", jd(2019, 10, 1), jd(2024, 3, 15)});
        return all;
    }
    // The fdatasync calls of one registration (the generation date 5 April 2024) and the people it
    // registered, as its closing message says.
    long syncs_of_a_registration(const std::string& registered) {
        open_run_tables();
        g_log.clear();
        const long before = g_fdatasyncs.load();
        run(21, 17, {"n", "n", "ok", "05.04.2024", "ok"});
        const long syncs = g_fdatasyncs.load() - before;
        EXPECT_TRUE(std::any_of(g_log.begin(), g_log.end(), [&](const std::string& l) {
            return l.rfind("S:W pliku ", 0) == 0 &&
                   l.find(" zapisano dane " + registered + " pracowniko`w.") != std::string::npos;
        })) << ::testing::PrintToString(g_log);
        xb::close_all_areas();
        return syncs;
    }
};

TEST_F(PpkRegistrationInNumber, SyncsAsOftenFor50PeopleAsFor2) {
    const long two = syncs_of_a_registration("2");  // Lis and Sowa
    for (int nr = 20; nr < 68; ++nr) set_ppk(nr, "Z");
    set_ppk(3, "Z");
    set_ppk(12, "Z");
    const long fifty = syncs_of_a_registration("50");
    EXPECT_GT(two, 0);
    EXPECT_EQ(fifty, two);
    EXPECT_EQ(ppk(67), "W");
}

// The progress bar goes on through the status step: after the walk over the 54 employees, the
// step's own bar counts the 50 people registered to its end.
std::vector<std::pair<double, double>> g_progress;
xb::Value progress_noted(xb::Args& a) {
    g_progress.emplace_back(a[0].as_num(0), a[1].as_num(0));
    return xb::Value(true);
}

TEST_F(PpkRegistrationInNumber, TheStatusStepHasAProgressBarOfItsOwn) {
    for (int nr = 20; nr < 68; ++nr) set_ppk(nr, "Z");
    g_progress.clear();
    xbtest::ScopedFunction bar("GOPROGRES", progress_noted);
    open_run_tables();
    run(21, 17, {"n", "n", "ok", "05.04.2024", "ok"});
    ASSERT_GE(g_progress.size(), 50u);
    const std::vector<std::pair<double, double>> step(g_progress.end() - 50, g_progress.end());
    for (size_t i = 0; i < step.size(); ++i)
        EXPECT_EQ(step[i], std::make_pair(double(i + 1), 50.0)) << i;
}

TEST_F(PpkRegistration, WithoutAChosenMonthEveryKindIsNamedAfterThePanelsMonth) {
    open_run_tables();
    xb::set_var("kedu_m_arch", xb::Value(0));
    // The panel shows the payroll's current month: April 2024 (March is the last closed one,
    // the working date lies in April).
    EXPECT_EQ(viadur::ppk_panel_month(), suite::month_value(2024, 4));
    struct {
        int kind;
        std::vector<std::string> answers;
        const char* name;
    } cases[] = {
        {21, {"n", "n", "ok", "ok", "esc"}, "RE2404_1"},
        {24, {"4", "ok", "01.04.2024", "esc"}, "DP2404_1"},
        {24, {"1", "01.03.2024", "31.03.2024", "n", "ok", "esc"}, "DR2404_1"},
        {28, {"2", "15", "ok", "ok", "esc"}, "TR2404_1"},
        {29, {"5", "ok", "ok", "esc"}, "AN2404_1"},
    };
    for (const auto& c : cases) {
        g_name_given.clear();
        run(c.kind, 17, c.answers);
        EXPECT_EQ(g_name_given, c.name) << c.kind;
    }
    // A month chosen in the panel (Alt+M) names the files from then on.
    xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, 1)));
    run(21, 17, {"n", "n", "ok", "ok", "esc"});
    EXPECT_EQ(g_name_given, "RE2401_1");
}

TEST_F(PpkRegistration, AFileNameWithPolishLettersIsMadeInTheFileSystemsEncoding) {
    open_run_tables();
    const xb::cp::CodePage cp = xb::cp::screen_codepage();
    const std::string typed = xb::cp::from_utf8("SK2403_1ąęł.csv", cp);  // as the dialog gives it
    run(22, 17, {"03.2024", "03.2024", "1", "n", "ok", "ok", typed});
    ASSERT_TRUE(fs::exists(dir_ / "SK2403_1ąęł.csv"));  // UTF-8, as the file system names it
    EXPECT_GT(fs::file_size(dir_ / "SK2403_1ąęł.csv"), 0u);
    EXPECT_TRUE(logged("S:W pliku " + typed + " zapisano dane 2 pracowniko`w.")) << ::testing::PrintToString(g_log);
    auto j = journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].second, xb::cp::backtick_to("1) Skl`adka PPK format:17", cp));
    EXPECT_EQ(j[1].second, "2) " + typed);
}

// ---- the installation reached by another path ------------------------------------------------

// The surnames a registration file lists (format 17).
std::vector<std::string> surnames(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, ';');) f.push_back(x);
        out.push_back(f.size() > 3 ? f[3] : "?");
    }
    return out;
}

const std::vector<std::string> kAll = {"Nowak", "Lis", "Sowa", "Kowal"};

struct OtherPath {
    const char* what;
    const char* dirppk;  // the PPK folder's parameter
    const char* folder;  // that folder in the installation
    const char* stop;
};
void PrintTo(const OtherPath& c, std::ostream* os) {
    *os << c.what;
}

class PpkRegistrationOtherPath : public PpkRegistration,
                                 public ::testing::WithParamInterface<OtherPath> {
  protected:
    // A registration into the PPK folder of the case, killed at the point.
    void killed_run(const char* point) {
        fs::create_directories(dir_ / GetParam().folder);
        xb::set_var("kdu_dirppk", xb::Value(GetParam().dirppk));
        ASSERT_EQ(registration_stopped_at(point), 100) << "the run did not stop at " << point;
    }
    // The installation is reached by another path from now on (moved, as a restored copy or a
    // station that mounts the share elsewhere finds it); the old path is gone.
    void installation_moved() {
        fs::path moved = dir_;
        moved += "_inna_sciezka";
        fs::current_path(old_cwd_);
        fs::rename(dir_, moved);
        dir_ = moved;
        fs::current_path(dir_);
        suite::set_installation_paths(dir_.string());
    }
    fs::path registration_file() const { return dir_ / GetParam().folder / "RE2403_1.csv"; }
    // Nothing of the step is left: no temporary file, no step journal.
    void expect_nothing_left() {
        for (const fs::path& d : {dir_, dir_ / GetParam().folder, dir_ / "FIRMA01"})
            for (const auto& e : fs::directory_iterator(d))
                EXPECT_TRUE(e.path().extension() != ".tmp" && e.path().filename() != "PPK_REJ.JRN")
                    << e.path();
    }
};

TEST_P(PpkRegistrationOtherPath, TheFileGoesInPlaceWhereTheInstallationIsNow) {
    killed_run(GetParam().stop);
    installation_moved();
    next_start();
    EXPECT_TRUE(logged("M:Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."))
        << ::testing::PrintToString(g_log);
    ASSERT_TRUE(fs::exists(registration_file()));
    EXPECT_EQ(surnames(registration_file()), kAll);
    for (int nr : {1, 2, 4, 5}) EXPECT_EQ(state(nr).z, jd(2024, 4, 5)) << nr;
    auto entries = journal();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second.substr(entries[1].second.size() - 12), "RE2403_1.csv");
    expect_nothing_left();
}

// The PPK folder's own cases: the installation's folder is seen by whoever settles.
class PpkRegistrationUnreachable : public PpkRegistrationOtherPath {};

TEST_P(PpkRegistrationUnreachable, AFolderThatCannotBeSeenKeepsTheJournalAndSaysSo) {
    killed_run("miejsce_oznaczone");
    installation_moved();
    // The PPK folder cannot be reached from here (not mounted, renamed).
    fs::path away = dir_ / "poza_zasiegiem";
    fs::rename(dir_ / GetParam().folder, away);
    viadurtest::g_kom3_lines.clear();
    xb::register_function("KOM3", viadurtest::lines_kom3);
    next_start({"1"});  // the clerk waits
    ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
    EXPECT_NE(viadurtest::g_kom3_lines[0][0].find(
                  "Nie mox`na teraz dokon`czyc` przerwanej rejestracji PPK: nie ma "
                  "doste`pu do kartoteki"),
              std::string::npos)
        << viadurtest::g_kom3_lines[0][0];
    EXPECT_NE(viadurtest::g_kom3_lines[0][0].find("RE2403_1.csv"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "FIRMA01" / "PPK_REJ.JRN"));
    EXPECT_TRUE(journal().empty());  // no file is reported
    EXPECT_EQ(registration_log_rows(), 0);
    // Reachable again: the next start finishes the run.
    fs::rename(away, dir_ / GetParam().folder);
    viadurtest::g_kom3_lines.clear();
    next_start();
    ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
    EXPECT_EQ(viadurtest::g_kom3_lines[0][0],
              "Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`.");
    EXPECT_EQ(surnames(registration_file()), kAll);
    EXPECT_EQ(journal().size(), 2u);
    expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PpkRegistrationOtherPath,
    ::testing::Values(
        OtherPath{"InstallationPlacing", "", "", "miejsce_oznaczone"},
        OtherPath{"InstallationRenamed", "", "", "na_miejscu"},
        OtherPath{"PpkFolderPlacing", "PPK\\", "PPK", "miejsce_oznaczone"},
        OtherPath{"PpkFolderRenamed", "PPK\\", "PPK", "na_miejscu"},
        OtherPath{"UnderTheRegisterPlacing", "FIRMA01\\PPK\\", "FIRMA01/PPK", "miejsce_oznaczone"},
        OtherPath{"UnderTheRegisterRenamed", "FIRMA01\\PPK\\", "FIRMA01/PPK", "na_miejscu"}),
    [](const auto& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Folders, PpkRegistrationUnreachable,
    ::testing::Values(OtherPath{"PpkFolder", "PPK\\", "PPK", "miejsce_oznaczone"},
                      OtherPath{"UnderTheRegister", "FIRMA01\\PPK\\", "FIRMA01/PPK", "miejsce_oznaczone"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PpkRegistration, AFilePutUnderTheNameBeforeTheSettlingStaysAndTheRunTakesANameOfItsOwn) {
    // PLACING journalled, the rename not made.
    ASSERT_EQ(registration_stopped_at("miejsce_oznaczone"), 100);
    { std::ofstream(dir_ / "RE2403_1.csv", std::ios::binary) << "INNY PLIK\r\n"; }
    viadurtest::g_kom3_lines.clear();
    xb::register_function("KOM3", viadurtest::lines_kom3);
    next_start();
    EXPECT_EQ(xbtest::read_file((dir_ / "RE2403_1.csv").string()), "INNY PLIK\r\n");
    EXPECT_EQ(surnames(dir_ / "RE2403_1-2.csv"), kAll);
    EXPECT_EQ(viadurtest::g_kom3_lines,
              (std::vector<std::vector<std::string>>{
                  {"Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`.",
                   "W pliku RE2403_1-2.csv sa` dane 4 pracowniko`w ze statusem PPK W.",
                   "Plik RE2403_1.csv pojawil` sie` w trakcie zapisu i nie zostal` zasta`piony -",
                   "zgl`oszenia zapisano w pliku RE2403_1-2.csv."}}));
    auto entries = journal();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second, "2) RE2403_1-2.csv");
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

// ---- file runs that read the statuses beside a registration ---------------------------------

// Station B's file-name dialog: station A runs its registration now, and B goes on after it.
xb::NativeFn g_real_zbior_o = nullptr;
pid_t g_station_a = 0;
int g_station_a_exit = -1;
xb::Value name_while_a_registers(xb::Args& a) {
    if (g_station_a) {
        g_channel->tell_child();
        g_station_a_exit = xbtest::join(g_station_a);
        g_station_a = 0;
    }
    return g_real_zbior_o(a);
}

TEST_F(PpkRegistration, AContributionFileNeverListsARegistrationThatIsUndone) {
    xbtest::Channel ch;
    g_channel = &ch;
    g_station_a = xbtest::spawn([&] {
        ch.wait_parent();
        setenv("XB_PPK_STOP_AT", "statusy", 1);  // Lis and Sowa W, the file not in place
        open_run_tables();
        g_answers.assign({"n", "n", "ok", "ok", "ok"});
        xb::call("IMEKPPK", {xb::Value(21), xb::Value(17)});
        return 0;
    });
    open_run_tables();
    g_real_zbior_o = fake_zbior_o;
    xb::register_function("ZBIOR_O", name_while_a_registers);
    std::string bytes = run(22, 17, {"03.2024", "04.2024", "1", "n", "ok", "ok", "ok"});
    EXPECT_EQ(g_station_a_exit, 100) << "station A did not stop";
    // A's run is undone before B reads a status: B's file lists the registered of before only.
    EXPECT_TRUE(logged(
        "M:Poprzednia rejestracja PPK (plik RE2403_1.csv) zostal`a przerwana przed umieszczeniem"))
        << ::testing::PrintToString(g_log);
    EXPECT_NE(bytes.find(";Nowak;Jan;"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(";Kowal;Piotr;"), std::string::npos);
    EXPECT_EQ(bytes.find(";Lis;"), std::string::npos);
    EXPECT_EQ(bytes.find(";Sowa;"), std::string::npos);
    EXPECT_EQ(ppk(2), "Z");
    EXPECT_EQ(ppk(4), "Z");
    EXPECT_TRUE(registration_files().empty());
    EXPECT_FALSE(fs::exists(dir_ / "FIRMA01" / "PPK_REJ.JRN"));
}

TEST_F(PpkRegistration, AFileRunThatReadsTheStatusesIsRefusedWhileAStationRegisters) {
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        g_channel = &ch;
        xb::set_var("qyroperator", xb::Value("STACJA_C"));
        open_run_tables();
        xb::register_function("DECYZJA", held_first_question);
        g_answers.assign({"n", "n", "ok", "ok", "ok"});
        xb::call("IMEKPPK", {xb::Value(21), xb::Value(17)});
        return 0;
    });
    ch.wait_child();  // station C is in its registration
    open_run_tables();
    // Each is refused after its last dialog, before it reads a status.
    struct {
        int kind;
        std::vector<std::string> answers;
    } runs[] = {{22, {"03.2024", "04.2024", "1", "n", "ok", "ok", "ok"}},
                {23, {"02.2024", "2", "n", "3", "ok", "ok"}},
                {24, {"1", "01.03.2024", "31.03.2024", "n", "ok", "ok"}},
                {28, {"2", "15", "ok", "ok", "ok"}},
                {29, {"5", "ok", "ok", "ok"}}};
    for (const auto& r : runs) {
        g_log.clear();
        EXPECT_EQ(run(r.kind, 17, r.answers), "") << r.kind;
        EXPECT_TRUE(logged("M:Rejestracje` PPK wykonuje teraz STACJA_C (stanowisko "))
            << ::testing::PrintToString(g_log);
        EXPECT_FALSE(logged("S:"));
    }
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);
    EXPECT_EQ(journal().size(), 2u) << "C's entries only";
}

// The break test of a file run's walk holds it after its first employee until the parent says so.
xb::Value held_in_walk(xb::Args&) {
    static bool held = false;
    if (!held) {
        held = true;
        g_channel->tell_parent();
        g_channel->wait_parent();
    }
    return xb::Value(false);
}

TEST_F(PpkRegistration, ARegistrationWaitsForTheFileRunsThatReadTheStatuses) {
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        g_channel = &ch;
        open_run_tables();
        xb::register_function("PRZERWANIE", held_in_walk);
        g_answers.assign({"03.2024", "04.2024", "1", "n", "ok", "ok", "ok"});
        xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
        return logged("S:W pliku SK2404_1.csv zapisano dane 2 pracowniko`w.") ? 0 : 1;
    });
    ch.wait_child();  // the contribution run is in its walk
    open_run_tables();
    EXPECT_EQ(run(21, 17, {}), "");
    EXPECT_TRUE(
        logged("M:Rejestracji PPK nie mox`na teraz wykonac`: inne stanowisko tworzy plik PPK"))
        << ::testing::PrintToString(g_log);
    EXPECT_EQ(ppk(2), "Z");
    ch.tell_child();
    EXPECT_EQ(xbtest::join(pid), 0);
    // Once it has ended, the registration runs.
    g_log.clear();
    EXPECT_NE(run(21, 17, {"n", "n", "ok", "ok", "ok"}), "");
    EXPECT_EQ(ppk(2), "W");
}

// A journal this program cannot read (damaged, or written by a later version) cannot be settled
// here: it is named with why, the registration and the file runs of the statuses wait, and the
// clerk may set it aside after a question that says what follows. "Tak" keeps it whole under a
// name of its own, changes no status, and the next F8 registers as usual.
class PpkRegistrationUnreadable : public PpkRegistration,
                                  public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(PpkRegistrationUnreadable, WaitsUntilTheClerkSetsItAside) {
    const std::string bytes = GetParam().first;
    const fs::path journal = dir_ / "FIRMA01" / "PPK_REJ.JRN";
    const fs::path aside = dir_ / "FIRMA01" / "PPK_REJ-1.JRN";
    { std::ofstream(journal, std::ios::binary) << bytes; }
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string why = "M:Dziennik przerwanej rejestracji PPK " + journal.string() + " " + GetParam().second;
    const std::string question = "Q:Czy odl`ox`yc` dziennik przerwanej rejestracji PPK?";
    // "Nie": at the start and at F8; nothing changes and no file is written.
    open_run_tables();
    next_start({"n"});
    open_run_tables();
    run(21, 17, {"n"});
    EXPECT_EQ(g_log, (std::vector<std::string>{why, question, why, question}));
    EXPECT_EQ(slurp(journal), bytes);
    EXPECT_FALSE(fs::exists(aside));
    // "Tak": the journal is kept whole under its own name; the statuses stay as they are.
    g_log.clear();
    open_run_tables();
    next_start({"y"});
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         why, question,
                         "M:Dziennik przerwanej rejestracji PPK zachowano jako " + aside.string() + "."}));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(slurp(aside), bytes);
    for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "Z") << nr;
    // The next F8 registers them.
    open_run_tables();
    g_log.clear();
    run(21, 17, {"n", "n", "ok", "05.04.2024", "ok"});
    EXPECT_TRUE(logged("S:W pliku ")) << ::testing::PrintToString(g_log);
    xb::close_all_areas();
    for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "W") << nr;
}

INSTANTIATE_TEST_SUITE_P(
    Journals, PpkRegistrationUnreadable,
    ::testing::Values(std::make_pair("PPK_REJ 4\nplik\tP\tRE2403_1.csv\npokaz\tRE2403_1.csv\n",
                                     "jest uszkodzony."),
                      std::make_pair("PPK_REJ 5\nplik\tP\tRE2403_1.csv\nkoniec\nPLACING\n",
                                     "zapisal`a nowsza wersja programu.")),
    [](const auto& info) { return std::string(info.index == 0 ? "Damaged" : "LaterVersion"); });

// A journal of an older form, left by a program before the place of the file was recorded, is
// settled where this station finds the file.
class PpkRegistrationOlderJournal : public PpkRegistration, public ::testing::WithParamInterface<const char*> {};

TEST_P(PpkRegistrationOlderJournal, IsFinishedWhereThisStationFindsTheFile) {
    const std::string head = GetParam();
    const fs::path temp = dir_ / "RE2403_1.csv.999999.tmp";
    const std::string bytes = "naglowek\r\nLis\r\nSowa\r\n";
    { std::ofstream(temp, std::ios::binary) << bytes; }
    std::string j = head + "\n";
    if (head == "PPK_REJ 1")
        j += "plik\t" + (dir_ / "RE2403_1.csv").string() + "\ntymczasowy\t" + temp.string() + "\n";
    else
        j += "plik\tP\tRE2403_1.csv\ntymczasowy\t" + temp.filename().string() + "\n";
    if (head == "PPK_REJ 3")
        j += "miejsce\t" + dir_.string() + "\t" + viadur::folder_place(dir_.string())->identity() +
             "\n";
    j += "pokaz\tRE2403_1.csv\ndata\t20240405\nformat\t17\nlog\t1\n"
         "pracownik\t2\t    2\tZ\t        \npracownik\t4\t    4\tZ\t        \nkoniec\n"
         "FILE\t" + std::to_string(bytes.size()) + "\nPLACING\n";
    { std::ofstream(dir_ / "FIRMA01" / "PPK_REJ.JRN", std::ios::binary) << j; }
    open_run_tables();
    next_start();
    EXPECT_TRUE(logged("M:Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."))
        << ::testing::PrintToString(g_log);
    std::ifstream in(dir_ / "RE2403_1.csv", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes);
    xb::close_all_areas();
    for (int nr : {2, 4}) {
        EXPECT_EQ(ppk(nr), "W") << nr;
        EXPECT_EQ(state(nr).z, jd(2024, 4, 5)) << nr;
    }
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(registration_log_rows(), 1);
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

INSTANTIATE_TEST_SUITE_P(Forms, PpkRegistrationOlderJournal,
                         ::testing::Values("PPK_REJ 1", "PPK_REJ 2", "PPK_REJ 3"),
                         [](const auto& info) {
                             const std::string n = std::string(info.param).substr(8);
                             return n == "1"   ? "HostPaths"
                                    : n == "2" ? "WithoutPlace"
                                               : "WithoutStation";
                         });

// ---- two stations with drives of their own --------------------------------------------------

struct OwnDrives {
    View view;
    const char* point;  // where station A's registration is killed
};
void PrintTo(const OwnDrives& c, std::ostream* os) { *os << view_name(c.view) << "_" << c.point; }

// Stations with drives of their own, the messages kept line by line.
class PpkRegistrationStations : public PpkRegistration {
  protected:
    void SetUp() override {
        PpkRegistration::SetUp();
        xb::register_function("KOM3", viadurtest::lines_kom3);
        xb::register_function("MENU", choice_menu);
        viadurtest::g_kom3_lines.clear();
        g_choice.clear();
    }
    // The lines and the default line of the last choice of a way out are kept (other menus, the
    // register's export menu among them, are not); the answer is the script's.
    static inline std::vector<std::string> g_choice;
    static inline int g_choice_default = 0;
    static xb::Value choice_menu(xb::Args& a) {
        std::vector<std::string> lines;
        if (a[0].is_array())
            for (const auto& v : a[0].arr()->items) lines.push_back(v.as_text());
        if (!lines.empty() && lines[0].rfind("Czekaj", 0) == 0) {
            g_choice = lines;
            g_choice_default = int(a[3].as_num(0));
            g_log.push_back("C:" + lines[0]);
        }
        return fake_menu(a);
    }
    // The way out of a run that cannot be settled here: its lines, the cursor on the first.
    static void expect_the_three_ways() {
        ASSERT_EQ(g_choice.size(), 3u);
        EXPECT_EQ(g_choice[0].rfind("Czekaj", 0), 0u) << g_choice[0];
        EXPECT_EQ(g_choice[1], "Dokon`cz  - plik RE2403_1.csv jest plikiem tej rejestracji");
        EXPECT_EQ(g_choice[2].rfind("Wycofaj", 0), 0u) << g_choice[2];
        EXPECT_EQ(g_choice_default, 1);
    }
    static bool offered_the_ways() {
        return std::count_if(g_log.begin(), g_log.end(),
                             [](const std::string& l) { return l.rfind("C:Czekaj", 0) == 0; }) > 0;
    }
    // The journal of the stopped run made as on another machine (its folder's machine), so that
    // this process works as a station of another machine from now on.
    void as_if_run_on_another_machine() const {
        std::string j = xbtest::read_file(journal_file().string());
        const size_t at = j.find("\nmiejsce\t");
        ASSERT_NE(at, std::string::npos) << j;
        const size_t machine = j.find('\t', j.find('\t', at + 1) + 1) + 1;
        j.replace(machine, j.find('\t', machine) - machine, "id:inna-maszyna");
        std::ofstream(journal_file(), std::ios::binary) << j;
    }
    // The journal of the stopped run made as by a station of another name.
    void as_if_run_by(const std::string& station) const {
        std::string j = xbtest::read_file(journal_file().string());
        const std::string line = "\nstanowisko\t" + viadur::this_station() + "\n";
        const size_t at = j.find(line);
        ASSERT_NE(at, std::string::npos) << j;
        j.replace(at, line.size(), "\nstanowisko\t" + station + "\n");
        std::ofstream(journal_file(), std::ios::binary) << j;
    }
    void TearDown() override {
        xb::set_drive_root('C', "");
        PpkRegistration::TearDown();
    }
    // The registration files of a folder: name -> the surnames listed.
    static std::map<std::string, std::vector<std::string>> files_in(const fs::path& d) {
        std::map<std::string, std::vector<std::string>> out;
        if (fs::exists(d))
            for (const auto& e : fs::directory_iterator(d))
                if (e.path().extension() == ".csv") out[e.path().filename().string()] = surnames(e.path());
        return out;
    }
    // Every file a message says was written ("W pliku X sa` dane ...") is there.
    static void expect_claims_true() {
        for (const auto& lines : viadurtest::g_kom3_lines)
            for (const auto& l : lines) {
                size_t at = l.find(" sa` dane ");
                if (l.rfind("W pliku ", 0) != 0 || at == std::string::npos) continue;
                EXPECT_TRUE(fs::exists(l.substr(8, at - 8))) << l;
            }
    }
    static bool told(const std::string& first_line) {
        for (const auto& lines : viadurtest::g_kom3_lines)
            if (!lines.empty() && lines[0] == first_line) return true;
        return false;
    }
    // The message of a run that cannot be settled here because the folder `folder` is out of
    // sight: by this station (`own`), or by another station of this host name.
    static std::vector<std::string> unsettled(const fs::path& folder, bool own) {
        const std::string station = viadur::this_station();
        return {
            "Nie mox`na teraz dokon`czyc` przerwanej rejestracji PPK: nie ma doste`pu do "
            "kartoteki " +
                folder.string() + " pliku RE2403_1.csv.",
            own ? "Rejestracje` wykonywal`o to stanowisko (" + station + ")."
                : "Rejestracje` wykonywal`o stanowisko " + station + ".",
            "Plik RE2403_1.csv w kartotece " + folder.string() +
                " mo`gl` zostac` zapisany w cal`os`ci i wysl`any" +
                (own ? "." : " - nalex`y zapytac` na tamtym stanowisku.")};
    }
    // The message of a run stopped after PLACING whose folder `folder`, seen here, holds neither
    // its file nor its temporary file: by this station (`own`), or by another one of this name.
    static std::vector<std::string> nothing_found(
        const fs::path& folder, bool own, const std::string& station = viadur::this_station()) {
        return {"W kartotece " + folder.string() +
                    " nie ma pliku RE2403_1.csv ani jego pliku tymczasowego: nie wiadomo, czy "
                    "przerwana rejestracja PPK zda`x`yl`a go tam umies`cic`.",
                own ? "Rejestracje` wykonywal`o to stanowisko (" + station + ")."
                    : "Rejestracje` wykonywal`o stanowisko " + station + ".",
                "Jes`li plik RE2403_1.csv wysl`ano i przeniesiono - Dokon`cz;",
                "jes`li nigdzie nie ma pliku RE2403_1.csv - Wycofaj."};
    }
    // The closing line of a run finished while its file is not to be seen in its folder.
    static std::string out_of_sight(const fs::path& folder) {
        return "Dane 4 pracowniko`w ze statusem PPK W sa` w pliku RE2403_1.csv, kto`rego nie "
               "widac` w kartotece " +
               folder.string() + ".";
    }
    // Station A opens the register and finishes the run, its file in place in A's folder.
    void a_finishes_with_the_file_in_place(const Stations& st) {
        st.as_a();
        viadurtest::g_kom3_lines.clear();
        next_start();
        EXPECT_TRUE(told("Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."))
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        EXPECT_FALSE(fs::exists(journal_file()));
        EXPECT_EQ(files_in(st.folder_a()),
                  (std::map<std::string, std::vector<std::string>>{{"RE2403_1.csv", kAll}}));
    }
    // The next registration finds nobody to register.
    void expect_next_registration_registers_none() {
        open_run_tables();
        viadurtest::g_kom3_lines.clear();
        g_log.clear();
        run(21, 17, {"n", "n", "ok", "ok", "ok"});
        EXPECT_FALSE(logged("S:W pliku ")) << ::testing::PrintToString(g_log);
        EXPECT_TRUE(
            told("Nie ma pracowniko`w do zgl`oszenia (ze statusem PPK 'Z') - pliku nie utworzono."))
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        xb::close_all_areas();
    }
    static bool asked_to_withdraw() {
        return std::count(g_log.begin(), g_log.end(),
                          "Q:Czy wycofac` przerwana` rejestracje` PPK?") > 0;
    }
    fs::path journal_file() const { return dir_ / "FIRMA01" / "PPK_REJ.JRN"; }
    fs::path withdrawn_file() const { return dir_ / "FIRMA01" / "PPK_REJ.WYC"; }
    // Every employee W with the date of the run is in exactly one file of the folders.
    void expect_each_in_one_file(const std::vector<fs::path>& folders, int32_t gen) {
        std::map<std::string, int> times;
        for (const fs::path& d : folders)
            for (const auto& [file, names] : files_in(d))
                for (const auto& n : names) ++times[n];
        for (const auto& e : employees()) {
            State s = state(e.nr);
            EXPECT_EQ(times[e.nazwisko], s.ppk == "W" && s.z == gen ? 1 : 0) << e.nazwisko;
        }
    }
};

class PpkRegistrationOwnDrives : public PpkRegistrationStations,
                                 public ::testing::WithParamInterface<OwnDrives> {};

TEST_P(PpkRegistrationOwnDrives, NoFileIsClaimedThatIsNotThereAndEveryoneIsInOneFile) {
    const OwnDrives& c = GetParam();
    Stations st{dir_, c.view};
    st.make();
    // Station A registers Lis and Sowa and re-sends Nowak and Kowal into its C:\\PPK; killed at
    // the file's rename.
    ASSERT_EQ(registration_stopped_at(c.point, [&] { st.as_a(); }), 100)
        << "the run did not stop at " << c.point;
    set_ppk(12, "Z");  // Kozak is to be registered next
    viadurtest::g_kom3_lines.clear();
    // Where B's C: is not A's, B is a station of another machine.
    if (c.view != View::OneMachine) as_if_run_on_another_machine();

    // Station B opens the register (where the run waits, B's clerk chooses to wait).
    st.as_b();
    next_start(c.view == View::OneMachine ? std::vector<std::string>{}
                                          : std::vector<std::string>{"1"});
    expect_claims_true();
    const fs::path journal_file = this->journal_file();
    if (c.view == View::OneMachine) {
        // B sees A's folder under the path A resolved: B finishes the run there.
        EXPECT_TRUE(told("Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."))
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        EXPECT_FALSE(fs::exists(journal_file));
    } else {
        // B's C:\\PPK is not A's: the journal waits, and B names the file, the folder and the
        // station that ran the run, and offers the three ways.
        const std::string waits = unsettled(st.shared_c() / "PPK", false)[0];
        ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
        EXPECT_EQ(viadurtest::g_kom3_lines[0], unsettled(st.shared_c() / "PPK", false));
        expect_the_three_ways();
        EXPECT_FALSE(asked_to_withdraw()) << ::testing::PrintToString(g_log);
        EXPECT_TRUE(fs::exists(journal_file));
        EXPECT_TRUE(journal().empty());
        // Meanwhile B's contribution file and B's registration wait as for a registration in
        // flight (B's clerk has made B's PPK folder).
        fs::create_directories(st.folder_b());
        open_run_tables();
        for (int kind : {22, 21}) {
            SCOPED_TRACE(kind);
            viadurtest::g_kom3_lines.clear();
            if (kind == 22)
                run(22, 17, {"03.2024", "04.2024", "1", "n", "ok", "ok", "ok", "1"});
            else
                run(21, 17, {"1"});
            EXPECT_TRUE(told(waits)) << ::testing::PrintToString(viadurtest::g_kom3_lines);
            EXPECT_TRUE(files_in(st.folder_b()).empty());
        }
        xb::close_all_areas();
        for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "W") << nr;  // as the stopped run left them
        // Station A opens the register: A finishes its run.
        st.as_a();
        viadurtest::g_kom3_lines.clear();
        next_start();
        expect_claims_true();
        EXPECT_TRUE(told("Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."))
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        EXPECT_FALSE(fs::exists(journal_file));
    }
    EXPECT_EQ(files_in(st.folder_a()),
              (std::map<std::string, std::vector<std::string>>{
                  {"RE2403_1.csv", {"Nowak", "Lis", "Sowa", "Kowal"}}}));

    // Both stations register again: B lists Kozak in its own folder, A finds nobody left.
    fs::create_directories(st.folder_b());
    for (bool b : {true, false}) {
        SCOPED_TRACE(b ? "B" : "A");
        b ? st.as_b() : st.as_a();
        open_run_tables();
        g_log.clear();
        run(21, 17, {"n", "n", "ok", "05.04.2024", "ok"});
        EXPECT_EQ(logged("S:W pliku "), b) << ::testing::PrintToString(g_log);
        xb::close_all_areas();
    }
    EXPECT_EQ(files_in(st.folder_b()),
              (std::map<std::string, std::vector<std::string>>{{"RE2403_1.csv", {"Kozak"}}}));
    // Everyone W with the run's date is in exactly one file; no step journal or staged file.
    std::map<std::string, int> times;
    for (const fs::path& d : {st.folder_a(), st.folder_b()})
        for (const auto& [file, names] : files_in(d))
            for (const auto& n : names) ++times[n];
    for (const auto& e : employees()) {
        State s = state(e.nr);
        EXPECT_EQ(times[e.nazwisko], s.ppk == "W" && s.z == jd(2024, 4, 5) ? 1 : 0) << e.nazwisko;
    }
    for (const fs::path& d : {st.folder_a(), st.folder_b(), dir_ / "FIRMA01"})
        for (const auto& e : fs::directory_iterator(d))
            EXPECT_TRUE(e.path().extension() != ".tmp" && e.path().filename() != "PPK_REJ.JRN") << e.path();
    EXPECT_EQ(registration_log_rows(), 2);
}

// ---- station A's folder mounted anew, removed, or on another machine --------------------------

// How station A's folder comes back after the stop: copied into a folder made anew under the same
// path (another inode), or a tmpfs mounted over the path (another device number; this needs the
// right to mount, in a mount namespace of the settling process's own).  At its own station a
// folder that holds the run's file or its temporary file is the writer's: the run is finished.
// One that holds neither (the file sent and moved away before, or the folder made anew empty)
// cannot tell whether the rename came before the stop: the clerk is told what was found and
// chooses ("Dokon`cz" where the file was sent, "Wycofaj" where there is none).
enum class Anew { Copied, Tmpfs };

struct MountedAnew {
    Anew how;
    const char* point;  // where station A's registration is killed
    bool sent;          // the clerk sent the file in place and moved it away before the new mount
    bool empty = false;  // the folder comes back empty (nothing of the old one copied)
};
void PrintTo(const MountedAnew& c, std::ostream* os) {
    *os << (c.how == Anew::Copied ? "Copied_" : "Tmpfs_") << c.point << (c.sent ? "_Sent" : "")
        << (c.empty ? "_Empty" : "");
}

class PpkRegistrationMountedAnew : public PpkRegistrationStations,
                                   public ::testing::WithParamInterface<MountedAnew> {
  protected:
    static void copy_files(const fs::path& from, const fs::path& to) {
        if (GetParam().empty) return;
        for (const auto& e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename());
    }
    // Station A opens the register with its folder as it is now: where the folder holds the
    // run's file or its temporary file, the run is finished there without a question, its people
    // W in exactly that file, and the next registration registers none of them.
    void settle_as_a(const Stations& st) {
        if (GetParam().sent || GetParam().empty) return asked_as_a(st);
        st.as_a();
        viadurtest::g_kom3_lines.clear();
        g_log.clear();
        next_start();
        if (!GetParam().sent) expect_claims_true();
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{
                      {"Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`.",
                       "W pliku " + (st.folder_a() / "RE2403_1.csv").string() +
                           " sa` dane 4 pracowniko`w ze statusem PPK W."}}));
        EXPECT_FALSE(offered_the_ways());
        EXPECT_FALSE(asked_to_withdraw());
        EXPECT_FALSE(fs::exists(journal_file()));
        const auto in_place = files_in(st.folder_a()), sent = files_in(dir_ / kSent);
        const std::map<std::string, std::vector<std::string>> the_file{{"RE2403_1.csv", kAll}};
        EXPECT_EQ(GetParam().sent ? sent : in_place, the_file);
        EXPECT_TRUE((GetParam().sent ? in_place : sent).empty());
        for (const auto& e : fs::directory_iterator(st.folder_a()))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        expect_each_in_one_file({st.folder_a(), dir_ / kSent}, jd(2024, 4, 5));
        EXPECT_EQ(journal().size(), 2u);
        EXPECT_EQ(registration_log_rows(), 1);
        expect_next_registration_registers_none();
        EXPECT_TRUE(files_in(st.folder_a()) == (GetParam().sent ? decltype(the_file){} : the_file));
    }
    // A's folder holds neither the file nor its temporary file: A's clerk is told what was found
    // (never to wait for itself) and waits, nothing changing; then, the file sent, finishes the run
    // ("Dokon`cz"), or, with no file anywhere, withdraws it ("Wycofaj") and the next F8 registers
    // its people.
    void asked_as_a(const Stations& st) {
        st.as_a();
        const std::string shown = (st.folder_a() / "RE2403_1.csv").string();
        const std::vector<std::string> found = nothing_found(st.folder_a(), true);
        viadurtest::g_kom3_lines.clear();
        g_log.clear();
        next_start({"1"});
        EXPECT_EQ(viadurtest::g_kom3_lines, (std::vector<std::vector<std::string>>{found}));
        expect_the_three_ways();
        EXPECT_TRUE(fs::exists(journal_file()));
        for (int nr : {1, 2, 4, 5}) EXPECT_EQ(ppk(nr), "W") << nr;  // as the stopped run left them
        EXPECT_TRUE(journal().empty());
        EXPECT_EQ(registration_log_rows(), 0);
        viadurtest::g_kom3_lines.clear();
        if (GetParam().sent) {
            next_start({"2", "y"});
            EXPECT_EQ(viadurtest::g_kom3_lines,
                      (std::vector<std::vector<std::string>>{found, {kTakenForSent}}));
            EXPECT_FALSE(fs::exists(journal_file()));
            EXPECT_EQ(files_in(dir_ / kSent),
                      (std::map<std::string, std::vector<std::string>>{{"RE2403_1.csv", kAll}}));
            expect_each_in_one_file({st.folder_a(), dir_ / kSent}, jd(2024, 4, 5));
            EXPECT_EQ(journal().size(), 2u);
            EXPECT_EQ(registration_log_rows(), 1);
            expect_next_registration_registers_none();
            return;
        }
        next_start({"3", "y"});
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{
                      found,
                      {"Przerwana` rejestracje` PPK (plik " + shown +
                           ") wycofano: 4 pracowniko`w ma znowu poprzedni status PPK.",
                       "Pliku RE2403_1.csv nie wolno wysyl`ac`."}}));
        EXPECT_FALSE(fs::exists(journal_file()));
        EXPECT_FALSE(fs::exists(withdrawn_file()));
        for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "Z") << nr;
        EXPECT_EQ(state(1).z, jd(2019, 10, 1));
        EXPECT_TRUE(journal().empty());
        open_run_tables();
        g_log.clear();
        run(21, 17, {"n", "n", "ok", "05.04.2024", "ok"});
        EXPECT_TRUE(logged("S:W pliku " + shown + " zapisano dane 2 pracowniko`w."))
            << ::testing::PrintToString(g_log);
        xb::close_all_areas();
        EXPECT_EQ(
            files_in(st.folder_a()),
            (std::map<std::string, std::vector<std::string>>{{"RE2403_1.csv", {"Lis", "Sowa"}}}));
        expect_each_in_one_file({st.folder_a()}, jd(2024, 4, 5));
    }
};

TEST_P(PpkRegistrationMountedAnew,
       IsFinishedByItsOwnStationWhereItHoldsTheFileElseTheClerkIsAsked) {
    const MountedAnew& c = GetParam();
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(registration_stopped_at(c.point, [&] { st.as_a(); }), 100)
        << "the run did not stop at " << c.point;
    if (c.sent) {
        fs::create_directories(dir_ / kSent);
        fs::rename(st.folder_a() / "RE2403_1.csv", dir_ / kSent / "RE2403_1.csv");
    }
    const fs::path saved = dir_ / "kopia_PPK";
    fs::create_directories(saved);
    copy_files(st.folder_a(), saved);
    struct stat before {};
    ASSERT_EQ(::stat(st.folder_a().c_str(), &before), 0);
    if (c.how == Anew::Copied) {
        // Made while the old folder is still there, so that it is another inode.
        const fs::path anew = st.folder_a().string() + ".nowy";
        fs::create_directory(anew);
        copy_files(saved, anew);
        fs::remove_all(st.folder_a());
        fs::rename(anew, st.folder_a());
        struct stat after {};
        ASSERT_EQ(::stat(st.folder_a().c_str(), &after), 0);
        ASSERT_NE(after.st_ino, before.st_ino);
        settle_as_a(st);
        return;
    }
    // The settling runs in a process of its own mount namespace, where A's folder is a tmpfs
    // that holds what the folder held: the mount goes with that process.
    pid_t pid = xbtest::spawn([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", st.folder_a().c_str(), "tmpfs", 0, nullptr) != 0)
            return 77;
        copy_files(saved, st.folder_a());
        struct stat after {};
        if (::stat(st.folder_a().c_str(), &after) != 0 || after.st_dev == before.st_dev) return 78;
        settle_as_a(st);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    const int rc = xbtest::join(pid);
    if (rc == 77) GTEST_SKIP() << "a tmpfs cannot be mounted here (no right to mount)";
    EXPECT_EQ(rc, 0) << (rc == 78 ? "the tmpfs has the folder's device number"
                                  : "see the settling process's output");
}

INSTANTIATE_TEST_SUITE_P(
    Points, PpkRegistrationMountedAnew,
    ::testing::Values(MountedAnew{Anew::Copied, "miejsce_oznaczone", false},
                      MountedAnew{Anew::Copied, "miejsce_oznaczone", false, true},
                      MountedAnew{Anew::Copied, "na_miejscu", false},
                      MountedAnew{Anew::Copied, "na_miejscu", true},
                      MountedAnew{Anew::Tmpfs, "miejsce_oznaczone", false},
                      MountedAnew{Anew::Tmpfs, "miejsce_oznaczone", false, true},
                      MountedAnew{Anew::Tmpfs, "na_miejscu", false},
                      MountedAnew{Anew::Tmpfs, "na_miejscu", true}),
    [](const auto& info) {
        std::ostringstream os;
        PrintTo(info.param, &os);
        return os.str();
    });

// Station A's folder is gone after the stop (a removable drive taken away, the folder removed):
// only a run whose file may be half-way into place cannot be settled; its own station is told
// the file, the folder and that it ran the run (never to wait for itself), and the clerk waits,
// finishes it as placed or withdraws it, each of the last two confirmed.
enum class Then { Undone, Finished, FinishedByTheClerk, WithdrawnByTheClerk };
struct FolderGone {
    const char* point;
    Then then;
};
void PrintTo(const FolderGone& c, std::ostream* os) {
    *os << c.point
        << (c.then == Then::FinishedByTheClerk    ? "_Dokoncz"
            : c.then == Then::WithdrawnByTheClerk ? "_Wycofaj"
                                                  : "");
}

class PpkRegistrationFolderGone : public PpkRegistrationStations,
                                  public ::testing::WithParamInterface<FolderGone> {};

TEST_P(PpkRegistrationFolderGone, OnlyAFileHalfWayIntoPlaceIsLeftToTheClerksChoice) {
    const FolderGone& c = GetParam();
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(registration_stopped_at(c.point, [&] { st.as_a(); }), 100)
        << "the run did not stop at " << c.point;
    fs::remove_all(st.folder_a());
    st.as_a();
    const int32_t gen = jd(2024, 4, 5);
    const std::string shown = (st.folder_a() / "RE2403_1.csv").string();
    auto expect_undone = [&] {
        for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "Z") << nr;
        EXPECT_EQ(ppk(1), "W");
        EXPECT_EQ(state(1).z, jd(2019, 10, 1));
        EXPECT_EQ(state(5).z, jd(2023, 4, 1));
        EXPECT_TRUE(journal().empty());
        EXPECT_EQ(registration_log_rows(), 0);
        EXPECT_FALSE(fs::exists(journal_file()));
    };
    // The file is not to be seen in its folder: the message says so.
    const std::vector<std::string> finished_lines{out_of_sight(st.folder_a())};
    auto expect_finished = [&] {
        for (int nr : {1, 2, 4, 5}) EXPECT_EQ(state(nr).z, gen) << nr;
        for (int nr : {1, 2, 4, 5}) EXPECT_EQ(ppk(nr), "W") << nr;
        EXPECT_EQ(journal().size(), 2u);
        EXPECT_EQ(registration_log_rows(), 1);
        EXPECT_EQ(blank_log_rows(), 0);
        EXPECT_FALSE(fs::exists(journal_file()));
        // The next registration (the PPK folder made again) registers none of them.
        fs::create_directories(st.folder_a());
        expect_next_registration_registers_none();
        EXPECT_TRUE(files_in(st.folder_a()).empty());
    };
    if (c.then == Then::Undone || c.then == Then::Finished) {
        next_start();
        EXPECT_FALSE(offered_the_ways());
        EXPECT_FALSE(asked_to_withdraw());
        EXPECT_FALSE(fs::exists(journal_file()));
        if (c.then == Then::Undone) {
            EXPECT_TRUE(told("Poprzednia rejestracja PPK (plik " + shown +
                             ") zostal`a przerwana przed umieszczeniem pliku."))
                << ::testing::PrintToString(viadurtest::g_kom3_lines);
            expect_undone();
            return;
        }
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{
                      {"Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`.",
                       finished_lines[0]}}));
        expect_finished();
        return;
    }
    // The clerk waits: nothing changes, and the message names the file, the folder and this
    // station as the one that ran it.
    next_start({"1"});
    EXPECT_EQ(viadurtest::g_kom3_lines,
              (std::vector<std::vector<std::string>>{unsettled(st.folder_a(), true)}));
    expect_the_three_ways();
    EXPECT_FALSE(asked_to_withdraw());
    EXPECT_TRUE(fs::exists(journal_file()));
    for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "W") << nr;  // as the stopped run left them
    EXPECT_TRUE(journal().empty());
    // A way not confirmed changes nothing either.
    for (const char* way : {"2", "3"}) {
        SCOPED_TRACE(way);
        g_log.clear();
        next_start({way, "n"});
        EXPECT_EQ(logged("Q:Czy dokon`czyc` przerwana` rejestracje` PPK?"),
                  std::string(way) == "2");
        EXPECT_EQ(asked_to_withdraw(), std::string(way) == "3");
        EXPECT_TRUE(fs::exists(journal_file()));
        for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "W") << nr;
        EXPECT_TRUE(journal().empty());
        EXPECT_EQ(registration_log_rows(), 0);
    }
    viadurtest::g_kom3_lines.clear();
    g_log.clear();
    if (c.then == Then::FinishedByTheClerk) {
        // "Dokon`cz", confirmed: the file under its name is this registration's.
        next_start({"2", "y"});
        EXPECT_EQ(viadurtest::g_kom3_lines, (std::vector<std::vector<std::string>>{
                                                unsettled(st.folder_a(), true), {kTakenForSent}}));
        expect_finished();
        EXPECT_FALSE(fs::exists(withdrawn_file()));
        return;
    }
    // "Wycofaj", confirmed: the run's people get their statuses of before it back; at its own
    // station the file is said at once not to be sent, and nothing is left to tell later.
    next_start({"3", "y"});
    EXPECT_TRUE(asked_to_withdraw());
    EXPECT_EQ(viadurtest::g_kom3_lines,
              (std::vector<std::vector<std::string>>{
                  unsettled(st.folder_a(), true),
                  {"Przerwana` rejestracje` PPK (plik " + shown +
                       ") wycofano: 4 pracowniko`w ma znowu poprzedni status PPK.",
                   "Pliku RE2403_1.csv nie wolno wysyl`ac`."}}));
    expect_undone();
    EXPECT_FALSE(fs::exists(withdrawn_file()));
    // The next F8 (the PPK folder made again) registers them.
    fs::create_directories(st.folder_a());
    open_run_tables();
    g_log.clear();
    run(21, 17, {"n", "n", "ok", "05.04.2024", "ok"});
    EXPECT_TRUE(logged("S:W pliku " + shown + " zapisano dane 2 pracowniko`w."))
        << ::testing::PrintToString(g_log);
    xb::close_all_areas();
    EXPECT_EQ(files_in(st.folder_a()),
              (std::map<std::string, std::vector<std::string>>{{"RE2403_1.csv", {"Lis", "Sowa"}}}));
    expect_each_in_one_file({st.folder_a()}, gen);
}

INSTANTIATE_TEST_SUITE_P(
    Points, PpkRegistrationFolderGone,
    ::testing::Values(FolderGone{"plik_oznaczony", Then::Undone},
                      FolderGone{"statusy", Then::Undone},
                      FolderGone{"miejsce_oznaczone", Then::WithdrawnByTheClerk},
                      FolderGone{"na_miejscu", Then::WithdrawnByTheClerk},
                      FolderGone{"miejsce_oznaczone", Then::FinishedByTheClerk},
                      FolderGone{"na_miejscu", Then::FinishedByTheClerk},
                      FolderGone{"na_miejscu_oznaczony", Then::Finished},
                      FolderGone{"log_oznaczony", Then::Finished},
                      FolderGone{"raport1", Then::Finished}),
    [](const auto& info) {
        std::ostringstream os;
        PrintTo(info.param, &os);
        return os.str();
    });

// "Dokon`cz" marks the run placed in its journal before it finishes it: a stop while it finishes
// (here once its log row is journalled) is settled by the next opening without asking again.
TEST_F(PpkRegistrationStations, ARunTheClerkFinishesIsMarkedPlacedBeforeItIsFinished) {
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(registration_stopped_at("miejsce_oznaczone", [&] { st.as_a(); }), 100);
    fs::remove_all(st.folder_a());
    pid_t pid = xbtest::spawn([&] {
        st.as_a();
        setenv("XB_PPK_STOP_AT", "log_oznaczony", 1);
        next_start({"2", "y"});
        return 0;
    });
    ASSERT_EQ(xbtest::join(pid), 100) << "the finishing did not stop";
    st.as_a();
    next_start();
    EXPECT_FALSE(offered_the_ways());
    EXPECT_EQ(viadurtest::g_kom3_lines,
              (std::vector<std::vector<std::string>>{
                  {"Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`.",
                   out_of_sight(st.folder_a())}}));
    for (int nr : {1, 2, 4, 5}) EXPECT_EQ(state(nr).z, jd(2024, 4, 5)) << nr;
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(registration_log_rows(), 1);
    EXPECT_EQ(blank_log_rows(), 0);
    EXPECT_FALSE(fs::exists(journal_file()));
}

// A withdrawal at another station notes it for the station that ran the run before any status
// goes back: a note that cannot be written (a folder in its place) leaves the statuses and the
// journal as they were and says why.  The note is told to the station that ran the run, by its
// name, and to no other station that opens the register before it.
// A withdrawal stopped after its note and before the statuses went back leaves the note beside
// the journal; the run finished after all (the clerk's "Dokon`cz" at another station) takes the
// note away, so that the writer's station is never told to hold back a file that stands.
TEST_F(PpkRegistrationStations, ANoteOfAWithdrawalCutShortGoesWhenTheRunIsFinished) {
    Stations st{dir_, View::SameNameOther};
    st.make();
    ASSERT_EQ(registration_stopped_at("na_miejscu", [&] { st.as_a(); }), 100);
    as_if_run_on_another_machine();
    as_if_run_by("STACJA-A");  // ... by a station of another name
    const std::string shown = (st.shared_c() / "PPK" / "RE2403_1.csv").string();
    const std::string other = "wycofana\tSTACJA-C\tC:\\PPK\\RE2402_1.csv\tSTACJA-D\n";
    std::ofstream(withdrawn_file(), std::ios::binary)
        << other << "wycofana\tSTACJA-A\t" + shown + "\tSTACJA-B\n";
    st.as_b();
    next_start({"2", "y"});
    EXPECT_FALSE(asked_to_withdraw());
    EXPECT_FALSE(fs::exists(journal_file()));
    for (int nr : {1, 2, 4, 5}) EXPECT_EQ(ppk(nr), "W") << nr;
    EXPECT_EQ(xbtest::read_file(withdrawn_file().string()), other);
}

TEST_F(PpkRegistrationStations, AWithdrawalElsewhereIsNotedFirstAndToldToTheWritersStationOnly) {
    Stations st{dir_, View::SameNameOther};
    st.make();
    ASSERT_EQ(registration_stopped_at("na_miejscu", [&] { st.as_a(); }), 100);
    as_if_run_on_another_machine();
    as_if_run_by("STACJA-A");  // ... by a station of another name
    const std::string shown = (st.shared_c() / "PPK" / "RE2403_1.csv").string();
    st.as_b();
    fs::create_directory(withdrawn_file());
    next_start({"3", "y"});
    EXPECT_TRUE(asked_to_withdraw());
    ASSERT_EQ(viadurtest::g_kom3_lines.size(), 2u);
    EXPECT_EQ(viadurtest::g_kom3_lines[1],
              (std::vector<std::string>{
                  "Nie mox`na zapisac` pliku " + withdrawn_file().string() + " (" +
                      std::strerror(EISDIR) + ") - rejestracji nie wycofano;",
                  "statusy pracowniko`w i dziennik przerwanej rejestracji sa` bez zmian."}));
    EXPECT_TRUE(fs::exists(journal_file()));
    for (int nr : {1, 2, 4, 5}) {
        EXPECT_EQ(ppk(nr), "W") << nr;  // as the stopped run left them
        EXPECT_EQ(state(nr).z, jd(2024, 4, 5)) << nr;
    }
    EXPECT_TRUE(journal().empty());

    // The note can be written: the run is withdrawn.
    fs::remove(withdrawn_file());
    viadurtest::g_kom3_lines.clear();
    next_start({"3", "y"});
    EXPECT_TRUE(told("Przerwana` rejestracje` PPK (plik " + shown +
                     ") wycofano: 4 pracowniko`w ma znowu poprzedni status PPK."))
        << ::testing::PrintToString(viadurtest::g_kom3_lines);
    EXPECT_FALSE(fs::exists(journal_file()));
    for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "Z") << nr;
    const std::string note = "wycofana\tSTACJA-A\t" + shown + "\t" + viadur::this_station() + "\n";
    EXPECT_EQ(xbtest::read_file(withdrawn_file().string()), note);
    // This station opens the register again, and another one: the note is for neither.
    for (bool b : {true, false}) {
        SCOPED_TRACE(b ? "B" : "A's machine, another name");
        b ? st.as_b() : st.as_a();
        viadurtest::g_kom3_lines.clear();
        next_start();
        EXPECT_TRUE(viadurtest::g_kom3_lines.empty())
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        EXPECT_EQ(xbtest::read_file(withdrawn_file().string()), note);
    }
    // STACJA-A opens the register (a process of that host name, where one can be had): told once.
    const std::string b_station = viadur::this_station();
    pid_t pid = xbtest::spawn([&] {
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname("STACJA-A", 8) != 0) return 77;
        st.as_a();
        const std::vector<std::vector<std::string>> notice{
            {"Na stanowisku " + b_station + " wycofano przerwana` rejestracje` PPK (plik " + shown +
                 "), kto`ra` wykonywal`o to stanowisko:",
             "pliku RE2403_1.csv nie wolno wysyl`ac`; jej pracownicy maja` znowu poprzedni status "
             "PPK."}};
        for (bool first : {true, false}) {
            viadurtest::g_kom3_lines.clear();
            next_start();
            EXPECT_EQ(viadurtest::g_kom3_lines, first ? notice : decltype(notice){});
        }
        EXPECT_FALSE(fs::exists(withdrawn_file()));
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    const int rc = xbtest::join(pid);
    if (rc == 77)
        GTEST_SKIP() << "no host name of its own can be had here (the note's telling not run)";
    EXPECT_EQ(rc, 0) << "see the output of the process of STACJA-A";
}

// DZIENNIK.TXT at a file-size limit of the process (as on a full disk): no line fits; the size
// it was filled to.
uintmax_t suite_journal_full(const fs::path& dir) {
    const fs::path suite_journal = dir / "DZIENNIK.TXT";
    {
        std::ofstream out(suite_journal, std::ios::binary | std::ios::app);
        for (int i = 0; i < 40000; ++i)
            out << "2024-04-01 08:00:00 ADMIN 700 wczesniejszy wpis\r\n";
    }
    return fs::file_size(suite_journal);
}
bool no_room_beyond(uintmax_t size) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_FSIZE, &rl) != 0) return false;
    rl.rlim_cur = size + 10;  // no room for a line
    return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
}

// While only a registration's entries of the suite's journal wait (its file, statuses and log row
// stand), the file runs that read the statuses go on, and a new registration waits for them.
TEST_F(PpkRegistrationStations, WhileOnlyItsEntriesWaitTheStatusesAreReadAndANewRegistrationWaits) {
    const uintmax_t full = suite_journal_full(dir_);
    pid_t pid = xbtest::spawn([&] {
        if (!no_room_beyond(full)) return 2;
        open_run_tables();
        run(21, 17, kResend);
        if (!fs::exists(journal_file())) return 3;
        set_ppk(12, "Z");  // Kozak would be registered next
        g_log.clear();
        run(22, 17, {"03.2024", "04.2024", "1", "n", "ok", "ok", "ok"});
        EXPECT_TRUE(logged("S:W pliku SK2404_1.csv zapisano dane "))
            << ::testing::PrintToString(g_log);
        viadurtest::g_kom3_lines.clear();
        g_log.clear();
        run(21, 17, {});
        EXPECT_FALSE(logged("S:")) << ::testing::PrintToString(g_log);
        const std::string waits =
            "Rejestracja PPK (plik RE2403_1.csv) jest zapisana, lecz jej wpisy do dziennika ";
        EXPECT_TRUE(std::any_of(
            viadurtest::g_kom3_lines.begin(), viadurtest::g_kom3_lines.end(),
            [&](const auto& lines) { return !lines.empty() && lines[0].rfind(waits, 0) == 0; }))
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        xb::close_all_areas();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_EQ(xbtest::join(pid), 0) << "see the registering process's output";
    EXPECT_TRUE(fs::exists(dir_ / "SK2404_1.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "RE2403_2.csv"));
    EXPECT_EQ(ppk(12), "Z");
    EXPECT_TRUE(fs::exists(journal_file()));
}

// Station A is a machine of its own: a station of another machine, whose C:\\PPK is a folder of
// its own, keeps waiting for A's folder, naming it, while its clerk does not withdraw the run,
// also where its own folder holds another file of that name; A, which finds that very file under
// its name in its folder, finishes the run.
TEST_F(PpkRegistrationStations, AStationOfAnotherMachineKeepsWaitingWhereTheFolderIsOutOfItsSight) {
    Stations st{dir_, View::SameNameOther};
    st.make();
    ASSERT_EQ(registration_stopped_at("na_miejscu", [&] { st.as_a(); }), 100);
    as_if_run_on_another_machine();

    st.as_b();
    for (bool own_file : {false, true}) {
        SCOPED_TRACE(own_file ? "B's folder holds a file of that name" : "B's folder empty");
        if (own_file) {
            std::ofstream(st.folder_b() / "RE2403_1.csv", std::ios::binary) << "INNY PLIK\r\n";
        }
        viadurtest::g_kom3_lines.clear();
        g_log.clear();
        next_start({"1"});
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{unsettled(st.shared_c() / "PPK", false)}));
        expect_the_three_ways();
        EXPECT_TRUE(fs::exists(journal_file()));
        for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "W") << nr;
        EXPECT_TRUE(journal().empty());
    }
    a_finishes_with_the_file_in_place(st);
    EXPECT_EQ(xbtest::read_file((st.folder_b() / "RE2403_1.csv").string()), "INNY PLIK\r\n");
    expect_each_in_one_file({st.folder_a(), st.folder_b()}, jd(2024, 4, 5));
}

// A station of another machine withdraws the run after the question, which says that the
// station that ran it will be told; that station, whose clerk sent the file, is told once, at its
// next opening of the register, that the file must not be sent.
TEST_F(PpkRegistrationStations, AWithdrawalElsewhereIsToldOnceToTheStationThatRanTheRun) {
    Stations st{dir_, View::SameNameOther};
    st.make();
    ASSERT_EQ(registration_stopped_at("na_miejscu", [&] { st.as_a(); }), 100);
    fs::create_directories(dir_ / kSent);  // A's clerk sends the file and moves it away
    fs::rename(st.folder_a() / "RE2403_1.csv", dir_ / kSent / "RE2403_1.csv");
    as_if_run_on_another_machine();
    const std::string shown = (st.shared_c() / "PPK" / "RE2403_1.csv").string();
    const std::string station = viadur::this_station();

    st.as_b();
    next_start({"3", "y"});
    EXPECT_TRUE(asked_to_withdraw());
    EXPECT_EQ(viadurtest::g_kom3_lines,
              (std::vector<std::vector<std::string>>{
                  unsettled(st.shared_c() / "PPK", false),
                  {"Przerwana` rejestracje` PPK (plik " + shown +
                       ") wycofano: 4 pracowniko`w ma znowu poprzedni status PPK.",
                   "Pliku RE2403_1.csv nie wolno wysyl`ac`."}}));
    EXPECT_FALSE(fs::exists(journal_file()));
    for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "Z") << nr;
    EXPECT_TRUE(fs::exists(withdrawn_file()));

    // The station that ran it (by its name) opens the register: told once.
    st.as_a();
    const std::vector<std::vector<std::string>> notice{
        {"Na stanowisku " + station + " wycofano przerwana` rejestracje` PPK (plik " + shown +
             "), kto`ra` wykonywal`o to stanowisko:",
         "pliku RE2403_1.csv nie wolno wysyl`ac`; jej pracownicy maja` znowu poprzedni status "
         "PPK."}};
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "first opening" : "second opening");
        viadurtest::g_kom3_lines.clear();
        next_start();
        EXPECT_EQ(viadurtest::g_kom3_lines, first ? notice : decltype(notice){});
        EXPECT_FALSE(fs::exists(withdrawn_file()));
    }
}

// A temporary file that cannot be read when the run is settled (its open refused, whoever runs
// the process) may be the run's: it never counts as renamed; the clerk is told and may wait, and
// once it can be read the run is finished with that file in place.
TEST_F(PpkRegistrationStations, ATemporaryFileThatCannotBeReadIsNeverTakenAsPlaced) {
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(registration_stopped_at("miejsce_oznaczone", [&] { st.as_a(); }), 100);
    fs::path temp;
    for (const auto& e : fs::directory_iterator(st.folder_a()))
        if (e.path().extension() == ".tmp") temp = e.path();
    ASSERT_FALSE(temp.empty());
    pid_t pid = xbtest::spawn([&] {
        // The open that reads a file's identity (read only, not following a link, not blocking).
        if (!xbtest::opens_fail(O_ACCMODE | O_NOFOLLOW | O_NONBLOCK | O_CREAT | O_DIRECTORY,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK, EACCES))
            return 77;
        st.as_a();
        next_start({"1"});
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{
                      {"Nie mox`na teraz dokon`czyc` przerwanej rejestracji PPK: nie mox`na "
                       "odczytac` pliku " +
                           temp.string() + ".",
                       "Statusy pracowniko`w zapisano; plik jest w " + temp.string() + ".",
                       "Rejestracje` wykonywal`o to stanowisko (" + viadur::this_station() + ").",
                       "Plik RE2403_1.csv w kartotece " + st.folder_a().string() +
                           " mo`gl` zostac` zapisany w cal`os`ci i wysl`any."}}));
        expect_the_three_ways();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    const int rc = xbtest::join(pid);
    if (rc == 77) GTEST_SKIP() << "this machine does not let a process filter its calls";
    ASSERT_EQ(rc, 0) << "see the settling process's output";
    EXPECT_TRUE(fs::exists(journal_file()));
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(st.folder_a() / "RE2403_1.csv"));
    EXPECT_TRUE(journal().empty());
    // Readable again: the run is finished with that very file in place.
    a_finishes_with_the_file_in_place(st);
    EXPECT_EQ(journal().size(), 2u);
}

// The registration's two entries of the suite's journal do not fit (DZIENNIK.TXT at a file-size
// limit, as on a full disk): the clerk is told, naming DZIENNIK.TXT, the registration stands
// (file, statuses, log row), and the next opening of the register, once there is room, writes
// them, each once.
TEST_F(PpkRegistrationStations, EntriesThatDoNotFitAreToldAndWrittenOnceByTheNextOpening) {
    const fs::path suite_journal = dir_ / "DZIENNIK.TXT";
    const auto full = suite_journal_full(dir_);
    pid_t pid = xbtest::spawn([&] {
        if (!no_room_beyond(full)) return 2;
        open_run_tables();
        viadurtest::g_kom3_lines.clear();
        run(21, 17, kResend);
        xb::close_all_areas();
        bool named = false;
        for (const auto& lines : viadurtest::g_kom3_lines)
            named = named || (!lines.empty() &&
                              lines[0].rfind("Nie mox`na zapisac` wpisu w dzienniku ", 0) == 0 &&
                              lines[0].find("DZIENNIK.TXT (" + std::string(std::strerror(EFBIG)) +
                                            "):") != std::string::npos);
        EXPECT_TRUE(named) << ::testing::PrintToString(viadurtest::g_kom3_lines);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_EQ(xbtest::join(pid), 0) << "see the registering process's output";
    EXPECT_EQ(fs::file_size(suite_journal), full);
    EXPECT_TRUE(fs::exists(journal_file()));
    for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "W") << nr;
    EXPECT_EQ(registration_log_rows(), 1);
    EXPECT_EQ(surnames(dir_ / "RE2403_1.csv"), kAll);
    // The limit lifted: the next opening writes the two entries, once.
    for (int opening = 0; opening < 2; ++opening) {
        next_start();
        auto entries = journal();
        ASSERT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const auto& e) { return e.first == 510; }),
                  2)
            << opening;
        EXPECT_EQ(entries.back().second.substr(entries.back().second.size() - 12), "RE2403_1.csv");
        EXPECT_FALSE(fs::exists(journal_file()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, PpkRegistrationOwnDrives,
    ::testing::Values(OwnDrives{View::OneMachine, "miejsce_oznaczone"}, OwnDrives{View::OneMachine, "na_miejscu"},
                      OwnDrives{View::SameNameOther, "miejsce_oznaczone"},
                      OwnDrives{View::SameNameOther, "na_miejscu"},
                      OwnDrives{View::NotThere, "miejsce_oznaczone"}, OwnDrives{View::NotThere, "na_miejscu"}),
    [](const auto& info) { return std::string(view_name(info.param.view)) + "_" + info.param.point; });

// ---- a run stopped after PLACING whose folder holds nothing of it ---------------------------

// A registration stopped once PLACING is journalled, the rename not made, whose folder then holds
// neither its file nor its temporary file: the temporary file removed from the very same folder
// (the same device and inode), or the PPK folder inside the installation renamed away and made
// anew empty.  Whether the rename came before the stop cannot be known: its own station, and
// another station that opens the register first, is told what was found and asked, never told
// that the run was finished; "Dokon`cz" finishes the run (the file taken for sent) and "Wycofaj"
// undoes it, each once.
struct NothingThere {
    const char* what;
    bool shared;         // the PPK folder inside the installation, made anew (else C:\\PPK)
    bool other_station;  // another station opens the register first
    bool finish;         // the clerk's choice: "Dokon`cz" (else "Wycofaj")
};
void PrintTo(const NothingThere& c, std::ostream* os) {
    *os << c.what;
}

class PpkRegistrationNothingThere : public PpkRegistrationStations,
                                    public ::testing::WithParamInterface<NothingThere> {};

TEST_P(PpkRegistrationNothingThere, IsLeftToTheClerkAtEveryStationAndSettledOnce) {
    const NothingThere& c = GetParam();
    Stations st{dir_, View::OneMachine};
    st.make();
    const fs::path folder = c.shared ? dir_ / "PPK" : st.folder_a();
    if (c.shared) {
        fs::create_directories(folder);
        xb::set_var("kdu_dirppk", xb::Value("PPK\\"));
    }
    ASSERT_EQ(registration_stopped_at("miejsce_oznaczone", [&] { st.as_a(); }), 100);
    struct stat before {};
    ASSERT_EQ(::stat(folder.c_str(), &before), 0);
    if (c.shared) {
        fs::rename(folder, dir_ / "PPK_stary");
        fs::create_directory(folder);
    } else {
        int removed = 0;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".tmp") removed += fs::remove(e.path());
        ASSERT_EQ(removed, 1);
        struct stat after {};
        ASSERT_EQ(::stat(folder.c_str(), &after), 0);
        ASSERT_EQ(after.st_dev, before.st_dev);  // the very same folder
        ASSERT_EQ(after.st_ino, before.st_ino);
    }
    ASSERT_TRUE(fs::is_empty(folder));
    const std::string station = c.other_station ? "STACJA-A" : viadur::this_station();
    if (c.other_station) as_if_run_by(station);
    if (c.shared) as_if_run_on_another_machine();
    c.other_station ? st.as_b() : st.as_a();
    const std::vector<std::string> found = nothing_found(folder, !c.other_station, station);

    // The clerk waits: nothing changes.
    g_log.clear();
    next_start({"1"});
    EXPECT_EQ(viadurtest::g_kom3_lines, (std::vector<std::vector<std::string>>{found}));
    expect_the_three_ways();
    EXPECT_FALSE(told("Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`."));
    EXPECT_TRUE(fs::exists(journal_file()));
    for (int nr : {1, 2, 4, 5}) EXPECT_EQ(ppk(nr), "W") << nr;  // as the stopped run left them
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(registration_log_rows(), 0);

    viadurtest::g_kom3_lines.clear();
    next_start({c.finish ? "2" : "3", "y"});
    if (c.finish) {
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{found, {kTakenForSent}}));
        for (int nr : {1, 2, 4, 5}) EXPECT_EQ(state(nr).z, jd(2024, 4, 5)) << nr;
        EXPECT_EQ(journal().size(), 2u);
        EXPECT_EQ(registration_log_rows(), 1);
        EXPECT_FALSE(fs::exists(withdrawn_file()));
    } else {
        const std::string shown =
            c.shared ? std::string("PPK/RE2403_1.csv") : (folder / "RE2403_1.csv").string();
        ASSERT_EQ(viadurtest::g_kom3_lines.size(), 2u);
        EXPECT_EQ(viadurtest::g_kom3_lines[1],
                  (std::vector<std::string>{
                      "Przerwana` rejestracje` PPK (plik " + shown +
                          ") wycofano: 4 pracowniko`w ma znowu poprzedni status PPK.",
                      "Pliku RE2403_1.csv nie wolno wysyl`ac`."}));
        for (int nr : {2, 4}) EXPECT_EQ(ppk(nr), "Z") << nr;
        EXPECT_EQ(state(1).z, jd(2019, 10, 1));
        EXPECT_EQ(state(5).z, jd(2023, 4, 1));
        EXPECT_TRUE(journal().empty());
        EXPECT_EQ(registration_log_rows(), 0);
        // The station that ran it is told at its next opening.
        EXPECT_EQ(fs::exists(withdrawn_file()), c.other_station);
    }
    EXPECT_FALSE(fs::exists(journal_file()));
    // Once: a further opening tells nothing and changes nothing.
    viadurtest::g_kom3_lines.clear();
    g_log.clear();
    next_start();
    EXPECT_TRUE(viadurtest::g_kom3_lines.empty())
        << ::testing::PrintToString(viadurtest::g_kom3_lines);
    EXPECT_FALSE(offered_the_ways());
    EXPECT_EQ(journal().size(), c.finish ? 2u : 0u);
    EXPECT_EQ(registration_log_rows(), c.finish ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PpkRegistrationNothingThere,
    ::testing::Values(NothingThere{"SameFolder_Dokoncz", false, false, true},
                      NothingThere{"SameFolder_Wycofaj", false, false, false},
                      NothingThere{"SameFolderAnotherStation_Dokoncz", false, true, true},
                      NothingThere{"SameFolderAnotherStation_Wycofaj", false, true, false},
                      NothingThere{"InstallationFolderMadeAnew_Dokoncz", true, true, true},
                      NothingThere{"InstallationFolderMadeAnew_Wycofaj", true, true, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A withdrawal's note is of one run, its writer's station and its file: the run finished after
// all takes only its own note away, and the writer's station is not told of it while the run's
// journal is still there (the run can still be finished: here it is, at that station, its file
// in place), while a note of another run of that station is told.
TEST_F(PpkRegistrationStations, ANoteIsToldToTheWritersStationOnlyWhenItsRunIsNoLongerPending) {
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(registration_stopped_at("na_miejscu", [&] { st.as_a(); }), 100);
    as_if_run_by("STACJA-A");
    const std::string shown = (st.folder_a() / "RE2403_1.csv").string();
    const std::string earlier = "wycofana\tSTACJA-A\tC:\\PPK\\RE2402_1.csv\tSTACJA-B\n";
    // A withdrawal at STACJA-B stopped after its note, before any status went back.
    std::ofstream(withdrawn_file(), std::ios::binary)
        << earlier << "wycofana\tSTACJA-A\t" + shown + "\tSTACJA-B\n";
    pid_t pid = xbtest::spawn([&] {
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname("STACJA-A", 8) != 0) return 77;
        st.as_a();
        viadurtest::g_kom3_lines.clear();
        next_start();
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{
                      {"Na stanowisku STACJA-B wycofano przerwana` rejestracje` PPK (plik "
                       "C:\\PPK\\RE2402_1.csv), kto`ra` wykonywal`o to stanowisko:",
                       "pliku RE2402_1.csv nie wolno wysyl`ac`; jej pracownicy maja` znowu "
                       "poprzedni status PPK."},
                      {"Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`.",
                       "W pliku " + shown + " sa` dane 4 pracowniko`w ze statusem PPK W."}}));
        EXPECT_FALSE(fs::exists(journal_file()));
        EXPECT_FALSE(fs::exists(withdrawn_file()));
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    const int rc = xbtest::join(pid);
    if (rc == 77) GTEST_SKIP() << "no host name of its own can be had here";
    EXPECT_EQ(rc, 0) << "see the output of the process of STACJA-A";
    for (int nr : {1, 2, 4, 5}) EXPECT_EQ(state(nr).z, jd(2024, 4, 5)) << nr;
    EXPECT_EQ(surnames(st.folder_a() / "RE2403_1.csv"), kAll);
}

// ---- the registration's questions on the screen ---------------------------------------------

// The questions drawn by the kit's own question window on the 80x25 screen until it waits for a
// key (the screen kept), then answered by the script.
xb::con::VirtualConsole* g_screen = nullptr;
std::vector<std::string> g_question_screen;
xb::Value drawn_question(xb::Args& a) {
    try {
        patch::DECYZJA(a[0].as_logical(false), a[1].as_text(), a[4]);
    } catch (const xb::con::KeysExhausted&) {
    }
    g_question_screen = g_screen->text_rows();
    return fake_decyzja(a);
}

// Every word of the texts stands on the screen, in order: nothing is cut.
void expect_whole_on_screen(const std::vector<std::string>& screen,
                            const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& row : screen) all += row + "\n";
    size_t at = 0;
    for (const auto& text : texts) {
        std::istringstream words(xb::cp::backtick_to(text, xb::cp::screen_codepage()));
        for (std::string w; words >> w;) {
            const size_t found = all.find(w, at);
            ASSERT_NE(found, std::string::npos) << "\"" << w << "\" of \"" << text << "\" not on:\n"
                                                << all;
            at = found + w.size();
        }
    }
}

// The withdrawal question at a station other than the one that ran the run (of a long name)
// reads whole on the 80x25 screen: what the clerk confirms, and that the station will be told.
TEST_F(PpkRegistrationStations, TheWithdrawalQuestionReadsWholeOnTheScreen) {
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(registration_stopped_at("miejsce_oznaczone", [&] { st.as_a(); }), 100);
    const std::string station = "STANOWISKO-KADR-I-PLAC-NA-DRUGIM-PIETRZE";
    as_if_run_by(station);
    fs::remove_all(st.folder_a());
    st.as_b();
    g_screen = &vc;
    xbtest::ScopedFunction question("DECYZJA", drawn_question);
    g_question_screen.clear();
    next_start({"3", "n"});
    g_screen = nullptr;
    EXPECT_TRUE(asked_to_withdraw());
    ASSERT_EQ(g_question_screen.size(), 25u);
    expect_whole_on_screen(
        g_question_screen,
        {"Pracownicy tej rejestracji (4) wro`ca` do statusu PPK sprzed niej; ci ze statusem Z "
         "zostana` zgl`oszeni przez naste`pna` rejestracje`.",
         "Pliku RE2403_1.csv nie wolno wysyl`ac` - stanowisko " + station +
             " zostanie o tym powiadomione.",
         "Czy wycofac` przerwana` rejestracje` PPK?"});
    EXPECT_TRUE(fs::exists(journal_file()));  // not confirmed: nothing changed
}

}  // namespace
}  // namespace ppk_test
