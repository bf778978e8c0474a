// The NFZ contribution file over a small company built in code: the golden file (read back with
// Python's csv module), the document piece of the insured line, the payer line's totals against
// the lines, the ranges, the dialogs given up, a break, the unlinked form field, and the helpers
// NR_NFZ_GUS, SZUK_ZAM, WARTOSC and TEST_DISK.
//
// Employees (contribution / deductible part of March 2024):
//   1 Nowak   PESEL and NIP                 86.40 / 74.40
//   2 Lis     PESEL, identity card, passport 50.00 / 43.06
//   3 Kot     passport only                 1234567.89 / 1063099.46 (a million: written whole)
//   4 Sowa    PESEL and NIP                 50.00 / 0 (no line)
//   5 Kowal   nothing, street only in the registered address, a ";" in the city, no GUS code
//  12 Kozak   PESEL and NIP                 0 / 0.01
#include "ppk_nfz_files/nfz.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dialog_script.h"
#include "kom3_lines.h"
#include "ppk_fixture.h"
#include "ppk_nfz_files/nfz_pomoc.h"
#include "processes.h"
#include "scoped_function.h"
#include "xb/codepage.h"
#include "xb/path.h"

namespace ppk_test {
namespace {

class NfzFile : public PpkTest {
  protected:
    std::vector<Employee> employees() override {
        return {{1, "Nowak", "Jan", "W", 0, 0, "D01"},  {2, "Lis", "Ewa", " ", 0, 0, "D02"},
                {3, "Kot", "Adam", "R", 0, 0, "D01"},   {4, "Sowa", "Ola", "Z", 0, 0, "D02"},
                {5, "Kowal", "Piotr", "A", 0, 0, "D01"}, {12, "Kozak", "Marek", " ", 0, 0, "D02"}};
    }

