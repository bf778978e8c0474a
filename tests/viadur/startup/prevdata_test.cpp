// The editor of previous identification data (ED_MAIN) over the demo: employees picked by name
// (qyr_alfa), KEDUMAIN rows of employees 2 ("Zawadzka", "AAB 104200") and 4 (a passport).
#include <unistd.h>

#include <string>

#include "common/tabele.h"
#include "processes.h"
#include "scoped_function.h"
#include "screens_fixture.h"

namespace {

using scrtest::ScreenTest;

class PrevData : public ScreenTest {
protected:
    std::vector<std::string> kedumain() {
        return rows_of("FIRMA01/KEDUMAIN.DBF",
                       {"nr_prac", "old_pesel", "old_nip", "old_dow", "old_pasz", "old_naz", "old_imie", "old_ur"});
    }
    void run(const char* keys) {
        vc.keys(keys);
        try {
            xb::call("ED_MAIN");
        } catch (const xb::con::KeysExhausted&) {
            ADD_FAILURE() << "stopped with the screen:\n" << xb::cp::to_utf8(vc.text(), xb::cp::CodePage::Mazovia);
        }
        EXPECT_EQ(vc.pending(), 0u);
    }
};

TEST_F(PrevData, ScreenOfTheChosenEmployee) {
    vc.keys("Kowalski{Enter}");
    EXPECT_THROW(xb::call("ED_MAIN"), xb::con::KeysExhausted);
    EXPECT_NE(row(0).find("Edycja nieaktualnych danych pracownika"), std::string::npos);
    EXPECT_NE(row(4).find("Poprzednie dane identyfikacyjne"), std::string::npos);
    EXPECT_NE(row(6).find("Pracownik:  Kowalski Jan     Nr     1"), std::string::npos) << row(6);
    EXPECT_NE(row(8).find("Poprzedni nr PESEL:"), std::string::npos);
    EXPECT_NE(row(13).find("Poprzednie imię:"), std::string::npos) << row(13);
    EXPECT_NE(row(17).find("od aktualnej - mogą pozostać puste."), std::string::npos);
    EXPECT_EQ(vc.cursor_row(), 8);
    EXPECT_EQ(vc.cursor_col(), 5 + 19 + 1);
}

TEST_F(PrevData, ChoosingAnEmployeeMakesTheRowAndWhatIsTypedIsWritten) {
    const std::string pesel = suite::pesel_for(1975, 3, 14, 7, false);
    auto before = kedumain();
    // Chosen and left at once: a new row holding only the employee's number.
    run("Kowalski{Enter}{Esc}");
    auto rows = kedumain();
    ASSERT_EQ(rows.size(), before.size() + 1);
    EXPECT_EQ(rows.back(), "    1|||||||D:");
    // Each field left with a change is written into that row, also when the screen is left with
    // Esc later.
    run(("Kowalski{Enter}" + pesel + "{Down*2}EA1234567{Enter}Kowal{Enter}{Esc}").c_str());
    rows = kedumain();
    ASSERT_EQ(rows.size(), before.size() + 1);
    EXPECT_EQ(rows.back(), "    1|" + pesel + "|||EA1234567|Kowal||D:");
    // Changed again in place (the date through its picture).
    run("Kowalski{Enter}{Down*6}14031975");
    rows = kedumain();
    ASSERT_EQ(rows.size(), before.size() + 1);
    EXPECT_EQ(rows.back(), "    1|" + pesel + "|||EA1234567|Kowal||D:1975-03-14");
    // An existing row keeps the fields not touched.
    run("Nowak{Enter}{Down*5}Ewa{Ctrl+W}");
    bool found = false;
    for (const auto& r : kedumain())
        if (r.rfind("    2|", 0) == 0) {
            found = true;
            EXPECT_EQ(r, "    2|||AAB 104200||Zawadzka|Ewa|D:");
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(kedumain().size(), before.size() + 1);
}

// The fields take any value: a PESEL or NIP with letters, a wrong check digit, a blanked value;
// nothing is asked and nothing refused.
TEST_F(PrevData, FieldsTakeAnyValue) {
    std::string bad = suite::pesel_for(1980, 1, 2, 3, true);
    bad[10] = char('0' + (bad[10] - '0' + 1) % 10);
    struct Case {
        std::string keys;
        std::string row;
    } cases[] = {
        {"Kowalski{Enter}abc123x{Enter}NIP 525x{Ctrl+W}", "    1|abc123x|NIP 525x|||||D:"},
        // Full fields: the typing runs on into the next field.
        {"Kowalski{Enter}{Ctrl+Y}" + bad + "{Ctrl+Y}525-000-00-01{Ctrl+W}", "    1|" + bad + "|525-000-00-01|||||D:"},
        {"Kowalski{Enter}{Ctrl+Y}{Enter}{Ctrl+Y}{Ctrl+W}", "    1|||||||D:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        run(c.keys.c_str());
        EXPECT_EQ(kedumain().back(), c.row);
        EXPECT_FALSE(on_screen("PESEL m")) << vc.text();
        EXPECT_FALSE(on_screen("kontroln")) << vc.text();
    }
    // A number stored with letters (written by an earlier program) edited: kept as typed.
    with_table("FIRMA01/KEDUMAIN.DBF", [](xb::WorkArea& w) {
        ASSERT_TRUE(w.seek(xb::Value("    1")));
        ASSERT_TRUE(w.rlock());
        w.put("old_pesel", xb::Value("abc12345678"));
    });
    run("Kowalski{Enter}{End}9{Ctrl+W}");
    EXPECT_EQ(kedumain().back(), "    1|abc12345679||||||D:");
}

TEST_F(PrevData, RefusalsAndTheCallersArea) {
    xb::call("_OPEN_SET", {xb::Value("DANEPLAC"), xb::Value("S")});  // open already: stays
    xb::select_area("daneplac");
    xb::current_area().set_order(1);
    xb::current_area().go_bottom();
    uint32_t rec = xb::current_area().recno();
    // The choice given up.
    run("{Esc}");
    // The employee's row locked by another user: the library says so, the editor leaves.
    {
        OtherUser other(inst() + "FIRMA01/KEDUMAIN.DBF", [](xb::WorkArea& w) {
            w.set_order(1);
            w.seek(xb::Value("    2"));
        });
        run("Nowak{Enter}{Enter}");
    }
    EXPECT_EQ(xb::current_area_number(), xb::area_number("daneplac"));
    EXPECT_EQ(xb::current_area().order_index(), 1);
    EXPECT_EQ(xb::current_area().recno(), rec);
    EXPECT_EQ(xb::area_number("kedumain"), 0);
    EXPECT_EQ(xb::area_number("main"), 0);
}

// Another station chooses the same new employee at the same moment: it holds the lock that
// covers the making of a row while this station's choice is made, and adds the row only then.
// This station waits for that lock, seeks again and edits the row the other made.
xbtest::Channel* g_station = nullptr;
xb::NativeFn g_wyb_prac = nullptr;
xb::Value WYB_PRAC_TOLD(xb::Args& a) {
    xb::Value nr = g_wyb_prac(a);
    g_station->tell_child();  // chosen: the other station goes on with its row
    return nr;
}

TEST_F(PrevData, TwoStationsChoosingOneNewEmployeeLeaveOneRow) {
    const std::string table = inst() + "FIRMA01/KEDUMAIN.DBF";
    const size_t before = kedumain().size();
    xbtest::Channel ch;
    pid_t pid = xbtest::spawn([&] {
        viadur::LockFile making(inst() + "FIRMA01/KEDUMAIN.LCK");
        ch.tell_parent();
        if (!making.held()) return 1;
        ch.wait_parent();
        ::usleep(100000);  // this station's seek would come now, without the lock
        xb::UseOptions o;
        o.alias = "t_other";
        o.new_area = true;
        if (!xb::use_table(table, o)) return 2;
        if (!xb::current_area().append_blank({{"nr_prac", xb::Value("    1")}})) return 3;
        xb::current_area().commit();
        return 0;  // the lock goes with the process
    });
    ch.wait_child();
    xbtest::ScopedFunction pick("WYB_PRAC", WYB_PRAC_TOLD);
    g_wyb_prac = pick.previous();
    g_station = &ch;
    run("Kowalski{Enter}EA7654321{Enter}{Esc}");
    g_station = nullptr;
    ch.tell_child();  // (should the choice not have come, the other station goes on all the same)
    EXPECT_EQ(xbtest::join(pid), 0);
    auto rows = kedumain();
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.back(), "    1|EA7654321||||||D:");
}

}  // namespace

namespace {

// The payroll library's employee picker over the demo's MAIN.
class EmployeePicker : public scrtest::ScreenTest {
protected:
    std::string pick(const char* keys, bool by_name) {
        xb::set_var("qyr_alfa", xb::Value(by_name));
        vc.keys(keys);
        std::string nr = xb::call("WYB_PRAC", {xb::Value(""), -1, -1}).as_text();
        EXPECT_EQ(vc.pending(), 0u);
        return nr;
    }
};

TEST_F(EmployeePicker, ByNameOrNumberAndTheTableStaysOnTheChoice) {
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("MAIN"), xb::Value("S")}).logical());
    xb::WorkArea& m = xb::current_area();
    m.set_order(1);
    EXPECT_EQ(pick("{Enter}", true), "   11");  // Dąbrowska first by name
    EXPECT_EQ(pick("{Enter}", false), "    1");
    EXPECT_EQ(pick("Woz{Enter}", true), "   10");
    EXPECT_EQ(m.get("nazwisko").as_text().substr(0, 7), data("Woźniak"));
    EXPECT_EQ(m.order_index(), 1);  // the caller's order, on the chosen employee
    EXPECT_EQ(pick("Kowalsx{Bs}{Down}{Enter}", true), "   12");  // "Kowals": Kowalski, then Kozłowski
    EXPECT_EQ(pick("7{Enter}", false), "    7");
    EXPECT_EQ(pick("{Ctrl+PgDn}{Enter}", false), "   12");
    EXPECT_EQ(pick("{Esc}", true), "");
    // K_CLOSE: the keys that close a screen.
    for (int k : {27, 23, 301}) EXPECT_TRUE(xb::call("K_CLOSE", {k}).logical()) << k;
    for (int k : {13, -9, int('x')}) EXPECT_FALSE(xb::call("K_CLOSE", {k}).logical()) << k;
}

}  // namespace
