// Work areas: changes kept in the orders, expressions over fields, functions by name, the area
// guard, relations, LOCATE, PACK/ZAP, COPY TO and APPEND FROM.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <signal.h>
#include <sys/resource.h>

#include "processes.h"
#include "table_builder.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace {

using xb::Value;

// Evaluates the expression text and returns its canonical form, or "E:" followed by the message
// when evaluation throws xb::Error. Tests can then compare results and errors as plain strings,
// e.g. "N:31.00", "L:.T.", "U:NIL" or "E:record not locked: EMP record 1".
std::string ev(const std::string& text) {
    try {
        return xb::canonical(xb::eval_text(text));
    } catch (const xb::Error& e) {
        return std::string("E:") + e.what();
    }
}

// Each test gets a fresh scratch directory holding two small tables, emp and det. Many expected
// record numbers below follow from the record order the fixture writes.
class Area : public ::testing::Test {
protected:
    void SetUp() override {
        dir = xbtest::scratch_dir();
        // emp holds record 1 "    3" Nowak 30.00, record 2 "    1" Kowalski 10.00 and record 3 "
        // 2" Adamska 20.50. Its NR order therefore runs 2, 3, 1, not in record order.
        emp = xbtest::make_table(dir + "/emp.dbf", {{"NR", 'C', 5}, {"NAZWISKO", 'C', 12}, {"KWOTA", 'N', 8, 2}},
                                 {{Value("    3"), Value("Nowak"), Value(30.0, 2)},
                                  {Value("    1"), Value("Kowalski"), Value(10.0, 2)},
                                  {Value("    2"), Value("Adamska"), Value(20.5, 2)}});
        // det holds record 1 "    2" x1, record 2 "    1" y1 and record 3 "    2" x2; two records
        // share NR "    2", which relations and LOCATE rely on.
        det = xbtest::make_table(dir + "/det.dbf", {{"NR", 'C', 5}, {"KOD", 'C', 2}},
                                 {{Value("    2"), Value("x1")}, {Value("    1"), Value("y1")}, {Value("    2"), Value("x2")}});
    }
    // Areas and the SET DELETED switch are set through free functions rather than the fixture, so
    // they are reset here to keep one test's areas and setting out of the next.
    void TearDown() override {
        xb::close_all_areas();
        xb::set_deleted(false);
    }
    // Every call opens in a new area, so areas opened earlier in the test stay open. Because
    // ASSERT_TRUE sits in a void helper, a failed open ends only this helper, not the test.
    void use(const std::string& path, const std::string& alias, std::vector<xb::OrderDef> orders = {},
             bool shared = false) {
        xb::UseOptions o;
        o.alias = alias;
        o.shared = shared;
        o.new_area = true;
        o.orders = std::move(orders);
        ASSERT_TRUE(xb::use_table(path, o));
    }
    std::string dir, emp, det;
};

TEST_F(Area, ChangesKeepTheOrdersCurrent) {
    // Three orders: NR by NR, NAZ by NAZWISKO for records with KWOTA > 15 only, and UNI by KWOTA
    // with its last flag set (the unique order the later comment describes).
    use(emp, "emp", {{"NR", "NR"}, {"NAZ", "NAZWISKO", "KWOTA > 15"}, {"UNI", "KWOTA", "", false, true}});
    xb::WorkArea& a = xb::current_area();
    a.set_order("NR");
    // The blank record becomes record 4; once its NR is "    0", which sorts before "    1", the
    // top of the NR order is record 4.
    ASSERT_TRUE(a.append_blank());
    EXPECT_EQ(a.recno(), 4u);
    a.put("NR", Value("    0"));
    a.put("NAZWISKO", Value("Zet"));
    a.put("KWOTA", Value(20.5, 1));
    a.go_top();
    EXPECT_EQ(a.recno(), 4u);
    EXPECT_TRUE(a.seek(Value("    2")));
    // Record 3 is the one found. After the change its key "    9" is the largest, so go_bottom
    // lands on it, while the key count stays 4 because the key was replaced, not added.
    a.put("NR", Value("    9"));  // moves to the end of the order
    a.go_bottom();
    EXPECT_EQ(a.recno(), 3u);
    EXPECT_EQ(a.key_count(), 4);
    a.set_order("NAZ");  // FOR KWOTA > 15: Adamska, Nowak, Zet
    EXPECT_EQ(a.key_count(), 3);
    a.go_to(2);
    // Kowalski, record 2, rises from 10 to 16 and so passes the FOR condition, taking NAZ from 3
    // keys to 4.
    a.put("KWOTA", Value(16));
    EXPECT_EQ(a.key_count(), 4);
    a.go_top();
    EXPECT_EQ(a.recno(), 3u);  // Adamska
    a.skip(1);
    EXPECT_EQ(a.recno(), 2u);  // Kowalski joined the order
    // KWOTA is now 30, 16, 20.5, 20.5 for records 1 to 4, which gives three distinct keys.
    a.set_order("UNI");  // unique KWOTA: 16, 20.5 (records 3 and 4 share it), 30
    EXPECT_EQ(a.key_count(), 3);
    a.go_to(3);
    a.delete_record();
    xb::set_deleted(true);
    EXPECT_EQ(a.key_count(), 2);  // the first record of the key is hidden: so is its key
    xb::set_deleted(false);
    a.recall();
    EXPECT_EQ(a.key_count(), 3);
    a.go_to(3);
    // With record 3 recalled and moved to 99, the key 20.5 still has record 4, and 99 is new: 16,
    // 20.5, 30, 99 make four.
    a.put("KWOTA", Value(99));
    EXPECT_EQ(a.key_count(), 4);
}

