// Every declaration of the demo installation, built in the XML builder and exported through the
// installation's templates, is a KEDU 5.6 document the insurer's schema accepts (xmllint).
//
// The documents are put together as the document and block writers put them: the root, the date
// element, the form node; the blocks of the form in order, the person blocks once for each
// employee that the block checks let through (the RSA block once per row of the employee's RSA
// work table), each field written by the field writer; a registration form gets a form node per
// insured person, re-hung under the root.  Field functions that other parts of the program bring
// and that this build does not hold yet are given small stand-ins that answer as those parts
// describe.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sources/daj_rsa.h"
#include "sources/dane_ub.h"
#include "demo_fixture.h"
#include "kedu_xml/piszxml.h"
#include "kedu_xml/piszxml_dok.h"
#include "xpayroll/packed.h"
#include "xzovant/months.h"
#include "xzovant/xml_builder.h"
#include "reference.h"

namespace {

using demotest::DemoInstallation;


std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file against the insurer's schema.
std::string validate(const std::string& file) { return xbtest::validate_kedu(file); }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// ---- stand-ins of field functions that other parts bring
// -----------------------------------------

// DAJ_NUMER(.F., rap, roczna, czesc): part 1 the identifier in two digits, 2 the month.
xb::Value DAJ_NUMER_STANDIN(xb::Args& a) {
    int part = a[3].is_number() ? int(a[3].num()) : 0;
    const xb::Value* ident = xb::find_var("kedu_ident");
    double id = ident && ident->is_number() ? ident->num() : 1;
    if (part == 1) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", int(id));
        return xb::Value(std::string(b));
    }
    if (part == 2) {
        int y, m;
        suite::month_of(int(xb::get_var("kedu_mies").num()), y, m);
        char b[16];
        std::snprintf(b, sizeof b, "%04d-%02d", y, m);
        return xb::Value(std::string(b));
    }
    return xb::Value(id, 0);
}

// CZYT_RSA([part]): the field of tmp_rsa that the current row names, or a part of its title.
xb::Value CZYT_RSA_STANDIN(xb::Args& a) {
    xb::WorkArea& kd = *xb::find_area("kedudane");
    xb::WorkArea& rsa = *xb::find_area("tmp_rsa");
    uint32_t rec = kd.recno();
    xb::Value out("");
    if (a[0].is_number()) {
        int part = int(a[0].num());
        std::string tyt = rsa.get("KOD_TYT").as_text();
        bool second = rsa.get("RODZ_UM").as_text() == "1";
        bool own = tyt.find_first_not_of(' ') != std::string::npos;
        if (own && part == 1) {
            out = xb::Value(tyt);
        } else if (own && (part == 2 || part == 3)) {
            out = xb::call("UST_PR_ST", {xb::Value(part - 1)});
        } else if (part >= 1 && part <= 3) {
            static const char* first[] = {"050014", "050017", "050018"};
            static const char* other[] = {"050114", "050117", "050118"};
            out = xb::call("ZWROC_Z_ARCH", {xb::Value((second ? other : first)[part - 1])});
        }
        kd.go_to(rec);
        return out;
    }
    std::string pole = kd.get("n_pola").as_text();
    pole.erase(pole.find_last_not_of(' ') + 1);
    return rsa.get(pole);
}

// The employees the run writes (active ones; the range is every employee).
template <class F>
void walk_employees(F f) {
    xb::AreaGuard g("main");
    xb::WorkArea& m = xb::current_area();
    for (m.go_top(); !m.eof(); m.skip(1))
        if (m.get("status").as_num(0) > 0) f();
}

// SUMUJ_DRA(): the current row's payroll datum added over the employees.
xb::Value SUMUJ_DRA_STANDIN(xb::Args&) {
    double sum = 0;
    uint32_t rec = xb::find_area("kedudane")->recno();
    walk_employees([&] {
        xb::find_area("kedudane")->go_to(rec);
        sum += xb::call("DAJ_Z_ARCH", {}).as_num(0);
    });
    return xb::Value::number(xb::round_dec(sum, 2), 2);
}

// ILE_UBEZP(): the active employees.
xb::Value ILE_UBEZP_STANDIN(xb::Args&) {
    long n = 0;
    walk_employees([&] { ++n; });
    return xb::Value(n);
}

xb::Value silent(xb::Args&) {
    return {};
}

