// The monthly declarations from the menu entry PISZKEDU to the files, over the demo company on
// the virtual console: the forms chosen in the form menu, each employee range of the range
// dialog, the months and questions of the driver; the files are compared with golden files and
// validated against the insurer's schema; the refusals of archive months, the form-choice rules
// and the payroll-list steps.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "kedu_common/kedu_pliki.h"
#include "kedu_xml/piszxml_eksport.h"
#include "kom3_lines.h"
#include "processes.h"
#include "reference.h"
#include "scoped_function.h"
#include "screens_fixture.h"
#include "xb/con/console.h"
#include "xpayroll/packed.h"
#include "xzovant/months.h"
#include "xzovant/system.h"

namespace {

namespace fs = std::filesystem;
using viadurtest::g_kom3_lines;
using xbtest::ScopedFunction;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file against the insurer's schema.
std::string validate(const fs::path& file) { return xbtest::validate_kedu(file.string()); }

// The document as compared with a golden file: the day the test runs (the creation and filling
// dates) blanked.
std::string comparable(std::string xml) {
    int y, m, d;
    xb::jd_to_ymd(xb::today_jd(), y, m, d);
    char today[16];
    std::snprintf(today, sizeof today, "%04d-%02d-%02d", y % 10000, m % 100, d % 100);
    for (size_t p = xml.find(today); p != std::string::npos; p = xml.find(today, p))
        xml.replace(p, 10, "*");
    return xml;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::string golden(const std::string& name) {
    return read_all(fs::path(XB_TEST_DATA) / "golden" / "kedu" / name);
}

// The run reports shown, one vector of lines per report.
std::vector<std::vector<std::string>> g_reports;
xb::Value viewer(xb::Args& a) {
    std::vector<std::string> lines;
    std::ifstream in(a[0].as_text(), std::ios::binary);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    g_reports.push_back(lines);
    return {};
}

std::string g_exe;
xb::Value exename(xb::Args&) { return xb::Value(g_exe); }

class KeduRun : public scrtest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        out_ = fs::path(dir_) / "KEDU";
        fs::create_directories(out_);
        xb::set_var("kdu_dir", xb::Value(out_.string()));
        g_kom3_lines.clear();
        g_reports.clear();
        // The personnel and benefits programs beside the program, so that RSA may be chosen.
        fs::create_directories(fs::path(dir_) / "prog");
        std::string ext = xb::call("MEMORXPF").as_text();
        for (std::string f : {"TORVA.EXE", "TORVA.DBC", "QEB.EXE", "QEB.DBC"})
            std::ofstream(fs::path(dir_) / "prog" / f) << "";
        for (std::string f : {"TORVA", "QEB"}) std::ofstream(fs::path(dir_) / (f + ext)) << "";
        g_exe = (fs::path(dir_) / "prog").string() + "/VIADUR.EXE";
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        ScreenTest::TearDown();
    }

    // Runs the entry with the keys; false (with the screen) when it waited for more keys.
    ::testing::AssertionResult run(const std::string& keys) {
        vc.keys(keys);
        try {
            xb::call("PISZKEDU");
        } catch (const xb::con::KeysExhausted&) {
            return ::testing::AssertionFailure() << "waiting for a key:\n" << vc.text();
        }
        if (vc.pending())
            return ::testing::AssertionFailure() << vc.pending() << " keys left:\n" << vc.text();
        return ::testing::AssertionSuccess();
    }
    fs::path file(const std::string& form) const { return out_ / (form + ".XML"); }
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out_))
            if (e.path().extension() == ".XML") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The file against its golden file and the schema.
    void check(const std::string& form, const std::string& golden_name) {
        SCOPED_TRACE(golden_name);
        std::string text = read_all(file(form));
        ASSERT_FALSE(text.empty()) << form << " not written";
        EXPECT_EQ(validate(file(form)), "") << text;
        if (const char* w = std::getenv("XB_WRITE_GOLDEN"))
            std::ofstream(fs::path(w) / golden_name, std::ios::binary) << comparable(text);
        EXPECT_EQ(comparable(text), golden(golden_name));
    }

    ScopedFunction kom3_{"KOM3", viadurtest::lines_kom3};
    ScopedFunction viewer_{"MK_VIEWER", viewer};
    ScopedFunction exename_{"EXENAME", exename};
    fs::path out_, old_cwd_;
};

// Keys: settlement forms; DRA, RCA and RSA marked; all employees; May 2026 for both months;
// dismissed employees left out; identifier 1.
TEST_F(KeduRun, AllEmployees) {
    ASSERT_TRUE(run("{Enter}{Ins}{Down}{Ins}{Down}{Down}{Ins}{Enter}{Enter}{Down}{Enter}"
                    "{Enter}{Right}{Enter}{Enter}"));
    EXPECT_EQ(written(), (std::vector<std::string>{"DRA.XML", "RCA.XML", "RSA.XML"}))
        << ::testing::PrintToString(g_reports) << ::testing::PrintToString(g_kom3_lines);
    // No message; the run report was shown: employee 12 has no title code.
    EXPECT_TRUE(g_kom3_lines.empty()) << ::testing::PrintToString(g_kom3_lines);
    ASSERT_EQ(g_reports.size(), 1u);
    check("DRA", "all_DRA.XML");
    check("RCA", "all_RCA.XML");
    check("RSA", "all_RSA.XML");
}

}  // namespace

namespace {

// The entry: a kdu_xml that is no logical becomes true and the XML export runs (its kind menu,
// left with Esc); with false the text-file export runs, or the user is told it is not there.
TEST_F(KeduRun, EntryChoosesTheWriterByTheParameter) {
    for (xb::Value v : {xb::Value(5), xb::Value("T"), xb::Value()}) {
        xb::set_var("kdu_xml", v);
        ASSERT_TRUE(run("{Esc}"));
        EXPECT_EQ(xb::get_var("kdu_xml").type(), xb::Type::Logical);
        EXPECT_TRUE(xb::get_var("kdu_xml").logical());
    }
    EXPECT_TRUE(g_kom3_lines.empty());
    xb::set_var("kdu_xml", xb::Value(false));
    if (!xb::function_exists("PISZKD")) {
        // A build without the text-file export.
        ASSERT_TRUE(run(""));
        ASSERT_EQ(g_kom3_lines.size(), 1u);
        EXPECT_EQ(g_kom3_lines[0][0], "Funkcja PISZKD() nie jest jeszcze doste`pna");
    }
    static int text_runs = 0;
    {
        ScopedFunction piszkd("PISZKD", [](xb::Args&) {
            ++text_runs;
            return xb::Value();
        });
        ASSERT_TRUE(run(""));
        EXPECT_EQ(text_runs, 1);
    }
    EXPECT_FALSE(xb::get_var("kdu_xml").logical());
    EXPECT_TRUE(written().empty());
}

// Payer registration forms are refused with the hint; Esc in the form menu ends the run; either
// way no month is asked, nothing is written and the tables are closed.
TEST_F(KeduRun, RefusedKindAndEscapedFormMenuWriteNothing) {
    ASSERT_TRUE(run("{Down}{Enter}"));
    ASSERT_EQ(g_kom3_lines.size(), 1u);
    EXPECT_EQ(g_kom3_lines[0][0], "Zmien` parametr nr 6 na 'Nie' (format XML na KEDU).");
    ASSERT_TRUE(run("{Enter}{Esc}"));
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(xb::area_number("keduform"), 0);
    EXPECT_TRUE(g_reports.empty());
}

}  // namespace

namespace {

// Keys common to the settlement runs below: May 2026 for the settlement and archive months,
// dismissed employees left out, identifier 1.
const char* const kMay = "{Down}{Enter}{Enter}{Right}{Enter}{Enter}";

// One employee (number 7) on RCA: the form under the cursor, no mark.
TEST_F(KeduRun, OneEmployee) {
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Enter}{Down*2}{Enter}7{Enter}") + kMay));
    EXPECT_EQ(written(), (std::vector<std::string>{"RCA.XML"}));
    check("RCA", "one_RCA.XML");
}

