// The KEDU transfer file (text writer): the field formatter over a table of cases, the output
// buffer's boundaries and failures, and whole runs of the driver on the virtual console over the
// demo company, compared byte for byte with golden files.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "startup/err.h"
#include "kedu_common/kedu_pliki.h"
#include "kedu_text/piszkd.h"
#include "processes.h"
#include "run_report.h"
#include "scoped_function.h"
#include "screens_fixture.h"
#include "table_builder.h"
#include "xb/codepage.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"

namespace {

namespace fs = std::filesystem;

xb::Value no_viewer(xb::Args&) {
    return {};
}

void use(const std::string& path, const char* alias) {
    xb::UseOptions o;
    o.alias = alias;
    o.new_area = true;
    o.orders = std::vector<xb::OrderDef>{};
    ASSERT_TRUE(xb::use_table(path, o)) << path;
}

// ---- the field formatter ------------------------------------------------------------------------

class FieldFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string d = ws_.dir() + "/";
        xbtest::make_table(d + "kedudane.dbf", {{"ID_POLA", 'C', 6, 0}, {"NAZWA", 'C', 50, 0}},
                           {{xb::Value("000001"), xb::Value("Pole testowe ")},
                            {xb::Value("060001"), xb::Value("Numer")},
                            {xb::Value("620006"), xb::Value("Kwota")}});
        xbtest::make_table(d + "kedublok.dbf", {{"BLOK_NAZW", 'C', 20, 0}}, {{xb::Value("BLOK1")}});
        xbtest::make_table(d + "keduform.dbf", {{"ZN_FORM", 'C', 4, 0}}, {{xb::Value("ZPA")}});
        use(d + "kedudane.dbf", "kedudane");
        use(d + "kedublok.dbf", "kedublok");
        use(d + "keduform.dbf", "keduform");
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2019, 6)));
        xb::declare_private("p_pol", xb::Value(1));
        // The test's folder is the installation (its register of process names), whatever an
        // earlier test of the process left in the suite's public variables.
        xb::declare_private("_path_inst", xb::Value(d));
    }
    void TearDown() override {
        viadur::rap_end();
        xb::close_all_areas();
    }
    // Formats a value as the field of the kedudane row with that id.
    std::string format(const xb::Value& v, const char* typ, int dl, const char* id = "000001") {
        xb::WorkArea& kd = *xb::find_area("kedudane");
        for (kd.go_top(); !kd.eof() && kd.get("id_pola").as_text() != id; kd.skip(1)) {
        }
        return viadur::formatuj_kedu(v, typ, dl);
    }

    xbtest::ScopedFunction viewer_{"MK_VIEWER", no_viewer};
    xbtest::ScratchWorkspace ws_;
};

std::string mazovia(const char* utf8) {
    return xb::cp::from_utf8(utf8, xb::cp::CodePage::Mazovia);
}

