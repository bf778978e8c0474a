// The XML builder: the node table's numbering and parents as the writers read and change them,
// and the export of a tree through a template (values, order, numbering, escaping, problems).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kedu_xml/piszxml.h"
#include "table_builder.h"
#include "xb/codepage.h"
#include "scoped_function.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xml_builder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_lines;  // what the message window was given

// An array argument adds one entry per item and any other value adds one entry as its text. It
// returns an empty value, so no test depends on what the message window would answer.
xb::Value RECORDING_KOM3(xb::Args& a) {
    if (a[0].is_array())
        for (const auto& l : a[0].arr()->items) g_lines.push_back(l.as_text());
    else
        g_lines.push_back(a[0].as_text());
    return {};
}

// Reads in binary so that comparisons are byte for byte. A file that does not exist yields an
// empty string, which lets export_to read OUT.XML after an export that wrote nothing.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test runs in its own scratch workspace with KOM3 swapped for the recorder. Templates are
// written under dir_/XML, where the "XML\\name" paths given to ie_export point. TearDown destroys
// whatever tree the test left.
class XmlTree : public ::testing::Test {
  protected:
    void SetUp() override {
        g_lines.clear();
        fns_.replace("KOM3", RECORDING_KOM3);
        dir_ = ws_.dir();
        xb::declare_private("_path_inst", xb::Value(dir_ + "/"));
        fs::create_directories(dir_ + "/XML");
    }
    void TearDown() override { suite::ie_destroy(); }

