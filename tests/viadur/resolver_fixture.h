// A small company for the tests of the form-field resolver and the field functions: four
// employees, their second records, the payroll archive with a payer-level datum, a dictionary,
// previous identification data, a personnel table and the form-definition rows of each test,
// built in code and opened as the declaration writers open them.
//
//     class MyTest : public ResolverTest {
//         void rows() override { field("030001").table("MAIN_2", "NR_PESEL"); }
//     };
//     TEST_F(MyTest, X) { employee(1); EXPECT_EQ(eval("DAJ('030001')"), "C:\"...\""); }
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "run_report.h"
#include "scoped_function.h"
#include "startup/err.h"
#include "table_builder.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xpayroll/packed.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace resolver_test {

namespace fs = std::filesystem;
using Row = std::map<std::string, xb::Value>;

// One KEDUDANE row, built by chained calls.
struct FieldRow {
    Row row;
    FieldRow& kind(const char* r) { return set("rodzaj", r); }
    FieldRow& table(const char* baza, const char* pole) {
        set("n_bazy", baza);
        return set("n_pola", pole);
    }
    FieldRow& proc(const char* p) { return set("procedura", p); }
    FieldRow& datum(const char* kod) { return set("kod_danej", kod); }
    FieldRow& dict(const char* kod_sl, const char* slownik) {
        set("kod_sl", kod_sl);
        return set("slownik", slownik);
    }
    FieldRow& set(const char* f, const char* v) {
        row[f] = xb::Value(v);
        return *this;
    }
};

inline xb::Value packed(double v) { return xb::Value(suite::encode4(v, 2).value()); }

// What the message window and the yes/no question of the suite were asked.
inline int g_messages = 0;
inline int g_questions = 0;
inline bool g_answer = true;
inline xb::Value FAKE_KOM3(xb::Args&) {
    ++g_messages;
    return {};
}
inline xb::Value FAKE_DECYZJA(xb::Args&) {
    ++g_questions;
    return xb::Value(g_answer);
}

class ResolverTest : public ::testing::Test {
protected:
    // The form-definition rows of a test group.
    virtual void rows() {}
    FieldRow& field(const char* id) {
        fields_.push_back(FieldRow{});
        fields_.back().row["id_pola"] = xb::Value(id);
        fields_.back().row["rodzaj"] = xb::Value("KS");
        return fields_.back();
    }

