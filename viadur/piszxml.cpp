// The KEDU XML writer: the size of the document tree and the field writer (see piszxml.h; the
// block rules and checks are in piszxml_reguly.cpp).
//
// The field writer takes one row of a block's template (kedubxml), finds the field's definition
// in kedudane, positions the source table the definition names (the company, the taxpayer, the
// payer's KEDU data, the employee's second record or previous data, the payroll archive, a
// personnel table), takes the value, forms it and adds it to the tree through the builder.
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
#include "piszxml.h"

#include <string>
#include <string_view>

#include "dane_ub.h"
#include "funkcje.h"
#include "funkcje_pom.h"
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

xb::Value var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v ? *v : xb::Value();
}

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

// A message window once per export run.
void window_once(const std::string& key, std::vector<xb::Value> lines) {
    if (!first_in_run("pole_xml:" + key) || !xb::function_exists("KOM3")) return;
    xb::call("KOM3", {lines.size() == 1 ? lines[0] : xb::Value::array(std::move(lines))});
}

// A payer table without the searched row: the window and a run-report line, once per run.
void not_found(const std::string& baza, const std::string& key) {
    std::string text = "Blad szukania w bazie " + baza + " dla " + key;
    if (first_in_run("pole_xml:brak:" + baza + key)) {
        if (xb::function_exists("KOM3")) xb::call("KOM3", {xb::Value(text)});
        report(text);
    }
}

// Selects an open table; nullptr (after one run-report line per field and run) when it is not
// open.
xb::WorkArea* select_table(const std::string& id, const std::string& baza,
                           const std::string& pole) {
    xb::WorkArea* a = xb::find_area(baza);
    if (!a || !a->used()) {
        source_reachable(id, baza, pole.empty() ? std::string("?") : pole, a);
        return nullptr;
    }
    xb::select_area(a->number());
    return a;
}

// The field m_pola of the table m_bazy as it stands, through the dictionary when the row asks
// for it; "" when the table or field cannot be read.
xb::Value table_value(const std::string& id, const std::string& baza, const std::string& pole,
                      xb::WorkArea& kd, bool dictionary) {
    xb::WorkArea* a = nullptr;
    if (!source_reachable(id, baza, pole, a)) return xb::Value("");
    xb::Value v = a->get(pole);
    if (dictionary) return daj_slowo(v, kd.get("slownik").as_text());
    return v;
}

xb::Value evaluate(const std::string& procedura) {
    return xb::Expr::compile(procedura)->eval();
}

bool spolka() {
    xb::Value rok = xb::call("_ROK", {var("kedu_mies")});
    return xb::call("SPOLKA", {var("p_przds"), xb::Value(false), rok, xb::Value(true)})
        .as_logical(false);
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

}  // namespace

