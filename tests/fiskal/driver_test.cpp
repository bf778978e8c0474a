// The driver libraries: fixed results, parameter and definition entries, the driver error
// array, the footer lines; and the library's dispatch of footers, character set and errors to
// them.  Both families answer alike where their entries share a meaning.
#include "fiskal_support.h"
#include "xb/codepage.h"

namespace fistest {
namespace {

using xb::cp::CodePage;
xb::Value t(const std::string& s) { return xb::Value(s); }

// Pairs a driver library with its entry prefix, so one test body checks both families: a suffix
// such as "ERROR" becomes "DWERROR" or "CWERROR" before the library is called.
struct Family {
    const Library& lib;
    std::string p;  // DW or CW
    std::string entry(const char* suffix) const { return p + suffix; }
    xb::Value call(const char* suffix, std::initializer_list<xb::Value> args = {}) const {
        return lib.call(entry(suffix).c_str(), args);
    }
    // Passes the Vars argument list, so positions marked as references can be written back by the
    // entry.
    xb::Value call(const char* suffix, Vars& v) const { return lib.call(entry(suffix).c_str(), v.args()); }
    // Reads the family's error array as {code, group, description}. The code comes from the ERROR
    // entry, and the two texts come from PARMESSA through references 1 and 2. Reference 0 must
    // keep "kod", which shows PARMESSA leaves the code variable alone.
    std::vector<std::string> error() const {
        Vars v({t("kod"), t("?"), t("?")}, {0, 1, 2});
        std::string code = xb::canonical(call("ERROR"));
        EXPECT_EQ(call("PARMESSA", v).as_num(), 0);
        EXPECT_EQ(v.var(0).as_text(), "kod") << "nCode is not set";
        return {code, v.var(1).as_text(), v.var(2).as_text()};
    }
};
// The order matters: index 0 is the Posnet (DW) family and index 1 the Elzab (CW) family, as the
// dispatch test relies on.
std::vector<Family> families() { return {{posnet(), "DW"}, {elzab(), "CW"}}; }

class DriverTest : public FiscalTest {};

TEST_F(DriverTest, EntriesWithoutADeviceAnswerWithFixedResults) {
    for (const Family& f : families()) {
        // These entries answer the number 1 whatever arguments they are given.
        for (const char* s : {"BEGINTIC", "ENDTICKE", "STORNOTI", "BEGINSHI", "LINETICK", "PARDEFPL", "BEDEFPLU",
                              "ENDDEFPL", "DEFPLU", "_PSN_GLOS"})
            EXPECT_EQ(xb::canonical(f.call(s, {t("x"), xb::Value(1)})), "N:1") << f.entry(s);
        for (const char* s : {"GETTIME", "GETDATE", "GETVERSI", "GETCOEFF", "GETTAX", "PARLIBVE", "STATMODE",
                              "STATSHIF", "STATRECE", "STATNOPA"}) {
            // Six distinct texts passed by reference; each must come back unchanged, so these
            // entries answer 1 without writing any variable.
            Vars v({t("a"), t("b"), t("c"), t("d"), t("e"), t("f")}, {0, 1, 2, 3, 4, 5});
            EXPECT_EQ(f.call(s, v).as_num(), 1) << f.entry(s);
            // 'a' + i yields the expected texts "a" to "f" for positions 0 to 5.
            for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v.var(i).as_text(), std::string(1, char('a' + i))) << f.entry(s);
        }
        // START and DEFDRAWE answer 0 with or without arguments, and for any drawer number.
        EXPECT_EQ(f.call("START", {t("id"), xb::Value(2)}).as_num(), 0);
        EXPECT_EQ(f.call("START").as_num(), 0);
        EXPECT_EQ(f.call("DEFDRAWE", {xb::Value(3)}).as_num(), 0);
        EXPECT_EQ(f.call("DEFDRAWE", {xb::Value(0)}).as_num(), 0);
    }
    for (const char* s : {"CWDISPCONS", "CWDISPCLOCK", "CFDISPCLOCK"}) EXPECT_EQ(elzab().call(s).as_num(), 0) << s;
    for (const char* s : {"CW_PSN_KASA", "CW_PSN_ZMIANA"}) EXPECT_EQ(elzab().call(s).as_num(), 1) << s;
}

TEST_F(DriverTest, ParameterEntriesFillTheCallersVariables) {
    for (const Family& f : families()) {
        SCOPED_TRACE(f.p);
        // The character set is read once, so the third output of PARPLU and PARPOS can be compared
        // with it.
        std::string charset = f.call("_CHAR").as_text();
        Vars shifts({t("x")}, {0});
        EXPECT_EQ(f.call("PARMAXSH", shifts).as_num(), 0);
        EXPECT_EQ(xb::canonical(shifts.var(0)), "N:0");
        Vars plu({{}, {}, {}}, {0, 1, 2});
        EXPECT_EQ(f.call("PARPLU", plu).as_num(), 0);
        // Concatenating the canonical forms checks both numbers at once: 0 and 40.
        EXPECT_EQ(xb::canonical(plu.var(0)) + xb::canonical(plu.var(1)), "N:0N:40");
        EXPECT_EQ(plu.var(2).as_text(), charset);
        Vars pos({{}, {}, {}, {}}, {0, 1, 2, 3});
        EXPECT_EQ(f.call("PARPOS", pos).as_num(), 0);
        // The first two limits, 99 and 999, are the same bounds that DWDEFPOS enforces further
        // down.
        EXPECT_EQ(xb::canonical(pos.var(0)) + xb::canonical(pos.var(1)) + xb::canonical(pos.var(2)), "N:99N:999N:30");
        EXPECT_EQ(pos.var(3).as_text(), charset);
        Vars foot({{}, {}, {}}, {0, 1, 2});
        EXPECT_EQ(f.call("PARFOOTE", foot).as_num(), 0);
        // Only these two numbers differ between the families; DW gives 2 and 40, CW gives 6 and
        // 38.
        EXPECT_EQ(xb::canonical(foot.var(0)) + xb::canonical(foot.var(1)), f.p == "CW" ? "N:6N:38" : "N:2N:40");
        // A value passed without reference stays the caller's.
        Vars by_value({t("x"), t("y"), t("z")}, {});
        // The empty reference list means PARPLU has nowhere to write, so the caller's texts
        // survive.
        f.call("PARPLU", by_value);
        EXPECT_EQ(by_value.var(0).as_text(), "x");

        // Each row holds the drawer number passed, then the expected name, maximum and result.
        struct Drawer {
            xb::Value item;
            const char* name;
            double max;
            double result;
        } drawers[] = {{xb::Value(1), "Szuflada standardowa", 1, 0}, {xb::Value(0), "", 0, 0},
                       {xb::Value(2), "", 0, 1}, {xb::Value(-1), "", 0, 1}, {xb::Value(), "", 0, 0}};
        for (const auto& d : drawers) {
            // Position 0 (the drawer number) goes by value; only the name and maximum are
            // references.
            Vars v({d.item, t("?"), t("?")}, {1, 2});
            // Only drawer 1 is named, with maximum 1. Drawers 0 and an empty value answer 0 with
            // an empty name. Drawers 2 and -1 answer 1, also with an empty name.
            EXPECT_EQ(f.call("PARDRAWE", v).as_num(), d.result) << xb::canonical(d.item);
            EXPECT_EQ(v.var(1).as_text(), d.name);
            EXPECT_EQ(v.var(2).as_num(), d.max);
        }
    }
}

TEST_F(DriverTest, CharacterSetsOfTheTwoFamilies) {
    std::string elz = elzab().call("CW_CHAR").as_text(), psn = posnet().call("DW_CHAR").as_text();
    ASSERT_EQ(elz.size(), 113u);
    ASSERT_EQ(psn.size(), 113u);
    // The families share every byte except index 111; the message counts bytes from 1.
    for (size_t i = 0; i < 113; ++i)
        if (i != 111) {
            EXPECT_EQ(elz[i], psn[i]) << "byte " << i + 1;
        }
    EXPECT_EQ(elz[111], ' ');
    EXPECT_EQ(psn[111], '\xC0');
    EXPECT_EQ(elz.substr(0, 9), " !\"#$%&()");
    EXPECT_EQ(elz.substr(62, 3), "_'`");
    // cp852 turns the UTF-8 literal into code page 852 bytes, so the comparison is on the bytes
    // the device gets.
    EXPECT_EQ(elz.substr(95, 4), cp852("ĄĆĘŁ"));
}

TEST_F(DriverTest, CashPositionAndPosnetFooter) {
    const Library& p = posnet();
    // Register 1, cashier 12; the name's surrounding spaces are stripped in the footer line.
    EXPECT_EQ(p.call("DWDEFPOS", {xb::Value(1), xb::Value(12), t("  EWA  ")}).as_num(), 0);
    // A 50-character footer: the first 40 characters fill line two, and the remaining 10 start
    // line three.
    EXPECT_EQ(p.call("DWDEFFOOTE", {t(std::string(40, 'a') + "0123456789")}).as_num(), 0);
    xb::Value list = p.call("DW_FOOTLINE");
    ASSERT_EQ(list.arr()->items.size(), 3u);
    // "Kasjer: " followed by the cashier number right-aligned in three columns, a space, then the
    // name.
    EXPECT_EQ(list.arr()->items[0].as_text(), "Kasjer:  12 EWA");
    EXPECT_EQ(list.arr()->items[1].as_text(), std::string(40, 'a'));
    // The short last line is padded with spaces to 40: 10 digits plus 30 spaces.
    EXPECT_EQ(list.arr()->items[2].as_text(), "0123456789" + std::string(30, ' '));
    // Out of range: refused, the earlier position stays.
    EXPECT_EQ(p.call("DWDEFPOS", {xb::Value(100), xb::Value(1), t("X")}).as_num(), -2);
    // Register 100 and cashier 1000 are both refused with -2.
    EXPECT_EQ(p.call("DWDEFPOS", {xb::Value(1), xb::Value(1000), t("X")}).as_num(), -2);
    EXPECT_EQ(p.call("DW_FOOTLINE").arr()->items[0].as_text(), "Kasjer:  12 EWA");
    // No lower bound: negative numbers are recorded.
    EXPECT_EQ(p.call("DWDEFPOS", {xb::Value(-5), xb::Value(3), t("X")}).as_num(), 0);
    EXPECT_EQ(p.call("DW_FOOTLINE").arr()->items[0].as_text(), "Kasjer:   3 X");
    EXPECT_EQ(p.call("DWDEFPOS", {xb::Value(1), xb::Value(-1), t("Y")}).as_num(), 0);
    EXPECT_EQ(p.call("DW_FOOTLINE").arr()->items[0].as_text(), "Kasjer:  -1 Y");
    EXPECT_EQ(p.call("DWDEFPOS", {xb::Value(0), xb::Value(0), t(std::string(30, 'n') + " Łódź")}).as_num(), 0);
    // The cashier line is cut at 40 characters: the 12-character prefix "Kasjer:   0 " leaves room
    // for only 28 of the 30 'n'.
    EXPECT_EQ(p.call("DW_FOOTLINE").arr()->items[0].as_text(), "Kasjer:   0 " + std::string(28, 'n'));
    // The name is converted for the device; characters beyond 80 of the footer are dropped.
    p.call("DWDEFPOS", {xb::Value(0), xb::Value(7), t(cp852("Żółw"))});
    // The name arrives in code page 852 and is stored in the Mazovia code page.
    EXPECT_EQ(p.call("DW_FOOTLINE").arr()->items[0].as_text(), "Kasjer:   7 " + xb::cp::from_utf8("Żółw", CodePage::Mazovia));
    p.call("DWDEFFOOTE", {t(std::string(40, 'a') + std::string(40, 'b') + "cccc")});
    // 84 characters given: line two is the 40 'a', line three the 40 'b', and "cccc" is lost.
    EXPECT_EQ(p.call("DW_FOOTLINE").arr()->items[2].as_text(), std::string(40, 'b'));
}

TEST_F(DriverTest, ElzabFooterLinesByConfiguredCodes) {
    const Library& e = elzab();
    // The header table's FORMA_PLAT value is what the payment-form footer line shows.
    xbtest::make_table(path("nag.dbf"), {{"FORMA_PLAT", 'C', 20}}, {{t("GOTOWKA")}});
    xb::UseOptions o;
    o.alias = "naglowek";
    ASSERT_TRUE(xb::use_table(path("nag.dbf"), o));
    // The table is opened under the alias naglowek and set on its first record before the footer
    // is built.
    xb::current_area().go_top();
    e.call("CWDEFPOS", {xb::Value(1), xb::Value(7), t("JAN")});
    // Pads a line text to the 32 columns of one Elzab footer line; every text used here is shorter
    // than 32.
    auto text = [](const char* s) { return std::string(s) + std::string(32 - std::strlen(s), ' '); };
    //                  cashier  lines 1-4  pos 11  line texts 1-4 (32 each)
    std::string foot = " 6" "17" "18" " 5" " 0" "x" + text("one") + text("two") + text("  three ") + text("four");
    EXPECT_EQ(e.call("CWDEFFOOTE", {t(foot)}).as_num(), 0);
    // Tracing the expected array: cashier code 6 gives "7 JAN"; line code 17 gives "13" with the
    // stripped receipt number; code 18 gives "3" with FORMA_PLAT padded to 32; code 5 keeps the
    // stripped third text; code 0 drops line four. The texts "one" and "two" are not used.
    xb::Value list = e.call("CW_FOOTLINE", {t(" FV/12 ")});
    EXPECT_EQ(xb::canonical(list), "A:{A:{C:\"6\", C:\"7 JAN\"}, A:{C:\"13\", C:\"FV/12\"}, A:{C:\"3\", C:\"GOTOWKA" +
                                       std::string(25, ' ') + "\"}, A:{C:\"5\", C:\"three\"}}");
    // "05" reads as 5 like " 5"; an empty receipt number leaves its line out.
    e.call("CWDEFFOOTE", {t(" 0" "05" "17" "00" "00" "x" + text("a") + text("b"))});
    // Cashier code 0 gives no cashier line; code 17 with the blank receipt number gives nothing;
    // only code 5 with text "a" remains.
    EXPECT_EQ(xb::canonical(e.call("CW_FOOTLINE", {t("  ")})), "A:{A:{C:\"5\", C:\"a\"}}");
    // A definition of 10 characters: codes only, empty line texts.
    e.call("CWDEFFOOTE", {t(" 6 1 2 3 4")});
    // Codes 1 to 4 with empty texts produce no lines; only the cashier line remains.
    EXPECT_EQ(xb::canonical(e.call("CW_FOOTLINE", {t("1")})), "A:{A:{C:\"6\", C:\"7 JAN\"}}");
    // The payment-form line: the text of the last line with code 18, unstripped.
    e.call("CWDEFFOOTE", {t("  18 018 0x" + text(" first ") + text("") + text(" third ") + text(""))});
    Vars form({t("?")}, {0});
    EXPECT_TRUE(e.call("CW_FORPL", form.args()).as_logical());
    EXPECT_EQ(form.var(0).as_text(), text(" third "));
    // An empty definition makes CW_FORPL answer false and clear the variable.
    e.call("CWDEFFOOTE", {t("")});
    EXPECT_FALSE(e.call("CW_FORPL", form.args()).as_logical());
    EXPECT_EQ(form.var(0).as_text(), "");
}

TEST_F(DriverTest, ErrorArrayParsesErrorTexts) {
    struct Row {
        std::string text;
        bool ok;
        std::vector<std::string> array;
    } rows[] = {
        {"#1001: Bl`a`d uruchomienia programu komunikacyjnego\r\n            ;Bl`a`d RunShell`a.", true,
         {"N:1001", "Bl`a`d uruchomienia programu komunikacyjnego", "Bl`a`d RunShell`a."}},
        {"junk #7: G ;D", true, {"N:7", "G", "D"}},
        {"#5:g;d;e", true, {"N:5", "g", "d;e"}},
        {"#\r\n8:a;b", true, {"N:8", "a", "b"}},
        {"x:y#;z", true, {"N:0", "y#", "z"}},
        {"#12:abc", false, {"N:1000", cp852("Błędny format opisu błędu"), ""}},
        {"no hash: a;b", false, {"N:1000", cp852("Błędny format opisu błędu"), ""}},
        {"", false, {"N:1000", cp852("Błędny format opisu błędu"), ""}},
    };
    // Per the rows: the text before '#' and any line breaks are dropped, and the number runs up to
    // ':'. Only the first ';' splits group from description, and surrounding spaces are stripped.
    // A text with no ';', no '#', or nothing at all answers false and stores code 1000 with a
    // fixed message.
    for (const Family& f : families())
        for (const auto& r : rows) {
            SCOPED_TRACE(f.p + " '" + r.text + "'");
            EXPECT_EQ(f.call("_PISZERR", {t(r.text)}).as_logical(), r.ok);
            EXPECT_EQ(f.error(), r.array);
        }
}

TEST_F(DriverTest, ErrorArrayRecordsWhatItIsGiven) {
    for (const Family& f : families()) {
        SCOPED_TRACE(f.p);
        EXPECT_TRUE(f.call("_ERRWPR", {xb::Value(12), t("grupa"), t("opis")}).as_logical());
        // An empty code keeps 12, and removing the line break leaves "nowa grupa". The lone '\r'
        // in the description is kept.
        EXPECT_TRUE(f.call("_ERRWPR", {xb::Value(), t("nowa\r\n grupa"), t("a\rb")}).as_logical());
        EXPECT_EQ(f.error(), (std::vector<std::string>{"N:12", "nowa grupa", "a\rb"}));
        // Given only a code, _ERRWPR replaces the code and keeps the group and description.
        f.call("_ERRWPR", {xb::Value(13)});
        EXPECT_EQ(f.error(), (std::vector<std::string>{"N:13", "nowa grupa", "a\rb"}));
    }
}

// The state a driver library starts with, seen in a process of its own.
TEST_F(DriverTest, InitialDriverState) {
    // The threadsafe style re-runs the test binary for the child, so the libraries there start
    // untouched by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto initial = [] {
        bool ok = true;
        for (const Family& f : families()) ok = ok && f.error() == std::vector<std::string>{"N:0", "", ""};
        // Initially the cashier line has cashier 0 and no name, and each footer line is a single
        // space.
        ok = ok && xb::canonical(posnet().call("DW_FOOTLINE")) == "A:{C:\"Kasjer:   0 \", C:\" \", C:\" \"}";
        ok = ok && xb::canonical(elzab().call("CW_FOOTLINE", {t("1")})) == "A:{}";
        Vars form({t("?")}, {0});
        ok = ok && !elzab().call("CW_FORPL", form.args()).as_logical() && form.var(0).as_text().empty();
        return ok;
    };
    // The lambda's result is passed through the exit code, and only exit code 0 passes.
    EXPECT_EXIT(std::exit(initial() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(DriverTest, TheLibraryDispatchesFootersCharactersAndErrorsToItsFamily) {
    // df30 dispatches to Posnet, fp60 to Elzab; twrx has no family and answers -3.
    EXPECT_EQ(df30().call("WD_CHAR").as_text(), posnet().call("DW_CHAR").as_text());
    EXPECT_EQ(fp60().call("WD_CHAR").as_text(), elzab().call("CW_CHAR").as_text());
    EXPECT_EQ(xb::canonical(twrx().call("WD_CHAR")), "N:-3");
    EXPECT_EQ(xb::canonical(df30().call("WD_FOOTLINE", {t("FV")})), xb::canonical(posnet().call("DW_FOOTLINE")));
    EXPECT_EQ(xb::canonical(twrx().call("WD_FOOTLINE", {t("FV")})), "N:-3");

    // Direct mode (the driver mode is off): the family's error array is kept all the same.
    df30().call("DF_PARPORT", {xb::Value::array({xb::Value(), xb::Value(), xb::Value(), xb::Value(1)})});
    ASSERT_FALSE(df30().call("WD_DRFIS").as_logical());
    EXPECT_TRUE(df30().call("WD_ERRWPR", {xb::Value(21), t("g"), t("d")}).as_logical());
    EXPECT_EQ(families()[0].error(), (std::vector<std::string>{"N:21", "g", "d"}));
    // The "  1  1" code goes to the Elzab array.
    EXPECT_TRUE(fp60().call("WD_PISZERR", {t("#22:h;e"), t("  1  1")}).as_logical());
    EXPECT_EQ(families()[1].error(), (std::vector<std::string>{"N:22", "h", "e"}));
    // A collector's error goes to the collector library; a code that is no text is the printer's.
    EXPECT_TRUE(df30().call("WD_PISZERR", {t("#23:k;l"), t(" 10  1")}).as_logical());
    EXPECT_EQ(families()[0].error()[0], "N:21");
    // A numeric code (not a text) updates the Posnet array, replacing 21 with 24.
    EXPECT_TRUE(df30().call("WD_PISZERR", {t("#24:k;l"), xb::Value(5)}).as_logical());
    EXPECT_EQ(families()[0].error()[0], "N:24");
    // Without a fourth argument twrx answers -3; with the " 10  2" code it answers true.
    EXPECT_EQ(twrx().call("WD_ERRWPR", {xb::Value(1), t("a"), t("b")}).as_num(), -3);
    EXPECT_TRUE(twrx().call("WD_ERRWPR", {xb::Value(1), t("a"), t("b"), t(" 10  2")}).as_logical());
}

}  // namespace
}  // namespace fistest
