// The personnel data-item editor family: the conversions and checks of the vacation items, the
// range check, and the editor ED_DANYCH on the virtual console, opened as the suite would open
// it: over the demo installation with a data set of its own that holds a surname (MAIN), a PESEL
// and a leave amount (MAIN_2), a department from the dictionary, a family member's surname (a
// multi-valued table), a payroll input item and an archived payroll item.
#include <string>
#include <vector>

#include "personnel_sets/ed_danych.h"
#include "screens_fixture.h"
#include "xb/stdfn.h"

namespace {

using scrtest::ScreenTest;
namespace ed = viadur::ed;

// Uses the plain screen fixture; the function tests call the ed functions and the registered
// routines directly and share the fixture's virtual console for any messages they raise.
class EdFunctions : public ScreenTest {};

TEST_F(EdFunctions, HoursAndMinutesConversions) {
    // Each case gives a minute count, the flag, the picture and the text the test expects
    // na_godziny to return for them.
    struct Case {
        double minutes;
        bool flag;
        const char* picture;
        const char* shown;
    } cases[] = {{750, true, "999:99", " 12:30"}, {30, true, "999:99", "  0:30"}, {0, true, "999:99", "  0:00"},
                 {750, false, "999", " 12"},      {0, false, "999", "  0"}};
    // With the flag on and picture "999:99", 750 minutes becomes 12 hours and 30 minutes
    // (12*60+30), shown as " 12:30"; with the flag off and picture "999", the same 750 minutes
    // gives only the hours, " 12".
    for (const auto& c : cases)
        EXPECT_EQ(ed::na_godziny(c.minutes, xb::Value(c.picture), xb::Value(c.flag)).as_text(), c.shown) << c.minutes;
    // With an empty picture the test expects the minutes back unchanged as a number, not as text.
    xb::Value number = ed::na_godziny(30, xb::Value(), xb::Value(true));
    EXPECT_TRUE(number.is_number());
    EXPECT_EQ(number.as_num(), 30);

    // wz_roz_ur 2 makes na_minuty read hours and minutes; the later set_var to 1 switches to hours
    // only, as the " 12" case shows.
    xb::declare_private("wz_roz_ur", xb::Value(2));
    EXPECT_EQ(ed::na_minuty(xb::Value(" 12:30")), 750);
    // A blank minute digit reads as 5 minutes, so the result is 12*60+5 = 725; the next case shows
    // 60 minutes is added as is (720+60 = 780) rather than refused.
    EXPECT_EQ(ed::na_minuty(xb::Value(" 12: 5")), 725);
    EXPECT_EQ(ed::na_minuty(xb::Value("12:60")), 780);
    // A number 1230 is read as 12:30, giving 750 minutes, like the text form.
    EXPECT_EQ(ed::na_minuty(xb::Value(1230)), 750);
    xb::set_var("wz_roz_ur", xb::Value(1));
    EXPECT_EQ(ed::na_minuty(xb::Value(" 12")), 720);
    // The same conversion through the registered name, to show the routine can be reached by call
    // as well as directly.
    EXPECT_EQ(xb::call("NA_MINUTY", {xb::Value("12")}).as_num(), 720);
}

TEST_F(EdFunctions, MinutesAndLeaveChecks) {
    xb::declare_private("wz_roz_ur", xb::Value(2));
    // Queued ahead so that each message the checks below show is answered and none of them waits
    // for a key.
    vc.keys("{Enter}{Enter}{Enter}{Enter}");  // the messages
    EXPECT_TRUE(ed::popr_czas(xb::Value(" 12:60"), "999:99"));
    // With wz_roz_ur 2 and a minutes part in the picture, minutes above 60 are refused; a picture
    // without minutes accepts the same text.
    EXPECT_FALSE(ed::popr_czas(xb::Value(" 12:61"), "999:99"));
    EXPECT_TRUE(ed::popr_czas(xb::Value(" 12:61"), "999"));
    xb::set_var("wz_roz_ur", xb::Value(1));
    EXPECT_TRUE(ed::popr_czas(xb::Value(" 12:61"), "999:99"));
    // The extra argument turns the check strict, so 61 minutes is refused even in hours-only mode.
    EXPECT_FALSE(ed::popr_czas(xb::Value(" 12:61"), "999:99", true));

    // A negative amount is refused before MAIN_2 is even open.
    EXPECT_FALSE(ed::poprawna_du("U_BP_1", -2));
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("MAIN_2"), xb::Value("S")}).as_logical(false));
    xb::WorkArea& m2 = *xb::find_area("main_2");
    m2.go_top();
    ASSERT_TRUE(m2.rlock());
    // The test expects the sum of these two values, 300+180 = 480, to be the highest U_ZP_1
    // accepted; 481 is refused while U_BP_1 at 481 passes.
    m2.put("u_zdp_1", xb::Value(300));
    m2.put("u_zp_1", xb::Value(180));
    EXPECT_TRUE(ed::poprawna_du("U_ZP_1", 480));
    EXPECT_FALSE(ed::poprawna_du("U_ZP_1", 481));
    EXPECT_TRUE(ed::poprawna_du("U_BP_1", 481));
    // rozmiar_pola tests the digit count against the width: eight digits fit 8, nine do not.
    EXPECT_TRUE(ed::rozmiar_pola(12345678, 8));
    EXPECT_FALSE(ed::rozmiar_pola(123456789, 8));
    // Releases the lock taken above so later tests can write the record.
    m2.unlock_all();
}

