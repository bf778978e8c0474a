// Field functions around the resolver: the dictionary lookup, numeric values, link tests, the
// contract-kind ids, the taxpayer's payer flag, logical texts, archive values and upper case.
#include "resolver_fixture.h"

#include "fields/funkcje.h"
#include "xpayroll/xpayroll.h"
#include "xzovant/system.h"

namespace resolver_test {
namespace {

// Fixture whose rows() declares the form-field rows these tests resolve, each built by chained
// calls that give it a table field, an expression, a payroll datum, a dictionary kind or a kind
// code. The tests name the rows without their trailing blanks ('PLROW' for "PLROW "), and still
// find them.
class FieldFunctions : public ResolverTest {
protected:
    void rows() override {
        // Dictionary-backed title row: for employee 3, ZWROC_Z_ARCH('050017') returns the
        // dictionary part padded to twenty characters ("1" and nineteen blanks), not the raw table
        // value.
        field("050017").table("KDR_ZATR", "PRAWO_EM").dict("E  ", "SK");
        field("050117").proc("'7'");
        field("050018").table("KDR_ZATR", "NIEPELN").dict("N  ", "SK");
        field("050118").datum("B1 ");
        field("050021").table("KDR_ZATR", "GODZ_TYG");
        // The two XX rows pick their concrete row from ktory_zua. With ktory_zua 1, '05XX17'
        // resolves as "050017" and '10XX01' as "100001" ('a'). With ktory_zua 2 they resolve as
        // "050117" ('7') and "101001" ('b').
        field("05XX17").proc("DANE_ZUA()");
        field("10XX01").proc("DANE_ZUA()");
        field("100001").proc("'a'");
        field("101001").proc("'b'");
        // PLROW and PLNONE share the kind "PL", but only PLROW has a payroll datum. CZY_POLACZ
        // counts PLROW as linked and PLNONE, which has only a table field, as not linked.
        field("PLROW ").kind("PL").datum("B1 ");
        field("PLNONE").kind("PL").table("MAIN", "IMIE");
        // A table with an empty field name is no link (CZY_POLACZ gives .F., A_DAJ gives 0).
        // KSBOTH, with both the table and the field, is a link.
        field("KSONE ").table("MAIN", "");
        field("KSBOTH").table("MAIN", "IMIE");
        field("TEXTID").proc("'123'");
        // Four sources for TRUE_FALSE: a logical form column, a "Tak" text, a "nie" text and a
        // first name. Only the logical column and the two yes/no words give "true" or "false".
        field("TFLOG ").table("KEDUFORM", "WYBRANY").proc("TRUE_FALSE()");
        field("TFTAK ").table("KDR_ZATR", "KOD_TYT").proc("TRUE_FALSE()");
        field("TFNIE ").table("KDR_ZATR", "WYMIAR").proc("TRUE_FALSE()");
        field("TFPAD ").table("MAIN", "IMIE").proc("TRUE_FALSE()");
        // Reads the private m_basis, which TerminationBasis550 declares anew for each case. That
        // is how the K550 rows get a different basis per case.
        field("190013").proc("m_basis");
        field("K550  ").table("MAIN", "IMIE").proc("TRIM(KOD_550())");
        field("K550A ").table("MAIN", "IMIE").proc("KOD_550('ABC')");
        field("ZARCH ").proc("DAJ_Z_ARCH()").datum("B1 ");
        field("510003").proc("DAJ_Z_ARCH()").datum("B1 ");
        field("830113").proc("DAJ_Z_ARCH()").datum("P1 ");
        // The PAYER row's datum code is the one that ArchiveValuesWithTheClosedMonth reads as the
        // payer's value: 1.67 in the open month, other figures in closed months.
        field("PAYER ").proc("DAJ_Z_ARCH()").datum("&W1");
        field("RDUZE ").table("MAIN", "NAZWISKO").proc("TRIM(ROB_DUZE())");
        field("ZWNONE").proc("ZWROC_Z_ARCH('XXXXXX')");
        // A KDR_ZATR row with no dictionary kind, so ZWROC_Z_ARCH has nothing to translate and
        // returns "".
        field("ZWEMPT").table("KDR_ZATR", "KOD_TYT");
    }
    // ArchiveSpecialRows leaves the suite variant at 4. Setting it back to 1 before the base
    // teardown keeps the next test from reading the PPK month.
    void TearDown() override {
        suite::set_system_variant(1);
        ResolverTest::TearDown();
    }
};

// One evaluation: the employee selected first, the expression, and the result in eval's
// type-prefixed form ("C:", "N:", "L:" or "D:" followed by the value).
struct Case {
    int employee;
    const char* expr;
    const char* expected;
};

// The part code chooses what the dictionary returns. 'SF' and 'F' give the number, 'SK' the padded
// code (and 'K' the same), 'XN', 'M' and 'S' texts. A lower-case, empty or unknown part, or a
// blank or empty code, gives "".
TEST_F(FieldFunctions, DictionaryLookup) {
    const Case cases[] = {
        {1, "DAJ_SLOWO('T01', 'SF')", "N:12.345"},
        {1, "DAJ_SLOWO('T01', 'F')", "N:12.345"},
        {1, "DAJ_SLOWO('T01', 'SK')", "C:\"011000              \""},
        {1, "DAJ_SLOWO('T01', 'K') == DAJ_SLOWO('T01', 'SK')", "L:.T."},
        {1, "TRIM(DAJ_SLOWO('T01', 'XN'))", "C:\"Umowa o prace\""},
        {1, "TRIM(DAJ_SLOWO('T01', 'M'))", "C:\"UOP\""},
        {1, "TRIM(DAJ_SLOWO('T01', 'S'))", "C:\"UMOWA\""},
        {1, "DAJ_SLOWO('T01', 'SSN')", "C:\"\""},
        {1, "DAJ_SLOWO('T01', 'sk')", "C:\"\""},
        {1, "DAJ_SLOWO('T01', '')", "C:\"\""},
        {1, "DAJ_SLOWO('   ', 'SK')", "C:\"\""},
        {1, "DAJ_SLOWO('', 'SK')", "C:\"\""},
    };
    // MAIN is selected first so the test can check that no lookup leaves another area selected.
    xb::select_area("main");
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
    // None of the twelve cases adds a report line, not even the blank and empty codes. Only a
    // non-blank code that the dictionary lacks is reported.
    EXPECT_TRUE(report().empty());
    // A code that is not there: one line, ANULUJ_BLOK left alone when nobody declared it.
    EXPECT_EQ(eval("DAJ_SLOWO('Q99', 'SK')"), "C:\"\"");
    // Exactly one line for the unknown code Q99.
    EXPECT_EQ(report().size(), 1u);
    EXPECT_FALSE(xb::var_exists("ANULUJ_BLOK"));
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
}

// A_DAJ gives the numeric value of a row (20 for 050021). It gives 0 for a text row, an unlinked
// row and an unknown id. CZY_POLACZ gives .F. for an unknown id and for a non-text argument.
TEST_F(FieldFunctions, NumericValueLinksAndContractKind) {
    const Case cases[] = {
        {1, "A_DAJ('050021')", "N:20"},
        {1, "A_DAJ('TEXTID')", "N:0"},
        {1, "A_DAJ('KSONE')", "N:0"},
        {1, "A_DAJ('XXXXXX')", "N:0"},
        {1, "CZY_POLACZ('PLROW')", "L:.T."},
        {1, "CZY_POLACZ('PLNONE')", "L:.F."},
        {1, "CZY_POLACZ('KSONE')", "L:.F."},
        {1, "CZY_POLACZ('KSBOTH')", "L:.T."},
        {1, "CZY_POLACZ('XXXXXX')", "L:.F."},
        {1, "CZY_POLACZ(5)", "L:.F."},
        {1, "TRIM(DAJ('05XX17'))", "C:\"\""},  // ktory_zua 1: "050017", empty for employee 1
        {3, "TRIM(DAJ('05XX17'))", "C:\"1\""},
        {1, "DAJ('10XX01')", "C:\"a\""},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    }
    // After the loop, ktory_zua 2 moves both XX rows to their second variants.
    xb::set_var("ktory_zua", xb::Value(2));
    EXPECT_EQ(eval("DAJ('05XX17')"), "C:\"7\"");
    EXPECT_EQ(eval("DAJ('10XX01')"), "C:\"b\"");
}

// The link test must restore kedudane's record and order and the selected area. It is checked both
// for a row that exists and for one that does not, after the order has been set to 2 and SL
// selected.
TEST_F(FieldFunctions, LinkTestKeepsOrderRecordAndArea) {
    xb::WorkArea& kd = *xb::find_area("kedudane");
    on_row("KSONE");
    kd.set_order(2);
    uint32_t rec = kd.recno();
    xb::select_area("sl");
    for (const char* id : {"PLROW", "XXXXXX"}) {
        viadur::czy_polacz(id);
        EXPECT_EQ(kd.recno(), rec);
        EXPECT_EQ(kd.order_index(), 2);
        EXPECT_EQ(xb::current_area().alias(), "SL");
    }
}

// Taxpayer "    1" passes SPR_DZ's argument through unchanged. For "    2" and "    9" the result
// is an empty value of the argument's own type: 0, a blank date, .F. or "". An array argument
// gives "".
TEST_F(FieldFunctions, PayerFlagOfTheTaxpayer) {
    const struct {
        const char* taxpayer;
        const char* expr;
        const char* expected;
    } cases[] = {
        {"    1", "SPR_DZ(125.50)", "N:125.50"},
        {"    1", "SPR_DZ('abc')", "C:\"abc\""},
        {"    2", "SPR_DZ(125.50)", "N:0"},
        {"    9", "SPR_DZ(125.50)", "N:0"},
        {"    9", "DTOS(SPR_DZ(STOD('20240531')))", "C:\"        \""},
        {"    9", "SPR_DZ(.T.)", "L:.F."},
        {"    9", "SPR_DZ({1})", "C:\"\""},
        {"    9", "SPR_DZ('abc')", "C:\"\""},
    };
    for (const auto& c : cases) {
        // The taxpayer number is set blank-padded to five characters, as the other tests key
        // employees.
        xb::set_var("p_pdtnk", xb::Value(c.taxpayer));
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " taxpayer " << c.taxpayer;
    }
}

// TRUE_FALSE with a text argument maps only the exact words: 'false' gives "nie" and 'TRUE' gives
// "tak". 'yes' and 'TAK ' with a trailing blank give "".
TEST_F(FieldFunctions, LogicalTexts) {
    const Case cases[] = {
        {1, "DAJ('TFLOG')", "C:\"true\""},
        {4, "DAJ('TFTAK')", "C:\"true\""},  // "Tak"
        {4, "DAJ('TFNIE')", "C:\"false\""},  // "nie"
        {1, "DAJ('TFPAD')", "C:\"\""},       // "Jan" and blanks
        {1, "TRUE_FALSE('false')", "C:\"nie\""},
        {1, "TRUE_FALSE('TRUE')", "C:\"tak\""},
        {1, "TRUE_FALSE('yes')", "C:\"\""},
        {1, "TRUE_FALSE('TAK ')", "C:\"\""},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
    }
    // Switching to the ZUA/DAU form row changes the KEDUFORM record that TFLOG reads, whose
    // logical column is .F. there.
    writing("ZUA", "DAU");  // a form row whose wybrany is .F.
    EXPECT_EQ(eval("DAJ('TFLOG')"), "C:\"false\"");
}

// Blanks around "550" still match, and the row then yields its table value, the first name "Jan".
// "551" and an empty basis yield "". K550A, called with the argument 'ABC', yields "" for all four
// bases.
TEST_F(FieldFunctions, TerminationBasis550) {
    const struct {
        const char* basis;
        const char* expected;
    } cases[] = {{"550", "C:\"Jan\""}, {" 550 ", "C:\"Jan\""}, {"551", "C:\"\""}, {"", "C:\"\""}};
    for (const auto& c : cases) {
        xb::declare_private("m_basis", xb::Value(c.basis));
        EXPECT_EQ(eval("DAJ('K550')"), c.expected) << c.basis;
        EXPECT_EQ(eval("DAJ('K550A')"), "C:\"\"") << c.basis;
    }
}

// With March closed, April 2024 reads the current values (1234.56 and 1.67). March, February and
// April 2023 read their archived figures. March 2023 and January 2021 give 0.00 for both.
TEST_F(FieldFunctions, ArchiveValuesWithTheClosedMonth) {
    write_closed(2024, 3, 15);  // March closed: April is the first open month
    const struct {
        int y, m;
        const char* employee_value;
        const char* payer_value;
    } months[] = {{2024, 4, "N:1234.56", "N:1.67"}, {2024, 3, "N:1000.00", "N:1.80"},
                  {2024, 2, "N:900.00", "N:1.79"},  {2023, 4, "N:-100.00", "N:1.69"},
                  {2023, 3, "N:0.00", "N:0.00"},    {2021, 1, "N:0.00", "N:0.00"}};
    for (const auto& m : months) {
        // kedu_m_arch chooses the month that DAJ_Z_ARCH reads for both rows.
        xb::set_var("kedu_m_arch", xb::Value(suite::month_value(m.y, m.m)));
        EXPECT_EQ(eval("DAJ('ZARCH')"), m.employee_value) << m.y << "-" << m.m;
        EXPECT_EQ(eval("DAJ('PAYER')"), m.payer_value) << m.y << "-" << m.m;
    }
}

// Rewriting the closed file between two evaluations is seen at once outside a document. After the
// closed month moves back to February, March counts as open and PAYER reads the current 1.67.
TEST_F(FieldFunctions, ClosedFileIsReadAgainWhenItChanges) {
    xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, 3)));
    write_closed(2024, 3, 15);
    EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.80");
    write_closed(2024, 2, 15);  // March open again
    EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.67");
}

