// The XML field writer: what one template row adds to the tree, by the definition's source and
// the form, the payer-data messages, the cancel and break paths.
#include "fields_fixture.h"
#include "kedu_xml/piszxml.h"
#include "xpayroll/xpayroll.h"
#include "xzovant/xml_builder.h"

namespace {

using resolver_test::FieldsTest;
using resolver_test::g_message_texts;
using resolver_test::g_messages;

// Global flag that FAKE_PRZERWANIE returns. It outlives a single test, so SetUp puts it back to
// false, and ABreak sets it to true.
bool g_break = false;
// SetUp installs this under the name PRZERWANIE with fns_.replace. It ignores its arguments and
// answers g_break, so the writer sees a break only when a test asks for one.
xb::Value FAKE_PRZERWANIE(xb::Args&) {
    return xb::Value(g_break);
}

// Each test writes one template row of kedubxml into a tree already open at ZUSXML / "RCA " /
// TEST. It then compares what the tree gained, the value pisz_pole_xml returned, the private flags
// and the tree level.
class FieldWriter : public FieldsTest {
  protected:
    // The "valued" ids take whatever a test gives them with set(). The table fields read a column
    // of the named table. The ARCHIW ones pick an archive item by its datum code. KD0002 goes
    // through a dictionary, and 4520_0 runs a procedure expression.
    void field_rows() override {
        valued("T00001");
        valued("T00002");
        valued("830007");
        valued("800001");
        field("110006").table("PRZEDS", "NAZWA_SKR");
        field("110001").table("PRZEDS", "NIP");
        field("120001").table("PODATNIK", "NIP");
        field("PL0001").table("ARCHIW", "").datum("B1 ");
        field("PL0002").table("ARCHIW", "").datum("Q9 ");
        field("KD0001").table("KDR_ZATR", "GODZ_TYG");
        field("KD0002").table("KDR_ZATR", "KOD_TYT").dict("T  ", "SK");
        field("4520_0").table("KDR_ZATR", "GODZ_TYG").proc("'nauczyciel'");
        field("TERMIN").table("KEDUZAKL", "TERMIN");
        auto c = ctx();
        // Only T00002 has blok_xml true, so it alone gets a node of its own before its element.
        // XX0001 and 120009 have no definition row above, which is what FieldsWithoutADefinition
        // relies on.
        c.append(
            "KEDUBXML",
            {bx("TEST", "T00001", false), bx("TEST", "T00002", true), bx("TEST", "XX0001", false),
             bx("TEST", "120009", false), bx("TEST", "110006", false), bx("TEST", "110001", false),
             bx("TEST", "120001", false), bx("TEST", "PL0001", false), bx("TEST", "PL0002", false),
             bx("TEST", "KD0001", false), bx("TEST", "KD0002", false), bx("TEST", "TERMIN", false),
             bx("DDORCA", "830007", false), bx("DDORCA", "800001", false),
             bx("DDORPA", "4520_0", false)});
        // A second employment row of employee 1: the latest record counts.
        c.append("KDR_ZATR", {{{"nr_prac", xb::Value(emp(1))},
                               {"kod_tyt", xb::Value("T01")},
                               {"godz_tyg", xb::Value(30)}}});
        // The company key "    1" is padded like p_przds, so the lookup finds it. dekl "P" makes a
        // company, whose taxpayer fields come out empty until a test changes it to "F".
        c.write("PRZEDS", {{{"przeds", xb::Value("    1")},
                            {"nazwa_skr", xb::Value("FIRMA")},
                            {"nip", xb::Value("123-456-32-18")},
                            {"dekl", xb::Value("P")}}});
        // Taxpayer "    1". Field 120001 takes its NIP only when the company's dekl is "F".
        c.write("PODATNIK", {{{"podatnik", xb::Value("    1")}, {"nip", xb::Value("9876543210")}}});
        // The deadline row for payer "    1" has no termin value, which produces the TERMIN
        // message in PayrollAndPersonnelData.
        c.append("KEDUZAKL", {{{"typ_plat", xb::Value("P")}, {"kod_plat", xb::Value("    1")}}});
    }
    // Both zn_blok and blok_nazw get the block name. The node flag goes into blok_xml.
    static std::map<std::string, xb::Value> bx(const char* blok, const char* id, bool node) {
        return {{"zn_blok", xb::Value(blok)},
                {"blok_nazw", xb::Value(blok)},
                {"id_pola", xb::Value(id)},
                {"blok_xml", xb::Value(node)}};
    }