TEST_F(EdFunctions, AdditionalDataPanel) {
    // Employee 1: active, department D01, position S01; employee 2: D02, S02.
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("MAIN"), xb::Value("S")}).as_logical(false));
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("SLOWNIK"), xb::Value("S")}).as_logical(false));
    xb::WorkArea& m = *xb::find_area("main");
    // Order 1 of MAIN is searched by the employee number as a five-character, right-aligned key.
    m.set_order(1);
    ASSERT_TRUE(m.seek(xb::Value("    2")));
    xb::WorkArea& sl = *xb::find_area("sl");
    sl.set_order(2);
    sl.go_top();
    // The dictionary's order and record are saved so the test can check that DANE_DODATKOWE puts
    // them back.
    const uint32_t sl_rec = sl.recno();
    xb::select_area(m.number());
    // tbl lists the names to show and liczba_s their count; "brak_pola" names no field of MAIN, so
    // its row must stay blank.
    xb::declare_private("tbl", xb::Value::array({xb::Value("SL_DZIAL"), xb::Value("brak_pola"), xb::Value("sl_stanow")}));
    xb::declare_private("liczba_s", xb::Value(3));
    // The whole screen is filled with dots first, so every cell the panel does not write stays
    // visible as a dot.
    for (int r = 0; r < 25; ++r) xb::con::put_text(r, 0, std::string(80, '.'), 0x07);
    // With top 5 and left 10 the panel writes at row 7, column 12, then every third row: 7, 10,
    // 13, 16.
    xb::call("DANE_DODATKOWE", {xb::Value(5), xb::Value(10)});
    // Rows 7, 10, 13 and 16 at column 12, 14 columns each: the status, then one name per field
    // (a name that is no field of MAIN leaves its row blank; a longer name is fitted).
    EXPECT_EQ(vc.cells_text(7, 11, 26), "." + std::string("Zatrudniony   ") + ".");
    // The name is cut to 14 columns; "ł" is two bytes in UTF-8, so 16 bytes cover the 14 cells
    // plus the dot at column 26.
    EXPECT_EQ(vc.row_utf8(10).substr(12, 16), "Serwis i usług.");
    EXPECT_EQ(vc.cells_text(13, 12, 25), std::string(14, ' '));
    EXPECT_EQ(vc.cells_text(16, 12, 25), "Technik serwis");
    EXPECT_EQ(vc.cells_text(8, 12, 25), std::string(14, '.'));  // rows between stay
    // The call must leave the current area, the dictionary's order and its record as it found
    // them.
    EXPECT_EQ(xb::current_area_number(), m.number());
    EXPECT_EQ(sl.order_index(), 2);
    EXPECT_EQ(sl.recno(), sl_rec);

    // Without the caller's variables: the status alone; no error.
    xb::Frame inner;
    xb::declare_private("tbl");
    xb::declare_private("liczba_s");
    m.seek(xb::Value("    1"));
    // At top 0 and left 60 the status lands on row 2, column 62; row 5, where the first name would
    // go, keeps its dots.
    xb::call("DANE_DODATKOWE", {xb::Value(0), xb::Value(60)});
    EXPECT_EQ(vc.cells_text(2, 62, 75), "Zatrudniony   ");
    EXPECT_EQ(vc.cells_text(5, 62, 75), std::string(14, '.'));
}