    void SetUp() override {
        PpkTest::SetUp();
        auto c = ctx();
        struct P {
            int nr;
            const char *pesel, *nip, *dowod, *paszport, *ulica, *m_ulica, *miasto, *gus;
            int32_t ur;
            double skladka, obnizka;
        };
        const P people[] = {
            {1, "80010212345", "5260001246", "", "", "Dluga", "", "Warszawa", "1465011", jd(1980, 1, 2), 86.40, 74.40},
            {2, "90123112345", "", "ABC123456", "EP7654321", "Polna", "", "Radom", "1471011", jd(1990, 12, 31), 50, 43.06},
            {3, "", "", "", "EP1234567", "Krotka", "", "Opole", "1661011", 0, 1234567.89, 1063099.46},
            {4, "85071512345", "526-111-22-33", "", "", "Lesna", "", "Kielce", "2661011", 0, 50, 0},
            {5, "", "", "", "", "", "Zameldowania", "Bialy; Bor", "", 0, 10, 8.61},
            {12, "60010112345", "5260003344", "", "", "Sloneczna", "", "Lodz", "1061011", 0, 0, 0.01},
        };
        std::vector<Row> m2, ar;
        for (const auto& p : people) {
            m2.push_back({{"nr_prac", xb::Value(emp(p.nr))}, {"nr_pesel", xb::Value(p.pesel)},
                          {"nr_nip", xb::Value(p.nip)},       {"dowod", xb::Value(p.dowod)},
                          {"paszport", xb::Value(p.paszport)}, {"ulica", xb::Value(p.ulica)},
                          {"m_ulica", xb::Value(p.m_ulica)},   {"nr_domu", xb::Value("12A")},
                          {"nr_mieszk", xb::Value(p.nr == 1 ? "3" : "")},
                          {"kod", xb::Value("00-950")},        {"miasto", xb::Value(p.miasto)},
                          {"gus_gminy", xb::Value(p.gus)},     {"plec", xb::Value(p.nr == 2 ? "K" : "M")},
                          {"data_ur", xb::Value::date(p.ur)}});
            ar.push_back(archive(emp(p.nr), "C4 ", p.skladka));
            ar.push_back(archive(emp(p.nr), "H1 ", p.obnizka));
        }
        c.write("MAIN_2", m2);
        c.append("ARCHIW", ar);
        auto field = [](const char* id, const char* baza, const char* pole) {
            return Row{{"id_pola", xb::Value(id)}, {"rodzaj", xb::Value("KS")},
                       {"n_bazy", xb::Value(baza)}, {"n_pola", xb::Value(pole)}};
        };
        c.append("KEDUDANE",
                 {{{"id_pola", xb::Value("90  01")}, {"rodzaj", xb::Value("PL")}, {"kod_danej", xb::Value("C4 ")},
                   {"nazwa", xb::Value("Skladka zdrowotna")}},
                  {{"id_pola", xb::Value("90  02")}, {"rodzaj", xb::Value("PL")}, {"kod_danej", xb::Value("H1 ")},
                   {"nazwa", xb::Value("Skladka do odliczenia")}},
                  field("03---3", "MAIN_2", "DOWOD"), field("03---4", "MAIN_2", "PASZPORT"),
                  field("040011", "MAIN_2", "PLEC"), field("120004", "MAIN_2", "ULICA"),
                  field("120005", "MAIN_2", "NR_DOMU"), field("120006", "MAIN_2", "NR_MIESZK"),
                  field("120001", "MAIN_2", "KOD"), field("120002", "MAIN_2", "MIASTO"),
                  field("130004", "MAIN_2", "M_ULICA")});
        c.write("PRZEDS", {{{"przeds", xb::Value("    1")}, {"nazwa", xb::Value("Firma Sp. z o.o.")},
                            {"nip", xb::Value("5260001246")}, {"regon", xb::Value(" 012345678 ")},
                            {"ulica", xb::Value("Prosta")}, {"nr_d", xb::Value("5")}, {"nr_m", xb::Value("")},
                            {"kod", xb::Value("00-001")}, {"miasto", xb::Value("Warszawa")}}});
        c.write("KEDUZAKL", {{{"typ_plat", xb::Value("P")}, {"kod_plat", xb::Value("    1")},
                              {"kod_nfz", xb::Value("07R")}, {"gus_gminy", xb::Value("1465011")}}});
        xb::set_var("p_przds", xb::Value("    1"));
        script_ = std::make_unique<DialogScript>();
    }
    void TearDown() override {
        script_.reset();
        PpkTest::TearDown();
    }