    // The base SetUp must run first: the tables, private variables and tree below are laid on top
    // of the contexts it opens.
    void SetUp() override {
        FieldsTest::SetUp();
        ASSERT_TRUE(suite::open_set("PRZEDS | PODATNIK", "SS"));
        g_break = false;
        fns_.replace("PRZERWANIE", FAKE_PRZERWANIE);
        // m_bazy and m_pola start empty. A table field leaves its table and column in them (PRZEDS
        // / NAZWA_SKR in ThePayersShortName), while valued fields leave them empty.
        for (const char* v : {"m_bazy", "m_pola"}) xb::declare_private(v, xb::Value(""));
        xb::declare_private("p_przds", xb::Value("    1"));
        xb::declare_private("symb_form", xb::Value("RCA"));
        xb::declare_private("drukuj_puste", xb::Value(false));
        // The cancel and break flags all start false, so ABreak and the dictionary test can see
        // which of them the writer sets.
        xb::declare_private("ANULUJ_BLOK", xb::Value(false));
        xb::declare_private("KEDU_BREAK", xb::Value(false));
        xb::declare_private("___przerwanie", xb::Value(false));
        xb::declare_private("koniec_prac", xb::Value(false));
        xb::declare_private("nauczyciel", xb::Value(false));
        xb::declare_private("karta_nauczyciela", xb::Value(false));
        xb::declare_private("FAZA_ZC_A", xb::Value());
        // Each addnode/childnode pair goes one level down. The writer's elements therefore land
        // inside TEST: ie_level is kBlockNode while TEST is open and kFormNode once the writer
        // closes the block.
        ASSERT_TRUE(suite::ie_init());
        suite::ie_addnode("ZUSXML");
        suite::ie_childnode();
        suite::ie_addnode("RCA ");
        suite::ie_childnode();
        suite::ie_addnode("TEST");
        suite::ie_childnode();
        form("RCA");
    }
    // The tree is destroyed before the base TearDown closes the contexts it was built over.
    void TearDown() override {
        suite::ie_destroy();
        FieldsTest::TearDown();
    }

    // Positions keduform on the form's row. The capitals and blanking rules the tests check depend
    // on this current form.
    static void form(const char* f) { stand_on("keduform", "zn_form", f); }
    // ie_level values: 1 means only the form's node is open, 2 means the block's node is still
    // open.
    static constexpr int kFormNode = 1, kBlockNode = 2;  // the numbers of the nodes

