// A small company for the tests of the PPK register, built in code: six employees in the PPK
// states (number, name, status, dates), a dictionary of departments that groups them (MAIN's
// order SL_DZIAL), the form-field rows of the PPK contributions and rates with their payroll
// data, and the payroll's last closed month (March 2024).  The tests run on the virtual
// console with the suite's palette and the data's coding on the screen.
//
//     class MyTest : public PpkTest {};
//     TEST_F(MyTest, X) { open_register(); ... xb::call("WYB_PRPPK", {...}); EXPECT_EQ(ppk(2),
//     "Z"); }
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "demo/demo.h"
#include "updkit/kolor.h"
#include "table_builder.h"
#include "startup/viadur.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/con/virtual.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xpayroll/packed.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace ppk_test {

namespace fs = std::filesystem;
using Row = std::map<std::string, xb::Value>;

inline xb::Value day(int y, int m, int d) {
    return xb::Value::date(xb::ymd_to_jd(y, m, d));
}
inline int32_t jd(int y, int m, int d) {
    return xb::ymd_to_jd(y, m, d);
}
inline std::string emp(int i) {
    return xb::padl(std::to_string(i), 5);
}

// One employee of the fixture.
struct Employee {
    int nr;
    const char* nazwisko;
    const char* imie;
    const char* ppk;
    int32_t z = 0, r = 0;  // data_z_ppk, data_r_ppk
    const char* dzial = "D01";
    int status = 1;
    int32_t ur = 0, zatr = 0, zwol = 0;
};

// An archive row with one value in every month.
inline Row archive(const std::string& nr, const char* kod, double v) {
    std::string packed = suite::encode4(v, 2).value();
    std::string w;
    for (int k = 0; k < 24; ++k) w += packed;
    return {{"nr_prac", xb::Value(nr)},
            {"kod_danej", xb::Value(kod)},
            {"mies_biez", xb::Value(packed)},
            {"wartosci", xb::Value(w)},
            {"sk_plac", xb::Value(2)}};
}

// The entries of a suite journal file (lines "yyyy-mm-dd hh:mm:ss operator code text"): code
// and text, trailing blanks dropped.
inline std::vector<std::pair<int, std::string>> journal_entries(const fs::path& file) {
    std::vector<std::pair<int, std::string>> out;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 20) continue;
        std::string rest = line.substr(20);      // after the day and the time
        rest = rest.substr(rest.find(' ') + 1);  // after the operator
        size_t sp = rest.find(' ');
        out.emplace_back(std::stoi(rest.substr(0, sp)), xb::rtrim(rest.substr(sp + 1)));
    }
    return out;
}

class PpkTest : public ::testing::Test {
  protected:
    // The employees of a test (the default six unless a test gives others).
    virtual std::vector<Employee> employees() {
        return {
            {1, "Nowak", "Jan", "W", jd(2019, 10, 1), 0, "D01"},
            {2, "Lis", "Ewa", " ", 0, 0, "D02"},
            {3, "Kot", "Adam", "R", jd(2019, 10, 1), jd(2024, 3, 15), "D01"},
            {4, "Sowa", "Ola", "Z", 0, 0, "D02"},
            {5, "Kowal", "Piotr", "A", jd(2023, 4, 1), jd(2022, 5, 10), "D01"},
            {12, "Kozak", "Marek", " ", 0, 0, "D01"},
        };
    }
    // The PPK form-field ids with their payroll data (all of them unless a test says less).
    virtual std::vector<std::pair<const char*, const char*>> ppk_fields() {
        return {{"kpu_k1", "P1 "}, {"kpp_k1", "P2 "}, {"kdu_k1", "P3 "}, {"kdp_k1", "P4 "},
                {"kpu_k2", "P5 "}, {"kpp_k2", "P6 "}, {"kdu_k2", "P7 "}, {"kdp_k2", "P8 "},
                {"ppkppu", "R1 "}, {"ppkppp", "R2 "}, {"ppkpdu", "R3 "}, {"ppkpdp", "R4 "}};
    }

