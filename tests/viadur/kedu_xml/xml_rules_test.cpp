// Block rules and data checks of the XML writer: the block predicate with the title-code check
// of ZUA and ZZA, the next-employee test, the base check, the zero-declaration check and the
// first complete RCA title; tables of cases over fields whose values each case sets.
#include "fields_fixture.h"
#include "run_report.h"
#include "fields/funkcje_rpa.h"
#include "fields/funkcje_sumy.h"
#include "kedu_common/piszkedu.h"
#include "kedu_xml/piszxml.h"
#include "xzovant/xml_builder.h"

namespace {

using resolver_test::FieldsTest;
using Values = std::map<std::string, xb::Value>;

// Every id that values() resets to "" before a case, so a case's values never carry over to the
// next. field_rows also makes each of them a valued field.
const char* const kIds[] = {"050014", "050017", "050018", "050114", "050117", "050118", "050214",
                            "050217", "050218", "050314", "050414", "06XX02", "07XX01", "100006",
                            "080002", "080004", "080006", "090001", "120001", "120008", "120010",
                            "130001", "140011", "180005", "830003", "840003", "850003", "860003",
                            "870003", "831005", "841005", "861005", "45_2_2"};

// The report-line prefix for employee 1. kStatus adds the status text that title-code and base
// lines carry.
const std::string kPrefix = "Prac.nr: 1 Nowak J. ";
const std::string kStatus = kPrefix + ", status: Zatrudniony";
// The zero-declaration lines start with this padded employee number and status.
const std::string kZero = "Dla pracownika nr:     1 Nowak J. , status: Zatrudniony    ";

// The teacher's first period, as the RPA field functions answer it in the teacher block.
std::optional<xb::Value> teacher_periods(const std::string& id, const std::string& block) {
    // Answers a first-period date only for id 4520_0 in block DDORPA, and nothing otherwise.
    // BaseCheck installs it, and TearDown puts rpa_generic_id back.
    if (id == "4520_0" && block == "DDORPA") return xb::Value::date(xb::ymd_to_jd(2024, 4, 2));
    return std::nullopt;
}

// Each test positions keduform and kedubxml on a block with in(), sets the field values, and calls
// one rule of the writer. It then compares the rule's answer with the report lines that rule alone
// wrote.
class Rules : public FieldsTest {
  protected:
    // For each pair, adds a keduform row linking the form to the block and a kedubxml template row
    // for the block, so that in() can stand on both. Form names are padded to four characters, as
    // in() compares them.
    void field_rows() override {
        for (const char* id : kIds) valued(id);
        std::vector<std::map<std::string, xb::Value>> forms, bxml;
        for (auto [f, b] : {std::pair<const char*, const char*>{"ZUA ", "DOZUA"},
                            {"ZZA ", "DOZZA"},
                            {"ZUA ", "DAU"},
                            {"ZUA ", "DOBU"},
                            {"ZUA ", "DODU"},
                            {"ZUA ", "DOKC"},
                            {"ZUA ", "AZMO"},
                            {"ZUA ", "ADZA"},
                            {"ZUA ", "ADKB"},
                            {"RCA ", "OPLR"}}) {
            forms.push_back({{"zn_form", xb::Value(f)},
                             {"kolej_blok", xb::Value(50)},
                             {"zn_blok", xb::Value(b)}});
            bxml.push_back({{"zn_blok", xb::Value(b)}});
        }
        ctx().append("KEDUFORM", forms);
        ctx().append("KEDUBXML", bxml);
    }
    // The private variables declared here are the ones the rules read. Range 1 and ktory_zwua 2
    // are the defaults; cases change ktory_zua, ktore_ub, symb_form, nauczyciel and t_dan_wiel
    // themselves.
    void SetUp() override {
        FieldsTest::SetUp();
        xb::declare_private("wskstatus", xb::Value(1));
        xb::declare_private("tstatus",
                            xb::Value::array({xb::Value("Zwolniony"), xb::Value("Zatrudniony")}));
        for (const char* v : {"ktore_ub", "symb_form"}) xb::declare_private(v, xb::Value(""));
        xb::declare_private("ktory_zwua", xb::Value(2));
        xb::declare_private("czy_zwolnionych", xb::Value(false));
        xb::declare_private("zakr", xb::Value(1));
        for (const char* v : {"nauczyciel", "karta_nauczyciela", "powt_dan_wiel"})
            xb::declare_private(v, xb::Value(false));
        xb::declare_private("t_dan_wiel", xb::Value::array({xb::Value(1)}));
        // Gives the builder a current node named X. BlockPredicate rebuilds it per case, with
        // "OPL1" for the next-person cases.
        node("X");
    }
    void TearDown() override {
        // BaseCheck replaces the RPA id function. Restoring it keeps the replacement from reaching
        // later tests.
        viadur::set_rpa_generic_ids(viadur::rpa_generic_id);  // the program's own answer again
        suite::ie_destroy();
        FieldsTest::TearDown();
    }