// One employee on the registration form ZUA: employment, a registration (the defaults).
TEST_F(KeduRun, OneEmployeeRegistration) {
    ASSERT_TRUE(run("{Down*2}{Enter}{Enter}{Down*2}{Enter}7{Enter}{Down}{Enter}{Enter}{Enter}"));
    EXPECT_EQ(written(), (std::vector<std::string>{"ZUA.XML"}));
    check("ZUA", "one_ZUA.XML");
}

// A group: the department D01, on RCA and RSA.
TEST_F(KeduRun, Group) {
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Ins}{Down*2}{Ins}{Enter}"
                                "{Down}{Enter}{Enter}{Ins}{Enter}") + kMay));
    EXPECT_EQ(written(), (std::vector<std::string>{"RCA.XML", "RSA.XML"}));
    check("RCA", "group_RCA.XML");
    check("RSA", "group_RSA.XML");
}

// A payroll list of the first two employees in name order on RCA: the generation loop writes
// one document, the closing step adds the payer statement and exports it.
TEST_F(KeduRun, PayrollList) {
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Enter}{End}{Enter}{Ins}{Down}{Ins}{Enter}") + kMay));
    EXPECT_EQ(written(), (std::vector<std::string>{"RCA.XML"}));
    check("RCA", "list_RCA.XML");
    // The first and the last employee in name order: the last, Zieliński, is dismissed and is
    // passed over while dismissed employees are left out.
    fs::remove(file("RCA"));
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Enter}{End}{Enter}{Ins}{End}{Ins}{Enter}") +
                    kMay));
    std::string text = read_all(file("RCA"));
    EXPECT_EQ(validate(file("RCA")), "") << text;
    EXPECT_NE(text.find("<III id_bloku=\"1\">"), std::string::npos) << text;
    EXPECT_EQ(text.find("<III id_bloku=\"2\">"), std::string::npos) << text;
    EXPECT_EQ(text.find("ZIELI"), std::string::npos) << text;
}

// What the driver has set when it asks whether dismissed employees count.
std::vector<std::string> g_asked;
xb::Value ask_dismissed(xb::Args& a) {
    g_asked.push_back(a[1].as_text() + "|" + xb::canonical(xb::get_var("kedu_m_arch")) + "|" +
                      xb::canonical(xb::get_var("kedu_mppk_arch")));
    return xb::Value(false);
}

// RPA refuses an archive month before December 2018 and asks again; the PPK archive month is
// refused before 2019 (asked only for RCA under the suite variants 2 and 3).
TEST_F(KeduRun, ArchiveMonthRefusals) {
    xb::set_var("qyr_data", viadurtest::day(2018, 12, 15));
    ScopedFunction decyzja("DECYZJA", ask_dismissed);
    g_asked.clear();
    const int dec2018 = suite::month_value(2018, 12), jan2019 = suite::month_value(2019, 1);
    // RPA (the fifth entry, under the cursor); settlement month 12.2018; archive 11.2018 refused,
    // 12.2018 taken.
    ASSERT_TRUE(run("{Enter}{Down*4}{Enter}{Enter}{Enter}{Down}{Enter}{Up}{Enter}{Enter}{Enter}"));
    ASSERT_EQ(g_kom3_lines.size(), 1u) << ::testing::PrintToString(g_kom3_lines);
    EXPECT_EQ(g_kom3_lines[0][0], "Deklaracja RPA obowia`zuje od 01.2019.");
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0], "Czy uwzgle`dniac` zwolnionych ?|N:" + std::to_string(dec2018) + "|N:0");

    // RCA under the variant 2: the PPK month 12.2018 refused, 01.2019 taken.
    suite::set_system_variant(2);
    g_kom3_lines.clear();
    g_asked.clear();
    ASSERT_TRUE(run("{Enter}{Down}{Enter}{Enter}{Enter}{Enter}{Enter}{Up}{Enter}{Enter}"));
    suite::set_system_variant(1);
    ASSERT_GE(g_kom3_lines.size(), 1u);
    EXPECT_EQ(g_kom3_lines[0][0], "Obsl`uga PPK obowia`zuje od 2019 roku.");
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0], "Czy uwzgle`dniac` zwolnionych ?|N:" + std::to_string(dec2018) + "|N:" +
                              std::to_string(jan2019));
}

// The chosen forms as the driver hands them to the replacing of older files; the run is ended
// there.
std::string g_chosen;
xb::Value capture_chosen(xb::Args& a) {
    g_chosen = xb::canonical(a[0]);
    return xb::Value(false);
}

// The form choice: a pre-marked entry that may not be chosen is shown unmarked and not taken
// (the entry under the cursor is); RPA is offered before the month is known; the RSA entry
// needs the personnel and benefits programs, for Ins and for Enter without marks.
TEST_F(KeduRun, FormChoice) {
    ScopedFunction usun("USUN_DEKL", capture_chosen);
    with_table("KEDUFORM.DBF", [](xb::WorkArea& w) {
        for (w.go_top(); !w.eof(); w.skip(1))
            if (w.get("zn_form").as_text() == "ZCNA" && w.rlock()) w.put("wybrany", xb::Value(true));
    });
    struct Case {
        const char* keys;
        const char* chosen;
    } cases[] = {
        {"{Down*2}{Enter}{Enter}", "A:{C:\"ZUA\"}"},
        {"{Down*2}{Enter}{Down}{Ins}{Down}{Ins}{Up*3}{Enter}", "A:{C:\"ZZA\", C:\"ZWUA\"}"},
        {"{Enter}{Down*4}{Enter}", "A:{C:\"RPA\"}"},
    };
    for (const auto& c : cases) {
        g_chosen.clear();
        ASSERT_TRUE(run(std::string(c.keys) + "{Enter}{Enter}")) << c.keys;
        EXPECT_EQ(g_chosen, c.chosen) << c.keys;
    }
    // The ZCNA entry is shown without marks.
    vc.keys("{Down*2}{Enter}");
    EXPECT_THROW(xb::call("PISZKEDU"), xb::con::KeysExhausted);
    EXPECT_FALSE(on_screen("\x10" "ZUS ZCNA"));
    EXPECT_TRUE(on_screen(" ZUS ZCNA"));
    xb::close_all_areas();
    ScreenTest::SetUp();  // the entry was left in the middle: start again from a fresh demo
    fs::current_path(dir_);
    xb::set_var("kdu_dir", xb::Value(out_.string()));

    // Without the programs: Ins on RSA and Enter on it are refused, RZA is then taken.
    g_exe = "/nonexistent/VIADUR.EXE";
    g_kom3_lines.clear();
    g_chosen.clear();
    ASSERT_TRUE(run("{Enter}{Down*3}{Ins}{Enter}{Up}{Enter}{Enter}{Enter}"));
    EXPECT_EQ(g_chosen, "A:{C:\"RZA\"}");
    EXPECT_EQ(g_kom3_lines.size(), 2u);
}

// The payroll list is not offered with DRA chosen, wherever DRA stands in the form list.
TEST_F(KeduRun, NoPayrollListWithDra) {
    static std::vector<std::string> offered;
    offered.clear();
    ScopedFunction zakres("ZAKRES", [](xb::Args& a) {
        offered.push_back(xb::canonical(a[4]));
        throw xb::con::KeysExhausted();
        return xb::Value();
    });
    for (const char* keys : {"{Enter}{Down}{Enter}", "{Enter}{Ins}{Down}{Ins}{Enter}"}) {
        vc.keys(keys);
        EXPECT_THROW(xb::call("PISZKEDU"), xb::con::KeysExhausted);
        xb::close_all_areas();
        ScreenTest::SetUp();
        fs::current_path(dir_);
        xb::set_var("kdu_dir", xb::Value(out_.string()));
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"L:.T.", "L:.F."}));
}

