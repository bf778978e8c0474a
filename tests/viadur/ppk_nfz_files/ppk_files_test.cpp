// The PPK file run: the registration, contribution, correction, transfer and anonymisation
// files in the institution formats against golden files (each also read back with Python's csv module to
// prove its columns), the selection per kind, the registration write-back, the proposed names
// and folders, the existing-file question, the log row, the journal and the closing message,
// and the value helpers NIP_SZABLON and FORMAT_LICZBY.
//
// The dialogs are replaced by a script: every question, message, month pick, menu, entry and
// file-name dialog takes the next answer and is written down.
#include <algorithm>
#include <deque>
#include <sstream>

#include "ppk_files_fixture.h"

namespace ppk_test {
namespace {

std::string golden(const std::string& name) {
    std::ifstream in(std::string(XB_TEST_DATA) + "/golden/ppk/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct FileCase {
    int kind, format;
    std::vector<std::string> answers;
    const char* golden;
    int header_columns, record_columns, records;
    const char* keys = "";  // the generator's range dialog: "{Enter}" all employees
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.golden; }

class PpkFileKinds : public PpkFiles, public ::testing::WithParamInterface<FileCase> {};

// Registration: no generator, no re-send, export number 1, the date kept, the name confirmed.
const std::vector<std::string> kRegistration = {"n", "n", "ok", "ok", "ok"};
// Contribution: archive and payment month, all contracts, no generator, number, date, name.
const std::vector<std::string> kContribution = {"03.2024", "04.2024", "1", "n", "ok", "ok", "ok"};
const std::vector<std::string> kCorrection = {"02.2024", "2", "n", "3", "ok", "ok"};
// Transfer: code 19, PKO TFI (row 15); anonymisation: reason 5; both on the generator.
const std::vector<std::string> kTransfer = {"2", "15", "ok", "ok", "ok"};
const std::vector<std::string> kAnonymisation = {"5", "ok", "ok", "ok"};
// Declarations: resignations of March 2024 on the own loop; the basic rate from 1 April 2024.
const std::vector<std::string> kResignations = {"1", "01.03.2024", "31.03.2024", "n", "ok", "ok"};
const std::vector<std::string> kBasicRate = {"4", "ok", "01.04.2024", "ok"};

TEST_P(PpkFileKinds, GoldenFileAndColumns) {
    const FileCase& c = GetParam();
    open_run_tables();
    std::string bytes = run(c.kind, c.format, c.answers, c.keys);
    ASSERT_FALSE(bytes.empty()) << ::testing::PrintToString(g_log);
    // XB_WRITE_GOLDEN=dir writes what the run made, for a reviewed update of the golden files.
    if (const char* out = std::getenv("XB_WRITE_GOLDEN"))
        std::ofstream(fs::path(out) / c.golden, std::ios::binary) << readable(bytes);
    EXPECT_EQ(readable(bytes), golden(c.golden)) << c.golden;
    std::vector<int> cols = csv_columns(output_path().string());
    ASSERT_EQ(int(cols.size()), c.records + 1);
    EXPECT_EQ(cols[0], c.header_columns);
    for (size_t i = 1; i < cols.size(); ++i) EXPECT_EQ(cols[i], c.record_columns) << "line " << i;
    EXPECT_EQ(log_rows(), (std::vector<std::tuple<int, int, int>>{{c.kind, c.records, c.format}}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PpkFileKinds,
    ::testing::Values(FileCase{21, 11, kRegistration, "re_11.csv", 10, 32, 2},
                      FileCase{21, 17, kRegistration, "re_17.csv", 32, 32, 2},
                      FileCase{21, 18, kRegistration, "re_18.csv", 34, 34, 2},
                      FileCase{21, 15, kRegistration, "re_15.csv", 28, 28, 2},
                      FileCase{22, 11, kContribution, "sk_11.csv", 10, 16, 2},
                      FileCase{22, 17, kContribution, "sk_17.csv", 16, 16, 2},
                      FileCase{22, 18, kContribution, "sk_18.csv", 16, 16, 2},
                      FileCase{22, 15, kContribution, "sk_15.csv", 15, 14, 2},
                      FileCase{23, 17, kCorrection, "ko_17.csv", 16, 16, 2},
                      FileCase{24, 17, kResignations, "dr_17.csv", 13, 13, 1},
                      FileCase{24, 11, kBasicRate, "dp_11.csv", 10, 13, 2, "{Enter}"},
                      FileCase{24, 15, kBasicRate, "dp_15.csv", 13, 13, 2, "{Enter}"},
                      FileCase{28, 11, kTransfer, "tr_11.csv", 10, 13, 2, "{Enter}"},
                      FileCase{28, 17, kTransfer, "tr_17.csv", 13, 13, 2, "{Enter}"},
                      FileCase{29, 15, kAnonymisation, "an_15.csv", 5, 5, 2, "{Enter}"},
                      FileCase{29, 17, kAnonymisation, "an_17.csv", 5, 5, 2, "{Enter}"}),
    [](const auto& info) { return std::string(info.param.golden).substr(0, 5); });

TEST_F(PpkFiles, RegistrationWritesBackAfterTheFileAndNamesIt) {
    open_run_tables();
    // Generation date typed; the re-send confirmed: Nowak, Lis, Sowa and Kowal are written.
    std::string bytes = run(21, 17, {"n", "y", "y", "ok", "05.04.2024", "ok"});
    EXPECT_EQ(g_name_given, "RE2403_1");
    EXPECT_NE(bytes.find("\r\n4;Piotr;"), std::string::npos) << readable(bytes);
    for (int nr : {1, 2, 4, 5}) {
        EXPECT_EQ(state(nr).ppk, "W") << nr;
        EXPECT_EQ(state(nr).z, jd(2024, 4, 5)) << nr;
    }
    EXPECT_EQ(state(3).ppk, "R");
    auto j = journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0], (std::pair<int, std::string>{510, "1) Rejestracja uczestnika PPK format:17"}));
    EXPECT_EQ(j[1].first, 510);
    EXPECT_EQ(j[1].second, "2) RE2403_1.csv");
    EXPECT_TRUE(logged("S:W pliku RE2403_1.csv zapisano dane 4 pracowniko`w."));
}

TEST_F(PpkFiles, BreakKeepsTheRecordsWrittenSoFar) {
    open_run_tables();
    g_break_at = 2;  // after the second employee: Nowak (W, re-sent) and Lis (Z)
    std::string bytes = run(21, 17, {"n", "y", "y", "ok", "ok", "ok"});
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3) << readable(bytes);
    EXPECT_EQ(log_rows(), (std::vector<std::tuple<int, int, int>>{{21, 2, 17}}));
    EXPECT_TRUE(logged("S:W pliku RE2403_1.csv zapisano dane 2 pracowniko`w."));
    EXPECT_EQ(ppk(2), "W");
    EXPECT_EQ(ppk(4), "Z");  // not reached
}

TEST_F(PpkFiles, UnwritableFileKeepsTheRecordsAndChangesNoStatus) {
    open_run_tables();
    std::string tmp = xb::call("NAZWA_PROCESU").as_text() + "Z.!!!";
    run(21, 17, {"n", "n", "ok", "ok", "brak\\RE.csv"});  // a folder that does not exist
    EXPECT_TRUE(logged("M:Nie mox`na zapisac` pliku brak/RE.csv"))
        << ::testing::PrintToString(g_log);
    EXPECT_FALSE(logged("S:"));
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(log_rows().empty()) << "no log row without the file";
    EXPECT_EQ(ppk(2), "Z");
    std::ifstream in(dir_ / tmp, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept.substr(0, 6), "1;Ewa;") << kept;
    fs::remove(dir_ / tmp);
}

TEST_F(PpkFiles, LineBreaksInValuesBecomeBlanksInEveryFormat) {
    open_run_tables();
    // Lis's city and street hold line breaks.
    xb::WorkArea& m2 = *xb::find_area("main_2");
    for (m2.go_top(); !m2.eof() && m2.get("nr_prac").as_text() != emp(2); m2.skip(1)) {
    }
    ASSERT_FALSE(m2.eof());
    ASSERT_TRUE(m2.rlock());
    m2.put("miasto", xb::Value("Bia\r\nystok"));
    m2.put("ulica", xb::Value("Polna\n12"));
    m2.commit();
    m2.unlock_all();
    for (int format : {11, 17, 18, 15}) {
        SCOPED_TRACE(format);
        g_log.clear();
        // Re-sent: Nowak, Lis, Sowa and Kowal.
        std::string bytes = run(21, format, {"n", "y", "y", "ok", "ok", "ok"});
        ASSERT_FALSE(bytes.empty());
        std::string rest = bytes;
        size_t lines = 0;
        for (size_t p; (p = rest.find("\r\n")) != std::string::npos; ++lines) rest.erase(p, 2);
        EXPECT_EQ(lines, 5u) << readable(bytes);
        EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << readable(bytes);
        EXPECT_NE(bytes.find("Bia  ystok"), std::string::npos);
        EXPECT_NE(bytes.find("Polna 12"), std::string::npos);
        EXPECT_EQ(int(csv_columns(output_path().string()).size()), 5);
        EXPECT_TRUE(viewed("Lis E. kolumna ADR_ZAMIESZKANIA_MSC: znak kon`ca wiersza zasta`piono spacja`."))
            << ::testing::PrintToString(g_viewed);
        EXPECT_TRUE(viewed("Lis E. kolumna ADR_ZAMIESZKANIA_ULICA: znak kon`ca wiersza zasta`piono spacja`."));
        EXPECT_FALSE(viewed("MSC: znak ';'"));
        fs::remove(output_path());
    }
}

TEST_F(PpkFiles, TheGeneratorOffersTheRanges) {
    open_run_tables();
    // Generator: the range dialog of the payroll library; a payroll list of Lis (fourth by
    // name: Kot, Kowal, Kozak, Lis) and Sowa.
    std::string bytes = run(21, 17, {"y", "n", "ok", "ok", "ok"}, "{End}{Enter}{Down*3}{Ins}{Down*2}{Ins}{Enter}");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3) << readable(bytes);
    EXPECT_NE(readable(bytes).find("\n1;Ewa;;Lis;"), std::string::npos) << readable(bytes);
    EXPECT_NE(readable(bytes).find("\n2;Ola;;Sowa;"), std::string::npos) << readable(bytes);
    EXPECT_EQ(ppk(2), "W");
    EXPECT_EQ(ppk(4), "W");
    // Esc in the range dialog ends the run: no file, no log row, no status change.
    fs::remove(output_path());
    g_log.clear();
    EXPECT_EQ(run(21, 17, {"y", "n", "ok", "ok", "ok"}, "{Esc}"), "");
    EXPECT_FALSE(fs::exists(output_path()));
    EXPECT_EQ(log_rows().size(), 1u);
    EXPECT_EQ(journal().size(), 2u);
    std::string tmp = xb::call("NAZWA_PROCESU").as_text() + "Z.!!!";
    EXPECT_FALSE(fs::exists(dir_ / tmp));
}

TEST_F(PpkFiles, MonthPickersStartAtTheWorkingMonth) {
    open_run_tables();
    // The month variable has no month yet (0): the real pickers open at the working date's
    // month, and Enter takes it for the archive and the payment month.
    xb::set_var("qyr_data", xb::Value::date(jd(2024, 4, 20)));
    xb::set_var("kedu_m_arch", xb::Value(0));
    script_->use_real("WYB_OKRESU");
    std::string bytes = run(22, 17, {"1", "n", "ok", "ok", "ok"}, "{Enter}{Enter}");
    EXPECT_EQ(g_name_given, "SK2404_1");
    EXPECT_FALSE(bytes.empty());
    // The correction run too.
    xb::set_var("kedu_m_arch", xb::Value(0));
    g_log.clear();
    run(23, 17, {"1", "n", "ok", "ok", "esc"}, "{Enter}");
    EXPECT_EQ(g_name_given, "KO2404_1");
}

TEST_F(PpkFiles, EscapeLeavesNoFileAndNoStatusChange) {
    open_run_tables();
    struct {
        int kind;
        std::vector<std::string> answers;
    } cases[] = {
        {21, {"n", "n", "esc"}},              // export number
        {21, {"n", "n", "ok", "esc"}},        // generation date
        {21, {"n", "n", "ok", "ok", "esc"}},  // file name
        {22, {"esc"}},                        // archive month
        {22, {"03.2024", "esc"}},             // payment month
        {22, {"03.2024", "03.2024", "0"}},    // contribution menu
    };
    for (const auto& c : cases) {
        g_log.clear();
        EXPECT_EQ(run(c.kind, 17, c.answers), "");
        EXPECT_FALSE(logged("S:"));
    }
    EXPECT_EQ(ppk(2), "Z");
    EXPECT_TRUE(log_rows().empty());
    EXPECT_TRUE(journal().empty());
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().extension(), ".csv") << e.path();
}