    // Item n as "symbol<parent" (or "symbol<-" at the top level).
    static std::string item(int n) {
        // Item numbers start at 0 for the root. A negative parent is shown as "-", and an item
        // that ie_item cannot find as "none".
        auto it = suite::ie_item(n);
        if (!it) return "none";
        return it->symbol + "<" + (it->parent < 0 ? "-" : std::to_string(it->parent));
    }
    // The builder's node table, reached by its alias. Tests read its current record and write its
    // rodzic field directly, as the writers do.
    static xb::WorkArea& table() { return *xb::find_area(suite::kIeAlias); }
    // The symbol field comes back padded, so trailing blanks are cut. For example, "RCA    " has
    // its last non-blank at index 2, which keeps "RCA". An all-blank field gives npos+1 = 0 and so
    // an empty string.
    static std::string current() {
        std::string s = table().get("symbol").as_text();
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    // The root, the date element and a form node entered: the start of every document.
    static void start(const char* form) {
        // After start the table holds items 0 to 2 (root, date, form node) and new items go under
        // the form node. This is why tests look for their own items from number 3 on.
        ASSERT_TRUE(suite::ie_init());
        suite::ie_addnode("ZUSXML");
        suite::ie_childnode();
        // A fixed date, so the exported header can be compared with literal text.
        suite::ie_addelem("DATAKEDU", xb::Value::date(xb::ymd_to_jd(2024, 6, 20)));
        suite::ie_addnode(form);
        suite::ie_childnode();
    }
    // Adds the node, enters it, adds each field and leaves it again, so the block's node is
    // current afterwards. An empty list still adds the bare node, as OPL1 and DDORZA do.
    static void block(const char* name,
                      std::initializer_list<std::pair<const char*, xb::Value>> fields) {
        suite::ie_addnode(name);
        suite::ie_childnode();
        for (const auto& [id, v] : fields) suite::ie_addelem(id, v);
        suite::ie_parentnode();
    }
    void write_template(const std::string& name, const std::string& body) {
        std::ofstream(dir_ + "/XML/" + name) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             << body;
    }
    // Always writes dir_/OUT.XML, keeps ie_export's result in last_ok_ and returns the file as it
    // then stands. This is empty when no file exists, so a failed export is judged by last_ok_ and
    // fs::exists.
    std::string export_to(const std::string& tmpl, bool replace = true) {
        std::string file = dir_ + "/OUT.XML";
        last_ok_ = suite::ie_export(tmpl, file, replace, "1");
        return read_all(file);
    }

    xbtest::ScopedFunctions fns_;  // stand-ins put back when the test ends
    xbtest::ScratchWorkspace ws_;
    std::string dir_;
    bool last_ok_ = false;
};

TEST_F(XmlTree, ItemsAreNumberedFromTheRootAndCarryTheirParents) {
    // The same builder is reachable by name through xb::call, and the test mixes named calls with
    // suite:: calls on one tree.
    ASSERT_TRUE(xb::call("IE_INIT").as_logical());
    // Remembered so the test can show that building the tree leaves this work area selected.
    int selected = xb::current_area_number();
    xb::call("IE_ADDNODE", {xb::Value("ZUSXML")});
    xb::call("IE_CHILDNODE");
    xb::call("IE_ADDELEM", {xb::Value("DATAKEDU"), xb::Value::date(xb::today_jd()), xb::Value(0)});
    xb::call("IE_ADDNODE", {xb::Value("RCA ")});
    // Record numbers are 1-based and item numbers 0-based: the node just added is item 2, which is
    // record 3.
    EXPECT_EQ(table().recno(), 3u);  // the node just added is current
    xb::call("IE_CHILDNODE");
    block("DORCA", {{"800010", xb::Value("01")}});
    EXPECT_EQ(current(), "DORCA");  // the node whose level was left
    block("OPLR", {{"010004", xb::Value::date(0)}});
    EXPECT_EQ(xb::current_area_number(), selected);  // the builder keeps the selected area

    EXPECT_EQ(item(0), "ZUSXML<-");
    // Each child's parent is the item number of the node it was added under. Item 3 (DORCA) points
    // to 2 (RCA), and its field, item 4, points to 3.
    EXPECT_EQ(item(1), "DATAKEDU<0");
    EXPECT_EQ(item(2), "RCA<0");
    EXPECT_EQ(item(3), "DORCA<2");
    EXPECT_EQ(item(4), "800010<3");
    EXPECT_EQ(item(5), "OPLR<2");
    EXPECT_EQ(item(6), "010004<5");
    EXPECT_EQ(xb::call("SPR_IE_TMP").as_num(), 7);
    // ie_level gives the item number of the node whose children are being added, not a depth. Here
    // it is 2, RCA. Each ie_parentnode moves to that node's parent: first 0, the root, then -1
    // above it.
    EXPECT_EQ(suite::ie_level(), 2);
    suite::ie_parentnode();
    EXPECT_EQ(current(), "RCA");
    suite::ie_parentnode();
    EXPECT_EQ(current(), "ZUSXML");
    EXPECT_EQ(suite::ie_level(), -1);

    // A new tree starts the numbering afresh, even while the old one still exists.
    ASSERT_TRUE(suite::ie_init());
    // ie_init starts over at zero items although the earlier tree was never destroyed.
    EXPECT_EQ(viadur::spr_ie_tmp(), 0);
    suite::ie_addnode("ZUSXML");
    EXPECT_EQ(item(0), "ZUSXML<-");
    xb::call("IE_DESTROY");
    EXPECT_FALSE(suite::ie_exists());
    EXPECT_EQ(viadur::spr_ie_tmp(), 0);
    // The XML folder only, beside the register of process names (the folder is the
    // installation here: _path_inst is not set).
    EXPECT_TRUE(fs::directory_iterator(dir_) != fs::directory_iterator());
    // Any entry other than the lock register must be the XML folder made in SetUp, so the
    // destroyed tree left no file behind.
    for (const auto& e : fs::directory_iterator(dir_)) {
        if (e.path().filename() != "procesy.lck") {
            EXPECT_EQ(e.path().filename(), "XML");
        }
    }
}

TEST_F(XmlTree, ParentNumbersPastAMillion) {
    // Six characters hold a million numbers right-aligned; from there "~" and base 36.
    struct Case {
        const char* rodzic;
        int number;
    };
    // After the six right-aligned digits, "~" plus five base-36 digits count on from 1000000.
    // "~0000Z" is 1000000+35 and "~ZZZZZ" is 1000000+36^5-1. Blank fields, inner blanks and
    // lowercase digits all give -1.
    for (const Case& c : std::vector<Case>{{"     0", 0},
                                           {"     2", 2},
                                           {"999999", 999999},
                                           {"~00000", 1000000},
                                           {"~0000Z", 1000035},
                                           {"~ZZZZZ", 1000000 + 60466175},
                                           {"      ", -1},
                                           {"  1 2 ", -1},
                                           {"~00z00", -1}})
        EXPECT_EQ(suite::ie_parent_number(c.rodzic), c.number) << c.rodzic;
}

TEST_F(XmlTree, ReHungNodesClimbToTheirNewParents) {
    // A registration form: a further insured person gets a form node under the root.
    start("ZUA ");
    block("DAU", {{"030001", xb::Value("75031412345")}});
    block("OPL1", {});
    EXPECT_EQ(current(), "OPL1");
    suite::ie_parentnode();
    suite::ie_parentnode();
    suite::ie_addnode("ZUA ");
    // Converts the 1-based record number of the node just added into its item number.
    int person = int(table().recno()) - 1;
    EXPECT_EQ(item(person), "ZUA<-");  // added at the top level
    // The right-aligned text "     0" hangs the top-level node under item 0, the root. Children
    // added after ie_childnode then name this node as their parent.
    table().put("rodzic", xb::Value("     0"));
    suite::ie_childnode();
    block("DAU", {{"030001", xb::Value("82110212345")}});
    EXPECT_EQ(item(person), "ZUA<0");
    EXPECT_EQ(item(person + 1), "DAU<" + std::to_string(person));
    suite::ie_parentnode();
    // Leaving the re-hung person climbs to its new parent, the root, rather than to the top level
    // where it was added.
    EXPECT_EQ(suite::ie_level(), 0);

    // An RPA teacher block written again: named by the block, hung under the first form node.
    start("RPA ");
    block("DDORPA", {{"4520_0", xb::Value::date(xb::ymd_to_jd(2024, 5, 2))}});
    // The block is opened a second time inside itself, so the copy below it is first a child of
    // this nested DDORPA.
    suite::ie_addnode("DDORPA");
    suite::ie_childnode();
    suite::ie_addnode("DDORPA");
    int again = int(table().recno()) - 1;
    EXPECT_EQ(item(again), "DDORPA<" + std::to_string(again - 1));
    table().put("rodzic", xb::Value("     2"));
    suite::ie_childnode();
    suite::ie_addelem("4520_0", xb::Value::date(xb::ymd_to_jd(2024, 5, 20)));
    suite::ie_parentnode();
    EXPECT_EQ(item(again), "DDORPA<2");
    EXPECT_EQ(suite::ie_level(), 2);
}

TEST_F(XmlTree, TheTreeCountsItsRecords) {
    start("RCA ");
    EXPECT_EQ(viadur::spr_ie_tmp(), 3);  // root, date, form node
    // A block with two fields adds three records: its node and one per field.
    block("DORCA", {{"800010", xb::Value("01")}, {"800011", xb::Value("2024-05")}});
    EXPECT_EQ(viadur::spr_ie_tmp(), 6);
    suite::ie_addelem("x", xb::Value(1));
    EXPECT_EQ(viadur::spr_ie_tmp(), 7);
    // The count does not move the table.
    table().go_to(2);
    viadur::spr_ie_tmp();
    EXPECT_EQ(table().recno(), 2u);
}

TEST_F(XmlTree, ValuesKeepTheirTypes) {
    start("RCA ");
    std::string long_text(40, 'x');
    const std::vector<xb::Value> values = {xb::Value("ab  "),
                                           xb::Value(long_text),
                                           xb::Value(1234.5, 2),
                                           xb::Value(0.1, 3),
                                           xb::Value::date(xb::ymd_to_jd(2024, 2, 29)),
                                           xb::Value::date(0),
                                           xb::Value(true),
                                           xb::Value(false),
                                           xb::Value(),
                                           xb::Value("")};
    // These become items 3 to 12. The comparison through canonical shows that trailing blanks,
    // long text, decimals, an empty date, the nil value and the empty string all come back as
    // stored.
    for (const auto& v : values) suite::ie_addelem("v", v);
    for (size_t i = 0; i < values.size(); ++i) {
        auto it = suite::ie_item(int(i) + 3);
        ASSERT_TRUE(it);
        EXPECT_EQ(xb::canonical(it->value), xb::canonical(values[i])) << i;
    }
}

// dokument maps a form node to a document element with a numbering attribute. blok maps a node to
// an element, and pole maps an item id to a slash-separated path, with an optional typ and
// dlugosc. With dlugosc, 030005 keeps 5 characters ("Zieli") and 05--14 keeps 4 ("0110"). p___p3
// has no element, so its value "<p3>" appears nowhere in the output and raises no message.
const char* const kRcaTemplate = R"(<szablon formularz="RCA">
  <kedu producent="Korvina" symbol="VIADUR" wersja="1.0"/>
  <naglowek><pole id="DATAKEDU" element="data_utworzenia_KEDU" typ="data"/></naglowek>
  <dokument wezel="RCA" element="ZUSRCA" numer="id_dokumentu">
    <blok wezel="DORCA" element="I">
      <pole id="800010" element="p1/p1" typ="tekst"/>
      <pole id="800011" element="p1/p2" typ="miesiac"/>
    </blok>
    <blok wezel="DDORCA" element="III" numer="id_bloku">
      <pole id="030005" element="A/p1" typ="tekst" dlugosc="5"/>
      <pole id="030006" element="A/p2"/>
      <pole id="05--14" element="B/p1/p1" typ="tekst" dlugosc="4"/>
      <pole id="830021" element="B/p2" typ="logiczny"/>
      <pole id="WCP-L1" element="B/p3/p1" typ="liczba"/>
      <pole id="SP0003" element="B/p4" typ="kwota"/>
      <pole id="p___p3"/>
    </blok>
    <blok wezel="OPLR" element="IV"><pole id="010004" element="p1" typ="data"/></blok>
  </dokument>
</szablon>
)";