// A mark put with Ins shows at once, and goes again with a second Ins.
TEST_F(KeduRun, InsShowsTheMark) {
    vc.keys("{Enter}{Ins}");
    EXPECT_THROW(xb::call("PISZKEDU"), xb::con::KeysExhausted);
    EXPECT_TRUE(on_screen("\x10" "ZUS DRA"));
    xb::close_all_areas();
    ScreenTest::SetUp();
    fs::current_path(dir_);
    vc.keys("{Enter}{Ins}{Ins}");
    EXPECT_THROW(xb::call("PISZKEDU"), xb::con::KeysExhausted);
    EXPECT_FALSE(on_screen("\x10" "ZUS DRA"));
    EXPECT_TRUE(on_screen(" ZUS DRA"));
}

// A missing output folder that the user does not let the program create: nothing is written and
// the user is told; with a yes the folder is made and the documents go there.
TEST_F(KeduRun, MissingOutputFolder) {
    fs::path missing = fs::path(dir_) / "NOWY";
    xb::set_var("kdu_dir", xb::Value(missing.string()));
    ASSERT_TRUE(run("{Enter}{Down}{Enter}{Enter}{Down}{Enter}{Right}{Enter}"));
    EXPECT_FALSE(fs::exists(missing));
    ASSERT_EQ(g_kom3_lines.size(), 1u);
    EXPECT_EQ(g_kom3_lines[0][1], "Deklaracje nie zostal`y zapisane.");
    EXPECT_TRUE(g_reports.empty());
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Enter}{Enter}{Down}{Enter}{Enter}") +
                    "{Enter}{Right}{Enter}{Enter}"));
    EXPECT_TRUE(fs::exists(missing / "RCA.XML"));

    // A long folder is shortened at its beginning, so that the question and the message read
    // whole, the folder's own name and "nie istnieje." included.
    const fs::path deep = fs::path(dir_) / std::string(40, 'k') / "Deklaracje_grudzien";
    xb::set_var("kdu_dir", xb::Value(deep.string()));
    g_kom3_lines.clear();
    vc.keys("{Enter}{Down}{Enter}{Enter}{Down}{Enter}");
    EXPECT_THROW(xb::call("PISZKEDU"), xb::con::KeysExhausted);
    EXPECT_TRUE(on_screen("Czy utworzy")) << vc.text();
    const auto [row, col] = vc.find("nie istnieje.");
    ASSERT_GE(row, 0) << vc.text();
    const std::string shown = vc.row_text(row);
    EXPECT_NE(shown.find("Kartoteka ..."), std::string::npos) << shown;
    EXPECT_NE(shown.find("/Deklaracje_grudzien nie istnieje."), std::string::npos) << shown;
    EXPECT_LE(shown.find("nie istnieje.") - shown.find("Kartoteka "), 74u - 13u) << shown;
}

}  // namespace

namespace {

// The user breaks the run (Esc, confirmed) while RCA is written after DRA.
xb::Value break_in_rca(xb::Args&) {
    return xb::Value(xb::get_var("symb_f_gen").as_text() == "RCA");
}

// A break is a stop: DRA, made before it, is not written either (a DRA without its RCA would
// pass for the month's declaration), and the message says so; with older files in the folder
// they stay as they were and the message names them.
TEST_F(KeduRun, ABreakWritesNothingAndKeepsTheOldFiles) {
    ScopedFunction brk("PRZERWANIE", break_in_rca);
    ASSERT_TRUE(run(std::string("{Enter}{Ins}{Down}{Ins}{Enter}{Enter}") + kMay));
    EXPECT_TRUE(written().empty());
    ASSERT_FALSE(g_kom3_lines.empty());
    EXPECT_EQ(g_kom3_lines.back(),
              (std::vector<std::string>{"Nie zapisano pliku dla Programu Pl`atnika !"}));
    for (const char* f : {"DRA", "RCA"}) std::ofstream(file(f)) << "old " << f;
    g_kom3_lines.clear();
    ASSERT_TRUE(run(std::string("{Enter}{Ins}{Down}{Ins}{Enter}{Enter}{Down}{Enter}{Enter}") +
                    "{Enter}{Right}{Enter}{Enter}"));
    EXPECT_EQ(read_all(file("DRA")), "old DRA");
    EXPECT_EQ(read_all(file("RCA")), "old RCA");
    ASSERT_FALSE(g_kom3_lines.empty());
    EXPECT_EQ(g_kom3_lines.back(),
              (std::vector<std::string>{"Nie zapisano pliku dla Programu Pl`atnika !",
                                        "Poprzednie pliki pozostal`y bez zmian: DRA.XML, RCA.XML."}));
}

}  // namespace

namespace {

// A document the block rules stop (the first employee in name order has no insurance title) is
// not written, and the run report says so, naming the block and the employee; no file of the
// employees after him stands in for it.
TEST_F(KeduRun, StoppedDocumentLeavesNoPartialFile) {
    with_table("FIRMA01/MAIN.DBF", [](xb::WorkArea& w) {
        w.set_order(1);
        if (w.seek(xb::Value("   12")) && w.rlock()) w.put("nazwisko", xb::Value("AAA"));
    });
    // Contributions in the payroll of the employee without a title: a datum the rules cannot
    // place.
    with_table("FIRMA01/ARCHIW.DBF", [](xb::WorkArea& w) {
        const std::string v = suite::encode4(500.0, 2).value_or("    ");
        std::string all;
        for (int k = 0; k < 24; ++k) all += v;
        for (const char* kod : {"B1 ", "C1 "}) {
            ASSERT_TRUE(w.append_blank());
            w.put("nr_prac", xb::Value("   12"));
            w.put("kod_danej", xb::Value(kod));
            w.put("mies_biez", xb::Value(v));
            w.put("wartosci", xb::Value(all));
            w.put("sk_plac", xb::Value(2));
        }
    });
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Enter}{Enter}") + kMay));
    EXPECT_TRUE(written().empty());
    ASSERT_EQ(g_reports.size(), 1u);
    ASSERT_GE(g_reports[0].size(), 2u);
    const std::string& stop = g_reports[0][g_reports[0].size() - 2];
    EXPECT_EQ(stop, "Nie zapisano pliku RCA.XML: formularz zatrzymany w bloku DDORCA (Prac.nr: 12 "
                    "AAA).");
    // The closing line: the folder and that no file was written.
    EXPECT_EQ(g_reports[0].back(), "Nie zapisano x`adnego pliku deklaracji (katalog " +
                                       out_.string() + ").");
}

}  // namespace

namespace {

// A payroll list of the first two employees on RCA, RZA, RSA and RPA: each form goes to a file of
// its own, every file is one the insurer's schema accepts (checked in the program and by
// xmllint), the organisational sections are written once even where the first employee has no
// block of the form (RSA, RZA), and the closing line names the folder and the files written.
TEST_F(KeduRun, PayrollListOfEveryFormWritesOnlyValidFiles) {
    ASSERT_TRUE(fs::exists(fs::path(inst()) / "XML" / "KEDU_5_6.XSD") ||
                xbtest::kedu_schema().empty());
    XB_NEED_REFERENCE("kedu/kedu_5_6.xsd");
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Ins}{Down}{Ins}{Down}{Ins}{Down}{Ins}{Enter}"
                                "{End}{Enter}{Ins}{Down}{Ins}{Enter}") +
                    kMay + "{Enter}"));
    EXPECT_EQ(written(), (std::vector<std::string>{"RCA.XML", "RPA.XML", "RSA.XML", "RZA.XML"}))
        << ::testing::PrintToString(g_reports) << ::testing::PrintToString(g_kom3_lines);
    for (const auto& f : written()) EXPECT_EQ(validate(out_ / f), "") << f;
    // The RSA's first sections are written once, though the first employee has no rows.
    const std::string rsa = read_all(file("RSA"));
    EXPECT_EQ(count_of(rsa, "<I>"), 1u) << rsa;
    EXPECT_EQ(count_of(rsa, "<II>"), 1u) << rsa;
    EXPECT_EQ(count_of(read_all(file("RZA")), "<II>"), 1u);
    // No window; the run report holds the closing line only.
    EXPECT_TRUE(g_kom3_lines.empty()) << ::testing::PrintToString(g_kom3_lines);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], (std::vector<std::string>{"Zapisano w katalogu " + out_.string() +
                                                      ": RCA.XML, RZA.XML, RSA.XML, RPA.XML."}));
}