TEST_F(FieldFormat, EveryTypeCodeGivesItsFixedText) {
    const xb::Value d = xbtest::date(2019, 3, 5);
    struct Case {
        xb::Value value;
        const char* typ;
        int dl;
        const char* id;
        std::string want;
        bool reported;
    };
    const Case cases[] = {
        // L: X or one blank, whatever the type.
        {xb::Value(true), "L", 1, "000001", "X", false},
        {xb::Value(false), "L", 1, "000001", " ", false},
        {xb::Value(0), "L", 1, "000001", " ", false},
        {xb::Value(""), "L", 1, "000001", " ", false},
        {d, "L", 1, "000001", "X", false},
        // C: trimmed, cut or padded; right-aligned for the three number ids; numbers zero-padded.
        {xb::Value("  Kowalski "), "C", 10, "000001", "Kowalski  ", false},
        {xb::Value("  Kowalski "), "C", 5, "000001", "Kowal", false},
        {xb::Value("123"), "C", 10, "060001", "       123", false},
        {xb::Value(42), "C", 4, "000001", "0042", false},
        // K: grosze; a text is read as a number, not multiplied; blanks for the benefit ids.
        {xb::Value(12.34, 2), "K", 10, "000001", "0000001234", false},
        {xb::Value(0), "K", 4, "000001", "0000", false},
        {xb::Value("123.45"), "K", 8, "000001", "00000123", false},
        {xb::Value("123.45"), "K", 8, "620006", "        ", false},
        // N: zero-padded whole numbers; a minus sign in the first place.
        {xb::Value(7), "N", 3, "000001", "007", false},
        {xb::Value(2.5, 1), "N", 3, "000001", "003", false},
        {xb::Value(-5), "N", 4, "000001", "-005", false},
        {xb::Value("abc"), "N", 2, "000001", "00", false},
        // Z and Z1: blanks for 0 (after rounding to grosze) and for any text.
        {xb::Value(0), "Z", 6, "000001", "      ", false},
        {xb::Value(0.004, 3), "Z", 6, "000001", "      ", false},
        {xb::Value(1.5, 2), "Z", 6, "000001", "000150", false},
        {xb::Value(5), "Z1", 3, "000001", "005", false},
        {xb::Value(0), "Z1", 3, "000001", "   ", false},
        {xb::Value(0.4, 1), "Z1", 3, "000001", "000", false},
        {xb::Value("12"), "Z", 4, "000001", "    ", false},
        {xb::Value("12"), "Z1", 2, "000001", "  ", false},
        // D1 to D6.
        {d, "D1", 8, "000001", "05032019", false},
        {d, "D2", 4, "000001", "0503", false},
        {d, "D3", 6, "000001", "032019", false},
        {d, "D5", 8, "000001", "05062019", false},
        {xb::Value(7), "D5", 8, "000001", "07062019", false},
        {xb::Value(7), "D6", 6, "000001", "072019", false},
        {xb::Value::date(0), "D1", 8, "000001", "        ", false},
        {xb::Value("   "), "D1", 8, "000001", "        ", false},
        {xb::Value("05032019"), "D1", 8, "000001", "05032019", false},
        {xb::Value("ab"), "X", 5, "000001", "ab", false},
        // Values the code does not format: reported, written as blanks of the width.
        {d, "D4", 8, "000001", "        ", true},
        {d, "D6", 6, "000001", "      ", true},
        {d, "C", 10, "000001", "          ", true},
        {xb::Value(true), "C", 3, "000001", "   ", true},
        {xb::Value(), "N", 4, "000001", "    ", true},
        {xb::Value(12345), "N", 3, "000001", "   ", true},
        // Polish letters of the data's coding become ISO 8859-2; 129 and 154 become 220.
        {xb::Value(mazovia("łĄżŚ")), "C", 4, "000001", "\xB3\xA1\xBF\xA6", false},
        {xb::Value(std::string("\x81\x9A")), "C", 2, "000001", "\xDC\xDC", false},
        {xb::Value(mazovia("Zdzisław Łącki")), "X", 14, "000001",
         "Zdzis\xB3"
         "aw \xA3\xB1"
         "cki",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typ) + " " + xb::canonical(c.value) + " width " +
                     std::to_string(c.dl));
        viadurtest::new_run_report();
        EXPECT_EQ(format(c.value, c.typ, c.dl, c.id), c.want);
        EXPECT_EQ(viadurtest::run_report_lines().size(), c.reported ? 1u : 0u);
    }
}

TEST_F(FieldFormat, TheReportLineNamesFieldBlockAndForm) {
    EXPECT_EQ(format(xb::Value(true), "N", 2), "  ");
    ASSERT_EQ(viadurtest::run_report_lines().size(), 1u);
    EXPECT_EQ(viadurtest::run_report_lines()[0],
              "Bl`ednie pol`aczona` dana: \"Pole testowe\" ID_POLA = \"000001\" BLOK = \"BLOK1    "
              "           \"DEKLARACJA = \"ZPA \".");
}

TEST(Konwersja, ReplacesOnlyTheTwoBytesAndKeepsTheLength) {
    EXPECT_EQ(viadur::konwersja(std::string("a\x81"
                                            "b\x9A"
                                            "c\xDC")),
              "a\xDC"
              "b\xDC"
              "c\xDC");
    EXPECT_EQ(viadur::konwersja(""), "");
}

