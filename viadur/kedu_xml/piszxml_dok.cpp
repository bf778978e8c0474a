// The KEDU XML document writer (PISZ_FORM_XML, see piszxml_dok.h): builds one form's document in
// the suite's XML builder.  It walks the form's rows of keduform (one row per block), hands
// repeated blocks to the block writer, the other blocks to the block rules, opens a form node per
// insured person of a registration form and moves the employee cursor on where one document
// carries many persons.  For the ranges 1 to 3 a call writes and exports the whole document; in
// a payroll-list run (range 4) the tree lives for the whole run and the closing step writes it.
//
// Decisions:
//  - a person is all or nothing: on a registration form of the ranges 1 and 2 a stop of the block
//    rules within a person's blocks cuts the tree back to where the person began (the builder's
//    table is appended in order: a mark and a cut suffice), writes a run-report line naming the
//    person, the form and the block, and the walk goes on with the next person; a form with no
//    person left writes no file and says so;
//  - any other stop of the block rules, a ZCNA employee without family members and a user break
//    end the call with an empty text and no file; a stop of the rules in the ranges 1 to 3 tells
//    why the form's file is missing (the block, and the employee or that nobody in the range has
//    the form's data) and ends this form only: the driver's run goes on with the next form;
//  - the form node of each person of a registration form is noted (note_person_node), so that a
//    person whose document the insurer's schema refuses is left out and named by the export;
//  - the ZCNA member loop ends when the family-member phase is no number (no member block came
//    first) or when a block call leaves it unchanged (a repeated block without a member field),
//    so that form data without an iterator cannot hang the run.
#include "kedu_xml/piszxml_dok.h"

#include <string>

#include "sources/dane_ub.h"
#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_pliki.h"
#include "kedu_common/kedu_zrodla.h"
#include "kedu_xml/piszxml.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xpayroll/xpayroll.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

namespace {

bool begins_with(const std::string& s, const char* p) {
    return s.compare(0, std::char_traits<char>::length(p), p) == 0;
}

double num_var(const char* name) {
    return var_or_nil(name).as_num(0);
}

bool registration_form(const std::string& f) {
    return f == "ZWUA" || f == "ZIUA" || f == "ZUA" || f == "ZZA";
}

std::string node_symbol() {
    xb::WorkArea* ie = xb::find_area(suite::kIeAlias);
    return ie && ie->used() && !ie->eof() ? trim(ie->get("symbol").as_text()) : std::string();
}
uint32_t node_recno() {
    xb::WorkArea* ie = xb::find_area(suite::kIeAlias);
    return ie && ie->used() ? ie->recno() : 0;
}

// The words that name the current employee in the run report.
std::string person_words() {
    return "Prac.nr: " + trim(field_text("main", "nr_prac")) + " " +
           trim(field_text("main", "nazwisko"));
}

// Notes that the builder's current node holds the current employee's document.
void note_person() {
    note_person_node(suite::ie_level(), person_words());
}

void new_person_node() {
    suite::ie_parentnode();
    suite::ie_parentnode();
    suite::ie_addnode(open_area("keduform").get("zn_form").as_text());
    open_area(suite::kIeAlias).put("rodzic", xb::Value("     0"));
    suite::ie_childnode();
    note_person();
}

// The resume row of a continuing payroll-list call.
const char* resume_block(const std::string& form, bool first_person) {
    struct R {
        const char* form;
        const char* first;
        const char* later;
    };
    static const R rows[] = {{"RCA", "DORCA", "DDORCA"},   {"RZA", "DORZA", "DDORZA"},
                             {"RSA", "DORSA", "DDORSA"},   {"RPA", "DORPA", "DDORPA"},
                             {"ZWUA", "DOZWUA", "DOZWUA"}, {"ZIUA", "DOZIUA", "DOZIUA"},
                             {"ZUA", "DOZUA", "DOZUA"},    {"ZZA", "DOZZA", "DOZZA"}};
    for (const R& r : rows)
        if (form == r.form) return first_person ? r.first : r.later;
    return nullptr;
}

}  // namespace

