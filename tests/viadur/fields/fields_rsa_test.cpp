// RSA and RGA row values: CZYT_RSA over rows of the RSA work table, the insurance-title parts of
// a row, SUMA_RNA, OKR_PR_GOR, CZY_WCHODZI and SPRAWDZ_MODY.
#include <filesystem>
#include <fstream>

#include "sources/daj_rsa.h"
#include "fields_fixture.h"
#include "fields/funkcje_rsa.h"
#include "kom3_lines.h"
#include "scoped_function.h"
#include "xb/workarea.h"

namespace resolver_test {
namespace {

using viadurtest::day;
using viadurtest::g_kom3_lines;
using viadurtest::lines_kom3;
using xbtest::ScopedFunction;

class RsaRows : public FieldsTest {
  protected:
    void field_rows() override {
        field("620002").table("TMP_RSA", "KOD_S").proc("CZYT_RSA()");
        field("620003").table("TMP_RSA", "DATA_OD").proc("CZYT_RSA()");
        field("620005").table("TMP_RSA", "kod_c ").proc("CZYT_RSA()");
        field("620006").table("TMP_RSA", "L_DNI").proc("CZYT_RSA()");
        field("620008").table("TMP_RSA", "KWOTA").proc("CZYT_RSA()");
        field("620009").table("TMP_RSA", "PODSTAWA").proc("CZYT_RSA()");
        field("620010").proc("CZYT_RSA()");
        field("620101").proc("CZYT_RSA(1)");
        field("620102").proc("CZYT_RSA(2)");
        field("620103").proc("CZYT_RSA(3)");
        field("930017").table("TMP_RSA", "KOD_S").proc("CZYT_RSA()");
        field("930018").table("TMP_RSA", "DATA_OD").proc("CZYT_RSA()");
        field("930020").table("TMP_RSA", "DATA_DO").proc("CZYT_RSA()");
        field("930008").proc("OKR_PR_GOR()");
        field("930009").table("KDR_ZATR", "DATA_OD").proc("OKR_PR_GOR()");
        field("930010").proc("OKR_PR_GOR()");
        field("050014").table("KDR_ZATR", "KOD_TYT").dict("T  ", "SK");
        field("050017").proc("'0'");
        field("050018").proc("'1'");
        field("050114").proc("'041100'");
        field("050117").proc("'2'");
        field("050118").proc("'3'");
    }
    void rows() override {
        FieldsTest::rows();
        ctx().append("KEDUFORM", {{{"zn_form", xb::Value("RGA ")},
                                   {"kolej_blok", xb::Value(3)},
                                   {"zn_blok", xb::Value("DDORGA")}}});
        ctx().append("KEDUBXML", {{{"zn_blok", xb::Value("DDORGA")}}});
        auto c = ctx();
        c.write("MAIN", {{{"nr_prac", xb::Value(emp(1))},
                          {"nazwisko", xb::Value("Nowak")},
                          {"imie", xb::Value("Jan")},
                          {"status", xb::Value(1)},
                          {"data_zatr", day(2024, 4, 10)}},
                         {{"nr_prac", xb::Value(emp(2))},
                          {"nazwisko", xb::Value("Lis")},
                          {"imie", xb::Value("Ewa")},
                          {"status", xb::Value(0)},
                          {"data_zatr", day(2020, 1, 1)},
                          {"data_zwol", day(2024, 4, 20)}},
                         {{"nr_prac", xb::Value(emp(3))},
                          {"nazwisko", xb::Value("Kot")},
                          {"imie", xb::Value("Adam")},
                          {"status", xb::Value(1)},
                          {"data_zatr", day(2019, 1, 1)}}});
        c.write("KDR_ZATR", {{{"nr_prac", xb::Value(emp(1))},
                              {"kod_tyt", xb::Value("T01")},
                              {"data_od", day(2023, 5, 5)}},
                             {{"nr_prac", xb::Value(emp(2))}, {"data_od", day(2024, 4, 17)}},
                             {{"nr_prac", xb::Value(emp(3))}}});
    }
    void SetUp() override {
        FieldsTest::SetUp();
        g_kom3_lines.clear();
        ASSERT_TRUE(viadur::rob_rsa());
    }

