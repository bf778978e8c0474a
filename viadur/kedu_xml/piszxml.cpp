// The KEDU XML writer: the size of the document tree and the field writer (see piszxml.h; the
// block rules and checks are in piszxml_reguly.cpp).
//
// The field writer takes one row of a block's template (kedubxml), finds the field's definition
// in kedudane, positions the source table the definition names (the company, the taxpayer, the
// payer's KEDU data, the employee's second record or previous data, the payroll archive, a
// personnel table), takes the value, forms it and adds it to the tree through the builder.
// The positioning of the payer, employee and archive tables is shared with the text writer
// (kedu_zrodla.h).
//
// Decisions:
//  - the builder is called as C++ (xzovant/xml_builder.h); what it writes into the file is the
//    builder's business: texts are escaped there, so a value with "&", or with "<" and ">", is
//    written as it is and cannot break the document;
//  - the message windows about the payer's data (a company or taxpayer not found, a short name
//    of more than 31 characters or with "&", no declaration deadline) and about a field without
//    a definition come once per export run, not once per employee: the data are the same for
//    every document of the run;
//  - a company or taxpayer that is not found is also written to the run report (once per run):
//    the declarations then carry empty payer fields, and the report is what the user keeps;
//  - a source table that the run did not open (or that lacks the field) gives an empty value and
//    one run-report line per field and run, as the resolver does, instead of stopping the run;
//  - the personnel table's scope set for an employee's latest record is put back as it was (the
//    family-member walk keeps its own scope on that table).
#include "kedu_xml/piszxml.h"

#include <string>
#include <string_view>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_zrodla.h"
#include "xb/expr.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

int spr_ie_tmp() {
    return suite::ie_count();
}

// SPR_IE_TMP(): the number of the last record of the builder's node table.
xb::Value SPR_IE_TMP(xb::Args&) {
    return xb::Value(spr_ie_tmp());
}

namespace {

// Address fields a block may list without a definition: passed over without a message.
bool silent_id(const std::string& id) {
    for (const char* s : {"120009", "120010", "130009", "130010", "140010", "140011"})
        if (id == s) return true;
    return false;
}

// A message window once per export run.
void window_once(const std::string& key, std::vector<xb::Value> lines) {
    window_once_in_run("pole_xml:" + key, std::move(lines));
}

xb::Value evaluate(const std::string& procedura) {
    return xb::Expr::compile(procedura)->eval();
}

bool teacher_id(const std::string& id, const char* const (&ids)[8]) {
    for (const char* s : ids)
        if (id == s) return true;
    return false;
}

const char* const kTeacherIds[8] = {"4520_0", "4521_0", "4522_1", "4522_2",
                                    "4524_0", "4525_0", "4526_1", "4526_2"};
const char* const kCharterIds[8] = {"4530_0", "4531_0", "4532_1", "4532_2",
                                    "4534_0", "4535_0", "4536_1", "4536_2"};

// A contribution field of an insured-person block: written empty when the block is printed
// with empty values.
bool contribution_field(const std::string& block, const std::string& id) {
    std::string group = id.substr(0, 2);
    auto in = [&](std::initializer_list<const char*> groups) {
        for (const char* g : groups)
            if (group == g) return true;
        return false;
    };
    if (begins(block, "DDORCA") || begins(block, "DDORNA"))
        return in({"83", "84", "85", "86", "87"});
    if (begins(block, "DDORSA")) return group == "62";
    if (begins(block, "DDORZA")) return in({"83", "84", "86"});
    return false;
}

xb::Value blanked(const xb::Value& v) {
    switch (v.type()) {
        case xb::Type::Text:
            return xb::Value(std::string(v.text().size(), ' '));
        case xb::Type::Number:
            return xb::Value(0);
        case xb::Type::Date:
            return xb::Value::date(0);
        case xb::Type::Logical:
            return xb::Value(v.logical() ? "TAK" : "NIE");
        default:
            return v;
    }
}

// The variables and fields the field writer reads for every row, bound once.
struct Bound {
    xb::Symbol* symb_form = xb::intern("symb_form");
    xb::Symbol* drukuj_puste = xb::intern("drukuj_puste");
    xb::Symbol* anuluj_blok = xb::intern("ANULUJ_BLOK");
    xb::Symbol* przerwanie = xb::intern("PRZERWANIE");
    AreaOf kedubxml{"kedubxml"};
    AreaOf kedudane{"kedudane"};
    AreaOf keduform{"keduform"};
    FieldByPos id_pola{"id_pola"};
    FieldByPos zn_blok{"zn_blok"};
    FieldByPos blok_xml{"blok_xml"};
    FieldByPos zn_form{"zn_form"};
};

Bound& bound() {
    static Bound b;
    return b;
}

bool bound_logical(xb::Symbol* name, bool def) {
    const xb::Value* v = bound_var(name);
    return v && v->is_logical() ? v->logical() : def;
}

}  // namespace