// ---- the output buffer --------------------------------------------------------------------------

class OutputBuffer : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = ws_.dir() + "/kedu.kdu";
        xb::declare_private("write_file", xb::Value(path_));
        xb::declare_private("_form_xml", xb::Value(false));
    }
    void TearDown() override {
        if (hdl_ >= 0) xb::f_close(hdl_);
    }
    std::string file() { return xbtest::read_file(path_); }
    std::vector<std::string> messages_;
    xbtest::ScopedFunction kom3_{"KOM3", [](xb::Args&) { return xb::Value(); }};
    xbtest::ScratchWorkspace ws_;
    std::string path_;
    int hdl_ = -999;
};

TEST_F(OutputBuffer, WritesOnlyPastTheLimitOrWhenForced) {
    // A forced write of an empty buffer creates the file and writes nothing.
    std::string txt;
    ASSERT_TRUE(viadur::zapisz(txt, hdl_, true));
    ASSERT_GE(hdl_, 0);
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_EQ(file(), "");

    // 8192 characters stay; one more and the whole buffer goes out in one write.
    txt = std::string(8192, 'a');
    ASSERT_TRUE(viadur::zapisz(txt, hdl_));
    EXPECT_EQ(txt.size(), 8192u);
    EXPECT_EQ(file(), "");
    txt += "b";
    ASSERT_TRUE(viadur::zapisz(txt, hdl_));
    EXPECT_EQ(txt, "");
    EXPECT_EQ(file(), std::string(8192, 'a') + "b");

    // While a form is built as XML nothing is written; the next call writes what is pending.
    txt = "pending";
    xb::set_var("_form_xml", xb::Value(true));
    ASSERT_TRUE(viadur::zapisz(txt, hdl_, true));
    EXPECT_EQ(txt, "pending");
    xb::set_var("_form_xml", xb::Value(false));
    ASSERT_TRUE(viadur::zapisz(txt, hdl_, true));
    EXPECT_EQ(txt, "");
    EXPECT_EQ(file().substr(8193), "pending");
}

TEST_F(OutputBuffer, AFormBuiltAsXmlCreatesNoFile) {
    std::string txt = std::string(9000, 'x');
    xb::set_var("_form_xml", xb::Value(true));
    ASSERT_TRUE(viadur::zapisz(txt, hdl_, true));
    EXPECT_EQ(hdl_, -999);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(txt.size(), 9000u);
}

TEST_F(OutputBuffer, AFileThatCannotBeCreatedIsToldAndKeepsTheText) {
    std::vector<std::string> shown;
    xbtest::ScopedFunction kom3{"KOM3", [](xb::Args& a) {
                                    xb::set_var("kom3_text", a[0]);
                                    return xb::Value();
                                }};
    xb::declare_private("kom3_text", xb::Value(""));
    xb::set_var("write_file", xb::Value(ws_.dir() + "/no/such/dir/kedu.kdu"));
    std::string txt = "header";
    EXPECT_FALSE(viadur::zapisz(txt, hdl_, true));
    EXPECT_LT(hdl_, 0);
    EXPECT_EQ(txt, "header");
    EXPECT_NE(xb::get_var("kom3_text").as_text().find("Nie mox`na utworzyc` pliku"),
              std::string::npos);
}

// A write the disk refuses (a file-size limit, as a full disk) is told with the system's reason.
TEST_F(OutputBuffer, AWriteTheDiskRefusesIsToldWithItsReason) {
    const pid_t child = xbtest::spawn([&] {
        xbtest::ScopedFunction kom3{"KOM3", [](xb::Args& a) {
                                        xb::set_var("kom3_text", a[0]);
                                        return xb::Value();
                                    }};
        xb::declare_private("kom3_text", xb::Value(""));
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 100;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
        std::string txt(9000, 'x');
        EXPECT_FALSE(viadur::zapisz(txt, hdl_));
        const std::string said = xb::get_var("kom3_text").as_text();
        EXPECT_EQ(said.rfind("Bl`a`d zapisu do pliku ", 0), 0u) << said;
        EXPECT_NE(said.find("kedu.kdu (" + std::string(std::strerror(EFBIG)) + ") !"),
                  std::string::npos)
            << said;
        return 0;
    });
    EXPECT_EQ(xbtest::join(child), 0);
}