// A template with a wrong element name: the schema refuses the file, nothing is written, and the
// run report names the form, the element and the schema's message.  Without the schema in
// the installation the files are written, and the run report says once that they were not
// checked.
TEST_F(KeduRun, TheSchemaDecidesWhatIsWritten) {
    XB_NEED_REFERENCE("kedu/kedu_5_6.xsd");
    const fs::path tmpl = fs::path(inst()) / "XML" / "RCA.XML";
    const std::string good = read_all(tmpl);
    std::string bad = good;
    bad.replace(bad.find("<blok wezel=\"DIPL\" element=\"II\""),
                std::string("<blok wezel=\"DIPL\" element=\"II\"").size(),
                "<blok wezel=\"DIPL\" element=\"IIB\"");
    std::ofstream(tmpl, std::ios::binary) << bad;
    ASSERT_TRUE(run(std::string("{Enter}{Down}{Enter}{Enter}") + kMay + "{Enter}"));
    EXPECT_TRUE(written().empty());
    ASSERT_EQ(g_reports.size(), 1u);
    std::vector<std::string> refused;
    for (const auto& l : g_reports[0])
        if (l.rfind("  RCA, element IIB: ", 0) == 0 || l == "Nie zapisano pliku RCA.XML: schemat KEDU go odrzuca.")
            refused.push_back(l);
    EXPECT_EQ(refused.size(), 2u) << ::testing::PrintToString(g_reports);

    // Without the schema: written, and one line says the files were not checked.
    std::ofstream(tmpl, std::ios::binary) << good;
    fs::remove(fs::path(inst()) / "XML" / "KEDU_5_6.XSD");
    g_reports.clear();
    ASSERT_TRUE(run(std::string("{Enter}{Ins}{Down}{Ins}{Enter}{Enter}") + kMay));
    EXPECT_EQ(written(), (std::vector<std::string>{"DRA.XML", "RCA.XML"}));
    ASSERT_EQ(g_reports.size(), 1u);
    size_t told = 0;
    for (const auto& l : g_reports[0])
        if (l == "Pliki XML nie zostal`y sprawdzone ze schematem KEDU: brak pliku "
                 "XML/KEDU_5_6.XSD w katalogu programu.")
            ++told;
    EXPECT_EQ(told, 1u) << ::testing::PrintToString(g_reports);
}

}  // namespace

namespace {

// ZUA of a group (the department D01: employees 1, 4, 7 and 10) from the menu: employee 4 has no
// date of the health insurance; she is left out with one line of the run report naming her, the
// form and the block, and the three others are written.
TEST_F(KeduRun, GroupZuaLeavesOutTheStoppedPersonOnly) {
    with_table("FIRMA01/KDR_ZGL.DBF", [](xb::WorkArea& w) {
        for (w.go_top(); !w.eof(); w.skip(1))
            if (w.get("nr_prac").as_text() == "    4" && w.rlock())
                w.put("data_zgl_z", xb::Value::date(0));
    });
    ASSERT_TRUE(run("{Down*2}{Enter}{Enter}{Down}{Enter}{Enter}{Ins}{Enter}{Down}{Enter}{Enter}"));
    EXPECT_EQ(written(), (std::vector<std::string>{"ZUA.XML"}));
    const std::string text = read_all(file("ZUA"));
    EXPECT_EQ(count_of(text, "<ZUSZUA"), 3u) << text;
    EXPECT_EQ(validate(file("ZUA")), "") << text;
    ASSERT_EQ(g_reports.size(), 1u);
    std::vector<std::string> left_out;
    for (const auto& l : g_reports[0])
        if (l.find("pominie`ty") != std::string::npos) left_out.push_back(l);
    ASSERT_EQ(left_out.size(), 1u) << ::testing::PrintToString(g_reports);
    EXPECT_EQ(left_out[0].rfind("Prac.nr: 4 W", 0), 0u) << left_out[0];
    EXPECT_NE(left_out[0].find("ZUA.XML (blok DOOU)"), std::string::npos) << left_out[0];
}

}  // namespace