    // The form's row of a block in keduform, and the block's template row in kedubxml.
    static void in(const char* form, const char* block, const char* templ = nullptr) {
        // Walks keduform for the form and block pair, asserts that it exists, then stands kedubxml
        // on the template row. The ASSERT returns from in() only, not from the test.
        xb::WorkArea& f = *xb::find_area("keduform");
        std::string fm = form;
        // Pads or cuts to four characters, so "RZA" compares as "RZA " and "ZWUA" stays as it is.
        fm.resize(4, ' ');
        bool found = false;
        for (f.go_top(); !f.eof(); f.skip(1)) {
            std::string b = f.get("zn_blok").as_text();
            if (f.get("zn_form").as_text() == fm &&
                b.substr(0, b.find_last_not_of(' ') + 1) == block) {
                found = true;
                break;
            }
        }
        ASSERT_TRUE(found) << form << " " << block;
        stand_on("kedubxml", "zn_blok", templ ? templ : block);
    }
    // The builder's current record: a node of this name.
    static void node(const char* name) {
        // Starts a new tree each time, so the previous case's node does not stay current.
        suite::ie_init();
        suite::ie_addnode(name);
    }
    // Clears every id in kIds, then sets the case's own values on top.
    void values(const Values& v) {
        for (const char* id : kIds) set(id, xb::Value(""));
        for (const auto& [id, value] : v) set(id, value);
    }
    // The report lines written since the last call (a new report begins then: it writes each
    // line once, and a case may write a line an earlier one wrote).
    std::vector<std::string> lines() {
        // seen_ is only ever set back to 0, so this returns the whole report and then starts a new
        // one. Calling it before a rule discards lines that setup or an earlier case wrote.
        std::vector<std::string> all = report(), out(all.begin() + long(seen_), all.end());
        viadurtest::new_run_report();
        seen_ = 0;
        return out;
    }
    size_t seen_ = 0;
};

xb::Value d(int y, int m, int day) {
    return xb::Value::date(xb::ymd_to_jd(y, m, day));
}
// Numbers with two decimals, like the base and indicator amounts.
xb::Value n(double v) {
    return xb::Value(v, 2);
}
xb::Value t(const char* s) {
    return xb::Value(s);
}

// A first title with its code and both other codes, 050017 and 050018. TitleCodeCheck shows that
// without these two, the pension-right and disability-level lines appear.
const Values kTitle0 = {{"050014", t("0110")}, {"050017", t("0")}, {"050018", t("0")}};

// Takes a copy of base with more's entries added or overriding. For example, with(zua_ok,
// {{"07XX01", ""}}) blanks one date.
Values with(Values base, const Values& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
}

TEST_F(Rules, BlockPredicate) {
    struct Case {
        const char* name;
        const char* form;
        const char* block;
        const char* templ;  // nullptr: the block
        Values values;
        int ktory_zua;
        const char* node;
        bool expected;
        std::vector<std::string> lines;
    };
    // A complete ZUA for the first title needs the title codes, both insurance dates and an
    // occupation code, 100006. Each case removes one piece.
    const Values dates = {{"06XX02", d(2024, 4, 1)}, {"07XX01", d(2024, 4, 1)}};
    const Values zua_ok = with(with(kTitle0, dates), {{"100006", t("242103")}});
    const std::vector<Case> cases = {
        {"DOKC never", "ZUA", "DOKC", nullptr, zua_ok, 1, "X", false, {}},
        {"DAU with a complete second title",
         "ZUA",
         "DAU",
         nullptr,
         {{"050114", t("0411")}, {"050117", t("0")}, {"050118", t("0")}},
         1,
         "X",
         true,
         {}},
        {"DAU without a complete title",
         "ZUA",
         "DAU",
         nullptr,
         {{"050014", t("0110")}, {"050017", t("0")}},
         1,
         "X",
         false,
         {}},
        {"AZMO with only an untested field",
         "ZUA",
         "AZMO",
         nullptr,
         {{"120008", t("x")}},
         1,
         "X",
         false,
         {}},
        {"AZMO with a field", "ZUA", "AZMO", nullptr, {{"120010", t("x")}}, 1, "X", true, {}},
        {"ADZA empty", "ZUA", "ADZA", nullptr, {}, 1, "X", false, {}},
        {"ADKB with the last field",
         "ZUA",
         "ADKB",
         nullptr,
         {{"140011", t("x")}},
         1,
         "X",
         true,
         {}},
        {"DOBU with one date",
         "ZUA",
         "DOBU",
         nullptr,
         {{"080004", d(2024, 1, 1)}},
         1,
         "X",
         true,
         {}},
        {"DODU without its date", "ZUA", "DODU", nullptr, {}, 1, "X", false, {}},
        {"DDORZA3 by the fourth title",
         "RZA",
         "DDORZA3",
         nullptr,
         {{"050314", t("0110")}, {"050217", t("0")}, {"050218", t("0")}},
         1,
         "X",
         true,
         {}},
        {"DDORZA3 not by the third title",
         "RZA",
         "DDORZA3",
         nullptr,
         {{"050214", t("0110")}, {"050217", t("0")}, {"050218", t("0")}},
         1,
         "X",
         false,
         {}},
        {"ZUA complete", "ZUA", "DOZUA", nullptr, zua_ok, 1, "X", true, {}},
        {"ZUA one date of two",
         "ZUA",
         "DOZUA",
         nullptr,
         with(zua_ok, {{"07XX01", t("")}}),
         1,
         "X",
         true,
         {}},
        {"ZUA without the title code",
         "ZUA",
         "DOZUA",
         nullptr,
         with(zua_ok, {{"050014", t("")}}),
         1,
         "X",
         false,
         {kStatus + " - brak kodu tyt.ubezp."}},
        {"ZUA without both dates",
         "ZUA",
         "DOZUA",
         nullptr,
         kTitle0,
         1,
         "X",
         false,
         {kPrefix + "Brak daty obowia`zkowych ubezpieczen` spol`ecznych dla umowy o prace` !",
          kPrefix + "Brak daty obowia`zkowego ubezpieczenia zdrowotnego dla umowy o prace` !"}},
        {"ZUA without an occupation",
         "ZUA",
         "DOZUA",
         nullptr,
         with(kTitle0, dates),
         1,
         "X",
         false,
         {kPrefix + "Brak kodu wykonywanego zawodu !"}},
        {"ZUA next person without dates",
         "ZUA",
         "DOBU",
         nullptr,
         {{"080002", t("x")}},
         2,
         "OPL1",
         false,
         {kPrefix + "Brak daty obowia`zkowych ubezpieczen` spol`ecznych dla umowy o zlecenie !",
          kPrefix + "Brak daty obowia`zkowego ubezpieczenia zdrowotnego dla umowy o zlecenie !"}},
        {"ZZA title of the mandate missing",
         "ZZA",
         "DOZZA",
         nullptr,
         with(kTitle0, dates),
         2,
         "X",
         false,
         {kStatus + " - brak kodu tyt.ubezp."}},
        {"ZZA without the health date",
         "ZZA",
         "DOZZA",
         nullptr,
         kTitle0,
         2,
         "X",
         false,
         {kPrefix + "Brak daty obowia`zkowego ubezpieczenia zdrowotnego dla umowy o zlecenie !"}},
        {"ZZA title block without an occupation",
         "ZZA",
         "TYUBZ",
         nullptr,
         kTitle0,
         1,
         "X",
         false,
         {kPrefix + "Brak kodu wykonywanego zawodu !"}},
        {"ZWUA next person without a date",
         "ZWUA",
         "WUBD",
         nullptr,
         {},
         1,
         "OPL1",
         false,
         {kPrefix + "Brak dat(y) wyrejestrowania z ubezpieczen` !"}},
        {"ZWUA next person with a date",
         "ZWUA",
         "WUBD",
         nullptr,
         {{"180005", d(2024, 4, 1)}},
         1,
         "OPL1",
         true,
         {}},
    };
    // Sets up the form and block, the values, the title number and the current node, then clears
    // the report so that only czy_rob_bl's lines are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in(c.form, c.block, c.templ);
        values(c.values);
        xb::set_var("ktory_zua", xb::Value(c.ktory_zua));
        node(c.node);
        lines();
        EXPECT_EQ(viadur::czy_rob_bl(), c.expected);
        EXPECT_EQ(lines(), c.lines);
    }
}