TEST_F(PpkFiles, ContributionFileCarriesThePaymentMonthAndCountsTheChosenContracts) {
    open_run_tables();
    // Contracts of employment: Nowak and Kowal; the others have amounts without status W.
    std::string bytes = run(22, 17, {"04.2024", "05.2024", "2", "n", "3", "ok", "ok"});
    EXPECT_EQ(g_name_given, "SK2405_3");
    EXPECT_TRUE(logged("M:Pracownik: Ewa Lis"));
    EXPECT_NE(readable(bytes).find("1;80010212345;;;;Nowak;Jan;21,00;0,00;15,00;0,00;N;05;2024;;\n"),
              std::string::npos)
        << readable(bytes);
    // Contracts of mandate: only Lis has them, and she is not registered: a header-only file.
    g_log.clear();
    bytes = run(22, 17, {"04.2024", "05.2024", "3", "n", "4", "ok", "ok"});
    EXPECT_TRUE(logged("M:Pracownik: Ewa Lis"));
    EXPECT_FALSE(logged("M:Pracownik: Jan Nowak"));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1) << readable(bytes);
    EXPECT_TRUE(logged("S:W pliku SK2405_4.csv zapisano dane 0 pracowniko`w."));
}

TEST_F(PpkFiles, ExistingFileIsReplacedOnlyAfterTheQuestion) {
    open_run_tables();
    { std::ofstream(dir_ / "TR2403_1.csv") << "keep"; }
    run(28, 17, {"2", "15", "ok", "ok", "ok", "n"});
    EXPECT_TRUE(logged("Q:Plik TR2403_1.csv jux` istnieje.")) << ::testing::PrintToString(g_log);
    std::ifstream in(dir_ / "TR2403_1.csv");
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "keep");
    std::string bytes = run(28, 17, {"2", "15", "ok", "ok", "ok", "y"}, "{Enter}");
    EXPECT_EQ(bytes.substr(0, 8), "LP;NR_PE");
}