    // Runs NFZ with the range keys (the real range dialog) and the scripted answers; the
    // file's bytes ("" when none was written).
    std::string run(const std::string& range_keys, std::vector<std::string> answers) {
        vc.keys(range_keys);
        g_log.clear();
        g_answers.assign(answers.begin(), answers.end());
        xb::call("NFZ");
        EXPECT_TRUE(g_answers.empty()) << "answers left: " << g_answers.size();
        EXPECT_EQ(vc.pending(), 0u);
        if (!logged("S:W pliku ")) return {};
        std::ifstream in(dir_ / g_name_returned, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    bool logged(const std::string& prefix) const {
        for (const auto& l : g_log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // The settlement and archive month, export number 2, the generation date, the hard disk,
    // the proposed name.
    static std::vector<std::string> dialogs() { return {"03.2024", "03.2024", "2", "15.04.2024", "1", "ok"}; }
    static std::vector<std::string> with_answer(const std::string& a) {
        auto d = dialogs();
        d.push_back(a);
        return d;
    }
    // Changes the KEDUDANE row of an id.
    void change_field(const char* id, const char* field, const xb::Value& v) {
        ASSERT_TRUE(suite::open_set("KEDUDANE", "S"));
        xb::WorkArea& w = xb::current_area();
        w.set_order(1);
        ASSERT_TRUE(w.seek(xb::Value(id)));
        ASSERT_TRUE(w.rlock());
        w.put(field, v);
        w.commit();
        w.unlock_all();
        suite::close_set("KEDUDANE");
    }

    std::unique_ptr<DialogScript> script_;
};

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t p = 0;
    for (size_t q; (q = s.find(sep, p)) != std::string::npos; p = q + 1) out.push_back(s.substr(p, q - p));
    out.push_back(s.substr(p));
    return out;
}
double amount(const std::string& s) {
    std::string t = s;
    for (char& c : t)
        if (c == ',') c = '.';
    return std::stod(t);
}

TEST_F(NfzFile, GoldenFileColumnsAndTotals) {
    std::string bytes = run("{Enter}", dialogs());
    ASSERT_FALSE(bytes.empty()) << ::testing::PrintToString(g_log);
    if (const char* out = std::getenv("XB_WRITE_GOLDEN"))
        std::ofstream(std::filesystem::path(out) / "nfz.sko", std::ios::binary) << readable(bytes);
    std::ifstream g(std::string(XB_TEST_DATA) + "/golden/nfz/nfz.sko", std::ios::binary);
    EXPECT_EQ(readable(bytes), std::string((std::istreambuf_iterator<char>(g)), {}));
    EXPECT_EQ(g_name_returned, "2024_03_2.sko");
    // "#1;1", the payer line (18 fields), one line of 17 per reported employee.
    std::vector<int> cols = csv_columns((dir_ / g_name_returned).string());
    EXPECT_EQ(cols, (std::vector<int>{2, 18, 17, 17, 17, 17, 17}));
    // The payer line's count and totals are those of the lines.
    std::vector<std::string> lines = split(bytes, '\n');
    std::vector<std::string> payer = split(lines[1].substr(0, lines[1].size() - 1), ';');
    double skladki = 0, obnizki = 0;
    int n = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::vector<std::string> f = split(lines[i].substr(0, lines[i].size() - 1), ';');
        skladki += amount(f[15]);
        obnizki += amount(f[16]);
        ++n;
    }
    EXPECT_EQ(payer[15], std::to_string(n));
    EXPECT_DOUBLE_EQ(amount(payer[16]), xb::round_dec(skladki, 2));
    EXPECT_DOUBLE_EQ(amount(payer[17]), xb::round_dec(obnizki, 2));
    // The employee without a GUS code was warned about; the ";" in a city was reported.
    EXPECT_TRUE(logged("M:Dla pracownika nr:     5"));
    EXPECT_TRUE(logged("S:W pliku 2024_03_2.sko zapisano dane 5 pracowniko`w."));
}

TEST_F(NfzFile, ReplacedCharactersAreReportedForWhatTheyAre) {
    // Nowak's city holds a line break; Kowal's a ";" (from the fixture).
    ASSERT_TRUE(suite::open_set("MAIN_2", "S"));
    xb::WorkArea& m2 = xb::current_area();
    for (m2.go_top(); !m2.eof() && m2.get("nr_prac").as_text() != emp(1); m2.skip(1)) {
    }
    ASSERT_FALSE(m2.eof());
    ASSERT_TRUE(m2.rlock());
    m2.put("miasto", xb::Value("War\r\nszawa"));
    m2.commit();
    m2.unlock_all();
    suite::close_set("MAIN_2");
    std::string bytes = run("{Enter}", dialogs());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(split(bytes, '\n').size(), 8u) << readable(bytes);  // 7 lines and the end
    EXPECT_NE(bytes.find(";War  szawa;"), std::string::npos);
    EXPECT_TRUE(viewed("Nowak J. miejscowos`c`: znak kon`ca wiersza zasta`piono spacja`."))
        << ::testing::PrintToString(g_viewed);
    EXPECT_FALSE(viewed("Nowak J. miejscowos`c`: znak ';'"));
    EXPECT_TRUE(viewed("Kowal P. miejscowos`c`: znak ';' zasta`piono przecinkiem."));
    EXPECT_FALSE(viewed("Kowal P. miejscowos`c`: znak kon`ca"));
}

TEST_F(NfzFile, MonthPickersStartAtTheWorkingMonth) {
    // Both months have no value yet: the real pickers open at the working date's month (April
    // 2024), and the proposed name carries it.
    script_->use_real("WYB_OKRESU");
    run("{Enter}{Enter}{Enter}", {"2", "15.04.2024", "1", "esc"});
    EXPECT_EQ(g_name_given, "2024_04_2");
}

TEST_F(NfzFile, DocumentPieceOfTheInsuredLine) {
    ASSERT_TRUE(suite::open_set("KEDUDANE | MAIN | MAIN_2 | SLOWNIK | ARCHIW | KEDUZAKL", "SSSSSS"));
    xb::select_area("main");
    xb::WorkArea& m = xb::current_area();
    m.set_order(1);
    m.set_relation(xb::area_number("main_2"), xb::Condition::from(xb::Value("Nr_prac")));
    xb::declare_private("Liczba_Rekordow", xb::Value(0));
    struct Case {
        int nr;
        const char* piece;  // fields 1 to 4
    } cases[] = {
        {1, "#3;80010212345;526-000-12-46;0;;"},        // PESEL and NIP: documents are not written
        {2, "#3;90123112345;-   -  -;1;ABC123456   ;"},  // no NIP: the identity card (as stored)
        {3, "#3;;-   -  -;2;EP1234567   ;"},             // the passport
        {5, "#3;;-   -  -;0;;"},                         // nothing at all
        {12, "#3;60010112345;526-000-33-44;0;;"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m.seek(xb::Value(emp(c.nr))));
        auto line = viadur::nfz_insured_line(xb::Value(suite::month_value(2024, 3)));
        ASSERT_TRUE(line) << c.nr;
        EXPECT_EQ(line->substr(0, std::string(c.piece).size()), c.piece) << c.nr;
    }
    ASSERT_TRUE(m.seek(xb::Value(emp(4))));
    EXPECT_FALSE(viadur::nfz_insured_line(xb::Value(suite::month_value(2024, 3))));  // no deductible part
    EXPECT_EQ(xb::get_var("Liczba_Rekordow").as_num(0), 5);
}

TEST_F(NfzFile, RangesAndDialogsGivenUp) {
    std::vector<int> open_before;
    for (const char* a : {"main", "main_2", "kedudane", "archiw", "keduzakl", "przeds", "slownik", "bazy_kd"})
        open_before.push_back(xb::area_number(a));
    xb::set_var("qyr_alfa", xb::Value(false));  // the employee picked by number
    // A group (D02: Lis, Sowa, who has no line, and Kozak) and one employee.
    std::string bytes = run("{Down}{Enter}{Enter}{Down}{Enter}", dialogs());
    EXPECT_NE(bytes.find("\r\n#3;90123112345;"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n#3;60010112345;"), std::string::npos);
    EXPECT_EQ(split(bytes, '\n').size(), 5u);
    std::filesystem::remove(dir_ / g_name_returned);
    bytes = run("{Down*2}{Enter}3{Enter}", dialogs());
    EXPECT_EQ(split(bytes, '\n').size(), 4u);
    EXPECT_NE(bytes.find("#3;;-   -  -;2;EP1234567   ;Kot;"), std::string::npos);
    // The file of that name exists now: replaced only when the user says so.
    auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    EXPECT_EQ(run("{Down*2}{Enter}1{Enter}", with(dialogs(), {"n"})), "");
    EXPECT_TRUE(logged("Q:Plik 2024_03_2.sko jux` istnieje."));
    std::filesystem::remove(dir_ / g_name_returned);
    // Esc at each dialog: nothing is written and the temporary file is gone.
    const std::vector<std::vector<std::string>> cancelled = {
        {"esc"}, {"03.2024", "esc"}, {"03.2024", "03.2024", "esc"},
        {"03.2024", "03.2024", "2", "esc"}, {"03.2024", "03.2024", "2", "ok", "0"},
        {"03.2024", "03.2024", "2", "ok", "1", "esc"}};
    for (const auto& a : cancelled) {
        g_log.clear();
        EXPECT_EQ(run("{Enter}", a), "") << a.size();
        EXPECT_FALSE(logged("S:"));
    }
    EXPECT_EQ(run("{Esc}", {}), "");
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find("Z.!!!"), std::string::npos) << e.path();
    // The run closed what it opened.
    std::vector<int> open_after;
    for (const char* a : {"main", "main_2", "kedudane", "archiw", "keduzakl", "przeds", "slownik", "bazy_kd"})
        open_after.push_back(xb::area_number(a) != 0);
    for (int& n : open_before) n = n != 0;
    EXPECT_EQ(open_after, open_before);
    EXPECT_EQ(open_after[1], 0);  // main_2 was opened by the run only
}

TEST_F(NfzFile, ABreakIsNeverReportedAsSuccess) {
    // Broken after the second employee: the incomplete file only when the user wants it.
    g_break_at = 2;
    EXPECT_EQ(run("{Enter}", with_answer("n")), "");
    EXPECT_TRUE(logged("M:Generowanie pliku zostal`o przerwane !"));
    g_break_at = 2;
    g_break_tests = 0;
    g_log.clear();
    std::string bytes = run("{Enter}", with_answer("y"));
    EXPECT_EQ(split(bytes, '\n').size(), 5u);  // "#1;1", the payer, Nowak and Lis
    EXPECT_TRUE(logged("S:W pliku 2024_03_2.sko zapisano dane 2 pracowniko`w. Generowanie przerwano"));
}

TEST_F(NfzFile, AFormFieldWithoutItsPayrollItemEndsTheRunWithoutAFile) {
    change_field("90  01", "kod_danej", xb::Value("   "));
    EXPECT_EQ(run("{Enter}", dialogs()), "");
    EXPECT_TRUE(logged("M:Brak podl`a`czenia dla danej:\"Skladka zdrowotna\" !"));
    EXPECT_TRUE(logged("M:Generowanie pliku zostal`o przerwane !"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "2024_03_2.sko"));
}

TEST_F(NfzFile, ImportKindsWriteTheInsuredLinesOutsideTheRegister) {
    // Started from the import menu: no table is open; the run opens its own and asks the month.
    xb::declare_private("kdu_dirppk", xb::Value(""));
    g_answers.assign({"03.2024", "ok", "ok", "ok"});
    xb::call("IMEKPPK", {xb::Value(12), xb::Value(17)});
    EXPECT_TRUE(g_answers.empty());
    EXPECT_EQ(g_name_returned, "202403_1.csv");
    std::ifstream in(dir_ / g_name_returned, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The lines only, the same as the NFZ file's.
    std::ifstream g(std::string(XB_TEST_DATA) + "/golden/nfz/nfz.sko", std::ios::binary);
    std::string golden((std::istreambuf_iterator<char>(g)), {});
    EXPECT_EQ(readable(bytes), golden.substr(golden.find("#3;")));
    EXPECT_TRUE(logged("S:W pliku 202403_1.csv zapisano dane 5 pracowniko`w."));
    for (const char* a : {"main", "main_2", "kedudane", "archiw", "keduzakl", "ppk_rap"})
        EXPECT_EQ(xb::area_number(a), 0) << a;
    // Esc at the month: nothing.
    g_log.clear();
    g_answers.assign({"esc"});
    xb::call("IMEKPPK", {xb::Value(11), xb::Value(11)});
    EXPECT_FALSE(logged("S:"));
    // Each import kind is journalled under the import menu's name of it, in Polish letters.
    g_answers.assign({"03.2024", "ok", "ok", "RE11.csv"});
    xb::call("IMEKPPK", {xb::Value(11), xb::Value(11)});
    EXPECT_TRUE(g_answers.empty());
    auto j = journal();
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0], (std::pair<int, std::string>{510, xb::cp::backtick_to("1) Zwrot s`rodko`w format:17",
                                                                             xb::cp::screen_codepage())}));
    EXPECT_EQ(j[1], (std::pair<int, std::string>{510, "2) 202403_1.csv"}));
    EXPECT_EQ(j[2], (std::pair<int, std::string>{510, "1) Nadanie uczestnikowi numeru ewidencji PPK format:11"}));
    EXPECT_EQ(j[3], (std::pair<int, std::string>{510, "2) RE11.csv"}));
}

TEST_F(NfzFile, Helpers) {
    ASSERT_TRUE(suite::open_set("KEDUDANE | MAIN | MAIN_2 | SLOWNIK | ARCHIW | KEDUZAKL", "SSSSSS"));
    // NR_NFZ_GUS: in any case; the branch without its leading zero; messages when missing.
    EXPECT_EQ(xb::call("NR_NFZ_GUS", {xb::Value("nfz")}).as_text(), "7");
    EXPECT_EQ(xb::call("NR_NFZ_GUS", {xb::Value("GUS")}).as_text(), "1465011");
    xb::set_var("p_przds", xb::Value("    9"));
    EXPECT_EQ(xb::call("NR_NFZ_GUS", {xb::Value("NFZ")}).as_text(), "");
    EXPECT_TRUE(logged("M:Kod NFZ i GUS gminy przedsie`biorstwa sa` puste !"));
    // SZUK_ZAM: the residence address, else the registered one; main_2 comes back.
    xb::WorkArea& m = xb::current_area();
    xb::select_area("main");
    xb::WorkArea& main = xb::current_area();
    main.seek(xb::Value(emp(5)));
    xb::WorkArea* m2 = xb::find_area("main_2");
    m2->go_top();
    EXPECT_EQ(patch::trim(xb::call("SZUK_ZAM", {xb::Value(1)}).as_text()), "Zameldowania");
    EXPECT_EQ(patch::trim(xb::call("SZUK_ZAM", {xb::Value(4)}).as_text()), "00-950");
    EXPECT_EQ(m2->recno(), 1u);
    main.seek(xb::Value(emp(2)));
    EXPECT_EQ(patch::trim(xb::call("SZUK_ZAM", {xb::Value(1)}).as_text()), "Polna");
    // WARTOSC: an employee without an archive row reads 0; an id not in KEDUDANE 0 after the
    // message.
    EXPECT_EQ(viadur::wartosc("90  02", xb::Value(suite::month_value(2024, 3))), 43.06);
    main.seek(xb::Value(emp(4)));
    EXPECT_EQ(viadur::wartosc("90  02", xb::Value(suite::month_value(2024, 3))), 0);
    EXPECT_EQ(viadur::wartosc("99  99", xb::Value(suite::month_value(2024, 3))), 0);
    EXPECT_TRUE(logged("M:Brak pozycji do podl`a`czenia w bazie kedudane!"));
    (void)m;
}

// Staged output files ("<name>.<pid>.tmp") and notes of staged files ("...P.!!!") of a folder.
std::vector<std::string> staged_leftovers(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (e.path().extension() == ".tmp" ||
            (n.size() > 5 && n.compare(n.size() - 5, 5, "P.!!!") == 0))
            out.push_back(n);
    }
    return out;
}

TEST_F(NfzFile, AKilledRunLeavesNoStagedFileAfterTheNextOpeningOfTheRegister) {
    pid_t pid = xbtest::spawn([&] {
        setenv("XB_PPK_STOP_AT", "plik_wyjsciowy", 1);  // the staged file whole, not yet in place
        run("{Enter}", dialogs());
        return 0;
    });
    ASSERT_EQ(xbtest::join(pid), 100) << "the run did not stop";
    std::vector<std::string> left = staged_leftovers(dir_);
    ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "2024_03_2.sko"));
    // The register's opening (its export menu left at once).
    g_answers.assign({"0"});
    xb::call("PPK", {xb::Value(2)});
    EXPECT_TRUE(staged_leftovers(dir_).empty()) << ::testing::PrintToString(staged_leftovers(dir_));
}

// Another station's file put under the name while the run walks the employees.
xb::Value other_file_during_walk(xb::Args&) {
    static bool put = false;
    if (!put) {
        put = true;
        std::ofstream("2024_03_2.sko.inny", std::ios::binary) << "INNE STANOWISKO\r\n";
        std::filesystem::rename("2024_03_2.sko.inny", "2024_03_2.sko");
    }
    return xb::Value(false);
}

TEST_F(NfzFile, AFilePutUnderTheNameDuringTheRunStaysWhole) {
    xb::register_function("PRZERWANIE", other_file_during_walk);
    run("{Enter}", dialogs());
    std::ifstream other(dir_ / "2024_03_2.sko", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(other)), {}), "INNE STANOWISKO\r\n");
    std::ifstream own(dir_ / "2024_03_2-2.sko", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(own)), {});
    EXPECT_EQ(bytes.substr(0, 6), "#1;1\r\n");
    EXPECT_TRUE(
        logged("M:Plik 2024_03_2.sko pojawil` sie` w trakcie zapisu i nie zostal` zasta`piony - "
               "dane zapisano "
               "w pliku 2024_03_2-2.sko."))
        << ::testing::PrintToString(g_log);
    EXPECT_TRUE(logged("S:W pliku 2024_03_2-2.sko zapisano dane 5 pracowniko`w."));
    EXPECT_TRUE(staged_leftovers(dir_).empty());
}