// ---- whole runs on the virtual console ----------------------------------------------------------

class TransferFile : public scrtest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        shown_.clear();
        old_ = fs::current_path();
        fs::current_path(dir_);
        xb::set_var("kdu_xml", xb::Value(false));
        xb::set_var("kdu_dir", xb::Value(""));
        xb::set_var("kdu_file", xb::Value("kedu.kdu"));
    }
    void TearDown() override {
        fs::current_path(old_);
        ScreenTest::TearDown();
    }
    // The keys that move the month picker from the working date's month (where it opens on a
    // month variable without a month) to a month.
    static std::string month_keys(int year, int month) {
        int diff = suite::month_value(year, month) - suite::month_value_of_date(xb::get_var("qyr_data").jd());
        std::string keys;
        for (int i = 0; i < diff / 12; ++i) keys += "{PgDn}";
        for (int i = 0; i < diff % 12; ++i) keys += "{Down}";
        return keys + "{Enter}";
    }
    // Runs the driver (or the menu's declarations entry, which hands it the run while kdu_xml
    // is false) with a key script; false when the script ran out before it returned.
    bool run(const std::string& keys, bool through_entry = false) {
        vc.keys(keys);
        try {
            if (through_entry) {
                xb::call("PISZKEDU", {});
                result_ = true;
            } else {
                result_ = viadur::piszkd();
            }
        } catch (const xb::con::KeysExhausted&) {
            ADD_FAILURE() << "the key script ran out; the screen:\n" << screen();
            return false;
        }
        if (vc.pending() != 0)
            ADD_FAILURE() << vc.pending() << " keys left; the screen:\n" << screen();
        return vc.pending() == 0;
    }
    std::string transfer() { return file_bytes(inst() + "kedu.kdu"); }
    std::string screen() {
        std::string t;
        for (int r = 0; r < 25; ++r) t += vc.row_utf8(r) + "\n";
        return t;
    }
    static std::string golden(const char* name) {
        return xbtest::read_file(std::string(XB_TEST_DATA) + "/golden/" + name);
    }
    // The file's lines (split at CR LF).
    static std::vector<std::string> lines(const std::string& bytes) {
        std::vector<std::string> out;
        size_t p = 0;
        for (;;) {
            size_t e = bytes.find("\r\n", p);
            out.push_back(bytes.substr(p, e == std::string::npos ? std::string::npos : e - p));
            if (e == std::string::npos) break;
            p = e + 2;
        }
        return out;
    }
    void expect_golden(const std::string& got, const char* name) {
        std::string want = golden(name);
        if (got != want) {
            xbtest::write_file(xbtest::test_dir() + "/" + name + ".actual", got);
        }
        EXPECT_EQ(got, want) << "the file differs from golden/" << name;
    }

    xbtest::ScopedFunction viewer_{"MK_VIEWER", no_viewer};
    // The message windows are recorded instead of waiting for a key (the writer takes every key
    // waiting between fields, as the break test shows, so none can be queued for them).
    static inline std::vector<std::string> shown_;
    xbtest::ScopedFunction kom3_{"KOM3", [](xb::Args& a) {
                                     shown_.push_back(xb::canonical(a[0]));
                                     return xb::Value();
                                 }};
    fs::path old_;
    bool result_ = false;
};