// Without ktore_ub the block is written without checks. "USZ" requires both deregistration dates,
// so it fails with the check's line followed by the rule's.
TEST_F(Rules, DeregistrationBlock) {
    in("ZWUA", "DOZWUA");
    values({});
    // Without a kind of deregistration (a run of several employees) the block is written.
    EXPECT_TRUE(viadur::czy_rob_bl());
    EXPECT_EQ(lines(), std::vector<std::string>{});
    // Social and health insurance without dates: the check's own line, then the rule's.
    xb::set_var("ktore_ub", xb::Value("USZ"));
    EXPECT_FALSE(viadur::czy_rob_bl());
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           kPrefix + "Brak daty wyrejestrowania z ubezpieczenia spol`ecznego !",
                           kPrefix + "Brak dat(y) wyrejestrowania z ubezpieczen` !"}));
}

// Each case also calls SPRKODTYTUB by name, which must give the same answer as
// viadur::sprkodtytub.
TEST_F(Rules, TitleCodeCheck) {
    struct Case {
        const char* block;
        Values values;
        int ktory_zua;
        bool expected;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"DOZUA", kTitle0, 1, true, {}},
        {"DOZUA",
         {{"050014", t("0110")}},
         1,
         false,
         {kStatus + " - brak kodu prawa do emer./rent.",
          kStatus + " - brak kodu stopnia niepel`nospr."}},
        {"DOZUA", {}, 1, false, {kStatus + " - brak kodu tyt.ubezp."}},
        {"DOZZA",
         {{"050117", t("0")}},
         2,
         false,
         {kStatus + " - brak kodu tyt.ubezp.", kStatus + " - brak kodu stopnia niepel`nospr."}},
        {"DAU", {}, 1, true, {}},  // no check outside the insurance-data blocks
    };
    // DOZZA exists on ZZA only. In that case ktory_zua 2 checks the second title: 050114 is
    // missing and so is 050118, so both the title code and the disability level are reported, but
    // 050117 is present and the pension right is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        in(std::string(c.block) == "DOZZA" ? "ZZA" : "ZUA", c.block);
        values(c.values);
        xb::set_var("ktory_zua", xb::Value(c.ktory_zua));
        lines();
        EXPECT_EQ(viadur::sprkodtytub(), c.expected);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(xb::call("SPRKODTYTUB").as_logical(), c.expected);
    }
}

