// The text writer's block writer (PISZ_BLOK): one instance of the block on which keduform stands.
// In the fixed text form the block becomes one line "<N>" + fields + "</N>", each field formatted
// by FORMATUJ_KEDU; for a form built through the XML builder (_form_xml) it becomes a node with
// an element per field and the answer is "".
//
// Each field is a template row of kedublok (scoped on the block symbol); its row of kedudane says
// where the value comes from: the company, the taxpayer, the payer's KEDU data, the employee's
// second record or previous data, the payroll archive, a personnel table, a field function named
// in `procedura`, a dictionary text or a plain table field.
// The positioning of the payer, employee and archive tables is shared with the XML writer
// (kedu_zrodla.h).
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

#include "sources/dane_ub.h"
#include "startup/err.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_zrodla.h"
#include "kedu_text/piszkd.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

namespace {

void window_once(const std::string& key, std::vector<xb::Value> lines) {
    window_once_in_run("pisz_blok:" + key, std::move(lines));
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
        ZrodloPola p = ZrodloPola::read(id, kd);
        p.nr_prac = nr_prac;
        p.symb_form = symb_form;
        p.run_key = "pisz_blok:";
        p.zakl_by_form = true;
        p.unnamed_reads_empty = true;
        auto evaluate = [&] { return eval_reference(p.procedura, "Pole " + trim(id)); };

        // c. Position the source.
        const Zrodlo zrodlo = position_source(p, kd, wartosc);
        bool byla_wartosc = zrodlo == Zrodlo::Settled;
        if (zrodlo == Zrodlo::Other && begins(p.m_bazy, "KDR_")) {
            if (xb::WorkArea* t = select_source(id, p.m_bazy, p.m_pola)) {
                const bool zcna = symb_form == "ZCNA";
                if (zcna || t->seek(xb::Value(nr_prac))) {
                    wartosc = !p.procedura.empty() ? evaluate() : personnel_value(p, *t, kd, zcna);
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
            wartosc = !p.procedura.empty() ? evaluate() : source_value(p, kd);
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
        } else {
            add_field_to_tree(id, wartosc, kb.get("blok_xml").as_logical(false));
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