TEST_F(TransferFile, PayerFormsGiveHeaderDocumentsAndFooter) {
    // July 2022, payer forms, ZPA (pre-marked) and ZBA (marked with Ins); through the menu's
    // entry.
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Enter}" + "{Down}{Ins}{Enter}", true));
    EXPECT_FALSE(xb::get_var("kdu_xml").logical());
    EXPECT_TRUE(result_);
    const std::string got = transfer();
    expect_golden(got, "kedu_platnik.kdu");

    // The layout's lengths, line by line: the header; ZPA's head line, its three blocks and its
    // closing; ZBA's head line, its payer block, one account and the loop's empty line; ZBA's
    // closing followed by the footer, without a line end.
    std::vector<size_t> len;
    for (const auto& l : lines(got)) len.push_back(l.size());
    EXPECT_EQ(len, (std::vector<size_t>{290, 291, 7 + 10 + 8, 6 + 55 + 7, 6 + 104 + 7, 44, 291,
                                        6 + 55 + 7, 6 + 27 + 7, 0, 44 + 34}));
    EXPECT_EQ(got.substr(got.size() - 34), viadur::kStopkaKedu);
    for (unsigned char c : got.substr(0, 290)) EXPECT_LT(c, 128);
    // The street of the seat, in capitals and ISO 8859-2.
    EXPECT_NE(got.find("MARSZA\xA3KOWSKA"), std::string::npos);
}

// The transfer file of an earlier run stays until the new one is whole: Esc at the question
// about it keeps it (one message naming it); a run that completes replaces it, and its run
// report ends, as the XML runs' do, with the folder and the file (named as the parameter has
// it).
TEST_F(TransferFile, TheOldFileStaysUntilTheNewIsWholeAndTheReportNamesTheFolder) {
    static std::vector<std::string> report;
    report.clear();
    xbtest::ScopedFunction viewer{"MK_VIEWER", [](xb::Args& a) {
                                      std::ifstream in(a[0].as_text(), std::ios::binary);
                                      for (std::string l; std::getline(in, l);)
                                          report.push_back(l.substr(0, l.find('\r')));
                                      return xb::Value();
                                  }};
    xbtest::write_file(inst() + "kedu.kdu", "old");
    const std::string keys = month_keys(2022, 7) + "{Down}{Enter}" + "{Down}{Ins}{Enter}";
    ASSERT_TRUE(run(keys + "{Esc}"));
    EXPECT_EQ(transfer(), "old");
    EXPECT_EQ(shown_, (std::vector<std::string>{"A:{C:\"Rezygnacja - deklaracji nie zapisano.\", "
                                                "C:\"Poprzedni plik pozostal` bez zmian: "
                                                "kedu.kdu.\"}"}));
    EXPECT_TRUE(report.empty());
    ASSERT_TRUE(run(keys + "{Enter}"));
    EXPECT_TRUE(result_);
    expect_golden(transfer(), "kedu_platnik.kdu");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), "Zapisano w katalogu " + dir_ + ": kedu.kdu.");
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(TransferFile, AFormBuiltAsXmlGoesToItsOwnFileAndTheHeaderWaitsForTheNextOne) {
    // ZPA is marked for the XML builder: it is exported to ZPA.XML through a template of its own;
    // the transfer file gets the header with ZBA, and nothing of ZPA.
    with_table("KEDUFORM.DBF", [](xb::WorkArea& w) {
        for (w.go_top(); !w.eof(); w.skip(1))
            if (w.get("zn_form").as_text() == "ZPA ") {
                ASSERT_TRUE(w.rlock());
                w.put("zn_xml", xb::Value(1));
            }
    });
    // The hand-made template writes a part of the form only, which the insurer's schema refuses:
    // the routing is tested without the schema.
    fs::remove(inst() + "XML/KEDU_5_6.XSD");
    xbtest::write_file(
        inst() + "XML/ZPA.XML",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<szablon formularz=\"ZPA\">\n"
        "  <naglowek><pole id=\"DATAKEDU\" element=\"data_utworzenia_KEDU\" typ=\"data\"/>"
        "</naglowek>\n"
        "  <dokument wezel=\"ZPA\" element=\"ZUSZPA\" numer=\"id_dokumentu\">\n"
        "    <blok wezel=\"DOZPA\" element=\"I\"><pole id=\"PA0101\" element=\"p1\"/>"
        "<pole id=\"PA0102\" element=\"p2\"/><pole id=\"010006\" element=\"p3\"/></blok>\n"
        "    <blok wezel=\"DIPL\" element=\"II\"><pole id=\"DIP001\" element=\"p1\"/>"
        "<pole id=\"DIP002\" element=\"p2\"/><pole id=\"DIP006\" element=\"p6\"/></blok>\n"
        "    <blok wezel=\"ADPL\" element=\"III\"><pole id=\"PA0301\" element=\"p1\"/>"
        "<pole id=\"PA0302\" element=\"p2\"/><pole id=\"PA0303\" element=\"p3\"/>"
        "<pole id=\"PA0304\" element=\"p4\"/><pole id=\"PA0305\" element=\"p5\"/>"
        "<pole id=\"PA0306\" element=\"p6\"/><pole id=\"PA0307\" element=\"p7\"/></blok>\n"
        "  </dokument>\n</szablon>\n");
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Enter}" + "{Down}{Ins}{Enter}"));
    const std::string xml = file_bytes(inst() + "ZPA.XML");
    EXPECT_NE(xml.find("<ZUSZPA"), std::string::npos) << xml;
    EXPECT_NE(xml.find("HALDOM SP. Z O.O."), std::string::npos) << xml;
    const std::string platnik = golden("kedu_platnik.kdu");
    const std::string zba = platnik.substr(platnik.find("<ZUSZBA.DP>"));
    EXPECT_EQ(transfer(), viadur::kNaglowekKedu + "\r\n" + zba);
}

