// What a PPK file run leaves beside other programs and stations: the suite's journal held by
// another process keeps every line it had, the staged output file of a killed run goes at the
// next opening of the register or with the next file run of any name, and a file put under the
// chosen name while the run works stays whole (the run's file goes in place under a name of its
// own, and the messages, the run report and the journal name that file); a staged file in a
// folder this station does not see waits for its station until the clerk stops waiting for
// that station's files (the station that wrote it is told what happens when its drive is back);
// a file that does not fit on the disk claims no records in a file that does not hold them.
//
// A run that is to be killed runs in a child process started before the test opens any table;
// the environment's XB_PPK_STOP_AT names the point where it kills itself ("plik_wyjsciowy": the
// staged file whole, not yet in place).
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/miejsce.h"
#include "kom3_lines.h"
#include "ppk_files_fixture.h"
#include "processes.h"
#include "scoped_function.h"

namespace ppk_test {
namespace {

// Contribution run of March 2024 paid in April: Nowak and Kowal (W).
const std::vector<std::string> kContribution = {"03.2024", "04.2024", "1", "n", "ok", "ok", "ok"};

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Staged output files ("<name>.<pid>.tmp") and the notes of staged files ("...P.!!!") of a folder.
std::vector<std::string> staged_leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (e.path().extension() == ".tmp" ||
            (n.size() > 5 && n.compare(n.size() - 5, 5, "P.!!!") == 0))
            out.push_back(n);
    }
    return out;
}

// The message of staged files left in a folder this station does not see, written by this
// machine's station: no station is told to wait for itself.
std::vector<std::string> waiting_here(const fs::path& folder) {
    return {
        "Plik tymczasowy przerwanego zapisu pliku PPK lub NFZ lex`y w kartotece " +
            folder.string() + ",",
        "kto`rej to stanowisko, choc` go zapisal`o, teraz nie widzi (dysk",
        "odl`a`czony albo kartoteka nieobecna). Pozostawiono go: gdy dysk tej",
        "kartoteki zostanie zno`w podl`a`czony, plik zostanie usunie`ty przy",
        "wejs`ciu do rejestru PPK."};
}
// ... written by another machine's station.
std::vector<std::string> waiting_for(const fs::path& folder, const std::string& station) {
    return {
        "Plik tymczasowy przerwanego zapisu pliku PPK lub NFZ lex`y w kartotece " +
            folder.string() + ",",
        "kto`rej to stanowisko nie widzi (kartoteka innego stanowiska",
        "albo nieobecna). Pozostawiono go: usunie go stanowisko " + station + ",",
        "kto`re go zapisal`o (przy wejs`ciu do rejestru PPK)."};
}
bool asked_to_stop_waiting() {
    return std::count(g_log.begin(), g_log.end(),
                      "Q:Czy przestac` czekac` na ten plik tymczasowy?") > 0;
}

class PpkOutputFiles : public PpkFiles {
  protected:
    // The contribution run in a child process killed with its file whole under the staged name,
    // not yet in place; `station` runs first in the child (a station of its own drives, its
    // process name): the child's exit status, 100 when it stopped there.
    int killed_contribution_run(const std::function<void()>& station = {}) {
        pid_t pid = xbtest::spawn([&] {
            if (station) station();
            setenv("XB_PPK_STOP_AT", "plik_wyjsciowy", 1);
            open_run_tables();
            g_answers.assign(kContribution.begin(), kContribution.end());
            xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
            return 0;
        });
        return xbtest::join(pid);
    }
    // The next start of the register: its entry (option 2, whose export menu is left);
    // `answers` to its questions first.
    void next_start(std::vector<std::string> answers = {}) {
        answers.push_back("0");
        g_answers.assign(answers.begin(), answers.end());
        xb::call("PPK", {xb::Value(2)});
        EXPECT_TRUE(g_answers.empty());
    }
};

// ---- the suite's journal ---------------------------------------------------------------------

struct Holder {
    const char* what;
    std::function<int(const fs::path&)> hold;  // a descriptor to close afterwards, or -1
};
void PrintTo(const Holder& h, std::ostream* os) {
    *os << h.what;
}

class PpkJournalHeld : public PpkOutputFiles, public ::testing::WithParamInterface<Holder> {};

TEST_P(PpkJournalHeld, EveryEarlierLineStays) {
    const fs::path journal_file = dir_ / "DZIENNIK.TXT";
    const std::string earlier =
        "2024-04-01 08:00:00 ADMIN 510 1) pierwszy\r\n"
        "2024-04-01 08:00:01 ADMIN 510 2) drugi\r\n"
        "2024-04-02 09:30:00 ADMIN 700 trzeci\r\n";
    { std::ofstream(journal_file, std::ios::binary) << earlier; }
    int held = GetParam().hold(journal_file);
    open_run_tables();
    EXPECT_FALSE(run(22, 17, kContribution).empty()) << ::testing::PrintToString(g_log);
    // The run's entries are lost while the journal cannot be written; nothing else is.
    EXPECT_EQ(bytes_of(journal_file), earlier);
    if (held >= 0) ::close(held);
    ::chmod(journal_file.c_str(), 0644);
    // Free again: the next run's entries follow the earlier lines.
    fs::remove(output_path());
    EXPECT_FALSE(run(22, 17, kContribution).empty());
    std::string now = bytes_of(journal_file);
    EXPECT_EQ(now.substr(0, earlier.size()), earlier);
    auto entries = journal();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[4].second, "2) SK2404_1.csv");
}

