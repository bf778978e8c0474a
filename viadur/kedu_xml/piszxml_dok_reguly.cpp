// Block rules of the KEDU XML document writer (see piszxml_dok.h): the insurance-title blocks of
// the settlement reports are written, passed over or stop the document by the month's
// zero-declaration indicator, the employee's title codes and the sums of contributions, bases
// and benefits; five blocks ("WUBD", "WRSP", "DOZIUA", "SKDZG", "DOOU") need data of their own;
// every other block is written.
//
// Every value is asked for when its turn comes, left to right, stopping as soon as the outcome is
// known: the field functions may write report lines or set ANULUJ_BLOK each time they are asked.
// Element names are compared by beginning, block symbols trimmed and exactly.
#include <string>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "fields/funkcje_sumy.h"
#include "kedu_xml/piszxml_dok.h"
#include "ppk_register/ppk.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace viadur {

using namespace fx;

namespace {

// True when s starts with p; a text shorter than p never matches, so "DDOR" does not match the
// prefix "DDORZA".
bool begins_with(const std::string& s, const char* p) {
    return s.compare(0, std::char_traits<char>::length(p), p) == 0;
}

// A title counts as present when the archive lookup of its id returns a non-empty value; every
// call asks the archive again.
bool title_present(const char* id) {
    xb::Args a{xb::Value(id)};
    return !ZWROC_Z_ARCH(a).empty();
}

xb::Value indicator(const char* param) {
    return xb::call("DAJ_Z_ARCH", {var_or_nil(param)});
}

// Only a number equal to n matches, so a nil or text indicator matches none of 0, 1 or 2 and sends
// the rules down their other paths.
bool indicator_is(const xb::Value& z, double n) {
    return z.is_number() && z.num() == n;
}

bool anuluj() {
    return logical_var("ANULUJ_BLOK", false);
}
void set_anuluj() {
    xb::set_var("ANULUJ_BLOK", xb::Value(true));
}

double c_sum(int n) {
    return suma_skladek(xb::Value(n), xb::Value(true)).as_num(0);
}
double b_sum() {
    return suma_podstaw(xb::Value(1), xb::Value(true)).as_num(0);
}
double a_daj(const char* id) {
    xb::Args a{xb::Value(id)};
    return A_DAJ(a).as_num(0);
}

// The status name is cut or padded to 15 characters, and an empty first name gives no initial.
std::string zero_prefix() {
    std::string imie = trim(field_text("main", "imie"));
    xb::WorkArea* m = xb::find_area("main");
    std::string name = tstatus_name(m ? m->get("status") : xb::Value()).as_text();
    name.resize(15, ' ');
    return "Dla pracownika nr: " + field_text("main", "nr_prac") + " " +
           trim(field_text("main", "nazwisko")) + " " + imie.substr(0, imie.empty() ? 0 : 1) +
           ". " + ", status: " + name;
}

// The missing title line, under the status condition.
void missing_title_line() {
    xb::WorkArea* m = xb::find_area("main");
    // Without main the status counts as 0, so the line is then reported only when both
    // kdu_emptykod and czy_zwolnionych are set.
    double st = m ? m->get("status").as_num(0) : 0;
    if (st > 0 ||
        (logical_var("kdu_emptykod", false) && logical_var("czy_zwolnionych", false)))
        report(zero_prefix() + " - nie wprowadzono kodu tytul`u ubezpieczenia!");
}

std::string short_person() {
    std::string imie = trim(field_text("main", "imie"));
    return trim(field_text("main", "nazwisko")) + " " + imie.substr(0, imie.empty() ? 0 : 1) + ". ";
}

void release_scopes() {
    for (const char* a : {"kedubxml", "keduform"})
        if (xb::WorkArea* w = xb::find_area(a)) w->clear_scopes();
}

// ---- RZA --------------------------------------------------------------------------------------

enum class Base { Missing, Zero, NonZero };

// The archived base of a field id: the payroll datum that kedudane's row of the id links.
// Leaves kedudane on the row (or at its end), as the rule's later steps expect.
Base archived_base(const char* id, xb::Value* value = nullptr) {
    xb::WorkArea* kd = xb::find_area("kedudane");
    if (!kd) return Base::Missing;
    // The seek runs under order 1 and the earlier order is put back, so only kedudane's record
    // pointer moves.
    int order = kd->order_index();
    kd->set_order(1);
    bool found = kd->seek(xb::Value(id));
    kd->set_order(order);
    if (!found) return Base::Missing;
    xb::Value v;
    {
        xb::AreaGuard g;
        xb::select_area("kedudane");
        // DAJ_Z_ARCH without an argument reads the row kedudane now stands on; the guard restores
        // the selected area afterwards.
        v = xb::call("DAJ_Z_ARCH", {});
    }
    if (value) *value = v;
    // Only a numeric 0 is Zero: a text or nil datum counts as NonZero here.
    return v.is_number() && v.num() == 0 ? Base::Zero : Base::NonZero;
}

struct RzaSlot {
    const char* block;
    const char* title;
    const char* base;
};
// Each slot pairs a block symbol with the title id that must be present and the base id that shows
// whether the block carries data.
const RzaSlot kRza[3] = {{"DDORZA", "050014", "831005"},
                         {"DDORZA2", "050114", "841005"},
                         {"DDORZA3", "050314", "861005"}};

RegulaBloku rza_rule(const std::string& sym, const std::function<void()>& write) {
    xb::WorkArea* kd = xb::find_area("kedudane");
    // Each archived_base call moves kedudane; put_back returns it to the row it stood on when the
    // rule began.
    const uint32_t rec = kd ? kd->recno() : 0;
    auto put_back = [&] {
        if (kd) kd->go_to(rec);
    };
    // Every stop sets ANULUJ_BLOK; record puts kedudane back, and scopes releases kedubxml and
    // keduform.
    auto stop = [&](bool record, bool scopes) {
        set_anuluj();
        if (record) put_back();
        if (scopes) release_scopes();
        return RegulaBloku::Stopped;
    };
    auto do_write = [&] {
        write();
        return RegulaBloku::Written;
    };
    // An indicator that contradicts the titles is reported before deciding: 1 on DDORZA when only
    // 050114 is present, or 2 on DDORZA2 when only 050014 is. The decision then goes on.
    const xb::Value z = indicator("kdu_rzaempty");
    // Contradiction report.
    if (indicator_is(z, 1) && sym == "DDORZA" && title_present("050114") &&
        !title_present("050014"))
        report(zero_prefix() +
               " - nieprawidl`owy wskaz`nik zerowej deklaracji RZA ! Prawidl`owa wartos`c` to 2.");
    else if (indicator_is(z, 2) && sym == "DDORZA2" && title_present("050014") &&
             !title_present("050114"))
        report(zero_prefix() +
               " - nieprawidl`owy wskaz`nik zerowej deklaracji RZA ! Prawidl`owa wartos`c` to 1.");

    if (z.is_number() && z.num() > 0) {
        bool own = false;
        for (const RzaSlot& s : kRza)
            if (sym == s.block && title_present(s.title)) {
                own = true;
                break;
            }
        if (own) {
            // A block reached after the document was already stopped is passed over.
            if (anuluj()) return RegulaBloku::Passed;
            for (const RzaSlot& s : kRza)
                if (sym == s.block && archived_base(s.base) == Base::NonZero) return do_write();
            if ((sym == "DDORZA" && archived_base("831005") == Base::Zero && indicator_is(z, 1)) ||
                (sym == "DDORZA2" && archived_base("841005") == Base::Zero && indicator_is(z, 2)))
                return do_write();
            if ((sym == "DDORZA" && archived_base("831005") == Base::Zero && indicator_is(z, 2)) ||
                (sym == "DDORZA2" && archived_base("841005") == Base::Zero && indicator_is(z, 1)))
                return RegulaBloku::Passed;
            // This is reached when the own base row is missing, or when the base is zero under an
            // indicator the tests above do not cover (any zero DDORZA3). kedudane and the scopes
            // stay as they are.
            return stop(false, false);
        }
        // Without its own title, a block stops the document when no RZA title is present, when
        // 831005 is zero while 841005 has data, or when 861005 has data. Only the first case
        // reports the employee.
        bool no_titles =
            !title_present("050014") && !title_present("050114") && !title_present("050314");
        if (no_titles ||
            (archived_base("831005") == Base::Zero && archived_base("841005") == Base::NonZero) ||
            archived_base("861005") == Base::NonZero) {
            set_anuluj();
            if (no_titles) missing_title_line();
            return stop(false, false);
        }
        return RegulaBloku::Passed;
    }

    // No indicator.
    if (archived_base("831005") == Base::Zero && archived_base("841005") == Base::Zero &&
        archived_base("861005") == Base::Zero)
        return stop(false, true);
    // Just above, three zero bases stopped the document; a missing base row is not Zero and
    // prevents that stop. Here, no title at all is reported and stops the document.
    if (!title_present("050014") && !title_present("050114") && !title_present("050314")) {
        missing_title_line();
        return stop(false, true);
    }
    // none stays true unless some slot has its title present and a base that is not Zero; a
    // missing row counts as not Zero.
    bool none = true;
    for (const RzaSlot& s : kRza)
        if (title_present(s.title) && archived_base(s.base) != Base::Zero) {
            none = false;
            break;
        }
    if (none) return stop(true, true);
    // The checks above moved kedudane, so it is put back before the block's own base is read.
    put_back();
    for (const RzaSlot& s : kRza) {
        if (sym != s.block) continue;
        xb::Value v;
        if (archived_base(s.base, &v) == Base::Missing) return stop(true, true);
        put_back();
        // The block is written only for a numeric nonzero base with its title present. For
        // example, DDORZA2 with 841005 = 120 and 050114 present is written; a base of 0 or a text
        // passes.
        if (v.is_number() && v.num() != 0 && title_present(s.title)) return do_write();
        return RegulaBloku::Passed;
    }
    return RegulaBloku::Passed;
}

// ---- the title rule of RCA, RSA, RPA and RNA -------------------------------------------------

const char* const kTitles[5] = {"050014", "050114", "050214", "050314", "050414"};

// The slot (1 to 5) of a title block's symbol, 0 for none.
int slot_of(const std::string& sym) {
    // The symbol must match exactly. "DDORCA" gives 1, "DDORSA3" gives 3 and "DDORPA2" gives 2,
    // while "DDORPA3" to "DDORPA5" give 0.
    static const char* const bases[] = {"DDORCA", "DDORSA", "DDORZA", "DDORNA", "DDORPA"};
    for (const char* b : bases) {
        std::string base = b;
        if (sym == base) return 1;
        for (int n = 2; n <= 5; ++n)
            if (sym == base + std::to_string(n)) return base == "DDORPA" && n > 2 ? 0 : n;
    }
    return 0;
}

bool benefit_block(const std::string& sym) {
    // Only RCA, RNA and RPA blocks can be written for a benefit alone.
    return slot_of(sym) != 0 && !begins_with(sym, "DDORSA") && !begins_with(sym, "DDORZA");
}

double own_sum(int n) {
    // Slot 1 adds the group-1 bases to its contributions; slots 2 to 5 use their contributions
    // alone, and benefit reads 840020 for all of them.
    return n == 1 ? c_sum(1) + b_sum() : c_sum(n);
}
double benefit(int n) {
    return a_daj(n == 1 ? "830020" : "840020");
}
double total(int n) {
    return n == 1 ? benefit(1) + c_sum(1) + b_sum() : benefit(n) + c_sum(n);
}

RegulaBloku title_rule(const std::string& sym, const std::function<void()>& write) {
    const xb::Value z = indicator("kdu_empty");
    const int slot = slot_of(sym);
    const bool f1 = slot == 1, f2 = slot == 2;
    std::string raw = field_text("kedubxml", "zn_blok");
    // Characters 4 to 6 of the untrimmed symbol name the form in the report, so "DDORCA" gives
    // "RCA"; a symbol of three characters or fewer gives an empty name.
    std::string r = raw.size() > 3 ? raw.substr(3, 3) : std::string();
    if (indicator_is(z, 2) && f1 && title_present("050014") && !title_present("050114"))
        report(zero_prefix() + " - nieprawidl`owy wskaz`nik zerowej deklaracji " + r +
               " ! Prawidl`owa wartos`c` to 1.");
    else if (indicator_is(z, 1) && f2 && title_present("050114") && !title_present("050014"))
        report(zero_prefix() + " - nieprawidl`owy wskaz`nik zerowej deklaracji " + r +
               " ! Prawidl`owa wartos`c` to 2.");

    // out becomes Written only after a write, and write_unless writes only while ANULUJ_BLOK is
    // false.
    RegulaBloku out = RegulaBloku::Passed;
    auto write_unless = [&] {
        if (!anuluj()) {
            write();
            out = RegulaBloku::Written;
        }
    };
    auto stop = [&] {
        set_anuluj();
        return RegulaBloku::Stopped;
    };
    // When the indicator matches the slot, the block is written if that slot's title is present.
    // It stops the document when neither of the first two titles is present; otherwise it passes.
    if ((indicator_is(z, 1) && f1) || (indicator_is(z, 2) && f2)) {
        if ((f1 && title_present("050014")) || (f2 && title_present("050114"))) {
            write_unless();
        } else if (!title_present("050014") && !title_present("050114")) {
            missing_title_line();
            return stop();
        }
    } else if (slot && title_present(kTitles[slot - 1]) && own_sum(slot) > 0) {
        write_unless();
    } else if (slot && title_present(kTitles[slot - 1]) && own_sum(slot) == 0) {
        // A zero own sum still writes a benefit block that has a positive benefit. Under indicator
        // 0 the document stops unless some title's trimmed archive text is four characters long
        // and its total is positive; other indicators pass.
        if (benefit_block(sym) && benefit(slot) > 0) {
            write_unless();
        } else if (indicator_is(z, 0)) {
            bool any = false;
            for (int k = 1; k <= 5 && !any; ++k) {
                xb::Args a{xb::Value(kTitles[k - 1])};
                any = trim(ZWROC_Z_ARCH(a).as_text()).size() == 4 && total(k) > 0;
            }
            if (!any) return stop();
        }
    } else {
        // This branch is reached with no slot, with no title for the slot, or with a negative own
        // sum. Under indicator 0, none_written holds when no title is present or when all five
        // totals are at most 0.
        bool none_written = false;
        if (indicator_is(z, 0)) {
            none_written = true;
            for (const char* t : kTitles)
                if (title_present(t)) {
                    none_written = false;
                    break;
                }
            if (!none_written) {
                none_written = true;
                for (int k = 1; k <= 5 && none_written; ++k) none_written = total(k) <= 0;
            }
        }
        if (none_written) {
            set_anuluj();
            if (!title_present("050014") && !title_present("050114")) missing_title_line();
            return stop();
        }
        // A negative contribution sum in any group from 1 to 5 is reported as wrong data and stops
        // the document; otherwise the block passes.
        for (int k = 1; k <= 5; ++k)
            if (c_sum(k) < 0) {
                report("Bl`e`dne dane dla pracownika o nr: \"" + field_text("main", "nr_prac") +
                       " " + short_person() + "\".");
                return stop();
            }
    }
    // A field function may have set ANULUJ_BLOK during the write or the sums, so the result is
    // Stopped even after a write.
    if (anuluj()) return stop();
    return out;
}

// ---- the blocks with data of their own -------------------------------------------------------

bool any_present(std::initializer_list<const char*> ids) {
    for (const char* id : ids)
        if (czy_jest(xb::Value(id))) return true;
    return false;
}

bool previous_data_differ() {
    static const std::pair<const char*, const char*> pairs[] = {
        {"030010", "030001"}, {"030011", "030002"}, {"030012", "030003"}, {"030013", "030004"},
        {"030014", "030005"}, {"030015", "030006"}, {"030016", "030007"}};
    for (const auto& [prev, cur] : pairs) {
        // The 030011/030002 pair is compared only when kdu_zuanip is set.
        if (std::string(prev) == "030011" && !logical_var("kdu_zuanip", false)) continue;
        if (!xb::exact_equal(daj(prev), daj(cur))) return true;
    }
    return false;
}

RegulaBloku one_person_business(const std::function<void()>& write) {
    xb::WorkArea* zk = xb::find_area("keduzakl");
    if (!zk) return RegulaBloku::Passed;
    bool found = false;
    double jedd = 0;
    {
        xb::AreaGuard g("keduzakl");
        // The row key is "F" followed by the text of p_pdtnk; the guard selects keduzakl for the
        // read and restores the area.
        found = zk->seek(xb::Value("F" + var_or_nil("p_pdtnk").as_text()));
        if (found) jedd = zk->get("jeddzgosp").as_num(0);
    }
    if (!found || jedd != 1) return RegulaBloku::Passed;
    if (daj("051014").empty() && daj("051017").empty() && daj("051018").empty())
        return RegulaBloku::Passed;
    // For ranges 1 and 2 the clerk is told to choose the one-employee range, and the block passes
    // without stopping the document.
    if (var_or_nil("zakr").as_num(0) <= 2) {
        xb::Value lines = xb::Value::array(
            {xb::Value("Bl`e`dnie wybrany zakres dla pl`atnika bez pracowniko`w ."),
             xb::Value("Nalex`y dokonac` wyboru w zakresie \"Jeden pracownik\".")});
        xb::call("KOM3", {lines});
        return RegulaBloku::Passed;
    }
    write();
    return RegulaBloku::Written;
}

}  // namespace

