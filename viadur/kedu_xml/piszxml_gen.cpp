// The steps of a payroll-list run (range 4), which the payroll library's generation loop
// GEN_PLACE runs through code blocks built from texts: DLA_GEN_XML for every employee, ZAP_XML
// once after the last one.  The document writer grows one document tree over the whole run; the
// closing step adds the payer statement (block "OPLR"), exports the tree under the form that
// the document writer handled last (symb_f_gen) and shows the run report.
//
// Decisions:
//  - a run the user broke (KEDU_BREAK) is not exported: its tree holds only the employees before
//    the break, and a file under the form's name would pass for the whole declaration;
//  - the driver runs the generation loop once per chosen form (gen_ostatni tells the last one),
//    so that each form's tree goes to its own file; the driver's run replaces the files and shows
//    the run report after the last (without it, the last form's closing step shows it);
//  - the name of the employee is shown only when the generation loop gives its place (tr_y,
//    tr_x are numbers).
#include <string>

#include "sources/dane_ub.h"
#include "startup/err.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_zrodla.h"
#include "kedu_xml/piszxml.h"
#include "kedu_xml/piszxml_dok.h"
#include "kedu_xml/piszxml_eksport.h"
#include "xb/con/console.h"
#include "xb/expr.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

xb::Value DLA_GEN_XML(xb::Args&) {
    xb::WorkArea& m = open_area("main");
    const int order = m.order_index();
    const uint32_t rec = m.recno();
    xb::set_var("_form_xml", xb::Value(true));
    if (m.get("status").as_num(0) > 0 || logical_var("czy_zwolnionych", false)) {
        const xb::Value y = var_or_nil("tr_y"), x = var_or_nil("tr_x");
        if (y.is_number() && x.is_number()) {
            std::string colour = by_name("K_SET_KOLOR", {xb::Value(0), xb::Value(38), xb::Value(7)})
                                     .as_text();
            xb::con::say(int(y.num()), int(x.num()),
                         xb::Value(m.get("imie").as_text() + m.get("nazwisko").as_text()), {},
                         colour);
        }
        xb::Value wybor = var_or_nil("_wybor");
        if (wybor.is_array()) {
            // A copy: the writers do not change the chosen forms, but a field function could.
            const std::vector<xb::Value> forms = wybor.arr()->items;
            for (const auto& f : forms)
                if (f.is_text()) pisz_form_xml(f.text());
        }
    }
    xb::select_area("main");
    m.set_order(order);
    m.go_to(rec);
    return {};
}

xb::Value ZAP_XML(xb::Args&) {
    xb::WorkArea& bx = open_area("kedubxml");
    xb::select_area("kedubxml");
    bx.clear_scopes();
    bx.set_scope(0, xb::Value("OPLR"));
    bx.set_scope(1, xb::Value("OPLR"));
    bx.go_top();
    if (!bx.eof()) {
        const xb::Value id = bx.get("id_pola");
        const bool as_node = bx.get("blok_xml").as_logical(false);
        suite::ie_addnode(bx.get("blok_nazw").as_text());
        suite::ie_childnode();
        xb::WorkArea& kd = open_area("kedudane");
        if (kd.seek(id)) {
            xb::Value value("");
            const std::string baza = upper(trim(kd.get("n_bazy").as_text()));
            const std::string pole = upper(trim(kd.get("n_pola").as_text()));
            xb::set_var("m_bazy", xb::Value(baza));
            xb::set_var("m_pola", xb::Value(pole));
            const std::string proc = trim(kd.get("procedura").as_text());
            if (!proc.empty()) {
                value = xb::eval_text(proc);
            } else if (!trim(kd.get("kod_sl").as_text()).empty()) {
                if (!baza.empty() && !pole.empty())
                    value = daj_slowo(xb::eval_text(baza + "->" + pole),
                                      kd.get("slownik").as_text());
            } else if (!baza.empty() && !pole.empty()) {
                value = xb::eval_text(baza + "->" + pole);
            }
            if (value.is_text() && !trim(value.text()).empty())
                value = by_name("ROB_DUZE", {value});
            const bool shown = !value.is_text() || !trim(value.text()).empty();
            const std::string name = trim(id.as_text());
            if (as_node) {
                if (shown) {
                    suite::ie_addnode(name);
                    suite::ie_childnode();
                    suite::ie_addelem(name, value);
                    suite::ie_parentnode();
                }
            } else {
                suite::ie_addelem(name, value);
            }
        }
    }
    const std::string form = trim(var_or_nil("symb_f_gen").as_text());
    if (spr_ie_tmp() > 6 && !logical_var("KEDU_BREAK", false) && !form.empty()) {
        suite::ie_parentnode();
        suite::ie_parentnode();
        export_kedu_file(form, xml_output_path(form));
    } else if (!logical_var("KEDU_BREAK", false) && !form.empty()) {
        tell_not_written(form + ".XML", "x`aden pracownik listy nie ma danych tego formularza");
    }
    suite::ie_destroy();
    xb::select_area("kedubxml");
    bx.clear_scopes();
    xb::set_var("gen_start", xb::Value(true));
    // The driver runs the loop once per form and ends the run after the last; without the
    // driver's run the last form's closing step ends it.
    const xb::Value* last = xb::find_var("gen_ostatni");
    if (!current_output_run() && (!last || !last->is_logical() || last->logical())) {
        report_written_files();
        rap_end();
    }
    return {};
}

namespace {
const xb::Registrar reg{{{"DLA_GEN_XML", DLA_GEN_XML}, {"ZAP_XML", ZAP_XML}}};
}  // namespace

}  // namespace viadur
