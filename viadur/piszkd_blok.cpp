// The text writer's block writer (PISZ_BLOK): one instance of the block on which keduform stands.
// In the fixed text form the block becomes one line "<N>" + fields + "</N>", each field formatted
// by FORMATUJ_KEDU; for a form built through the XML builder (_form_xml) it becomes a node with
// an element per field and the answer is "".
//
// Each field is a template row of kedublok (scoped on the block symbol); its row of kedudane says
// where the value comes from: the company, the taxpayer, the payer's KEDU data, the employee's
// second record or previous data, the payroll archive, a personnel table, a field function named
// in `procedura`, a dictionary text or a plain table field.
//
// Decisions:
//  - a template row whose field id kedudane does not hold: in the fixed text form the block's
//    line would be shorter than the layout, which shifts every later field of the line in the
//    insurer's reading.  Such a block is not written: its place stays an empty line (as for any
//    dropped block), ANULUJ_BLOK ends a repeated block, and besides the message window the run
//    report names the block and the field, so the clerk learns what is missing from the file.
//    The rows are checked before the first field is evaluated, so no iterator moves for it;
//  - the message windows about the payer's data (a company or taxpayer not found, a short name
//    of more than 31 characters or with "&", no declaration deadline) and about a missing field
//    definition come once per run: the data are the same for every document of the run;
//  - a source table that the run did not open, or a field function that cannot be evaluated,
//    gives an empty value and one run-report line per run (as the resolver does) instead of
//    stopping the run;
//  - a personnel table's scope set for the employee's latest row is put back as it was (the
//    family-member walk keeps its own scope on that table);
//  - in the XML builder, the pass of a ZCNA block that finds the members exhausted closes the
//    block's node, so that the blocks after it hang under the form node as the others do.
#include <string>
#include <vector>

#include "dane_ub.h"
#include "err.h"
#include "funkcje.h"
#include "funkcje_pom.h"
#include "piszkd.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

namespace {

void window_once(const std::string& key, std::vector<xb::Value> lines) {
    if (!first_in_run("pisz_blok:" + key) || !xb::function_exists("KOM3")) return;
    xb::call("KOM3", {lines.size() == 1 ? lines[0] : xb::Value::array(std::move(lines))});
}

void not_found(const std::string& baza, const std::string& key) {
    window_once("brak:" + baza + key, {xb::Value("Blad szukania w bazie " + baza + " dla " + key)});
}

// Selects an open source table; nullptr (after the resolver's run-report line) when it is not.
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

// The field m_pola of m_bazy where the table stands, through the dictionary when asked; "" when
// it cannot be read.
xb::Value table_value(const std::string& id, const std::string& baza, const std::string& pole,
                      xb::WorkArea& kd, bool dictionary) {
    xb::WorkArea* a = nullptr;
    if (baza.empty() || pole.empty() || !source_reachable(id, baza, pole, a)) return xb::Value("");
    xb::Value v = a->get(pole);
    if (dictionary) return daj_slowo(v, kd.get("slownik").as_text());
    return v;
}

bool spolka() {
    xb::Value rok = by_name("_ROK", {var_or_nil("kedu_mies")});
    return by_name("SPOLKA", {var_or_nil("p_przds"), xb::Value(false), rok, xb::Value(true)})
        .as_logical(false);
}

// The first template row of the block whose field id kedudane lacks; "" when every one is there.
std::string missing_definition(xb::WorkArea& kb, xb::WorkArea& kd) {
    std::string missing;
    uint32_t rec = kd.recno();
    for (kb.go_top(); !kb.eof() && missing.empty(); kb.skip(1))
        if (!kd.seek(kb.get("id_pola"))) missing = kb.get("id_pola").as_text();
    kd.go_to(rec);
    kb.go_top();
    return missing;
}

}  // namespace