// While a document is written the closed month's file is looked at once per document: a change
// is seen from the next document on (and at once outside a document).
TEST_F(FieldFunctions, ClosedFileIsLookedAtOncePerDocument) {
    xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, 3)));
    write_closed(2024, 3, 15);
    {
        // Opens a document for the block, so the closed file is read once for it.
        suite::DocumentScope document;
        EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.80");
        write_closed(2024, 2, 15);  // March open again
        // Still 1.80: within the same document the rewritten file is not read again.
        EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.80");
        // Starting the next document reads the closed file again, so March now counts as open.
        suite::next_document();
        EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.67");
        write_closed(2024, 3, 15);
    }
    // The last rewrite, made inside the document, is seen at once after the scope ends.
    EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.80");
}

TEST_F(FieldFunctions, ArchiveValuesWithoutTheClosedFile) {
    // No closed month: every payer-level month reads the current value.
    for (int m : {4, 3, 1}) {
        xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, m)));
        EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.67") << m;
    }
    EXPECT_TRUE(report().empty());
}

// A closed file that cannot be read counts as no closed month, so February reads the current 1.67.
// Two evaluations add only one report line.
TEST_F(FieldFunctions, DamagedClosedFileCountsAsNoneAndIsReportedOnce) {
    // Writes bytes that are not a memory file under the installation's FIRMA01 directory, with the
    // suite's memory-file extension.
    std::ofstream(dir_ / "FIRMA01" / ("closed" + suite::memory_extension()), std::ios::binary)
        << "not a memory file";
    xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, 2)));
    EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.67");
    EXPECT_EQ(eval("DAJ('PAYER')"), "N:1.67");
    EXPECT_EQ(report().size(), 1u);
}