// jest_nast answers whether the employee under main continues the walk. An active employee does, a
// position past the last record does not, and a dismissed employee does only when czy_zwolnionych
// is set.
TEST_F(Rules, NextEmployee) {
    xb::WorkArea& m = *xb::find_area("main");
    // The employee the walk stands on: active, dismissed, past the last.
    employee(4);
    EXPECT_TRUE(viadur::jest_nast());
    m.go_to(m.reccount() + 1);
    EXPECT_FALSE(viadur::jest_nast());
    employee(2);
    ASSERT_TRUE(m.rlock());
    m.put("status", xb::Value(0));
    m.unlock_all();
    EXPECT_FALSE(viadur::jest_nast());
    xb::set_var("czy_zwolnionych", xb::Value(true));
    EXPECT_TRUE(xb::call("JEST_NAST").as_logical());
    // Asking by name leaves main's record where it was.
    EXPECT_EQ(m.recno(), 2u);  // nothing moved

    // A group range walks the name-order table: its end is the end of the walk.
    xb::set_var("zakr", xb::Value(2));
    xb::declare_private("indeks", xb::Value("NR_PRAC"));
    // A range of 2 walks a temporary name-order table filled with one employee. Its end, not
    // main's position, ends the walk.
    ASSERT_TRUE(viadur::rub_tymcz(xb::call("NAZWA_PROCESU").text() + "S"));
    xb::select_area("main");
    m.set_order("NR_PRAC");
    m.go_top();
    viadur::wyp_tymcz(m.get("nr_prac"), xb::Value(1));
    xb::WorkArea& s = *xb::find_area("slow_tmp");
    s.go_top();
    // Puts main on the record number the group table stores for its entry.
    m.go_to(uint32_t(s.get("rekord").as_num()));
    EXPECT_TRUE(viadur::jest_nast());
    s.skip(1);  // past the group's only employee; main still on it
    EXPECT_FALSE(viadur::jest_nast());
    // Removes the temporary table built above.
    viadur::usun_tymcz(xb::call("NAZWA_PROCESU").text() + "S");
}