class DemoDocuments : public DemoInstallation {
  protected:
    void SetUp() override {
        DemoInstallation::SetUp();
        for (auto [name, fn] :
             {std::pair<const char*, xb::NativeFn>{"DAJ_NUMER", DAJ_NUMER_STANDIN},
              {"CZYT_RSA", CZYT_RSA_STANDIN},
              {"SUMUJ_DRA", SUMUJ_DRA_STANDIN},
              {"ILE_UBEZP", ILE_UBEZP_STANDIN}})
            if (!xb::function_exists(name)) fns_.replace(name, fn);
        fns_.replace("KOM3", silent);
        xb::call("INI_FIRM");
        ASSERT_TRUE(suite::open_set(
            "KEDUFORM | KEDUBXML | KEDUDANE | KEDUPLAC | KEDU_OKR | MAIN | KEDUMAIN | SLOWNIK | "
            "ARCHIW | KODY_NO | CZAS_P | BAZY_KD",
            "SSSSSSSSSSSS"));
        xb::WorkArea& b = *xb::find_area("bazy_kd");
        for (b.go_top(); !b.eof(); b.skip(1))
            if (b.get("wiele").as_logical()) {
                ASSERT_TRUE(suite::open_set(b.get("baza").as_text(), "S"));
            }
        ASSERT_TRUE(suite::open_set(
            "NIEOBEC | PODATNIK | PRZEDS | KEDUZAKL | ZAKLAD | MAIN_2 | WLASNOSC", "SSSSSSS"));
        int month = suite::month_value(2024, 5);  // the last closed month: benefits are there
        std::initializer_list<std::pair<const char*, xb::Value>> run = {
            {"zakr", xb::Value(1)},
            {"kedu_mies", xb::Value(month)},
            {"kedu_m_arch", xb::Value(month)},
            {"kedu_mppk_arch", xb::Value(month)},
            {"kedu_ident", xb::Value(1)},
            {"czy_zwolnionych", xb::Value(false)},
            {"kod_skl_wyp", xb::Value("")},
            {"ktory_zua", xb::Value(1)},
            {"ktory_zwua", xb::Value(1)},
            {"ktore_ub", xb::Value("")},
            {"zua_I01", xb::Value(true)},
            {"zua_I02", xb::Value("")},
            {"zza_I01", xb::Value(true)},
            {"zza_I02", xb::Value(" ")},
            {"ziua_I01", xb::Value("1")},
            {"zwua_I01", xb::Value(true)},
            {"zwua_I02", xb::Value(false)},
            {"wyn_za_XII", xb::Value(false)},
            {"nauczyciel", xb::Value(false)},
            {"karta_nauczyciela", xb::Value(false)},
            {"powt_dan_wiel", xb::Value(false)},
            {"t_dan_wiel", xb::Value::array()},
            {"kdu_xml", xb::Value(true)},
            {"kdu_zuanip", xb::Value(true)},
            {"kdu_zuadok", xb::Value(true)},
            {"kdu_empty", xb::Value("")},
            {"kdu_rzaempty", xb::Value("")},
            {"KDU_REJ", xb::Value(false)},
            {"kdu_kod140", xb::Value(false)},
            {"kdu_dni", xb::Value(1)},
            {"kdu_s_data", xb::Value(true)},
            {"kdu_meld", xb::Value(true)},
            {"KDU_BANKI", xb::Value(false)},
            {"KDU_ADR", xb::Value(false)},
            {"symb_form", xb::Value("")},
            {"drukuj_puste", xb::Value(false)},
            {"ANULUJ_BLOK", xb::Value(false)},
            {"FAZA_ZC_A", xb::Value()},
            {"ile_okresow", xb::Value(0)},
            {"KEDU_BREAK", xb::Value(false)},
            {"RNA_LISTA", xb::Value(0)},
            {"_suma_sklad", xb::Value(0)},
            {"koniec_prac", xb::Value(false)},
            {"___przerwanie", xb::Value(false)}};
        for (const auto& [n, v] : run) xb::declare_private(n, v);
        xb::set_var("qyr_data", xb::Value::date(kToday));
        xb::call("USTAW_PODATNIKA", {xb::get_var("p_przds")});
    }
    void TearDown() override {
        viadur::drop_rsa_table();
        suite::ie_destroy();
        DemoInstallation::TearDown();
    }

