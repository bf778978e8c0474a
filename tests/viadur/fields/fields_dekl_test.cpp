// Run services of the declaration exports: the identifier's forms and its entry on the virtual
// console (DAJ_NUMER), the replacing of old output files in XML and text mode (USUN_DEKL), and
// NUMER_STRONY.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fields_fixture.h"
#include "xb/con/console.h"
#include "kom3_lines.h"
#include "scoped_function.h"
#include "xb/con/virtual.h"

namespace resolver_test {
namespace {

using viadurtest::g_kom3_lines;
using viadurtest::lines_kom3;
using xbtest::ScopedFunction;
namespace fs = std::filesystem;

class Identifier : public FieldsTest {
  protected:
    void SetUp() override {
        FieldsTest::SetUp();
        xb::declare_private("kedu_ident", xb::Value(1));
    }
};

TEST_F(Identifier, FormsOfTheResult) {
    xb::set_var("kedu_ident", xb::Value(7));
    struct Case {
        const char* expr;
        const char* expected;
    };
    const Case cases[] = {
        {"DAJ_NUMER(.F.)", "N:7"},
        {"DAJ_NUMER()", "N:7"},
        {"DAJ_NUMER(.F.,,,0)", "N:7"},
        {"DAJ_NUMER(.F.,,,1)", "C:\"07\""},
        {"DAJ_NUMER(.F.,,,2)", "C:\"2024-04\""},
        {"DAJ_NUMER(.F.,,.T.,2)", "C:\"2024-04\""},
        {"DAJ_NUMER(.F.,,,1.5)", "C:\"2024-04\""},
        {"DAJ_NUMER(.F.,,,3)", "N:7"},
        {"DAJ_NUMER(.F.,,,-1)", "N:7"},
        {"DAJ_NUMER(.F.,,,'1')", "N:7"},
        {"DAJ_NUMER('tak',,,1)", "C:\"07\""},  // not a logical: no entry
        {"NUMER_STRONY()", "N:1"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    xb::set_var("kedu_ident", xb::Value(12));
    EXPECT_EQ(eval("DAJ_NUMER(.F.,,,1)"), "C:\"12\"");
    xb::set_var("kedu_mies", xb::Value(suite::month_value(2019, 1)));
    EXPECT_EQ(eval("DAJ_NUMER(.F.,,,2)"), "C:\"2019-01\"");
}

// The entry's window as it waits for the number (a fresh console each time: a key script that
// runs out leaves the window on the screen).
struct Waiting {
    xb::con::VirtualConsole vc;
    std::string error;
    explicit Waiting(const std::string& expr) {
        vc.keys("{Ctrl+Y}");
        try {
            xb::eval_text(expr);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    int left() const { return int(vc.row_text(13).find_first_not_of(' ')); }
};

TEST_F(Identifier, EnteredInAWindow) {
    {
        Waiting w("DAJ_NUMER(.T.)");
        EXPECT_NE(w.error.find("key script exhausted"), std::string::npos);
        EXPECT_EQ(w.vc.find("Wprowad").first, 12);
        EXPECT_EQ(w.vc.find("Identyfikator raportu:"), std::make_pair(14, 25));
        EXPECT_NE(w.vc.row_text(14).find(" 042024"), std::string::npos) << w.vc.row_text(14);
        EXPECT_EQ(w.left(), 23);
    }
    {
        // A report name widens the window by two columns on each side.
        Waiting w("DAJ_NUMER(.T., 'RCA')");
        EXPECT_EQ(w.vc.find("Identyfikator raportu RCA:"), std::make_pair(14, 23));
        EXPECT_EQ(w.left(), 21);
    }
    {
        // An annual declaration shows the year alone.
        Waiting w("DAJ_NUMER(.T.,, .T.)");
        std::string row = w.vc.row_text(14);
        EXPECT_EQ(row.find("042024"), std::string::npos) << row;
        EXPECT_NE(row.find(" 2024"), std::string::npos) << row;
    }
    xb::set_var("kedu_ident", xb::Value(1));
    xb::con::VirtualConsole vc;
    std::string before = vc.text();
    vc.keys("{Ctrl+Y}5{Esc}");
    EXPECT_EQ(eval("DAJ_NUMER(.T.)"), "N:1");  // Esc: as it was
    vc.keys("{Ctrl+Y}7{Enter}");
    EXPECT_EQ(eval("DAJ_NUMER(.T.,,,1)"), "C:\"07\"");
    EXPECT_EQ(eval("kedu_ident"), "N:7");
    EXPECT_EQ(vc.text(), before);  // the window is closed again
    vc.keys("{Ctrl+Y}4{Esc}");
    EXPECT_EQ(eval("DAJ_NUMER(.T.)"), "N:7");
    // 0 is refused: the entry stays open until a number from 1 is given.
    g_message_texts.clear();
    vc.keys("{Ctrl+Y}0{Enter}{Home}{Ctrl+Y}3{Enter}");
    EXPECT_EQ(eval("DAJ_NUMER(.T.)"), "N:3");
    ASSERT_EQ(g_message_texts.size(), 1u);
    EXPECT_EQ(g_message_texts[0], "Identyfikator raportu musi byc` wie`kszy od zera !");
    EXPECT_EQ(vc.pending(), 0u);
}

struct Question {
    bool asked = false;
    bool default_yes = false;
    std::string text;
    std::vector<std::string> lines;
};
Question g_question;
bool g_reply = true;
bool g_escape = false;  // the question is left with Esc (the suite's question then says yes)
xb::Value recording_decyzja(xb::Args& a) {
    xb::con::set_last_key(g_escape ? 27 : 13);
    g_question.asked = true;
    g_question.default_yes = a[0].is_logical() && a[0].logical();
    g_question.text = a[1].as_text();
    g_question.lines.clear();
    if (a[4].is_array())
        for (const auto& v : a[4].arr()->items) g_question.lines.push_back(v.as_text());
    return xb::Value(g_reply);
}

class OldFiles : public FieldsTest {
  protected:
    void SetUp() override {
        FieldsTest::SetUp();
        fns_.replace("DECYZJA", recording_decyzja);
        g_question = {};
        g_reply = true;
        g_escape = false;
        g_message_texts.clear();
        xb::declare_private("kdu_xml", xb::Value(true));
        xb::declare_private("kdu_dir", xb::Value("c:\\kedu  "));
        xb::declare_private("kdu_file", xb::Value("kedu.kdu  "));
    }
    static void touch(const std::string& name) { std::ofstream(name) << "x"; }
    static bool exists(const std::string& name) { return fs::exists(name); }
    // USUN_DEKL with the chosen forms; XML mode passes all eleven names, text mode three.
    xb::Value usun(const std::vector<const char*>& chosen) {
        std::vector<xb::Value> wybor;
        for (const char* f : chosen) wybor.emplace_back(f);
        std::vector<xb::Value> args{xb::Value::array(wybor), xb::Value("kedu.kdu")};
        bool xml = xb::get_var("kdu_xml").logical();
        for (const char* f : {"DRA", "RCA", "RSA", "RPA", "RZA", "ZWUA", "ZIUA", "ZUA", "ZZA"}) {
            args.emplace_back(std::string(f) + ".XML");
            if (!xml) break;
        }
        xb::Args a(args);
        return xb::call("USUN_DEKL", a);
    }
};

// The question lists the chosen forms' files that exist, under the folder as it is on disk (its
// case, its own separators); a yes only agrees: the files are replaced when the run has
// completed, so they are all still there.
TEST_F(OldFiles, XmlModeListsTheChosenFormsFilesAndOnlyAsks) {
    const std::string folder = fs::current_path().string() + "/Deklaracje";
    xb::set_var("kdu_dir", xb::Value(folder + "  "));
    touch("RCA.XML");
    touch("DRA.XML");
    touch("kedu.kdu");
    EXPECT_TRUE(usun({"RCA"}).logical());
    EXPECT_TRUE(g_question.asked);
    EXPECT_TRUE(g_question.default_yes);
    EXPECT_EQ(g_question.text, "Czy zasta`pic` istnieja`cy plik ?");
    EXPECT_EQ(g_question.lines, (std::vector<std::string>{"W kartotece " + folder,
                                                          "istnieje plik o nazwie", "RCA.XML"}));
    EXPECT_TRUE(exists("RCA.XML"));
    EXPECT_TRUE(exists("DRA.XML"));
    EXPECT_TRUE(exists("kedu.kdu"));  // the transfer file is the text writer's

    // Several files: the plural texts, in the forms' order.
    touch("ZZA.XML");
    touch("RSA.XML");
    EXPECT_TRUE(usun({"ZZA", "RCA", "RSA", "DRA"}).logical());
    EXPECT_EQ(g_question.text, "Czy zasta`pic` istnieja`ce pliki ?");
    EXPECT_EQ(g_question.lines, (std::vector<std::string>{"W kartotece " + folder,
                                                          "istnieja` pliki o nazwach:", "DRA.XML",
                                                          "RCA.XML", "RSA.XML", "ZZA.XML"}));
    for (const char* f : {"DRA.XML", "RCA.XML", "RSA.XML", "ZZA.XML"}) EXPECT_TRUE(exists(f)) << f;
    for (const char* f : {"DRA.XML", "RCA.XML", "RSA.XML", "ZZA.XML"}) fs::remove(f);

    // Nothing chosen exists, or a symbol in lower case: no question.
    g_question = {};
    touch("RPA.XML");
    EXPECT_TRUE(usun({"RCA", "RZA"}).logical());
    EXPECT_TRUE(usun({"rpa"}).logical());
    EXPECT_FALSE(g_question.asked);
    EXPECT_TRUE(exists("RPA.XML"));
}

// The transfer file is named as the parameter holds it ("kedu.kdu", not in capitals); an empty
// folder is the current one, named by nothing.
TEST_F(OldFiles, TextModeAsksAboutTheTransferFileAndDra) {
    xb::set_var("kdu_xml", xb::Value(false));
    touch("RCA.XML");
    EXPECT_TRUE(usun({"RCA"}).logical());  // no transfer file, DRA not chosen
    EXPECT_FALSE(g_question.asked);
    touch("kedu.kdu");
    touch("DRA.XML");
    xb::set_var("kdu_dir", xb::Value(""));
    EXPECT_TRUE(usun({"DRA", "RCA"}).logical());
    EXPECT_EQ(g_question.text, "Czy zasta`pic` istnieja`ce pliki ?");
    EXPECT_EQ(g_question.lines,
              (std::vector<std::string>{"W kartotece ", "istnieja` pliki o nazwach:", "kedu.kdu",
                                        "DRA.XML"}));
    EXPECT_TRUE(exists("kedu.kdu"));
    EXPECT_TRUE(exists("DRA.XML"));
    fs::remove("DRA.XML");
    EXPECT_TRUE(usun({"RCA"}).logical());
    EXPECT_EQ(g_question.lines,
              (std::vector<std::string>{"W kartotece ", "istnieje plik o nazwie", "kedu.kdu"}));
    EXPECT_TRUE(exists("kedu.kdu"));
    // Esc at the question: no, without the hint (the driver tells that the run was given up).
    g_question = {};
    g_message_texts.clear();
    g_escape = true;
    EXPECT_FALSE(usun({"RCA"}).logical());
    EXPECT_TRUE(g_question.asked);
    EXPECT_TRUE(g_message_texts.empty());
}

// Declining erases nothing; the hint names what the parameter screen lets change: the folder of
// the XML files (their names are the forms' own), the transfer file's name in the text mode.
TEST_F(OldFiles, DecliningErasesNothing) {
    touch("RCA.XML");
    g_reply = false;
    EXPECT_FALSE(usun({"RCA"}).logical());
    EXPECT_TRUE(exists("RCA.XML"));
    EXPECT_EQ(g_message_texts,
              (std::vector<std::string>{"Zmien` katalog dla pliko`w XML w edycji parametro`w programu."}));
    g_message_texts.clear();
    xb::set_var("kdu_xml", xb::Value(false));
    touch("kedu.kdu");
    EXPECT_FALSE(usun({"RCA"}).logical());
    EXPECT_TRUE(exists("kedu.kdu"));
    EXPECT_EQ(g_message_texts,
              (std::vector<std::string>{"Zmien` nazwe` pliku w edycji parametro`w programu."}));
}

// A read-only old file cannot be replaced: the run stops before anything is written, and the
// message names it; nothing is changed.
TEST_F(OldFiles, AReadOnlyOldFileStopsTheRun) {
    ScopedFunction kom3("KOM3", lines_kom3);
    g_kom3_lines.clear();
    touch("RCA.XML");
    touch("RSA.XML");
    ASSERT_EQ(::chmod("RSA.XML", 0444), 0);
    EXPECT_FALSE(usun({"RCA", "RSA"}).logical());
    EXPECT_TRUE(exists("RCA.XML"));
    EXPECT_TRUE(exists("RSA.XML"));
    ASSERT_EQ(g_kom3_lines.size(), 1u);
    EXPECT_EQ(g_kom3_lines[0],
              (std::vector<std::string>{"Nie mox`na zasta`pic` pliku tylko do odczytu:", "RSA.XML",
                                        "Generowanie przerwano."}));
    ::chmod("RSA.XML", 0644);
}

}  // namespace
}  // namespace resolver_test