// Two stations remake one NFZ file over an old one, each asked whether to replace it: station A
// answers "Tak" and finishes while station B's question is open, then B answers "Tak".  B agreed
// to replace the old file, not A's: A's file stays whole, B's goes under a name of its own.
xbtest::Channel* g_station_a_go = nullptr;
pid_t g_station_a = 0;
int g_station_a_exit = -1;
xb::Value a_finishes_while_b_is_asked(xb::Args& a) {
    if (g_station_a && a[1].as_text() == "Plik 2024_03_2.sko jux` istnieje. Czy go zasta`pic`?") {
        g_station_a_go->tell_child();
        g_station_a_exit = xbtest::join(g_station_a);
        g_station_a = 0;
    }
    return fake_decyzja(a);
}

TEST_F(NfzFile, TheFileOfTheStationThatAnsweredFirstStaysWhole) {
    std::ofstream(dir_ / "2024_03_2.sko", std::ios::binary) << "STARY PLIK\r\n";
    xbtest::Channel ch;
    g_station_a_go = &ch;
    g_station_a = xbtest::spawn([&] {
        ch.wait_parent();
        const std::string bytes = run("{Enter}", with_answer("y"));
        return logged("S:W pliku 2024_03_2.sko zapisano dane 5 pracowniko`w.") &&
                       bytes.substr(0, 6) == "#1;1\r\n"
                   ? 0
                   : 1;
    });
    xbtest::ScopedFunction question("DECYZJA", a_finishes_while_b_is_asked);
    run("{Enter}", with_answer("y"));
    ASSERT_EQ(g_station_a_exit, 0) << "station A did not write its file";
    const std::string a_bytes = xbtest::read_file((dir_ / "2024_03_2.sko").string());
    const std::string b_bytes = xbtest::read_file((dir_ / "2024_03_2-2.sko").string());
    EXPECT_EQ(a_bytes.substr(0, 6), "#1;1\r\n");
    EXPECT_EQ(a_bytes, b_bytes);  // the same data: each file whole
    EXPECT_TRUE(
        logged("M:Plik 2024_03_2.sko nie jest jux` tym, kto`rego zasta`pienie "
               "potwierdzono, i nie zostal` zasta`piony - dane zapisano w pliku "
               "2024_03_2-2.sko."))
        << ::testing::PrintToString(g_log);
    EXPECT_TRUE(logged("S:W pliku 2024_03_2-2.sko zapisano dane 5 pracowniko`w."))
        << ::testing::PrintToString(g_log);
    EXPECT_TRUE(staged_leftovers(dir_).empty());
}

