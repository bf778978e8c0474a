// The KEDU XML block writer (PISZ_BLOK_XML, see piszxml_dok.h): writes the block on which
// keduform stands.  For the insured-person groups of the settlement forms ("DDORCA".."DDORCA5",
// "DDORZA".."DDORZA3", "DDORSA", "DDORPA", "DDORPA2") it decides per employee, with the block
// checks, whether an instance is written, steps over blocks and employees that are not, writes
// the RSA block once per row of the employee's RSA work table and the RPA teacher block once per
// pair of teacher periods, and walks the employees of the run until the group is done.
//
// Decisions (the tree must stay well formed whatever the data):
//  - a block cancelled while its fields are written (ANULUJ_BLOK) is abandoned after the field
//    writer has closed its node: its remaining rows are not written one level higher, and the
//    next instance of the same call closes its own node again;
//  - a block that the write rule rejects in a one-employee run, and that is no group block, is
//    not written (its fields would otherwise land at the form level);
//  - when the family members of ZCNA are exhausted the block's node is closed before the call
//    returns;
//  - ___przerwanie is the call's own private (the field functions see it): a break of the
//    payroll library's generation loop is not cleared by a later block;
//  - a step over rejected group blocks that runs past the form's last row ends the call;
//  - in the ranges 1 and 2 a group ends at its last installed block (the one before "OPLR"),
//    whether or not the title variants 3 to 5 are installed.
#include <optional>
#include <string>

#include "sources/daj_rsa.h"
#include "sources/dane_ub.h"
#include "fields/funkcje_pom.h"
#include "kedu_xml/piszxml.h"
#include "kedu_xml/piszxml_dok.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

namespace {

xb::WorkArea& area(const char* alias) {
    return open_area(alias);
}

double num_var(const char* name) {
    return var_or_nil(name).as_num(0);
}

bool begins_with(const std::string& s, const char* p) {
    return s.compare(0, std::char_traits<char>::length(p), p) == 0;
}

// A payroll-list run (range 4): whether the tree holds the form's first block (the form node's
// first item, "DOR..."), so that the next employee starts again from it only while it is not
// written: the organisational sections are written once, and not skipped when the first
// employee had none of the form's blocks.
bool first_block_written() {
    const std::optional<suite::IeItem> first = suite::ie_item(3);
    return first && first->node && begins_with(first->symbol, "DOR");
}

// The employee cursor of the run: main, walked through slow_tmp in a group range.
struct Walk {
    bool group =
        num_var("zakr") == 2 && xb::find_area("slow_tmp") && xb::find_area("slow_tmp")->used();