INSTANTIATE_TEST_SUITE_P(Holders, PpkJournalHeld,
                         ::testing::Values(Holder{"HeldExclusively",
                                                  [](const fs::path& f) {
                                                      // As "flock -x DZIENNIK.TXT" beside the
                                                      // program does.
                                                      int fd =
                                                          ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
                                                      EXPECT_EQ(::flock(fd, LOCK_EX), 0);
                                                      return fd;
                                                  }},
                                           Holder{"ReadOnly",
                                                  [](const fs::path& f) {
                                                      ::chmod(f.c_str(), 0444);
                                                      return -1;
                                                  }}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(PpkOutputFiles, AJournalThatIsNotThereIsMadeNew) {
    open_run_tables();
    ASSERT_FALSE(fs::exists(dir_ / "DZIENNIK.TXT"));
    EXPECT_FALSE(run(22, 17, kContribution).empty());
    EXPECT_EQ(journal().size(), 2u);
}

// ---- staged files of killed runs ------------------------------------------------------------

TEST_F(PpkOutputFiles, AKilledRunLeavesNoStagedFileAfterTheNextOpeningOrTheNextRun) {
    // What comes after the killed contribution run: the register's opening, or a file run of
    // another kind and name (a transfer file, TR2403_1.csv).
    std::vector<std::pair<const char*, std::function<void()>>> next = {
        {"the register's opening", [&] { next_start(); }},
        {"a file run of another name",
         [&] {
             open_run_tables();
             EXPECT_FALSE(run(28, 17, {"2", "15", "ok", "ok", "ok"}, "{Enter}").empty());
             EXPECT_EQ(g_name_returned, "TR2403_1.csv");
             fs::remove(output_path());
             xb::close_all_areas();
         }},
    };
    for (const auto& [what, then] : next) {
        SCOPED_TRACE(what);
        ASSERT_EQ(killed_contribution_run(), 100) << "the run did not stop";
        // The killed run left its whole file staged, with its note.
        std::vector<std::string> left = staged_leftovers(dir_);
        ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
        std::string staged = left[0].rfind("SK2404_1.csv.", 0) == 0 ? left[0] : left[1];
        EXPECT_NE(bytes_of(dir_ / staged).find(";Kowal;Piotr;"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir_ / "SK2404_1.csv"));
        g_log.clear();
        then();
        EXPECT_TRUE(staged_leftovers(dir_).empty())
            << ::testing::PrintToString(staged_leftovers(dir_));
    }
}

// ---- a run killed in the exchange of its placement ------------------------------------------
//
// The clerk agreed to replace SK2404_1.csv; the run exchanges its staged file with the one under
// the name and is killed before it looks at what came out (a hook of the runtime's placement in
// the child process).  The register's next opening settles what the run left: no file of another
// is lost, no staged file stays.  On a station's own drive, the opening of a station that does
// not see the folder comes first and leaves it all to the run's station.

struct KilledInExchange {
    const char* what;
    bool other_meanwhile;  // another file replaced the agreed one between the look and the exchange
    bool third_after;      // and a third one replaced the run's file under the name after it
    const char* name_holds;       // what SK2404_1.csv holds afterwards (the run's file: "RUN")
    const char* beside;           // what SK2404_1-2.csv holds afterwards ("" none)
};
void PrintTo(const KilledInExchange& k, std::ostream* os) {
    *os << k.what;
}

class PpkKilledInExchange
    : public PpkOutputFiles,
      public ::testing::WithParamInterface<std::tuple<KilledInExchange, bool>> {
  protected:
    void TearDown() override {
        xb::set_drive_root('C', "");
        PpkOutputFiles::TearDown();
    }
};

TEST_P(PpkKilledInExchange, NoFileOfAnotherIsLostAndNoStagedFileStays) {
    const auto& [c, own_drive] = GetParam();
    Stations st{dir_, View::SameNameOther};
    if (own_drive) st.make();
    const fs::path folder = own_drive ? st.folder_a() : dir_;
    const fs::path target = folder / "SK2404_1.csv";
    std::ofstream(target, std::ios::binary) << "STARY PLIK\r\n";
    // The staged files of the PPK folder and the notes of the installation's.
    auto left = [&] {
        std::vector<std::string> out = staged_leftovers(dir_);
        if (own_drive)
            for (const auto& n : staged_leftovers(folder)) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    };
    pid_t pid = xbtest::spawn([&] {
        if (own_drive) st.as_a();
        xb::set_placement_hook([&](xb::PlacementPoint at, const std::string& host) {
            auto put = [&](const char* text) {
                std::ofstream(host + ".put", std::ios::binary) << text;
                fs::rename(host + ".put", host);
            };
            if (at == xb::PlacementPoint::Looked && c.other_meanwhile) put("INNE STANOWISKO\r\n");
            if (at == xb::PlacementPoint::Exchanged) {
                if (c.third_after) put("TRZECI\r\n");
                ::_exit(100);
            }
        });
        open_run_tables();
        std::vector<std::string> answers = kContribution;
        answers.push_back("y");  // replace it
        g_answers.assign(answers.begin(), answers.end());
        xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
        return 0;
    });
    ASSERT_EQ(xbtest::join(pid), 100) << "the run did not stop";
    // The file that came out from under the name lies under the staged name, unowned.
    const std::vector<std::string> killed = left();
    ASSERT_EQ(killed.size(), 2u) << ::testing::PrintToString(killed);
    xb::register_function("KOM3", viadurtest::lines_kom3);
    if (own_drive) {
        // Station B, whose C:\\PPK is another folder, leaves everything as it was (its clerk
        // does not stop waiting).
        st.as_b();
        viadurtest::g_kom3_lines.clear();
        next_start({"n"});
        EXPECT_EQ(viadurtest::g_kom3_lines.size(), 1u)
            << ::testing::PrintToString(viadurtest::g_kom3_lines);
        EXPECT_EQ(left(), killed);
        st.as_a();
    }
    viadurtest::g_kom3_lines.clear();
    next_start();
    auto holds = [&](const fs::path& p, const std::string& what) {
        if (what == "RUN") return bytes_of(p).find(";Kowal;Piotr;") != std::string::npos;
        return what.empty() ? !fs::exists(p) : bytes_of(p) == what;
    };
    EXPECT_TRUE(holds(target, c.name_holds)) << bytes_of(target);
    EXPECT_TRUE(holds(folder / "SK2404_1-2.csv", c.beside));
    EXPECT_TRUE(left().empty()) << ::testing::PrintToString(left());
    // A file moved beside its name is told at the opening.
    bool told = false;
    for (const auto& lines : viadurtest::g_kom3_lines)
        for (const auto& l : lines)
            told = told || (l.find("przerwany zapis pliku PPK lub NFZ, zapisano jako") != std::string::npos &&
                            l.find("SK2404_1-2.csv") != std::string::npos);
    EXPECT_EQ(told, std::string(c.beside) != "") << ::testing::PrintToString(viadurtest::g_kom3_lines);
}

const auto kKilledInExchange = ::testing::Values(
    // The agreed file came out: the replacement the clerk agreed to is finished.
    KilledInExchange{"AgreedFileCameOut", false, false, "RUN", ""},
    // The other file came out: it goes back under its name, the run's file goes (the run had
    // told nobody of it).
    KilledInExchange{"OtherFileCameOut", true, false, "INNE STANOWISKO\r\n", ""},
    // The other file came out and the name holds a third one: it goes beside, whole.
    KilledInExchange{"OtherFileCameOutAndTheNameIsTaken", true, true, "TRZECI\r\n",
                     "INNE STANOWISKO\r\n"});

std::string killed_in_exchange_name(
    const ::testing::TestParamInfo<std::tuple<KilledInExchange, bool>>& info) {
    return std::get<0>(info.param).what;
}
INSTANTIATE_TEST_SUITE_P(Cases, PpkKilledInExchange,
                         ::testing::Combine(kKilledInExchange, ::testing::Values(false)),
                         killed_in_exchange_name);
INSTANTIATE_TEST_SUITE_P(OwnDrive, PpkKilledInExchange,
                         ::testing::Combine(kKilledInExchange, ::testing::Values(true)),
                         killed_in_exchange_name);

// ---- a staged file on a station's own drive --------------------------------------------------

struct PpkStagedOwnDriveFiles {
    // The files a killed run leaves: staged files in a folder, notes and record files in the
    // installation's folder.
    static std::vector<std::string> ending(const fs::path& dir, const std::string& end) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n.size() > end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0)
                out.push_back(n);
        }
        return out;
    }
};