    // Positions main and the employee's records in the other tables, as the writers and the
    // field functions find them.
    void on_employee(int i) {
        char nr[8];
        std::snprintf(nr, sizeof nr, "%5d", i);
        ASSERT_TRUE(xb::find_area("main")->seek(xb::Value(nr)));
        follow();
    }
    void follow() {
        xb::Value nr = xb::find_area("main")->get("nr_prac");
        for (const char* a : {"main_2", "kedumain"}) xb::find_area(a)->seek(nr);
        xb::WorkArea& b = *xb::find_area("bazy_kd");
        for (b.go_top(); !b.eof(); b.skip(1)) xb::find_area(b.get("baza").as_text())->seek(nr);
    }

    // The rows of the form in keduform, in block order.
    static std::vector<uint32_t> form_rows(const std::string& form) {
        std::vector<uint32_t> rows;
        xb::WorkArea& f = *xb::find_area("keduform");
        f.set_order(1);
        std::string key = form;
        key.resize(4, ' ');
        for (bool ok = f.seek(xb::Value(key)); ok && !f.eof() && f.get("zn_form").as_text() == key;
             f.skip(1))
            rows.push_back(f.recno());
        return rows;
    }

    // One block instance: its node and the fields of its template rows.
    static void write_block() {
        xb::WorkArea& bx = *xb::find_area("kedubxml");
        std::string blok = xb::find_area("keduform")->get("zn_blok").as_text();
        bx.set_scope(0, xb::Value(blok));
        bx.set_scope(1, xb::Value(blok));
        bx.go_top();
        ASSERT_FALSE(bx.eof()) << "no fields of " << blok;
        xb::set_var("ANULUJ_BLOK", xb::Value(false));
        suite::ie_addnode(bx.get("blok_nazw").as_text());
        suite::ie_childnode();
        for (; !bx.eof(); bx.skip(1)) {
            ASSERT_EQ(viadur::pisz_pole_xml(), viadur::PoleXml::Done) << blok;
            xb::select_area("kedubxml");
        }
        suite::ie_parentnode();
        bx.clear_scopes();
    }