namespace {

// Entries that cannot be chosen: the demo's first settlement entry, RNA, was withdrawn, and
// ZCNA is written only in the KEDU file.  They are drawn apart, the cursor starts on the first
// entry that can be chosen and passes over them, and pressing against one tells once why;
// nothing is taken.
TEST_F(KeduRun, FormsThatCannotBeChosenAreDrawnApartAndSayWhy) {
    ScopedFunction usun("USUN_DEKL", capture_chosen);
    vc.keys("{Enter}");
    EXPECT_THROW(xb::call("PISZKEDU"), xb::con::KeysExhausted);
    auto attr_of = [&](const char* text) {
        auto [r, c] = vc.find(text);
        EXPECT_GE(r, 0) << text << "\n" << vc.text();
        return r < 0 ? xb::con::Attr(0) : vc.attr_at(r, c);
    };
    const auto rna = attr_of("ZUS RNA"), dra = attr_of("ZUS DRA"), rca = attr_of("ZUS RCA");
    EXPECT_NE(rna, rca);  // drawn apart from an entry that can be chosen
    EXPECT_NE(dra, rca);  // the cursor on DRA
    EXPECT_NE(rna, dra);
    xb::close_all_areas();
    ScreenTest::SetUp();  // the choice was left in the middle: start again from a fresh demo
    fs::current_path(dir_);
    xb::set_var("kdu_dir", xb::Value(out_.string()));

    g_chosen.clear();
    g_kom3_lines.clear();
    ASSERT_TRUE(run("{Enter}{Up}{Up}{Esc}"));
    ASSERT_EQ(g_kom3_lines.size(), 1u) << ::testing::PrintToString(g_kom3_lines);
    EXPECT_EQ(g_kom3_lines[0], (std::vector<std::string>{"Druki RGA i RNA od roku 2003 zostal`y wycofane !"}));
    g_kom3_lines.clear();
    ASSERT_TRUE(run("{Down*2}{Enter}{Down*5}{Esc}"));
    ASSERT_EQ(g_kom3_lines.size(), 1u) << ::testing::PrintToString(g_kom3_lines);
    EXPECT_EQ(g_kom3_lines[0], (std::vector<std::string>{"Formularz ZUS ZCNA zapisuje sie` tylko w pliku KEDU:",
                                                         "zmien` parametr nr 6 na 'Nie' (format XML na KEDU)."}));
    EXPECT_EQ(g_chosen, "");
    EXPECT_TRUE(written().empty());
}

// A form whose template is missing from the installation's XML folder is listed as any other
// and can be chosen, alone (the entry under the cursor) or marked with Ins; the run then says
// that the template is missing and writes no file.
TEST_F(KeduRun, AFormWithoutItsTemplateCanBeChosenAndTheRunSaysWhyNoFileCame) {
    fs::remove(fs::path(inst()) / "XML" / "RZA.XML");
    {
        ScopedFunction usun("USUN_DEKL", capture_chosen);
        vc.keys("{Enter}");
        EXPECT_THROW(xb::call("PISZKEDU"), xb::con::KeysExhausted);
        auto [rza_row, rza_col] = vc.find("ZUS RZA");
        auto [rca_row, rca_col] = vc.find("ZUS RCA");
        ASSERT_GE(rza_row, 0) << vc.text();
        EXPECT_EQ(vc.attr_at(rza_row, rza_col), vc.attr_at(rca_row, rca_col));  // drawn alike
        xb::close_all_areas();
        ScreenTest::SetUp();  // the choice was left in the middle: start again from a fresh demo
        fs::current_path(dir_);
        xb::set_var("kdu_dir", xb::Value(out_.string()));
        fs::remove(fs::path(inst()) / "XML" / "RZA.XML");
        for (const char* keys : {"{Enter}{Down*2}{Enter}{Enter}{Enter}", "{Enter}{Down*2}{Ins}{Enter}{Enter}{Enter}"}) {
            g_chosen.clear();
            g_kom3_lines.clear();
            ASSERT_TRUE(run(keys)) << keys;
            EXPECT_EQ(g_chosen, "A:{C:\"RZA\"}") << keys;
            EXPECT_TRUE(g_kom3_lines.empty()) << ::testing::PrintToString(g_kom3_lines);  // no refusal
        }
    }
    // The whole run, RZA alone: no file, and the run report names the template.
    g_kom3_lines.clear();
    ASSERT_TRUE(run(std::string("{Enter}{Down*2}{Enter}{Enter}") + kMay));
    EXPECT_TRUE(written().empty());
    ASSERT_EQ(g_reports.size(), 1u);
    ASSERT_FALSE(g_reports[0].empty());
    const std::string why = "Nie zapisano pliku RZA.XML: nie mox`na odczytac` szablonu XML/RZA.XML";
    EXPECT_EQ(g_reports[0].front(), why + " (brak pliku).") << ::testing::PrintToString(g_reports);
    EXPECT_EQ(g_reports[0].back(), "Nie zapisano x`adnego pliku deklaracji (katalog " + out_.string() + ").");
}

// A missing or unreadable template ends its form only: with DRA, RCA, RZA and RSA chosen and
// RZA's template missing or damaged, the other three are written and valid, and the run
// report's line of RZA names the template (its old file goes, "Tak", as with any form that ends
// without a document).
TEST_F(KeduRun, AMissingTemplateEndsOnlyItsForm) {
    const fs::path tmpl = fs::path(inst()) / "XML" / "RZA.XML";
    const std::string whole = read_all(tmpl);
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* why;  // in the run report, after the template's name
    } cases[] = {
        {"missing", [&] { fs::remove(tmpl); }, " (brak pliku)."},
        {"damaged", [&] { std::ofstream(tmpl, std::ios::binary) << "<szablon"; }, " (wiersz "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(tmpl, std::ios::binary) << whole;
        c.spoil();
        for (const char* f : {"DRA", "RCA", "RZA", "RSA"}) std::ofstream(file(f)) << "old " << f;
        g_reports.clear();
        ASSERT_TRUE(run(std::string("{Enter}{Ins}{Down}{Ins}{Down}{Ins}{Down}{Ins}{Enter}{Enter}") +
                        "{Down}{Enter}{Enter}{Enter}{Right}{Enter}{Enter}"));
        EXPECT_EQ(written(), (std::vector<std::string>{"DRA.XML", "RCA.XML", "RSA.XML"}));
        for (const char* f : {"DRA", "RCA", "RSA"}) {
            EXPECT_NE(read_all(file(f)), std::string("old ") + f);
            EXPECT_EQ(validate(file(f)), "") << f;
        }
        ASSERT_EQ(g_reports.size(), 1u);
        std::vector<std::string> rza;
        for (const auto& l : g_reports[0])
            if (l.find("RZA") != std::string::npos) rza.push_back(l);
        ASSERT_EQ(rza.size(), 1u) << ::testing::PrintToString(g_reports);
        const std::string line =
            "Nie zapisano pliku RZA.XML, poprzedni plik usunie`to: nie mox`na "
            "odczytac` szablonu XML/RZA.XML";
        EXPECT_EQ(rza[0].rfind(line + c.why, 0), 0u) << rza[0];
        EXPECT_EQ(g_reports[0].back(),
                  "Zapisano w katalogu " + out_.string() + ": DRA.XML, RCA.XML, RSA.XML.");
    }
    std::ofstream(tmpl, std::ios::binary) << whole;
}

// The form choice called by itself with a settlement month before 2019 known: RPA cannot be
// chosen, and pressing against it tells why.
TEST_F(KeduRun, RpaBefore2019SaysWhyItCannotBeChosen) {
    xb::Frame frame;
    xb::declare_private("kedu_mies", xb::Value(4572));  // December 2018
    g_kom3_lines.clear();
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("KEDUFORM"), xb::Value("S")}).as_logical(false));
    vc.keys("{Enter}{Down*4}{Esc}");
    EXPECT_FALSE(xb::call("WYB_XML_FR", {xb::Value(), xb::Value(), xb::Value(), xb::Value()}).as_logical(true));
    EXPECT_EQ(vc.pending(), 0u);
    ASSERT_EQ(g_kom3_lines.size(), 1u) << ::testing::PrintToString(g_kom3_lines);
    EXPECT_EQ(g_kom3_lines[0], (std::vector<std::string>{"Deklaracja RPA obowia`zuje od 01.2019."}));
}

}  // namespace

namespace {

// The files of the folder that are no declaration: staged files left behind, the lock's list.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 4 && n.substr(n.size() - 4) == ".tmp") out.push_back(n);
        if (n == "kedu.lck" && fs::file_size(e.path()) != 0) out.push_back(n + " (not empty)");
    }
    return out;
}

// Settlement forms DRA, RCA and RSA for all employees, up to the month (the next key answers
// it); with older files in the folder the replacing question follows the month.
const char* const kThreeForms = "{Enter}{Ins}{Down}{Ins}{Down}{Down}{Ins}{Enter}{Enter}";

// Esc at every question of a run, after the forms are chosen, ends it with one message naming
// the old files that stay; nothing in the folder changes and nothing is left behind.
TEST_F(KeduRun, EscAtEveryQuestionKeepsTheOldFiles) {
    const std::string three = kThreeForms;
    // ZWUA of employee 8: the form, one employee, the month and the replacing question.
    const std::string zwua = "{Down*2}{Enter}{Down*2}{Enter}{Down*2}{Enter}8{Enter}{Down}{Enter}{Enter}";
    struct Case {
        std::string keys;  // up to the question, which gets Esc
        std::vector<std::string> kept;
    } cases[] = {
        {three, {"DRA.XML", "RCA.XML", "RSA.XML"}},                                    // month
        {three + "{Down}{Enter}", {"DRA.XML", "RCA.XML", "RSA.XML"}},                  // replace
        {three + "{Down}{Enter}{Enter}", {"DRA.XML", "RCA.XML", "RSA.XML"}},           // archive
        {three + "{Down}{Enter}{Enter}{Enter}", {"DRA.XML", "RCA.XML", "RSA.XML"}},    // dismissed
        {three + "{Down}{Enter}{Enter}{Enter}{Right}{Enter}", {"DRA.XML", "RCA.XML", "RSA.XML"}},
        {zwua, {"ZWUA.XML"}},                                                          // contract
        {zwua + "{Enter}", {"ZWUA.XML"}},                                              // dismissed
        {zwua + "{Enter}{Enter}", {"ZWUA.XML"}},                       // insurances deregistered
        {zwua + "{Enter}{Enter}{Enter}", {"ZWUA.XML"}},                // deregistration or correction
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        for (const char* f : {"DRA", "RCA", "RSA", "ZWUA"}) std::ofstream(file(f)) << "old " << f;
        g_kom3_lines.clear();
        ASSERT_TRUE(run(c.keys + "{Esc}"));
        for (const char* f : {"DRA", "RCA", "RSA", "ZWUA"})
            EXPECT_EQ(read_all(file(f)), std::string("old ") + f);
        std::string kept;
        for (const auto& k : c.kept) kept += (kept.empty() ? "" : ", ") + k;
        ASSERT_EQ(g_kom3_lines.size(), 1u) << ::testing::PrintToString(g_kom3_lines);
        EXPECT_EQ(g_kom3_lines[0],
                  (std::vector<std::string>{"Rezygnacja - deklaracji nie zapisano.",
                                            (c.kept.size() == 1 ? "Poprzedni plik pozostal` bez "
                                                                  "zmian: "
                                                                : "Poprzednie pliki pozostal`y "
                                                                  "bez zmian: ") +
                                                kept + "."}));
        EXPECT_TRUE(g_reports.empty());
        EXPECT_TRUE(leftovers(out_).empty()) << ::testing::PrintToString(leftovers(out_));
        EXPECT_EQ(xb::area_number("keduform"), 0);
    }
    // A folder that does not exist: Esc at the question whether to make it.
    xb::set_var("kdu_dir", xb::Value((fs::path(dir_) / "NOWY").string()));
    g_kom3_lines.clear();
    ASSERT_TRUE(run(three + "{Down}{Enter}{Esc}"));
    EXPECT_FALSE(fs::exists(fs::path(dir_) / "NOWY"));
    EXPECT_EQ(g_kom3_lines,
              (std::vector<std::vector<std::string>>{{"Rezygnacja - deklaracji nie zapisano."}}));
}

