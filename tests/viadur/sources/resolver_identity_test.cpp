// The insured person's identifiers and identity documents, the value tests, the fallback to
// another id, the separator and NIP rules, the limit indicator and the status names.
#include "resolver_fixture.h"

#include "fields/funkcje.h"
#include "ppk_register/ppk.h"

namespace resolver_test {
namespace {

// One evaluation: the employee selected first, the expression, and eval's type-prefixed result.
struct Case {
    int employee;
    const char* expr;
    const char* expected;
};

// Identity documents linked through the ids "03---3" and "03---4".
class Identity : public ResolverTest {
protected:
    // The document rows "03---3" and "03---4" point at the MAIN_2 document fields, and TYP and NR
    // resolve through them. BADFLD names a field that MAIN_2 lacks. The "83 ..." rows feed
    // PRZEKROCZ.
    void rows() override {
        field("030001").table("MAIN_2", "NR_PESEL");
        field("030002").table("MAIN_2", "NR_NIP");
        field("030005").table("MAIN", "NAZWISKO");
        field("03---3").table("MAIN_2", "DOWOD");
        field("03---4").table("MAIN_2", "PASZPORT");
        field("030011").table("KEDUMAIN", "OLD_NIP");
        field("16---5").table("MAIN_2", "DOWOD");
        field("16---6").table("MAIN_2", "PASZPORT");
        field("TYP   ").proc("TYP_ID_UB()");
        field("NR    ").proc("NR_ID_UB()");
        field("DATA  ").table("MAIN_2", "DATA_UR");
        field("DATAPW").table("MAIN_2", "DATA_UR").proc("DATA_POW(1)");
        field("TEXTPW").table("MAIN_2", "NR_PESEL").proc("DATA_POW()");
        field("BADFLD").table("MAIN_2", "NOSUCH");
        // NIE_MA takes the row's own KEDUMAIN value and, when that is empty, the value of the
        // named id. With .T. the NIP comes without separators ("1234563218"). With 1 it keeps them
        // ("123-456-32-18").
        field("NIEMA ").table("KEDUMAIN", "OLD_NAZ").proc("TRIM(NIE_MA('030005'))");
        field("NIEMA2").table("KEDUMAIN", "OLD_PESEL").proc("NIE_MA('030002', .T.)");
        field("NIEMA3").table("KEDUMAIN", "OLD_PESEL").proc("NIE_MA('030002', 1)");
        field("NUMSRC").table("KDR_ZATR", "GODZ_TYG");
        field("NIPSRC").table("MAIN_2", "NR_NIP");
        field("83 2 1").table("MAIN_2", "KRAJ_KOD");
        field("83 1 1").kind("PL").datum("B1 ");
    }
    // The status private and names that the missing-identifier report line uses to name an
    // employee's status. They follow the offset rule shown in StatusNames.
    void SetUp() override {
        ResolverTest::SetUp();
        xb::declare_private("wskstatus", xb::Value(1));
        xb::declare_private("tstatus", xb::Value::array({xb::Value("Zatrudniony"),
                                                         xb::Value("Zwolniony"),
                                                         xb::Value("Urlop bezplatny"),
                                                         xb::Value("Emeryt"), xb::Value("Inny")}));
    }
};

// Type and number come from the same identifier: a PESEL for employee 1, a NIP with its dashes for
// 2, a document for 3. Employee 4 has none and gets a single blank for each.
TEST_F(Identity, IdentifierTypeAndNumber) {
    const Case cases[] = {
        {1, "DAJ('TYP')", "C:\"P\""},  {1, "DAJ('NR')", "C:\"75031412345\""},
        {2, "DAJ('TYP')", "C:\"N\""},  {2, "DAJ('NR')", "C:\"987-654-32-10\""},
        {3, "DAJ('TYP')", "C:\"2\""},  {3, "TRIM(DAJ('NR'))", "C:\"EP 998877\""},
        {4, "DAJ('TYP')", "C:\" \""},  {4, "DAJ('NR')", "C:\" \""},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
    }
    // The employee without identifiers is met at every call of NR_ID_UB; the run report holds
    // the line once.
    auto lines = report();
    ASSERT_EQ(lines.size(), 1u);
    // The employee number is right-aligned in five characters and the status name padded with
    // blanks.
    EXPECT_EQ(lines[0], "Dla pracownika nr:     4, status: Zwolniony       - nie wprowadzono numeru "
                        "ident. (PESEL, NIP, DOW.OS. lub PASZPORT)!");
    // A further evaluation meets the same employee again but adds no second line.
    eval("DAJ('NR')");
    EXPECT_EQ(report().size(), 1u);
}

// O_DOK's first argument chooses current data (.T.) or previous data (.F.), and its second
// argument the document's type (1) or number (2). The number is nine characters wide. CZ_DOK gives
// the same values with its arguments the other way round. SL is selected first so the test can
// check that it stays selected.
TEST_F(Identity, CurrentAndPreviousDocuments) {
    const Case cases[] = {
        {1, "O_DOK(.T., 1)", "C:\"1\""},
        {1, "O_DOK(.T., 2)", "C:\"AB123456 \""},
        {3, "O_DOK(.T., 1)", "C:\"2\""},
        {3, "O_DOK(.T., 2)", "C:\"EP998877 \""},
        {4, "O_DOK(.T., 1)", "C:\" \""},
        {4, "O_DOK(.T., 2)", "C:\"         \""},
        {4, "O_DOK(.F., 2)", "C:\"XY5566   \""},  // KEDUMAIN
        {1, "O_DOK(.F., 2)", "C:\"         \""},  // no previous data: the parameter fields (none)
        {3, "CZ_DOK(1, .T.)", "C:\"2\""},
        {1, "CZ_DOK(2, .T.)", "C:\"AB123456 \""},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        xb::select_area("sl");
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
        EXPECT_EQ(xb::current_area().alias(), "SL") << c.expr;
    }
}

// With kdu_zuadok .F., the current document is blanked in ZUA/DAU and ZIUA/ADIU (one blank for the
// type, nine for the number). It is "" in ZZA, ZIUA/DIOP and RCA/DDORCA2. Previous data in
// ZIUA/DIOP is still given.
TEST_F(Identity, DocumentsSwitchedOffByTheParameter) {
    xb::set_var("kdu_zuadok", xb::Value(false));
    const struct {
        const char* form;
        const char* block;
        int employee;
        const char* expr;
        const char* expected;
    } cases[] = {
        {"ZUA", "DAU", 1, "O_DOK(.T., 1)", "C:\" \""},
        {"ZUA", "DAU", 1, "O_DOK(.T., 2)", "C:\"         \""},
        {"ZZA", "DAU", 1, "O_DOK(.T., 1)", "C:\"\""},
        {"ZIUA", "DIOP", 4, "O_DOK(.F., 2)", "C:\"XY5566   \""},
        {"ZIUA", "DIOP", 4, "O_DOK(.F., 1)", "C:\"1\""},
        {"ZIUA", "ADIU", 1, "O_DOK(.T., 1)", "C:\" \""},
        {"ZIUA", "DIOP", 1, "O_DOK(.T., 1)", "C:\"\""},
        {"RCA", "DDORCA2", 1, "O_DOK(.T., 1)", "C:\"\""},
    };
    for (const auto& c : cases) {
        writing(c.form, c.block);
        employee(c.employee);
        EXPECT_EQ(eval(c.expr), c.expected) << c.form << "/" << c.block << " " << c.expr;
    }
}

TEST_F(Identity, ValueTests) {
    employee(1);  // born 1975-03-14
    // CZY_JEST is .T. for a filled field and .F. for an unknown id. CZY_JEST_TF gives the same
    // answer as "true" or "false".
    EXPECT_EQ(eval("CZY_JEST('DATA')"), "L:.T.");
    EXPECT_EQ(eval("CZY_JEST('030001')"), "L:.T.");
    EXPECT_EQ(eval("CZY_JEST('XXXXXX')"), "L:.F.");
    EXPECT_EQ(eval("CZY_JEST_TF('030001')"), "C:\"true\"");
    xb::set_var("KDU_REJ", xb::Value(true));
    EXPECT_EQ(eval("CZY_JEST('DATA')"), "L:.F.");  // not in the settlement month
    EXPECT_EQ(eval("CZY_JEST('030001')"), "L:.T.");
    // Setting the settlement month to the birth month, March 1975, makes the date count again
    // under KDU_REJ.
    xb::set_var("kedu_mies", xb::Value(suite::month_value(1975, 3)));
    EXPECT_EQ(eval("CZY_JEST('DATA')"), "L:.T.");
    employee(4);
    EXPECT_EQ(eval("CZY_JEST('030001')"), "L:.F.");
    EXPECT_EQ(eval("CZY_JEST_TF('030001')"), "C:\"false\"");
    // DATA_POW(1) gives "" for an empty date and the date itself for a filled one. Over a text
    // source (TEXTPW) it gives "".
    EXPECT_EQ(eval("DAJ('DATAPW')"), "C:\"\"");  // empty date
    employee(1);
    EXPECT_EQ(eval("DAJ('DATAPW')"), "D:1975-03-14");
    EXPECT_EQ(eval("DAJ('TEXTPW')"), "C:\"\"");
}

// Three tests of a row whose source field does not exist give one message. They also leave the
// kedudane record and the MAIN selection as they were.
TEST_F(Identity, MissingSourceFieldIsShownOncePerRun) {
    xb::WorkArea& kd = *xb::find_area("kedudane");
    on_row("NR");
    uint32_t rec = kd.recno();
    xb::select_area("main");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(eval("CZY_JEST('BADFLD')"), "L:.F.");
    EXPECT_EQ(g_messages, 1);
    EXPECT_EQ(kd.recno(), rec);
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
    {
        // A new frame with its own kedu_mies counts as a new run, so the message is shown again.
        xb::Frame next_run;
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 5)));
        EXPECT_EQ(eval("CZY_JEST('BADFLD')"), "L:.F.");
        EXPECT_EQ(g_messages, 2);
    }
}