TEST_F(TransferFile, WhenEveryChosenFormIsBuiltAsXmlNoTransferFileIsMade) {
    with_table("KEDUFORM.DBF", [](xb::WorkArea& w) {
        for (w.go_top(); !w.eof(); w.skip(1))
            if (w.get("zn_form").as_text() == "ZCNA") {
                ASSERT_TRUE(w.rlock());
                w.put("zn_xml", xb::Value(1));
            }
    });
    // The hand-made template writes a part of the form only, which the insurer's schema refuses:
    // the routing is tested without the schema.
    fs::remove(inst() + "XML/KEDU_5_6.XSD");
    xbtest::write_file(
        inst() + "XML/ZCNA.XML",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<szablon formularz=\"ZCNA\">\n"
        "  <naglowek><pole id=\"DATAKEDU\" element=\"data_utworzenia_KEDU\" typ=\"data\"/>"
        "</naglowek>\n"
        "  <dokument wezel=\"ZCNA\" element=\"ZUSZCNA\" numer=\"id_dokumentu\">\n"
        "    <blok wezel=\"DOCRA\" element=\"IV\" numer=\"id_bloku\">"
        "<pole id=\"160001\" element=\"p3\"/><pole id=\"160002\" element=\"p7\"/>"
        "<pole id=\"160003\" element=\"p8\"/><pole id=\"160011\"/><pole id=\"160013\"/>"
        "<pole id=\"160012\"/><pole id=\"160004\"/></blok>\n"
        "  </dokument>\n</szablon>\n");
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Down}{Enter}" + "{End}{Enter}" + "{Enter}"));
    EXPECT_TRUE(result_);
    EXPECT_FALSE(fs::exists(inst() + "kedu.kdu"));
    // Each employee's call exports the form: the file holds the last one with members.
    const std::string xml = file_bytes(inst() + "ZCNA.XML");
    EXPECT_NE(xml.find("<ZUSZCNA"), std::string::npos) << xml;
    EXPECT_NE(xml.find("NOWAK"), std::string::npos) << xml;
    EXPECT_EQ(shown_.size(), 1u) << ::testing::PrintToString(shown_);  // the kind's note only
}