    static std::string trimmed(std::string s) {
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    // The document of a form: the settlement reports over every employee the checks pass, the
    // registration forms for the employees given.
    std::string document(const std::string& form, const std::vector<int>& persons = {}) {
        follow();
        xb::set_var("symb_form", xb::Value(form));
        EXPECT_TRUE(suite::ie_init());
        suite::ie_addnode("ZUSXML");
        suite::ie_childnode();
        suite::ie_addelem("DATAKEDU", xb::Value::date(kToday));
        std::vector<uint32_t> rows = form_rows(form);
        EXPECT_FALSE(rows.empty()) << form;
        xb::WorkArea& f = *xb::find_area("keduform");
        f.go_to(rows[0]);
        suite::ie_addnode(f.get("zn_form").as_text());
        suite::ie_childnode();
        bool registration = f.get("typ_form").as_text() == "U";
        if (registration) {
            bool first = true;
            for (int p : persons) {
                on_employee(p);
                if (!first) {
                    suite::ie_parentnode();
                    suite::ie_parentnode();
                    f.go_to(rows[0]);
                    suite::ie_addnode(f.get("zn_form").as_text());
                    xb::find_area(suite::kIeAlias)->put("rodzic", xb::Value("     0"));
                    suite::ie_childnode();
                }
                first = false;
                for (uint32_t r : rows) {
                    f.go_to(r);
                    position_template(r);
                    bool write = viadur::czy_rob_bl();
                    if (r == rows[0]) {
                        EXPECT_TRUE(write) << form << ": employee " << p << " refused";
                    }
                    if (write) write_block();
                }
            }
        } else {
            for (uint32_t r : rows) {
                f.go_to(r);
                std::string blok = trimmed(f.get("zn_blok").as_text());
                if (blok.rfind("DDOR", 0) != 0) {
                    on_employee(1);
                    write_block();
                    continue;
                }
                walk_employees([&] {
                    f.go_to(r);
                    position_template(r);
                    follow();
                    if (form == "RSA") {
                        // An employee without rows, or whose first row has no title, has no
                        // RSA content.
                        xb::call("ROB_RSA");
                        xb::call("LADUJ_RSA", {xb::Value(false)});
                        xb::WorkArea& t = *xb::find_area("tmp_rsa");
                        t.go_top();
                        if (t.eof() || viadur::daj("620001").empty()) return;
                        for (; !t.eof(); t.skip(1)) write_block();
                    } else if (viadur::czy_podst() && viadur::czy_rob_bl()) {
                        write_block();
                    }
                });
            }
        }
        EXPECT_GT(viadur::spr_ie_tmp(), 6) << form;
        suite::ie_parentnode();
        suite::ie_parentnode();
        std::string file = (dir_ / (form + ".XML")).string();
        EXPECT_TRUE(suite::ie_export("XML\\" + form + ".XML", file, true, "1")) << form;
        suite::ie_destroy();
        return file;
    }

    // Stands kedubxml on the block's first template row, as the writers find it.
    static void position_template(uint32_t form_row) {
        xb::WorkArea& f = *xb::find_area("keduform");
        f.go_to(form_row);
        xb::WorkArea& bx = *xb::find_area("kedubxml");
        bx.seek(f.get("zn_blok"));
    }
};

TEST_F(DemoDocuments, EveryDeclarationOfTheDemoIsAValidKeduDocument) {
    XB_NEED_REFERENCE("kedu/kedu_5_6-offline.xsd");
    struct Case {
        const char* form;
        std::vector<int> persons;
        const char* element;
        size_t documents;  // document elements in the file
        size_t blocks;     // numbered blocks (id_bloku) in the file
    };
    // Registration forms: the active employees with an employment (employee 12 has no title);
    // ZIUA the two with previous identification data; ZWUA the dismissed employee 8.
    const std::vector<int> active = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
    const std::vector<Case> cases = {
        {"DRA", {}, "<ZUSDRA id_dokumentu=\"1\">", 1, 0},
        {"RCA", {}, "<ZUSRCA id_dokumentu=\"1\">", 1, 12},  // 10 first titles, 2 contracts
        {"RZA", {}, "<ZUSRCA id_dokumentu=\"1\">", 1, 12},
        {"RSA", {}, "<ZUSRSA id_dokumentu=\"1\">", 1, 0},
        {"RPA", {}, "<ZUSRPA id_dokumentu=\"1\">", 1, 10},  // the active employees with a salary
        {"ZUA", active, "<ZUSZUA id_dokumentu=\"10\">", 10, 0},
        {"ZZA", active, "<ZUSZZA id_dokumentu=\"10\">", 10, 0},
        {"ZIUA", {2, 4}, "<ZUSZIUA id_dokumentu=\"2\">", 2, 0},
        {"ZWUA", {8}, "<ZUSZWUA id_dokumentu=\"1\">", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        if (std::string(c.form) == "ZWUA") {
            xb::set_var("ktore_ub", xb::Value("USZ"));
            xb::set_var("czy_zwolnionych", xb::Value(true));
        }
        std::string file = document(c.form, c.persons);
        std::string text = read_all(file);
        EXPECT_EQ(validate(file), "") << text;
        EXPECT_NE(text.find(c.element), std::string::npos) << text;
        EXPECT_NE(text.find("<data_utworzenia_KEDU>2024-06-20</data_utworzenia_KEDU>"),
                  std::string::npos);
        EXPECT_EQ(count(text, "id_dokumentu=\""), c.documents);
        if (c.blocks) {
            EXPECT_EQ(count(text, "id_bloku=\""), c.blocks) << text;
        }
    }
}

}  // namespace

namespace {

// The document writer over every employee of the demo (range 1): the file of each settlement
// report it writes validates.
TEST_F(DemoDocuments, TheDocumentWriterWritesEveryDemoFormValid) {
    XB_NEED_REFERENCE("kedu/kedu_5_6-offline.xsd");
    for (auto [n, v] : std::initializer_list<std::pair<const char*, xb::Value>>{
             {"licz_prac", xb::Value(0)},
             {"gen_start", xb::Value(true)},
             {"gen_0_prac", xb::Value(true)},
             {"symb_f_gen", xb::Value("")},
             {"kdu_dir", xb::Value(dir_.string())}})
        xb::declare_private(n, v);
    struct Case {
        const char* form;
        const char* element;
        size_t documents;
        size_t blocks;  // numbered person blocks
    };
    // RCA and RZA: 10 first titles and 2 second ones; RSA: one block per row of the employees'
    // RSA work tables (11 rows; employee 9 has no title, 11 only a mining row, 12 none); RPA:
    // the active employees with a salary, the teacher's three periods in two blocks (two
    // periods a block), the charter teacher's period in her block's section G.
    const std::vector<Case> cases = {
        {"DRA", "<ZUSDRA id_dokumentu=\"1\">", 1, 0},
        {"RCA", "<ZUSRCA id_dokumentu=\"1\">", 1, 12},
        {"RZA", "<ZUSRCA id_dokumentu=\"1\">", 1, 12},
        {"RSA", "<ZUSRSA id_dokumentu=\"1\">", 1, 11},
        {"RPA", "<ZUSRPA id_dokumentu=\"1\">", 1, 11},
        {"ZUA", "<ZUSZUA id_dokumentu=\"1\">", 10, 0},
        {"ZZA", "<ZUSZZA id_dokumentu=\"1\">", 10, 0},
        {"ZIUA", "<ZUSZIUA id_dokumentu=\"1\">", 2, 0},
        {"ZWUA", "<ZUSZWUA id_dokumentu=\"1\">", 1, 0},
    };
    // The personnel tables follow the employee (the deregistration checks read them as they
    // stand).
    xb::WorkArea& b = *xb::find_area("bazy_kd");
    for (b.go_top(); !b.eof(); b.skip(1))
        if (b.get("baza").as_text().rfind("KDR_", 0) == 0)
            xb::find_area("main")->set_relation(xb::find_area(b.get("baza").as_text())->number(),
                                                xb::Condition::from(xb::Value("nr_prac")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        if (std::string(c.form) == "ZWUA") {
            xb::set_var("ktore_ub", xb::Value("USZ"));
            xb::set_var("czy_zwolnionych", xb::Value(true));
        }
        xb::WorkArea& m = *xb::find_area("main");
        m.go_top();
        while (!m.eof() && m.get("status").as_num(0) <= 0) m.skip(1);
        follow();
        std::string file = (dir_ / (std::string(c.form) + ".XML")).string();
        std::filesystem::remove(file);
        xb::find_area("keduform")->set_order(1);
        viadur::pisz_form_xml(c.form);
        viadur::drop_rsa_table();
        std::string text = read_all(file);
        std::string rep;
        for (const auto& l : report()) rep += l + "\n";
        ASSERT_FALSE(text.empty()) << "no file\n" << rep;
        EXPECT_EQ(validate(file), "") << text;
        EXPECT_NE(text.find(c.element), std::string::npos) << text;
        EXPECT_EQ(count(text, "id_dokumentu=\""), c.documents) << text;
        EXPECT_EQ(count(text, "id_bloku=\""), c.blocks) << text;
        if (std::string(c.form) == "RPA") {
            // The teacher's block once for every two of her three periods, each period once;
            // the charter teacher's month in G.
            EXPECT_EQ(count(text, "<p1>SZYMA"), size_t(2)) << text;
            EXPECT_EQ(count(text, "<p1>2024-05-16</p1>"), size_t(1)) << text;
            EXPECT_EQ(count(text, "<G>"), size_t(1)) << text;
        }
    }
}

}  // namespace

namespace {

// The node names of the tree from item `from` on.
std::vector<std::string> nodes_from(int from) {
    std::vector<std::string> out;
    for (int i = from; i < suite::ie_count(); ++i)
        if (auto it = suite::ie_item(i); it && it->node) out.push_back(it->symbol);
    return out;
}

// A payroll-list run (range 4): the tree lives across the calls, a continuing call resumes at
// the row the resume table gives and writes no file.
TEST_F(DemoDocuments, PayrollListCallsResumeWhereTheTableSays) {
    XB_NEED_REFERENCE("kedu/kedu_5_6-offline.xsd");
    for (auto [n, v] : std::initializer_list<std::pair<const char*, xb::Value>>{
             {"licz_prac", xb::Value(0)},
             {"gen_start", xb::Value(true)},
             {"gen_0_prac", xb::Value(true)},
             {"symb_f_gen", xb::Value("")},
             {"kdu_dir", xb::Value(dir_.string())}})
        xb::declare_private(n, v);
    xb::set_var("zakr", xb::Value(4));
    xb::find_area("keduform")->set_order(1);
    struct Case {
        const char* form;
        bool first_person;                     // gen_0_prac before the continuing call
        std::vector<std::string> first_nodes;  // the first nodes the continuing call adds
    };
    const std::vector<Case> cases = {
        {"RCA", true, {"DORCA", "DIPL"}},  {"RCA", false, {"DDORCA"}},
        {"RZA", true, {"DORZA", "DIPL"}},  {"RZA", false, {"DDORZA"}},
        {"RSA", false, {"DDORSA"}},        {"RPA", false, {"DDORPA"}},
        {"DRA", false, {"DADRA", "DIPL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.form) + (c.first_person ? " first" : " later"));
        xb::set_var("gen_start", xb::Value(true));
        xb::set_var("gen_0_prac", xb::Value(true));
        on_employee(1);
        viadur::pisz_form_xml(c.form);
        viadur::drop_rsa_table();
        EXPECT_FALSE(xb::get_var("gen_start").as_logical());
        EXPECT_EQ(xb::get_var("symb_f_gen").as_text(), c.form);
        ASSERT_TRUE(suite::ie_exists()) << "the tree lives on";
        std::vector<std::string> first = nodes_from(0);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0], "ZUSXML");

        xb::set_var("gen_0_prac", xb::Value(c.first_person));
        on_employee(2);
        int before = suite::ie_count();
        viadur::pisz_form_xml(c.form);
        viadur::drop_rsa_table();
        std::vector<std::string> added = nodes_from(before);
        ASSERT_GE(added.size(), c.first_nodes.size()) << ::testing::PrintToString(added);
        EXPECT_EQ(
            std::vector<std::string>(added.begin(), added.begin() + long(c.first_nodes.size())),
            c.first_nodes);
        EXPECT_FALSE(xb::get_var("gen_0_prac").as_logical());
        EXPECT_EQ(std::count(added.begin(), added.end(), "OPLR"), 0) << "the closing step's";
        EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string(c.form) + ".XML")));
        suite::ie_destroy();
    }
}

}  // namespace