std::string pisz_form_xml(const std::string& symb_form_in) {
    const std::string symb_form = trim(symb_form_in);
    const int entry_area = xb::current_area_number();
    xb::Frame frame;
    // The closed month's file and the installation's parameters are looked at once per document
    // (each insured person's begins in move_one).
    suite::DocumentScope document;
    declare_document_privates();
    xb::declare_private("ile_okresow", xb::Value(0));
    const PodatnikDokumentu podatnik;
    xb::set_var("symb_f_gen", xb::Value(symb_form));

    xb::WorkArea& f = open_area("keduform");
    xb::WorkArea& bx = open_area("kedubxml");
    xb::WorkArea& m = open_area("main");
    f.set_scope(0, xb::Value(symb_form));
    f.set_scope(1, xb::Value(symb_form));
    f.go_top();

    const double zakr = num_var("zakr");
    // A document that ends early is not written; its tree (the builder's work table) goes with
    // it, except on a payroll list, whose tree the closing step writes.
    auto early = [&] {
        if (zakr != 4) suite::ie_destroy();
        xb::select_area(entry_area);
        podatnik.give_back();
        return std::string();
    };
    const bool group = zakr == 2 && xb::find_area("slow_tmp") && xb::find_area("slow_tmp")->used();
    auto at_end = [&] { return group ? open_area("slow_tmp").eof() : m.eof(); };
    double counted = -1;  // counted once per call: counting main's keys walks the whole order
    auto total = [&] {
        if (counted < 0)
            counted = group ? double(open_area("slow_tmp").reccount()) : double(m.key_count());
        return counted;
    };
    auto move_one = [&] {
        if (group) {
            xb::WorkArea& s = open_area("slow_tmp");
            s.skip(1);
            if (s.eof()) {
                m.go_bottom();
                m.skip(1);
            } else {
                m.go_to(uint32_t(s.get("rekord").as_num(0)));
            }
        } else {
            m.skip(1);
        }
        suite::next_document();
        double n = num_var("licz_prac") + 1;
        xb::set_var("licz_prac", xb::Value(n, 0));
        if (xb::function_exists("GOPROGRES"))
            xb::call("GOPROGRES", {xb::Value(n, 0), xb::Value(total(), 0)});
    };
    auto eligible = [&] {
        return m.get("status").as_num(0) > 0 || logical_var("czy_zwolnionych", false);
    };
    auto zn_form = [&] { return trim(f.get("zn_form").as_text()); };
    auto zn_blok = [&] { return trim(f.get("zn_blok").as_text()); };

    std::string text;
    // Registration forms, ranges 1 to 3: the form node of the next insured person is opened when
    // the person's first block is written (pending_person), so that a person passed over leaves
    // no empty form node behind; form_node_empty tells that the current form node holds nothing.
    bool pending_person = false;
    bool form_node_empty = false;
    bool person_passed = false;
    // Where the current person began in the tree (and whether it had the form node to itself),
    // so that a person whose blocks stop is taken out whole; how many were taken out.
    suite::IeMark person_mark;
    bool person_in_empty_node = false;
    int persons_left_out = 0;
    auto write_block = [&] {
        if (pending_person) {
            person_mark = suite::ie_mark();
            person_in_empty_node = false;
            new_person_node();
            pending_person = false;
        } else if (form_node_empty) {
            person_mark = suite::ie_mark();
            person_in_empty_node = true;
            if (registration_form(zn_form())) note_person();
        }
        form_node_empty = false;
        text += pisz_blok_xml(symb_form) + "\r\n";
    };
    // Leaves the current person for the next eligible one, the form's blocks from the top;
    // false when the range has no one left.
    auto pass_person = [&] {
        xb::set_var("ANULUJ_BLOK", xb::Value(false));
        bx.clear_scopes();
        f.set_scope(0, xb::Value(symb_form));
        f.set_scope(1, xb::Value(symb_form));
        do move_one();
        while (!m.eof() && !at_end() && !eligible());
        if (m.eof() || at_end()) return false;
        f.go_top();
        person_passed = true;
        return true;
    };
    // ---- document start
    const uint32_t first_row = f.eof() ? 0 : f.recno();
    if (zakr != 4) {
        start_form_tree();
        form_node_empty = true;
    } else {
        if (!logical_var("gen_start", false) && registration_form(zn_form()) &&
            node_symbol() == "OPL1" && !m.eof() && czy_rob_bl())
            new_person_node();
        if (logical_var("gen_start", false)) {
            start_form_tree();
            if (registration_form(zn_form())) note_person();
            xb::set_var("gen_start", xb::Value(false));
        } else {
            bool first_person = logical_var("gen_0_prac", false);
            if (const char* r = resume_block(symb_form, first_person))
                for (f.go_top(); !f.eof() && !begins_with(zn_blok(), r); f.skip(1)) {
                }
            else
                f.go_top();
            if (first_person) xb::set_var("gen_0_prac", xb::Value(false));
        }
    }

    // ---- block loop
    while (!f.eof()) {
        // Insured-person tests.
        if ((zakr == 3 || zakr == 4) && zn_blok() == "DOZWUA" && !czy_rob_bl()) break;
        bool end_loop = false;
        if (zakr != 4) {
            // A new person begins after the previous one's statement "OPL1", or after a person
            // passed over.  The last employee of the range is a new person too (JEST_NAST looks
            // only at the record after the current one).
            bool due = registration_form(zn_form()) &&
                       ((node_recno() > 25 && node_symbol() == "OPL1") || person_passed);
            person_passed = false;
            // The block checks read the row's first template row: stand kedubxml on it first.
            if (due) bx.seek(f.get("zn_blok"));
            while (due && (jest_nast() || !m.eof())) {
                if (czy_rob_bl()) {
                    pending_person = !form_node_empty;
                    break;
                }
                do move_one();
                while (!m.eof() && !at_end() && !eligible());
                if (m.eof() || at_end() || (!jest_nast() && !czy_rob_bl())) {
                    end_loop = true;
                    break;
                }
            }
        }
        if (end_loop) break;

        // Block lookup.
        xb::select_area("kedubxml");
        if (!bx.seek(f.get("zn_blok"))) {
            // Told once per run and block, not once per employee.
            const std::string blok = trim(f.get("zn_blok").as_text());
            tell_once("brak-bloku:" + symb_form + ":" + blok,
                      "W formularzu " + symb_form + " brak bloku " + blok);
        } else if (bx.get("blok_powt").as_logical(false)) {
            if (symb_form != "ZCNA") {
                write_block();
            } else {
                const std::string nazw = bx.get("blok_nazw").as_text();
                if ((begins_with(nazw, "DOCRBA") || begins_with(nazw, "DOCRA")) &&
                    !first_family_member(symb_form)) {
                    xb::set_var("ANULUJ_BLOK", xb::Value(true));
                    bx.clear_scopes();
                    f.clear_scopes();
                    return early();
                }
                family_member_walk(write_block, false);
                if (number_var_is("FAZA_ZC_A", -2)) {
                    f.clear_scopes();
                    return early();
                }
            }
        } else {
            // A title block's rule judges the employee on whom the walk stands: past the range's
            // last employee (the form's first blocks walked on over employees without its data)
            // there is nobody to judge, and its lines would name nobody.  The form ends there as
            // when the rule stops it at the end of the range.
            if ((zakr == 1 || zakr == 2) && symb_form != "DRA" && begins_with(zn_blok(), "DDOR") &&
                (m.eof() || at_end())) {
                tell_not_written(symb_form + ".XML",
                                 "x`aden pracownik zakresu nie ma danych tego formularza (blok " +
                                     zn_blok() + ")");
                return early();
            }
            // Where the walk stands on the person, so that a person whose block the block
            // writer refused is left out as himself (below).
            const uint32_t person_recno = m.recno();
            const uint32_t person_slot = group ? open_area("slow_tmp").recno() : 0;
            const double person_count = num_var("licz_prac");
            RegulaBloku r = regula_bloku(write_block);
            if ((zakr == 1 || zakr == 2) && registration_form(zn_form()) &&
                m.recno() != person_recno) {
                // The block writer refused the person's block (the person rules: no complete
                // insurance title for the identification block) and went on to the next
                // employee: the person is stopped in this block, with the walk put back on him,
                // so that the run report names him (and not the next one) and the next one is
                // judged on his own.
                if (group) open_area("slow_tmp").go_to(person_slot);
                m.go_to(person_recno);
                xb::set_var("licz_prac", xb::Value(person_count, 0));  // counted once, by the walk
                r = RegulaBloku::Stopped;
            }
            if (r == RegulaBloku::Stopped && (zakr == 1 || zakr == 2) &&
                registration_form(zn_form()) && f.recno() == first_row &&
                (pending_person || form_node_empty)) {
                // The person's first block is refused before anything of the person is written
                // (a ZIUA employee without changes): the person is passed over, the others are
                // still written.
                if (!pass_person()) break;
                continue;
            }
            if (r == RegulaBloku::Stopped && (zakr == 1 || zakr == 2) &&
                registration_form(zn_form())) {
                // A stop within a person's blocks: the person is taken out of the tree whole
                // (the builder's table is cut back to where the person began), the run report
                // names the person, the form and the block, and the walk goes on.
                if (!pending_person && !form_node_empty) {  // something of the person written
                    suite::ie_cut(person_mark);
                    forget_person_nodes(person_mark.count);
                    form_node_empty = person_in_empty_node;
                }
                pending_person = false;
                ++persons_left_out;
                report(person_words() + " - pominie`ty w pliku " + symb_form + ".XML (blok " +
                       zn_blok() + ").");
                if (!pass_person()) break;
                continue;
            }
            if (r == RegulaBloku::Stopped) {
                // Past the range's last employee no employee stopped the document: the range
                // holds nobody with the form's data.  The stop ends this form only.
                if ((zakr == 1 || zakr == 2) && (m.eof() || at_end()))
                    tell_not_written(
                        symb_form + ".XML",
                        "x`aden pracownik zakresu nie ma danych tego formularza (blok " +
                            zn_blok() + ")");
                else if (zakr != 4)
                    tell_not_written(
                        symb_form + ".XML",
                        "formularz zatrzymany w bloku " + zn_blok() + " (" + person_words() + ")");
                return early();
            }
        }

        // Advance.
        xb::select_area("keduform");
        f.skip(1);
        if (symb_form != "DRA") {
            if (f.eof() && (zakr == 1 || (zakr == 2 && group))) {
                for (;;) {
                    move_one();
                    if (at_end() || m.eof()) break;
                    if (eligible()) {
                        f.go_top();
                        break;
                    }
                }
            } else if (zakr == 4 && symb_form == "RSA" && !f.eof() && zn_blok() == "OPLR") {
                break;
            }
        }
        if (logical_var("KEDU_BREAK", false)) {
            f.clear_scopes();
            return early();
        }
    }

    // ---- end
    if (zakr != 4) {
        if (persons_left_out > 0 && form_node_empty)
            tell_not_written(symb_form + ".XML", "x`adna osoba nie ma w nim kompletnych danych");
        else if (spr_ie_tmp() > 6)
            export_form_tree(symb_form);
        suite::ie_destroy();
    }
    if (xb::find_var("t_dan_wiel")) xb::set_var("t_dan_wiel", xb::Value::array());
    xb::select_area("keduform");
    f.clear_scopes();
    xb::select_area(entry_area);
    podatnik.give_back();
    return text;
}

xb::Value PISZ_FORM_XML(xb::Args& a) {
    return xb::Value(pisz_form_xml(a[0].as_text()));
}

namespace {
const xb::Registrar reg{{
    {"PISZ_FORM_XML", PISZ_FORM_XML},
    {"PISZ_BLOK_XML", PISZ_BLOK_XML},
}};
}  // namespace

}  // namespace viadur