PoleXml pisz_pole_xml() {
    Bound& n = bound();
    xb::WorkArea& bx = n.kedubxml.open();
    xb::WorkArea& kd = n.kedudane.open();
    const std::string id = n.id_pola.get(bx).as_text();
    const std::string blok = n.zn_blok.get(bx).as_text();

    // 1. The definition.
    xb::select_area(kd.number());
    if (!seek_definition(kd, xb::Value(id))) {
        if (!silent_id(id))
            window_once("brak:" + blok + id,
                        {xb::Value("W bloku " + trim(blok) + " brakuje danej " + trim(id))});
        return PoleXml::Done;
    }

    // 2. The source.
    xb::Value wartosc("");
    ZrodloPola p = ZrodloPola::read(id, kd);
    const xb::Value* symb = bound_var(n.symb_form);
    const std::string symb_form = trim(symb && symb->is_text() ? symb->text() : std::string());
    p.nr_prac = employee_number();
    p.symb_form = symb_form;
    p.run_key = "pole_xml:";
    p.not_found_reported = true;

    // 3. Position the source table.
    const Zrodlo zrodlo = position_source(p, kd, wartosc);
    bool byla_wartosc = zrodlo == Zrodlo::Settled;
    if (zrodlo == Zrodlo::Other && begins(p.m_bazy, "KDR_")) {
        // 4. Personnel tables.
        byla_wartosc = true;
        if (xb::WorkArea* t = select_source(id, p.m_bazy, p.m_pola)) {
            bool zcna = symb_form == "ZCNA";
            std::string tid = trim(id);
            bool take = zcna || t->seek(xb::Value(p.nr_prac));
            if (!take && symb_form == "RPA" && begins(trim(blok), "DDORPA"))
                take = (logical_var("nauczyciel", false) && teacher_id(tid, kTeacherIds)) ||
                       (logical_var("karta_nauczyciela", false) && teacher_id(tid, kCharterIds));
            if (take)
                wartosc =
                    !p.procedura.empty() ? evaluate(p.procedura) : personnel_value(p, *t, kd, zcna);
            if (zcna) {
                xb::Value faza = var_or_nil("FAZA_ZC_A");
                if (faza.is_number() && (faza.num() == 2 || faza.num() == -2)) {
                    bx.clear_scopes();
                    return PoleXml::EndCall;
                }
            }
        }
    }

    // 5. The value, unless the table rule gave it.
    if (!byla_wartosc) {
        if (!p.procedura.empty())
            wartosc = evaluate(p.procedura);
        else if (!p.m_bazy.empty() && !p.m_pola.empty())
            wartosc = source_value(p, kd);
    }

    // 6. Texts in capitals, except "true"/"false" of the registration forms and markup.
    if (wartosc.is_text() && !wartosc.text().empty()) {
        xb::WorkArea* kf = n.keduform.used();
        const xb::Value zn_form = kf ? n.zn_form.get_or_nil(*kf) : xb::Value();
        const std::string form = zn_form.is_text() ? trim(zn_form.text()) : std::string();
        bool registration = form == "ZUA" || form == "ZZA" || form == "ZIUA" || form == "ZWUA";
        const std::string& t = wartosc.text();
        bool markup = t.find('<') != std::string::npos && t.find('>') != std::string::npos;
        if (!(registration && xb::contains(t, "truefalse")) && !markup) {
            xb::Args a{wartosc};
            wartosc = ROB_DUZE(a);
        }
    }

    // 7. Empty print of the contribution fields.
    if (bound_logical(n.drukuj_puste, false) && contribution_field(blok, id))
        wartosc = blanked(wartosc);

    // 8. Into the tree.
    add_field_to_tree(id, wartosc, n.blok_xml.get(bx).as_logical(false));

    // 9. Break and cancel.
    xb::Args none;
    bool broken = xb::call(n.przerwanie, none).as_logical(false);
    if (broken) {
        xb::set_var("___przerwanie", xb::Value(true));
        xb::set_var("ANULUJ_BLOK", xb::Value(true));
        xb::set_var("KEDU_BREAK", xb::Value(true));
    }
    if (bound_logical(n.anuluj_blok, false)) {
        suite::ie_parentnode();
        xb::set_var("koniec_prac", xb::Value(true));
    }
    return broken ? PoleXml::Break : PoleXml::Done;
}

}  // namespace viadur
