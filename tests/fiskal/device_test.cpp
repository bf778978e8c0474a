// Device models: the type tests, the file names of each device type, the PLU limits (MAX_PLU),
// the Novitus models, the fiscal device number and the tax letter.
#include "catalog/catalog.h"
#include "fiskal_support.h"

namespace fistest {
namespace {

// Short wrappers so that the table rows read compactly: t makes a text value and n makes a numeric
// one.
xb::Value t(const char* s) { return xb::Value(s); }
xb::Value n(double v) { return xb::Value::number(v); }

// Each test starts with two catalog tables in the scratch folder. FISK_SLO is a dictionary of
// device codes, each with a name and two numeric limits. FISK_URZ lists the devices of a company
// and branch, by code and model, with their own limits and separator.
class DeviceTest : public FiscalTest {
protected:
    void SetUp() override {
        FiscalTest::SetUp();
        // The catalog tables made below are written into dir_, and _path_inst names that folder
        // with a trailing slash.
        xb::declare_private("_path_inst", xb::Value(dir_ + "/"));
        // The selected company "00001" and branch "001" match most FISK_URZ rows. The rows for
        // company "00002" and branch "002" expose a lookup that ignores company or branch: the
        // "00002" Posnet "neo  " row has a PLU limit of 1, while the selected one has 6000.
        xb::declare_private("p_przds", t("00001"));
        xb::declare_private("p_zkld", t("001"));
        // Codes are six characters padded with blanks and are compared whole. In
        // PluLimitsPerDevice an empty code falls to the first entry here, "drukarka" with 4000 and
        // 40.
        make("FISK_SLO", {{t("  1  1"), t("drukarka"), n(4000), n(40)},
                          {t("  2  1"), t("PS2000"), n(1000), n(20)},
                          {t("  2  4"), t("SYS600"), n(800), n(30)},
                          {t("  2  5"), t("Sharp"), n(2000), n(24)},
                          {t("  2  6"), t("Datecs"), n(3000), n(22)},
                          {t("  2  7"), t("Posnet"), n(5000), n(38)},
                          {t("  2  8"), t("Novitus"), n(9), n(9)}});
        //      przeds       zaklad     kodurz       eprom        nazwa     maxplu    maxnazwa maxnazopak rodz_wybie
        make("FISK_URZ", {{t("00002"), t("001"), t("  2  7"), t("neo  "), t("x"), n(1), n(1), n(1), t(":")},
                          {t("00001"), t("001"), t("  2  6"), t("     "), t("x"), n(2500), n(20), n(0), t(":")},
                          {t("00001"), t("001"), t("  2  7"), t("neo  "), t("x"), n(6000), n(40), n(12), t(":")},
                          {t("00001"), t("001"), t("  2  7"), t("prfkt"), t("x"), n(7000), n(30), n(10), t(":")},
                          {t("00001"), t("001"), t("  2  8"), t("     "), t("x"), n(0), n(0), n(0), t("/")},
                          {t("00001"), t("002"), t("  2  8"), t("     "), t("x"), n(0), n(0), n(0), t(" ")}});
    }
    // Writes a catalog table into the fixture's scratch folder.
    void make(const char* table, const std::vector<xbtest::Row>& rows) { make_catalog_table(dir_, table, rows); }