TEST_F(EdFunctions, RangeCheckBounds) {
    struct Case {
        double value, lo, hi;
        // Each case gives a value, its lower and upper bound, and whether poprawny_z is expected
        // to accept it without the user overriding.
        bool ok;
    } cases[] = {{5, 0, 0, true},   {2000000000, 0, 0, true}, {7, 5, 0, true},    {4, 5, 0, false},
                 {5, 1, 10, true},  {11, 1, 10, false},       {-3, -5, -1, true}, {0, -5, -1, false},
                 {-6, -5, 0, false}, {-4, -5, 0, true}};
    // From the cases: 0 as the upper bound leaves the top open (7 over 5..0 passes, -4 over -5..0
    // passes), but with both bounds 0 the test expects the largest value accepted to be
    // 2000000000.
    for (const auto& c : cases) {
        vc.clear_keys();
        // Two Enters answer the message and then the question, whose default is no, so a value out
        // of range stays refused.
        vc.keys("{Enter}{Enter}");  // the question's default answer is no
        EXPECT_EQ(ed::poprawny_z(xb::Value(c.value, 0), xb::Value(c.lo, 0), xb::Value(c.hi, 0)), c.ok)
            << c.value << " " << c.lo << " " << c.hi;
    }
    vc.clear_keys();
    vc.keys("{Enter}");
    EXPECT_FALSE(ed::poprawny_z(xb::Value(2000000001.0, 0), xb::Value(0), xb::Value(0)));
    // A knowing crossing of the bounds.
    vc.clear_keys();
    // Left moves the question to yes, so the user knowingly accepts 11 above the bound 10.
    vc.keys("{Left}{Enter}");
    EXPECT_TRUE(ed::poprawny_z(xb::Value(11), xb::Value(1), xb::Value(10)));
    // A text value is accepted against numeric bounds.
    EXPECT_TRUE(ed::poprawny_z(xb::Value("tekst"), xb::Value(1), xb::Value(10)));
}

// ---- the editor ------------------------------------------------------------------------------