namespace {

class DemoWriterRuns : public DemoDocuments {
  protected:
    void SetUp() override {
        DemoDocuments::SetUp();
        for (auto [n, v] : std::initializer_list<std::pair<const char*, xb::Value>>{
                 {"licz_prac", xb::Value(0)},
                 {"gen_start", xb::Value(true)},
                 {"gen_0_prac", xb::Value(true)},
                 {"symb_f_gen", xb::Value("")},
                 {"kdu_dir", xb::Value(dir_.string())}})
            xb::declare_private(n, v);
        xb::find_area("keduform")->set_order(1);
        // The personnel tables follow the employee.
        xb::WorkArea& b = *xb::find_area("bazy_kd");
        for (b.go_top(); !b.eof(); b.skip(1))
            if (b.get("baza").as_text().rfind("KDR_", 0) == 0)
                xb::find_area("main")->set_relation(
                    xb::find_area(b.get("baza").as_text())->number(),
                    xb::Condition::from(xb::Value("nr_prac")));
    }
    // The form's document as the writer leaves it in kdu_dir ("" when none).
    std::string run(const std::string& form) {
        std::string file = (dir_ / (form + ".XML")).string();
        std::filesystem::remove(file);
        viadur::pisz_form_xml(form);
        std::string text = read_all(file);
        if (!text.empty()) {
            EXPECT_EQ(validate(file), "") << text;
        }
        return text;
    }
};

// One employee (range 3): the RSA block once per row of the employee's RSA work table, which
// stays open on its last row.
TEST_F(DemoWriterRuns, OneEmployeesRsaBlockPerWorkTableRow) {
    xb::set_var("zakr", xb::Value(3));
    for (auto [employee, rows] : {std::pair{1, 2}, {2, 1}, {3, 2}}) {
        SCOPED_TRACE(employee);
        on_employee(employee);
        std::string text = run("RSA");
        EXPECT_EQ(count(text, "id_bloku=\""), size_t(rows)) << text;
        xb::WorkArea* t = xb::find_area("tmp_rsa");
        ASSERT_TRUE(t && t->used());
        t->skip(1);
        EXPECT_TRUE(t->eof()) << "on its last row";
        viadur::drop_rsa_table();
    }
}

// RCA and RZA with every title variant installed: the groups are walked from "DDORCA" to
// "DDORCA5" and from "DDORZA" to "DDORZA3" for every employee, and the documents are the same.
TEST_F(DemoWriterRuns, TheWholeGroupIsWalked) {
    xb::set_var("zakr", xb::Value(1));
    xb::WorkArea& f = *xb::find_area("keduform");
    auto install = [&](const char* form, int order, const std::string& block) {
        ASSERT_TRUE(f.append_blank());
        f.put("zn_form", xb::Value(form));
        f.put("kolej_blok", xb::Value(order));
        f.put("zn_blok", xb::Value(block));
        f.put("typ_form", xb::Value("R"));
        f.put("blok_powt", xb::Value(true));
        f.unlock_all();
    };
    for (int n = 3; n <= 5; ++n) install("RCA ", n + 2, "DDORCA" + std::to_string(n));
    install("RZA ", 5, "DDORZA3");
    for (const char* form : {"RCA", "RZA"}) {
        SCOPED_TRACE(form);
        xb::find_area("main")->go_top();
        std::string text = run(form);
        EXPECT_EQ(count(text, "id_bloku=\""), size_t(12)) << text;
        EXPECT_EQ(count(text, "<ZUSRCA"), size_t(1));
    }
}

}  // namespace