    void SetUp() override {
        saved_cp_ = xb::cp::screen_codepage();
        patch::K_ZMIEN_PALETE("KOLOR0");
        dir_ = xbtest::scratch_dir();
        fs::create_directories(dir_ / "FIRMA01");
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        frame_ = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir_.string());
        write_company();
        viadur::declare_program_variables();
        xb::call("INI_FIRM");
        xb::call("INICJUJ", {xb::Value(true)});
        xb::call("E_POLZNAK", {xb::Value(false)});
        xb::set_var("qyr_pic_na", xb::Value(std::string(20, '!')));
        xb::set_var("qyr_pic_im", xb::Value(std::string(12, '!')));
        xb::set_var("qyr_data", day(2024, 4, 20));
        xb::set_var("qyr_alfa", xb::Value(true));
    }

    void TearDown() override {
        frame_.reset();
        xb::close_all_areas();
        xb::cp::set_screen_codepage(saved_cp_);
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }

    suite::DemoContext ctx() const {
        std::string inst = dir_.string() + "/";
        return suite::DemoContext{inst, inst + "FIRMA01/", jd(2024, 4, 20), jd(2024, 3, 31), 12};
    }

    void write_company() {
        auto c = ctx();
        std::vector<Row> main, main2, archiw;
        for (const auto& e : employees()) {
            std::string nr = emp(e.nr);
            main.push_back({{"nr_prac", xb::Value(nr)},
                            {"nazwisko", xb::Value(e.nazwisko)},
                            {"imie", xb::Value(e.imie)},
                            {"ppk", xb::Value(e.ppk)},
                            {"data_z_ppk", xb::Value::date(e.z)},
                            {"data_r_ppk", xb::Value::date(e.r)},
                            {"status", xb::Value(e.status)},
                            {"sl_dzial", xb::Value(e.dzial)},
                            {"sl_stanow", xb::Value("S01")},
                            {"nr_pseudo", xb::Value(std::to_string(e.nr))},
                            {"data_ur", xb::Value::date(e.ur)},
                            {"data_zatr", xb::Value::date(e.zatr)},
                            {"data_zwol", xb::Value::date(e.zwol)}});
            main2.push_back({{"nr_prac", xb::Value(nr)}});
            // Contributions of employment contracts: 20.00 + nr and 15.00; the rates 2.00 and 1.50.
            archiw.push_back(archive(nr, "P1 ", 20.0 + e.nr));
            archiw.push_back(archive(nr, "P2 ", 15.0));
            archiw.push_back(archive(nr, "P3 ", 0));
            archiw.push_back(archive(nr, "P4 ", 0));
            archiw.push_back(archive(nr, "P5 ", e.nr == 2 ? 30.0 : 0));
            archiw.push_back(archive(nr, "P6 ", e.nr == 2 ? 22.5 : 0));
            archiw.push_back(archive(nr, "P7 ", 0));
            archiw.push_back(archive(nr, "P8 ", 0));
            archiw.push_back(archive(nr, "R1 ", 2.0));
            archiw.push_back(archive(nr, "R2 ", 1.5));
            archiw.push_back(archive(nr, "R3 ", 0));
            archiw.push_back(archive(nr, "R4 ", 0));
        }
        c.write("MAIN", main);
        c.write("MAIN_2", main2);
        c.write("ARCHIW", archiw);
        std::vector<Row> kd;
        for (const auto& [id, kod] : ppk_fields())
            kd.push_back({{"id_pola", xb::Value(id)},
                          {"rodzaj", xb::Value("PL")},
                          {"kod_danej", xb::Value(kod)}});
        c.write("KEDUDANE", kd);
        c.write("SLOWNIK", {{{"kod", xb::Value("D  ")},
                             {"skrot", xb::Value("DZIAL")},
                             {"nazwa", xb::Value("Dzialy")}},
                            {{"kod", xb::Value("D01")},
                             {"skrot", xb::Value("ADM")},
                             {"nazwa", xb::Value("Administracja")}},
                            {{"kod", xb::Value("D02")},
                             {"skrot", xb::Value("SERWIS")},
                             {"nazwa", xb::Value("Serwis")}},
                            {{"kod", xb::Value("D03")},
                             {"skrot", xb::Value("PUSTY")},
                             {"nazwa", xb::Value("Bez ludzi")}},
                            {{"kod", xb::Value("E  ")},
                             {"skrot", xb::Value("PRAWO")},
                             {"nazwa", xb::Value("Prawo")}},
                            {{"kod", xb::Value("S  ")},
                             {"skrot", xb::Value("STANOW")},
                             {"nazwa", xb::Value("Stanowiska")}},
                            {{"kod", xb::Value("S01")},
                             {"skrot", xb::Value("SPECJ")},
                             {"nazwa", xb::Value("Specjalista")}}});
        c.write("PRZEDS", {{{"przeds", xb::Value("    1")}, {"nazwa", xb::Value("Firma")}}});
        for (const char* t : {"DANEPLAC", "DANE_WE", "BAZY_KD", "DANE_KD", "ZESTAWY", "ZEST_DK",
                              "NIEOBEC", "PPK_RAP"})
            c.write(t, {});
        xb::Frame f;
        xb::declare_private("closed_dat", day(2024, 3, 31));
        xb::save_memory(dir_.string() + "/FIRMA01/closed" + suite::memory_extension(),
                        "closed_dat");
    }

    // The tables the register works on, opened as the entry opens them (MAIN without its order
    // NR_PSEUDO when asked, so that the number column holds the employee number).
    void open_register(bool pseudo = true) {
        if (!pseudo) {
            const suite::TableDef* t = suite::find_table("MAIN");
            xb::UseOptions o;
            o.alias = "main";
            o.new_area = true;
            std::vector<xb::OrderDef> orders;
            for (const auto& d : t->orders)
                if (std::string(d.tag) != "NR_PSEUDO")
                    orders.push_back(
                        xb::OrderDef{d.tag, d.key, d.cond ? d.cond : "", false, false});
            o.orders = orders;
            ASSERT_TRUE(xb::use_table(dir_.string() + "/FIRMA01/MAIN.DBF", o));
            xb::current_area().set_order(1);
        }
        ASSERT_TRUE(
            suite::open_set("KEDUDANE | MAIN | MAIN_2 | SLOWNIK | ARCHIW | DANE_WE", "SSSSSS"));
        xb::declare_private("kedu_m_arch", xb::Value(0));
        xb::declare_private("lok_alfa", xb::Value(true));
        xb::select_area("main");
        xb::current_area().go_top();
    }

    // MAIN's additional fields, as the entry hands them to the browse.
    static xb::Value extra_fields() {
        return xb::Value::array({xb::Value("SL_DZIAL"), xb::Value("SL_STANOW")});
    }

    // Runs the participant browse as the register's entry starts it.
    void browse(const std::string& keys) {
        vc.keys(keys);
        xb::select_area("main");
        xb::Value key(xb::current_area().get("nazwisko").as_text() +
                      xb::current_area().get("imie").as_text());
        xb::call("WYB_PRPPK",
                 {key, xb::Value(-1), xb::Value(-1), xb::Value(12), extra_fields(), xb::Value(),
                  xb::Value(), xb::Value(), xb::Value(), xb::Value(true)});
    }

    // The current state of an employee in the table (read through an area of its own).
    struct State {
        std::string ppk;
        int32_t z = 0, r = 0;
    };
    State state(int nr) {
        State s;
        each_row("MAIN", [&](xb::WorkArea& w) {
            if (w.get("nr_prac").as_text() == emp(nr)) {
                s.ppk = w.get("ppk").as_text();
                s.z = w.get("data_z_ppk").jd();
                s.r = w.get("data_r_ppk").jd();
            }
        });
        return s;
    }
    // Calls f on every row of a table of the company, read through an area of its own.
    template <class F>
    void each_row(const std::string& table, F f) {
        xb::AreaGuard guard;
        xb::UseOptions o;
        o.alias = "row_chk";
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{};
        EXPECT_TRUE(xb::use_table(dir_.string() + "/FIRMA01/" + table + ".DBF", o));
        xb::WorkArea& w = xb::current_area();
        for (w.go_top(); !w.eof(); w.skip(1)) f(w);
        xb::close_area();
    }
    std::string ppk(int nr) { return state(nr).ppk; }

    // The journal's entries: code and text.
    std::vector<std::pair<int, std::string>> journal() {
        return journal_entries(dir_ / "DZIENNIK.TXT");
    }

    // Positions MAIN on an employee.
    void on_employee(int nr) {
        xb::WorkArea* m = xb::find_area("main");
        ASSERT_NE(m, nullptr);
        xb::select_area(m->number());
        int order = m->order_index();
        m->set_order(1);
        ASSERT_TRUE(m->seek(xb::Value(emp(nr)))) << nr;
        m->set_order(order);
    }

    std::string current_nr() { return xb::find_area("main")->get("nr_prac").as_text(); }

    bool on_screen(std::string_view text) const { return vc.find(text).first >= 0; }

    xb::con::VirtualConsole vc;
    fs::path dir_;
    fs::path old_cwd_;
    std::unique_ptr<xb::Frame> frame_;
    xb::cp::CodePage saved_cp_ = xb::cp::CodePage::CP852;
};

}  // namespace ppk_test