    // Writes the row of a block's field and tells what the tree got: "id=value" for an element,
    // "[id]" for a node.
    std::string write(const char* blok, const char* id,
                      viadur::PoleXml expect = viadur::PoleXml::Done) {
        // Searches for the template row whose trailing-space-trimmed zn_blok and id_pola match,
        // for example "DDORCA " matches "DDORCA". The area is left on that row, because
        // pisz_pole_xml works on the current row.
        xb::WorkArea& bx = *xb::find_area("kedubxml");
        bool found = false;
        for (bx.go_top(); !bx.eof() && !found; bx.skip(1)) {
            std::string b = bx.get("zn_blok").as_text(), i = bx.get("id_pola").as_text();
            found = b.substr(0, b.find_last_not_of(' ') + 1) == blok && i == id;
            // Without this break, the loop's skip(1) would run before the condition is tested and
            // leave the area on the row after the match.
            if (found) break;
        }
        EXPECT_TRUE(found) << blok << " " << id;
        // Items the call adds are appended after the first `before` entries, so only they are
        // reported.
        int before = suite::ie_count();
        EXPECT_EQ(viadur::pisz_pole_xml(), expect) << id;
        std::string out;
        for (int n = before; n < suite::ie_count(); ++n) {
            auto it = suite::ie_item(n);
            if (!out.empty()) out += " ";
            // Trailing padding is trimmed from non-empty text only. The expected blank results
            // such as "  " survive, so all-space text must count as empty() here; trimming it
            // would leave "".
            xb::Value v = it->value;
            // Table fields keep their padding; it is not what these tests look at.
            if (v.is_text() && !v.empty())
                v = xb::Value(v.text().substr(0, v.text().find_last_not_of(' ') + 1));
            // Several items are joined by spaces. For example, a node followed by its element
            // gives "[T00002] T00002=N:0".
            out += it->node ? "[" + it->symbol + "]" : it->symbol + "=" + xb::canonical(v);
        }
        return out;
    }
};

// On ZUA and ZIUA, a text contained in "truefalse" is left in lower case while "tak" is
// capitalized. On RCA every text is capitalized except "<p3>". Numbers keep their numeric form.
TEST_F(FieldWriter, TextsAreWrittenInCapitalsByTheFormsRules) {
    struct Case {
        const char* form;
        const char* id;
        xb::Value value;
        const char* added;
    };
    const std::vector<Case> cases = {
        {"ZUA", "T00001", xb::Value("true"), "T00001=C:\"true\""},
        {"ZIUA", "T00001", xb::Value("false"), "T00001=C:\"false\""},
        {"ZUA", "T00001", xb::Value("ue"), "T00001=C:\"ue\""},  // contained in "truefalse"
        {"RCA", "T00001", xb::Value("true"), "T00001=C:\"TRUE\""},
        {"ZUA", "T00001", xb::Value("tak"), "T00001=C:\"TAK\""},
        {"RCA", "T00001", xb::Value("<p3>"), "T00001=C:\"<p3>\""},
        {"RCA", "T00001", xb::Value("a<b"), "T00001=C:\"A<B\""},
        {"RCA", "T00001", xb::Value(""), "T00001=C:\"\""},
        {"RCA", "T00001", xb::Value(12.5, 2), "T00001=N:12.50"},
        {"RCA", "T00002", xb::Value(""), ""},  // a node of its own: nothing for an empty text
        {"RCA", "T00002", xb::Value("   "), ""},
        {"RCA", "T00002", xb::Value(0), "[T00002] T00002=N:0"},
        {"RCA", "T00002", xb::Value("x"), "[T00002] T00002=C:\"X\""},
    };
    // Each case sets its own form first, since the capitals rule depends on it.
    for (const auto& c : cases) {
        form(c.form);
        set(c.id, c.value);
        EXPECT_EQ(write("TEST", c.id), c.added) << c.form << " " << xb::canonical(c.value);
        // Even a row with its own node leaves the tree at the block level, because the field node
        // is closed after its element.
        EXPECT_EQ(suite::ie_level(), kBlockNode);  // a field node is closed again
    }
    // Valued fields name no table and raise no message.
    EXPECT_EQ(xb::get_var("m_bazy").text(), "");
    EXPECT_EQ(g_messages, 0);
}

// With drukuj_puste set, contribution field 830007 comes out as a blank of its type, except that a
// logical becomes TAK or NIE. A date is written empty, "ab" becomes two spaces and 5.5 becomes 0.
// Field 800001, not a contribution field, keeps its value and is capitalized.
TEST_F(FieldWriter, EmptyPrintBlanksTheContributionFields) {
    xb::set_var("drukuj_puste", xb::Value(true));
    struct Case {
        const char* id;
        xb::Value value;
        const char* added;
    };
    const std::vector<Case> cases = {
        {"830007", xb::Value(true), "830007=C:\"TAK\""},
        {"830007", xb::Value(false), "830007=C:\"NIE\""},
        {"830007", xb::Value::date(xb::ymd_to_jd(2024, 5, 1)), "830007=D:"},
        {"830007", xb::Value("ab"), "830007=C:\"  \""},
        {"830007", xb::Value(5.5, 1), "830007=N:0"},
        {"800001", xb::Value("p"), "800001=C:\"P\""},  // not a contribution field
    };
    for (const auto& c : cases) {
        set(c.id, c.value);
        EXPECT_EQ(write("DDORCA", c.id), c.added) << xb::canonical(c.value);
    }
    // With drukuj_puste off, the same logical is written as it is, as L:.T.
    xb::set_var("drukuj_puste", xb::Value(false));
    set("830007", xb::Value(true));
    EXPECT_EQ(write("DDORCA", "830007"), "830007=L:.T.");
}

// A template row without a definition adds nothing. The message comes once per run however often
// the row is written, and address field 120009 raises none.
TEST_F(FieldWriter, FieldsWithoutADefinition) {
    EXPECT_EQ(write("TEST", "XX0001"), "");
    EXPECT_EQ(write("TEST", "XX0001"), "");
    EXPECT_EQ(write("TEST", "120009"), "");  // an address field: passed over silently
    ASSERT_EQ(g_messages, 1);                // once per export run
    EXPECT_EQ(g_message_texts[0], "W bloku TEST brakuje danej XX0001");
}

// The short name is always written whole. Over 31 characters raises one message, and "&" raises
// one more, so 31 A's followed by "&" raise two.
TEST_F(FieldWriter, ThePayersShortName) {
    struct Case {
        std::string name;
        int messages;
    };
    const std::vector<Case> cases = {{std::string(31, 'A'), 0},
                                     {std::string(32, 'A'), 1},
                                     {"A & B", 1},
                                     {std::string(31, 'A') + "&", 2}};
    for (const auto& c : cases) {
        // Each case gets a fresh Frame, so the once-per-run messages can come again.
        xb::Frame run;  // a run of its own: the messages come once per run
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 4)));
        xb::WorkArea& p = *xb::find_area("przeds");
        p.go_top();
        ASSERT_TRUE(p.rlock());
        p.put("nazwa_skr", xb::Value(c.name));
        p.unlock_all();
        g_messages = 0;
        EXPECT_EQ(write("TEST", "110006"), "110006=C:\"" + c.name + "\"");
        EXPECT_EQ(g_messages, c.messages) << c.name;
        EXPECT_EQ(xb::get_var("m_bazy").text(), "PRZEDS");
        EXPECT_EQ(xb::get_var("m_pola").text(), "NAZWA_SKR");
    }
}

