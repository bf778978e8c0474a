// Saving the parameter store from the parameter screens, into the store read again under its
// lock: the PPK screen writes what it changed, the program-parameter screen every parameter
// but one that another workstation saved while it was open and its clerk left as shown, so
// that two workstations saving different options keep both; a damaged store keeps what can
// still be read and a copy of itself.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "kom3_lines.h"
#include "processes.h"
#include "scoped_function.h"
#include "screens_fixture.h"
#include "xb/expr.h"
#include "xb/stdfn.h"

namespace {

using scrtest::ScreenTest;
using viadurtest::g_kom3_lines;

std::string canon(const char* expr) { return xb::canonical(xb::eval_text(expr)); }

class ParamStore : public ScreenTest {
protected:
    // The store's tests begin without one (the demo's holds its declarations folder).
    void SetUp() override {
        ScreenTest::SetUp();
        std::filesystem::remove(store());
    }
    // The store's entries by stored name, canonical values.
    std::map<std::string, std::string> stored() {
        std::map<std::string, std::string> m;
        for (const auto& e : xb::read_memory_file(store())) m[e.name] = xb::canonical(e.value);
        return m;
    }
    void write_store(std::initializer_list<std::pair<const char*, xb::Value>> vars) {
        xb::Frame f;
        for (auto& [n, v] : vars) xb::declare_private(n, v);
        xb::save_memory(store(), "kdu*");
    }
    // A screen of another workstation: the program variables of its own start (a frame that
    // hides this one's), the store restored, the screen run with the keys, the frame left.
    void other_station(const char* entry, const char* keys) {
        xb::Frame station;
        viadur::declare_program_variables();
        viadur::restore_parameters();
        vc.keys(keys);
        xb::call(entry);
        EXPECT_EQ(vc.pending(), 0u);
    }
};

TEST_F(ParamStore, TwoStationsSavingDifferentProgramOptionsKeepBoth) {
    // The store as both stations found it at their start.
    vc.keys("{Ctrl+W}");
    xb::call("EDYC_PARAM");
    ASSERT_EQ(stored()["KDU_BANKI"], "L:.F.");
    // Station A switches option 1 on and saves; then this station (started before A's save)
    // switches option 2 on and saves.
    other_station("EDYC_PARAM", "{Space}{Ctrl+W}");
    EXPECT_EQ(stored()["KDU_BANKI"], "L:.T.");
    vc.keys("{Down}{Space}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(vc.pending(), 0u);
    auto s = stored();
    EXPECT_EQ(s["KDU_BANKI"], "L:.T.");  // A's change stays
    EXPECT_EQ(s["KDU_ADR"], "L:.T.");
    EXPECT_EQ(s["KDU_KOD140"], "L:.F.");  // always stored false
    // A store saved this way holds every name once.
    size_t n = 0;
    for (const auto& e : xb::read_memory_file(store())) n += e.name == "KDU_ADR";
    EXPECT_EQ(n, 1u);
    // The next start has both.
    xb::Frame next;
    viadur::declare_program_variables();
    viadur::restore_parameters();
    EXPECT_EQ(canon("KDU_BANKI"), "L:.T.");
    EXPECT_EQ(canon("KDU_ADR"), "L:.T.");
}

TEST_F(ParamStore, AnOptionLeftAsItWasDoesNotOverwriteWhatAnotherStationSaved) {
    vc.keys("{Ctrl+W}");
    xb::call("EDYC_PARAM");
    // A sets the directory and the posts; this station then changes the NIP switch only: the
    // values it shows for the others are its own older ones, and they are not written.
    other_station("EDYC_PARAM", "{Down*6}{Ctrl+Y}D:\\KEDU{Down*6}{Ctrl+Y}25{Ctrl+W}");
    vc.keys("{Up}{Space}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    auto s = stored();
    EXPECT_EQ(s["KDU_DIR"], "C:\"D:\\KEDU\"");
    EXPECT_EQ(s["KDU_LSZCZW"], "N:25");
    EXPECT_EQ(s["KDU_ZUANIP"], "L:.T.");
    // The PPK screen of a third station, later, changes the PPK directory only.
    other_station("PAR_PPK", "{Ctrl+Y}E:\\PPK{F10}");
    s = stored();
    EXPECT_EQ(s["KDU_DIRPPK"], "C:\"E:\\PPK\"");
    EXPECT_EQ(s["KDU_DIR"], "C:\"D:\\KEDU\"");
    EXPECT_EQ(s["KDU_ZUANIP"], "L:.T.");
}

// An NFZ code another station saved after this run read its parameters is not this clerk's to
// overwrite: the screen (showing the first branch for this run's missing code) saves every
// parameter but that one while the clerk leaves it as shown, and this run takes the other
// station's code: its next screen shows that branch.
TEST_F(ParamStore, ACodeAnotherStationSavedAfterThisRunReadItStays) {
    xb::write_memory_file(store(),
                          {{"KDU_DIR", xb::Value("C:\\KEDU")}});  // the store holds only KDU_DIR
    viadur::restore_parameters();
    ASSERT_EQ(canon("KDU_KASA"), "C:\"\"");
    // Station E chooses the third branch (F03) with the F2 list and saves.
    other_station("EDYC_PARAM", "{Down*4}{F2}{Home}{Down*2}{Enter}{Ctrl+W}");
    ASSERT_EQ(stored()["KDU_KASA"], "C:\"F03\"");
    // This station (the screen shows F01 for its missing code) changes option 1 only.
    vc.keys("{Space}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(vc.pending(), 0u);
    auto s = stored();
    EXPECT_EQ(s["KDU_KASA"], "C:\"F03\"");
    EXPECT_EQ(s["KDU_BANKI"], "L:.T.");
    EXPECT_EQ(s["KDU_DIR"], "C:\"C:\\KEDU\"");
    EXPECT_EQ(canon("KDU_KASA"), "C:\"F03\"");  // in force for this run, as the store holds it
    // The next screen shows F03: chosen away and back, it is no change; F01 chosen is one.
    vc.keys("{Down*4}{F2}{Home}{Down}{Enter}{F2}{Home}{Down*2}{Enter}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(stored()["KDU_KASA"], "C:\"F03\"") << "F03 shown and chosen: no change";
    vc.keys("{Down*4}{F2}{Home}{Enter}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(stored()["KDU_KASA"], "C:\"F01\"");
    EXPECT_EQ(canon("KDU_KASA"), "C:\"F01\"");
}

// What another station saves while this station's "Parametry programu" is open (its window
// drawn, the parameters read): the values the station's store gets.
std::vector<xb::MemEntry> g_saved_meanwhile;
xbtest::ScopedFunction* g_param_window = nullptr;
xb::Value param_window_after_another_save(xb::Args& a) {
    if (!g_saved_meanwhile.empty()) {
        std::vector<xb::MemEntry> entries = xb::read_memory_file(viadur::parameter_store());
        for (const auto& m : g_saved_meanwhile) {
            bool placed = false;
            for (auto& e : entries)
                if (e.name == m.name) e.value = m.value, placed = true;
            if (!placed) entries.push_back(m);
        }
        xb::write_memory_file(viadur::parameter_store(), entries);
    }
    return g_param_window->previous()(a);
}

// Leaving by Ctrl+W saves every parameter as the screen showed and stored it: the first NFZ
// branch the screen fills in for a missing KDU_KASA, a file name cut to 8 characters, and the
// parameters it does not show as they are in force.  A parameter that another station saved
// while the screen was open, and that this clerk left as shown, keeps the other station's value.
TEST_F(ParamStore, EverythingShownIsSavedButWhatAnotherStationSavedMeanwhile) {
    struct Case {
        const char* what;
        std::vector<xb::MemEntry> meanwhile;
        const char* keys;
        std::map<std::string, std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing saved meanwhile",
         {},
         "{Ctrl+W}",
         {{"KDU_KASA", "C:\"F01\""},
          {"KDU_FILE", "C:\"DEKLARAC.KDU\""},
          {"KDU_DIR", "C:\"C:\\KEDU\""},
          {"KDU_BANKI", "L:.F."},
          {"KDU_NRPPPK", "L:.T."},
          {"KDU_DOK1", "C:\"DOWOD\""},
          {"KDU_KOD140", "L:.F."}}},
        {"an NFZ code saved meanwhile, option 1 changed",
         {{"KDU_KASA", xb::Value("F03")}},
         "{Space}{Ctrl+W}",
         {{"KDU_KASA", "C:\"F03\""}, {"KDU_BANKI", "L:.T."}, {"KDU_FILE", "C:\"DEKLARAC.KDU\""}}},
        {"an NFZ code saved meanwhile, another chosen",
         {{"KDU_KASA", xb::Value("F03")}},
         "{Down*4}{Space}{Ctrl+W}",
         {{"KDU_KASA", "C:\"F02\""}}},
        {"a folder saved meanwhile by the PPK screen",
         {{"KDU_DIRPPK", xb::Value("E:\\PPK")}},
         "{Ctrl+W}",
         {{"KDU_DIRPPK", "C:\"E:\\PPK\""}, {"KDU_KASA", "C:\"F01\""}}},
        {"a file name saved meanwhile, the name typed",
         {{"KDU_FILE", xb::Value("INNY.KDU")}},
         "{Down*5}{Space}{Down}{Ctrl+Y}WLASNY{Ctrl+W}",
         {{"KDU_FILE", "C:\"WLASNY.KDU\""}, {"KDU_XML", "L:.F."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        xb::Frame run;  // this station's start
        viadur::declare_program_variables();
        xb::write_memory_file(store(), {{"KDU_DIR", xb::Value("C:\\KEDU")},
                                        {"KDU_FILE", xb::Value("DEKLARACJE.KDU")},
                                        {"KDU_DOK1", xb::Value("DOWOD")}});
        viadur::restore_parameters();
        ASSERT_EQ(canon("KDU_KASA"), "C:\"\"");
        g_saved_meanwhile = c.meanwhile;
        {
            xbtest::ScopedFunction window("_ROZWIN", param_window_after_another_save);
            g_param_window = &window;
            vc.keys(c.keys);
            xb::call("EDYC_PARAM");
            g_param_window = nullptr;
        }
        EXPECT_EQ(vc.pending(), 0u);
        auto s = stored();
        for (const auto& [name, value] : c.expected) EXPECT_EQ(s[name], value) << name;
        // This station's parameters are the store's, what another station saved included.
        for (const auto& e : xb::read_memory_file(store())) {
            if (const xb::Value* v = xb::find_var(e.name)) {
                EXPECT_EQ(xb::canonical(*v), xb::canonical(e.value)) << e.name;
            }
        }
    }
}

// Another station's PPK screen saves a new folder while this station's screen is open (its
// window drawn, the store already read).
xbtest::ScopedFunction* g_rozwin = nullptr;
xb::Value rozwin_after_another_save(xb::Args& a) {
    {
        xb::Frame station;
        viadur::declare_program_variables();
        viadur::restore_parameters();
        xb::set_var("kdu_dirppk", xb::Value("C:\\PPK"));
        EXPECT_TRUE(viadur::save_parameter_keys({"kdu_dirppk"}));
    }
    return g_rozwin->previous()(a);
}

TEST_F(ParamStore, TwoStationsSavingPpkOptionsKeepBoth) {
    write_store({{"kdu_dirppk", xb::Value("")}, {"kdu_nrpppk", xb::Value(true)}, {"kdu_file", xb::Value("x.kdu")}});
    // Both screens open from the same store; A changes the directory and saves, then this
    // station changes the switch and leaves (with Esc, which saves too).
    {
        xbtest::ScopedFunction rozwin("_ROZWIN", rozwin_after_another_save);
        g_rozwin = &rozwin;
        vc.keys("{Down}{Space}{Esc}");
        xb::call("PAR_PPK");
        g_rozwin = nullptr;
    }
    EXPECT_EQ(vc.pending(), 0u);
    auto s = stored();
    EXPECT_EQ(s["KDU_DIRPPK"], "C:\"C:\\PPK\"");  // A's change stays
    EXPECT_EQ(s["KDU_NRPPPK"], "L:.F.");
    EXPECT_EQ(s["KDU_FILE"], "C:\"x.kdu\"");  // not this screen's: as the store held it
}

// Two processes save different parameters at the same time, many times: under the store's lock
// neither save loses the other's value (each reads the store after the other's last write).
TEST_F(ParamStore, SavesOfTwoProcessesAtOnceLoseNothing) {
    vc.keys("{Ctrl+W}");
    xb::call("EDYC_PARAM");
    constexpr int kRounds = 40;
    auto station = [&](const char* name, xbtest::Channel& ch) {
        return [&ch, name] {
            ch.wait_parent();
            for (int i = 1; i <= kRounds; ++i) {
                xb::set_var(name, xb::Value(i));
                if (!viadur::save_parameter_keys({name})) return 1;
                // What this process saved is in the store until it saves again.
                std::string stored_name = xb::upper_ascii(std::string(name).substr(0, 10));
                for (const auto& e : xb::read_memory_file(viadur::parameter_store()))
                    if (e.name == stored_name && e.value.as_int() != i) return 2;
            }
            return 0;
        };
    };
    xbtest::Channel a, b;
    pid_t pa = xbtest::spawn(station("kdu_lszczwar", a));
    pid_t pb = xbtest::spawn(station("kdu_dni", b));
    a.tell_child();
    b.tell_child();
    EXPECT_EQ(xbtest::join(pa), 0);
    EXPECT_EQ(xbtest::join(pb), 0);
    auto s = stored();
    EXPECT_EQ(s["KDU_LSZCZW"], "N:" + std::to_string(kRounds));
    EXPECT_EQ(s["KDU_DNI"], "N:" + std::to_string(kRounds));
}

TEST_F(ParamStore, ALockHeldTooLongIsToldAndNothingIsWritten) {
    vc.keys("{Ctrl+W}");
    xb::call("EDYC_PARAM");
    std::string before = file_bytes(store());
    xbtest::Channel ch;
    pid_t holder = xbtest::hold_first_byte(inst() + "kedupar.lck", ch);
    xbtest::ScopedFunction kom3("KOM3", viadurtest::lines_kom3);
    g_kom3_lines.clear();
    xb::set_var("kdu_dni", xb::Value(9));
    EXPECT_FALSE(viadur::save_parameter_keys({"kdu_dni"}));
    ch.tell_child();
    EXPECT_EQ(xbtest::join(holder), 0);
    ASSERT_EQ(g_kom3_lines.size(), 1u);
    EXPECT_EQ(g_kom3_lines[0][0], "Plik kedupar.xpf zapisuje teraz inne stanowisko - parametro`w nie zapisano.");
    EXPECT_EQ(file_bytes(store()), before);
    // Released: the save goes through.
    EXPECT_TRUE(viadur::save_parameter_keys({"kdu_dni"}));
    EXPECT_EQ(stored()["KDU_DNI"], "N:9");
}

// ---- a damaged store ----------------------------------------------------------------------------

TEST_F(ParamStore, ReadableEntriesAreTheWholeOnesBeforeTheDamage) {
    xb::write_memory_file(store(), {{"KDU_A", xb::Value("abc")},
                                    {"KDU_B", xb::Value(7)},
                                    {"KDU_C", xb::Value(true)},
                                    {"KDU_D", xb::Value::date(xb::ymd_to_jd(2024, 2, 29))}});
    const std::string whole = file_bytes(store());
    // Entries: 32 + 4, 32 + 8, 32 + 1, 32 + 8 bytes, then the end mark.
    const size_t a = 36, b = a + 40, c = b + 33, d = c + 40;
    ASSERT_EQ(whole.size(), d + 1);
    struct Case {
        std::string bytes;
        size_t readable;
    } cases[] = {
        {whole, 4},
        {whole.substr(0, d), 4},          // the end mark missing
        {whole.substr(0, d - 1), 3},      // the last date cut short
        {whole.substr(0, c + 20), 3},     // a header cut short
        {whole.substr(0, b + 5), 2},
        {whole.substr(0, a - 1), 0},      // the first text without its closing NUL
        {std::string(), 0},
        {whole.substr(0, a) + std::string(40, '\xFF') + whole.substr(b), 1},  // garbage in the middle
    };
    // A logical that is neither 0 nor 1 ends what can be read.
    std::string bad_logical = whole;
    bad_logical[b + 32] = 5;
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2.bytes.size());
        auto entries = viadur::readable_parameter_entries(c2.bytes);
        ASSERT_EQ(entries.size(), c2.readable);
        const char* names[] = {"KDU_A", "KDU_B", "KDU_C", "KDU_D"};
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].name, names[i]);
    }
    EXPECT_EQ(viadur::readable_parameter_entries(bad_logical).size(), 2u);
    EXPECT_EQ(xb::canonical(viadur::readable_parameter_entries(whole)[3].value), "D:2024-02-29");
}

TEST_F(ParamStore, DamagedStoreIsCopiedAndWhatCouldBeReadIsKept) {
    xb::write_memory_file(store(), {{"KDU_BANKI", xb::Value(true)},
                                    {"KDU_DIR", xb::Value("C:\\KEDU")},
                                    {"KDU_LSZCZW", xb::Value(7)},
                                    {"KDU_ZUANIP", xb::Value(true)}});
    std::string whole = file_bytes(store());
    const std::string damaged = whole.substr(0, whole.size() - 4);  // the last entry cut short
    xbtest::write_file(store(), damaged);

    // Start-up tells and keeps the defaults (a message window, left with a key).
    xb::Frame station;
    viadur::declare_program_variables();
    xbtest::ScopedFunction kom3("KOM3", viadurtest::lines_kom3);
    g_kom3_lines.clear();
    viadur::restore_parameters();
    ASSERT_EQ(g_kom3_lines.size(), 1u);
    EXPECT_EQ(canon("KDU_BANKI"), "L:.F.");
    // The program-parameter screen saves option 2: the store is rewritten with the values it
    // could still give (they differ from what this run read, so they stay), the change, and the
    // values the screen showed for the rest; the damaged file stays beside it, named in the
    // message.
    g_kom3_lines.clear();
    vc.keys("{Down}{Space}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(vc.pending(), 0u);
    ASSERT_EQ(g_kom3_lines.size(), 1u);
    ASSERT_EQ(g_kom3_lines[0].size(), 2u);
    EXPECT_EQ(g_kom3_lines[0][0], "Plik kedupar.xpf byl` uszkodzony - jego kopia to kedupar.bad.");
    EXPECT_EQ(g_kom3_lines[0][1].rfind("Zachowano wartos`ci, kto`re dal`o sie` z niego odczytac` (", 0), 0u)
        << g_kom3_lines[0][1];
    EXPECT_EQ(file_bytes(inst() + "kedupar.bad"), damaged);
    auto s = stored();
    EXPECT_EQ(s["KDU_BANKI"], "L:.T.");  // read from the damaged file, kept
    EXPECT_EQ(s["KDU_DIR"], "C:\"C:\\KEDU\"");
    EXPECT_EQ(s["KDU_LSZCZW"], "N:7");
    EXPECT_EQ(s["KDU_ZUANIP"], "L:.F.");  // cut short: saved as the screen showed it (its default)
    EXPECT_EQ(s["KDU_ADR"], "L:.T.");
    EXPECT_EQ(s["KDU_KOD140"], "L:.F.");

    // Damaged again: the first copy stays, the second gets a name of its own; the PPK screen
    // saves the same way.
    const std::string again = file_bytes(store()).substr(0, 50);
    xbtest::write_file(store(), again);
    g_kom3_lines.clear();
    vc.keys("{Ctrl+Y}D:\\PPK{F10}");
    xb::call("PAR_PPK");
    ASSERT_EQ(g_kom3_lines.size(), 2u);  // the store could not be read, then the copy
    EXPECT_EQ(g_kom3_lines[1][0], "Plik kedupar.xpf byl` uszkodzony - jego kopia to kedupar.b01.");
    EXPECT_EQ(file_bytes(inst() + "kedupar.bad"), damaged);
    EXPECT_EQ(file_bytes(inst() + "kedupar.b01"), again);
    s = stored();
    EXPECT_EQ(s["KDU_BANKI"], "L:.T.");  // the first entry was whole
    EXPECT_EQ(s["KDU_DIRPPK"], "C:\"D:\\PPK\"");
}

TEST_F(ParamStore, AStoreThatCannotBeReadIsNotReplaced) {
    write_store({{"KDU_BANKI", xb::Value(true)}});
    std::string before = file_bytes(store());
    // The lock file may be opened by anyone; the store by no one.  The save runs in a process
    // of an ordinary user (root reads every file whatever its permissions).
    { std::ofstream(inst() + "kedupar.lck"); }
    std::filesystem::permissions(inst() + "kedupar.lck", std::filesystem::perms::all);
    std::filesystem::permissions(store(), std::filesystem::perms::none);
    xbtest::ScopedFunction kom3("KOM3", viadurtest::lines_kom3);
    pid_t pid = xbtest::spawn([&] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
        g_kom3_lines.clear();
        xb::set_var("kdu_dni", xb::Value(4));
        if (viadur::save_parameter_keys({"kdu_dni"})) return 1;
        if (g_kom3_lines.size() != 1) return 2;
        if (g_kom3_lines[0][0].rfind("Nie mox`na odczytac` pliku kedupar.xpf - parametro`w nie zapisano", 0) != 0)
            return 3;
        return 0;
    });
    EXPECT_EQ(xbtest::join(pid), 0);
    std::filesystem::permissions(store(), std::filesystem::perms::owner_all);
    EXPECT_EQ(file_bytes(store()), before);
    EXPECT_FALSE(std::filesystem::exists(inst() + "kedupar.bad"));
}

}  // namespace
