// The text writer's document writer (PISZ_FORM): one document of a payer form, or of ZCNA for the
// current employee.  It walks the form's rows of keduform (one per block, in writing order),
// decides for each block whether and how often it is written and has the block writer write it.
// In the fixed text form the document is the head line, one line per block written (an empty
// line for a dropped block) and the closing; for a form whose KEDUFORM row has zn_xml > 0 the
// same document is built in the suite's XML builder and exported to kdu_dir\<form>.XML.
//
// Decisions:
//  - the ZCNA member loop ends when the family-member phase is no number, when a pass leaves the
//    phase unchanged while the block was stopped or no member was asked for (a block without a
//    member field, or one that is not written), or on a user break, so that form data without an
//    iterator cannot hang the run;
//  - a repeated payer block ends through its iterator's stop flag; a block that never raises it
//    (form data without an iterator) is ended after 999 passes with a message and a run-report
//    line, and the document is dropped rather than written with a runaway list;
//  - a form exported through the XML branch that has nothing but its root, date and form node
//    is exported as well: the file then shows the clerk that the form had no data.
#include <string>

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

constexpr int kMaxPasses = 999;

bool czy_jest_id(const char* id) {
    return czy_jest(xb::Value(id));
}

}  // namespace

const std::string kNaglowekKedu =
    "<!DOCTYPE KEDU PUBLIC '-//ZUS//DTD KEDU 1.3//PL' [<!ENTITY wersja '001.300'><!ENTITY "
    "strona.kodowa 'ISO 8859-2'>]><KEDU><naglowek.KEDU>" +
    std::string(139, ' ') + "</naglowek.KEDU>";
const std::string kStopkaKedu = "<stopka.KEDU></stopka.KEDU></KEDU>";

std::string kedu_head_line(const std::string& form) {
    return "<ZUS" + form + ".DP><naglowek.DP>" + std::string(245, ' ') + "</naglowek.DP><ZUS" +
           form + ">";
}

std::string kedu_closing(const std::string& form) {
    return "</ZUS" + form + "><stopka.DP></stopka.DP></ZUS" + form + ".DP>";
}

std::string pisz_form(const std::string& symb_form_in) {
    const std::string symb_form = trim(symb_form_in);
    const int entry_area = xb::current_area_number();
    xb::Frame frame;
    declare_document_privates();
    const bool as_xml = logical_var("_form_xml", false);
    const PodatnikDokumentu podatnik;

    xb::WorkArea& f = open_area("keduform");
    xb::WorkArea& kb = open_area("kedublok");
    xb::select_area(f.number());
    f.set_scope(0, xb::Value(symb_form));
    f.set_scope(1, xb::Value(symb_form));
    f.go_top();
    const std::string typ_form = f.get("typ_form").as_text();
    const std::string zn_form = trim(f.get("zn_form").as_text());

    bool tree = false;
    auto finish = [&](std::string text) {
        xb::select_area(f.number());
        f.clear_scopes();
        xb::select_area(entry_area);
        podatnik.give_back();
        return text;
    };
    auto drop = [&] {
        if (tree) {
            suite::ie_destroy();
            tree = false;
        }
        return finish("");
    };

    std::string text;
    if (as_xml) {
        start_form_tree();
        tree = true;
    } else {
        text = kedu_head_line(symb_form) + "\r\n";
    }
    auto write_block = [&] { text += pisz_blok(symb_form) + "\r\n"; };

    while (!f.eof()) {
        xb::select_area(kb.number());
        const xb::Value zn_blok = f.get("zn_blok");
        if (!kb.seek(zn_blok)) {
            by_name("KOM3",
                    {xb::Value("W formularzu " + symb_form + " brak bloku " + zn_blok.as_text())});
        } else if (kb.get("blok_powt").as_logical(false) && typ_form != "P") {
            const std::string nazw = kb.get("blok_nazw").as_text();
            if (symb_form == "ZCNA") {
                if ((begins(nazw, "DOCRBA") || begins(nazw, "DOCRA")) &&
                    !first_family_member(symb_form))
                    return drop();
                family_member_walk(write_block, true);
                if (number_var_is("FAZA_ZC_A", -2)) return drop();
            } else {
                write_block();
            }
        } else if (!kb.get("blok_powt").as_logical(false)) {
            const std::string nazw = kb.get("blok_nazw").as_text();
            if (begins(nazw, "WUBD")) {
                if (!(czy_jest_id("180005") || czy_jest_id("180008") || czy_jest_id("180011") ||
                      czy_jest_id("180014") || czy_jest_id("180017")))
                    return drop();
                write_block();
            } else if (begins(nazw, "DOZIUA")) {
                static const char* const pairs[7][2] = {{"030010", "030001"}, {"030011", "030002"},
                                                        {"030012", "030003"}, {"030013", "030004"},
                                                        {"030014", "030005"}, {"030015", "030006"},
                                                        {"030016", "030007"}};
                bool differs = false;
                for (const auto& p : pairs)
                    if (!xb::exact_equal(daj(p[0]), daj(p[1]))) {
                        differs = true;
                        break;
                    }
                if (!differs) return drop();
                write_block();
            } else if (begins(nazw, "SKDZG")) {
                xb::WorkArea& kz = open_area("keduzakl");
                const bool found = kz.seek(xb::Value("F" + var_or_nil("p_pdtnk").as_text()));
                if (found && kz.get("jeddzgosp").as_num(0) == 1 &&
                    (!daj("051014").empty() || !daj("051017").empty() || !daj("051018").empty())) {
                    if (var_or_nil("zakr").as_num(0) > 2) {
                        write_block();
                    } else {
                        by_name("KOM3", {xb::Value::array(
                                            {xb::Value("Bl`e`dnie wybrany zakres dla pl`atnika bez "
                                                       "pracowniko`w ."),
                                             xb::Value("Nalex`y dokonac` wyboru w zakresie \"Jeden "
                                                       "pracownik\".")})});
                    }
                }
            } else {
                write_block();
            }
        } else {
            // A repeated block of a payer form: once per item of its iterator.
            if ((zn_form == "ZBA" && by_name("ILE_ZBA", {}).as_num(0) == 0) ||
                (zn_form == "ZAA" && by_name("ILE_ZAA", {}).as_num(0) == 0))
                return drop();
            xb::set_var("ANULUJ_BLOK", xb::Value(false));
            int passes = 0;
            while (!logical_var("ANULUJ_BLOK", false)) {
                if (++passes > kMaxPasses) {
                    const std::string blok = trim(zn_blok.as_text());
                    by_name("KOM3", {xb::Value("W formularzu " + symb_form + " blok " + blok +
                                               " powtarza sie` bez kon`ca !")});
                    rap_add("Formularz " + symb_form + ": blok " + blok +
                            " powtarza sie` bez kon`ca - formularz nie zostal` zapisany.");
                    return drop();
                }
                write_block();
            }
        }

        xb::select_area(f.number());
        f.skip(1);
        if (logical_var("KEDU_BREAK", false)) return drop();
    }

    if (as_xml) {
        export_form_tree(symb_form);
        suite::ie_destroy();
        tree = false;
    } else {
        text += kedu_closing(symb_form);
    }
    return finish(text);
}

// PISZ_FORM(symb_form, kedu_mies, warunek)
xb::Value PISZ_FORM(xb::Args& a) {
    return xb::Value(pisz_form(a[0].as_text()));
}

namespace {
const xb::Registrar reg{{{"PISZ_FORM", PISZ_FORM}}};
}  // namespace

}  // namespace viadur
