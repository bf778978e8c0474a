// The form-field resolver: the order of the sources, the flags, the personnel rows, the
// dictionary, the archive, and what it gives back to its caller.
#include "resolver_fixture.h"

#include "sources/dane_ub.h"
#include "xpayroll/xpayroll.h"

namespace resolver_test {
namespace {

class Resolver : public ResolverTest {
protected:
    void rows() override {
        field("030001").table("MAIN_2", "NR_PESEL");
        field("030002").table("MAIN_2", "NR_NIP").proc("WYRZUC_SEPY()");
        field("PROCTB").table("MAIN", "NAZWISKO").proc("'expr'");
        field("PRARCH").proc("'expr'").datum("B1 ");
        field("ARCTAB").datum("B1 ").table("MAIN", "IMIE");
        field("ARCDIC").datum("B1 ").dict("T  ", "SK");
        field("050014").table("KDR_ZATR", "KOD_TYT").dict("T  ", "SK");
        field("050015").table("KDR_ZATR", "KOD_TYT").dict("T  ", "SN");
        field("050020").table("KDR_ZATR", "WYMIAR").dict("W  ", "SF");
        field("050021").table("KDR_ZATR", "GODZ_TYG");
        field("LOWER ").table("kdr_zatr", "GODZ_TYG");
        field("LOWDIC").table("kdr_zatr", "KOD_TYT").dict("T  ", "SK");
        field("PAYER ").datum("&W1");
        field("NOSRC ");
        field("NOFLD ").table("MAIN", "");
        field("NOTAB ").table("KDR_XX", "POLE");
        field("BADFLD").table("MAIN", "NOSUCH");
        field("OWNVAL").table("MAIN", "NAZWISKO").proc("TRIM(DAJ()) + '!'");
        field("PROCV ").proc("_proc");
        field("SELF  ").proc("DAJ('SELF')");
        field("LOOPA ").proc("DAJ('LOOPB')");
        field("LOOPB ").proc("DAJ('LOOPA')");
        field("SELFNP").table("MAIN", "IMIE").proc("TRIM(DAJ('SELFNP',,.T.)) + '?'");
        field("MOVER ").proc("MOVE_AROUND()");
        field("RAISES").proc("NO_SUCH_FUNCTION()");
    }
};

// Selects another area and moves kedudane, as a careless field function might.
xb::Value MOVE_AROUND(xb::Args&) {
    xb::select_area("kedudane");
    xb::current_area().go_bottom();
    xb::select_area("sl");
    xb::current_area().go_top();
    return xb::Value("moved");
}

struct Case {
    int employee;
    const char* expr;
    const char* expected;
};

const Case kCases[] = {
        // A table field, and an expression before it.
        {1, "DAJ('030001')", "C:\"75031412345\""},
        {1, "DAJ('030002')", "C:\"1234563218\""},
        {1, "DAJ('PROCTB')", "C:\"expr\""},
        {1, "TRIM(DAJ('PROCTB',,.T.))", "C:\"Nowak\""},
        // An expression and a payroll datum: the expression, or with no_proc the archive.
        {1, "DAJ('PRARCH')", "C:\"expr\""},
        {1, "DAJ('PRARCH',,.T.)", "N:1234.56"},
        // A payroll datum and a table: the table is read, not the archive.
        {1, "TRIM(DAJ('ARCTAB'))", "C:\"Jan\""},
        // A dictionary code on an archive row: the archive value, untranslated.
        {1, "DAJ('ARCDIC')", "N:1234.56"},
        {2, "DAJ('ARCDIC')", "N:0"},
        // Dictionary-coded personnel fields.
        {1, "TRIM(DAJ('050014'))", "C:\"011000\""},
        {1, "TRIM(DAJ('050015'))", "C:\"Umowa o prace\""},
        {1, "DAJ('050020')", "N:0.500"},
        // A numeric personnel field: "" without the employee's row (DAJ), 0 (DAJ_V01).
        {1, "DAJ('050021')", "N:20"},
        {2, "DAJ('050021')", "C:\"\""},
        {2, "DAJ_V01('050021')", "N:0"},
        {2, "DAJ('050014')", "C:\"\""},
        {2, "DAJ_V01('050014')", "C:\"\""},
        // A payer-level datum, from the payer's row (not under the employee's number).
        {1, "DAJ('PAYER')", "N:1.67"},
        {3, "DAJ('PAYER')", "N:1.67"},
        // No source, no field, an unknown id.
        {1, "DAJ('NOSRC')", "C:\"\""},
        {1, "DAJ('NOFLD')", "C:\"\""},
        {1, "DAJ('XXXXXX')", "C:\"\""},
        // A field function reading its own row's plain value; _proc during the evaluation.
        {1, "DAJ('OWNVAL')", "C:\"Nowak!\""},
        {1, "DAJ('PROCV')", "C:\"_proc\""},
        {1, "DAJ('SELFNP')", "C:\"Jan?\""},
        {1, "DAJ('MOVER')", "C:\"moved\""},
};

TEST_F(Resolver, SourcesFlagsAndEdgeCases) {
    xbtest::ScopedFunction mover("MOVE_AROUND", MOVE_AROUND);
    for (const auto& c : kCases) {
        employee(c.employee);
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
    }
    EXPECT_TRUE(report().empty());
}

// Within a document the rows found and the archived values read are not sought again: asked
// again, with kedudane and the archive moved in between, every id gives the same value, and
// archiw stands where the seek put it.
TEST_F(Resolver, AskedAgainWithinADocumentTheSameValueAndPlace) {
    xbtest::ScopedFunction mover("MOVE_AROUND", MOVE_AROUND);
    xb::WorkArea& kd = *xb::find_area("kedudane");
    xb::WorkArea& ar = *xb::find_area("archiw");
    suite::DocumentScope document;
    for (const auto& c : kCases) {
        employee(c.employee);
        kd.go_bottom();
        ar.go_bottom();
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
        const uint32_t rec = ar.recno();
        const bool found = ar.found();
        kd.go_bottom();
        ar.go_bottom();
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " again, employee " << c.employee;
        EXPECT_EQ(ar.recno(), rec) << c.expr;
        EXPECT_EQ(ar.found(), found) << c.expr;
    }
    EXPECT_TRUE(report().empty());
}

// What the resolver keeps of a row within a document holds only while the row's bytes stay as
// they were: a row changed in between (its expression, its source, its id) is read anew.
TEST_F(Resolver, ARowChangedWithinADocumentIsReadAnew) {
    xb::WorkArea& kd = *xb::find_area("kedudane");
    auto change = [&](const char* id, const char* field, const char* value) {
        on_row(id);
        ASSERT_TRUE(kd.rlock());
        kd.put(field, xb::Value(value));
        kd.unlock_all();
    };
    suite::DocumentScope document;
    EXPECT_EQ(eval("DAJ('PROCTB')"), "C:\"expr\"");
    change("PROCTB", "procedura", "'other'");
    EXPECT_EQ(eval("DAJ('PROCTB')"), "C:\"other\"");
    change("PROCTB", "procedura", "");
    EXPECT_EQ(eval("TRIM(DAJ('PROCTB'))"), "C:\"Nowak\"");
    change("PROCTB", "n_pola", "IMIE");
    EXPECT_EQ(eval("TRIM(DAJ('PROCTB'))"), "C:\"Jan\"");
    // The field writer's seek of a definition: a row whose id changed is no longer found.
    EXPECT_TRUE(viadur::seek_definition(kd, xb::Value("050021")));
    change("050021", "id_pola", "050029");
    EXPECT_FALSE(viadur::seek_definition(kd, xb::Value("050021")));
    EXPECT_EQ(eval("DAJ('050021')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('050029')"), "N:20");
    EXPECT_TRUE(report().empty());
}

// A field read by position follows the table open under the alias: a table opened again with
// its fields in another order is read by the new positions, and one without the field by name.
TEST_F(Resolver, FieldByPositionFollowsTheTableOpenedAgain) {
    auto open = [](const char* file, std::vector<xb::FieldSpec> fields, const char* a, const char* b) {
        xb::create_table(file, fields);
        xb::UseOptions o;
        o.alias = "POZ";
        o.new_area = true;
        o.index = false;
        EXPECT_TRUE(xb::use_table(file, o));
        xb::WorkArea& w = xb::current_area();
        EXPECT_TRUE(w.append_blank());
        w.put("a", xb::Value(a));
        if (b) w.put("b", xb::Value(b));
        w.commit();
        return &w;
    };
    viadur::FieldByPos b("b");
    xb::WorkArea* w = open("poz1.dbf", {{"A", 'C', 3, 0}, {"B", 'C', 3, 0}}, "a1", "b1");
    EXPECT_EQ(b.get(*w).as_text(), "b1 ");
    EXPECT_EQ(viadur::used_area("poz"), w);
    w->close();
    EXPECT_EQ(viadur::used_area("poz"), nullptr);
    w = open("poz2.dbf", {{"B", 'C', 3, 0}, {"A", 'C', 3, 0}}, "a2", "b2");
    EXPECT_EQ(b.get(*w).as_text(), "b2 ");
    EXPECT_EQ(viadur::used_area("poz"), w);
    w->close();
    w = open("poz3.dbf", {{"A", 'C', 3, 0}}, "a3", nullptr);
    EXPECT_EQ(xb::canonical(b.get_or_nil(*w)), "U:NIL");
    EXPECT_THROW(b.get(*w), xb::Error);
    w->close();
}

// What one person's document kept is not another's, nor another archive month's.
TEST_F(Resolver, KeptValuesFollowThePersonAndTheArchiveMonth) {
    write_closed(2024, 3, 31);
    suite::DocumentScope document;
    for (int round = 0; round < 2; ++round) {
        employee(1);
        EXPECT_EQ(eval("DAJ('PRARCH',,.T.)"), "N:1234.56");
        EXPECT_EQ(eval("DAJ_Z_ARCH('B1 ')"), "N:1234.56");
        employee(2);
        EXPECT_EQ(eval("DAJ('PRARCH',,.T.)"), "N:0");
        EXPECT_EQ(eval("DAJ_Z_ARCH('B1 ')"), "N:0");
    }
    employee(1);
    xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, 3)));
    EXPECT_EQ(eval("DAJ('PRARCH',,.T.)"), "N:1000.00");
    EXPECT_EQ(eval("DAJ_Z_ARCH('B1 ')"), "N:1000.00");
    xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, 2)));
    EXPECT_EQ(eval("DAJ('PRARCH',,.T.)"), "N:900.00");
    EXPECT_EQ(eval("DAJ_Z_ARCH('B1 ')"), "N:900.00");
}

