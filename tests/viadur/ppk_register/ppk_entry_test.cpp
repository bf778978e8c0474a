// The register's entry PPK and its menus: the tables it opens and closes on every path, the
// code tables the file run sees, the browse loop of option 1, the export menu of options 2 to
// 6 and F8 with its remembered line, the import menu, and the message while the file run is
// not part of the program.
#include "scoped_function.h"
#include "ppk_fixture.h"
#include "ppk_register/wybrppk.h"
#include "xzovant/system.h"

namespace ppk_test {
namespace {

// What the file run was started with, and what it saw of the entry's tables.
struct FileRun {
    int kind = 0, format = 0;
    size_t institutions = 0, agents = 0, processes = 0, declarations = 0, anonymisations = 0;
    std::string product, compensa, process21, anon4;
    bool archive_month = false;
};
std::vector<FileRun> g_runs;

xb::Value fake_imekppk(xb::Args& a) {
    FileRun r;
    r.kind = int(a[0].as_num());
    r.format = int(a[1].as_num());
    auto rows = [](const char* n) {
        const xb::Value* v = xb::find_var(n);
        return v && v->is_array() ? v->arr()->items.size() : size_t(0);
    };
    auto cell = [](const char* n, size_t row, size_t col) {
        const xb::Value* v = xb::find_var(n);
        if (!v || !v->is_array() || v->arr()->items.size() < row) return std::string();
        const xb::Value& rv = v->arr()->items[row - 1];
        return rv.arr()->items.size() >= col ? rv.arr()->items[col - 1].as_text() : std::string();
    };
    r.institutions = rows("t_inst_ppk");
    r.agents = rows("t_at_ppk");
    r.processes = rows("t_proc_ppk");
    r.declarations = rows("t_typ_dekl");
    r.anonymisations = rows("t_typ_anon");
    r.product = cell("t_typ_tran", 1, 3);
    r.compensa = cell("t_inst_ppk", 7, 2);
    r.process21 = cell("t_proc_ppk", 1, 2);
    r.anon4 = cell("t_typ_anon", 4, 2);
    r.archive_month = xb::var_exists("kedu_m_arch");
    g_runs.push_back(r);
    return xb::Value(true);
}

class PpkEntry : public PpkTest {
  protected:
    void SetUp() override {
        PpkTest::SetUp();
        saved_ = xb::find_function("IMEKPPK");
        xb::register_function("IMEKPPK", fake_imekppk);
        g_runs.clear();
        xb::set_var("kod_sw", xb::Value(viadur::kWszyscy));
    }
    void TearDown() override {
        xb::register_function("IMEKPPK", saved_);
        suite::set_system_variant(1);
        PpkTest::TearDown();
    }
    // The work areas in use, by alias.
    static std::vector<std::string> open_areas() {
        std::vector<std::string> out;
        for (int i = 1; i < 64; ++i)
            if (xb::area_at(i).used()) out.push_back(xb::area_at(i).alias());
        return out;
    }
    void ppk(int option, const std::string& keys) {
        vc.keys(keys);
        xb::call("PPK", {xb::Value(option)});
    }
    using PpkTest::ppk;
    xb::NativeFn saved_ = nullptr;
};

TEST_F(PpkEntry, OptionOutsideOneToSixOpensAndClosesItsTables) {
    std::vector<std::string> before = open_areas();
    for (int option : {0, 7}) {
        ppk(option, "");
        EXPECT_EQ(open_areas(), before) << option;
    }
    vc.keys("");
    xb::call("PPK");
    EXPECT_EQ(open_areas(), before);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(PpkEntry, FailurePathsLeaveNoTableOpen) {
    std::vector<std::string> before = open_areas();
    fs::remove(dir_ / "PRZEDS.DBF");  // a suite table: the set cannot be opened
    ppk(1, "{Enter}");
    EXPECT_EQ(open_areas(), before);
    auto c = ctx();
    c.write("PRZEDS", {{{"przeds", xb::Value("    1")}}});
    c.write("MAIN", {});
    ppk(1, "{Enter}");  // "Baza pracowników jest pusta !"
    EXPECT_EQ(open_areas(), before);
}

TEST_F(PpkEntry, EnterOpensTheBrowseAgainWhereItStopped) {
    // Sorted by name: Kot, Kowal, Kozak, ...  Two rows down and Enter; the next browse starts on
    // Kozak, and Ins there marks him.
    ppk(1, "{Wait}{Wait}{Down}{Down}{Enter}{Wait}{Wait}{Ins}{Wait}{Esc}");
    EXPECT_EQ(ppk(12), "Z");
    EXPECT_EQ(ppk(2), " ");
    // Ctrl+W leaves as Esc does.
    ppk(1, "{Wait}{Wait}{Ctrl+W}");
    EXPECT_EQ(vc.pending(), 0u);
}

TEST_F(PpkEntry, FileRunSeesTheCodeTables) {
    ppk(2, "{Down}{Enter}");
    ASSERT_EQ(g_runs.size(), 1u);
    const FileRun& r = g_runs[0];
    EXPECT_EQ(r.kind, 22);
    EXPECT_EQ(r.format, 17);
    EXPECT_EQ(r.institutions, 20u);
    EXPECT_EQ(r.agents, 4u);
    EXPECT_EQ(r.processes, 14u);
    EXPECT_EQ(r.declarations, 5u);
    EXPECT_EQ(r.anonymisations, 7u);
    EXPECT_EQ(r.compensa, "Compensa TUnX` Vienna Insurance Group");
    EXPECT_EQ(r.process21, "Rejestracja uczestnika PPK");
    EXPECT_EQ(r.anon4,
              std::string(" Bl`a`d - zawarcie umowy o prowadzenie PPK w imieniu osoby przebywaj") +
                  '\xB9' + "cej na urlopie bezpl`atnym");
    EXPECT_TRUE(r.archive_month);
    EXPECT_EQ(xb::find_var("kdu_at")->num(), 2);
    // The next menu opens on the line chosen.
    ppk(4, "{Enter}");
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[1].kind, 24);
    EXPECT_EQ(g_runs[1].format, 17);
}

TEST_F(PpkEntry, KindsAndFormatsOfTheExportMenu) {
    const int kinds[] = {22, 23, 24, 28, 29};
    const int formats[] = {11, 17, 18, 15};
    for (int option = 2; option <= 6; ++option)
        for (int line = 1; line <= 4; ++line) {
            xb::set_var("kdu_at", xb::Value(1));
            ppk(option,
                (line > 1 ? "{Down*" + std::to_string(line - 1) + "}" : std::string()) + "{Enter}");
            ASSERT_FALSE(g_runs.empty());
            EXPECT_EQ(g_runs.back().kind, kinds[option - 2]) << option << " " << line;
            EXPECT_EQ(g_runs.back().format, formats[line - 1]) << option << " " << line;
        }
    // Esc: no file run, the remembered line stays.
    xb::set_var("kdu_at", xb::Value(3));
    size_t runs = g_runs.size();
    ppk(2, "{Esc}");
    EXPECT_EQ(g_runs.size(), runs);
    EXPECT_EQ(xb::find_var("kdu_at")->num(), 3);
}

TEST_F(PpkEntry, ProductNameFollowsTheSuiteVariant) {
    const std::pair<int, const char*> variants[] = {
        {1, "ZOVANT"}, {2, "Korvina"}, {3, "Korvina"}, {4, ""}};
    for (const auto& [variant, product] : variants) {
        suite::set_system_variant(variant);
        ppk(5, "{Enter}");
        ASSERT_FALSE(g_runs.empty());
        EXPECT_EQ(g_runs.back().product, product) << variant;
    }
}

TEST_F(PpkEntry, ExportMenuPanelFollowsTheHighlightedAgent) {
    xb::set_var("kdu_at", xb::Value(3));
    EXPECT_THROW(ppk(2, "{Wait}"), xb::con::KeysExhausted);
    EXPECT_NE(vc.find(" ProService Finteco ").first, -1);
    EXPECT_NE(vc.find(" Skarbiec TFI ").first, -1);  // eight institutions of line 3
    EXPECT_EQ(vc.find(" PTE Pocztylion-Arka ").first, -1);
    xb::con::cls();  // the menu of before was left on the screen
    EXPECT_THROW(ppk(2, "{Down}{Wait}"), xb::con::KeysExhausted);
    EXPECT_NE(vc.find(" PTE Pocztylion-Arka ").first, -1);  // line 4: PKO Finat's three
    EXPECT_EQ(vc.find(" Skarbiec TFI ").first, -1);
    EXPECT_NE(vc.find("Compensa TUn\xA1 Vienna Insurance Group").first, -1);
}

TEST_F(PpkEntry, RememberedLineOutsideTheMenuStartsOnTheFirst) {
    xb::set_var("kdu_at", xb::Value(9));
    ppk(2, "{Enter}");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].format, 11);
}

