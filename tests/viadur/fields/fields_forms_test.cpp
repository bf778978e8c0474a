// The boxes and single values of the registration and deregistration forms, the deregistration
// data check and the working-time fraction, over a personnel table of registration data built
// in code (KDR_TZGL: one row per employee, its fields named after the ids they hold).
#include "catalog/catalog.h"
#include "fields_fixture.h"
#include "run_report.h"
#include "fields/funkcje_zgl.h"
#include "xb/con/virtual.h"
#include "xb/stdfn.h"
#include "xzovant/months.h"

namespace resolver_test {
namespace {

// Each id here has a date column in KDR_TZGL named "D" plus the id, 8 wide; the fixture links the
// field to that column and clear_row empties it.
const char* const kDateIds[] = {"060002", "080002", "080004", "080008", "070001",
                                "090001", "061002", "071001", "180005", "180008",
                                "180011", "180014", "180017", "190011"};
// Each id here has a character column named "C" plus the id, 3 wide, linked and emptied the same
// way as the date ids.
const char* const kCodeIds[] = {"180006", "180009", "180012", "180015",
                                "180018", "190012", "190013", "190015"};

// Runs once during static initialisation and is true only when register_table returns an empty
// result. field_rows asserts it, so a failed registration stops the fixture instead of letting
// tests run against a missing table.
const bool kTableRegistered = [] {
    std::vector<std::string> names;  // register_table copies them
    for (const char* id : kDateIds) names.push_back(std::string("D") + id);
    for (const char* id : kCodeIds) names.push_back(std::string("C") + id);
    std::vector<suite::FieldDef> f;
    // f holds n.c_str() pointers into names, so names must not change until register_table has
    // run; nothing is appended to it after this loop.
    for (const auto& n : names)
        f.push_back({n.c_str(), n[0] == 'D' ? 'D' : 'C', n[0] == 'D' ? 8 : 3, 0});
    // ZMIANA holds the one-character change/correction marker of the registration form, and
    // ZMIANA2 holds the two-character marker of deregistration ("12", "21").
    f.push_back({"ZMIANA", 'C', 1, 0});
    f.push_back({"ZMIANA2", 'C', 2, 0});
    // NFZ holds a dictionary code such as "K07", which HealthFundCode translates through SLOWNIK.
    f.push_back({"NFZ", 'C', 3, 0});
    suite::TableDef t = suite::personnel_table("KDR_TZGL", "registration data of the tests", f);
    return suite::register_table(std::move(t)).empty();
}();

// Builds a date value from its Julian day number; day(2024, 4, 10) is the default that reg writes.
xb::Value day(int y, int m, int d) {
    return xb::Value::date(xb::ymd_to_jd(y, m, d));
}

// Fixture that links the form ids to the registration table, seeds five employees' rows, the
// dictionary and archive payroll data, and gives helpers that write the current employee's row.
class Forms : public FieldsTest {
  protected:
    // MARKNO points at KDR_NONE, which no test opens, to exercise the unopened-table path. Ids
    // 030030/030031 fall back through ZAST_AD to MAIN_2 fields, and 030031 names a field that does
    // not exist.
    void field_rows() override {
        ASSERT_TRUE(kTableRegistered);
        for (const char* id : kDateIds)
            field(id).table("KDR_TZGL", (std::string("D") + id).c_str());
        for (const char* id : kCodeIds)
            field(id).table("KDR_TZGL", (std::string("C") + id).c_str());
        field("010003").table("KDR_TZGL", "ZMIANA");
        field("170004").table("KDR_TZGL", "ZMIANA2");
        field("MARKNO").table("KDR_NONE", "ZMIANA");
        field("030040").table("KDR_TZGL", "NFZ").dict("K  ", "SK").proc("KASA_CH()");
        field("030030").table("MAIN_2", "M_ULICA").proc("ZAST_AD('MAIN_2->ULICA')");
        field("030031").table("MAIN_2", "M_MIASTO").proc("ZAST_AD('MAIN_2->NIEMA')");
        field("06-1-1").kind("PL").datum("E1 ");
        field("06-2-1").kind("PL").datum("E2 ");
        field("060001").table("KDR_ZATR", "WYMIAR").dict("W  ", "SK").proc("CZY_ULAMEK()");
        // One otherwise empty row per employee 1 to 5, so employee() can always seek a row; each
        // test fills the dates and codes it needs with reg.
        std::vector<Row> zgl;
        for (int i = 1; i <= 5; ++i) zgl.push_back({{"nr_prac", xb::Value(emp(i))}});
        ctx().write("KDR_TZGL", zgl);
        ctx().write("PRZEDS", {{{"przeds", xb::Value("    1")}, {"data_rozp", day(1995, 5, 15)}}});
        // "K  " is the dictionary the NFZ field names. K01/K07 translate to KEDU codes, and W03
        // translates to "  3  4", which DAJ_ETAT reads as 3/4.
        ctx().append("SLOWNIK", {{{"kod", xb::Value("K  ")}, {"skrot", xb::Value("NFZ")}},
                                 {{"kod", xb::Value("K01")}, {"kod_kedu", xb::Value("01R")}},
                                 {{"kod", xb::Value("K07")}, {"kod_kedu", xb::Value("07R")}},
                                 {{"kod", xb::Value("W03")}, {"kod_kedu", xb::Value("  3  4")}}});
        // Employee 5 exists only in MAIN; the address test relies on it having no MAIN_2 record.
        ctx().append("MAIN", {{{"nr_prac", xb::Value(emp(5))},
                               {"nazwisko", xb::Value("Bez")},
                               {"imie", xb::Value("Danych")},
                               {"status", xb::Value(1)}}});
        auto datum = [](int e, const char* kod, double v) {
            return Row{{"nr_prac", xb::Value(emp(e))},
                       {"kod_danej", xb::Value(kod)},
                       {"mies_biez", packed(v)},
                       {"sk_plac", xb::Value(2)}};
        };
        // E1/E2 pairs give numerator/denominator per employee: 2 has 1/2, 3 has 0/4, 4 has 3/0,
        // and 1 has none. These are the four branches WorkingTimeFraction checks.
        ctx().append("ARCHIW", {datum(2, "E1 ", 1), datum(2, "E2 ", 2), datum(3, "E1 ", 0),
                                datum(3, "E2 ", 4), datum(4, "E1 ", 3), datum(4, "E2 ", 0)});
    }
    // Order matters: the base SetUp builds the tables before they can be opened, and
    // forget_filling_date clears any filling date cached by an earlier test so DATA_WYPELN behaves
    // as on first use.
    void SetUp() override {
        FieldsTest::SetUp();
        ASSERT_TRUE(suite::open_set("KDR_TZGL | PRZEDS", "SS"));
        xb::declare_private("ktore_ub", xb::Value(""));
        xb::declare_private("ktory_zwua", xb::Value(2));
        viadur::forget_filling_date();
        employee(1);
    }
    // Besides the resolver's own positioning, seeks kdr_tzgl so that reg and put write into this
    // employee's registration row rather than wherever the table last stood.
    void employee(int i) {
        ResolverTest::employee(i);
        xb::find_area("kdr_tzgl")->seek(xb::Value(emp(i)));
    }
    // Writes a field of the employee's registration row (nil empties it).
    static void put(const char* alias, const std::string& field, const xb::Value& v) {
        xb::WorkArea& w = *xb::find_area(alias);
        ASSERT_TRUE(w.rlock());
        // The empty value follows the field's current type: a date field gets date 0 and any other
        // field gets "". This lets callers pass {} for both kinds.
        xb::Value empty = w.get(field).is_date() ? xb::Value::date(0) : xb::Value("");
        w.put(field, v.is_nil() ? empty : v);
        w.unlock_all();
    }
    // Because of the default, reg("D180017") marks a date as present with 2024-04-10, which is the
    // date WYREJ_Z_UB('D') returns in the termination test.
    static void reg(const std::string& field, const xb::Value& v = day(2024, 4, 10)) {
        put("kdr_tzgl", field, v);
    }
    // Every date and code of the employee's registration row emptied.
    static void clear_row() {
        // NFZ is not emptied here; HealthFundCode sets it in every case.
        for (const char* id : kDateIds) reg(std::string("D") + id, {});
        for (const char* id : kCodeIds) reg(std::string("C") + id, {});
        reg("ZMIANA", {});
        reg("ZMIANA2", {});
    }
    // Joins the three results, e.g. "L:.T.L:.F.L:.F." for only the first box ticked.
    static std::string boxes(const char* a, const char* b, const char* c) {
        return eval(std::string(a) + "()") + eval(std::string(b) + "()") +
               eval(std::string(c) + "()");
    }
};

TEST_F(Forms, RegistrationBoxes) {
    const std::string T = "L:.T.", F = "L:.F.";
    struct Case {
        std::vector<std::pair<const char*, xb::Value>> data;
        bool rej;         // KDU_REJ
        xb::Value kind;   // ktory_zua (NIL: undefined)
        std::string zgl;  // ZGL_SP_ZD, ZGL_SPOL, ZGL_ZDR
    } cases[] = {
        {{{"D060002", day(2024, 4, 1)}, {"D070001", day(2024, 4, 1)}}, false, 1, T + F + F},
        {{{"D060002", day(2024, 4, 1)}, {"D070001", day(2024, 3, 1)}}, true, 1, F + T + F},
        {{{"D060002", day(2024, 4, 1)}, {"D070001", day(2024, 3, 1)}}, false, 1, T + F + F},
        {{{"D080008", day(2024, 4, 1)}}, false, 1, F + T + F},
        {{{"D090001", day(2024, 4, 1)}}, false, 1, F + F + T},
        {{}, false, 1, F + F + F},
        {{{"D060002", day(2024, 4, 1)}, {"D070001", day(2024, 4, 1)}, {"D071001", day(2024, 4, 2)}},
         false,
         2,
         F + F + T},
        {{{"D061002", day(2024, 4, 1)}, {"D071001", day(2024, 4, 2)}}, false, 2, T + F + F},
        {{{"D061002", day(2024, 4, 1)}}, false, 2, F + T + F},
        {{{"D060002", day(2024, 4, 1)}, {"D071001", day(2024, 4, 2)}}, false, {}, F + T + F},
        {{{"D060002", day(2024, 4, 1)}, {"D071001", day(2024, 4, 2)}}, false, "2", F + T + F},
    };
    // n numbers the cases so a failure message says which one.
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        // Cleared per case so dates from an earlier case cannot tick a box in this one.
        clear_row();
        for (const auto& [f, v] : c.data) reg(f, v);
        xb::set_var("KDU_REJ", xb::Value(c.rej));
        // The last two cases show that an undefined ktory_zua and the character value "2" give the
        // same boxes for the same dates.
        if (c.kind.is_nil())
            xb::release_var("ktory_zua");
        else
            xb::set_var("ktory_zua", c.kind);
        // The alias check after the call requires the box functions to leave the current work area
        // as they found it.
        xb::select_area("main");
        EXPECT_EQ(boxes("ZGL_SP_ZD", "ZGL_SPOL", "ZGL_ZDR"), c.zgl) << "case " << n;
        EXPECT_EQ(xb::current_area().alias(), "MAIN");
    }
}

// Markers "1" and "2" turn all three boxes off; " ", "3" and an empty marker leave the dates to
// decide.
TEST_F(Forms, ChangeOrCorrectionMarkerSwitchesTheBoxesOff) {
    const std::string T = "L:.T.", F = "L:.F.";
    struct Case {
        const char* marker;
        std::string zgl;
    } cases[] = {
        {"2", F + F + F}, {"1", F + F + F}, {" ", T + F + F}, {"3", T + F + F}, {"", T + F + F}};
    clear_row();
    reg("D060002");
    reg("D070001");
    for (const auto& c : cases) {
        reg("ZMIANA", xb::Value(c.marker));
        EXPECT_EQ(boxes("ZGL_SP_ZD", "ZGL_SPOL", "ZGL_ZDR"), c.zgl) << "'" << c.marker << "'";
    }
    reg("ZMIANA", xb::Value("2"));
    on_row("060002");
    // Taken after on_row moves KEDUDANE, so the later comparison shows ZM_KOR_UB restores its
    // record position.
    uint32_t row = xb::find_area("kedudane")->recno();
    EXPECT_EQ(eval("ZM_KOR_UB('010003')"), "C:\"2\"");
    // ZMIANA2 "12" is returned as stored, while "21", an unknown id and a numeric argument each
    // give " ".
    reg("ZMIANA2", xb::Value("12"));
    EXPECT_EQ(eval("ZM_KOR_UB('170004')"), "C:\"12\"");
    reg("ZMIANA2", xb::Value("21"));
    EXPECT_EQ(eval("ZM_KOR_UB('170004')"), "C:\" \"");
    EXPECT_EQ(eval("ZM_KOR_UB('XXXXXX')"), "C:\" \"");
    EXPECT_EQ(eval("ZM_KOR_UB(10003)"), "C:\" \"");
    EXPECT_EQ(xb::find_area("kedudane")->recno(), row);
    // A marker naming a table the run did not open: no marker, one line per run.
    EXPECT_EQ(eval("ZM_KOR_UB('MARKNO')"), "C:\" \"");
    // The second call must not add a line: the report holds a single entry for the whole run.
    EXPECT_EQ(eval("ZM_KOR_UB('MARKNO')"), "C:\" \"");
    EXPECT_EQ(report().size(), 1u);
}

// With dates 180011 and 180017, ZMIANA2 "12" turns every box off while "21" leaves the first box
// on.
TEST_F(Forms, DeregistrationBoxes) {
    const std::string T = "L:.T.", F = "L:.F.";
    struct Case {
        std::vector<const char*> dates;
        const char* marker;
        std::string wyrej;  // WYREJ_SP_ZD, WYREJ_SPOL, WYREJ_ZDR
    } cases[] = {
        {{"D180011", "D180017"}, " ", T + F + F},
        {{"D180017"}, " ", F + F + T},
        {{"D180005"}, " ", F + T + F},
        {{"D180014"}, " ", F + T + F},
        {{}, " ", F + F + F},
        {{"D180011", "D180017"}, "12", F + F + F},
        {{"D180011", "D180017"}, "21", T + F + F},
    };
    for (const auto& c : cases) {
        clear_row();
        for (const char* d : c.dates) reg(d);
        reg("ZMIANA", xb::Value("2"));  // the ZUA marker plays no part on ZWUA
        reg("ZMIANA2", xb::Value(c.marker));
        EXPECT_EQ(boxes("WYREJ_SP_ZD", "WYREJ_SPOL", "WYREJ_ZDR"), c.wyrej)
            << c.dates.size() << c.marker;
    }
}

// The current KEDUFORM record's zn_form picks the form, and DANE_ORG_BOX('n') returns that form's
// private <form>_I0n as text: logicals become "true"/"false" and "" becomes " ". An unknown form,
// a numeric argument or box '3' give " ".
TEST_F(Forms, SectionOneBoxes) {
    struct Case {
        const char* form;
        const char* var;
        xb::Value value;
        const char* expr;
        const char* expected;
    } cases[] = {
        {"ZUA", "zua_I01", true, "DANE_ORG_BOX('1')", "C:\"true\""},
        {"ZUA", "zua_I01", false, "DANE_ORG_BOX('1')", "C:\"false\""},
        {"ZUA", "zua_I02", "", "DANE_ORG_BOX('2')", "C:\" \""},
        {"ZUA", "zua_I02", "1", "DANE_ORG_BOX('2')", "C:\"1\""},
        {"ZIUA", "ziua_I01", "2", "DANE_ORG_BOX('1')", "C:\"2\""},
        {"ZIUA", "ziua_I01", " ", "DANE_ORG_BOX('1')", "C:\" \""},
        {"ZIUA", "ziua_I01", "2", "DANE_ORG_BOX('2')", "C:\" \""},
        {"ZWUA", "zwua_I01", true, "DANE_ORG_BOX('1')", "C:\"true\""},
        {"ZWUA", "zwua_I02", false, "DANE_ORG_BOX('2')", "C:\"false\""},
        {"ZZA", "zza_I01", true, "DANE_ORG_BOX('1')", "C:\"true\""},
        {"ZZA", "zza_I02", "2", "DANE_ORG_BOX('2')", "C:\"2\""},
        {"RCA", "zua_I01", true, "DANE_ORG_BOX('1')", "C:\" \""},
        {"ZUA", "zua_I01", true, "DANE_ORG_BOX(1)", "C:\" \""},
        {"ZUA", "zua_I01", true, "DANE_ORG_BOX('3')", "C:\" \""},
    };
    for (const auto& c : cases) {
        stand_on("keduform", "zn_form", c.form);
        // The private declared next lives only as long as this frame, which is why the check after
        // the loop finds no variable.
        xb::Frame f;
        xb::declare_private(c.var, c.value);
        EXPECT_EQ(eval(c.expr), c.expected) << c.form << " " << c.expr;
    }
    stand_on("keduform", "zn_form", "ZUA");
    EXPECT_EQ(eval("DANE_ORG_BOX('1')"), "C:\" \"");  // no dialog variable at all
}

TEST_F(Forms, FillingDateIsAskedOnceInTheProgramsLife) {
    xb::con::VirtualConsole vc;
    int32_t today = xb::today_jd();
    std::string today_text = xb::canonical(xb::Value::date(today));
    xb::declare_private("kdu_s_data", xb::Value(true));
    // With kdu_s_data true the system date is used without consuming any key.
    EXPECT_EQ(eval("DATA_WYPELN()"), today_text);  // the system date, nothing asked
    EXPECT_EQ(vc.pending(), 0u);
    viadur::forget_filling_date();
    xb::set_var("kdu_s_data", xb::Value(false));
    // The entry: a framed window with the label and today's date.
    vc.keys("1505");
    // The keys run out before Enter, so the evaluation reports the exhausted key script while the
    // window is still on screen, and the label and prompt positions can be checked.
    EXPECT_NE(eval("DATA_WYPELN()").find("key script exhausted"), std::string::npos);
    EXPECT_EQ(vc.find("Data wype").first, 13);
    EXPECT_EQ(vc.find("Podaj dat").first, 11);
    viadur::forget_filling_date();
    // Day, month and year typed as 15052024 give 2024-05-15. The value is kept until
    // forget_filling_date, so the second call reads no keys.
    vc.keys("15052024{Enter}");
    EXPECT_EQ(eval("DATA_WYPELN()"), "D:2024-05-15");
    EXPECT_EQ(eval("DATA_WYPELN()"), "D:2024-05-15");  // no keys left: it does not ask again
    // Esc, and an emptied entry, keep today's date.
    viadur::forget_filling_date();
    vc.keys("0101{Esc}");
    EXPECT_EQ(eval("DATA_WYPELN()"), today_text);
    viadur::forget_filling_date();
    vc.keys("{Ctrl+Y}{Enter}");
    std::string screen = vc.text();
    EXPECT_EQ(eval("DATA_WYPELN()"), today_text);
    // Comparing the whole screen shows the window has left nothing drawn behind it.
    EXPECT_EQ(vc.text(), screen);  // the window is closed again
    xb::set_var("kdu_s_data", xb::Value(true));
    EXPECT_EQ(eval("DATA_WYPELN()"), today_text);
}

// m_bazy/m_pola name the table and the padded field that DAJ('030040') reads. The stored NFZ code
// wins over KDU_KASA, and an empty code falls back to it. Example: "" with "K01" gives "01R"
// padded to 20.
TEST_F(Forms, HealthFundCode) {
    xb::declare_private("m_bazy", xb::Value("KDR_TZGL"));
    xb::declare_private("m_pola", xb::Value("NFZ       "));
    xb::declare_private("KDU_KASA", xb::Value(""));
    struct Case {
        const char* code;
        const char* kasa;
        const char* expected;
        size_t lines;
    } cases[] = {
        {"K07", "", "C:\"07R                 \"", 0},
        {"K07", "K01", "C:\"07R                 \"", 0},
        {"", "K01", "C:\"01R                 \"", 0},
        {"", "", "C:\"\"", 0},
        {"K99", "", "C:\"\"", 1},  // not in the dictionary: told by the lookup
    };
    for (const auto& c : cases) {
        reg("NFZ", xb::Value(c.code));
        xb::set_var("KDU_KASA", xb::Value(c.kasa));
        size_t before = report().size();
        EXPECT_EQ(eval("DAJ('030040')"), c.expected) << c.code << "/" << c.kasa;
        EXPECT_EQ(report().size() - before, c.lines) << c.code;
    }
    xb::set_var("m_bazy", xb::Value(""));
    // With no table named the result is "" and no line is expected. An unknown table (next) gives
    // "" twice but only one report line.
    EXPECT_EQ(eval("DAJ('030040')"), "C:\"\"");
    xb::set_var("m_bazy", xb::Value("KDR_BRAK"));
    size_t before = report().size();
    EXPECT_EQ(eval("DAJ('030040')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('030040')"), "C:\"\"");
    EXPECT_EQ(report().size() - before, 1u);
}

TEST_F(Forms, RegisteredAddressFallsBackToTheResidence) {
    // kdu_meld true with an empty M_ULICA falls back to the residence street ULICA. A filled
    // M_ULICA wins, and kdu_meld false gives "".
    put("main_2", "ulica", xb::Value("Polna"));
    xb::declare_private("kdu_meld", xb::Value(true));
    xb::select_area("archiw");
    EXPECT_EQ(eval("TRIM(DAJ('030030'))"), "C:\"Polna\"");
    EXPECT_EQ(xb::current_area().alias(), "ARCHIW");
    put("main_2", "m_ulica", xb::Value("Lipowa"));
    EXPECT_EQ(eval("TRIM(DAJ('030030'))"), "C:\"Lipowa\"");
    put("main_2", "m_ulica", {});
    xb::set_var("kdu_meld", xb::Value(false));
    EXPECT_EQ(eval("TRIM(DAJ('030030'))"), "C:\"\"");
    // An employee without a MAIN_2 record keeps the empty value.
    xb::set_var("kdu_meld", xb::Value(true));
    employee(5);
    // Without a MAIN_2 record the value stays the field's 30 blanks, untrimmed here.
    EXPECT_EQ(eval("DAJ('030030')"), "C:\"" + std::string(30, ' ') + "\"");
    // A fallback naming a field that does not exist: empty, one line per run.
    employee(1);
    EXPECT_EQ(eval("DAJ('030031')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('030031')"), "C:\"\"");
    EXPECT_EQ(report().size(), 1u);
}

// Start dates before 1999-01-01 are reported as 1998-12-31, and so is the empty date 0; later
// dates pass unchanged.
TEST_F(Forms, PayersStartDate) {
    struct Case {
        xb::Value date;
        const char* expected;
    } cases[] = {{day(1995, 5, 15), "D:1998-12-31"},
                 {day(1998, 12, 31), "D:1998-12-31"},
                 {day(1999, 1, 1), "D:1999-01-01"},
                 {day(2005, 5, 1), "D:2005-05-01"},
                 {xb::Value::date(0), "D:1998-12-31"}};
    // PRZEDS holds one row, so standing on the top row makes put and DATA_ROZP use the same
    // record.
    xb::find_area("przeds")->go_top();
    for (const auto& c : cases) {
        put("przeds", "data_rozp", c.date);
        EXPECT_EQ(eval("DATA_ROZP()"), c.expected);
    }
}

// Mode W answers a logical, D a date, K a code, and X gives NIL with no line. ktore_ub "USZ"
// checks social and health, "UZ" health only, and "" lets the employee's dates decide. The D-mode
// health message lacks the final "!".
TEST_F(Forms, DeregistrationCheck) {
    const std::string P = "Prac.nr: 1 Nowak J. ";
    const std::string soc_date = P + "Brak daty wyrejestrowania z ubezpieczenia spol`ecznego !";
    const std::string health_date = P + "Brak daty wyrejestrowania z ubezpieczenia zdrowotnego !";
    const std::string health_date_dk = P + "Brak daty wyrejestrowania z ubezpieczenia zdrowotnego ";
    const std::string soc_code = P + "Brak kodu wyrejestrowania z ubezpieczenia spol`ecznego !";
    const std::string health_code = P + "Brak kodu wyrejestrowania z ubezpieczenia zdrowotnego ";
    struct Case {
        const char* ub;
        const char* mode;
        std::vector<std::pair<const char*, xb::Value>> data;
        const char* expected;
        std::vector<std::string> lines;
    } cases[] = {
        {"USZ", "W", {{"D180008", day(2024, 4, 1)}, {"D180017", day(2024, 4, 1)}}, "L:.T.", {}},
        {"USZ", "W", {{"D180005", day(2024, 4, 1)}}, "L:.F.", {soc_date}},
        {"USZ", "W", {{"D180017", day(2024, 4, 1)}}, "L:.F.", {soc_date}},
        {"UZ", "W", {}, "L:.F.", {health_date}},
        {"UZ", "W", {{"D180017", day(2024, 4, 1)}}, "L:.T.", {}},
        {"", "W", {}, "L:.T.", {}},
        {"USZ",
         "D",
         {{"D180011", day(2024, 4, 11)},
          {"D180014", day(2024, 4, 14)},
          {"D180017", day(2024, 4, 1)}},
         "D:2024-04-11",
         {}},
        {"USZ", "D", {{"D180005", day(2024, 4, 5)}}, "U:NIL", {health_date_dk}},
        {"USZ", "D", {{"D180017", day(2024, 4, 1)}}, "U:NIL", {soc_date}},
        {"UZ",
         "D",
         {{"D180005", day(2024, 4, 5)}, {"D180017", day(2024, 4, 17)}},
         "D:2024-04-17",
         {}},
        // No choice for the run (several employees): the person's dates decide.
        {"", "D", {{"D180017", day(2024, 4, 17)}}, "D:2024-04-17", {}},
        {"", "D", {{"D180008", day(2024, 4, 8)}, {"D180017", day(2024, 4, 17)}}, "D:2024-04-08", {}},
        {"", "W", {{"D180005", day(2024, 4, 5)}}, "L:.F.", {soc_date}},
        {"", "K", {{"D180017", day(2024, 4, 17)}, {"C180018", "600"}}, "C:\"600\"", {}},
        {"UZ", "K", {{"C180006", "100"}, {"C180018", "600"}}, "C:\"600\"", {}},
        {"USZ", "K", {{"C180009", "100"}, {"C180018", "600"}}, "C:\"100\"", {}},
        {"USZ", "K", {{"C180018", "600"}}, "U:NIL", {soc_code}},
        {"USZ", "K", {{"C180006", "100"}}, "U:NIL", {health_code}},
        {"", "K", {}, "U:NIL", {health_code}},
        {"USZ", "X", {}, "U:NIL", {}},
    };
    for (const auto& c : cases) {
        clear_row();
        for (const auto& [f, v] : c.data) reg(f, v);
        xb::set_var("ktore_ub", xb::Value(c.ub));
        // A fresh run report per case, because each gap is reported once per run and would
        // otherwise be missing from later cases.
        viadurtest::new_run_report();
        size_t before = report().size();
        xb::select_area("sl");
        EXPECT_EQ(eval(std::string("WYREJ_Z_UB('") + c.mode + "')"), c.expected) << c.ub << c.mode;
        EXPECT_EQ(xb::current_area().alias(), "SL");
        std::vector<std::string> lines = report();
        // Only the lines added by this call are compared, starting at index before.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()), c.lines)
            << c.ub << c.mode;
    }
}

// The termination data are checked at every call; the run report holds each gap once.
TEST_F(Forms, TerminationDataOfAnEmploymentAreCheckedAtEveryCall) {
    const std::string P = "Prac.nr: 1 Nowak J. ";
    clear_row();
    reg("D180017");
    xb::set_var("ktore_ub", xb::Value("UZ"));
    // ktory_zwua 1 turns on the termination-of-employment checks, which add four report lines even
    // though the answer is still .T.
    xb::set_var("ktory_zwua", xb::Value(1));
    EXPECT_EQ(eval("WYREJ_Z_UB('W')"), "L:.T.");
    std::vector<std::string> all = {
        P + "Brak daty rozwia`zania/wygas`nie`cia stosunku pracy. ",
        P + "Brak kodu rozwia`zania/wygas`nie`cia stosunku pracy. ",
        P + "Brak kodu podstawy prawnej rozwia`zania/wygas`nie`cia stosunku pracy. ",
        P + "Brak inf. z czyjej strony inicjatywa rozwia`zania stosunku pracy. "};
    EXPECT_EQ(report(), all);
    EXPECT_EQ(eval("WYREJ_Z_UB('W')"), "L:.T.");
    EXPECT_EQ(report(), all);  // asked again: nothing new
    viadurtest::new_run_report();
    // Supplying the termination date and legal-basis code leaves only the termination code and
    // initiative lines in the fresh report.
    reg("D190011");
    reg("C190013", xb::Value("550"));
    EXPECT_EQ(eval("WYREJ_Z_UB('D')"), "D:2024-04-10");
    EXPECT_EQ(report(), (std::vector<std::string>{all[1], all[3]}));
    // With ktory_zwua 2 the termination checks are off, so K mode adds only the missing
    // deregistration code line, bringing the report to 3 lines.
    xb::set_var("ktory_zwua", xb::Value(2));
    EXPECT_EQ(eval("WYREJ_Z_UB('K')"), "U:NIL");  // the code line only
    EXPECT_EQ(report().size(), 3u);
}

TEST_F(Forms, WorkingTimeFraction) {
    struct Case {
        int employee;
        const char* expected;
    } cases[] = {
        {2, "C:\"  1  2\""},                // numerator 1, denominator 2 from the archive
        {3, "C:\"\""},                      // numerator 0: the dictionary, no code there
        {4, "C:\"  3  4              \""},  // denominator 0: the dictionary (W03)
        {1, "C:\"1/2                 \""},  // no archive data: the dictionary as it stands
    };
    // Employee 1 (from SetUp) gets W02. After ResolverTest::employee(4), employee 4 gets W03,
    // which the dictionary translates to "  3  4".
    put("kdr_zatr", "wymiar", xb::Value("W02"));
    ResolverTest::employee(4);
    put("kdr_zatr", "wymiar", xb::Value("W03"));
    for (const auto& c : cases) {
        employee(c.employee);
        // on_row moves KEDUDANE, so the recno comparison shows CZY_ULAMEK restores that table's
        // position as well as the current area.
        on_row("06-2-1");
        uint32_t row = xb::find_area("kedudane")->recno();
        xb::select_area("main");
        EXPECT_EQ(eval("CZY_ULAMEK()"), c.expected) << c.employee;
        EXPECT_EQ(xb::find_area("kedudane")->recno(), row);
        EXPECT_EQ(xb::current_area().alias(), "MAIN");
    }
    employee(2);
    // The archive fraction "  1  2" converts to 0.50 without any message.
    EXPECT_EQ(eval("DAJ_ETAT(DAJ('060001'))"), "N:0.50");
    EXPECT_EQ(g_messages, 0);
}

TEST_F(Forms, WorkingTimeWithoutItsDictionaryLink) {
    xb::WorkArea& kd = *xb::find_area("kedudane");
    ASSERT_TRUE(kd.seek(xb::Value("060001")));
    // Emptying n_bazy unlinks 060001 from its dictionary; employee 2's archive data still gives a
    // value.
    put("kedudane", "n_bazy", xb::Value(""));
    employee(2);
    EXPECT_EQ(eval("DAJ('060001')"), "C:\"  1  2\"");  // the archive path needs no dictionary
    employee(3);
    // Employee 3's zero numerator needs the dictionary, so the result is "" with a single message
    // across both calls.
    EXPECT_EQ(eval("DAJ('060001')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('060001')"), "C:\"\"");
    ASSERT_EQ(g_message_texts.size(), 1u);  // once per run
    EXPECT_EQ(g_message_texts[0], "Nie wskazano sl`ownika wymiaru czasu pracy !");
    // Linked to a payroll datum: no table field to translate; one line per run.
    ASSERT_TRUE(kd.seek(xb::Value("060001")));
    // Relinked as payroll datum B1, there is no table field to translate: "" twice and one report
    // line.
    put("kedudane", "rodzaj", xb::Value("PL"));
    put("kedudane", "kod_danej", xb::Value("B1 "));
    EXPECT_EQ(eval("DAJ('060001')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('060001')"), "C:\"\"");
    EXPECT_EQ(report().size(), 1u);
}

TEST_F(Forms, WorkingTimeNumber) {
    struct Case {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"DAJ_ETAT('  1  2')", "N:0.50"},
        {"DAJ_ETAT('1/1')", "N:0"},
        {"DAJ_ETAT('  3  4')", "N:0.75"},
        {"DAJ_ETAT('001002')", "N:0.50"},
        {"DAJ_ETAT('  1  0')", "N:0"},
        {"DAJ_ETAT('')", "N:0"},
        {"DAJ_ETAT('0010020')", "N:0.50"},
        {"DAJ_ETAT('  2  1')", "N:2"},
        {"DAJ_ETAT(' 10  3')", "N:3.33"},
        {"DAJ_ETAT('  1  2   ')", "N:0.50"},
        {"DAJ_ETAT('abc  2')", "N:0"},
        {"DAJ_ETAT(5)", "N:0"},
        {"DAJ_ETAT()", "N:0"},
        {"DAJ_ETAT(' 10  3') * 3 == 10", "L:.T."},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
}

}  // namespace
}  // namespace resolver_test