class PpkStagedOwnDrive : public PpkOutputFiles, public ::testing::WithParamInterface<View> {
  protected:
    void TearDown() override {
        xb::set_drive_root('C', "");
        PpkOutputFiles::TearDown();
    }
    static std::vector<std::string> ending(const fs::path& dir, const std::string& end) {
        return PpkStagedOwnDriveFiles::ending(dir, end);
    }
};

TEST_P(PpkStagedOwnDrive, AStationThatSeesTheStagedFileRemovesItAndNoOtherOrphansIt) {
    Stations st{dir_, GetParam()};
    st.make();
    // Station A's contribution run into its C:\\PPK, killed with its file staged.
    ASSERT_EQ(killed_contribution_run([&] { st.as_a(); }), 100) << "the run did not stop";
    const std::vector<std::string> staged = ending(st.folder_a(), ".tmp");
    const std::vector<std::string> notes = ending(dir_, "P.!!!"), records = ending(dir_, "Z.!!!");
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].rfind("SK2404_1.csv.", 0), 0u) << staged[0];
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(records.size(), 1u);
    xb::register_function("KOM3", viadurtest::lines_kom3);
    viadurtest::g_kom3_lines.clear();

    // Station B opens the register, then makes a contribution file of its own.
    st.as_b();
    next_start(GetParam() == View::OneMachine ? std::vector<std::string>{}
                                              : std::vector<std::string>{"n"});
    if (GetParam() == View::OneMachine) {
        // B sees A's folder under the path A resolved: the staged file goes, and its notes.
        EXPECT_TRUE(viadurtest::g_kom3_lines.empty()) << ::testing::PrintToString(viadurtest::g_kom3_lines);
        EXPECT_TRUE(ending(st.folder_a(), ".tmp").empty());
        EXPECT_TRUE(ending(dir_, "P.!!!").empty());
        EXPECT_TRUE(ending(dir_, "Z.!!!").empty());
        return;
    }
    // B's C:\\PPK is not A's: the staged file stays with its notes, and B says where it lies (the
    // two stations are one machine here, the writer's: what happens when the drive is back);
    // B's clerk does not stop waiting.
    ASSERT_EQ(viadurtest::g_kom3_lines.size(), 1u);
    EXPECT_EQ(viadurtest::g_kom3_lines[0], waiting_here(st.shared_c() / "PPK"));
    EXPECT_TRUE(asked_to_stop_waiting()) << ::testing::PrintToString(g_log);
    fs::create_directories(st.folder_b());
    open_run_tables();
    run(22, 17, kContribution);
    EXPECT_TRUE(fs::exists(st.folder_b() / "SK2404_1.csv"));
    xb::close_all_areas();
    EXPECT_EQ(ending(st.folder_a(), ".tmp"), staged);
    EXPECT_EQ(ending(dir_, "P.!!!"), notes);
    EXPECT_EQ(ending(dir_, "Z.!!!"), records);
    EXPECT_TRUE(ending(st.folder_b(), ".tmp").empty());

    // Station A opens the register: its staged file goes, and the notes with it.
    st.as_a();
    viadurtest::g_kom3_lines.clear();
    next_start();
    EXPECT_TRUE(viadurtest::g_kom3_lines.empty()) << ::testing::PrintToString(viadurtest::g_kom3_lines);
    EXPECT_TRUE(ending(st.folder_a(), ".tmp").empty());
    EXPECT_FALSE(fs::exists(st.folder_a() / "SK2404_1.csv"));
    EXPECT_TRUE(ending(dir_, "P.!!!").empty());
    EXPECT_TRUE(ending(dir_, "Z.!!!").empty());
}