TEST_F(PpkFiles, ARegistrationFileInTheFolderIsNeverProposedNorReplaced) {
    open_run_tables();
    { std::ofstream(dir_ / "RE2403_1.csv") << "keep"; }
    // The next free export number is proposed.
    run(21, 17, {"n", "n", "ok", "ok", "esc"});
    EXPECT_EQ(g_name_given, "RE2403_2");
    // The name of the file in place typed: refused, and the dialog is shown again.
    run(21, 17, {"n", "n", "ok", "ok", "RE2403_1.csv", "esc"});
    EXPECT_TRUE(logged("M:Plik RE2403_1.csv jux` istnieje i zawiera wczes`niej wysl`ane zgl`oszenia"))
        << ::testing::PrintToString(g_log);
    std::ifstream in(dir_ / "RE2403_1.csv");
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "keep");
    EXPECT_EQ(ppk(2), "Z");
    // A run in the proposed name: the next run proposes the one after it.
    EXPECT_FALSE(run(21, 17, {"n", "n", "ok", "ok", "ok"}).empty());
    EXPECT_EQ(g_name_returned, "RE2403_2.csv");
    EXPECT_EQ(ppk(2), "W");
    xb::WorkArea& m = *xb::find_area("main");
    xb::select_area(m.number());
    m.set_order(1);
    ASSERT_TRUE(m.seek(xb::Value(emp(12))));
    ASSERT_TRUE(m.rlock());
    m.put("ppk", xb::Value("Z"));
    m.commit();
    m.unlock_all();
    run(21, 17, {"n", "n", "ok", "ok", "ok"});
    EXPECT_EQ(g_name_returned, "RE2403_3.csv");
    // A file sent and moved away leaves its name free: it is proposed again.
    fs::create_directories(dir_ / "wyslane");
    fs::rename(dir_ / "RE2403_1.csv", dir_ / "wyslane" / "RE2403_1.csv");
    g_log.clear();
    run(21, 17, {"n", "n", "ok", "ok", "esc"});
    EXPECT_EQ(g_name_given, "RE2403_1");
}

