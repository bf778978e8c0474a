// A declaration run of the XML writer set up as the export driver sets it up, for the tests and
// the benchmarks that run the document writer over a whole (demo) installation:
//
//     xbtest::open_declaration_tables();
//     xbtest::declare_xml_run(out_dir, month_value);
//     xbtest::write_xml_form("RCA");   // the driver's steps for one form, range "all"
//
// The tables are opened shared in the driver's order (the declaration set, the personnel
// tables that BAZY_KD lists, the second set, the payroll items); the run context is the
// driver's private variables in the caller's frame, for a settlement run over every employee.
// Header only: the benchmarks include it without the test support library.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kedu_xml/piszxml_dok.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace xbtest {

// Opens the tables of a declaration run; raises xb::Error when one cannot be opened.
inline void open_declaration_tables() {
    auto must = [](bool ok, const std::string& what) {
        if (!ok) throw xb::Error(xb::ErrCode::Open, "cannot open", what);
    };
    must(suite::open_set("KEDUFORM | KEDUBXML | KEDUDANE | KEDUPLAC | KEDU_OKR | MAIN | "
                         "KEDUMAIN | SLOWNIK | ARCHIW | KODY_NO | CZAS_P | BAZY_KD",
                         "SSSSSSSSSSSS"),
         "KEDUFORM");
    xb::WorkArea& b = *xb::find_area("bazy_kd");
    for (b.go_top(); !b.eof(); b.skip(1)) {
        std::string baza = b.get("baza").as_text();
        baza.erase(baza.find_last_not_of(' ') + 1);
        if (b.get("wiele").as_logical() && baza.rfind("KDR_", 0) == 0 && !xb::find_area(baza))
            must(suite::open_set(baza, "S"), baza);
    }
    must(suite::open_set("NIEOBEC | PODATNIK | PRZEDS | KEDUZAKL | ZAKLAD | MAIN_2 | WLASNOSC",
                         "SSSSSSS"),
         "NIEOBEC");
    xb::call("DANEPLAC", {xb::Value(1)});
}

// The driver's run context: a settlement run of the month (a month value) over every employee,
// RCA and RSA chosen, the documents written to out_dir.
inline void declare_xml_run(const std::string& out_dir, int month) {
    const std::vector<std::pair<const char*, xb::Value>> run = {
        {"zakr", xb::Value(1)},
        {"tabl", xb::Value("")},
        {"indeks", xb::Value(false)},
        {"_wybor", xb::Value::array()},
        {"ind_wyb", xb::Value()},
        {"warunek", xb::Value(0)},
        {"_form_xml", xb::Value(false)},
        {"write_file", xb::Value("")},
        {"kedu_mies", xb::Value(month)},
        {"kedu_m_arch", xb::Value(month)},
        {"kedu_mppk_arch", xb::Value(month)},
        {"kedu_ident", xb::Value(1)},
        {"KEDU_BREAK", xb::Value(false)},
        {"czy_zwolnionych", xb::Value(false)},
        {"kod_skl_wyp", xb::Value("")},
        {"ktory_zua", xb::Value(1)},
        {"ktory_zwua", xb::Value(1)},
        {"licz_prac", xb::Value(0)},
        {"symb_f_gen", xb::Value("")},
        {"gen_start", xb::Value(false)},
        {"gen_0_prac", xb::Value(true)},
        {"zn_rca", xb::Value(true)},
        {"zn_rsa", xb::Value(true)},
        {"zn_rza", xb::Value(false)},
        {"zn_rna", xb::Value(false)},
        {"zn_rpa", xb::Value(false)},
        {"zn_zwua", xb::Value(false)},
        {"zn_ziua", xb::Value(false)},
        {"zn_zua", xb::Value(false)},
        {"zn_zza", xb::Value(false)},
        {"wyn_za_XII", xb::Value(false)},
        {"zwua_I01", xb::Value(true)},
        {"zwua_I02", xb::Value(false)},
        {"ktore_ub", xb::Value("")},
        {"ziua_I01", xb::Value("1")},
        {"zua_I01", xb::Value(true)},
        {"zua_I02", xb::Value("")},
        {"zza_I01", xb::Value(true)},
        {"zza_I02", xb::Value(" ")},
        {"t_dan_wiel", xb::Value::array()},
        {"nauczyciel", xb::Value(false)},
        {"karta_nauczyciela", xb::Value(false)},
        {"powt_dan_wiel", xb::Value(false)},
        {"kdu_dir", xb::Value(out_dir)}};
    for (const auto& [n, v] : run) xb::declare_private(n, v);
}

// One form as the driver writes it for the range "all employees": the writer once for DRA (a
// one-off form), else over the employees of main in name order, called for each eligible one
// that an earlier call did not cover.
inline void write_xml_form(const std::string& form) {
    xb::WorkArea& f = *xb::find_area("keduform");
    xb::select_area(f.number());
    f.set_order(1);
    std::string key = form;
    key.resize(4, ' ');
    if (!f.seek(xb::Value(key))) return;
    xb::set_var("_form_xml", xb::Value(true));
    f.skip(1);
    bool one_off = f.eof() || f.get("typ_form").as_text() == "P" ||
                   f.get("zn_form").as_text().rfind("DRA", 0) == 0;
    if (one_off) {
        viadur::pisz_form_xml(form);
    } else {
        xb::WorkArea& m = *xb::find_area("main");
        xb::select_area(m.number());
        m.set_order(2);
        xb::set_var("licz_prac", xb::Value(0));
        for (m.go_top(); !m.eof(); m.skip(1)) {
            if (m.get("status").as_num(0) > 0 || xb::get_var("czy_zwolnionych").as_logical())
                viadur::pisz_form_xml(form);
            if (xb::get_var("KEDU_BREAK").as_logical() || m.eof()) break;
        }
    }
    xb::select_area(f.number());
    f.clear_scopes();
}

}  // namespace xbtest