class Editor : public ScreenTest {
protected:
    // Rebuilds the dictionary tables of the demo with a set of eight items, opens every table
    // ED_DANYCH uses, links them, and declares the variables the editor reads.
    void SetUp() override {
        ScreenTest::SetUp();
        // Codes 3 and 4 name no table; code 5 is KDR_RODZ with wiele set, the table holding
        // several rows per employee.
        replace("BAZY_KD.DBF", {{{"kod_b", xb::Value(1)}, {"baza", xb::Value("MAIN")}, {"opis", xb::Value("Pracownik")}},
                                {{"kod_b", xb::Value(2)}, {"baza", xb::Value("MAIN_2")}, {"opis", xb::Value("Dane osobowe")}},
                                {{"kod_b", xb::Value(3)}, {"opis", xb::Value("Dane placowe")}},
                                {{"kod_b", xb::Value(4)}, {"opis", xb::Value("Archiwum")}},
                                {{"kod_b", xb::Value(5)}, {"baza", xb::Value("KDR_RODZ")}, {"opis", xb::Value("Rodzina")},
                                 {"wiele", xb::Value(true)}}});
        // Every item built here can be edited unless the field is changed afterwards, as zablok
        // does.
        auto item = [](const char* kod, int kod_b, const char* nazwa, const char* atr, const char* typ, int len) {
            return Fields{{"kod_dk", xb::Value(kod)}, {"kod_b", xb::Value(kod_b)},     {"nazwa", xb::Value(nazwa)},
                          {"atrybut", xb::Value(atr)}, {"typ", xb::Value(typ)},        {"dlugosc", xb::Value(len)},
                          {"edycja", xb::Value(true)}};
        };
        // A three-character department taken from the dictionary, kind "D".
        Fields dzial = item("K03", 1, "Dzial", "SL_DZIAL", "C", 3);
        dzial["slownik"] = xb::Value(true);
        dzial["kod_slow"] = xb::Value("D");
        dzial["typ_sl"] = xb::Value("1");
        Fields premia = item("A2 ", 3, "Premia", "", "N", 0);
        // The picture is stored as a quoted expression, so it is evaluated to the picture text.
        premia["szablon"] = xb::Value("\"999999.99\"");
        Fields urlop = item("K04", 2, "Urlop biez. pobrany", "U_BP_1", "N", 7);
        urlop["szablon"] = xb::Value("\"999:99\"");
        Fields arch = item("A1 ", 4, "Zasadnicze 3 mies.", "", "N", 0);
        // A lower range of 2 and an upper range of 0 for the archived payroll item.
        arch["zakres_d"] = xb::Value(2);
        arch["zakres_g"] = xb::Value(0);
        Fields zablok = item("K06", 2, "Plec", "PLEC", "C", 1);
        // The one item that may not be edited; placed last in the set.
        zablok["edycja"] = xb::Value(false);
        replace("DANE_KD.DBF", {item("K01", 1, "Nazwisko", "NAZWISKO", "C", 20), item("K02", 2, "PESEL", "NR_PESEL", "C", 11),
                                dzial, urlop,
                                item("K05", 5, "Nazwisko czl. rodziny", "NAZWISKO", "C", 20), premia, arch, zablok});
        replace("ZESTAWY.DBF", {{{"kod_zs", xb::Value(9)}, {"nazwa", xb::Value("Kadry testowe")}, {"poziom_up", xb::Value(1)}}});
        std::vector<Fields> set;
        int np = 0;
        // Positions follow this list, so on screen Nazwisko is first, PESEL one Down, the
        // department two, the leave amount three, the family surname four, Premia five, the
        // archived item six, and K06 is reached with Ctrl+PgDn.
        for (const char* k : {"K01", "K02", "K03", "K04", "K05", "A2 ", "A1 ", "K06"})
            set.push_back({{"kod_zs", xb::Value(9)}, {"np", xb::Value(++np)}, {"kod_dk", xb::Value(k)}});
        replace("ZEST_DK.DBF", set);

        bool opened = false;
        // Opening may stop for a key the script does not hold; the exception is swallowed and the
        // assertion then shows the screen.
        try {
            opened = xb::call("_OPEN", {xb::Value("MAIN | MAIN_2 | ZESTAWY | ZEST_DK | DANE_KD | BAZY_KD | DANEPLAC | "
                                                  "KEDUMAIN | SLOWNIK | DANE_WE | ARCHIW | KDR_RODZ"),
                                        xb::Value("SSSSSSSSSSSS")})
                         .as_logical(false);
        } catch (const xb::con::KeysExhausted&) {
        }
        ASSERT_TRUE(opened) << vc.text();
        xb::WorkArea& m = area("main");
        m.set_order(1);
        // Both relations follow MAIN by nr_prac, so moving to another employee moves MAIN_2 and
        // the family table with it.
        m.set_relation(area("main_2").number(), xb::Condition::from(xb::Value("nr_prac")));
        m.set_relation(area("kdr_rodz").number(), xb::Condition::from(xb::Value("nr_prac")));
        area("bazy_kd").set_order(1);
        // Each item's record in DANE_KD positions BAZY_KD on its table code.
        area("dane_kd").set_relation(area("bazy_kd").number(), xb::Condition::from(xb::Value("kod_b")));
        area("daneplac").set_order(2);
        area("zestawy").go_top();
        xb::declare_private("kod_zestawu", xb::Value(9));
        xb::declare_private("czy_pseudo", xb::Value(false));
        xb::declare_private("czy_kedu", xb::Value(true));
        xb::declare_private("kdu_dok1", xb::Value("DOWOD"));
        xb::declare_private("kdu_dok2", xb::Value("PASZPORT"));
        xb::declare_private("getList", xb::Value::array({}));
        xb::declare_private("symb_ua", xb::Value::array({}));
        xb::declare_private("wz_nomin", xb::Value("8:00"));
        // Hours and minutes, as in the function tests; the leave item is read through this.
        xb::declare_private("wz_roz_ur", xb::Value(2));
        xb::declare_private("wz_url_godz", xb::Value(true));
        // The status is a position in this list minus one: 1 is "Zatrudniony", 0 "Zwolniony".
        xb::declare_private("tstatus", xb::Value::array({xb::Value("Zwolniony"), xb::Value("Zatrudniony"), xb::Value("Urlop wych.")}));
        xb::declare_private("wskstatus", xb::Value(1));
        xb::declare_private("pustykod", xb::Value("   "));
        xb::select_area(m.number());
        m.go_top();
    }

