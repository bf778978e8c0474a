// The period browse (OKR_BROWSE) and the period editor on the virtual console over the demo's
// KEDU periods (12, by name: "Bieżące półrocze", "Bieżący kwartał", "Bieżący miesiąc", "Bieżący
// rok", "I kwartał <y-1>", "Od stycznia ...", "Ostatnie trzy miesiące", "Poprzedni kwartał",
// "Poprzedni miesiąc", "Poprzedni rok", "Rok <y>", "Trzy ostatnie miesiące roku").
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scoped_function.h"
#include "screens_fixture.h"
#include "xb/stdfn.h"

namespace {

using scrtest::ScreenTest;

class PeriodBrowse : public ScreenTest {
protected:
    // Runs the browse with a key script; a script that runs out stops it where it stands.
    void browse(const char* keys) {
        vc.keys(keys);
        try {
            xb::call("OKR_BROWSE");
        } catch (const xb::con::KeysExhausted&) {
            stopped_ = true;
            return;
        }
        stopped_ = false;
    }
    // The names the list shows (rows 5 to 13, columns 2 to 32), trimmed.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (int r = 5; r <= 13; ++r) {
            std::string name = xb::cp::to_utf8(vc.cells_text(r, 2, 32), xb::cp::CodePage::Mazovia);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (!name.empty()) out.push_back(name);
        }
        return out;
    }
    std::string detail_name() { return vc.row_utf8(16).substr(0, 60); }
    // The KEDU_OKR rows: code character, name, bounds ("*" first for deleted rows).
    std::vector<std::string> periods() { return rows_of("KEDU_OKR.DBF", {"kod_okr", "nazwa_okr", "rok_p", "mies_p", "rok_k", "mies_k"}); }
    std::string period_named(const std::string& name) {
        for (const auto& p : periods())
            if (p.find("|" + name + "|") != std::string::npos) return p;
        return "";
    }
    bool stopped_ = false;
};

TEST_F(PeriodBrowse, SelectionLimitsTheListAndEscOrAnUnknownTextKeepIt) {
    browse("{F3}Pop{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Poprzedni kwartał", "Poprzedni miesiąc", "Poprzedni rok"}));
    EXPECT_NE(detail_name().find("Nazwa okresu: Poprzedni kwartał"), std::string::npos) << detail_name();

    // Letter case does not matter; a text no name begins with gives the message and changes
    // nothing; Esc in the selection changes nothing; an empty text shows every period again.
    browse("{F3}bie{Enter}{F3}xyz{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Brak danych spełniających podany warunek selekcji !")));
    browse("{F3}bie{Enter}{F3}xyz{Enter}{Enter}{F3}Pop{Esc}");
    EXPECT_EQ(listed().size(), 4u);
    EXPECT_EQ(listed().front(), "Bieżące półrocze");
    browse("{F3}bie{Enter}{F3}{Ctrl+Y}{Enter}");
    EXPECT_EQ(listed().size(), 9u);  // a page of the whole dictionary
}

TEST_F(PeriodBrowse, TypingSeeksTheNameWithinTheSelection) {
    browse("po");
    EXPECT_NE(detail_name().find("Poprzedni kwartał"), std::string::npos) << detail_name();
    EXPECT_NE(vc.row_utf8(23).find("Wg nazwy okresu: po"), std::string::npos);
    browse("porz");  // no name begins so: the first one after it
    EXPECT_NE(detail_name().find("Rok 2026"), std::string::npos) << detail_name();
    browse("po{Bs}{Bs}t");
    EXPECT_NE(detail_name().find("Trzy ostatnie"), std::string::npos) << detail_name();
    browse("zzz");  // past the last name: the last one
    EXPECT_NE(detail_name().find("Trzy ostatnie"), std::string::npos) << detail_name();
    browse("po{F10}");
    EXPECT_NE(detail_name().find("Bieżące półrocze"), std::string::npos) << detail_name();
    // Within a selection the search stays inside it.
    browse("{F3}Po{Enter}z");
    EXPECT_NE(detail_name().find("Poprzedni rok"), std::string::npos) << detail_name();
    // In the column "Rok k." the typed text is sought as in any other.
    browse("{Right*3}po");
    EXPECT_NE(detail_name().find("Poprzedni kwartał"), std::string::npos) << detail_name();
}