    bool at_end() const { return group ? area("slow_tmp").eof() : area("main").eof(); }
    void follow() const {
        xb::WorkArea& s = area("slow_tmp");
        xb::WorkArea& m = area("main");
        if (s.eof()) {
            m.go_bottom();
            m.skip(1);
        } else {
            m.go_to(uint32_t(s.get("rekord").as_num(0)));
        }
    }
    void move_one() const {
        if (group) {
            area("slow_tmp").skip(1);
            follow();
        } else {
            area("main").skip(1);
        }
    }
    // Counted once per call: counting main's keys walks the whole order.
    double total() const {
        if (total_ < 0)
            total_ = group ? double(area("slow_tmp").reccount()) : double(area("main").key_count());
        return total_;
    }
    mutable double total_ = -1;
    void count() const {
        double n = num_var("licz_prac") + 1;
        xb::set_var("licz_prac", xb::Value(n, 0));
        if (xb::function_exists("GOPROGRES"))
            xb::call("GOPROGRES", {xb::Value(n, 0), xb::Value(total(), 0)});
    }
    static bool eligible() {
        return area("main").get("status").as_num(0) > 0 || logical_var("czy_zwolnionych", false);
    }
    static void teacher_flags() {
        if (xb::WorkArea* m2 = xb::find_area("main_2"); m2 && m2->used())
            m2->seek(area("main").get("nr_prac"));
        xb::set_var("nauczyciel", xb::Value(xb::call("CZY_NAUCZYCIEL", {}).as_logical(false)));
        xb::set_var("karta_nauczyciela",
                    xb::Value(xb::call("CZY_KARTA_NAUCZYCIELA", {}).as_logical(false)));
    }
    // From the current employee on, the first eligible one (every step counted when asked).
    void next_eligible(bool counted) const {
        while (!at_end() && !eligible()) {
            move_one();
            if (counted) count();
        }
        if (!at_end()) teacher_flags();
    }
    bool new_employee() const {
        return !at_end() &&
               area("main").get("nr_prac").as_text() != var_or_nil("tmp_prac").as_text();
    }
};

void open_node() {
    suite::ie_addnode(area("kedubxml").get("blok_nazw").as_text());
    suite::ie_childnode();
}

void scope_to_form_block() {
    xb::WorkArea& bx = area("kedubxml");
    xb::Value blok = area("keduform").get("zn_blok");
    bx.set_scope(0, blok);
    bx.set_scope(1, blok);
    bx.go_top();
}

std::string form_block_trimmed() {
    return trim(field_text("keduform", "zn_blok"));
}

// The first group block of the form: keduform and kedubxml's scope on it.
void first_group_block() {
    xb::WorkArea& f = area("keduform");
    for (f.go_top(); !f.eof(); f.skip(1)) {
        std::string b = form_block_trimmed();
        if (b == "DDORCA" || b == "DDORZA" || b == "DDORSA" || b == "DDORPA") break;
    }
    scope_to_form_block();
}

// tmp_rsa open and standing on a row still to write.  An employee's table is not closed after
// its last row but left past its end: ROB_RSA empties it for the next employee instead of
// making the file again.
bool rsa_open() {
    xb::WorkArea* t = xb::find_area("tmp_rsa");
    return t && t->used() && !t->eof();
}
void close_rsa() {
    if (xb::WorkArea* t = xb::find_area("tmp_rsa"); t && t->used()) {
        t->go_bottom();
        t->skip(1);
    }
}
// tmp_rsa one row on, closed at its end; true while it is open.
bool rsa_next() {
    xb::WorkArea& t = area("tmp_rsa");
    t.skip(1);
    if (t.eof()) {
        close_rsa();
        return false;
    }
    return true;
}

// A block of the insured-person groups of RCA, RZA and RPA.
bool group_symbol(const std::string& b) {
    return b.find("DDORCA") != std::string::npos || b.find("DDORZA") != std::string::npos ||
           b.find("DDORPA") != std::string::npos;
}

// Whether the form's next block after the current one is the payer statement "OPLR".
bool payer_follows() {
    xb::WorkArea& f = area("keduform");
    const uint32_t rec = f.recno();
    f.skip(1);
    const bool oplr = !f.eof() && begins_with(form_block_trimmed(), "OPLR");
    f.go_to(rec);
    return oplr;
}

double t_dan_wiel_len() {
    xb::Value t = var_or_nil("t_dan_wiel");
    return t.is_array() ? xb::call("LEN", {t}).as_num(0) : 0;
}

}  // namespace