TEST_F(TransferFile, ABlockWithAnUndefinedFieldLeavesAnEmptyLineAndAReportLine) {
    with_table("KEDUBLOK.DBF", [](xb::WorkArea& w) {
        ASSERT_TRUE(w.append_blank());
        w.put("zn_blok", xb::Value("ADPL"));
        w.put("blok_nazw", xb::Value("ADPL"));
        w.put("id_pola", xb::Value("XX0001"));
    });
    static std::string report;
    report.clear();
    xbtest::ScopedFunction viewer{"MK_VIEWER", [](xb::Args& a) {
                                      report = xbtest::read_file(a[0].as_text());
                                      return xb::Value();
                                  }};
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Enter}" + "{Enter}"));
    EXPECT_EQ(shown_, (std::vector<std::string>{"C:\"W bloku ADPL     brakuje danej XX0001\""}));
    std::vector<std::string> got = lines(transfer());
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[4], "");  // the address block's place
    EXPECT_EQ(got[3].size(), 6u + 55 + 7);
    EXPECT_NE(report.find("W bloku ADPL brakuje danej XX0001 - blok nie zostal` zapisany w pliku "
                          "KEDU (formularz ZPA)."),
              std::string::npos)
        << report;
}

TEST_F(TransferFile, FamilyMembersOfEveryEmployee) {
    // ZCNA of every employee: the kind's note, the last row of the list, the first range.
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Down}{Enter}" + "{End}{Enter}" + "{Enter}"));
    EXPECT_TRUE(result_);
    const std::string got = transfer();
    expect_golden(got, "kedu_zcna.kdu");
    // Every line has the layout's length: header, empty lines of employees without members,
    // the documents' head lines, member lines, the loop's empty lines and closings.
    for (const auto& l : lines(got))
        EXPECT_TRUE(l.empty() || l.size() == 290 || l.size() == 293 || l.size() == 7 + 82 + 8 ||
                    l.size() == 46 || l.size() == 46 + 34 || l.size() == 34)
            << l.size() << ": " << l;
}

TEST_F(TransferFile, APayrollListRunWritesEachEmployeeThroughTheGenerationLoop) {
    // The payroll list of every employee in the employee table's order (the generator asks the
    // range dialog again, as it remembers no range of a stand-in).
    xbtest::ScopedFunction list{"ZAKRES", [](xb::Args& a) {
                                    std::vector<xb::Value> numbers;
                                    if (xb::WorkArea* m = xb::find_area("main"); m && m->used()) {
                                        xb::AreaGuard keep("main");
                                        m->set_order(1);
                                        for (m->go_top(); !m->eof(); m->skip(1)) numbers.push_back(m->get("nr_prac"));
                                    }
                                    xb::declare_public("ZAKR_LISTA");
                                    xb::set_var("ZAKR_LISTA", xb::Value::array(std::move(numbers)));
                                    a.set_ref(0, xb::Value(4));
                                    a.set_ref(1, xb::Value("ZAKR_LISTA"));
                                    return xb::Value(true);
                                }};
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Down}{Enter}" + "{End}{Enter}"));
    EXPECT_TRUE(result_);
    // The same documents as the run over every employee (the loop walks them in the employee
    // table's order): the header once, the members' lines, the footer at the end.
    const std::string got = transfer();
    const std::string all = golden("kedu_zcna.kdu");
    EXPECT_EQ(got.rfind(viadur::kNaglowekKedu, 0), 0u);
    EXPECT_EQ(got.find("<!DOCTYPE", 1), std::string::npos);
    EXPECT_EQ(got.size(), all.size());
    for (const auto& l : lines(all))
        if (l.rfind("<DOCRA>", 0) == 0) {
            EXPECT_NE(got.find(l), std::string::npos) << l;
        }
    EXPECT_EQ(got.substr(got.size() - 34), viadur::kStopkaKedu);
}

TEST_F(TransferFile, AGroupRangeWritesTheEmployeesOfAllGroupsInNameOrder) {
    // Both departments, the second one first: the employees come in one name order, as in the
    // run over every employee.
    xbtest::ScopedFunction groups{
        "ZAKRES", [](xb::Args& a) {
            xb::declare_public("ZAKR_GRUPY");
            xb::set_var("ZAKR_GRUPY", xb::Value::array({xb::Value("D02"), xb::Value("D01")}));
            a.set_ref(0, xb::Value(2));
            a.set_ref(1, xb::Value("ZAKR_GRUPY"));
            a.set_ref(3, xb::Value("SL_DZIAL"));
            return xb::Value();
        }};
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Down}{Enter}" + "{End}{Enter}"));
    EXPECT_TRUE(result_);
    expect_golden(transfer(), "kedu_zcna.kdu");
    EXPECT_EQ(xb::find_area("slow_tmp"), nullptr);
}