TEST_F(PeriodBrowse, DeleteUnderTheBracketAndTheRecordLock) {
    // "Bieżący miesiąc" is named by two payroll-component links: refused with their count.
    browse("{Down*2}{Del}{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("wskazują go powiązania składników płacowych (2).")));
    // The semaphore held elsewhere: nothing is deleted.
    {
        int fd = ::open((inst() + "SEMAFOR.LCK").c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
        browse("{Del}{Enter}{Enter}{Esc}");
        EXPECT_FALSE(stopped_);
        ::close(fd);
    }
    // The record locked by another user: nothing is deleted.
    {
        OtherUser other(inst() + "KEDU_OKR.DBF", [](xb::WorkArea& w) {
            w.set_order(2);
            w.go_top();  // "Bieżące półrocze"
        });
        browse("{Del}{Enter}{Enter}{Esc}");
        EXPECT_FALSE(stopped_);
    }
    EXPECT_EQ(period_named("Bieżące półrocze").substr(0, 1), "\x1c");  // not deleted
    // Free: deleted, and the list goes on with the next period.
    browse("{Del}{Enter}");
    EXPECT_EQ(listed().front(), "Bieżący kwartał") << vc.text();
    EXPECT_EQ(period_named("Bieżące półrocze").substr(0, 1), "*");
    EXPECT_EQ(period_named("Bieżący miesiąc").substr(0, 1), "\x1c");
}

// The editor of a period another workstation is changing is refused, with the message in the
// screen's letters (the stored text's "x`" is "ż").
TEST_F(PeriodBrowse, EditorRefusedWhileAnotherStationChangesPeriods) {
    int fd = ::open((inst() + "SEMAFOR.LCK").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    browse("{Enter}{Enter}");
    ASSERT_TRUE(stopped_);  // the message waits for a key
    EXPECT_TRUE(on_screen(data("Inny użytkownik wprowadza zmiany - spróbuj później"))) << vc.text();
    EXPECT_FALSE(on_screen("`"));
    EXPECT_FALSE(on_screen(data("Edycja okresu")));
    // A key closes the message, and the browse goes on without the editor.
    browse("{Enter}{Enter}{Enter}{Esc}");
    EXPECT_FALSE(stopped_);
    ::close(fd);
}

// What another station does while this one asks a question (DECYZJA), before the answer.
std::function<void()> g_meanwhile;
xb::NativeFn g_decyzja = nullptr;
xb::Value DECYZJA_MEANWHILE(xb::Args& a) {
    if (g_meanwhile) std::exchange(g_meanwhile, {})();
    return g_decyzja(a);
}

// A period that another station deleted, or whose record another station gave to another
// period, while this station's list still showed it: the edit is refused with a message before
// the form opens, and nothing is written.
TEST_F(PeriodBrowse, AnEditOfAPeriodChangedAtAnotherStationIsRefused) {
    struct Case {
        const char* what;
        std::function<void(xb::WorkArea&)> change;  // on "Bieżące półrocze", locked
        const char* message;
    };
    const std::vector<Case> cases = {
        {"deleted", [](xb::WorkArea& w) { w.delete_record(); },
         "Ten wpis usunięto na innym stanowisku."},
        {"another code",
         [](xb::WorkArea& w) { w.put("kod_okr", xb::Value(std::string("\x1c\x7f"))); },
         "Ten wpis zmieniono na innym stanowisku."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases.front()) {  // each case on a fresh installation
            TearDown();
            SetUp();
        }
        xbtest::ScopedFunction ask("DECYZJA", DECYZJA_MEANWHILE);
        g_decyzja = ask.previous();
        const std::string first = data("Bieżące półrocze");
        g_meanwhile = [&] {
            with_table("KEDU_OKR.DBF", [&](xb::WorkArea& w) {
                w.set_order(0);
                bool hidden = xb::set_deleted(false);
                for (w.go_top(); !w.eof(); w.skip(1))
                    if (xb::rtrim(w.get("nazwa_okr").as_text()) == first) break;
                ASSERT_FALSE(w.eof());
                ASSERT_TRUE(w.rlock());
                c.change(w);
                xb::set_deleted(hidden);
            });
        };
        const auto before_name = period_named("Bieżące półrocze");
        browse("{Enter}{Enter}");  // edit the first period: Tak
        ASSERT_TRUE(stopped_);     // the message waits for a key
        EXPECT_TRUE(on_screen(data(c.message))) << vc.text();
        EXPECT_TRUE(on_screen(data("Nic nie zapisano.")));
        EXPECT_FALSE(on_screen(data("Edycja okresu")));
        EXPECT_NE(period_named("Bieżące półrocze"), before_name);  // as the other station left it
        // The record's lock is given back.
        with_table("KEDU_OKR.DBF", [&](xb::WorkArea& w) {
            w.set_order(0);
            bool hidden = xb::set_deleted(false);
            for (w.go_top(); !w.eof(); w.skip(1))
                if (xb::rtrim(w.get("nazwa_okr").as_text()) == first) break;
            EXPECT_TRUE(w.rlock());
            xb::set_deleted(hidden);
        });
    }
}

TEST_F(PeriodBrowse, EmptyDictionaryAsksForANewPeriod) {
    with_table("KEDU_OKR.DBF", [](xb::WorkArea& w) {
        ASSERT_TRUE(w.flock());
        for (w.go_top(); !w.eof(); w.skip(1)) w.delete_record();
    });
    // No: the browse closes.  The detail pane shows an empty name and two relative bounds.
    browse("{Esc}");
    EXPECT_FALSE(stopped_);
    browse("");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Czy dodać nowy okres ?")));
    EXPECT_TRUE(on_screen(data("Słownik okresów jest pusty.")));
    EXPECT_NE(vc.row_utf8(18).find("Miesiąc:   0"), std::string::npos) << vc.row_utf8(18);
    // Yes: the editor without a further question; cancelled, the question comes again; then a
    // period typed and written.
    browse("{Enter}{Esc}{Enter}Pierwszy{Ctrl+W}{Esc}");
    EXPECT_FALSE(stopped_);
    std::string p = period_named("Pierwszy");
    EXPECT_EQ(p.substr(0, 2), "\x1c!") << p;  // the deleted periods' codes are free again
    EXPECT_NE(p.find("|N:2026|N:1|N:2026|N:1"), std::string::npos) << p;
}

TEST_F(PeriodBrowse, CallersAreaOrderAndRecordComeBack) {
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("MAIN"), xb::Value("S")}).logical());
    xb::WorkArea& m = xb::current_area();
    m.set_order(2);
    m.go_top();
    m.skip(3);
    uint32_t rec = m.recno();
    browse("{F3}Pop{Enter}{Esc}");
    EXPECT_EQ(xb::current_area_number(), m.number());
    EXPECT_EQ(m.order_index(), 2);
    EXPECT_EQ(m.recno(), rec);
    EXPECT_EQ(xb::area_number("kedu_okr"), 0);  // opened by the browse, closed by it
    EXPECT_EQ(vc.row_text(23), "");             // the search line is gone
}