std::string pisz_blok_xml(const std::string& symb_form_in) {
    const int entry_area = xb::current_area_number();
    const std::string form = trim(symb_form_in);
    xb::Frame frame;
    xb::declare_private("symb_form", xb::Value(symb_form_in));
    xb::declare_private("tmp_prac", xb::Value(""));
    xb::declare_private("RNA_LISTA", xb::Value(0));
    xb::declare_private("_suma_sklad", xb::Value(0));
    xb::declare_private("pole_ind", xb::Value(""));
    xb::declare_private("next_blok", xb::Value(true));
    xb::declare_private("koniec_prac", xb::Value(false));
    xb::declare_private("akcja", xb::Value(0));
    xb::declare_private("m_bazy", xb::Value(""));
    xb::declare_private("m_pola", xb::Value(""));
    xb::declare_private("___przerwanie", xb::Value(false));
    xb::set_var("ANULUJ_BLOK", xb::Value(false));

    const double zakr = num_var("zakr");
    const Walk walk;
    xb::WorkArea& f = area("keduform");
    xb::WorkArea& bx = area("kedubxml");
    xb::WorkArea& m = area("main");
    xb::select_area("kedubxml");
    scope_to_form_block();
    if (!m.eof() && !trim(m.get("nr_prac").as_text()).empty()) Walk::teacher_flags();
    xb::set_var("tmp_prac", m.get("nr_prac"));
    xb::set_var("drukuj_puste", xb::Value(false));

    xb::Value zm_tmp(0);
    int akcja = 0;
    auto set_koniec = [&] { xb::set_var("koniec_prac", xb::Value(true)); };
    auto koniec_prac = [] { return logical_var("koniec_prac", false); };

    bool call_ends = false;
    while (!call_ends) {
        // ---- a pass: one block instance
        if (akcja != 4) bx.go_top();
        if (zakr != 4) xb::set_var("koniec_prac", xb::Value(false));
        bool next_blok = true;
        while (next_blok) {
            akcja = 0;
            const std::string sym = form_block_trimmed();
            // RSA work table of the current employee.
            if (form == "RSA" && !rsa_open()) {
                if (zakr == 4 && sym == "OPLR") {
                    akcja = 2;
                } else {
                    for (;;) {
                        rob_rsa();
                        laduj_rsa(false);
                        double ile = 0;
                        if (rsa_open()) {
                            xb::WorkArea& t = area("tmp_rsa");
                            t.go_top();
                            ile = double(t.key_count());
                        }
                        xb::set_var("ile_okresow", xb::Value(ile, 0));
                        if (ile > 0 && xb::call("CZY_WCHODZI", {xb::Value(true)}).as_logical() &&
                            !daj("052014").empty())
                            break;
                        close_rsa();
                        xb::set_var("ile_okresow", xb::Value(0));
                        akcja = 0;
                        if (zakr == 4 || zakr == 3) {
                            akcja = 2;
                            break;
                        }
                        walk.move_one();
                        walk.count();
                        if (!logical_var("czy_zwolnionych", false))
                            while (!walk.at_end() && m.get("status").as_num(0) <= 0) {
                                walk.move_one();
                                walk.count();
                            }
                        if (walk.at_end()) {
                            akcja = 2;
                            break;
                        }
                    }
                }
                xb::select_area("kedubxml");
            }
            // Zero declaration.
            if (form == "RCA") zm_tmp = xb::call("DAJ_Z_ARCH", {var_or_nil("kdu_empty")});
            if (form == "RZA") zm_tmp = xb::call("DAJ_Z_ARCH", {var_or_nil("kdu_rzaempty")});
            {
                std::string up = upper(sym);
                bool title = up.find("DDORCA") != std::string::npos ||
                             up.find("DDORZA") != std::string::npos;
                double z = zm_tmp.as_num(0);
                bool puste =
                    (z > 0 && !title) ||
                    (z > 0 && zerowe_dek(zm_tmp) &&
                     (sym == "DDORCA" || sym == "DDORCA2" || sym == "DDORZA" || sym == "DDORZA2"));
                xb::set_var("drukuj_puste", xb::Value(puste));
            }
            // Write rule.
            const bool puste = logical_var("drukuj_puste", false);
            const bool registration =
                form == "ZWUA" || form == "ZIUA" || form == "ZUA" || form == "ZZA";
            bool written;
            if (form == "DRA")
                written = true;
            else if (registration)
                written = czy_rob_bl() || puste;
            else if (form == "RSA")
                written = num_var("ile_okresow") > 0;
            else
                written = (czy_podst() && czy_rob_bl()) || puste;
            xb::select_area("kedubxml");

            const std::string up = upper(sym);
            const bool group_block =
                up.find("DDORCA") != std::string::npos || up.find("DDORZA") != std::string::npos ||
                up.find("DDORPA") != std::string::npos ||
                (up.find("DDORSA") != std::string::npos && num_var("ile_okresow") > 0) ||
                (form == "ZUA" && !begins_with(sym, "DOZUA")) ||
                (form == "ZZA" && !begins_with(sym, "DOZZA"));
            if (written) {
                next_blok = false;
                if (zakr == 4 && begins_with(sym, "OPLR")) {
                    set_koniec();
                    akcja = 2;
                    xb::set_var("gen_0_prac", xb::Value(false));
                } else {
                    open_node();
                }
            } else if (group_block) {
                f.skip(1);
                if (f.eof()) {  // no further block: nothing left for this call
                    next_blok = false;
                    akcja = 2;
                } else if (!begins_with(form_block_trimmed(), "OPLR")) {
                    scope_to_form_block();
                    next_blok = true;
                } else if (zakr == 4) {
                    next_blok = false;
                    set_koniec();
                    xb::set_var("gen_0_prac", xb::Value(!first_block_written()));
                } else {
                    scope_to_form_block();
                    next_blok = false;
                    if (zakr == 3) {
                        m.go_bottom();
                    }
                    bool teacher =
                        logical_var("nauczyciel", false) || logical_var("karta_nauczyciela", false);
                    if (!teacher || !logical_var("powt_dan_wiel", false)) {
                        walk.move_one();
                        xb::set_var("t_dan_wiel", xb::Value::array());
                    }
                    walk.next_eligible(true);
                    if (walk.new_employee() && zakr != 3) {
                        walk.count();
                        first_group_block();
                        next_blok = true;
                    } else {
                        open_node();
                        akcja = walk.at_end() ? 0 : 2;
                    }
                }
            } else {
                next_blok = false;
                if (zakr == 4) {
                    set_koniec();
                    akcja = 2;
                    xb::set_var("gen_0_prac", xb::Value(!first_block_written()));
                } else if (zakr == 3) {
                    akcja = 2;  // not written: nothing of it at the form level
                } else {
                    walk.move_one();
                    walk.count();
                    walk.next_eligible(true);
                    if (walk.new_employee()) {
                        akcja = 1;
                    } else if (walk.at_end() && (sym == "OPLS2" ||
                                                 ((form == "RSA" || (zakr == 1 && form == "RZA")) &&
                                                  sym == "OPLR"))) {
                        open_node();
                        akcja = 0;
                    } else {
                        akcja = 2;
                    }
                }
            }
            xb::select_area("kedubxml");
        }
        if (akcja == 1) continue;
        if (akcja == 2) break;

        // ---- fields
        static FieldByPos id_pola("id_pola"), zn_blok("zn_blok");
        bool broke = false;
        while (!bx.eof()) {
            if (zakr == 4 && koniec_prac()) break;
            PoleXml r = pisz_pole_xml();
            if (r == PoleXml::EndCall) {
                suite::ie_parentnode();  // the block's node
                xb::set_var("drukuj_puste", xb::Value(false));
                xb::select_area(entry_area);
                return "";
            }
            if (r == PoleXml::Break) {
                broke = true;
                break;
            }
            if (logical_var("ANULUJ_BLOK", false) && koniec_prac()) break;  // node closed
            xb::select_area("kedubxml");
            const std::string id = trim(id_pola.get(bx).as_text());
            const bool teacher_row =
                form_block_trimmed() == "DDORPA" && (id == "k___p6" || id == "k_G_p6");
            if (teacher_row && t_dan_wiel_len() > 2) {
                xb::set_var("powt_dan_wiel", xb::Value(true));
                xb::call("XAREMOVE", {var_or_nil("t_dan_wiel"), xb::Value(1), xb::Value(2)});
                suite::ie_parentnode();
                bx.go_top();
                suite::ie_addnode(bx.get("zn_blok").as_text());
                area(suite::kIeAlias).put("rodzic", xb::Value("     2"));
                suite::ie_childnode();
                xb::select_area("kedubxml");
                continue;
            }
            bx.skip(1);
            if (!bx.eof() && trim(zn_blok.get(bx).as_text()) == "DDORPA") {
                const std::string nid = trim(id_pola.get(bx).as_text());
                if ((nid == "k___p6" || nid == "k_G_p6") && t_dan_wiel_len() <= 2)
                    xb::set_var("powt_dan_wiel", xb::Value(false));
            }
        }
        xb::select_area("kedubxml");
        // ---- end of the instance
        bx.go_top();
        if (!koniec_prac()) suite::ie_parentnode();
        if (broke || logical_var("___przerwanie", false)) break;

        // ---- continuation
        const std::string b = form_block_trimmed();
        auto next_block = [&] {
            f.skip(1);
            scope_to_form_block();
        };
        // A group whose further title blocks are not installed ends at the last block the form
        // has (the one before "OPLR"): walked on as a middle block it would have the payer
        // statement written after every few employees and the form begun again.
        const bool ends_group = (zakr == 1 || zakr == 2) && group_symbol(b) && payer_follows();
        const bool first_of_group =
            !ends_group && (b == "DDORCA" || b == "DDORZA" || b == "DDORPA");
        const bool last_of_group = ends_group || b.find("DDORCA5") != std::string::npos ||
                                   b.find("DDORZA3") != std::string::npos ||
                                   b.find("DDORSA") != std::string::npos ||
                                   b.find("DDORPA2") != std::string::npos;
        akcja = 0;
        if ((zakr == 1 || zakr == 2 || zakr == 4) && first_of_group) {
            next_block();
        } else if (zakr == 4 && b == "DDORSA") {
            if (!rsa_open() || !rsa_next()) {
                set_koniec();
                call_ends = true;
            }
        } else if ((zakr == 1 || zakr == 2) && b == "DDORSA") {
            if (!rsa_open() || !rsa_next()) {
                walk.move_one();
                walk.count();
                if (zakr == 2 || !logical_var("czy_zwolnionych", false))
                    while (!walk.at_end() && !Walk::eligible()) {
                        walk.move_one();
                        walk.count();
                    }
                if (walk.at_end()) call_ends = true;
            }
        } else if ((zakr == 1 || zakr == 2 || zakr == 4) && last_of_group) {
            next_block();
            if (!begins_with(form_block_trimmed(), "OPLR")) {
                call_ends = true;
            } else {
                walk.move_one();
                walk.next_eligible(false);
                if (walk.new_employee()) {
                    walk.count();
                    first_group_block();
                    akcja = 4;
                } else if (zakr != 2 && form == "RZA" && walk.at_end()) {
                    m.skip(-1);
                } else {
                    call_ends = true;
                }
            }
        } else if (zakr == 1 && (b.find("DDORCA") != std::string::npos ||
                                 b.find("DDORZA") != std::string::npos ||
                                 b.find("DDORPA") != std::string::npos)) {
            next_block();
        } else if (zakr == 3 && b.find("DDORSA") != std::string::npos &&
                   num_var("ile_okresow") > 1) {
            xb::set_var("ile_okresow", xb::Value(num_var("ile_okresow") - 1, 0));
            if (!rsa_open() || !rsa_next()) call_ends = true;
        } else {
            call_ends = true;
        }
        if (logical_var("___przerwanie", false)) call_ends = true;
    }
    xb::set_var("drukuj_puste", xb::Value(false));
    bx.clear_scopes();
    xb::select_area(entry_area);
    return "";
}

xb::Value PISZ_BLOK_XML(xb::Args& a) {
    return xb::Value(pisz_blok_xml(a[0].as_text()));
}

}  // namespace viadur