INSTANTIATE_TEST_SUITE_P(Views, PpkStagedOwnDrive,
                         ::testing::Values(View::OneMachine, View::SameNameOther, View::NotThere),
                         [](const auto& info) { return std::string(view_name(info.param)); });

// Station A's contribution run is killed with its file staged in its C:\\PPK, and the folder is
// gone then (a removable drive taken away): A's openings name the folder and wait for it while
// the clerk says so; once the clerk stops waiting, the notes and the record file go, what lies in
// the folder stays there, and no later opening speaks of it.
TEST_F(PpkOutputFiles, TheNotesOfAFolderThatIsGoneWaitUntilTheClerkStopsWaiting) {
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(killed_contribution_run([&] { st.as_a(); }), 100) << "the run did not stop";
    const std::vector<std::string> notes = PpkStagedOwnDriveFiles::ending(dir_, "P.!!!");
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(PpkStagedOwnDriveFiles::ending(dir_, "Z.!!!").size(), 1u);
    const fs::path away = dir_ / "wyjety_dysk";
    fs::rename(st.folder_a(), away);
    xb::register_function("KOM3", viadurtest::lines_kom3);
    st.as_a();
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        viadurtest::g_kom3_lines.clear();
        g_log.clear();
        next_start({answer});
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{waiting_here(st.folder_a())}));
        EXPECT_TRUE(asked_to_stop_waiting()) << ::testing::PrintToString(g_log);
        const bool waits = std::string(answer) == "n";
        EXPECT_EQ(PpkStagedOwnDriveFiles::ending(dir_, "P.!!!"),
                  waits ? notes : std::vector<std::string>{});
        EXPECT_EQ(PpkStagedOwnDriveFiles::ending(dir_, "Z.!!!").size(), waits ? 1u : 0u);
    }
    // The drive is back: what the run left there stays, and nothing is said of it.
    fs::rename(away, st.folder_a());
    const std::vector<std::string> staged = PpkStagedOwnDriveFiles::ending(st.folder_a(), ".tmp");
    ASSERT_EQ(staged.size(), 1u);
    viadurtest::g_kom3_lines.clear();
    g_log.clear();
    next_start();
    EXPECT_TRUE(viadurtest::g_kom3_lines.empty())
        << ::testing::PrintToString(viadurtest::g_kom3_lines);
    EXPECT_EQ(PpkStagedOwnDriveFiles::ending(st.folder_a(), ".tmp"), staged);
    xb::set_drive_root('C', "");
}