TEST_F(TransferFile, OneEmployeeGivesOneDocumentAndAnUnknownNumberNone) {
    static std::string number;
    xbtest::ScopedFunction one{"ZAKRES", [](xb::Args& a) {
                                   a.set_ref(0, xb::Value(3));
                                   a.set_ref(1, xb::Value(number));
                                   return xb::Value();
                               }};
    const std::string keys = month_keys(2022, 7) + "{Down}{Down}{Enter}{End}{Enter}";
    number = "    2";
    ASSERT_TRUE(run(keys));
    const std::string all = golden("kedu_zcna.kdu");
    const size_t from = all.find("<ZUSZCNA.DP>", all.find("KOWALSKI"));
    const size_t to = all.find("</ZUSZCNA.DP>", from) + 13;
    EXPECT_EQ(transfer(),
              viadur::kNaglowekKedu + "\r\n" + all.substr(from, to - from) + viadur::kStopkaKedu);
    // A number that is not in the employee table: the header directly followed by the footer.
    number = "99999";
    fs::remove(inst() + "kedu.kdu");
    ASSERT_TRUE(run(keys));
    EXPECT_EQ(transfer(), viadur::kNaglowekKedu + viadur::kStopkaKedu);
}

TEST_F(TransferFile, SettlementFormsAreRefusedWithTheHint) {
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Enter}"));
    EXPECT_EQ(
        shown_,
        (std::vector<std::string>{"C:\"Zmien` parametr nr 6 na 'Tak' (format KEDU na XML).\""}));
    EXPECT_FALSE(fs::exists(inst() + "kedu.kdu"));
}

TEST_F(TransferFile, ABreakErasesTheFileThisRunCreated) {
    // ZCNA for every employee; Esc during the first block and the break confirmed.
    ASSERT_TRUE(
        run(month_keys(2022, 7) + "{Down}{Down}{Enter}{End}{Enter}{Enter}" + "{Esc}{Left}{Enter}"));
    EXPECT_FALSE(fs::exists(inst() + "kedu.kdu"));
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_.back(), "C:\"Nie zapisano pliku dla Programu Pl`atnika !\"");
    EXPECT_TRUE(result_);  // a break is the user's choice, not a failure
}

// The output directory does not exist and the user declines to create it: the run ends before
// its forms, with a message naming the folder as it was given.
TEST_F(TransferFile, AFileThatCannotBeCreatedEndsTheRunWithoutAFile) {
    xb::set_var("kdu_dir", xb::Value(dir_ + "/brak"));
    static std::string asked;
    asked.clear();
    xbtest::ScopedFunction no{"DECYZJA", [](xb::Args& a) {
                                  asked = a[1].as_text() + " " + a[4].as_text();
                                  return xb::Value(false);
                              }};
    ASSERT_TRUE(run(month_keys(2022, 7) + "{Down}{Enter}{Enter}"));
    EXPECT_EQ(asked.rfind("Czy utworzyc` kartoteke` ? Kartoteka ", 0), 0u) << asked;
    // The folder is shortened from the front when the line would not fit the question.
    const std::string line = viadur::missing_folder_line(dir_ + "/brak");
    EXPECT_NE(line.find("/brak nie istnieje."), std::string::npos) << line;
    EXPECT_NE(asked.find(line), std::string::npos) << asked;
    EXPECT_FALSE(result_);
    EXPECT_FALSE(fs::exists(dir_ + "/brak"));
    EXPECT_FALSE(fs::exists(inst() + "kedu.kdu"));
    EXPECT_EQ(shown_, (std::vector<std::string>{"A:{C:\"" + line +
                                                "\", C:\"Deklaracje nie zostal`y zapisane.\"}"}));
}

}  // namespace