TEST_F(Resolver, NoSeekIsTrueOnlyAsALogical) {
    employee(1);
    xb::find_area("kdr_zatr")->seek(xb::Value(emp(3)));  // left on another employee's row
    EXPECT_EQ(eval("DAJ('050021', .T.)"), "N:40");
    const char* as_false[] = {"DAJ('050021', 1)", "DAJ('050021', NIL)", "DAJ('050021', 'T')",
                              "DAJ('050021', .F.)"};
    for (const char* e : as_false) {
        xb::find_area("kdr_zatr")->seek(xb::Value(emp(3)));
        EXPECT_EQ(eval(e), "N:20") << e;
    }
}

TEST_F(Resolver, OnlyTablesNamedKdrInCapitalsAreSoughtAsPersonnelTables) {
    // main on employee 3 (hours 40, title T99), the personnel table left on employee 1 (20, T01).
    const struct {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"DAJ('050021')", "N:40"},
        {"DAJ('LOWER')", "N:20"},     // not a personnel table: read where it stands
        {"DAJ_V01('LOWER')", "N:40"},  // a plain field: every named table is sought
        {"TRIM(DAJ_V01('LOWDIC'))", "C:\"011000\""},  // a dictionary field: only KDR_ tables
    };
    for (const auto& c : cases) {
        employee(3);
        xb::find_area("kdr_zatr")->seek(xb::Value(emp(1)));
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    }
    EXPECT_TRUE(report().empty());
}

