// The table and screen wrappers that update-script lines call by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit_support.h"
#include "updkit/rekord.h"
#include "table_builder.h"
#include "xb/codepage.h"
#include "xb/workarea.h"
#include "updkit/xpatch.h"

using kit_test::eval;

namespace {

// Two tables are built for each test: firmy, whose records come in the order B, A, C with a memo
// field, and nowe, with KOD only two wide, no STARE and an extra DATA, so copies between them
// check matching by name and truncation.
class ScriptTables : public kit_test::KitScreen {
protected:
    void SetUp() override {
        KitScreen::SetUp();
        kit_test::load_updater_library();
        dir = xbtest::scratch_dir();
        patch::set_script_trees(dir);
        xbtest::make_table(dir + "/firmy.dbf",
                           {{"KOD", 'C', 4}, {"ILE", 'N', 5}, {"OPIS", 'M', 10}, {"STARE", 'C', 3}},
                           {{xb::Value("B"), xb::Value(2), xb::Value("druga"), xb::Value("x")},
                            {xb::Value("A"), xb::Value(1), xb::Value("pierwsza"), xb::Value("y")},
                            {xb::Value("C"), xb::Value(3), xb::Value(""), xb::Value("z")}},
                           {2});
        xbtest::make_table(dir + "/nowe.dbf",
                           {{"ILE", 'N', 5}, {"KOD", 'C', 2}, {"OPIS", 'M', 10}, {"DATA", 'D', 8}},
                           {{xb::Value(0), xb::Value(""), xb::Value(""), xb::Value()}});
        // The trailing slash lets scripts build table names as kat + 'firmy'.
        xb::set_var("kat", xb::Value(dir + "/"));
    }
    void TearDown() override {
        // Closing every area stops exclusive opens from one test blocking the next.
        xb::close_all_areas();
        patch::set_script_trees("");
    }
    std::string dir;
};

}  // namespace

TEST_F(ScriptTables, OpenExclusivelyAndClose) {
    // DBOPEN opens the table exclusively and selects its new area under the given alias.
    EXPECT_EQ(eval("DBOPEN(kat + 'firmy', 'F')"), "L:.T.");
    EXPECT_EQ(eval("ALIAS()"), "C:\"F\"");
    EXPECT_EQ(eval("DBOPEN(kat + 'nowe', 'N')"), "L:.T.");
    EXPECT_EQ(eval("ALIAS()"), "C:\"N\"");
    // Held exclusively: another open of the table fails through the runtime's error.
    EXPECT_EQ(eval("DBOPEN(kat + 'firmy', 'G')"),
              "E:table in use by another program: " + dir + "/firmy");
    // Closing F while N is selected leaves N selected; afterwards SELECT('F') gives 0 and a second
    // close of F is an error.
    EXPECT_EQ(eval("DBSELECTAREA('N'), DBCLOSE('F'), ALIAS()"), "C:\"N\"");
    EXPECT_EQ(eval("SELECT('F')"), "N:0");
    EXPECT_EQ(eval("DBCLOSE('F')"), "E:alias does not exist: F");
}

TEST_F(ScriptTables, LocateRestoresTheSelectedArea) {
    eval("DBOPEN(kat + 'firmy', 'F')");
    eval("DBOPEN(kat + 'nowe', 'N')");
    // DBLOCATE searches in the named area yet returns to the area selected before, N here; ILE ==
    // 1 is record 2 because the records are stored B, A, C.
    EXPECT_EQ(eval("DBLOCATE('F', 'ILE == 1')"), "L:.T.");
    EXPECT_EQ(eval("ALIAS()"), "C:\"N\"");
    EXPECT_EQ(eval("F->(RECNO())"), "N:2");
    EXPECT_EQ(eval("DBLOCATE('F', 'ILE > 10')"), "L:.F.");
    EXPECT_EQ(eval("ALIAS()"), "C:\"N\"");
    // A failed search leaves F at end of file, and a malformed condition is an error that still
    // puts the selection back.
    EXPECT_EQ(eval("F->(EOF())"), "L:.T.");
    EXPECT_EQ(eval("DBLOCATE('F', 'ILE >')").rfind("E:", 0), 0u);
    EXPECT_EQ(eval("ALIAS()"), "C:\"N\"");
}