namespace {

// RCA and RZA with only their second title block installed (the demo's forms): the group ends at
// its last installed block, so that the document has one organisational block and one payer
// statement (their template entries numbered here, so that every node of them shows).
TEST_F(DemoWriterRuns, AGroupEndsAtItsLastInstalledBlock) {
    // The numbering attribute is no element of the insurer's: the files are written unchecked.
    std::filesystem::remove(dir_ / "XML" / "KEDU_5_6.XSD");
    for (const char* form : {"RCA", "RZA"}) {
        SCOPED_TRACE(form);
        std::string tmpl = (dir_ / "XML" / (std::string(form) + ".XML")).string();
        std::string t = read_all(tmpl);
        for (const char* b :
             {"<blok wezel=\"OPLR\" element=\"IV\"", "<blok wezel=\"DIPL\" element=\"II\""}) {
            size_t at = t.find(b);
            ASSERT_NE(at, std::string::npos) << b;
            t.insert(at + std::strlen(b), " numer=\"n\"");
        }
        std::ofstream(tmpl, std::ios::binary) << t;
        for (int zakr : {1, 2}) {
            xb::set_var("zakr", xb::Value(zakr));
            xb::find_area("main")->go_top();
            std::string file = (dir_ / (std::string(form) + ".XML")).string();
            viadur::pisz_form_xml(form);
            std::string text = read_all(file);
            EXPECT_EQ(count(text, "<IV n="), size_t(1)) << text;
            EXPECT_EQ(count(text, "<II n="), size_t(1)) << text;
            std::string rep;
            for (const auto& l : report()) rep += l + "\n";
            EXPECT_EQ(count(text, "id_bloku=\""), size_t(12)) << rep;
        }
    }
}

}  // namespace