// A base check per block: the third and fourth titles' blocks also report missing title codes but
// still answer true. Blocks with no positive base answer false, and a teacher's period counts as a
// base in DDORPA. Registration and RNA blocks answer false.
TEST_F(Rules, BaseCheck) {
    viadur::set_rpa_generic_ids(teacher_periods);
    struct Case {
        const char* name;
        const char* form;
        const char* block;
        Values values;
        bool teacher;
        bool expected;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"third title, code and level missing",
         "RCA",
         "DDORCA3",
         {{"850003", n(100)}, {"050217", t("0")}},
         false,
         true,
         {kStatus + " - brak kodu tyt.ubezp.z url.wychowawczego.",
          kStatus + " - brak kodu stopnia niepel`nospr.z url.wychowawczego."}},
        {"fourth title, pension right missing",
         "RCA",
         "DDORCA4",
         {{"860003", n(100)}, {"050314", t("0110")}, {"050218", t("0")}},
         false,
         true,
         {kStatus + " - brak kodu prawa do emer./rent."}},
        {"RZA third block, fourth title",
         "RZA",
         "DDORZA3",
         {{"861005", n(100)}, {"050314", t("0110")}, {"050217", t("0")}, {"050218", t("0")}},
         false,
         true,
         {}},
        {"no bases", "RCA", "DDORCA", {{"830003", n(-5)}}, false, false, {}},
        {"first title with bases",
         "RCA",
         "DDORCA",
         with(kTitle0, {{"830003", n(1)}}),
         false,
         true,
         {}},
        {"teacher with a period, no bases", "RPA", "DDORPA", kTitle0, true, true, {}},
        {"no teacher, no bases", "RPA", "DDORPA", kTitle0, false, false, {}},
        {"RPA second block", "RPA", "DDORPA2", {{"45_2_2", n(500)}}, false, false, {}},
        {"another RCA block, with bases", "RCA", "OPLR", {{"840003", n(10)}}, false, true, {}},
        {"another RCA block, none", "RCA", "OPLR", {}, false, false, {}},
        {"registration block", "ZWUA", "WUBD", {{"830003", n(10)}}, false, false, {}},
        {"RNA block", "RNA", "DDORNA2", {{"830003", n(10)}}, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in(c.form, c.block);
        values(c.values);
        xb::set_var("nauczyciel", xb::Value(c.teacher));
        // The check empties t_dan_wiel for a teacher, so each case starts again from one entry.
        xb::set_var("t_dan_wiel", xb::Value::array({xb::Value(1)}));
        lines();
        EXPECT_EQ(viadur::czy_podst(), c.expected);
        EXPECT_EQ(lines(), c.lines);
        // A teacher's periods are emptied after the check (unless the block is being repeated).
        EXPECT_EQ(xb::get_var("t_dan_wiel").arr()->items.size(), c.teacher ? 0u : 1u);
    }
}