// Whatever stops a run once it writes (a file that cannot be made, a full disk, a break) leaves
// every old file as it was; nothing of the new run is left in the folder, and the run report
// names each chosen form once with its old file kept.  The same run without a stop replaces all
// three.
TEST_F(KeduRun, TheOldFilesStayUntilTheRunCompletes) {
    XB_NEED_REFERENCE("kedu/kedu_5_6.xsd");
    const std::string keys = std::string(kThreeForms) + "{Down}{Enter}{Enter}{Enter}{Right}{Enter}{Enter}";
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    std::optional<ScopedFunction> brk;
    struct Stop {
        const char* what;
        std::function<void()> before, after;
        const char* why;  // the beginning of the line that says why nothing was replaced
    };
    auto full_disk = [&](rlim_t bytes) {
        return [&, bytes] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = unlimited;
            small.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &small);
        };
    };
    const std::vector<Stop> stops = {
        {"a file that cannot be made",
         [&] { fs::create_directory(out_ / ("RCA.XML." + std::to_string(::getpid()) + ".tmp")); },
         [&] { fs::remove(out_ / ("RCA.XML." + std::to_string(::getpid()) + ".tmp")); },
         "Nie zapisano pliku RCA.XML w katalogu "},
        // The work table of the document fills the disk while it grows.
        {"a full disk in the middle", full_disk(4096), [&] { setrlimit(RLIMIT_FSIZE, &unlimited); },
         "Generowanie deklaracji przerwano: "},
        // Nothing can be written, the run report included: it is shown from memory.
        {"a full disk", full_disk(0), [&] { setrlimit(RLIMIT_FSIZE, &unlimited); },
         "Nie mox`na utworzyc` bazy pos`redniej dokumentu XML"},
        {"break", [&] { brk.emplace("PRZERWANIE", break_in_rca); }, [&] { brk.reset(); },
         "Nie zapisano pliku dla Programu Pl`atnika !"},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.what);
        for (const char* f : {"DRA", "RCA", "RSA"}) std::ofstream(file(f)) << "old " << f;
        g_kom3_lines.clear();
        g_reports.clear();
        bool ran = false;
        {
            stop.before();
            struct After {
                const std::function<void()>& f;
                ~After() { f(); }
            } after{stop.after};
            ran = run(keys);
        }
        ASSERT_TRUE(ran);
        for (const char* f : {"DRA", "RCA", "RSA"})
            EXPECT_EQ(read_all(file(f)), std::string("old ") + f);
        EXPECT_TRUE(leftovers(out_).empty()) << ::testing::PrintToString(leftovers(out_));
        // Why, and each form with its kept file, are told in the run report (from memory when
        // it could not be written).
        // The schema is there: a file that could not be made does not say it is missing.
        size_t named = 0;
        bool told = false, no_schema = false;
        std::vector<std::vector<std::string>> all = g_reports;
        all.insert(all.end(), g_kom3_lines.begin(), g_kom3_lines.end());
        for (const auto& r : all)
            for (const auto& l : r) {
                for (const char* f : {"DRA", "RCA", "RSA"})
                    named += l == std::string("Nie zapisano pliku ") + f +
                                      ".XML, poprzedni plik pozostal` bez zmian: zapis deklaracji "
                                      "przerwano.";
                told = told || l.rfind(stop.why, 0) == 0;
                no_schema = no_schema || l.find("KEDU_5_6.XSD") != std::string::npos;
            }
        EXPECT_TRUE(named == 3 && told && !no_schema) << ::testing::PrintToString(all);
        // One message at most besides the report: no window per employee.
        EXPECT_LE(g_kom3_lines.size(), 2u) << ::testing::PrintToString(g_kom3_lines);
    }
    // Without a stop the three are replaced.
    for (const char* f : {"DRA", "RCA", "RSA"}) std::ofstream(file(f)) << "old " << f;
    g_reports.clear();
    ASSERT_TRUE(run(keys));
    for (const char* f : {"DRA", "RCA", "RSA"}) {
        EXPECT_NE(read_all(file(f)), std::string("old ") + f);
        EXPECT_EQ(validate(file(f)), "") << f;
    }
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].back(),
              "Zapisano w katalogu " + out_.string() + ": DRA.XML, RCA.XML, RSA.XML.");
}

// DRA's number of insured persons is the number of persons the RCA of the same run lists,
// whichever answer the clerk gives about dismissed employees: in May, when employee 8 was still
// employed, and in June, after his dismissal (the payroll pays him nothing then).
TEST_F(KeduRun, DraCountsThePersonsOfTheRca) {
    struct Case {
        const char* month;      // keys of the settlement month (the archive month the same)
        const char* dismissed;  // keys of the answer
        size_t persons;
    } cases[] = {
        {"{Down}{Enter}", "{Enter}", 11},          // May, dismissed included: employee 8 too
        {"{Down}{Enter}", "{Right}{Enter}", 10},   // May, without the dismissed
        {"{Enter}", "{Enter}", 10},                // June: employee 8 is dismissed and unpaid
        {"{Enter}", "{Right}{Enter}", 10},
    };
    const std::regex person("<III id_bloku=\"\\d+\">\\s*<A>\\s*<p1>([^<]*)</p1>\\s*<p2>([^<]*)</p2>");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.month) + c.dismissed);
        for (const char* f : {"DRA", "RCA"}) fs::remove(file(f));
        ASSERT_TRUE(run(std::string("{Enter}{Ins}{Down}{Ins}{Enter}{Enter}") + c.month +
                        "{Enter}" + c.dismissed + "{Enter}"));
        const std::string dra = read_all(file("DRA")), rca = read_all(file("RCA"));
        std::set<std::string> names;
        for (auto it = std::sregex_iterator(rca.begin(), rca.end(), person);
             it != std::sregex_iterator(); ++it)
            names.insert((*it)[1].str() + " " + (*it)[2].str());
        EXPECT_EQ(names.size(), c.persons) << rca;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(dra, m, std::regex("<III>\\s*<p1>(\\d+)</p1>"))) << dra;
        EXPECT_EQ(m[1].str(), std::to_string(names.size())) << dra;
    }
}