TEST_F(PpkFiles, FolderRules) {
    open_run_tables();
    fs::create_directories(dir_ / "ppk");
    struct {
        std::string param;
        std::vector<std::string> answers;
        std::string folder;  // as the file-name dialog gets it
        const char* message;
    } cases[] = {
        {"", {}, "", nullptr},
        {"ppk\\", {}, "ppk\\", nullptr},
        {"ppk", {}, "ppk\\", nullptr},
        {"nowy", {"y"}, "nowy\\", nullptr},
        {"inny", {"n"}, "", "M:Plik zostanie zapisany w gl`o`wnym katalogu programu."},
    };
    for (const auto& c : cases) {
        g_log.clear();
        xb::set_var("kdu_dirppk", xb::Value(c.param));
        std::vector<std::string> a = {"n", "n", "ok", "ok"};
        a.insert(a.end(), c.answers.begin(), c.answers.end());
        a.push_back("esc");
        run(21, 17, a);
        EXPECT_EQ(g_folder_given, c.folder) << c.param;
        if (c.message) {
            EXPECT_TRUE(logged(c.message)) << c.param;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "nowy"));
}

TEST_F(PpkFiles, UnknownKindsAndFormatsAreRefused) {
    open_run_tables();
    for (auto [kind, format] : {std::pair{25, 17}, {13, 11}, {22, 99}}) {
        g_log.clear();
        EXPECT_EQ(run(kind, format, {}), "");
        EXPECT_TRUE(logged("M:")) << kind;
    }
}