// March is closed on the 31st, so April is open and B1 reads the current 1234.56 for employee 1.
TEST_F(FieldFunctions, ArchiveSpecialRows) {
    write_closed(2024, 3, 31);
    // 510003 with the run's component code: that code, whatever the argument.
    xb::set_var("kod_skl_wyp", xb::Value("X1"));
    EXPECT_EQ(eval("DAJ('510003')"), "C:\"X1\"");
    // With 510003 as the current row, DAJ_Z_ARCH returns the component code even when it is given
    // 'B1 '.
    on_row("510003");
    EXPECT_EQ(eval("DAJ_Z_ARCH('B1 ')"), "C:\"X1\"");
    xb::set_var("kod_skl_wyp", xb::Value(""));
    // With an empty component code, row 510003 falls back to its own datum.
    EXPECT_EQ(eval("DAJ('510003')"), "N:1234.56");
    // The PPK field under suite variants 2 and 3 reads the PPK archive month (February).
    for (int variant : {1, 2, 3, 4}) {
        suite::set_system_variant(variant);
        bool ppk = variant == 2 || variant == 3;
        // Only variants 2 and 3 move 830113 to February's 900.00. Every variant leaves ZARCH on
        // the open month's 1234.56.
        EXPECT_EQ(eval("DAJ('830113')"), ppk ? "N:900.00" : "N:22.00") << variant;
        EXPECT_EQ(eval("DAJ('ZARCH')"), "N:1234.56") << variant;
    }
    // An empty code: 0, with the selected area kept.
    xb::select_area("sl");
    EXPECT_EQ(eval("DAJ_Z_ARCH('   ')"), "N:0");
    EXPECT_EQ(eval("DAJ_Z_ARCH('B1 ')"), "N:1234.56");
    EXPECT_EQ(xb::current_area().alias(), "SL");
    // Employee 2 gets 0 for the same datum.
    employee(2);
    EXPECT_EQ(eval("DAJ_Z_ARCH('B1 ')"), "N:0");
}