namespace {

// A stop of the block rules in a run over every employee writes no file of the form, and the run
// report tells which form, block and employee.
TEST_F(DemoWriterRuns, AStoppedDocumentIsReported) {
    xb::set_var("zakr", xb::Value(1));
    // Employee 12 has no insurance title; contributions of his in the payroll are a datum the
    // rules cannot place.
    {
        xb::WorkArea& a = *xb::find_area("archiw");
        const std::string v = suite::encode4(500.0, 2).value_or("    ");
        std::string all;
        for (int k = 0; k < 24; ++k) all += v;
        for (const char* kod : {"B1 ", "C1 "}) {
            ASSERT_TRUE(a.append_blank());
            a.put("nr_prac", xb::Value("   12"));
            a.put("kod_danej", xb::Value(kod));
            a.put("mies_biez", xb::Value(v));
            a.put("wartosci", xb::Value(all));
            a.put("sk_plac", xb::Value(2));
        }
        a.commit();
        a.unlock_all();
    }
    on_employee(12);  // no insurance title
    EXPECT_EQ(run("RCA"), "");
    std::vector<std::string> lines = report();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Nie zapisano pliku RCA.XML: formularz zatrzymany w bloku DDORCA "
                                 "(Prac.nr: 12 ",
                                 0),
              0u)
        << lines.back();
}