TEST(PpkHelpers, NipSzablonAndFormatLiczby) {
    using viadur::format_liczby;
    using viadur::nip_szablon;
    EXPECT_EQ(nip_szablon("5260001246"), "526-000-12-46");
    EXPECT_EQ(nip_szablon("526-000-12-46"), "526-000-12-46");
    EXPECT_EQ(nip_szablon("526-000-12-46", false), "5260001246");
    EXPECT_EQ(nip_szablon("5260001246", false), "5260001246");
    EXPECT_EQ(nip_szablon("          "), "   -   -  -  ");
    EXPECT_EQ(format_liczby(123.45, 9), "   123,45");
    EXPECT_EQ(format_liczby(0, 9), "     0,00");
    EXPECT_EQ(format_liczby(1234567.891, 9), "1234567,89");  // widened, never cut
    EXPECT_EQ(format_liczby(-12.5, 9), "   -12,50");
    EXPECT_EQ(viadur::ppk_date_text(0), "   0-00-00");
    EXPECT_EQ(viadur::ppk_date_text(jd(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(viadur::ppk_amount_text(xb::Value(1234.5, 2), true), "1234,50");
    EXPECT_EQ(viadur::ppk_amount_text(xb::Value(0)), "0");
}

}  // namespace
}  // namespace ppk_test