// Each case checks that the fallback lookup leaves MAIN selected on the record it was on.
TEST_F(Identity, OwnValueElseAnotherId) {
    const Case cases[] = {
        {4, "DAJ('NIEMA')", "C:\"Wrona\""},  // KEDUMAIN holds the previous surname
        {1, "DAJ('NIEMA')", "C:\"Nowak\""},  // no KEDUMAIN row: the current surname
        {1, "DAJ('NIEMA2')", "C:\"1234563218\""},
        {1, "DAJ('NIEMA3')", "C:\"123-456-32-18\""},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        xb::select_area("main");
        uint32_t rec = xb::current_area().recno();
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
        EXPECT_EQ(xb::current_area().alias(), "MAIN");
        EXPECT_EQ(xb::current_area().recno(), rec);
    }
}

// WYRZUC_SEPY removes dashes and blanks from its argument. Without an argument it uses the current
// row's source: a numeric source gives "", the NIP source the NIP without separators.
TEST_F(Identity, SeparatorsAndNipRules) {
    employee(1);
    on_row("NR");
    EXPECT_EQ(eval("WYRZUC_SEPY('12-34 5')"), "C:\"12345\"");
    on_row("NUMSRC");
    EXPECT_EQ(eval("WYRZUC_SEPY()"), "C:\"\"");
    on_row("NIPSRC");
    EXPECT_EQ(eval("WYRZUC_SEPY()"), "C:\"1234563218\"");
    EXPECT_EQ(eval("WYRZUC_SEPY(, .T.)"), "C:\"1234563218\"");
    // The insured's NIP in an RCA title block: left out unless the parameter allows it.
    writing("RCA", "DDORCA2");
    on_row("030002");
    EXPECT_EQ(eval("WYRZUC_SEPY('12-34')"), "C:\"\"");
    xb::set_var("kdu_zuanip", xb::Value(true));
    EXPECT_EQ(eval("WYRZUC_SEPY('12-34')"), "C:\"1234\"");
    xb::set_var("kdu_zuanip", xb::Value(false));
    writing("ZUA", "DAU");
    EXPECT_EQ(eval("WYRZUC_SEPY('12-34')"), "C:\"\"");
    writing("ZIUA", "ADIU");
    EXPECT_EQ(eval("WYRZUC_SEPY('12-34')"), "C:\"\"");
    writing("ZIUA", "DIOP");
    EXPECT_EQ(eval("WYRZUC_SEPY('12-34')"), "C:\"1234\"");
}