TEST_F(ScriptTables, RecordCopies) {
    eval("DBOPEN(kat + 'firmy', 'F')");
    eval("DBGOTO(2)");
    // READ_REKORD gives one name/value pair per field in field order, character fields padded to
    // their widths, KOD 4 and STARE 3.
    EXPECT_EQ(eval("READ_REKORD()"),
              "A:{A:{C:\"KOD\", C:\"A   \"}, A:{C:\"ILE\", N:1}, A:{C:\"OPIS\", C:\"pierwsza\"}, "
              "A:{C:\"STARE\", C:\"y  \"}}");
    // The same record: nothing changes.
    EXPECT_EQ(eval("WRITE_REKORD(READ_REKORD())"), "L:.T.");
    // 'A   ' + STR(1, 2) = ' 1' + the memo 'pierwsza'.
    EXPECT_EQ(eval("KOD + STR(ILE, 2) + OPIS"), "C:\"A    1pierwsza\"");
    // Into another table: fields by name, the extra field ignored, the memo carried.
    eval("kopia := READ_REKORD()");
    eval("DBOPEN(kat + 'nowe', 'N')");
    EXPECT_EQ(eval("WRITE_REKORD(kopia)"), "L:.T.");
    // KOD in nowe is two wide, so 'A' reads back as 'A '; STARE has no field in nowe and is
    // skipped.
    EXPECT_EQ(eval("'[' + KOD + ']' + STR(ILE, 2) + OPIS"), "C:\"[A ] 1pierwsza\"");
    // A value of another type is not written; a text goes into a memo field.
    EXPECT_EQ(
        eval("WRITE_REKORD({{'KOD', 5}, {'ILE', 'x'}, {'OPIS', 'nowy opis'}, {'BRAK', 1}, 3})"),
        "L:.T.");
    // Only OPIS changes: KOD 5 and ILE 'x' do not fit their field types, BRAK has no field and the
    // bare 3 is not a pair, and none of them stops the rest.
    EXPECT_EQ(eval("'[' + KOD + ']' + STR(ILE, 2) + OPIS"), "C:\"[A ] 1nowy opis\"");
    // _DB_REPL assigns to the field named by its second argument, whatever its case; a field that
    // does not exist is an error.
    EXPECT_EQ(eval("_DB_REPL(7, 'ile'), ILE"), "N:7");
    EXPECT_EQ(eval("_DB_REPL(7, 'brak')").rfind("E:", 0), 0u);
}

TEST_F(ScriptTables, FiltersZapAndPack) {
    eval("DBOPEN(kat + 'firmy', 'F')");
    // The condition is given as text; with ILE > 1 the first visible record is B with ILE 2.
    EXPECT_EQ(eval("SETFILTER('ILE > 1'), DBGOTOP(), KOD"), "C:\"B   \"");
    EXPECT_EQ(eval("DBFILTER()"), "C:\"ILE > 1\"");
    // A condition of blanks only clears the filter, so DBFILTER is empty and the top is again B.
    EXPECT_EQ(eval("SETFILTER('   '), DBFILTER()"), "C:\"\"");
    EXPECT_EQ(eval("SETFILTER(''), DBGOTOP(), KOD"), "C:\"B   \"");
    // RECCOUNT falls from 3 to 2 on pack, so the table holds one deleted record; zap then empties
    // it.
    EXPECT_EQ(eval("_DB_PACK(), RECCOUNT()"), "N:2");
    EXPECT_EQ(eval("_DB_ZAP(), RECCOUNT()"), "N:0");
}

TEST_F(ScriptTables, IndexesAndOrders) {
    eval("DBOPEN(kat + 'firmy', 'F')");
    // Creating the index also makes it the controlling order, so the top is A; order 0 goes back
    // to physical order, where B is first.
    EXPECT_EQ(eval("DBINDEX(kat + 'firmy_k.cdx', 'KOD')"), "L:.T.");
    EXPECT_EQ(eval("DBGOTOP(), KOD"), "C:\"A   \"");
    EXPECT_EQ(eval("_SET_ORDER(0), DBGOTOP(), KOD"), "C:\"B   \"");
    EXPECT_EQ(eval("_SET_INDEX(kat + 'firmy_k.cdx'), DBGOTOP(), KOD"), "C:\"A   \"");
    // CLOSE_IND drops the open indexes, so the order number is 0; opening an index file that does
    // not exist is an error.
    EXPECT_EQ(eval("CLOSE_IND(), INDEXORD()"), "N:0");
    EXPECT_EQ(eval("_SET_INDEX(kat + 'inny.cdx')").rfind("E:index file cannot be opened", 0), 0u);
}

TEST_F(ScriptTables, ScreenWrappers) {
    // Stored Polish letters shown as letters; other texts as stored.
    EXPECT_EQ(eval("_P('Bl`a`d')"), "C:\"" + xb::cp::backtick_to("Bl`a`d", xb::cp::screen_codepage()) + "\"");
    EXPECT_EQ(eval("_P('Gotowe 100%')"), "C:\"Gotowe 100%\"");
    // _CLR_SCR empties the screen and puts the cursor at row 0, column 0.
    eval("_CLR_SCR()");
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(xb::con::row(), 0);
    EXPECT_EQ(xb::con::col(), 0);
    // _SAY writes at row 3, column 5, and _PRINT writes on the row after it, row 4.
    eval("_SAY(3, 5, 'Tekst')");
    EXPECT_EQ(vc.row_text(3), "     Tekst");
    eval("_PRINT('linia')");
    EXPECT_EQ(vc.row_text(4), "linia");
}