// ---- the editor ----------------------------------------------------------------------------------

class PeriodForm : public PeriodBrowse {};

TEST_F(PeriodForm, KindChangesCorrectTheBound) {
    // The start bound's fields after the kind: absolute year, month; mixed year, month;
    // relative month; special type, shift, month.  Each case ends with Ctrl+W.
    struct Case {
        const char* name;
        const char* keys;  // after the name and Enter
        const char* stored;
    } cases[] = {
        // Typed years are not checked: 0 makes the bound relative, 25 special.
        {"A0", "{Enter}0{Enter}{Ctrl+W}", "N:0|N:1|N:2026|N:1"},
        {"A25", "{Enter}25{Enter}{Ctrl+W}", "N:25|N:1|N:2026|N:1"},
        // Relative: the year becomes 0 at once.
        {"R", "{Space}{Ctrl+W}", "N:0|N:1|N:2026|N:1"},
        // Special chosen and left at once: the old values (read back as absolute).
        {"S", "{Space*3}{Ctrl+W}", "N:2026|N:1|N:2026|N:1"},
        // Special type: a year outside 10 to 39 gives the quarter, its last digit the shift.
        {"ST", "{Space*3}{Enter}{Enter}{Ctrl+W}", "N:16|N:1|N:2026|N:1"},
        {"SH", "{Space*3}{Enter}{Space}{Enter}37{Ctrl+W}", "N:23|N:7|N:2026|N:1"},
        // Mixed month 120, then relative: the month out of -99..99 becomes 0.
        {"M", "{Space*2}{Enter}{Enter}120{Up*3}{Space*3}{Ctrl+W}", "N:0|N:0|N:2026|N:1"},
        // Mixed month -2, then absolute: the month becomes 1; a year 1700 the working year.
        {"MA", "{Space*2}{Enter}1700-2{Enter}{Up*3}{Space*2}{Ctrl+W}", "N:2026|N:1|N:2026|N:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browse((std::string("{Ins}{Enter}") + c.name + "{Enter}" + c.keys + "{Esc}").c_str());
        EXPECT_FALSE(stopped_);
        std::string p = period_named(c.name);
        EXPECT_NE(p.find(std::string("|") + c.name + "|" + c.stored), std::string::npos) << p;
    }
}

TEST_F(PeriodForm, DuplicateNames) {
    // A new period with another period's name (in other letters): refused until changed.
    browse("{Ins}{Enter}poprzedni ROK{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("W bazie okresów istnieje już okres o nazwie")));
    EXPECT_TRUE(on_screen("\"poprzedni ROK\""));  // the name as typed, without the field's blanks
    browse("{Ins}{Enter}poprzedni ROK{Enter}{Enter}{Home}{Ctrl+Y}Inny{Ctrl+W}{Esc}");
    EXPECT_NE(period_named("Inny"), "");
    // An empty name is refused.
    browse("{Ins}{Enter}{Ctrl+Y}{Enter}");
    EXPECT_TRUE(on_screen(data("Nazwa okresu nie może być pusta!")));
    // The period being edited keeps its own name; another period's name is refused.
    browse("{Enter}{Enter}{Enter}{Ctrl+W}{Esc}");
    EXPECT_FALSE(stopped_);
    browse("{Enter}{Enter}{Ctrl+Y}Rok 2026{Enter}");
    EXPECT_TRUE(on_screen(data("Zmień nazwę wprowadzanego okresu na inną!")));
    // A name changed for one's own: written as typed, letters of the data's coding kept.
    vc.keys("{Enter}{Enter}{Ctrl+Y}");
    vc.type("Półrocze bieżące");
    browse("{Ctrl+W}{Esc}");
    EXPECT_NE(period_named("Półrocze bieżące"), "");
    EXPECT_EQ(period_named("Bieżące półrocze"), "");
}

TEST_F(PeriodForm, RelativeMonthRange) {
    // -99 and 99 are accepted; 100 is refused with the end bound's lines.
    browse("{Ins}{Enter}Rel{Enter}{Space}{Enter}-99{Space}{Enter}99{Ctrl+W}{Esc}");
    EXPECT_NE(period_named("Rel").find("|N:0|N:-99|N:0|N:99"), std::string::npos) << period_named("Rel");
    browse("{Ins}{Enter}Rel2{Enter}{Space}{Enter}{Enter}{Space}{Enter}100");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Wprowadzana wielkosc musi zawierać się")));
    EXPECT_TRUE(on_screen("w zakresie od -99 do 99!"));
    browse("{Ins}{Enter}Rel2{Enter}{Space}{Enter}100");
    EXPECT_TRUE(on_screen(data("Wprowadzana wielkość musi zawierać się")));
    // The month list: 9 years back is out of the range (the message, the list again); Esc
    // keeps the field; one month forward is taken.
    browse("{Ins}{Enter}Rel3{Enter}{Space}{Enter}{F2}{PgDn*9}{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Brak możliwości wybrania tego miesiąca.")));
    browse("{Ins}{Enter}Rel3{Enter}{Space}{Enter}{F2}{PgDn*9}{Enter}{Enter}{Esc}{Ctrl+W}{Esc}");
    EXPECT_NE(period_named("Rel3").find("|N:0|N:1|"), std::string::npos) << period_named("Rel3");
    browse("{Ins}{Enter}Rel4{Enter}{Space}{Enter}{F2}{Up}{Enter}{Ctrl+W}{Esc}");
    EXPECT_NE(period_named("Rel4").find("|N:0|N:0|"), std::string::npos) << period_named("Rel4");
}