// A company key not in PRZEDS: the writer stops at the end of the table and writes a blank of the
// NIP column's width, 13 spaces. The search-failure line reaches the report only once over two
// writes.
TEST_F(FieldWriter, ACompanyOrTaxpayerNotFound) {
    xb::set_var("p_przds", xb::Value("    9"));
    EXPECT_EQ(write("TEST", "110001"), "110001=C:\"             \"");  // the end of the table
    EXPECT_EQ(write("TEST", "110001"), "110001=C:\"             \"");
    EXPECT_EQ(g_messages, 1);
    std::vector<std::string> lines = report();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Blad szukania w bazie PRZEDS dla     9");

    // A company (legal person): the taxpayer's fields are empty.
    xb::set_var("p_przds", xb::Value("    1"));
    // Back on company "    1", whose dekl is "P", the taxpayer's NIP is written empty.
    EXPECT_EQ(write("TEST", "120001"), "120001=C:\"\"");
    // A natural person: the taxpayer's own data.
    xb::WorkArea& p = *xb::find_area("przeds");
    p.go_top();
    ASSERT_TRUE(p.rlock());
    p.put("dekl", xb::Value("F"));
    p.unlock_all();
    EXPECT_EQ(write("TEST", "120001"), "120001=C:\"9876543210\"");
}

// The archive gives PL0001 a number, and a missing archive record gives empty text. KD0001 takes
// the later of employee 1's two KDR_ZATR rows, and KD0002 sends that row's "T01" through the
// dictionary.
TEST_F(FieldWriter, PayrollAndPersonnelData) {
    EXPECT_EQ(write("TEST", "PL0001"), "PL0001=N:1234.56");
    EXPECT_EQ(write("TEST", "PL0002"), "PL0002=C:\"\"");  // no archive record
    EXPECT_EQ(write("TEST", "KD0001"), "KD0001=N:30");    // the employee's latest record
    EXPECT_EQ(write("TEST", "KD0002"), "KD0002=C:\"011000\"");
    // Employee 2 has no KDR_ZATR record, so the field is written as empty text.
    employee(2);
    EXPECT_EQ(write("TEST", "KD0001"), "KD0001=C:\"\"");  // no record
    // The teacher ids of the RPA block are evaluated without a record.
    xb::set_var("symb_form", xb::Value("RPA"));
    // The procedure's result is written only while nauczyciel is true. Otherwise the field is
    // empty text.
    xb::set_var("nauczyciel", xb::Value(true));
    EXPECT_EQ(write("DDORPA", "4520_0"), "4520_0=C:\"NAUCZYCIEL\"");
    xb::set_var("nauczyciel", xb::Value(false));
    EXPECT_EQ(write("DDORPA", "4520_0"), "4520_0=C:\"\"");
    // The scope set for the latest record is put back.
    EXPECT_TRUE(xb::find_area("kdr_zatr")->scope(0).is_nil());
    // The payer's declaration deadline is missing: a message.
    EXPECT_EQ(write("TEST", "TERMIN"), "TERMIN=C:\"  \"");
    // The missing deadline is the only message in the test.
    EXPECT_EQ(g_messages, 1);
}