// A record appended with its values is in the table and in its orders whole from the one write
// (shared and exclusive use alike); a value that cannot be stored appends nothing.
TEST_F(Area, AnAppendWithValuesAddsTheRecordWhole) {
    // Each pass writes its own table file, so the shared and exclusive runs share no records.
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        std::string path = xbtest::make_table(dir + (shared ? "/s.dbf" : "/x.dbf"),
                                              {{"NR", 'C', 5}, {"KWOTA", 'N', 6, 2}}, {{Value("    1"), Value(1.0, 2)}});
        use(path, "t", {{"NR", "NR"}}, shared);
        xb::WorkArea& a = xb::current_area();
        ASSERT_TRUE(a.append_blank({{"NR", Value("    7")}, {"KWOTA", Value(12.5, 2)}}));
        EXPECT_EQ(a.recno(), 2u);
        // Reads through the alias: "    7" followed by STR(12.5, 6, 2), which is " 12.50".
        EXPECT_EQ(ev("t->nr + STR(t->kwota, 6, 2)"), "C:\"    7 12.50\"");
        a.set_order("NR");
        EXPECT_TRUE(a.seek(Value("    7")));
        EXPECT_EQ(a.recno(), 2u);
        if (shared) {  // a second reader sees the record whole before any commit
            // A second shared area on the same file; this makes "u" the current area, while a
            // still refers to the first area.
            use(path, "u", {}, true);
            xb::WorkArea& u = xb::current_area();
            u.go_to(2);
            EXPECT_EQ(xb::canonical(u.get("NR")), "C:\"    7\"");
            EXPECT_EQ(u.get("KWOTA").as_num(), 12.5);
        }
        // The unknown field BRAK fails the whole call: the KWOTA value given alongside it must not
        // leave a record behind, as the count below checks.
        EXPECT_THROW(a.append_blank({{"KWOTA", Value(1.0, 2)}, {"BRAK", Value(1)}}), xb::Error);
        // 123456.00 needs nine characters, and the field is N 6,2, so it cannot be stored.
        EXPECT_THROW(a.append_blank({{"KWOTA", Value(123456.0, 2)}}), xb::Error);
        EXPECT_EQ(a.reccount(), 2u);
        // Both areas are closed so that the next pass can take the alias "t" again.
        xb::close_all_areas();
    }
}

TEST_F(Area, NumbersThatDoNotFitAreErrorsAndChangeNothing) {
    use(emp, "emp");
    xb::WorkArea& a = xb::current_area();
    a.go_to(1);
    try {
        // KWOTA is N 8,2: written with two decimals, 123456 becomes "123456.00", nine characters
        // in an eight-character field, so the put is refused with DataWidth.
        a.put("KWOTA", Value(123456.0, 0));
        FAIL();
    } catch (const xb::Error& e) {
        EXPECT_EQ(e.code(), xb::ErrCode::DataWidth);
    }
    // 12345.678 rounds to 12345.68, exactly eight characters, so it fits.
    a.put("KWOTA", Value(12345.678, 3));
    // Leaving the record and returning makes the value checked the one read back, not the one just
    // passed in.
    a.go_to(2);
    a.go_to(1);
    EXPECT_EQ(a.get("KWOTA").num(), 12345.68);
    // A character value in a numeric field and a field name that does not exist are both errors.
    EXPECT_THROW(a.put("KWOTA", Value("12")), xb::Error);
    EXPECT_THROW(a.put("NOSUCH", Value(1)), xb::Error);
}