// For the previous NIP the answer comes from g_answer. A "no" blanks the value, and three calls
// ask only once.
TEST_F(Identity, PreviousNipQuestionIsAskedOncePerEmployeeOfARun) {
    writing("ZIUA", "DIOP");
    on_row("030011");
    employee(1);
    g_answer = false;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(eval("WYRZUC_SEPY('1-2')"), "C:\"\"");
    EXPECT_EQ(g_questions, 1);
    // The next employee is asked about his own NIP; the first one's answer stays his.
    employee(2);
    g_answer = true;
    EXPECT_EQ(eval("WYRZUC_SEPY('1-2')"), "C:\"12\"");
    EXPECT_EQ(g_questions, 2);
    employee(1);
    EXPECT_EQ(eval("WYRZUC_SEPY('1-2')"), "C:\"\"");
    EXPECT_EQ(g_questions, 2);
    {
        // A frame with its own kedu_mies is a new run: the question is asked again, once for two
        // calls.
        xb::Frame next_run;
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 5)));
        g_answer = true;
        EXPECT_EQ(eval("WYRZUC_SEPY('1-2')"), "C:\"12\"");  // a new run asks again
        EXPECT_EQ(eval("WYRZUC_SEPY('1-2')"), "C:\"12\"");
        EXPECT_EQ(g_questions, 3);
    }
}