    // The five results that MAX_PLU hands back by reference. Of the character set only the length
    // is kept, because the tests compare sizes.
    struct Limits {
        double plu, name;
        size_t charset_length;
        std::string separator;
        xb::Value packaging;
    };
    // MAX_PLU with its outputs by reference; nNazOpak starts as `packaging`.
    Limits max_plu(const Library& b, std::initializer_list<xb::Value> in, xb::Value packaging = {}) {
        // Missing trailing inputs become default values, so v has the nine slots read below even
        // when fewer inputs are given.
        std::vector<xb::Value> v(in);
        v.resize(9);
        // Ten arguments, with positions 1 to 4 and 9 passed by reference. The outputs start as -1
        // and "?" so that a limit the callee left alone cannot pass for a real one.
        Vars vars({v[0], xb::Value(-1), xb::Value(-1), xb::Value("?"), xb::Value("?"), v[5], v[6], v[7], v[8], packaging},
                  {1, 2, 3, 4, 9});
        // The result is NIL; everything comes back through the references.
        EXPECT_TRUE(b.call("MAX_PLU", vars.args()).is_nil());
        return {vars.var(1).as_num(), vars.var(2).as_num(), vars.var(3).as_text().size(),
                vars.var(4).as_text(), vars.var(9)};
    }
};

// Each K_ test is run on every code, so it must accept exactly its own codes and reject the rest.
// The rejected codes include "2  7" without its leading blanks and "  2  7 " with a trailing one.
TEST_F(DeviceTest, TypeTestsCompareWholeCodes) {
    const Library& b = df30();
    struct Row {
        const char* test;
        // Rows with one accepted code leave the second pointer null, and the comparison below
        // checks for that first.
        const char* accepted[2];
    } rows[] = {{"K_PS2000", {"  2  1", "  2  3"}}, {"K_ENTRY", {"  2  2"}},   {"K_SYS600", {"  2  4"}},
                {"K_SHARP", {"  2  5"}},            {"K_DATECS", {"  2  6"}}, {"K_POSNET", {"  2  7"}},
                {"K_NOVITUS", {"  2  8"}}};
    const char* codes[] = {"  2  1", "  2  2", "  2  3", "  2  4", "  2  5", "  2  6", "  2  7", "  2  8",
                           "2  7",   "  2  7 ", "  1  1", " 10  1"};
    for (const auto& r : rows)
        for (const char* c : codes) {
            // For K_PS2000 this is true for "  2  1" and "  2  3" and false for "  2  2", which
            // belongs to K_ENTRY.
            bool expected = (r.accepted[0] && std::string(c) == r.accepted[0]) ||
                            (r.accepted[1] && std::string(c) == r.accepted[1]);
            EXPECT_EQ(b.call(r.test, {t(c)}).as_logical(), expected) << r.test << "('" << c << "')";
        }
    // A number is not taken for the code it would print as.
    EXPECT_FALSE(b.call("K_POSNET", {n(27)}).as_logical());

    // Model lists joined with ";" pass. Upper case, trailing blanks, blanks alone and other models
    // such as "prfkt" do not.
    for (const char* model : {"neoxl", "bin", "combo", "neo;neoej"})
        EXPECT_TRUE(b.call("CZY_POSDLL", {t(model)}).as_logical()) << model;
    for (const char* model : {"NEO", "neo  ", "     ", "prfkt"})
        EXPECT_FALSE(b.call("CZY_POSDLL", {t(model)}).as_logical()) << model;
}

// GETERRNAME and GETZOVERR turn a device code into the name of its error file and of its log. The
// extension follows the device type and, for the printer "  1  1", the build: DF3 for df30 and FP6
// for fp60.
TEST_F(DeviceTest, FileNamesFollowTheDeviceTypeAndTheBuildsFamily) {
    struct Row {
        // A reference to one of the shared builds, so each row can pick the library it calls.
        const Library& build;
        const char* code;
        const char* error_file;
        const char* log;
    } rows[] = {{df30(), "  1  1", "ERROR.DF3", "ERRORZOV.DF3"}, {fp60(), "  1  1", "ERROR.FP6", "ERRORZOV.FP6"},
                {twrx(), "  1  1", "", "ERRORZOV"},              {df30(), " 10  1", "ERROR.CPT", "ERRORZOV.CPT"},
                {df30(), " 10  2", "ERROR.SP2", "ERRORZOV.SP2"}, {df30(), "  2  3", "ERROR.BMC", "ERRORZOV.BMC"},
                {df30(), "  2  2", "ERROR.IBM", "ERRORZOV.IBM"}, {fp60(), "  2  4", "RAPORT.TXT", "ERRORZOV.S60"},
                {df30(), "  2  5", "ERROR.SHR", "ERRORZOV.SHR"}, {df30(), "  2  6", "ERROR.DTS", "ERRORZOV.DTS"},
                {df30(), "  2  7", "ERROR.PSN", "ERRORZOV.PSN"}, {df30(), "  2  8", "ERROR.NVS", "ERRORZOV.NVS"},
                {df30(), "  3  1", "ERROR.AXS", "ERRORZOV.AXS"}, {df30(), " 10  3", "", ""},
                {df30(), "  1  2", "", ""}};
    for (const auto& r : rows) {
        // Names the build and code in any failure of the two checks below.
        SCOPED_TRACE(r.build.name() + " '" + r.code + "'");
        // The table has exceptions. fp60's SYS600 gives RAPORT.TXT. twrx gives no error file and a
        // log name without an extension. The codes " 10  3" and "  1  2" give empty names.
        EXPECT_EQ(r.build.call("GETERRNAME", {t(r.code)}).as_text(), r.error_file);
        EXPECT_EQ(r.build.call("GETZOVERR", {t(r.code)}).as_text(), r.log);
    }
    // Without an argument there is no code to map, so the name is empty.
    EXPECT_EQ(df30().call("GETERRNAME").as_text(), "") << "no default device code";
}

// GET_PL_NVS fills the name length, PLU limit and character set of a Novitus model through its
// last three arguments. It answers true even for an unknown model such as "FRG", which gets zeros.
TEST_F(DeviceTest, NovitusModelsAndFiscalDeviceNumbers) {
    const Library& b = fp60();
    struct Row {
        xb::Value model;
        double name, plu;
        size_t charset;
    } rows[] = {{t(" frg2+ "), 18, 2300, 86}, {xb::Value(), 18, 1000, 86}, {t("syst"), 18, 22000, 86},
                {t("FRG"), 0, 0, 0}};
    for (const auto& r : rows) {
        // All four arguments are passed by reference. The blank-padded " frg2+ " still finds its
        // model, and a NIL model gets the 1000-PLU limits.
        Vars v({r.model, xb::Value(), xb::Value(), xb::Value()}, {0, 1, 2, 3});
        EXPECT_TRUE(b.call("GET_PL_NVS", v.args()).as_logical());
        EXPECT_EQ(v.var(1).as_num(), r.name) << xb::canonical(r.model);
        EXPECT_EQ(v.var(2).as_num(), r.plu) << xb::canonical(r.model);
        EXPECT_EQ(v.var(3).as_text().size(), r.charset) << xb::canonical(r.model);
    }

    // GETNRURZFISK maps a code to a device number. For example, Sharp ("  2  5") and Datecs ("  2
    // 6") both give 6, both group 1 codes give 1, and " 10  1", "  2  0" and "xyz" give 0.
    struct Number {
        const char* code;
        int number;
    } numbers[] = {{"  1  1", 1}, {"  1  7", 1}, {"  2  1", 2}, {"  2  2", 3}, {"  2  4", 5}, {"  2  5", 6},
                   {"  2  6", 6}, {"  2  7", 7}, {"  2  8", 8}, {"  2  9", 9}, {" 10  1", 0}, {"  2  0", 0},
                   {"xyz", 0}};
    for (const auto& r : numbers) {
        // Cleared for each row so that the count below covers this call alone.
        g_messages.clear();
        EXPECT_EQ(b.call("GETNRURZFISK", {t(r.code)}).as_num(), r.number) << r.code;
        // A zero number comes with exactly one message, and any other number with none.
        EXPECT_EQ(g_messages.size(), r.number == 0 ? 1u : 0u) << r.code;
    }
    // The last zero row, "xyz", left the message about the bad cKodslo argument.
    EXPECT_EQ(g_messages.back(), "Niepoprawna wartos`c` parametru \"cKodslo\" !");
}

// STAWKA_FIS(code, VAT symbol, trim) writes the fiscal tax letter into the symbol's variable and
// answers whether a letter was found. For Posnet, "23" gives "A".
TEST_F(DeviceTest, TaxLetterOfAVatSymbol) {
    const Library& b = df30();
    Vars found({t("  2  7"), t("23"), xb::Value()}, {1});
    EXPECT_TRUE(b.call("STAWKA_FIS", found.args()).as_logical());
    EXPECT_EQ(found.var(1).as_text(), "A");
    // With a trim argument of false the letter keeps the trailing blank it came with: " 8" on the
    // printer gives "B ".
    Vars untrimmed({t("  1  1"), t(" 8"), xb::Value(false)}, {1});
    EXPECT_TRUE(b.call("STAWKA_FIS", untrimmed.args()).as_logical());
    EXPECT_EQ(untrimmed.var(1).as_text(), "B ") << "as FISKI gave it";
    // No letter: the variable holds FISKI's empty text, trimmed or not.
    for (const xb::Value& trim : {xb::Value(), xb::Value(false)}) {
        Vars no_letter({t("  2  7"), t("99"), trim}, {1});
        EXPECT_FALSE(b.call("STAWKA_FIS", no_letter.args()).as_logical());
        EXPECT_EQ(xb::canonical(no_letter.var(1)), "C:\"\"") << xb::canonical(trim);
    }
    // " 10  1" has device number 0, so there is no device to ask. The result is false and the
    // symbol stays "23".
    Vars no_device({t(" 10  1"), t("23"), xb::Value()}, {1});
    EXPECT_FALSE(b.call("STAWKA_FIS", no_device.args()).as_logical());
    EXPECT_EQ(no_device.var(1).as_text(), "23");
    EXPECT_EQ(g_messages.size(), 1u) << "the device number's message";
}

// Sharp has no FISK_URZ row and takes 2000 and 24 from FISK_SLO. Datecs takes 2500 PLUs from its
// FISK_URZ row but the name length 22 from FISK_SLO. Novitus takes its model's limits, 22000 and
// 18 for "syst".
TEST_F(DeviceTest, PluLimitsPerDevice) {
    // Packaging (nNazOpak, passed as NIL) ends equal to the name length in each row, except where
    // the matching FISK_URZ row holds a non-zero maxnazopak: 12 for "neo" and 10 for prfkt. Datecs
    // has maxnazopak 0 and so gets 22.
    struct Row {
        const char* what;
        const Library& build;
        std::vector<xb::Value> in;  // ckod, -, -, -, -, cnvseprom, cut_csf, lTworzNazwy, poseprom
        double plu, name;
        size_t charset;
        const char* separator;
        double packaging;  // nNazOpak passed as NIL
    } rows[] = {
        {"Datecs: its own record", df30(), {t("  2  6")}, 2500, 22, 112, ":", 22},
        {"Posnet model of its own", df30(), {t("  2  7"), {}, {}, {}, {}, {}, {}, {}, t("neo")}, 6000, 40, 91, ":", 12},
        {"Posnet model on prfkt", df30(), {t("  2  7"), {}, {}, {}, {}, {}, {}, {}, t("binhs")}, 7000, 30, 112, ":", 10},
        {"Posnet other model", df30(), {t("  2  7"), {}, {}, {}, {}, {}, {}, {}, t("abc")}, 7000, 38, 113, ":", 38},
        {"Novitus", df30(), {t("  2  8"), {}, {}, {}, {}, t("syst")}, 22000, 18, 86, "/", 18},
        {"Novitus unknown model", df30(), {t("  2  8"), {}, {}, {}, {}, t("FRG")}, 0, 0, 0, ".", 0},
        {"SYS600 making names", df30(), {t("  2  4"), {}, {}, {}, {}, {}, {}, xb::Value(true)}, 18, 29, 85, ":", 29},
        {"SYS600 cut 15", df30(), {t("  2  4"), {}, {}, {}, {}, {}, n(15), xb::Value(true)}, 18, 34, 85, ":", 34},
        {"SYS600", df30(), {t("  2  4")}, 800, 30, 85, ":", 30},
        {"Elzab printer", fp60(), {t("  1  1")}, 4000, 28, 112, ":", 28},
        {"Elzab printer cut 13", fp60(), {t("  1  1"), {}, {}, {}, {}, {}, n(13)}, 4000, 40, 112, ":", 40},
        {"Elzab printer cut 12", fp60(), {t("  1  1"), {}, {}, {}, {}, {}, n(12)}, 4000, 18, 112, ":", 18},
        {"Posnet printer", df30(), {t("  1  1"), {}, {}, {}, {}, {}, n(13)}, 4000, 40, 112, ":", 40},
        {"Sharp", df30(), {t("  2  5")}, 2000, 24, 112, ":", 24},
        {"no dictionary entry", df30(), {t("  9  9")}, 0, 0, 0, ":", 0},
        {"empty code: the first entry", df30(), {t("")}, 4000, 40, 112, ":", 40},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<xb::Value> in = r.in;
        in.resize(9);
        // Here the outputs start as NIL, unlike max_plu's -1 and "?".
        Vars vars({in[0], {}, {}, {}, {}, in[5], in[6], in[7], in[8], {}}, {1, 2, 3, 4, 9});
        r.build.call("MAX_PLU", vars.args());
        EXPECT_EQ(vars.var(1).as_num(), r.plu);
        EXPECT_EQ(vars.var(2).as_num(), r.name);
        EXPECT_EQ(vars.var(3).as_text().size(), r.charset);
        EXPECT_EQ(vars.var(4).as_text(), r.separator);
        EXPECT_EQ(vars.var(9).as_num(), r.packaging);
    }
}

// A number given in nNazOpak is kept for Sharp. The Posnet "neo" model replaces its 0 with the 12
// from its FISK_URZ row.
TEST_F(DeviceTest, PluLimitsDetails) {
    // nNazOpak holding a number is kept, except for Posnet driver-library models.
    Limits sharp = max_plu(df30(), {t("  2  5")}, n(0));
    EXPECT_EQ(sharp.packaging.as_num(), 0);
    Limits neo = max_plu(df30(), {t("  2  7"), {}, {}, {}, {}, {}, {}, {}, t("neo")}, n(0));
    EXPECT_EQ(neo.packaging.as_num(), 12);
    // A blank separator is not in set E: ".".
    xb::declare_private("p_zkld", t("002"));
    EXPECT_EQ(max_plu(df30(), {t("  2  8")}).separator, ".");
    // The defaults go back to a caller that passed the inputs by reference.
    Vars v({t("  2  7"), {}, {}, {}, {}, {}, {}, {}, {}, {}}, {5, 7, 8});
    df30().call("MAX_PLU", v.args());
    EXPECT_EQ(v.var(5).as_text(), "frg2");
    EXPECT_EQ(v.var(7).as_logical(true), false);
    EXPECT_EQ(v.var(8).as_text(), "     ");
}

// MAX_PLU opens the two catalog tables itself. Afterwards the caller's selected area and record
// must be as they were, and any table it opened must be closed.
TEST_F(DeviceTest, PluLimitsLeaveTheTablesAsTheyFoundThem) {
    xb::UseOptions o;
    o.alias = "other";
    // A two-record table left on record 2, so a return to the first record would show.
    xbtest::make_table(dir_ + "/other.dbf", {{"X", 'C', 1}}, {{t("a")}, {t("b")}});
    ASSERT_TRUE(xb::use_table(dir_ + "/other.dbf", o));
    xb::current_area().go_to(2);
    max_plu(df30(), {t("  2  7"), {}, {}, {}, {}, {}, {}, {}, t("neo")});
    EXPECT_EQ(xb::current_area_number(), xb::area_number("other"));
    EXPECT_EQ(xb::current_area().recno(), 2u);
    // An area number of 0 means the alias is not open.
    EXPECT_EQ(xb::area_number("fisk_slo"), 0) << "closed again";
    EXPECT_EQ(xb::area_number("fisk_urz"), 0);

    // Tables open before stay open, and fisk_urz keeps its order and record.
    ASSERT_TRUE(xb::call("_OPEN_SET", {t("FISK_URZ | FISK_SLO"), t("SS")}).as_logical());
    xb::WorkArea* urz = xb::find_area("fisk_urz");
    urz->set_order(2);
    urz->go_to(4);
    xb::select_area("other");
    max_plu(df30(), {t("  2  7"), {}, {}, {}, {}, {}, {}, {}, t("binhs")});
    EXPECT_GT(xb::area_number("fisk_slo"), 0);
    EXPECT_EQ(urz->order_index(), 2);
    EXPECT_EQ(urz->recno(), 4u);
    EXPECT_EQ(xb::current_area_number(), xb::area_number("other"));
}

}  // namespace
}  // namespace fistest