// Each case starts on the KSONE row with MAIN selected. It then checks that resolving through the
// dictionary restores both the kedudane record and the selected area.
TEST_F(FieldFunctions, TitlePartsThroughTheDictionary) {
    xb::WorkArea& kd = *xb::find_area("kedudane");
    const Case cases[] = {
        {3, "ZWROC_Z_ARCH('050017')", "C:\"1                   \""},
        {1, "ZWROC_Z_ARCH('XXXXXX')", "C:\"\""},
        {1, "ZWROC_Z_ARCH('ZWEMPT')", "C:\"\""},  // a table row without a dictionary kind
        // A row whose source is an expression or a payroll datum gives that source's value.
        {1, "ZWROC_Z_ARCH('050117')", "C:\"7\""},
        {1, "ZWROC_Z_ARCH('050118')", "N:1234.56"},
        // The pension right: the first title's, else the second's; the disability level.
        {3, "TRIM(UST_PR_ST(1))", "C:\"1\""},
        {1, "UST_PR_ST(1)", "C:\"7\""},
        {1, "TRIM(UST_PR_ST(2))", "C:\"2\""},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        on_row("KSONE");
        uint32_t rec = kd.recno();
        xb::select_area("main");
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
        EXPECT_EQ(kd.recno(), rec) << c.expr;
        EXPECT_EQ(xb::current_area().alias(), "MAIN") << c.expr;
    }
}

// ROB_DUZE upper-cases the field's text, including the national letters that DemoContext::pl
// builds. A numeric argument gives "", ROB_ARCH gives NIL and DAJ_ZERO gives 0.
TEST_F(FieldFunctions, UpperCase) {
    employee(1);
    EXPECT_EQ(eval("DAJ('RDUZE')"), "C:\"NOWAK\"");
    xb::Args a{suite::DemoContext::pl("z`o`l`w i x`aba")};
    EXPECT_EQ(viadur::ROB_DUZE(a).text(), suite::DemoContext::pl("Z`O`L`W I X`ABA").text());
    // With PLROW as the current row, the argumentless calls have a row to work on.
    on_row("PLROW");
    EXPECT_EQ(eval("ROB_DUZE(5)"), "C:\"\"");
    EXPECT_EQ(eval("ROB_ARCH()"), "U:NIL");
    EXPECT_EQ(eval("DAJ_ZERO()"), "N:0");
}

}  // namespace
}  // namespace resolver_test