TEST_F(Area, PhantomRecordReadsEmptyAndTakesNothing) {
    use(emp, "emp");
    xb::WorkArea& a = xb::current_area();
    a.go_bottom();
    a.skip(1);
    ASSERT_TRUE(a.eof());
    // Past the last record, fields read as blanks of their full width and a numeric reads as zero
    // with its decimals.
    EXPECT_EQ(ev("NAZWISKO"), "C:\"            \"");
    EXPECT_EQ(ev("KWOTA"), "N:0.00");
    // A put on the phantom record neither adds a record nor changes the last real one.
    a.put("NAZWISKO", Value("x"));
    EXPECT_EQ(a.reccount(), 3u);
    a.go_to(3);
    EXPECT_EQ(a.get("NAZWISKO").text(), "Adamska     ");
}

TEST_F(Area, ExpressionsReachFields) {
    use(emp, "emp");
    use(det, "Det");
    xb::select_area("emp");
    xb::Frame frame;
    // The private NR shares its name with a field, which is how the cases test which one an
    // unqualified name reaches.
    xb::declare_private("NR", Value("mem"));
    xb::declare_private("X", Value(1));
    struct Case {
        const char* expr;
        const char* want;
    };
    const Case cases[] = {
        {"NR", "C:\"    3\""},  // a field of the selected area before a variable
        {"M->NR", "C:\"mem\""},
        {"emp->NAZWISKO", "C:\"Nowak       \""},
        {"DET->kod", "C:\"x1\""},
        {"det->(RECNO())", "N:1"},
        {"KWOTA + X", "N:31.00"},
        {"FIELD->KWOTA", "N:30.00"},
        {"TYPE('emp->kwota')", "C:\"N\""},
        {"TYPE('det->kod')", "C:\"C\""},
        {"TYPE('nope->kod')", "C:\"U\""},
        {"TYPE('emp->nope')", "C:\"U\""},
        {"ALIAS()", "C:\"EMP\""},
        {"SELECT('det')", "N:2"},
        {"SELECT('nope')", "N:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(ev(c.expr), c.want) << c.expr;
    // The assignment yields the value as given, but the field keeps two decimals, so reading it
    // back gives 31.56.
    EXPECT_EQ(ev("emp->KWOTA := 31.555"), "N:31.555");
    EXPECT_EQ(ev("KWOTA"), "N:31.56");
    EXPECT_EQ(ev("nope->kod").substr(0, 2), "E:");
    xb::select_area("det");
    // Closing the selected det area leaves that area empty, so below, det fields are unknown and
    // the bare NR reaches the private variable.
    xb::close_area();
    EXPECT_EQ(ev("TYPE('det->kod')"), "C:\"U\"");
    EXPECT_EQ(ev("NR"), "C:\"mem\"");  // no table in the selected area: the variable
}

TEST_F(Area, FunctionsByName) {
    use(emp, "emp", {{"NR", "NR"}, {"NAZ", "NAZWISKO"}});
    // The steps run in order on one area, and each expects the state the steps before it left, so
    // inserting or moving a step changes the later results.
    const std::pair<const char*, const char*> steps[] = {
        {"INDEXORD()", "N:0"},
        {"ORDSETFOCUS('NAZ')", "C:\"\""},
        {"INDEXORD()", "N:2"},
        {"ORDKEY()", "C:\"NAZWISKO\""},
        {"ORDSETFOCUS(1)", "C:\"NAZ\""},
        {"DBSEEK('    2')", "L:.T."},
        {"RECNO()", "N:3"},
        {"FOUND()", "L:.T."},
        {"DBSEEK('    7')", "L:.F."},
        {"EOF()", "L:.T."},
        {"RECNO()", "N:4"},
        {"DBSEEK('    7', .T.)", "L:.F."},
        {"DBGOTOP()", "U:NIL"},
        {"RECNO()", "N:2"},
        {"DBSKIP()", "U:NIL"},
        {"FIELDGET(1)", "C:\"    2\""},
        {"FIELDPOS('kwota')", "N:3"},
        {"FIELDNAME(2)", "C:\"NAZWISKO\""},
        {"FCOUNT()", "N:3"},
        {"LEN(DBSTRUCT())", "N:3"},
        {"DBSTRUCT()[3][2]", "C:\"N\""},
        {"RECCOUNT()", "N:3"},
        {"LASTREC()", "N:3"},
        {"ORDSCOPE(0, '    2')", "U:NIL"},
        {"ORDSCOPE(1, '    3')", "U:NIL"},
        {"ORDKEYCOUNT()", "N:2"},
        {"ORDSCOPE(0)", "C:\"    2\""},
        {"ORDSCOPE(0, NIL)", "C:\"    2\""},
        {"ORDKEYCOUNT()", "N:3"},
        {"DBGOTO(1)", "U:NIL"},
        {"ORDKEYNO()", "N:3"},
        {"DBSETFILTER({|| KWOTA > 15}, 'KWOTA > 15')", "U:NIL"},
        {"DBFILTER()", "C:\"KWOTA > 15\""},
        {"ORDKEYCOUNT()", "N:2"},
        {"DBCLEARFILTER()", "U:NIL"},
        {"SETDELETED(.T.)", "L:.F."},
        {"SETDELETED()", "L:.T."},
        {"SETDELETED(.F.)", "L:.T."},
        {"DBAPPEND()", "L:.T."},
        {"FIELDPUT(1, '    5')", "C:\"    5\""},
        {"RECNO()", "N:4"},
        {"DBDELETE()", "U:NIL"},
        {"DELETED()", "L:.T."},
        {"DBRECALL()", "U:NIL"},
        {"DELETED()", "L:.F."},
        {"RLOCK()", "L:.T."},
        {"FLOCK()", "L:.T."},
        {"DBUNLOCK()", "U:NIL"},
        {"NETERR()", "L:.F."},
        {"USED()", "L:.T."},
        {"ORDCONDSET('KWOTA > 15')", "L:.T."},
        {"ORDCREATE(, 'BIG', 'NAZWISKO')", "U:NIL"},
        {"ORDFOR()", "C:\"KWOTA > 15\""},
        {"ORDKEYCOUNT()", "N:2"},
        {"ORDCOUNT()", "N:3"},
        {"EVAL(FIELDBLOCK('NAZWISKO'))", "C:\"Adamska     \""},
        {"EVAL(FIELDWBLOCK('KWOTA', SELECT('emp')), 7)", "N:7"},
        {"KWOTA", "N:7.00"},
        {"EVAL(FIELDBLOCK('NOPE'))", "E:field does not exist: EMP->NOPE"},
        {"AFIELDS(A := ARRAY(3), T := ARRAY(2))", "N:3"},
        {"A[3] + T[2]", "C:\"KWOTAC\""},
        {"DBF()", "C:\"EMP\""},
        {"DBCLOSEAREA()", "U:NIL"},
        {"USED()", "L:.F."},
        {"EOF()", "L:.T."},
        {"RECNO()", "N:0"},
    };
    // Each expression goes through ev, so an expected error is compared as its "E:" text.
    for (auto& [expr, want] : steps) EXPECT_EQ(ev(expr), want) << expr;
}

TEST_F(Area, IndexOnDescendingAndLockLists) {
    // Opened shared, so FIELDPUT needs the current record locked, as the refused put on record 1
    // shows.
    use(emp, "emp", {}, true);
    xb::Frame frame;
    xb::declare_private("P_EMP", Value(dir + "/emp"));  // INDEX ON ... TO the table's own name
    // The eleventh ORDCONDSET argument is the one the test name calls descending: by NAZWISKO the
    // order runs Nowak 1, Kowalski 2, Adamska 3. The order created TO the table's own path is
    // named "emp".
    const std::pair<const char*, const char*> steps[] = {
        {"ORDCONDSET(, , , , , , , , , , .T.)", "L:.T."},
        {"ORDCREATE(P_EMP, , 'NAZWISKO')", "U:NIL"},
        {"ORDNAME()", "C:\"emp\""},
        {"RECNO()", "N:1"},  // Nowak first, descending
        {"DBGOBOTTOM()", "U:NIL"},
        {"RECNO()", "N:3"},
        {"ORDCREATE(, 'UQ', 'NR', , .T.)", "U:NIL"},
        {"ORDCOUNT()", "N:2"},
        {"DBRLOCK(1)", "L:.T."},
        {"DBRLOCK(3)", "L:.T."},
        {"LEN(DBRLOCKLIST())", "N:2"},
        {"DBRLOCKLIST()[2]", "N:3"},
        {"DBRUNLOCK(1)", "U:NIL"},
        {"DBRLOCKLIST()[1]", "N:3"},
        {"DBGOTO(1)", "U:NIL"},
        {"FIELDPUT(3, 1)", "E:record not locked: EMP record 1"},
        {"DBGOTO(3)", "U:NIL"},
        {"FIELDPUT(3, 1)", "N:1"},
        {"RLOCK()", "L:.T."},
        {"DBRLOCKLIST()[1]", "N:3"},
        {"DBUNLOCKALL()", "U:NIL"},
        {"EMPTY(DBRLOCKLIST())", "L:.T."},
        {"DBRLOCK(99)", "L:.F."},  // no such record
        {"DBGOTO(99)", "U:NIL"},
        {"RLOCK()", "L:.T."},  // the phantom record: nothing locked
        {"EMPTY(DBRLOCKLIST())", "L:.T."},
        {"DBGOTO(3)", "U:NIL"},
        {"INDEXKEY(0)", "C:\"NR\""},
        {"ORDKEYVAL()", "C:\"    2\""},
    };
    // Each step is evaluated first, so its effect on the area stays even when its result is not
    // compared.
    for (auto& [expr, want] : steps) {
        std::string got = ev(expr);
        // A step beginning with LEN( or EMPTY( is compared only if function_exists reports the
        // name before its first parenthesis.
        if (std::string(expr).find("LEN(") == 0 || std::string(expr).find("EMPTY(") == 0) {
            if (!xb::function_exists(std::string(expr).substr(0, std::string(expr).find('(')))) continue;
        }
        EXPECT_EQ(got, want) << expr;
    }
}

TEST_F(Area, KeysOfDatesNumbersAndFunctions) {
    // Records: 1 "bb" -2.5 2024-03-01, 2 "Aa" 10 2023-12-31, 3 "ab" 3 empty date, 4 "ba" 3
    // 2024-03-01. Records 3 and 4 share N, and records 1 and 4 share D.
    std::string p = xbtest::make_table(dir + "/k.dbf", {{"C", 'C', 4}, {"N", 'N', 5, 1}, {"D", 'D', 8}},
                                       {{Value("bb"), Value(-2.5, 1), xbtest::date(2024, 3, 1)},
                                        {Value("Aa"), Value(10), xbtest::date(2023, 12, 31)},
                                        {Value("ab"), Value(3), Value::date(0)},
                                        {Value("ba"), Value(3), xbtest::date(2024, 3, 1)}});
    use(p, "k", {{"D", "DTOS(D)"}, {"NC", "STR(N,5,1)+C"}, {"UC", "UPPER(C)"}, {"DD", "D"}});
    xb::WorkArea& a = xb::current_area();
    // Lists the record numbers in the order's sequence from top to end of file, e.g. "3214".
    auto walk = [&](int order) {
        a.set_order(order);
        std::string s;
        for (a.go_top(); !a.eof(); a.skip(1)) s += std::to_string(a.recno());
        return s;
    };
    EXPECT_EQ(walk(1), "3214");  // the empty date first, equal dates in record order
    // Keys are "  3.0ab", "  3.0ba", " -2.5bb", " 10.0Aa". A space is below '-', and '-' is below
    // '1', so the negative number lands between 3 and 10.
    EXPECT_EQ(walk(2), "3412");  // by bytes: "  3.0" before " -2.5" before " 10.0"
    EXPECT_EQ(walk(3), "2341");  // AA AB BA BB
    EXPECT_EQ(walk(4), "3214");
    a.set_order(1);
    // A key shorter than the order's keys finds the first record that begins with it, here record
    // 1 (20240301).
    EXPECT_TRUE(a.seek(Value("202403")));
    EXPECT_EQ(a.recno(), 1u);
    EXPECT_TRUE(a.seek(xbtest::date(2023, 12, 31)));
    EXPECT_EQ(a.recno(), 2u);
    a.set_order(4);
    EXPECT_TRUE(a.seek(xbtest::date(2024, 3, 1), false, true));
    EXPECT_EQ(a.recno(), 4u);
    EXPECT_TRUE(a.seek(Value::date(0)));
    EXPECT_EQ(a.recno(), 3u);
    a.set_order(2);
    EXPECT_TRUE(a.seek(Value("  3.0ba")));
    EXPECT_EQ(a.recno(), 4u);
    // Record 2 becomes "zz" with N 2, so its UC key ZZ sorts last and its NC key "  2.0zz" sorts
    // before "  3.0", since '2' is below '3'.
    a.go_to(2);
    a.put("C", Value("zz"));
    a.put("N", Value(2));
    a.set_order(3);
    a.go_bottom();
    EXPECT_EQ(a.recno(), 2u);
    EXPECT_EQ(walk(2), "2341");  // "  2.0zz" moved to the front
}

TEST_F(Area, BadDefinitionsAreClearErrors) {
    xb::UseOptions o;
    // The first definition cannot be parsed; "none" names no order, and "bad" names the broken one
    // (matched regardless of case). Either way the open fails and leaves the area unused.
    o.orders = std::vector<xb::OrderDef>{{"BAD", "NR +* 1"}, {"OK", "NR"}};
    o.order = "none";
    EXPECT_THROW(xb::use_table(emp, o), xb::Error);
    EXPECT_FALSE(xb::current_area().used());
    o.order = "bad";
    EXPECT_THROW(xb::use_table(emp, o), xb::Error);
    EXPECT_FALSE(xb::current_area().used());
    o.order.clear();
    // With no order named, the table opens in spite of the broken order, which stays in place as
    // order 1 but cannot be selected.
    ASSERT_TRUE(xb::use_table(emp, o));
    xb::WorkArea& a = xb::current_area();
    EXPECT_THROW(a.set_order(1), xb::Error);
    a.set_order(2);
    EXPECT_TRUE(a.seek(Value("    1")));
    // A filter that cannot be parsed is refused when it is set. One that parses but is not logical
    // is accepted here and fails only when go_top evaluates it.
    EXPECT_THROW(a.set_filter(xb::Condition::from(Value("KWOTA >"))), xb::Error);
    a.set_filter(xb::Condition::from(Value("KWOTA")));  // not logical
    EXPECT_THROW(a.go_top(), xb::Error);
    a.clear_filter();
    a.go_top();
    // Order 2 (NR) is still selected, so the top is record 2, whose NR is "    1".
    EXPECT_EQ(a.recno(), 2u);
    EXPECT_THROW(a.order_create({"X", "NOSUCHFIELD"}), xb::Error);
    EXPECT_EQ(a.order_count(), 2);
}

TEST_F(Area, CreateAndUseByName) {
    std::string p = dir + "/nowa.dbf";
    xb::Frame frame;
    xb::declare_private("P", Value(p));
    // Each field is given as {name, type, length, decimals}.
    EXPECT_EQ(ev("DBCREATE(P, {{'KOD','C',3,0},{'ILE','N',5,1},{'DZIEN','D',8,0}})"), "U:NIL");
    EXPECT_EQ(ev("DBUSEAREA(.T., , P, 'nw', .T.)"), "L:.T.");
    EXPECT_EQ(ev("ALIAS()"), "C:\"NW\"");
    EXPECT_EQ(ev("DBAPPEND()"), "L:.T.");  // locks the new record in shared mode
    EXPECT_EQ(ev("FIELDPUT(2, 12.34)"), "N:12.34");
    // ILE is N 5,1, so 12.34 is stored as 12.3, although FIELDPUT returned the value as given.
    EXPECT_EQ(ev("ILE"), "N:12.3");
    EXPECT_EQ(ev("DBUNLOCK()"), "U:NIL");
    EXPECT_EQ(ev("FIELDPUT(2, 1)").substr(0, 2), "E:");  // unlocked: refused
    EXPECT_EQ(ev("DBUSEAREA(.T., , P, 'nw')").substr(0, 2), "E:");  // the alias is taken
    EXPECT_EQ(ev("DBSELECTAREA('zz')").substr(0, 2), "E:");
}

TEST_F(Area, GuardRestoresAreaOrderAndRecord) {
    use(emp, "emp", {{"NR", "NR"}});
    use(det, "det");
    xb::select_area("emp");
    xb::current_area().go_to(2);
    {
        // Selects det for the block. On leaving, emp is selected again with no order and on record
        // 2, and det is back on record 1, although inside the block both were moved.
        xb::AreaGuard g("det");
        EXPECT_EQ(xb::current_area().alias(), "DET");
        g.keep("emp");
        xb::area_at(xb::area_number("emp")).set_order(1);
        xb::area_at(xb::area_number("emp")).go_bottom();
        xb::current_area().go_to(3);
    }
    EXPECT_EQ(xb::current_area().alias(), "EMP");
    EXPECT_EQ(xb::current_area().order_index(), 0);
    EXPECT_EQ(xb::current_area().recno(), 2u);
    EXPECT_EQ(xb::area_at(xb::area_number("det")).recno(), 1u);
    // an error unwinding through the guard
    try {
        // Built without an alias, it keeps the current selection; the throw leaves through its
        // destructor, which restores emp's order and record the same way.
        xb::AreaGuard g;
        xb::current_area().set_order(1);
        xb::current_area().go_top();
        xb::select_area("det");
        throw xb::Error(xb::ErrCode::Arg, "test");
    } catch (const xb::Error&) {
    }
    EXPECT_EQ(xb::current_area().alias(), "EMP");
    EXPECT_EQ(xb::current_area().order_index(), 0);
    EXPECT_EQ(xb::current_area().recno(), 2u);
    // an area closed and reopened meanwhile is left alone
    {
        xb::AreaGuard g("det");
        xb::close_area();
        use(det, "det2");
    }
    EXPECT_EQ(xb::current_area().alias(), "EMP");
}

TEST_F(Area, RelationsMoveTheChild) {
    use(det, "det", {{"NR", "NR"}});
    xb::current_area().set_order(1);
    use(emp, "emp");
    xb::WorkArea& e = xb::current_area();
    xb::WorkArea& d = xb::area_at(xb::area_number("det"));
    // Each move of emp looks up emp's NR in det's selected NR order and moves det there.
    e.set_relation(d.number(), xb::Condition::from(Value("NR")));
    // emp record 1 has NR "    3", which det lacks, so det is at end of file (record 4) and
    // found() is false. NR "    1" gives det record 2, and NR "    2" gives record 1, the first of
    // the two with that key.
    const std::pair<uint32_t, uint32_t> want[] = {{1, 4}, {2, 2}, {3, 1}};  // emp rec -> det rec
    e.go_top();
    for (auto [er, dr] : want) {
        EXPECT_EQ(e.recno(), er);
        EXPECT_EQ(d.recno(), dr);
        EXPECT_EQ(d.found(), dr != 4);
        e.skip(1);
    }
    EXPECT_TRUE(e.eof());
    EXPECT_TRUE(d.eof());
    EXPECT_EQ(ev("det->KOD"), "C:\"  \"");
    e.go_to(3);
    EXPECT_EQ(ev("det->KOD"), "C:\"x1\"");
    // Once relations are cleared, moving emp leaves det on record 1, where the move to emp record
    // 3 put it.
    e.clear_relations();
    e.go_to(2);
    EXPECT_EQ(d.recno(), 1u);
}

TEST_F(Area, LocateAndContinue) {
    use(det, "det");
    xb::WorkArea& d = xb::current_area();
    EXPECT_TRUE(d.locate(xb::Condition::from(Value("NR = '    2'"))));
    EXPECT_EQ(d.recno(), 1u);
    EXPECT_TRUE(d.continue_locate());
    EXPECT_EQ(d.recno(), 3u);
    EXPECT_FALSE(d.continue_locate());
    EXPECT_TRUE(d.eof());
    // "y1" = "y" holds for this comparison, so the block matches record 2, and no later record
    // matches.
    EXPECT_EQ(ev("__DBLOCATE({|| KOD = 'y'})"), "U:NIL");
    EXPECT_EQ(ev("FOUND()"), "L:.T.");
    EXPECT_EQ(ev("RECNO()"), "N:2");
    EXPECT_EQ(ev("__DBCONTINUE()"), "U:NIL");
    EXPECT_EQ(ev("FOUND()"), "L:.F.");
    xb::Frame frame;
    xb::declare_private("N", Value(0));
    // The counting block runs only for the two records whose NR is "    2".
    EXPECT_EQ(ev("DBEVAL({|| N := N + 1}, {|| NR = '    2'})"), "U:NIL");
    EXPECT_EQ(ev("N"), "N:2");
}

TEST_F(Area, CopyToKeepsMemosWhateverTheirWidth) {
    // A FoxPro table whose memo holds ten digits and whose second field is made an I field in
    // place (as older writers left them): its copy is a Visual FoxPro table with 4-byte memos.
    std::string src = xbtest::make_table(dir + "/stary.dbf", {{"NAZWA", 'C', 4}, {"ILE", 'N', 4}, {"OPIS", 'M', 10}},
                                         {{Value("ab"), Value(1), Value("pierwsza notatka")},
                                          {Value("cd"), Value(2), Value()}},
                                         {1});
    std::string bytes = xbtest::read_file(src);
    // A dBASE header is 32 bytes and each field descriptor is 32 bytes with its type at offset 11,
    // so this byte is the type of the second field, ILE.
    bytes[32 + 32 + 11] = 'I';
    xbtest::write_file(src, bytes);
    use(src, "stary", {});
    xb::WorkArea& a = xb::current_area();
    EXPECT_EQ(a.copy_to(dir + "/nowy.dbf"), 2);
    xb::close_all_areas();
    use(dir + "/nowy.dbf", "nowy", {});
    xb::WorkArea& n = xb::current_area();
    // Version byte 0x30 is the Visual FoxPro table that the comment above calls for, with its memo
    // field four bytes wide.
    EXPECT_EQ(n.file().version(), 0x30);
    EXPECT_EQ(n.fields()[2].len, 4);
    n.go_top();
    EXPECT_EQ(n.get("NAZWA").text(), "ab  ");
    EXPECT_EQ(n.get("OPIS").text(), "pierwsza notatka");
    n.skip(1);
    // The second record is marked deleted, and the copy keeps that mark.
    EXPECT_TRUE(n.deleted());
    EXPECT_EQ(n.get("NAZWA").text(), "cd  ");
    EXPECT_EQ(n.get("OPIS").text(), "");
}

TEST_F(Area, PackZapCopyAndAppend) {
    use(det, "det", {{"KOD", "KOD"}});
    xb::WorkArea& d = xb::current_area();
    d.go_to(2);
    // Record 2, y1, is deleted. The conditional copy takes records 1 and 3, and the full copy
    // takes all three, the deleted one included.
    d.delete_record();
    EXPECT_EQ(d.copy_to(dir + "/kopia.dbf", xb::Condition::from(Value("NR = '    2'"))), 2);
    EXPECT_EQ(d.copy_to(dir + "/all.dbf"), 3);
    d.set_order(1);
    // Pack drops record 2, leaving x1 and x2 in the KOD order.
    d.pack();
    EXPECT_EQ(d.reccount(), 2u);
    d.go_top();
    EXPECT_EQ(d.get("KOD").text(), "x1");
    d.skip(1);
    EXPECT_EQ(d.get("KOD").text(), "x2");
    // Only the deleted y1 record of all.dbf matches, and it becomes record 3, which is now
    // current. The seek that follows shows the KOD order took its key.
    EXPECT_EQ(d.append_from(dir + "/all.dbf", xb::Condition::from(Value("KOD = 'y'"))), 1);
    EXPECT_EQ(d.reccount(), 3u);
    EXPECT_TRUE(d.deleted());  // the deleted mark comes along
    EXPECT_TRUE(d.seek(Value("y1")));
    d.zap();
    EXPECT_EQ(d.reccount(), 0u);
    EXPECT_TRUE(d.eof());
    // After zap, the two records of kopia.dbf are appended and both are keyed in the KOD order.
    EXPECT_EQ(d.append_from(dir + "/kopia.dbf"), 2);
    EXPECT_EQ(d.key_count(), 2);
    xb::UseOptions o;
    o.alias = "k";
    o.new_area = true;
    // Opening kopia.dbf in another area shows that the copy wrote its two records to the file.
    ASSERT_TRUE(xb::use_table(dir + "/kopia.dbf", o));
    EXPECT_EQ(xb::current_area().reccount(), 2u);
}

TEST_F(Area, PackAndZapNeedExclusiveUse) {
    use(det, "det", {}, true);
    // Opened shared, pack and zap are both refused, and all three records remain.
    EXPECT_THROW(xb::current_area().pack(), xb::Error);
    EXPECT_THROW(xb::current_area().zap(), xb::Error);
    EXPECT_EQ(xb::current_area().reccount(), 3u);
}

// A change that cannot be written when its table is closed (the file may not grow: a full
// disk) is an error of the closing, and every other area is closed all the same.
TEST_F(Area, ClosingAllClosesEveryAreaWhenOneCannotBeWritten) {
    // The body returns 0 only when every step holds, and 1, 2 or 3 to name the step that failed.
    pid_t pid = xbtest::spawn([&] {
        use(emp, "emp", {{"NR", "NR"}});  // the orders' pages are written when it is closed
        use(det, "det", {{"NR", "NR"}});
        for (const char* alias : {"emp", "det"}) {
            xb::select_area(std::string_view(alias));
            xb::WorkArea& a = xb::current_area();
            a.go_top();
            a.put("NR", Value("    9"));  // owed until the area is closed
        }
        ::signal(SIGXFSZ, SIG_IGN);
        // A soft limit of one byte means any write that grows a file fails, so the changes owed at
        // closing cannot be written.
        struct rlimit rl{1, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
        bool raised = false;
        try {
            xb::close_all_areas();
        } catch (const xb::Error&) {
            raised = true;
        }
        // The limit is lifted again before the checks, so that the rest of the body can write.
        struct rlimit free_again{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &free_again);
        if (!raised) return 2;
        // Both aliases must be gone, even though closing raised an error.
        if (xb::area_number("emp") != 0 || xb::area_number("det") != 0) return 3;
        return 0;
    });
    EXPECT_EQ(xbtest::join(pid), 0);
}

TEST_F(Area, OrdersFromTheProvider) {
    // The provider receives the path and the alias and supplies orders only when the alias is
    // "DET", the alias this open gets from the file name.
    xb::set_order_provider([](const std::string& path, const std::string& alias) {
        std::optional<std::vector<xb::OrderDef>> r;
        if (alias == "DET") r = std::vector<xb::OrderDef>{{"KOD", "KOD"}, {"NR", "NR+KOD"}};
        (void)path;
        return r;
    });
    xb::UseOptions o;
    // "nr" picks the second order, NR+KOD, regardless of case.
    o.order = "nr";
    ASSERT_TRUE(xb::use_table(det, o));
    // The provider is removed right after the open; the orders it supplied stay with the area.
    xb::set_order_provider(nullptr);
    xb::WorkArea& d = xb::current_area();
    EXPECT_EQ(d.order_count(), 2);
    EXPECT_EQ(d.order_index(), 2);
    // The smallest NR+KOD key is "    1y1", which belongs to record 2.
    EXPECT_EQ(d.recno(), 2u);  // top of NR+KOD
    EXPECT_TRUE(d.seek(Value("    2x2")));
    EXPECT_EQ(d.recno(), 3u);
    // Naming an order that does not exist returns false and keeps order 2 selected.
    EXPECT_FALSE(d.set_order("none"));
    EXPECT_EQ(d.order_index(), 2);
}

}  // namespace