// The block writer's break flag is its own: a break flag of the caller (the payroll library's
// generation loop) is not cleared by the blocks written.
TEST_F(DemoWriterRuns, TheCallersBreakFlagIsKept) {
    xb::set_var("zakr", xb::Value(1));
    xb::set_var("___przerwanie", xb::Value(true));
    xb::find_area("main")->go_top();
    EXPECT_NE(run("DRA"), "");
    EXPECT_TRUE(xb::get_var("___przerwanie").as_logical());
}

// ZCNA: a family-member block whose fields do not move the members is written once; the member
// loop does not run for ever.
TEST_F(DemoWriterRuns, AMemberBlockWithoutTheIteratorEnds) {
    xb::set_var("zakr", xb::Value(3));
    xb::WorkArea& f = *xb::find_area("keduform");
    ASSERT_TRUE(f.append_blank());
    f.put("zn_form", xb::Value("ZCNA"));
    f.put("kolej_blok", xb::Value(0));
    f.put("zn_blok", xb::Value("DOCRBX"));
    f.put("typ_form", xb::Value("U"));
    f.unlock_all();
    xb::WorkArea& bx = *xb::find_area("kedubxml");
    ASSERT_TRUE(bx.append_blank());
    bx.put("zn_blok", xb::Value("DOCRBX"));
    bx.put("blok_nazw", xb::Value("DOCRBA"));
    bx.put("id_pola", xb::Value("DIP001"));
    bx.put("blok_powt", xb::Value(true));
    bx.unlock_all();
    on_employee(1);  // has family members
    std::string text = viadur::pisz_form_xml("ZCNA");
    EXPECT_EQ(text.substr(0, 2), "\r\n") << "the block written";
}

}  // namespace

namespace {

// A block cancelled while its fields are written (a code missing from its dictionary) is
// abandoned after its node is closed: its other fields are not written one level higher, and
// the writer is back at the form node.
TEST_F(DemoWriterRuns, ACancelledBlockLeavesTheTreeWellFormed) {
    xb::set_var("zakr", xb::Value(3));
    auto append = [](const char* alias,
                     std::initializer_list<std::pair<const char*, xb::Value>> row) {
        xb::WorkArea& w = *xb::find_area(alias);
        ASSERT_TRUE(w.append_blank());
        for (const auto& [k, v] : row) w.put(k, v);
        w.unlock_all();
    };
    append("keduform", {{"zn_form", xb::Value("DRA ")},
                        {"kolej_blok", xb::Value(2)},
                        {"zn_blok", xb::Value("ZZCAN")},
                        {"typ_form", xb::Value("R")}});
    for (auto [id, proc] :
         {std::pair{"ZZC001", "DAJ_SLOWO('Q99','K')"}, {"ZZC002", "'X'"}, {"ZZC003", "'Y'"}}) {
        append("kedudane", {{"id_pola", xb::Value(id)},
                            {"rodzaj", xb::Value("KS")},
                            {"procedura", xb::Value(proc)}});
        append("kedubxml", {{"zn_blok", xb::Value("ZZCAN")},
                            {"blok_nazw", xb::Value("ZZCAN")},
                            {"id_pola", xb::Value(id)}});
    }
    on_employee(1);
    ASSERT_TRUE(suite::ie_init());
    suite::ie_addnode("ZUSXML");
    suite::ie_childnode();
    suite::ie_addnode("DRA ");
    suite::ie_childnode();
    const int form_level = suite::ie_level();
    xb::WorkArea& f = *xb::find_area("keduform");
    f.set_order(1);
    ASSERT_TRUE(f.seek(xb::Value("DRA ")));
    while (!f.eof() && f.get("zn_blok").as_text().rfind("ZZCAN", 0) != 0) f.skip(1);
    ASSERT_FALSE(f.eof());

    viadur::pisz_blok_xml("DRA");

    EXPECT_TRUE(xb::get_var("ANULUJ_BLOK").as_logical());
    EXPECT_EQ(suite::ie_level(), form_level);
    std::vector<std::string> items;
    for (int i = 0; i < suite::ie_count(); ++i) {
        auto it = suite::ie_item(i);
        ASSERT_TRUE(it);
        items.push_back(it->symbol + "<" + std::to_string(it->parent));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"ZUSXML<-1", "DRA<0", "ZZCAN<1", "ZZC001<2"}));
}

}  // namespace