    struct RsaRow {
        const char* kod_s;
        xb::Value od, do_;
        int dni;
        const char* kod_c;
        double kwota;
        const char* rodz_um;
        const char* kod_tyt;
    };
    // Appends the rows to tmp_rsa (emptied first) and stands it on the first.
    void rsa(const std::vector<RsaRow>& rows) {
        xb::WorkArea& t = *xb::find_area("tmp_rsa");
        t.zap();
        for (const auto& r : rows) {
            t.append_blank();
            t.put("KOD_S", xb::Value(r.kod_s));
            t.put("DATA_OD", r.od);
            t.put("DATA_DO", r.do_);
            t.put("L_DNI", xb::Value(r.dni));
            t.put("KOD_C", xb::Value(r.kod_c));
            t.put("KWOTA", xb::Value(r.kwota, 2));
            t.put("RODZ_UM", xb::Value(r.rodz_um));
            t.put("KOD_TYT", xb::Value(r.kod_tyt));
        }
        t.commit();
        t.go_top();
    }
    void row(int n) { xb::find_area("tmp_rsa")->go_to(uint32_t(n)); }
};

TEST_F(RsaRows, FieldsOfTheRowBeingWritten) {
    rsa({{"313", day(2024, 4, 2), day(2024, 4, 9), 8, "a1", 0, "0", ""},
         {"220", day(2024, 4, 2), day(2024, 4, 9), 0, "12", 150, "0", ""},
         {"331", day(2024, 4, 10), day(2024, 4, 12), 3, "12", 120.5, "0", ""},
         {"3", day(2024, 4, 20), day(2024, 4, 20), 1, "", 0, "0", ""}});
    struct Case {
        const char* form;
        int row;
        const char* expr;
        const char* expected;
    };
    const Case cases[] = {
        {"DDORSA", 1, "DAJ('620002')", "C:\"313\""},
        {"DDORSA", 1, "DAJ('620003')", "D:2024-04-02"},
        {"DDORSA", 1, "DAJ('620006')", "N:8"},
        {"DDORSA", 1, "DAJ('620008')", "C:\"\""},  // an amount of 0 is left out
        {"DDORSA", 2, "DAJ('620008')", "N:150.00"},
        {"DDORSA", 2, "DAJ('620006')", "C:\"\""},  // no days
        {"DDORSA", 2, "DAJ('620005')", "C:\"\""},  // the payment code of a "220" row
        {"DDORSA", 3, "DAJ('620005')", "C:\"12\""},
        {"DDORSA", 4, "DAJ('620002')", "C:\"3  \""},
        // The RGA block reads only RGA rows, and only its break fields.
        {"DDORGA", 4, "DAJ('930017')", "C:\"3  \""},
        {"DDORGA", 4, "DAJ('930018')", "D:2024-04-20"},
        {"DDORGA", 3, "DAJ('930017')", "C:\"\""},
        {"DDORGA", 3, "DAJ('930018')", "D:"},
        {"DDORGA", 4, "DAJ('930020')", "D:"},
        {"DDORGA", 3, "DAJ('620008')", "N:0"},
        // Any other form: the empty value of the field's type.
        {"DDORCA", 3, "DAJ('620003')", "D:"},
        {"DDORCA", 3, "DAJ('620006')", "N:0"},
        {"DDORCA", 3, "DAJ('620002')", "C:\"\""},
    };
    for (const auto& c : cases) {
        in_block(c.form);
        row(c.row);
        EXPECT_EQ(eval(c.expr), c.expected) << c.form << " row " << c.row << " " << c.expr;
        EXPECT_EQ(xb::find_area("tmp_rsa")->recno(), uint32_t(c.row));  // the row is not moved
    }
    EXPECT_TRUE(report().empty());
}

TEST_F(RsaRows, TitlePartsOfARow) {
    rsa({{"313", day(2024, 4, 2), day(2024, 4, 9), 8, "", 0, "0", "0110"},
         {"331", day(2024, 4, 2), day(2024, 4, 9), 8, "", 0, "1", ""},
         {"331", day(2024, 4, 2), day(2024, 4, 9), 8, "", 0, "0", ""}});
    in_block("DDORSA");
    employee(1);
    struct Case {
        int row;
        const char* id;
        const char* expected;
    };
    const Case cases[] = {
        // A title code of its own; the pension right and disability level of the titles.
        {1, "620101", "C:\"0110\""},
        {1, "620102", "C:\"0\""},
        {1, "620103", "C:\"1\""},
        // The second title (contract kind "1"), else the first.
        {2, "620101", "C:\"041100\""},
        {2, "620102", "C:\"2\""},
        {2, "620103", "C:\"3\""},
        {3, "620101", "C:\"011000\""},
        {3, "620102", "C:\"0\""},
    };
    for (const auto& c : cases) {
        row(c.row);
        EXPECT_EQ(eval(std::string("TRIM(DAJ('") + c.id + "'))"), c.expected)
            << c.row << " " << c.id;
    }
    // A part other than 1 to 3 seeks nothing; kedudane stays on the row being written.
    row(3);
    for (const char* part : {"4", "0", "1.5", "-1"}) {
        on_row("620010");
        uint32_t rec = xb::find_area("kedudane")->recno();
        EXPECT_EQ(eval(std::string("CZYT_RSA(") + part + ")"), "C:\"\"") << part;
        EXPECT_EQ(xb::find_area("kedudane")->recno(), rec);
    }
    on_row("620010");
    uint32_t rec = xb::find_area("kedudane")->recno();
    EXPECT_EQ(eval("CZYT_RSA(2)"), "C:\"0\"");
    EXPECT_EQ(xb::find_area("kedudane")->recno(), rec);
}

TEST_F(RsaRows, AFieldTheTableDoesNotHaveIsReportedOnce) {
    rsa({{"313", day(2024, 4, 2), day(2024, 4, 9), 8, "", 10, "0", ""}});
    in_block("DDORSA");
    EXPECT_EQ(eval("DAJ('620009')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('620009')"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('620010')"), "C:\"\"");  // no field named at all
    std::vector<std::string> lines = report();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Pole 620009: brak pola PODSTAWA w zbiorze RSA"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("Prac.nr: 1 Nowak J. "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Pole 620010: nie wskazano pola"), std::string::npos) << lines[1];
    // Without the work table (it could not be made) the field is empty and told.
    xb::select_area("tmp_rsa");
    xb::close_area();
    EXPECT_EQ(eval("DAJ('620008')"), "C:\"\"");
    EXPECT_NE(report().back().find("brak otwartego zbioru RSA"), std::string::npos);
}

TEST_F(RsaRows, RunningSumOfTheRnaComponents) {
    EXPECT_EQ(eval("SUMA_RNA()"), "N:0");
    xb::Frame f;
    xb::declare_private("_suma_sklad", xb::Value(1234.5, 2));
    EXPECT_EQ(eval("SUMA_RNA()"), "N:1234.50");
    EXPECT_EQ(eval("SUMA_RNA()"), "N:1234.50");  // not reset
}

TEST_F(RsaRows, MiningWorkPeriodOfTheArchiveMonth) {
    struct Case {
        int employee;
        const char* id;
        const char* expected;
    };
    const Case cases[] = {
        // Unlinked start: the employment start within April 2024, else the first day.
        {1, "930008", "D:2024-04-10"},
        {2, "930008", "D:2024-04-01"},
        // Linked end: a date of another month becomes the last day, one of the month stays.
        {1, "930009", "D:2024-04-30"},
        {2, "930009", "D:2024-04-17"},
        // An empty linked date: the employment end within the month, else the last day.
        {3, "930009", "D:2024-04-30"},
        {1, "930010", "D:"},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        EXPECT_EQ(eval(std::string("DAJ('") + c.id + "')"), c.expected) << c.employee << c.id;
    }
    // Without its link the end falls back to data_zwol (employee 2 left on the 20th).
    xb::WorkArea& kd = *xb::find_area("kedudane");
    ASSERT_TRUE(kd.seek(xb::Value("930009")));
    ASSERT_TRUE(kd.rlock());
    kd.put("n_bazy", xb::Value(""));
    kd.put("n_pola", xb::Value(""));
    kd.unlock_all();
    employee(2);
    EXPECT_EQ(eval("DAJ('930009')"), "D:2024-04-20");
    employee(3);
    EXPECT_EQ(eval("DAJ('930009')"), "D:2024-04-30");
    // A link to a value of another type gives that value unchanged.
    ASSERT_TRUE(kd.rlock());
    kd.put("n_bazy", xb::Value("KDR_ZATR"));
    kd.put("n_pola", xb::Value("KOD_TYT"));
    kd.unlock_all();
    employee(1);
    EXPECT_EQ(eval("DAJ('930009')"), "C:\"T01\"");
}

TEST_F(RsaRows, WhetherTheTableHoldsRgaRows) {
    xb::WorkArea& t = *xb::find_area("tmp_rsa");
    xb::select_area("main");
    EXPECT_EQ(eval("CZY_WCHODZI(.T.)"), "L:.T.");  // empty
    EXPECT_EQ(eval("CZY_WCHODZI(.F.)"), "L:.F.");
    rsa({{"313", day(2024, 4, 2), day(2024, 4, 9), 8, "", 0, "0", ""},
         {"111", day(2024, 4, 3), day(2024, 4, 5), 3, "", 0, " ", ""}});
    row(2);
    EXPECT_EQ(eval("CZY_WCHODZI(.T.)"), "L:.T.");
    EXPECT_EQ(t.recno(), 1u);
    rsa({{"313", day(2024, 4, 2), day(2024, 4, 9), 8, "", 0, "0", ""},
         {" 3 ", day(2024, 4, 20), day(2024, 4, 20), 1, "", 0, " ", ""},
         {"111", day(2024, 4, 3), day(2024, 4, 5), 3, "", 0, " ", ""}});
    row(3);
    EXPECT_EQ(eval("CZY_WCHODZI(.T.)"), "L:.F.");
    EXPECT_EQ(t.recno(), 1u);
    EXPECT_EQ(eval("CZY_WCHODZI(.F.)"), "L:.T.");
    EXPECT_EQ(xb::current_area_number(), xb::area_number("main"));
    // Without the table there is no RGA row.
    xb::select_area("tmp_rsa");
    xb::close_area();
    EXPECT_EQ(eval("CZY_WCHODZI(.T.)"), "L:.T.");
    EXPECT_EQ(eval("CZY_WCHODZI(.F.)"), "L:.F.");
}

TEST_F(RsaRows, PersonnelAndBenefitsProgramsInstalled) {
    ScopedFunction kom3("KOM3", lines_kom3);
    static std::string g_exe;
    ScopedFunction exename("EXENAME", [](xb::Args&) { return xb::Value(g_exe); });
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "prog");
    auto touch = [](const fs::path& p) { std::ofstream(p.string()) << ""; };
    for (const char* f : {"torva.exe", "TORVA.DBC", "QEB.EXE", "qeb.dbc"}) touch(dir_ / "prog" / f);
    std::string ext = xb::call("MEMORXPF").as_text();
    // The memory files only in the program folder: the current directory lacks them.
    touch(dir_ / "prog" / ("TORVA" + ext));
    touch(dir_ / "prog" / ("QEB" + ext));
    g_exe = (dir_ / "prog").string() + "\\viadur.exe";
    EXPECT_EQ(eval("SPRAWDZ_MODY()"), "L:.F.");
    ASSERT_EQ(g_kom3_lines.size(), 1u);
    EXPECT_EQ(g_kom3_lines[0],
              (std::vector<std::string>{"Do wygenerowania pliko`w KEDU dla ",
                                        "deklaracji RSA konieczne jest zainstalowanie",
                                        "modul`o`w \"TORVA\" oraz \"BENVORA\"!"}));
    touch(dir_ / ("torva" + ext));
    touch(dir_ / ("QEB" + ext));
    EXPECT_EQ(eval("SPRAWDZ_MODY()"), "L:.T.");
    EXPECT_EQ(g_kom3_lines.size(), 1u);
    // A program file of another name keeps its name in the folder: nothing is found.
    g_exe = (dir_ / "prog").string() + "\\KADRY.EXE";
    EXPECT_EQ(eval("SPRAWDZ_MODY()"), "L:.F.");
    // A missing benefits program.
    g_exe = (dir_ / "prog").string() + "/VIADUR.EXE";
    EXPECT_EQ(eval("SPRAWDZ_MODY()"), "L:.T.");
    fs::remove(dir_ / "prog" / "qeb.dbc");
    EXPECT_EQ(eval("SPRAWDZ_MODY()"), "L:.F.");
    EXPECT_EQ(g_kom3_lines.size(), 3u);
}

}  // namespace
}  // namespace resolver_test