// A run stopped in the exchange of its placement may leave another's file under its staged name
// (its note's placement line). The clerk stops waiting for the folder while it is gone: nothing
// more is asked, but the note keeps naming that file, so that the next file run of that name in
// the folder, once it is back, does not sweep it as an abandoned temporary file: the file goes
// beside its own name, whole.
TEST_F(PpkOutputFiles, AFileThatMayBeAnothersStaysNamedAfterTheClerkStopsWaiting) {
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(killed_contribution_run([&] { st.as_a(); }), 100) << "the run did not stop";
    const std::vector<std::string> notes = PpkStagedOwnDriveFiles::ending(dir_, "P.!!!");
    const std::vector<std::string> staged = PpkStagedOwnDriveFiles::ending(st.folder_a(), ".tmp");
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(staged.size(), 1u);
    // The exchange was made: the clerk's file came out under the staged name.
    const fs::path staged_file = st.folder_a() / staged[0];
    const std::string own = xb::file_identity(staged_file.string());
    const std::string clerks = "the clerk's own SK2404_1.csv\r\n";
    xbtest::write_file(staged_file.string(), clerks);
    xbtest::write_file((dir_ / notes[0]).string(),
                       bytes_of(dir_ / notes[0]) + "umieszczenie\t" + own + "\t\n");
    const fs::path away = dir_ / "wyjety_dysk";
    fs::rename(st.folder_a(), away);
    xb::register_function("KOM3", viadurtest::lines_kom3);
    st.as_a();
    next_start({"y"});
    EXPECT_TRUE(asked_to_stop_waiting()) << ::testing::PrintToString(g_log);
    ASSERT_EQ(PpkStagedOwnDriveFiles::ending(dir_, "P.!!!"), notes);
    // Nothing more is said of it.
    viadurtest::g_kom3_lines.clear();
    g_log.clear();
    next_start();
    EXPECT_TRUE(viadurtest::g_kom3_lines.empty())
        << ::testing::PrintToString(viadurtest::g_kom3_lines);
    EXPECT_FALSE(asked_to_stop_waiting());
    // The drive is back, and a contribution file of that name is made there.
    fs::rename(away, st.folder_a());
    open_run_tables();
    run(22, 17, kContribution);
    xb::close_all_areas();
    std::vector<std::string> holding;
    for (const auto& e : fs::directory_iterator(st.folder_a()))
        if (bytes_of(e.path()) == clerks) holding.push_back(e.path().filename().string());
    ASSERT_EQ(holding.size(), 1u) << ::testing::PrintToString(holding);
    EXPECT_TRUE(PpkStagedOwnDriveFiles::ending(st.folder_a(), ".tmp").empty());
    EXPECT_TRUE(PpkStagedOwnDriveFiles::ending(dir_, "P.!!!").empty());
    // The register's next opening tells where the file went.
    viadurtest::g_kom3_lines.clear();
    next_start();
    EXPECT_EQ(viadurtest::g_kom3_lines,
              (std::vector<std::vector<std::string>>{
                  {"Plik " + staged_file.string() + ", przeniesiony spod nazwy " +
                   (st.folder_a() / "SK2404_1.csv").string() +
                   " przez przerwany zapis pliku PPK lub NFZ, zapisano jako " +
                   (st.folder_a() / holding[0]).string() + "."}}));
    xb::set_drive_root('C', "");
}

// Two stations' staged files out of this station's sight under one folder name (each machine's
// C:\\PPK resolves to the same host path): each is asked about on its own, naming its station,
// and the clerk's answer lets go only the entries of the station it named.
TEST_F(PpkOutputFiles, StoppingTheWaitForOneStationKeepsTheOtherStationsNotes) {
    Stations st{dir_, View::OneMachine};
    st.make();
    ASSERT_EQ(killed_contribution_run([&] { st.as_a(); }), 100) << "the run did not stop";
    const std::vector<std::string> notes = PpkStagedOwnDriveFiles::ending(dir_, "P.!!!");
    const std::vector<std::string> records = PpkStagedOwnDriveFiles::ending(dir_, "Z.!!!");
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(records.size(), 1u);
    const std::string note_a = bytes_of(dir_ / notes[0]), record_a = bytes_of(dir_ / records[0]);
    // Station B of another machine: its note names the same folder, its machine and station.
    std::string note_b = note_a;
    const size_t at = note_b.find("\nmiejsce\t");
    ASSERT_NE(at, std::string::npos) << note_b;
    const size_t end = note_b.find('\n', at + 1);
    std::vector<std::string> f = xb::split_at(note_b.substr(at + 1, end - at - 1), '\t');
    ASSERT_EQ(f.size(), 4u) << note_b;
    note_b.replace(at + 1, end - at - 1, f[0] + "\tid:inna-maszyna\t" + f[2] + "\tstacja-b");
    const std::string b = "V9999999";  // sorted after A's note: asked about second
    fs::rename(st.folder_a(), dir_ / "wyjety_dysk");
    xb::register_function("KOM3", viadurtest::lines_kom3);
    st.as_a();
    const std::vector<std::string> waits_b = waiting_for(st.folder_a(), "stacja-b");
    for (bool let_go_a : {true, false}) {
        SCOPED_TRACE(let_go_a ? "A's let go, B's kept" : "A's kept, B's let go");
        xbtest::write_file((dir_ / notes[0]).string(), note_a);
        xbtest::write_file((dir_ / records[0]).string(), record_a);
        xbtest::write_file((dir_ / (b + "P.!!!")).string(), note_b);
        xbtest::write_file((dir_ / (b + "Z.!!!")).string(), record_a);
        viadurtest::g_kom3_lines.clear();
        next_start({let_go_a ? "y" : "n", let_go_a ? "n" : "y"});
        EXPECT_EQ(viadurtest::g_kom3_lines,
                  (std::vector<std::vector<std::string>>{waiting_here(st.folder_a()), waits_b}));
        EXPECT_EQ(fs::exists(dir_ / notes[0]), !let_go_a);
        EXPECT_EQ(fs::exists(dir_ / records[0]), !let_go_a);
        EXPECT_EQ(fs::exists(dir_ / (b + "P.!!!")), let_go_a);
        EXPECT_EQ(fs::exists(dir_ / (b + "Z.!!!")), let_go_a);
        if (fs::exists(dir_ / (b + "P.!!!"))) {
            EXPECT_EQ(bytes_of(dir_ / (b + "P.!!!")), note_b);
        }
        fs::remove(dir_ / notes[0]);
        fs::remove(dir_ / records[0]);
        fs::remove(dir_ / (b + "P.!!!"));
        fs::remove(dir_ / (b + "Z.!!!"));
    }
    xb::set_drive_root('C', "");
}