TEST_F(Resolver, WithoutAnIdTheCurrentRowsPlainValue) {
    employee(1);
    for (const char* e : {"TRIM(DAJ())", "TRIM(DAJ(''))", "TRIM(DAJ('      '))"}) {
        on_row("PROCTB");
        EXPECT_EQ(eval(e), "C:\"Nowak\"") << e;
    }
    on_row("PRARCH");
    EXPECT_EQ(eval("DAJ()"), "N:1234.56");
}

TEST_F(Resolver, V01PositionsEveryNamedTableOnTheEmployee) {
    employee(1);
    xb::find_area("main_2")->seek(xb::Value(emp(3)));
    EXPECT_EQ(eval("DAJ('030001')"), "C:\"           \"");
    EXPECT_EQ(eval("DAJ_V01('030001')"), "C:\"75031412345\"");
    EXPECT_EQ(xb::find_area("main_2")->get("nr_prac").text(), emp(1));
}

TEST_F(Resolver, DictionaryMissIsReportedAndStopsTheBlock) {
    employee(3);  // title code T99 is not in the dictionary
    xb::declare_private("ANULUJ_BLOK", xb::Value(false));
    EXPECT_EQ(eval("DAJ('050014')"), "C:\"\"");
    EXPECT_EQ(eval("ANULUJ_BLOK"), "L:.T.");
    EXPECT_EQ(report(), std::vector<std::string>{"Niewl`as`ciwy kod sl`ownikowy !"});
}