    using Fields = std::map<std::string, xb::Value>;
    xb::WorkArea& area(const char* alias) { return *xb::find_area(alias); }
    void replace(const std::string& file, const std::vector<Fields>& rows) {
        with_table(file, [&](xb::WorkArea& w) {
            // Natural order so the loop walks every record once while deleting.
            w.set_order(0);
            for (w.go_top(); !w.eof(); w.skip(1)) {
                ASSERT_TRUE(w.rlock());
                w.delete_record();
            }
            for (const auto& r : rows) {
                ASSERT_TRUE(w.append_blank());
                for (const auto& [f, v] : r) w.put(f, v);
            }
        });
    }
    // Runs the editor with a key script; stopped_ is true when the script ran out, meaning the
    // editor was still open at that point.
    void run(const std::string& keys) {
        vc.keys(keys);
        stopped_ = false;
        try {
            xb::call("ED_DANYCH");
        } catch (const xb::con::KeysExhausted&) {
            stopped_ = true;
        }
    }
    std::string value_on(const char* item) {
        auto [r, c] = vc.find(item);
        return r < 0 ? std::string("<none>") : xb::cp::to_utf8(vc.cells_text(r, 38, 77), xb::cp::CodePage::Mazovia);
    }
    // The file of an open table, relative to the installation.
    std::string file_of(const char* alias) { return xb::find_area(alias)->file().path().substr(inst().size()); }
    // The change log of the employee's earlier PESEL and surname values.
    std::string kedumain() { return file_of("kedumain"); }
    // The live family rows of an employee: their surnames.
    std::vector<std::string> family(const std::string& nr) {
        std::vector<std::string> out;
        // rows_of returns "nr_prac|nazwisko" strings, so the prefix test selects this employee and
        // the rest is the surname.
        for (const auto& r : rows_of(file_of("kdr_rodz"), {"nr_prac", "nazwisko"}))
            if (r.rfind(nr + "|", 0) == 0) out.push_back(r.substr(nr.size() + 1));
        return out;
    }
    bool stopped_ = false;
};

TEST_F(Editor, ShowsTheEmployeeAndTheValuesOfTheSet) {
    // An empty script stops the editor on its first screen, leaving it to be inspected.
    run("");
    ASSERT_TRUE(stopped_);
    xb::WorkArea& m = area("main");
    EXPECT_TRUE(on_screen("Kadry testowe")) << vc.text();
    EXPECT_TRUE(on_screen(m.get("nazwisko").as_text().substr(0, 8)));
    EXPECT_NE(value_on("PESEL").find(area("main_2").get("nr_pesel").as_text()), std::string::npos) << vc.text();
    // The multi-valued item shows no value but the note that its values form a list.
    EXPECT_NE(value_on("Nazwisko czl").find("według listy"), std::string::npos) << vc.text();
    EXPECT_NE(value_on("Zasadnicze 3").find("."), std::string::npos) << vc.text();
}