// The indicator must be the number of the title the block stands for: 1 at DDORCA or DDORZA, 2 at
// DDORCA2. The title's code must also be archived. A text indicator, another title block or
// another form answers false without a line.
TEST_F(Rules, ZeroDeclaration) {
    struct Case {
        const char* name;
        const char* form;
        const char* block;
        Values values;
        xb::Value indicator;
        bool expected;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"2 at the first title, only the first archived",
         "RCA",
         "DDORCA",
         kTitle0,
         n(2),
         false,
         {kZero +
          " - nieprawidl`owy wskaz`nik zerowej deklaracji RCA ! Prawidl`owa wartos`c` to 1."}},
        {"1 at the second title, only the second archived",
         "RCA",
         "DDORCA2",
         {{"050114", t("0411")}},
         n(1),
         false,
         {kZero +
          " - nieprawidl`owy wskaz`nik zerowej deklaracji RCA ! Prawidl`owa wartos`c` to 2."}},
        {"1 at RZA's first title, none archived",
         "RZA",
         "DDORZA",
         {},
         n(1),
         false,
         {kZero + " - nie wprowadzono kodu tytul`u ubezpieczenia!"}},
        {"1 at RZA's first title, archived", "RZA", "DDORZA", kTitle0, n(1), true, {}},
        {"2 at the second title, archived",
         "RCA",
         "DDORCA2",
         {{"050114", t("0411")}},
         n(2),
         true,
         {}},
        {"an indicator in a text", "RCA", "DDORCA", kTitle0, t("1"), false, {}},
        {"another title block", "RCA", "DDORCA3", kTitle0, n(1), false, {}},
        {"another form", "ZUA", "DOZUA", kTitle0, n(1), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in(c.form, c.block);
        // zerowe_dek uses symb_form, so each case sets it to its own form.
        xb::set_var("symb_form", xb::Value(c.form));
        values(c.values);
        lines();
        EXPECT_EQ(viadur::zerowe_dek(c.indicator), c.expected);
        EXPECT_EQ(lines(), c.lines);
    }
}

// Answers the first RCA title block that has both a complete title and a base. With only the
// second title's base 840003 it answers DDORCA2. Adding 830003 makes the first title win, and with
// no values it answers "".
TEST_F(Rules, FirstCompleteRcaTitleWithBases) {
    values(
        with(kTitle0,
             {{"050114", t("0411")}, {"050117", t("0")}, {"050118", t("0")}, {"840003", n(100)}}));
    EXPECT_EQ(viadur::spr_all_tyt_ub(), "DDORCA2");
    set("830003", n(1));
    EXPECT_EQ(xb::call("SPR_ALL_TYT_UB").as_text(), "DDORCA");
    values({});
    EXPECT_EQ(viadur::spr_all_tyt_ub(), "");
}

}  // namespace