TEST_F(Resolver, UnreachableSourceGivesEmptyAndOneLinePerRun) {
    employee(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(eval("DAJ('NOTAB')"), "C:\"\"");
        EXPECT_EQ(eval("DAJ('BADFLD')"), "C:\"\"");
    }
    auto lines = report();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("KDR_XX"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("NOSUCH"), std::string::npos) << lines[1];
}

TEST_F(Resolver, ExpressionLeadingBackToItsOwnIdIsStopped) {
    employee(2);
    EXPECT_EQ(eval("DAJ('SELF')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('SELF')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('LOOPA')"), "C:\"\"");
    auto lines = report();
    ASSERT_EQ(lines.size(), 2u);  // one line per id and run
    EXPECT_EQ(lines[0].rfind("Prac.nr: 2 Lis E. Pole SELF", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("LOOPA"), std::string::npos) << lines[1];
    // Nothing is left active: the ids resolve normally afterwards.
    EXPECT_EQ(eval("DAJ('PROCTB')"), "C:\"expr\"");
}

TEST_F(Resolver, CallersAreaAndKedudaneRecordComeBack) {
    xbtest::ScopedFunction mover("MOVE_AROUND", MOVE_AROUND);
    xb::WorkArea& kd = *xb::find_area("kedudane");
    const char* ids[] = {"030001", "MOVER", "PAYER", "050014", "050021", "XXXXXX", "SELF", "RAISES"};
    for (const char* id : ids) {
        for (bool v01 : {false, true}) {
            employee(1);
            on_row("NOSRC");
            uint32_t rec = kd.recno();
            xb::select_area("main");
            try {
                v01 ? viadur::daj_v01(xb::Value(id)) : viadur::daj(xb::Value(id));
            } catch (const xb::Error&) {
                EXPECT_STREQ(id, "RAISES");
            }
            EXPECT_EQ(xb::current_area().alias(), "MAIN") << id;
            EXPECT_EQ(kd.recno(), rec) << id;
        }
    }
}

TEST_F(Resolver, PoleGoesToTheCallersVariableOnly) {
    employee(1);
    {
        xb::Frame f;
        xb::declare_private("_pole", xb::Value(""));
        eval("DAJ('030001')");
        EXPECT_EQ(eval("_pole"), "C:\"MAIN_2->NR_PESEL\"");
    }
    eval("DAJ('030001')");
    EXPECT_FALSE(xb::var_exists("_pole"));
    EXPECT_FALSE(xb::var_exists("_proc"));
}

TEST_F(Resolver, ArchiveMonthOfTheRun) {
    write_closed(2024, 3, 31);
    employee(1);
    struct M {
        int y, m;
        const char* employee_value;
        const char* payer_value;
    } months[] = {{2024, 5, "N:1234.56", "N:1.67"}, {2024, 4, "N:1234.56", "N:1.67"},
                  {2024, 3, "N:1000.00", "N:1.80"}, {2024, 2, "N:900.00", "N:1.79"}};
    for (const auto& m : months) {
        xb::set_var("kedu_m_arch", xb::Value(suite::month_value(m.y, m.m)));
        EXPECT_EQ(eval("DAJ('PRARCH',,.T.)"), m.employee_value) << m.y << "-" << m.m;
        EXPECT_EQ(eval("DAJ('PAYER')"), m.payer_value) << m.y << "-" << m.m;
    }
}

}  // namespace
}  // namespace resolver_test