TEST_F(Editor, SingleValueEntryRecordsThePreviousValue) {
    xb::WorkArea& m2 = area("main_2");
    const std::string nr = area("main").get("nr_prac").as_text();
    const std::string old = m2.get("nr_pesel").as_text();
    const auto kedu_before = rows_of(kedumain(), {"nr_prac", "old_pesel", "old_naz"});
    // Esc in the field changes and records nothing.
    run("{Down}{Enter}{Ctrl+Y}4405{Esc}{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    EXPECT_EQ(rows_of(kedumain(), {"nr_prac", "old_pesel", "old_naz"}), kedu_before);
    m2.skip(0);
    EXPECT_EQ(m2.get("nr_pesel").as_text(), old);
    // A valid PESEL is stored; the old one goes into the employee's new KEDUMAIN row.
    run("{Down}{Enter}{Ctrl+Y}44051401458{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    m2.skip(0);
    EXPECT_EQ(m2.get("nr_pesel").as_text(), "44051401458");
    auto kedu = rows_of(kedumain(), {"nr_prac", "old_pesel", "old_naz"});
    ASSERT_EQ(kedu.size(), kedu_before.size() + 1);
    // The new row carries the old PESEL and an empty old surname, as only the PESEL changed.
    EXPECT_EQ(kedu.back(), nr + "|" + old + "|");
    // An empty surname is refused before anything is recorded.
    run("{Enter}{Ctrl+Y}{Enter}{Enter}{Esc}");
    EXPECT_EQ(rows_of(kedumain(), {"nr_prac", "old_pesel", "old_naz"}), kedu);
    EXPECT_NE(xb::alltrim(area("main").get("nazwisko").as_text()), "");
}

TEST_F(Editor, TypedLetterStartsTheEntryAndARefusedOneDoesNotLeak) {
    // The last item may not be edited: the letter is refused and not read later.
    run("{Ctrl+PgDn}x{Enter}{Ctrl+PgUp}{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    // Stopping right after the letter leaves its refusal message on screen.
    run("{Ctrl+PgDn}x");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Edycja wybranej danej kadrowej jest zabroniona !")));
    // A letter on the surname starts its entry.
    run("{Enter}{Ctrl+Y}{Esc}Kowal{Ctrl+Y}{Esc}");  // nothing stored
    // The typed letters begin the entry and Enter stores it; Esc leaves the editor.
    run("Kowalski{Enter}{Esc}");
    area("main").skip(0);
    EXPECT_EQ(xb::alltrim(area("main").get("nazwisko").as_text()), "Kowalski");
}

TEST_F(Editor, PayrollInputValueIsSavedOnce) {
    // Five Downs reach Premia; Enter stores 250 in DANE_WE.
    run("{Down*5}{Enter}{Ctrl+Y}250{Enter}{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    const std::string nr = area("main").get("nr_prac").as_text();
    // Exactly one row is expected, with the value kept in the item's two decimals.
    EXPECT_EQ(rows_of("FIRMA01/DANE_WE.DBF", {"nr_prac", "kod", "wartosc"}), (std::vector<std::string>{nr + "|A2|N:250.00"}));
    // Walking to the next employee and back reads the saved value.
    run("{Right}{Left}");
    EXPECT_NE(value_on("Premia").find("250.00"), std::string::npos) << vc.text();
}

TEST_F(Editor, VacationItemInHoursAndMinutesMovesTheBalance) {
    xb::WorkArea& m2 = area("main_2");
    // 750 minutes, 12:30, taken; 1000 still due.
    ASSERT_TRUE(m2.rlock());
    m2.put("u_bp_1", xb::Value(750));
    m2.put("u_bdp_1", xb::Value(1000));
    m2.commit();
    m2.unlock_all();
    run("");
    EXPECT_NE(value_on("Urlop biez").find(" 12:30"), std::string::npos) << vc.text();
    // Five digits fill "999:99", giving 13:15, which is 795 minutes.
    run("{Down*3}{Enter}{Ctrl+Y}01315{Esc}");  // 13:15, the full field ends the entry
    ASSERT_FALSE(stopped_) << vc.text();
    m2.skip(0);
    EXPECT_EQ(m2.get("u_bp_1").as_num(), 795);
    // The balance falls by the same 45 minutes the taken amount rose (795-750), from 1000 to 955.
    EXPECT_EQ(m2.get("u_bdp_1").as_num(), 955);
    // Esc stores nothing.
    run("{Down*3}{Enter}{Ctrl+Y}001{Esc}{Esc}");
    m2.skip(0);
    EXPECT_EQ(m2.get("u_bp_1").as_num(), 795);
}

TEST_F(Editor, DismissalIsRefusedWhileTheMonthIsOpen) {
    xb::WorkArea& m = area("main");
    ASSERT_TRUE(m.rlock());
    // Employed, with the last archived month December 2025 not closed.
    m.put("status", xb::Value(1));
    m.put("stat_obl", xb::Value(0));
    m.put("mies_arc", xb::Value(12));
    m.put("rok_arc", xb::Value(2025));
    m.commit();
    m.unlock_all();
    // The list by name: Urlop wych., Zatrudniony, Zwolniony.
    run("{F3}{Ctrl+PgDn}{Enter}");
    ASSERT_TRUE(stopped_);
    EXPECT_TRUE(on_screen(data("Pracownik nie ma zamkniętego miesiąca obliczonego: "))) << vc.text();
    // The test expects the message to name 2026, the year following the archived December 2025.
    EXPECT_NE(vc.text().find("2026"), std::string::npos);
    m.skip(0);
    EXPECT_EQ(m.get("status").as_int(), 1);
    // A closed month: dismissed with the working date.
    ASSERT_TRUE(m.rlock());
    m.put("stat_obl", xb::Value(1));
    m.commit();
    m.unlock_all();
    // data_biez is the working date the editor stamps as the dismissal date.
    xb::declare_private("data_biez", xb::Value::date(xb::ymd_to_jd(2026, 6, 15)));
    // Beyond the status choice, further Enters answer the editor's questions before Esc leaves.
    run("{F3}{Ctrl+PgDn}{Enter}{Enter}{Enter}{Esc}");
    ASSERT_FALSE(stopped_) << vc.text();
    m.skip(0);
    // Status 0 is "Zwolniony", the first entry of tstatus.
    EXPECT_EQ(m.get("status").as_int(), 0);
    EXPECT_EQ(xb::dtos(m.get("data_zwol").jd()), "20260615");
}

TEST_F(Editor, MultiValuedRowsAreAddedAndAnAbandonedCopyStays) {
    const std::string nr = area("main").get("nr_prac").as_text();
    // The employee's family rows before the scripts, in table order.
    auto rows = family(nr);
    ASSERT_FALSE(rows.empty());
    // Each script adds one row at the end of the employee's rows.
    const struct {
        std::string keys;
        std::string added;
    } cases[] = {
        // A copy of the first row, its entry abandoned (Esc, "no" to going on): the copy stays.
        {"{Down*4}{Enter}{Ctrl+Ins}{Esc}{Enter}{Esc}{Esc}", rows.front()},
        // A copy whose entry is saved with a new surname.
        {"{Down*4}{Enter}{Ctrl+Ins}{Enter}{Ctrl+Y}Kopia{Enter}{Ctrl+W}{Esc}{Esc}", "Kopia"},
        // A new row saved with Ctrl+W.
        {"{Down*4}{Enter}{Ins}{Enter}Nowak{Enter}{Ctrl+W}{Esc}{Esc}", "Nowak"},
    };
    // Four Downs reach the family item; Ctrl+Ins copies the current row and Ins starts an empty
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        run(c.keys);
        ASSERT_FALSE(stopped_) << vc.text();
        auto after = family(nr);
        // Each script must add exactly one row, appended after the previous ones.
        ASSERT_EQ(after.size(), rows.size() + 1);
        EXPECT_EQ(after.back(), c.added);
        // The next case is checked against the rows left by this one.
        rows = after;
    }
}

}  // namespace