TEST_F(PeriodForm, EscWritesNothingAndReleasesTheLocks) {
    auto before = periods();
    browse("{Enter}{Enter}{Ctrl+Y}Zmieniony{Enter}{Esc}{Esc}");
    EXPECT_EQ(periods(), before);
    // The record and the semaphore are free again: another user may lock them.
    with_table("KEDU_OKR.DBF", [](xb::WorkArea& w) {
        w.set_order(2);
        w.go_top();
        EXPECT_TRUE(w.rlock());
    });
    EXPECT_TRUE(xb::call("SEMAF_T", {true}).logical());
}

TEST_F(PeriodForm, ARefusedFileLockKeepsTheInput) {
    // Another user holds a record: the file lock is refused when the new period is written;
    // the user is told and comes back to the form with the name still there.
    OtherUser other(inst() + "KEDU_OKR.DBF", [](xb::WorkArea& w) { w.go_top(); });
    browse("{Ins}{Enter}Zatrzymany{Ctrl+W}{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen("Zatrzymany"));
    EXPECT_TRUE(on_screen("Nowy okres"));
    EXPECT_EQ(period_named("Zatrzymany"), "");
    other.release();
    browse("{Ins}{Enter}Zatrzymany{Ctrl+W}{Esc}");
    EXPECT_NE(period_named("Zatrzymany"), "");
}

}  // namespace