// ---- a file that does not fit on the disk -----------------------------------------------------
//
// The contribution run under a file-size limit (as a full disk), in a child process.  The
// records are said to stay in the record file only when it holds them all; a record the disk
// refused stops the run, its record file goes, and the message names the record file.  No file of
// the run is left empty, and no message claims records a file does not hold.
TEST_F(PpkOutputFiles, AFileThatDoesNotFitClaimsNoRecordsInAnEmptyFile) {
    auto files_ending = [&](const std::string& end) {
        return PpkStagedOwnDriveFiles::ending(dir_, end);
    };
    // The run in a child under the limit (none: RLIM_INFINITY); the message it gave ("" for none).
    auto run_limited = [&](rlim_t limit, std::string* said) {
        const std::string file = dir_.string() + "/said.txt";
        const pid_t child = xbtest::spawn([&] {
            open_run_tables();
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit r {};
            ::getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = limit;
            if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 2;
            g_log.clear();
            g_answers.assign(kContribution.begin(), kContribution.end());
            xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
            r.rlim_cur = RLIM_INFINITY;
            ::setrlimit(RLIMIT_FSIZE, &r);
            std::string message;
            for (const auto& l : g_log)
                if (l.rfind("M:Nie mox`na zapisac` ", 0) == 0) message = l.substr(2);
            std::ofstream(file, std::ios::binary) << message;
            return 0;
        });
        EXPECT_EQ(xbtest::join(child), 0);
        *said = bytes_of(file);
        fs::remove(file);
    };
    std::string said;
    run_limited(RLIM_INFINITY, &said);
    const std::vector<std::string> made = files_ending(".csv");
    ASSERT_EQ(made.size(), 1u) << said;
    const std::string whole = bytes_of(dir_ / made[0]);
    const std::string records = whole.substr(whole.find("\r\n") + 2);  // after the header
    ASSERT_FALSE(records.empty());
    fs::remove(dir_ / made[0]);

    const std::string why = " (" + std::string(std::strerror(EFBIG)) + ") - ";
    const struct {
        const char* what;
        rlim_t limit;
        bool kept;  // the record file holds every record
    } cases[] = {
        {"nothing fits", 0, false},
        {"the records fit, the file does not", whole.size() - 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_limited(c.limit, &said);
        EXPECT_TRUE(files_ending(".csv").empty());
        const std::vector<std::string> kept = files_ending("Z.!!!");
        if (c.kept) {
            EXPECT_NE(said.find(why + "rekordy pozostal`y w pliku "), std::string::npos) << said;
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_NE(said.find(kept[0]), std::string::npos) << said;
            EXPECT_EQ(bytes_of(dir_ / kept[0]), records);
        } else {
            EXPECT_EQ(said.rfind("Nie mox`na zapisac` rekordu w pliku tymczasowym ", 0), 0u)
                << said;
            EXPECT_NE(said.find("Z.!!! (" + std::string(std::strerror(EFBIG)) + ")."),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("rekordy"), std::string::npos) << said;
            EXPECT_TRUE(kept.empty()) << ::testing::PrintToString(kept);
        }
        for (const char* end : {".csv", ".tmp", "Z.!!!", "P.!!!"})
            for (const auto& f : files_ending(end))
                if (fs::file_size(dir_ / f) == 0) ADD_FAILURE() << "an empty file of the run: " << f;
        for (const auto& f : kept) fs::remove(dir_ / f);
    }
}

std::string g_taken_name;

// A sweep stopped while it wrote a note anew left the note as it was and the new one under a
// temporary name: the next opening removes that file and settles the note whole.
TEST_F(PpkOutputFiles, ANoteWrittenAnewByAStoppedSweepIsSettledWhole) {
    const fs::path staged = dir_ / "SK2404_1.csv.999999.tmp";
    { std::ofstream(staged, std::ios::binary) << "ZOSTAWIONY\r\n"; }
    {
        std::ofstream(dir_ / "V0000077P.!!!", std::ios::binary)
            << staged.filename().string() << "\n";
    }
    { std::ofstream(dir_ / "V0000077P.!!!.999998.tmp", std::ios::binary) << "\n"; }
    ASSERT_EQ(staged_leftovers(dir_).size(), 3u);
    next_start();
    EXPECT_TRUE(staged_leftovers(dir_).empty()) << ::testing::PrintToString(staged_leftovers(dir_));
}

// The process name of the killed run is free again: a run of another station under that name
// notes its staged file after the entry left for station A, and once it is killed too, B's
// opening settles B's entry and keeps A's, which A's opening settles.
TEST_F(PpkOutputFiles, ANoteLeftForAnotherStationKeepsItsEntryWhenItsNameIsTakenAgain) {
    Stations st{dir_, View::SameNameOther};
    st.make();
    std::string name;  // the process name of station A's killed run
    auto station_b_under_that_name = [&] {
        st.as_b();
        g_taken_name = name;
        xb::register_function("NAZWA_PROCESU", [](xb::Args&) { return xb::Value(g_taken_name); });
    };
    auto note_lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(dir_ / (name + "P.!!!"));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    auto staged_in = [](const fs::path& d) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(d))
            if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
        return out;
    };
    ASSERT_EQ(killed_contribution_run([&] { st.as_a(); }), 100) << "the run did not stop";
    std::vector<std::string> notes = staged_leftovers(dir_);
    ASSERT_EQ(notes.size(), 1u);
    name = notes[0].substr(0, 8);
    ASSERT_EQ(note_lines().size(), 2u);  // A's staged file and its folder's place
    const std::vector<std::string> a_entry = note_lines();
    ASSERT_EQ(killed_contribution_run(station_b_under_that_name), 100) << "the run did not stop";
    std::vector<std::string> both = note_lines();
    ASSERT_EQ(both.size(), 4u) << ::testing::PrintToString(both);
    EXPECT_EQ(std::vector<std::string>(both.begin(), both.begin() + 2), a_entry);
    EXPECT_EQ(staged_in(st.folder_b()).size(), 1u);

    // B's opening: B's staged file goes, A's stays with its entry.
    xb::register_function("KOM3", viadurtest::lines_kom3);
    viadurtest::g_kom3_lines.clear();
    st.as_b();
    next_start({"n"});
    EXPECT_EQ(viadurtest::g_kom3_lines.size(), 1u);
    EXPECT_TRUE(staged_in(st.folder_b()).empty());
    EXPECT_EQ(staged_in(st.folder_a()).size(), 1u);
    EXPECT_EQ(note_lines(), a_entry);
    EXPECT_TRUE(fs::exists(dir_ / (name + "Z.!!!")));
    // A's opening: nothing is left.
    viadurtest::g_kom3_lines.clear();
    st.as_a();
    next_start();
    EXPECT_TRUE(viadurtest::g_kom3_lines.empty());
    EXPECT_TRUE(staged_in(st.folder_a()).empty());
    EXPECT_TRUE(staged_leftovers(dir_).empty()) << ::testing::PrintToString(staged_leftovers(dir_));
    EXPECT_FALSE(fs::exists(dir_ / (name + "Z.!!!")));
    xb::set_drive_root('C', "");
}