TEST_F(XmlTree, ExportWritesTheTemplatesElementsInItsOrder) {
    write_template("RCA.XML", kRcaTemplate);
    start("RCA ");
    // The tree's order is not the template's: the payer statement first, fields shuffled.
    block("OPLR", {{"010004", xb::Value::date(xb::ymd_to_jd(2024, 6, 3))}});
    block("DDORCA",
          {{"SP0003", xb::Value(7554.8, 2)},
           {"830021", xb::Value("NIE")},
           {"05--14", xb::Value("011000")},
           {"030006", xb::Value(xb::cp::backtick_to("Pawel` & <Syn> \"Jr\"", xb::cp::CodePage::Mazovia))},
           {"030005", xb::Value(xb::cp::backtick_to("Zielin`skiego", xb::cp::CodePage::Mazovia))},
           {"WCP-L1", xb::Value("  1")},
           {"p___p3", xb::Value("<p3>")}});
    // A field written as a node of its own.
    suite::ie_addnode("DORCA");
    suite::ie_childnode();
    suite::ie_addnode("800011");
    suite::ie_childnode();
    suite::ie_addelem("800011", xb::Value(suite::month_value(2024, 5)));
    suite::ie_parentnode();
    suite::ie_addelem("800010", xb::Value("01"));
    suite::ie_parentnode();
    // The second block gets id_bloku 2. -0.001 is written as 0.00 with no sign. The blank 030005
    // writes nothing, which leaves out all of A.
    block("DDORCA", {{"SP0003", xb::Value(-0.001, 3)},
                     {"030005", xb::Value("   ")},
                     {"830021", xb::Value(true)}});
    std::string xml = export_to("XML\\RCA.XML");
    EXPECT_TRUE(last_ok_);
    EXPECT_EQ(xml, R"(<?xml version="1.0" encoding="UTF-8"?>
<KEDU xmlns="http://www.zus.pl/2024/KEDU_5_6" wersja_schematu="1">
  <naglowek.KEDU>
    <program>
      <producent>Korvina</producent>
      <symbol>VIADUR</symbol>
      <wersja>1.0</wersja>
    </program>
    <data_utworzenia_KEDU>2024-06-20</data_utworzenia_KEDU>
  </naglowek.KEDU>
  <ZUSRCA id_dokumentu="1">
    <I>
      <p1>
        <p1>01</p1>
        <p2>2024-05</p2>
      </p1>
    </I>
    <III id_bloku="1">
      <A>
        <p1>Zieli</p1>
        <p2>Paweł &amp; &lt;Syn&gt; &quot;Jr&quot;</p2>
      </A>
      <B>
        <p1>
          <p1>0110</p1>
        </p1>
        <p2>false</p2>
        <p3>
          <p1>1</p1>
        </p3>
        <p4>7554.80</p4>
      </B>
    </III>
    <III id_bloku="2">
      <B>
        <p2>true</p2>
        <p4>0.00</p4>
      </B>
    </III>
    <IV>
      <p1>2024-06-03</p1>
    </IV>
  </ZUSRCA>
</KEDU>
)");
    // A tree that matches its template produces no message at all.
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(XmlTree, EveryFormNodeIsADocument) {
    write_template("ZUA.XML", R"(<szablon>
  <dokument wezel="ZUA" element="ZUSZUA" numer="id_dokumentu">
    <blok wezel="DAU" element="III"><pole id="030001" element="p1"/></blok>
  </dokument>
</szablon>)");
    start("ZUA ");
    block("DAU", {{"030001", xb::Value("75031412345")}});
    suite::ie_parentnode();
    suite::ie_parentnode();
    // A second form node hung under the root becomes a second document numbered 2, each with its
    // own block.
    suite::ie_addnode("ZUA ");
    table().put("rodzic", xb::Value("     0"));
    suite::ie_childnode();
    block("DAU", {{"030001", xb::Value("82110212345")}});
    std::string xml = export_to("XML\\ZUA.XML");
    EXPECT_NE(xml.find("<ZUSZUA id_dokumentu=\"1\">\n    <III>\n      <p1>75031412345</p1>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<ZUSZUA id_dokumentu=\"2\">\n    <III>\n      <p1>82110212345</p1>"),
              std::string::npos)
        << xml;
}

TEST_F(XmlTree, TheTableIsReadAsItStandsAChangeNotYetWrittenIncluded) {
    write_template("ZUA.XML", R"(<szablon>
  <dokument wezel="ZUA" element="ZUSZUA" numer="id_dokumentu">
    <blok wezel="DAU" element="III"><pole id="030001" element="p1"/></blok>
  </dokument>
</szablon>)");
    start("ZUA ");
    block("DAU", {{"030001", xb::Value("75031412345")}});
    suite::ie_parentnode();
    suite::ie_parentnode();
    // A further person with nothing added after the writer re-hangs it: the change stays pending
    // in the work area, and the builder reads it without moving the table.
    suite::ie_addnode("ZUA ");
    // This 1-based number is 6: start adds three items, DAU two more, and this node is the sixth,
    // item 5.
    const uint32_t rec = table().recno();
    table().put("rodzic", xb::Value("     0"));
    // The rodzic change is already visible through ie_item, and reading it leaves the table on
    // this record.
    EXPECT_EQ(item(int(rec) - 1), "ZUA<0");
    EXPECT_EQ(item(2), "ZUA<0");
    EXPECT_EQ(table().recno(), rec);
    std::string xml = export_to("XML\\ZUA.XML");
    EXPECT_TRUE(last_ok_) << xml;
    // The childless person is written as an empty, self-closing document. No message reports it as
    // outside a document, which is the report a node never hung under the root receives in the
    // next test.
    EXPECT_NE(xml.find("<ZUSZUA id_dokumentu=\"2\"/>"), std::string::npos) << xml;
    for (const auto& l : g_lines) EXPECT_EQ(l.find("poza dokumentem"), std::string::npos) << l;
    EXPECT_EQ(table().recno(), rec);
}

TEST_F(XmlTree, ACutTakesOutTheValuesOfTheItemsAfterTheMark) {
    start("RCA ");
    const std::string kept(40, 'k');
    suite::ie_addelem("a", xb::Value(kept));
    // Taken after item 3 ("a"), so the cut removes items 4 and 5 and leaves four records.
    const suite::IeMark mark = suite::ie_mark();
    suite::ie_addelem("b", xb::Value(std::string(50, 'x')));
    suite::ie_addelem("c", xb::Value(12.5, 1));
    suite::ie_cut(mark);
    EXPECT_EQ(viadur::spr_ie_tmp(), 4);
    EXPECT_FALSE(suite::ie_item(4));
    // New items take the freed numbers 4 and 5, while the kept value of item 3 is unchanged.
    suite::ie_addelem("d", xb::Value("new"));
    suite::ie_addelem("e", xb::Value::date(xb::ymd_to_jd(2024, 5, 31)));
    ASSERT_TRUE(suite::ie_item(5));
    EXPECT_EQ(xb::canonical(suite::ie_item(3)->value), xb::canonical(xb::Value(kept)));
    EXPECT_EQ(xb::canonical(suite::ie_item(4)->value), xb::canonical(xb::Value("new")));
    EXPECT_EQ(xb::canonical(suite::ie_item(5)->value),
              xb::canonical(xb::Value::date(xb::ymd_to_jd(2024, 5, 31))));
    EXPECT_EQ(suite::ie_item(4)->symbol, "d");
}

TEST_F(XmlTree, ValueKinds) {
    write_template("T.XML", R"(<szablon>
  <dokument wezel="T" element="T">
    <blok wezel="B" element="B">
      <pole id="kwota" element="kwota" typ="kwota"/>
      <pole id="liczba" element="liczba" typ="liczba"/>
      <pole id="data" element="data" typ="data"/>
      <pole id="miesiac" element="miesiac" typ="miesiac"/>
      <pole id="rok" element="rok" typ="rok"/>
      <pole id="log" element="log" typ="logiczny"/>
      <pole id="auto" element="auto"/>
    </blok>
  </dokument>
</szablon>)");
    struct Case {
        const char* id;
        xb::Value value;
        const char* written;  // "" : no element
    };
    // Cases as they are written: kwota rounds to two decimals (12.345 to 12.35). liczba rounds to
    // a whole number (2.5 to 3). data accepts a date, "YYYYMMDD" or "DD.MM.YYYY". miesiac and rok
    // take the month or year from numbers, text or dates. Empty or blank values write no element.
    // Untyped text has its tab made a space and \x01 dropped.
    const std::vector<Case> cases = {
        {"kwota", xb::Value(12.345, 3), "12.35"},
        {"kwota", xb::Value("1 234,5"), "1 234,5"},  // not a number: as it stands
        {"kwota", xb::Value("-7.5"), "-7.50"},
        {"kwota", xb::Value(0), "0.00"},
        {"kwota", xb::Value(""), ""},
        {"liczba", xb::Value(2.5, 1), "3"},
        {"liczba", xb::Value("  12 "), "12"},
        {"data", xb::Value::date(xb::ymd_to_jd(2024, 1, 9)), "2024-01-09"},
        {"data", xb::Value("20240109"), "2024-01-09"},
        {"data", xb::Value("09.01.2024"), "2024-01-09"},
        {"data", xb::Value::date(0), ""},
        {"miesiac", xb::Value(suite::month_value(2023, 12)), "2023-12"},
        {"miesiac", xb::Value("202312"), "2023-12"},
        {"miesiac", xb::Value::date(xb::ymd_to_jd(2024, 3, 31)), "2024-03"},
        {"rok", xb::Value(2023), "2023"},
        {"rok", xb::Value::date(xb::ymd_to_jd(2019, 3, 31)), "2019"},
        {"log", xb::Value("TAK"), "true"},
        {"log", xb::Value("nie"), "false"},
        {"log", xb::Value(false), "false"},
        {"log", xb::Value(" "), ""},
        {"auto", xb::Value(3.1, 1), "3.1"},
        {"auto", xb::Value(true), "true"},
        {"auto", xb::Value("a\tb\x01"), "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + xb::canonical(c.value));
        // Each case builds a fresh tree, so no item of an earlier case reaches the export.
        suite::ie_init();
        suite::ie_addnode("ZUSXML");
        suite::ie_childnode();
        suite::ie_addnode("T");
        suite::ie_childnode();
        block("B", {{c.id, c.value}});
        std::string xml = export_to("XML\\T.XML");
        std::string element = std::string("<") + c.id + ">";
        // A non-empty expected text means the element must appear with exactly that content.
        if (*c.written)
            EXPECT_NE(xml.find(element + c.written + "</" + c.id + ">"), std::string::npos) << xml;
        else
            EXPECT_EQ(xml.find(element), std::string::npos) << xml;
    }
}

TEST_F(XmlTree, ProblemsAreToldAndNothingHalfWritten) {
    write_template("RCA.XML", kRcaTemplate);
    start("RCA ");
    // Value(1, 0) is still written with two decimals. 999999 is a field that the DDORCA block does
    // not describe.
    block("DDORCA", {{"SP0003", xb::Value(1, 0)}, {"999999", xb::Value("?")}});
    block("DDORZA", {});
    suite::ie_addelem("LUZ", xb::Value(1));  // an element of the form node no field describes
    suite::ie_parentnode();
    suite::ie_parentnode();
    // Left at the top level, it counts as one tree item outside any document.
    suite::ie_addnode("ZZA ");  // never hung under the root
    std::string xml = export_to("XML\\RCA.XML");
    // Undescribed items are reported but do not stop the export: the described value is still
    // written.
    EXPECT_TRUE(last_ok_);
    EXPECT_NE(xml.find("<p4>1.00</p4>"), std::string::npos);
    const std::vector<std::string> expected = {
        "Plik " + dir_ + "/OUT.XML, szablon XML/RCA.XML:",  // names as they are on disk
        "pole \"999999\" bloku DDORCA nie jest opisane w szablonie",
        "blok \"DDORZA\" formularza RCA nie jest opisany w szablonie",
        "pole \"LUZ\" formularza RCA nie jest opisane w szablonie",
        "pozycje drzewa poza dokumentem: 1"};
    // The first message, naming the output file and template, must stay first. The other reports
    // are sorted because only their set is checked, not their order.
    std::vector<std::string> sorted = g_lines, want = expected;
    std::sort(sorted.begin() + 1, sorted.end());
    std::sort(want.begin() + 1, want.end());
    EXPECT_EQ(sorted, want);

    // A missing or broken template writes nothing and says why.
    g_lines.clear();
    // Removed so the next checks can show that a failed export creates no file.
    fs::remove(dir_ + "/OUT.XML");
    export_to("XML\\BRAK.XML");
    EXPECT_FALSE(last_ok_);
    EXPECT_FALSE(fs::exists(dir_ + "/OUT.XML"));
    // A failed export gives exactly two lines: the heading naming the file and template, and the
    // reason.
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_NE(g_lines[1].find("BRAK.XML: brak pliku"), std::string::npos) << g_lines[1];
    // Broken templates in turn: a dokument with no element, a blok outside any dokument, an empty
    // path step "I//p", an unknown typ, and an unclosed root. Each must fail with two lines and no
    // file.
    for (const char* bad :
         {"<szablon><dokument wezel=\"RCA\"/></szablon>",
          "<szablon><blok wezel=\"X\" element=\"I\"/></szablon>",
          "<szablon><dokument wezel=\"RCA\" element=\"Z\"><blok wezel=\"B\" "
          "element=\"I//p\"/></dokument></szablon>",
          "<szablon><naglowek><pole id=\"A\" typ=\"waluta\"/></naglowek></szablon>", "<szablon>"}) {
        g_lines.clear();
        write_template("ZLY.XML", bad);
        export_to("XML\\ZLY.XML");
        EXPECT_FALSE(last_ok_) << bad;
        EXPECT_EQ(g_lines.size(), 2u) << bad;
        EXPECT_FALSE(fs::exists(dir_ + "/OUT.XML")) << bad;
    }

    // An existing file is kept when it is not to be replaced.
    std::ofstream(dir_ + "/OUT.XML") << "stary";
    // With replace false and the file present, the export fails and the old contents stay.
    export_to("XML\\RCA.XML", false);
    EXPECT_FALSE(last_ok_);
    EXPECT_EQ(read_all(dir_ + "/OUT.XML"), "stary");
    // Without a tree there is nothing to write.
    suite::ie_destroy();
    // With no tree the export fails, and the file from the previous step is left as it was.
    EXPECT_FALSE(suite::ie_export("XML\\RCA.XML", dir_ + "/OUT.XML", true, "1"));
    EXPECT_EQ(read_all(dir_ + "/OUT.XML"), "stary");
}

}  // namespace