PoleXml pisz_pole_xml() {
    xb::WorkArea& bx = open_area("kedubxml");
    xb::WorkArea& kd = open_area("kedudane");
    const std::string id = bx.get("id_pola").as_text();
    const std::string blok = bx.get("zn_blok").as_text();

    // 1. The definition.
    xb::select_area(kd.number());
    if (!kd.seek(xb::Value(id))) {
        if (!silent_id(id))
            window_once("brak:" + blok + id,
                        {xb::Value("W bloku " + trim(blok) + " brakuje danej " + trim(id))});
        return PoleXml::Done;
    }

    // 2. The source.
    xb::Value wartosc("");
    bool byla_wartosc = false;
    const std::string n_pola_raw = upper(kd.get("n_pola").as_text());
    const std::string m_bazy = upper(trim(kd.get("n_bazy").as_text()));
    const std::string m_pola = upper(trim(kd.get("n_pola").as_text()));
    const std::string procedura = trim(kd.get("procedura").as_text());
    const bool dictionary = !trim(kd.get("kod_sl").as_text()).empty();
    xb::set_var("m_bazy", xb::Value(m_bazy));
    xb::set_var("m_pola", xb::Value(m_pola));
    const std::string symb_form = trim(text_var("symb_form"));
    const xb::Value nr_prac(employee_number());

    // 3. Position the source table.
    if (begins(m_bazy, "PRZEDS")) {
        if (xb::WorkArea* t = select_table(id, "PRZEDS", m_pola)) {
            xb::Value firma = var("p_przds");
            if (!t->seek(firma)) {
                not_found(m_bazy, firma.as_text());
            } else if (m_pola == "NAZWA_SKR") {
                std::string nazwa = trim(t->get("nazwa_skr").as_text());
                if (nazwa.size() > 31)
                    window_once("nazwa31",
                                {xb::Value("Zbyt dl`uga nazwa skro`cona przedsie`biorstwa!"),
                                 xb::Value("Program Pl`atnik przyjmuje max. 31 znako`w.")});
                if (nazwa.find('&') != std::string::npos)
                    window_once(
                        "nazwa&",
                        {xb::Value("Program Pl`atnik nie przyjmuje znaku: \"&\" "),
                         xb::Value("w nazwie skro`conej przedsie`biorstwa."),
                         xb::Value(
                             "Nalex`y zmienic` go na inny dowolny znak, a po imporcie wykonac`"),
                         xb::Value(
                             "w Pl`atniku aktualizacje` danych identyfikacyjnych pl`atnika.")});
            }
        } else {
            byla_wartosc = true;
        }
    } else if (begins(m_bazy, "PODATNIK")) {
        if (xb::WorkArea* t = select_table(id, "PODATNIK", m_pola)) {
            if (spolka()) {
                byla_wartosc = true;
            } else {
                xb::Value podatnik = var("p_pdtnk");
                if (!t->seek(podatnik)) not_found(m_bazy, podatnik.as_text());
            }
        } else {
            byla_wartosc = true;
        }
    } else if (begins(m_bazy, "KEDUZAKL")) {
        if (xb::WorkArea* t = select_table(id, "KEDUZAKL", m_pola)) {
            bool termin = begins(n_pola_raw, "TERMIN");
            bool payer = spolka() || termin || begins(n_pola_raw, "POCZ_ZPCHR") ||
                         begins(n_pola_raw, "KON_ZPCHR") || begins(upper(procedura), "CZY_ZPCHR");
            t->seek(payer ? xb::Value("P" + var("p_przds").as_text())
                          : xb::Value("F" + var("p_pdtnk").as_text()));
            if (termin && t->get("termin").empty())
                window_once(
                    "termin",
                    {xb::Value("Nie wprowadzony termin przesyl`ania deklaracji dla pl`atnika."),
                     xb::Value("Nalex`y ustawic` go w opcji \"Dodatkowe dane\" podczas "
                               "edycji przesie`biorstwa.")});
        } else {
            byla_wartosc = true;
        }
    } else if (begins(m_bazy, "MAIN_2") || begins(m_bazy, "KEDUMAIN")) {
        std::string alias = begins(m_bazy, "MAIN_2") ? "MAIN_2" : "KEDUMAIN";
        if (xb::WorkArea* t = select_table(id, alias, m_pola))
            t->seek(nr_prac);
        else
            byla_wartosc = true;
    } else if (begins(m_bazy, "ARCHIW")) {
        if (xb::WorkArea* t = select_table(id, "ARCHIW", m_pola)) {
            if (t->seek(xb::Value(nr_prac.as_text() + kd.get("kod_danej").as_text())))
                wartosc = xb::call("POB_AR", {var("kedu_m_arch"), xb::Value(false)});
        }
        byla_wartosc = true;
    } else if (begins(m_bazy, "KDR_")) {
        // 4. Personnel tables.
        byla_wartosc = true;
        if (xb::WorkArea* t = select_table(id, m_bazy, m_pola)) {
            bool zcna = symb_form == "ZCNA";
            std::string tid = trim(id);
            bool take = zcna || t->seek(nr_prac);
            if (!take && symb_form == "RPA" && begins(trim(blok), "DDORPA"))
                take = (logical_var("nauczyciel", false) && teacher_id(tid, kTeacherIds)) ||
                       (logical_var("karta_nauczyciela", false) && teacher_id(tid, kCharterIds));
            if (take) {
                if (!procedura.empty()) {
                    wartosc = evaluate(procedura);
                } else {
                    xb::Value top, bottom;
                    if (!zcna) {
                        top = t->scope(0);
                        bottom = t->scope(1);
                        t->set_scope(0, nr_prac);
                        t->set_scope(1, nr_prac);
                        t->go_bottom();
                    }
                    xb::select_area(kd.number());
                    wartosc = table_value(id, m_bazy, m_pola, kd, dictionary);
                    if (!zcna) {
                        t->clear_scopes();
                        t->set_scope(0, top);
                        t->set_scope(1, bottom);
                    }
                    xb::select_area(kd.number());
                }
            }
            if (zcna) {
                xb::Value faza = var("FAZA_ZC_A");
                if (faza.is_number() && (faza.num() == 2 || faza.num() == -2)) {
                    bx.clear_scopes();
                    return PoleXml::EndCall;
                }
            }
        }
    }

    // 5. The value, unless the table rule gave it.
    if (!byla_wartosc) {
        if (!procedura.empty())
            wartosc = evaluate(procedura);
        else if (!m_bazy.empty() && !m_pola.empty())
            wartosc = table_value(id, m_bazy, m_pola, kd, dictionary);
    }

    // 6. Texts in capitals, except "true"/"false" of the registration forms and markup.
    if (wartosc.is_text() && !wartosc.text().empty()) {
        const std::string form = trim(field_text("keduform", "zn_form"));
        bool registration = form == "ZUA" || form == "ZZA" || form == "ZIUA" || form == "ZWUA";
        const std::string& t = wartosc.text();
        bool markup = t.find('<') != std::string::npos && t.find('>') != std::string::npos;
        if (!(registration && xb::contains(t, "truefalse")) && !markup) {
            xb::Args a{wartosc};
            wartosc = ROB_DUZE(a);
        }
    }

    // 7. Empty print of the contribution fields.
    if (logical_var("drukuj_puste", false) && contribution_field(blok, id))
        wartosc = blanked(wartosc);

    // 8. Into the tree.
    if (bx.get("blok_xml").as_logical(false)) {
        if (!(wartosc.is_text() && wartosc.empty())) {
            suite::ie_addnode(id);
            suite::ie_childnode();
            suite::ie_addelem(id, wartosc);
            suite::ie_parentnode();
        }
    } else {
        suite::ie_addelem(id, wartosc);
    }

    // 9. Break and cancel.
    bool broken = xb::call("PRZERWANIE", {}).as_logical(false);
    if (broken) {
        xb::set_var("___przerwanie", xb::Value(true));
        xb::set_var("ANULUJ_BLOK", xb::Value(true));
        xb::set_var("KEDU_BREAK", xb::Value(true));
    }
    if (logical_var("ANULUJ_BLOK", false)) {
        suite::ie_parentnode();
        xb::set_var("koniec_prac", xb::Value(true));
    }
    return broken ? PoleXml::Break : PoleXml::Done;
}

}  // namespace viadur