// The folder of the record file full while the first line is written (a file-size limit set as
// the payer line is made, lifted after the first employee): the run stops there, no file is
// placed (none lacking that line), the record file goes, and the message names it and the reason.
void limit_file_size(rlim_t limit) {
    struct rlimit r {};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &r);
}
xb::NativeFn g_daj_nip;
xb::Value full_from_the_payer_line(xb::Args& a) {
    static bool set = false;
    if (!set) limit_file_size(0);
    set = true;
    return g_daj_nip(a);
}
xb::Value room_after_the_first_employee(xb::Args&) {
    limit_file_size(RLIM_INFINITY);
    return xb::Value(false);
}

TEST_F(NfzFile, ALineTheRecordFileCannotHoldStopsTheRunWithoutAFile) {
    pid_t pid = xbtest::spawn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        g_daj_nip = xb::find_function("DAJ_NIP");
        xb::register_function("DAJ_NIP", full_from_the_payer_line);
        xb::register_function("PRZERWANIE", room_after_the_first_employee);
        xb::register_function("KOM3", viadurtest::lines_kom3);
        viadurtest::g_kom3_lines.clear();
        EXPECT_EQ(run("{Enter}", dialogs()), "");
        limit_file_size(RLIM_INFINITY);
        EXPECT_FALSE(logged("S:")) << ::testing::PrintToString(g_log);
        // The run report, which the full disk does not take either, follows in a window.
        EXPECT_FALSE(viadurtest::g_kom3_lines.empty());
        if (viadurtest::g_kom3_lines.empty()) return 1;
        EXPECT_EQ(viadurtest::g_kom3_lines[0],
                  (std::vector<std::string>{
                      "Nie mox`na zapisac` rekordu w pliku tymczasowym " +
                          viadur::record_file_name() + " (" + std::strerror(EFBIG) + ").",
                      "Pliku 2024_03_2.sko nie utworzono.",
                      "Nic nie zapisano; uruchom zapis ponownie, gdy na dysku be`dzie miejsce."}));
        return 0;
    });
    ASSERT_EQ(xbtest::join(pid), 0) << "see the run's process output";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "2024_03_2.sko"));
    EXPECT_TRUE(staged_leftovers(dir_).empty()) << ::testing::PrintToString(staged_leftovers(dir_));
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_FALSE(e.path().filename().string().ends_with("Z.!!!")) << e.path();
}

TEST_F(NfzFile, TestDiskNeverWipesByDefault) {
    std::filesystem::path a = dir_ / "drive_a";
    std::filesystem::create_directories(a);
    xb::set_drive_root('A', a.string());
    std::ofstream(a / "REPORT.TXT") << "x";
    std::filesystem::create_directories(a / "DANE");
    // Enter answers with the default: the drive is left as it is.
    vc.keys("{Enter}");
    EXPECT_FALSE(viadur::test_disk("a:"));
    EXPECT_TRUE(std::filesystem::exists(a / "REPORT.TXT"));
    // "Zobacz" lists the files (the list is left at once), then "Tak" wipes: the drive is empty.
    g_answers.assign({"0"});
    vc.keys("{Left}{Enter}{Home}{Enter}");
    EXPECT_TRUE(viadur::test_disk("a:"));
    EXPECT_TRUE(std::filesystem::is_empty(a));
    EXPECT_TRUE(viadur::test_disk("a:"));  // empty: no question
    xb::set_drive_root('A', "");
}

}  // namespace
}  // namespace ppk_test