TEST_F(Identity, LimitIndicator) {
    // "83 2 1" linked but empty; "83 1 1" linked to a payroll datum.
    employee(1);  // 1234.56
    // Employee 1's value of 1234.56 gives the indicator "2"; employee 2's zero gives "".
    EXPECT_EQ(eval("PRZEKROCZ()"), "C:\"2\"");
    employee(2);  // no archive record: 0
    EXPECT_EQ(eval("PRZEKROCZ()"), "C:\"\"");
}

// Neither of the two ids is linked. "83 3 1" is linked to a table field, yet PRZEKROCZ still gives
// "" and reports nothing.
class LimitUnlinked : public ResolverTest {
protected:
    void rows() override {
        field("83 2 1");
        field("83 1 1").kind("PL");
        field("83 3 1").table("MAIN_2", "NR_PESEL");
    }
};

TEST_F(LimitUnlinked, NeitherIdLinked) {
    EXPECT_EQ(eval("PRZEKROCZ()"), "C:\"\"");
    EXPECT_TRUE(report().empty());
}

// With "83 2 1" linked to the first name, PRZEKROCZ returns that field's value ("Jan") and not an
// indicator worked out from the datum.
class LimitGiven : public ResolverTest {
protected:
    void rows() override {
        field("83 2 1").table("MAIN", "IMIE");
        field("83 1 1").kind("PL").datum("B1 ");
        field("83 2 2").proc("'1'");
    }
};

TEST_F(LimitGiven, LinkedIndicatorWins) {
    EXPECT_EQ(eval("TRIM(PRZEKROCZ())"), "C:\"Jan\"");
    EXPECT_EQ(eval("CZY_POLACZ('83 2 2')"), "L:.F.");  // an expression alone is no link
}

// Identity documents found through the parameters kdu_dok1 and kdu_dok2 (ids not linked).
class DocumentsByParameters : public ResolverTest {
protected:
    // The document ids have no links, so the documents come only from the fields that kdu_dok1 and
    // kdu_dok2 name.
    void rows() override {
        field("03---3");
        field("03---4");
        field("TYP   ").proc("TYP_ID_UB()");
        field("NR    ").proc("NR_ID_UB()");
    }
    void SetUp() override {
        ResolverTest::SetUp();
        // The field names are padded to ten characters and still resolve.
        xb::set_var("kdu_dok1", xb::Value("DOWOD     "));
        xb::set_var("kdu_dok2", xb::Value("PASZPORT  "));
    }
};

TEST_F(DocumentsByParameters, TypeAndNumberAgree) {
    // The type is 1 or 2 by the parameter that named the field. With document fields named,
    // employee 1's previous data gives the current DOWOD ("AB123456 "), where the Identity fixture
    // gave blanks.
    const Case cases[] = {
        {1, "DAJ('TYP')", "C:\"1\""},  {1, "DAJ('NR')", "C:\"AB123456 \""},
        {3, "DAJ('TYP')", "C:\"2\""},  {3, "DAJ('NR')", "C:\"EP998877 \""},
        {1, "O_DOK(.F., 2)", "C:\"AB123456 \""},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
    }
    EXPECT_TRUE(report().empty());
}

// A parameter that names a missing field gives a blank type, and two calls report it once.
TEST_F(DocumentsByParameters, ParameterNamingNoFieldIsReportedOnce) {
    xb::set_var("kdu_dok1", xb::Value("NOSUCH"));
    employee(1);
    EXPECT_EQ(eval("O_DOK(.T., 1)"), "C:\" \"");
    EXPECT_EQ(eval("O_DOK(.T., 1)"), "C:\" \"");
    EXPECT_EQ(report().size(), 1u);
}

// The name is tstatus[code + wskstatus]: with offset 1, code 0 gives "a" and code 4 gives "e".
// Codes -1 and 5 fall outside the five names and give twenty blanks, as do a text code and a
// released tstatus.
TEST(StatusNames, OffsetAndBounds) {
    xb::Frame f;
    xb::declare_private("wskstatus", xb::Value(1));
    std::vector<xb::Value> names;
    for (const char* n : {"a", "b", "c", "d", "e"}) names.emplace_back(n);
    xb::declare_private("tstatus", xb::Value::array(names));
    const std::string blank(20, ' ');
    const struct {
        double code;
        std::string expected;
    } cases[] = {{-1, blank}, {5, blank}, {0, "a"}, {4, "e"}, {2, "c"}};
    for (const auto& c : cases)
        EXPECT_EQ(viadur::tstatus_name(xb::Value(c.code, 0)).as_text(), c.expected) << c.code;
    EXPECT_EQ(viadur::tstatus_name(xb::Value("1")).as_text(), blank);
    xb::release_var("tstatus");
    EXPECT_EQ(viadur::tstatus_name(xb::Value(1)).as_text(), blank);
}

}  // namespace
}  // namespace resolver_test