// ---- a file put under the chosen name during the run ---------------------------------------

struct Meanwhile {
    const char* what;
    bool there_before;   // a file of the name was there at the question (the user agreed to replace
                         // it)
    bool put_meanwhile;  // another station puts its file under the name during the run
    const char* written;  // where the run's file goes
};
void PrintTo(const Meanwhile& m, std::ostream* os) {
    *os << m.what;
}

class PpkFileMeanwhile : public PpkOutputFiles, public ::testing::WithParamInterface<Meanwhile> {};

fs::path g_meanwhile_file;
int g_walked = 0;
xb::Value put_file_during_walk(xb::Args&) {
    if (++g_walked == 1) {
        // Made whole elsewhere and renamed into the name, as another station's run does.
        fs::path tmp = g_meanwhile_file;
        tmp += ".other";
        std::ofstream(tmp, std::ios::binary) << "INNE STANOWISKO\r\n";
        fs::rename(tmp, g_meanwhile_file);
    }
    return xb::Value(false);
}

TEST_P(PpkFileMeanwhile, TheOtherFileStaysWhole) {
    const Meanwhile& c = GetParam();
    open_run_tables();
    g_meanwhile_file = dir_ / "SK2404_1.csv";
    if (c.there_before) {
        std::ofstream(g_meanwhile_file, std::ios::binary) << "STARY PLIK\r\n";
    }
    g_walked = 0;
    if (c.put_meanwhile) xb::register_function("PRZERWANIE", put_file_during_walk);
    std::vector<std::string> answers = kContribution;
    if (c.there_before) answers.push_back("y");  // replace it
    g_log.clear();
    g_answers.assign(answers.begin(), answers.end());
    xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
    EXPECT_TRUE(g_answers.empty());
    // The other station's file, when there is one, is whole under its name.
    if (c.put_meanwhile) {
        EXPECT_EQ(bytes_of(g_meanwhile_file), "INNE STANOWISKO\r\n");
    }
    // The run's file, whole, where it went; the messages and the journal name it.
    std::string written = c.written;
    EXPECT_NE(bytes_of(dir_ / written).find(";Kowal;Piotr;"), std::string::npos);
    EXPECT_TRUE(logged("S:W pliku " + written + " zapisano dane 2 pracowniko`w."))
        << ::testing::PrintToString(g_log);
    auto entries = journal();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second, "2) " + written);
    EXPECT_EQ(log_rows().size(), 1u);
    if (written != "SK2404_1.csv") {
        // Where the clerk agreed to replace the file that was there, the one there now is another.
        const std::string what = c.there_before
                                     ? " nie jest jux` tym, kto`rego zasta`pienie potwierdzono"
                                     : " pojawil` sie` w trakcie zapisu";
        EXPECT_TRUE(logged("M:Plik SK2404_1.csv" + what + (c.there_before ? "," : "") +
                           " i nie zostal` zasta`piony - dane zapisano w pliku " + written + "."))
            << ::testing::PrintToString(g_log);
        EXPECT_TRUE(viewed("Plik SK2404_1.csv" + what + "; dane zapisano w pliku " + written))
            << ::testing::PrintToString(g_viewed);
    }
    EXPECT_TRUE(staged_leftovers(dir_).empty()) << ::testing::PrintToString(staged_leftovers(dir_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PpkFileMeanwhile,
    ::testing::Values(Meanwhile{"NameFree", false, false, "SK2404_1.csv"},
                      Meanwhile{"PutMeanwhile", false, true, "SK2404_1-2.csv"},
                      Meanwhile{"AgreedFileReplaced", true, false, "SK2404_1.csv"},
                      Meanwhile{"AgreedFileReplacedByAnother", true, true, "SK2404_1-2.csv"}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- two stations asked to replace one file -------------------------------------------------

// Two stations remake one month's contribution file over an old SK2404_1.csv, each asked whether
// to replace it.  Station A answers "Tak" and finishes while station B's question is open; B then
// answers "Tak": the file B agreed to replace is the old one, not A's, so A's file stays whole and
// B's goes under a name of its own, each message true.  Also where A's file has the very bytes
// of the old one (remade from the same data).
struct TwoStations {
    const char* what;
    bool same_content;  // the old file is what a run makes of these data
};
void PrintTo(const TwoStations& c, std::ostream* os) {
    *os << c.what;
}

class PpkFileTwoStations : public PpkOutputFiles,
                           public ::testing::WithParamInterface<TwoStations> {};

xbtest::Channel* g_a_channel = nullptr;
pid_t g_a = 0;
int g_a_exit = -1;
struct stat g_a_file {};
// Station B's question: station A's run goes on now, to its end; then B answers.
xb::Value a_finishes_while_b_is_asked(xb::Args& a) {
    if (g_a && a[1].as_text() == "Plik SK2404_1.csv jux` istnieje. Czy go zasta`pic`?") {
        g_a_channel->tell_child();
        g_a_exit = xbtest::join(g_a);
        g_a = 0;
        ::stat("SK2404_1.csv", &g_a_file);
    }
    return fake_decyzja(a);
}

TEST_P(PpkFileTwoStations, TheFileOfTheStationThatAnsweredFirstStaysWhole) {
    const fs::path file = dir_ / "SK2404_1.csv";
    if (GetParam().same_content) {
        pid_t first = xbtest::spawn([&] {
            open_run_tables();
            g_answers.assign(kContribution.begin(), kContribution.end());
            xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
            return fs::exists("SK2404_1.csv") ? 0 : 1;
        });
        ASSERT_EQ(xbtest::join(first), 0);
    } else {
        std::ofstream(file, std::ios::binary) << "STARY PLIK\r\n";
    }
    const std::string old_bytes = bytes_of(file);
    xbtest::Channel ch;
    g_a_channel = &ch;
    g_a = xbtest::spawn([&] {
        ch.wait_parent();
        open_run_tables();
        std::vector<std::string> answers = kContribution;
        answers.push_back("y");
        g_log.clear();
        g_answers.assign(answers.begin(), answers.end());
        xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
        return logged("S:W pliku SK2404_1.csv zapisano dane 2 pracowniko`w.") ? 0 : 1;
    });
    open_run_tables();
    xbtest::ScopedFunction question("DECYZJA", a_finishes_while_b_is_asked);
    std::vector<std::string> answers = kContribution;
    answers.push_back("y");
    g_log.clear();
    g_answers.assign(answers.begin(), answers.end());
    xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});
    EXPECT_TRUE(g_answers.empty());
    ASSERT_EQ(g_a_exit, 0) << "station A did not write its file";
    // A's file, whole: the very file A put there.
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, g_a_file.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, g_a_file.st_mtim.tv_nsec);
    const std::string a_bytes = bytes_of(file);
    EXPECT_NE(a_bytes.find(";Kowal;Piotr;"), std::string::npos);
    EXPECT_EQ(a_bytes == old_bytes, GetParam().same_content);
    // B's file under a name of its own, and B told so.
    EXPECT_NE(bytes_of(dir_ / "SK2404_1-2.csv").find(";Kowal;Piotr;"), std::string::npos);
    EXPECT_TRUE(
        logged("M:Plik SK2404_1.csv nie jest jux` tym, kto`rego zasta`pienie "
               "potwierdzono, i nie zostal` zasta`piony - dane zapisano w pliku "
               "SK2404_1-2.csv."))
        << ::testing::PrintToString(g_log);
    EXPECT_TRUE(logged("S:W pliku SK2404_1-2.csv zapisano dane 2 pracowniko`w."))
        << ::testing::PrintToString(g_log);
    EXPECT_TRUE(staged_leftovers(dir_).empty()) << ::testing::PrintToString(staged_leftovers(dir_));
}

INSTANTIATE_TEST_SUITE_P(Cases, PpkFileTwoStations,
                         ::testing::Values(TwoStations{"OldFileOfOtherBytes", false},
                                           TwoStations{"OldFileOfTheSameBytes", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace ppk_test
