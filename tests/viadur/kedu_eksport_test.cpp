// The monthly declarations from the menu entry PISZKEDU to the files, over the demo company on
// the virtual console: the forms chosen in the form menu, each employee range of the range
// dialog, the months and questions of the driver; the files are compared with golden files and
// validated against the insurer's schema; the refusals of archive months, the form-choice rules
// and the payroll-list steps.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kom3_lines.h"
#include "piszxml_eksport.h"
#include "scoped_function.h"
#include "screens_fixture.h"
#include "xb/con/console.h"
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

// xmllint's verdict on a file: "" when valid, else what it says.
std::string validate(const fs::path& file) {
    std::string schema = std::string(XB_SOURCE_DIR) + "/../shared/kedu/kedu_5_6-offline.xsd";
    std::string err = file.string() + ".err";
    std::string cmd = "xmllint --noout --nonet --schema '" + schema + "' '" + file.string() +
                      "' 2>'" + err + "'";
    int rc = std::system(cmd.c_str());
    if (rc == 0) return "";
    std::string msg = read_all(err);
    return msg.empty() ? "xmllint exit " + std::to_string(rc) : msg;
}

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
        if (!xb::function_exists("ZAKRES"))
            xb::register_function("ZAKRES", [](xb::Args& a) {
                int k = xb::con::inkey(0);
                a.set_ref(0, xb::Value(k == 13 ? 1 : 0));
                return xb::Value();
            });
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
    ASSERT_TRUE(run("{Enter}{Down}{Ins}{Down}{Ins}{Down}{Down}{Ins}{Enter}{Enter}{Down}{Enter}"
                    "{Enter}{Right}{Enter}{Enter}"));
    EXPECT_EQ(written(), (std::vector<std::string>{"DRA.XML", "RCA.XML", "RSA.XML"}))
        << ::testing::PrintToString(g_reports) << ::testing::PrintToString(g_kom3_lines);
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
    static int text_runs = 0;
    {
        ScopedFunction piszkd("PISZKD", [](xb::Args&) {
            ++text_runs;
            return xb::Value();
        });
        ASSERT_TRUE(run(""));
        EXPECT_EQ(text_runs, 1);
    }
    if (xb::find_function("PISZKD") == nullptr) {
        ASSERT_TRUE(run(""));
        ASSERT_EQ(g_kom3_lines.size(), 1u);
        EXPECT_EQ(g_kom3_lines[0][0], "Funkcja PISZKD() nie jest jeszcze doste`pna");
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