// ZWUA of all employees: each person's own deregistration dates decide which insurances he
// leaves (the run asks nobody's); employee 8, dismissed with his data whole, is written, the
// file is one the insurer's schema accepts and every line of the run report comes once.  When
// employee 8's health-insurance code is missing his document cannot be whole: he is left out and
// named once, and employee 10 (given the termination data he lacks) is written.
TEST_F(KeduRun, ZwuaOfAllEmployeesIsValidAndNamesWhoIsLeftOut) {
    XB_NEED_REFERENCE("kedu/kedu_5_6.xsd");
    const std::string keys = "{Down*2}{Enter}{Down*2}{Enter}{Enter}{Down}{Enter}{Enter}{Enter}";
    struct Case {
        bool broken;
        const char* written;  // the surname in the file
        const char* absent;
    } cases[] = {{false, "ZIELI\xc5\x83SKI", nullptr}, {true, "WO\xc5\xb9NIAK", "ZIELI\xc5\x83SKI"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        if (c.broken)
            with_table("FIRMA01/KDR_ZGL.DBF", [](xb::WorkArea& w) {
                for (w.go_top(); !w.eof(); w.skip(1)) {
                    const std::string nr = w.get("nr_prac").as_text();
                    if (nr == "    8" && w.rlock()) w.put("kod_wyr_z", xb::Value(""));
                    if (nr == "   10" && w.rlock()) {
                        w.put("data_rozw", w.get("data_wyr_z"));
                        w.put("kod_rozw", xb::Value("3"));
                        w.put("podst_rozw", xb::Value("550"));
                        w.put("inicjat", xb::Value("1"));
                    }
                }
            });
        fs::remove(file("ZWUA"));
        g_reports.clear();
        ASSERT_TRUE(run(keys));
        const std::string text = read_all(file("ZWUA"));
        ASSERT_FALSE(text.empty()) << ::testing::PrintToString(g_reports);
        EXPECT_EQ(validate(file("ZWUA")), "") << text;
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        EXPECT_EQ(count_of(text, "<ZUSZWUA"), 1u) << text;
        if (c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
        ASSERT_EQ(g_reports.size(), 1u);
        const auto& rep = g_reports[0];
        EXPECT_EQ(std::set<std::string>(rep.begin(), rep.end()).size(), rep.size())
            << ::testing::PrintToString(rep);
        size_t eight = 0;
        for (const auto& l : rep)
            if (l.rfind("Prac.nr: 8 ", 0) == 0 && l.find("pominie`ty w pliku ZWUA.XML") != std::string::npos)
                ++eight;
        EXPECT_EQ(eight, c.broken ? 1u : 0u) << ::testing::PrintToString(rep);
    }
}

// The progress shown by a run: each call's count and total.
std::vector<std::pair<double, double>> g_progress;
xb::Value note_progress(xb::Args& a) {
    g_progress.emplace_back(a.size() > 0 ? a[0].as_num(0) : -1, a.size() > 1 ? a[1].as_num(0) : -1);
    return xb::Value();
}

// ZWUA of all employees for December 2026: every employee left out of the file is named with the
// gaps in his own data just before the line that leaves him out, each line under his own number
// and name; the employee whose identification block the person rules refuse (Kozłowski, nr 12)
// is left out in that block as himself, and the one after him (Lewandowska, nr 7) is judged on
// her own data.  The progress counts each employee once, the one after the refused person too
// (and the step past the last employee, as every walk).  The file is one the insurer's schema
// accepts.
TEST_F(KeduRun, ZwuaOfAllEmployeesNamesEachLeftOutEmployeesGapsUnderHim) {
    g_progress.clear();
    ScopedFunction progress("GOPROGRES", note_progress);
    ASSERT_TRUE(run("{Down*2}{Enter}{Down*2}{Enter}{Enter}{Up*6}{Enter}{Enter}{Enter}"));
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.back().first, g_progress.back().second + 1)
        << ::testing::PrintToString(g_progress);
    ASSERT_EQ(g_reports.size(), 1u);
    const auto& rep = g_reports[0];
    const std::regex about("^Prac\\.nr: (\\d+) .*");
    const std::regex left_out(
        "^Prac\\.nr: (\\d+) .* - pominie`ty w pliku ZWUA\\.XML \\(blok (\\w+)\\)\\.$");
    std::vector<std::string> gaps_of;  // the numbers of the lines since the last one left out
    std::map<std::string, std::string> blocks;
    for (const auto& l : rep) {
        std::smatch m;
        if (std::regex_match(l, m, left_out)) {
            for (const auto& n : gaps_of)
                EXPECT_EQ(n, m[1].str()) << l << "\n" << ::testing::PrintToString(rep);
            blocks[m[1].str()] = m[2].str();
            gaps_of.clear();
        } else if (std::regex_match(l, m, about)) {
            gaps_of.push_back(m[1].str());
        }
    }
    EXPECT_EQ(blocks["12"], "DAU") << ::testing::PrintToString(rep);
    EXPECT_EQ(blocks["7"], "WUBD") << ::testing::PrintToString(rep);
    size_t lewandowska = 0;  // her four gaps and the line that leaves her out
    for (const auto& l : rep) lewandowska += l.rfind("Prac.nr: 7 Lewandowska ", 0) == 0;
    EXPECT_EQ(lewandowska, 5u) << ::testing::PrintToString(rep);
    if (fs::exists(file("ZWUA"))) {
        EXPECT_EQ(validate(file("ZWUA")), "") << read_all(file("ZWUA"));
    }
}

// A second station that runs into a folder another one is writing into is refused before any
// question, with one message; it changes nothing there.  Once the first is done, it may.
TEST_F(KeduRun, TheFolderIsOneStationsAtATime) {
    for (const char* f : {"DRA", "RCA"}) std::ofstream(file(f)) << "old " << f;
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t other = xbtest::spawn([&] {
        // The other station: it holds the folder while it writes.
        ::close(done[1]);
        viadur::OutputRun station;
        const bool took = station.take_folder();
        char c = took ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
        return 0;
    });
    ASSERT_GE(other, 0);
    ::close(ready[1]);
    ::close(done[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    ASSERT_TRUE(run("{Enter}{Ins}{Down}{Ins}{Enter}{Enter}{Down}{Enter}"));
    ASSERT_EQ(g_kom3_lines.size(), 1u) << ::testing::PrintToString(g_kom3_lines);
    EXPECT_EQ(g_kom3_lines[0][0], "Do katalogu " + out_.string() +
                                      " zapisuje teraz deklaracje inne stanowisko.");
    for (const char* f : {"DRA", "RCA"}) EXPECT_EQ(read_all(file(f)), std::string("old ") + f);
    EXPECT_TRUE(g_reports.empty());
    ::close(done[1]);
    int status = 0;
    ::waitpid(other, &status, 0);
    g_kom3_lines.clear();
    ASSERT_TRUE(run(std::string("{Enter}{Ins}{Down}{Ins}{Enter}{Enter}") +
                    "{Down}{Enter}{Enter}{Enter}{Right}{Enter}{Enter}"));
    for (const char* f : {"DRA", "RCA"}) EXPECT_EQ(validate(file(f)), "") << f;
}

}  // namespace

namespace {

// The work tables, their index files and run reports in the current folder ("V" and seven
// digits).
std::vector<std::string> work_tables() {
    std::vector<std::string> out;
    const std::regex work("V[0-9]{7}[SXP]?\\.(DBF|CDX|dbf|cdx)");
    for (const auto& e : fs::directory_iterator(fs::current_path()))
        if (std::regex_match(e.path().filename().string(), work))
            out.push_back(e.path().filename().string());
    return out;
}

// The lines of the run report that name a file.
std::vector<std::string> naming(const std::vector<std::string>& report, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& l : report)
        if (l.find(name) != std::string::npos) out.push_back(l);
    return out;
}

// DRA, RCA, RZA and RSA for all employees of May 2026 with the archive of a month without
// payroll (three years back), up to the question about older files when old files are there:
// the month's absences give RSA its rows, the archive no contributions.
const char* const kFourForms = "{Enter}{Ins}{Down}{Ins}{Down}{Ins}{Down}{Ins}{Enter}{Enter}{Down}{Enter}";
const char* const kNoPayroll = "{PgDn*3}{Enter}{Right}{Enter}{Enter}";

// A completed run settles each chosen form on its own: a month without payroll gives a DRA of
// zeros, while RCA, RZA and RSA end without a document (nobody in the range has their data; the
// block rules stop RSA at an employee with breaks but no contributions); each of the three is
// named once in the run report with why.  With old files in the folder and "Tak" the old files
// of the three go in the same final step, so that the folder holds this month's DRA and nothing
// of the earlier run; with "Nie" every old file stays and nothing is written.
TEST_F(KeduRun, EachChosenFormEndsOnItsOwn) {
    XB_NEED_REFERENCE("kedu/kedu_5_6.xsd");
    const char* const forms[] = {"DRA", "RCA", "RZA", "RSA"};
    struct Case {
        const char* what;
        bool old_files;
        const char* answer;  // at the question about older files
    } cases[] = {{"no old files", false, ""}, {"Tak", true, "{Enter}"}, {"Nie", true, "{Right}{Enter}"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : forms) {
            fs::remove(file(f));
            if (c.old_files) std::ofstream(file(f)) << "old " << f;
        }
        g_reports.clear();
        g_kom3_lines.clear();
        if (std::string(c.what) == "Nie") {
            ASSERT_TRUE(run(std::string(kFourForms) + c.answer));
            for (const char* f : forms) EXPECT_EQ(read_all(file(f)), std::string("old ") + f);
            EXPECT_TRUE(g_reports.empty());
            EXPECT_TRUE(leftovers(out_).empty()) << ::testing::PrintToString(leftovers(out_));
            continue;
        }
        ASSERT_TRUE(run(std::string(kFourForms) + c.answer + kNoPayroll));
        EXPECT_EQ(written(), (std::vector<std::string>{"DRA.XML"}));
        const std::string dra = read_all(file("DRA"));
        EXPECT_EQ(validate(file("DRA")), "") << dra;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(dra, m, std::regex("<III>\\s*<p1>(\\d+)</p1>"))) << dra;
        EXPECT_EQ(m[1].str(), "0") << dra;
        EXPECT_NE(dra.find("<p37>0.00</p37>"), std::string::npos) << dra;
        EXPECT_TRUE(leftovers(out_).empty()) << ::testing::PrintToString(leftovers(out_));
        ASSERT_EQ(g_reports.size(), 1u) << ::testing::PrintToString(g_kom3_lines);
        const auto& rep = g_reports[0];
        const std::string fate = c.old_files ? ", poprzedni plik usunie`to" : "";
        const std::string nobody = "x`aden pracownik zakresu nie ma danych tego formularza";
        EXPECT_EQ(naming(rep, "RCA.XML"), (std::vector<std::string>{
                                              "Nie zapisano pliku RCA.XML" + fate + ": " + nobody +
                                              " (blok DDORCA)."}));
        EXPECT_EQ(naming(rep, "RZA.XML"), (std::vector<std::string>{
                                              "Nie zapisano pliku RZA.XML" + fate + ": " + nobody +
                                              " (blok DDORZA)."}));
        const auto rsa = naming(rep, "RSA.XML");
        ASSERT_EQ(rsa.size(), 1u) << ::testing::PrintToString(rep);
        EXPECT_EQ(rsa[0].rfind("Nie zapisano pliku RSA.XML" + fate +
                                   ": formularz zatrzymany w bloku DDORSA (Prac.nr: ",
                               0),
                  0u)
            << rsa[0];
        EXPECT_EQ(naming(rep, "DRA.XML"),
                  (std::vector<std::string>{"Zapisano w katalogu " + out_.string() + ": DRA.XML."}));
        EXPECT_EQ(rep.back(), "Zapisano w katalogu " + out_.string() + ": DRA.XML.");
        // RSA stopped in its block: its document's work table went with it.
        EXPECT_EQ(work_tables(), std::vector<std::string>{});
    }
}

// Runs for months without payroll (December 2026, after the archive's end, and December 2023,
// before the first employees' payroll of the demo), DRA, RCA, RZA and RSA with both answers
// about dismissed employees: every line of the run report that speaks of an employee names him
// by his number (no rule runs past the last employee), and the completed run leaves none of its
// work tables behind.
TEST_F(KeduRun, MonthsWithoutPayrollNameEveryEmployeeAndLeaveNoWorkTables) {
    const std::string forms = "{Enter}{Ins}{Down}{Ins}{Down}{Ins}{Down}{Ins}{Enter}{Enter}";
    struct Case {
        const char* month;
        const char* dismissed;
    } cases[] = {{"{Up*6}{Enter}", "{Enter}"},
                 {"{Up*6}{Enter}", "{Right}{Enter}"},
                 {"{PgDn*3}{Up*6}{Enter}", "{Enter}"},
                 {"{PgDn*3}{Up*6}{Enter}", "{Right}{Enter}"}};
    const std::regex about("(pracownika nr|Prac\\.nr|pracownika o nr): *\"?(.)");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.month) + c.dismissed);
        for (const auto& e : fs::directory_iterator(out_)) fs::remove(e.path());
        g_reports.clear();
        ASSERT_TRUE(run(forms + c.month + "{Enter}" + c.dismissed + "{Enter}"));
        ASSERT_EQ(g_reports.size(), 1u);
        for (const auto& l : g_reports[0]) {
            std::smatch m;
            if (!std::regex_search(l, m, about)) continue;
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(m[2].str()[0]))) << l;
        }
        EXPECT_NE(written(), std::vector<std::string>{}) << ::testing::PrintToString(g_reports);
        EXPECT_EQ(work_tables(), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// A document the insurer's schema refuses (RCA through a template with a wrong element name)
// ends its form only: DRA and RSA of the same run replace their old files and are valid, RCA's
// old file goes ("Tak"), and the run report names RCA's faults and, once, the form not written.
TEST_F(KeduRun, ADocumentTheSchemaRefusesEndsOnlyItsForm) {
    XB_NEED_REFERENCE("kedu/kedu_5_6.xsd");
    const fs::path tmpl = fs::path(inst()) / "XML" / "RCA.XML";
    std::string bad = read_all(tmpl);
    const std::string ii = "<blok wezel=\"DIPL\" element=\"II\"";
    bad.replace(bad.find(ii), ii.size(), "<blok wezel=\"DIPL\" element=\"IIB\"");
    std::ofstream(tmpl, std::ios::binary) << bad;
    for (const char* f : {"DRA", "RCA", "RSA"}) std::ofstream(file(f)) << "old " << f;
    ASSERT_TRUE(run(std::string(kThreeForms) + "{Down}{Enter}{Enter}{Enter}{Right}{Enter}{Enter}"));
    EXPECT_EQ(written(), (std::vector<std::string>{"DRA.XML", "RSA.XML"}));
    for (const char* f : {"DRA", "RSA"}) {
        EXPECT_NE(read_all(file(f)), std::string("old ") + f);
        EXPECT_EQ(validate(file(f)), "") << f;
    }
    EXPECT_TRUE(leftovers(out_).empty()) << ::testing::PrintToString(leftovers(out_));
    ASSERT_EQ(g_reports.size(), 1u);
    const auto rca = naming(g_reports[0], "RCA.XML");
    ASSERT_EQ(rca.size(), 2u) << ::testing::PrintToString(g_reports);
    EXPECT_EQ(rca[0], "Schemat KEDU odrzuca plik RCA.XML:");
    EXPECT_EQ(rca[1], "Nie zapisano pliku RCA.XML, poprzedni plik usunie`to: schemat KEDU go odrzuca.");
    size_t faults = 0;
    for (const auto& l : g_reports[0]) faults += l.rfind("  RCA, element IIB: ", 0) == 0;
    EXPECT_EQ(faults, 1u) << ::testing::PrintToString(g_reports);
    EXPECT_EQ(g_reports[0].back(), "Zapisano w katalogu " + out_.string() + ": DRA.XML, RSA.XML.");
}

}  // namespace