std::string pisz_blok(const std::string& symb_form_in) {
    const std::string symb_form = trim(symb_form_in);
    const int entry_area = xb::current_area_number();
    xb::Frame frame;
    xb::declare_private("symb_form", xb::Value(symb_form));
    xb::declare_private("RNA_LISTA", xb::Value(0));
    xb::declare_private("_suma_sklad", xb::Value(0));
    xb::set_var("ANULUJ_BLOK", xb::Value(false));
    const bool as_xml = logical_var("_form_xml", false);

    xb::WorkArea& f = open_area("keduform");
    xb::WorkArea& kb = open_area("kedublok");
    xb::WorkArea& kd = open_area("kedudane");
    xb::WorkArea& m = open_area("main");
    const xb::Value zn_blok = f.get("zn_blok");
    xb::select_area(kb.number());
    kb.set_scope(0, zn_blok);
    kb.set_scope(1, zn_blok);

    auto leave = [&](std::string text) {
        xb::select_area(kb.number());
        kb.clear_scopes();
        xb::select_area(entry_area);
        return text;
    };

    const std::string nr_prac = m.eof() ? std::string() : m.get("nr_prac").as_text();
    if (!m.eof() && !trim(nr_prac).empty())
        if (xb::WorkArea* m2 = xb::find_area("main_2"); m2 && m2->used())
            m2->seek(xb::Value(nr_prac));

    kb.go_top();
    const std::string nazw = trim(kb.get("blok_nazw").as_text());
    if (!as_xml) {
        std::string missing = missing_definition(kb, kd);
        if (!missing.empty()) {
            const std::string blok = zn_blok.as_text();
            window_once("def:" + blok + missing,
                        {xb::Value("W bloku " + blok + " brakuje danej " + missing)});
            if (first_in_run("pisz_blok:rap:" + blok + missing))
                rap_add("W bloku " + trim(blok) + " brakuje danej " + trim(missing) +
                        " - blok nie zostal` zapisany w pliku KEDU (formularz " + symb_form + ").");
            xb::set_var("ANULUJ_BLOK", xb::Value(true));
            return leave("");
        }
    }

    std::string text;
    if (as_xml) {
        suite::ie_addnode(kb.get("blok_nazw").as_text());
        suite::ie_childnode();
    } else {
        text = "<" + nazw + ">";
    }

    for (; !kb.eof(); xb::select_area(kb.number()), kb.skip(1)) {
        // a. The definition (only the XML form gets here without one).
        xb::select_area(kd.number());
        const std::string id = kb.get("id_pola").as_text();
        if (!kd.seek(xb::Value(id))) {
            window_once("def:" + zn_blok.as_text() + id,
                        {xb::Value("W bloku " + zn_blok.as_text() + " brakuje danej " + id)});
            continue;
        }

        // b. The source names.
        xb::Value wartosc("");
        bool byla_wartosc = false;
        const std::string n_pola_up = upper(kd.get("n_pola").as_text());
        const std::string m_bazy = upper(trim(kd.get("n_bazy").as_text()));
        const std::string m_pola = upper(trim(kd.get("n_pola").as_text()));
        const std::string procedura = trim(kd.get("procedura").as_text());
        const bool dictionary = !trim(kd.get("kod_sl").as_text()).empty();
        xb::set_var("m_bazy", xb::Value(m_bazy));
        xb::set_var("m_pola", xb::Value(m_pola));
        auto evaluate = [&] { return eval_reference(procedura, "Pole " + trim(id)); };

        // c. Position the source.
        if (begins(m_bazy, "PRZEDS")) {
            if (xb::WorkArea* t = select_table(id, "PRZEDS", m_pola)) {
                xb::Value firma = var_or_nil("p_przds");
                if (!t->seek(firma)) {
                    not_found(m_bazy, firma.as_text());
                } else if (m_pola == "NAZWA_SKR") {
                    std::string skr = trim(t->get("nazwa_skr").as_text());
                    if (skr.size() > 31)
                        window_once("nazwa31",
                                    {xb::Value("Zbyt dl`uga nazwa skro`cona przedsie`biorstwa!"),
                                     xb::Value("Program Pl`atnik przyjmuje max. 31 znako`w.")});
                    if (skr.find('&') != std::string::npos)
                        window_once(
                            "nazwa&",
                            {xb::Value("Program Pl`atnik nie przyjmuje znaku: \"&\" "),
                             xb::Value("w nazwie skro`conej przedsie`biorstwa."),
                             xb::Value("Nalex`y zmienic` go na inny dowolny znak, a po imporcie "
                                       "wykonac`"),
                             xb::Value("w Pl`atniku aktualizacje` danych identyfikacyjnych "
                                       "pl`atnika.")});
                }
            } else {
                byla_wartosc = true;
            }
        } else if (begins(m_bazy, "PODATNIK")) {
            if (xb::WorkArea* t = select_table(id, "PODATNIK", m_pola)) {
                if (spolka()) {
                    byla_wartosc = true;
                } else {
                    xb::Value podatnik = var_or_nil("p_pdtnk");
                    if (!t->seek(podatnik)) not_found(m_bazy, podatnik.as_text());
                }
            } else {
                byla_wartosc = true;
            }
        } else if (begins(m_bazy, "KEDUZAKL")) {
            if (xb::WorkArea* t = select_table(id, "KEDUZAKL", m_pola)) {
                const bool special =
                    begins(n_pola_up, "TERMIN") || begins(n_pola_up, "POCZ_ZPCHR") ||
                    begins(n_pola_up, "KON_ZPCHR") || begins(upper(procedura), "CZY_ZPCHR");
                const xb::Value firma("P" + var_or_nil("p_przds").as_text());
                const xb::Value podatnik("F" + var_or_nil("p_pdtnk").as_text());
                if (begins(symb_form, "ZPA") || (begins(symb_form, "ZFA") && special)) {
                    t->seek(firma);
                } else if (begins(symb_form, "ZFA")) {
                    t->seek(podatnik);
                } else {
                    t->seek(spolka() || special ? firma : podatnik);
                    if (begins(n_pola_up, "TERMIN") && t->get("termin").empty())
                        window_once(
                            "termin",
                            {xb::Value("Nie wprowadzony termin przesyl`ania deklaracji dla "
                                       "pl`atnika."),
                             xb::Value("Nalex`y ustawic` go w opcji \"Dodatkowe dane\" podczas "
                                       "edycji przesie`biorstwa.")});
                }
            } else {
                byla_wartosc = true;
            }
        } else if (begins(m_bazy, "MAIN_2") || begins(m_bazy, "KEDUMAIN")) {
            std::string alias = begins(m_bazy, "MAIN_2") ? "MAIN_2" : "KEDUMAIN";
            if (xb::WorkArea* t = select_table(id, alias, m_pola))
                t->seek(xb::Value(nr_prac));
            else
                byla_wartosc = true;
        } else if (begins(m_bazy, "ARCHIW")) {
            if (xb::WorkArea* t = select_table(id, "ARCHIW", m_pola)) {
                if (t->seek(xb::Value(nr_prac + kd.get("kod_danej").as_text())))
                    wartosc = by_name("POB_AR", {var_or_nil("kedu_m_arch"), xb::Value(false)});
            }
            byla_wartosc = true;
        } else if (begins(m_bazy, "KDR_")) {
            if (xb::WorkArea* t = select_table(id, m_bazy, m_pola)) {
                const bool zcna = symb_form == "ZCNA";
                if (zcna || t->seek(xb::Value(nr_prac))) {
                    if (!procedura.empty()) {
                        wartosc = evaluate();
                    } else {
                        xb::Value top, bottom;
                        if (!zcna) {
                            top = t->scope(0);
                            bottom = t->scope(1);
                            t->set_scope(0, xb::Value(nr_prac));
                            t->set_scope(1, xb::Value(nr_prac));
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
                    xb::Value faza = var_or_nil("FAZA_ZC_A");
                    if (zcna && faza.is_number() && (faza.num() == 2 || faza.num() == -2)) {
                        // The members are exhausted: no closing tag; in the XML builder the
                        // block's node is closed, so the next block hangs at the form's level.
                        if (as_xml) suite::ie_parentnode();
                        return leave("");
                    }
                    byla_wartosc = true;
                }
            } else {
                byla_wartosc = true;
            }
        }

        // d. The value, unless the source step settled it.
        if (!byla_wartosc) {
            if (!procedura.empty())
                wartosc = evaluate();
            else
                wartosc = table_value(id, m_bazy, m_pola, kd, dictionary);
        }

        // e. Texts in capitals.
        if (wartosc.is_text() && !wartosc.text().empty()) {
            xb::Args a{wartosc};
            wartosc = ROB_DUZE(a);
        }

        // f, g. Into the line or the tree.
        if (!as_xml) {
            xb::select_area(kd.number());
            text += formatuj_kedu(wartosc, trim(kd.get("typ").as_text()),
                                  int(kd.get("dlugosc").as_num(0)));
        } else if (kb.get("blok_xml").as_logical(false)) {
            if (!(wartosc.is_text() && wartosc.empty())) {
                suite::ie_addnode(id);
                suite::ie_childnode();
                suite::ie_addelem(id, wartosc);
                suite::ie_parentnode();
            }
        } else {
            suite::ie_addelem(id, wartosc);
        }

        // h. A user break.
        if (by_name("PRZERWANIE", {}).as_logical(false)) {
            const xb::Value* p = xb::find_var("___przerwanie");
            if (p && p->is_logical()) xb::set_var("___przerwanie", xb::Value(true));
            xb::set_var("ANULUJ_BLOK", xb::Value(true));
            xb::set_var("KEDU_BREAK", xb::Value(true));
        }
        // i. The block stopped.
        if (logical_var("ANULUJ_BLOK", false)) {
            if (as_xml) suite::ie_parentnode();
            return leave("");
        }
    }

    xb::select_area(kb.number());
    if (as_xml)
        suite::ie_parentnode();
    else
        text += "</" + nazw + ">";
    return leave(text);
}

// PISZ_BLOK(symb_form)
xb::Value PISZ_BLOK(xb::Args& a) {
    return xb::Value(pisz_blok(a[0].as_text()));
}

namespace {
const xb::Registrar reg{{{"PISZ_BLOK", PISZ_BLOK}}};
}  // namespace

}  // namespace viadur