RegulaBloku regula_bloku(const std::function<void()>& write) {
    // The name is compared by its beginning, untrimmed (DOOU excepted); sym is trimmed for the
    // exact symbol tests of the RZA and title rules.
    const std::string name = field_text("kedubxml", "blok_nazw");
    const std::string sym = trim(field_text("kedubxml", "zn_blok"));
    // When its condition fails, write_if stops the document rather than passing the block.
    auto write_if = [&](bool cond) {
        if (!cond) {
            set_anuluj();
            return RegulaBloku::Stopped;
        }
        write();
        return RegulaBloku::Written;
    };
    // RZA names are tested first, so a DDORZA block never reaches the title rule.
    if (begins_with(name, "DDORZA")) return rza_rule(sym, write);
    if (begins_with(name, "DDORCA") || begins_with(name, "DDORSA") ||
        begins_with(name, "DDORPA") || begins_with(name, "DDORNA"))
        return title_rule(sym, write);
    if (begins_with(name, "WUBD"))
        return write_if(any_present({"180005", "180008", "180011", "180014", "180017"}));
    // Under ktory_zwua 1, WRSP needs one of its data; under 2 it is passed further down, and any
    // other value falls through to the default write.
    if (begins_with(name, "WRSP") && number_var_is("ktory_zwua", 1))
        return write_if(any_present({"190011", "190012", "190013", "190014", "190015"}));
    if (begins_with(name, "DOZIUA")) return write_if(previous_data_differ());
    if (begins_with(name, "SKDZG")) return one_person_business(write);
    if (begins_with(trim(name), "DOOU")) {
        // Without the datum 07XX01, the employee is reported and the document stops.
        if (daj("07XX01").empty()) {
            report("Prac.nr: " + trim(field_text("main", "nr_prac")) + " " + short_person() +
                   "Brak daty powstania obowia`zku ubezpieczenia zdrowotnego !");
            set_anuluj();
            return RegulaBloku::Stopped;
        }
        write();
        return RegulaBloku::Written;
    }
    if (begins_with(name, "WRSP") && number_var_is("ktory_zwua", 2)) return RegulaBloku::Passed;
    write();
    return RegulaBloku::Written;
}

}  // namespace viadur