    void SetUp() override {
        fns_.replace("KOM3", FAKE_KOM3);
        fns_.replace("DECYZJA", FAKE_DECYZJA);
        fns_.replace("MK_VIEWER", [](xb::Args&) { return xb::Value(); });
        g_messages = g_questions = 0;
        g_answer = true;
        dir_ = fs::path(xbtest::scratch_dir()) / "resolver";
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "FIRMA01");
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        frame_ = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir_.string());
        write_company();
        rows();
        std::vector<Row> kd;
        for (auto& f : fields_) kd.push_back(f.row);
        ctx().write("KEDUDANE", kd);
        ASSERT_TRUE(suite::open_set("KEDUDANE | MAIN | MAIN_2 | ARCHIW | SLOWNIK | KEDUMAIN | "
                                    "KDR_ZATR | KEDUZAKL | KEDUFORM | KEDUBXML",
                                    "SSSSSSSSSS"));
        // The run variables of a declaration run.
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 4)));
        xb::declare_private("kedu_m_arch", xb::Value(suite::month_value(2024, 4)));
        xb::declare_private("kedu_mppk_arch", xb::Value(suite::month_value(2024, 2)));
        xb::declare_private("kod_skl_wyp", xb::Value(""));
        xb::declare_private("ktory_zua", xb::Value(1));
        xb::declare_private("kdu_xml", xb::Value(true));
        xb::declare_private("kdu_zuadok", xb::Value(true));
        xb::declare_private("kdu_zuanip", xb::Value(false));
        xb::declare_private("KDU_REJ", xb::Value(false));
        xb::declare_private("kdu_dok1", xb::Value(std::string(10, ' ')));
        xb::declare_private("kdu_dok2", xb::Value(std::string(10, ' ')));
        xb::declare_private("p_pdtnk", xb::Value("    1"));
        writing("DRA", "DOZUA");
        employee(1);
    }

    void TearDown() override {
        frame_.reset();
        xb::close_all_areas();
        viadur::rap_end();
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }

    suite::DemoContext ctx() const {
        std::string inst = dir_.string() + "/";
        return suite::DemoContext{inst, inst + "FIRMA01/", xb::ymd_to_jd(2024, 4, 20),
                                  xb::ymd_to_jd(2024, 3, 31), 4};
    }

    static std::string emp(int i) {
        char b[8];
        std::snprintf(b, sizeof b, "%5d", i);
        return b;
    }

    void write_company() {
        auto c = ctx();
        auto d = [](int y, int m, int dd) { return xb::Value::date(xb::ymd_to_jd(y, m, dd)); };
        c.write("MAIN", {{{"nr_prac", xb::Value(emp(1))}, {"nazwisko", xb::Value("Nowak")},
                          {"imie", xb::Value("Jan")}, {"status", xb::Value(1)}},
                         {{"nr_prac", xb::Value(emp(2))}, {"nazwisko", xb::Value("Lis")},
                          {"imie", xb::Value("Ewa")}, {"status", xb::Value(1)}},
                         {{"nr_prac", xb::Value(emp(3))}, {"nazwisko", xb::Value("Kot")},
                          {"imie", xb::Value("Adam")}, {"status", xb::Value(2)}},
                         {{"nr_prac", xb::Value(emp(4))}, {"nazwisko", xb::Value("Sowa")},
                          {"imie", xb::Value("Ola")}, {"status", xb::Value(1)}}});
        c.write("MAIN_2", {{{"nr_prac", xb::Value(emp(1))}, {"nr_pesel", xb::Value("75031412345")},
                            {"nr_nip", xb::Value("123-456-32-18")}, {"data_ur", d(1975, 3, 14)},
                            {"dowod", xb::Value("AB 123-456")}},
                           {{"nr_prac", xb::Value(emp(2))}, {"nr_nip", xb::Value("987-654-32-10")}},
                           {{"nr_prac", xb::Value(emp(3))}, {"paszport", xb::Value("EP 998877")}},
                           {{"nr_prac", xb::Value(emp(4))}}});
        std::string hist1, payer;
        for (int k = 1; k <= 12; ++k) {  // March 2024 back to April 2023
            hist1 += packed(1000.0 - 100.0 * (k - 1)).text();
            payer += packed(1.80 - 0.01 * (k - 1)).text();
        }
        c.write("ARCHIW",
                {{{"nr_prac", xb::Value(emp(1))}, {"kod_danej", xb::Value("B1 ")},
                  {"mies_biez", packed(1234.56)}, {"wartosci", xb::Value(hist1)},
                  {"sk_plac", xb::Value(2)}},
                 {{"nr_prac", xb::Value(emp(1))}, {"kod_danej", xb::Value("P1 ")},
                  {"mies_biez", packed(22.0)}, {"wartosci", xb::Value(hist1)},
                  {"sk_plac", xb::Value(2)}},
                 {{"nr_prac", xb::Value("    0")}, {"kod_danej", xb::Value("&W1")},
                  {"mies_biez", packed(1.67)}, {"wartosci", xb::Value(payer)},
                  {"sk_plac", xb::Value(2)}}});
        c.write("SLOWNIK",
                {{{"kod", xb::Value("T  ")}, {"skrot", xb::Value("TYTUL")}},
                 {{"kod", xb::Value("T01")}, {"skrot", xb::Value("UMOWA")},
                  {"nazwa", xb::Value("Umowa o prace")}, {"mnemo", xb::Value("UOP")},
                  {"kod_kedu", xb::Value("011000")}, {"wart", xb::Value(12345)}},
                 {{"kod", xb::Value("W02")}, {"skrot", xb::Value("POL")},
                  {"nazwa", xb::Value("Pol etatu")}, {"kod_kedu", xb::Value("1/2")},
                  {"wart", xb::Value(500)}},
                 {{"kod", xb::Value("E01")}, {"kod_kedu", xb::Value("1")}},
                 {{"kod", xb::Value("N02")}, {"kod_kedu", xb::Value("2")}}});
        c.write("KEDUMAIN", {{{"nr_prac", xb::Value(emp(4))}, {"old_dow", xb::Value("XY 55-66")},
                              {"old_naz", xb::Value("Wrona")}}});
        c.write("KDR_ZATR", {{{"nr_prac", xb::Value(emp(1))}, {"kod_tyt", xb::Value("T01")},
                              {"wymiar", xb::Value("W02")}, {"godz_tyg", xb::Value(20)},
                              {"prawo_em", xb::Value("")}, {"niepeln", xb::Value("N02")}},
                             {{"nr_prac", xb::Value(emp(3))}, {"kod_tyt", xb::Value("T99")},
                              {"godz_tyg", xb::Value(40)}, {"prawo_em", xb::Value("E01")}},
                             {{"nr_prac", xb::Value(emp(4))}, {"kod_tyt", xb::Value("Tak")},
                              {"wymiar", xb::Value("nie")}}});
        c.write("KEDUZAKL", {{{"typ_plat", xb::Value("F")}, {"kod_plat", xb::Value("    1")},
                              {"jeddzgosp", xb::Value(1)}},
                             {{"typ_plat", xb::Value("F")}, {"kod_plat", xb::Value("    2")},
                              {"jeddzgosp", xb::Value(0)}}});
        c.write("KEDUFORM", {{{"zn_form", xb::Value("DRA ")}, {"kolej_blok", xb::Value(1)},
                              {"wybrany", xb::Value(true)}},
                             {{"zn_form", xb::Value("ZUA ")}, {"kolej_blok", xb::Value(1)}},
                             {{"zn_form", xb::Value("ZIUA")}, {"kolej_blok", xb::Value(1)}},
                             {{"zn_form", xb::Value("RCA ")}, {"kolej_blok", xb::Value(1)}},
                             {{"zn_form", xb::Value("ZZA ")}, {"kolej_blok", xb::Value(1)}}});
        c.write("KEDUBXML", {{{"zn_blok", xb::Value("DAU")}}, {{"zn_blok", xb::Value("DIOP")}},
                             {{"zn_blok", xb::Value("ADIU")}}, {{"zn_blok", xb::Value("DDORCA2")}},
                             {{"zn_blok", xb::Value("DOZUA")}}});
    }

    // The payroll's "closed" memory file with its last closed day.
    void write_closed(int y, int m, int d) {
        xb::Frame f;
        xb::declare_private("closed_dat", xb::Value::date(xb::ymd_to_jd(y, m, d)));
        xb::save_memory(dir_.string() + "/FIRMA01/closed" + suite::memory_extension(), "closed_dat");
    }

    // Stands an area on the first record whose field holds the text (compared trimmed).
    static void stand_on(const char* alias, const char* f, const std::string& v) {
        xb::WorkArea* w = xb::find_area(alias);
        ASSERT_NE(w, nullptr) << alias;
        for (w->go_top(); !w->eof(); w->skip(1)) {
            std::string t = w->get(f).as_text();
            t.erase(t.find_last_not_of(' ') + 1);
            if (t == v) return;
        }
        FAIL() << alias << " has no " << v;
    }

    // The form and block being written.
    void writing(const std::string& form, const std::string& block) {
        stand_on("keduform", "zn_form", form);
        stand_on("kedubxml", "zn_blok", block);
    }

    // Positions main (and the tables the writer positions) on employee i.
    void employee(int i) {
        for (const char* a : {"main", "main_2", "kedumain", "kdr_zatr"}) xb::find_area(a)->seek(xb::Value(emp(i)));
    }

    // Stands kedudane on the row of an id, as the resolver does before it evaluates it.
    void on_row(const char* id) {
        ASSERT_TRUE(xb::find_area("kedudane")->seek(xb::Value(id))) << id;
    }

    // The canonical form of an expression's value, or "E:" and the message.
    static std::string eval(const std::string& text) {
        try {
            return xb::canonical(xb::eval_text(text));
        } catch (const std::exception& e) {
            return std::string("E:") + e.what();
        }
    }

    // The lines of the run report written so far.
    std::vector<std::string> report() const { return viadurtest::run_report_lines(); }

    xbtest::ScopedFunctions fns_;  // stand-ins put back when the test ends
    fs::path dir_, old_cwd_;
    std::vector<FieldRow> fields_;
    std::unique_ptr<xb::Frame> frame_;
};

}  // namespace resolver_test