// Within a document the writer takes a definition row found before, and what it said, again:
// a row changed in between (its source, its expression, its id) is read anew.
TEST_F(FieldWriter, ADefinitionChangedWithinADocumentIsReadAnew) {
    // Changes one column of a definition row in kedudane, which is found by its id.
    xb::WorkArea& kd = *xb::find_area("kedudane");
    auto change = [&](const char* id, const char* field, const char* value) {
        ASSERT_TRUE(kd.seek(xb::Value(id))) << id;
        ASSERT_TRUE(kd.rlock());
        kd.put(field, xb::Value(value));
        kd.unlock_all();
    };
    // Inside one document the writer can reuse a definition it read before. The writes after each
    // change show that the change is noticed.
    suite::DocumentScope document;
    EXPECT_EQ(write("TEST", "KD0001"), "KD0001=N:30");
    EXPECT_EQ(write("TEST", "KD0001"), "KD0001=N:30");
    change("KD0001", "n_pola", "KOD_TYT");
    EXPECT_EQ(write("TEST", "KD0001"), "KD0001=C:\"T01\"");
    change("KD0001", "procedura", "'proc'");
    EXPECT_EQ(write("TEST", "KD0001"), "KD0001=C:\"PROC\"");
    change("KD0001", "id_pola", "KD0009");
    // Once its id is changed, the definition row no longer matches KD0001, so nothing is added.
    EXPECT_EQ(write("TEST", "KD0001"), "");  // no definition now
}

// A code missing from the dictionary writes an empty element, sets ANULUJ_BLOK and koniec_prac,
// closes the block's node, and adds one line to the report.
TEST_F(FieldWriter, ACodeMissingFromTheDictionaryClosesTheBlock) {
    employee(3);  // title code "T99", not in the dictionary
    EXPECT_EQ(write("TEST", "KD0002"), "KD0002=C:\"\"");
    EXPECT_TRUE(xb::get_var("ANULUJ_BLOK").logical());
    EXPECT_TRUE(xb::get_var("koniec_prac").logical());
    EXPECT_EQ(suite::ie_level(), kFormNode);  // the block's node is closed
    EXPECT_EQ(report(), std::vector<std::string>{"Niewl`as`ciwy kod sl`ownikowy !"});
}

// A break is seen after the element is written. The element stays, pisz_pole_xml answers Break,
// all four flags are set and the block's node is closed.
TEST_F(FieldWriter, ABreak) {
    g_break = true;
    set("T00001", xb::Value("x"));
    EXPECT_EQ(write("TEST", "T00001", viadur::PoleXml::Break), "T00001=C:\"X\"");
    for (const char* v : {"___przerwanie", "ANULUJ_BLOK", "KEDU_BREAK", "koniec_prac"})
        EXPECT_TRUE(xb::get_var(v).logical()) << v;
    EXPECT_EQ(suite::ie_level(), kFormNode);
}

// With ZCNA in phase 2 and kedubxml scoped to TEST, the writer adds nothing and answers EndCall.
// It clears the scope but keeps the block's node open.
TEST_F(FieldWriter, TheFamilyMembersRunOut) {
    xb::set_var("symb_form", xb::Value("ZCNA"));
    xb::set_var("FAZA_ZC_A", xb::Value(2));
    xb::WorkArea& bx = *xb::find_area("kedubxml");
    bx.set_scope(0, xb::Value("TEST"));
    bx.set_scope(1, xb::Value("TEST"));
    EXPECT_EQ(write("TEST", "KD0001", viadur::PoleXml::EndCall), "");
    EXPECT_TRUE(bx.scope(0).is_nil());
    EXPECT_EQ(suite::ie_level(), kBlockNode);  // the block's node stays open
}

}  // namespace