TEST_F(PpkEntry, F8InTheBrowseStartsTheRegistrationFile) {
    ppk(1, "{Wait}{Wait}{F8}{Down*3}{Enter}{Wait}{Esc}");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].kind, 21);
    EXPECT_EQ(g_runs[0].format, 15);
}

TEST_F(PpkEntry, ImportMenu) {
    vc.keys("{Down}{Enter}{Down}{Enter}");
    xb::call("PPK_IMPORT");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].kind, 12);
    EXPECT_EQ(g_runs[0].format, 17);
    EXPECT_FALSE(g_runs[0].archive_month);  // outside the register's entry
    // Esc in the process menu still shows the format menu; nothing runs.
    vc.keys("{Esc}{Enter}");
    xb::call("PPK_IMPORT");
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(vc.pending(), 0u);
}

TEST_F(PpkEntry, WithoutTheFileRunTheUserIsTold) {
    xbtest::ScopedFunction absent("IMEKPPK", nullptr);
    EXPECT_THROW(ppk(3, "{Enter}"), xb::con::KeysExhausted);
    EXPECT_NE(vc.find("Funkcja IMEKPPK() nie jest jeszcze dost").first, -1) << vc.text();
}

TEST_F(PpkEntry, PickerMenuEntryNamesTheChosenEmployeeAndClosesMain) {
    xb::declare_private("tab");
    xb::declare_private("nazw");
    ASSERT_TRUE(
        xb::call("_OPEN_SET", {xb::Value("MAIN | SLOWNIK | KEDUDANE | ARCHIW"), xb::Value("SSSS")})
            .as_logical());
    vc.keys("{Wait}{Wait}lis{Wait}{Esc}");
    xb::call("WYBPRPPK");
    EXPECT_EQ(xb::find_var("nazw")->as_text(), "Lis Ewa");
    EXPECT_EQ(xb::find_var("tab")->as_text(), "");
    EXPECT_EQ(xb::find_area("main"), nullptr);
    // With .F. the caller's MAIN stays open.
    ASSERT_TRUE(
        xb::call("_OPEN_SET", {xb::Value("MAIN | SLOWNIK | KEDUDANE | ARCHIW"), xb::Value("SSSS")})
            .as_logical());
    vc.keys("{Wait}{Wait}kot{Wait}{Esc}");
    xb::call("WYBPRPPK", {xb::Value(false)});
    EXPECT_EQ(xb::find_var("nazw")->as_text(), "Kot Adam");
    EXPECT_NE(xb::find_area("main"), nullptr);
}

}  // namespace
}  // namespace ppk_test
