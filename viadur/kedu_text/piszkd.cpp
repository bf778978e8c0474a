// The text writer's driver (PISZKD) and its per-employee step of a payroll-list run (DLA_GEN).
//
// One run writes the chosen payer forms, or ZCNA for the employees of a range, into the KEDU
// transfer file write_file (kdu_dir\kdu_file): the header once, before the first document built
// as text; CR LF and the document for every document call; the footer after the last one.  The
// documents go through the output buffer tekst_kedu and ZAPISZ.  Forms whose KEDUFORM row has
// zn_xml > 0 are built by the document writer as XML documents of their own and add nothing here.
//
// Decisions:
//  - the transfer file (and an XML file of a form built as XML) is made beside its target and
//    replaces the old one only when the run has completed (viadur/kedu_common/kedu_pliki.h):
//    Esc at a question, a break, a file that cannot be created or written whole, a kill leave
//    the old file as it was, and the message names it; an old file the user agreed to replace
//    that the completed run gives no new one (a run without documents) is removed then; the
//    folder is the run's alone (a second station is refused);
//  - a transfer file that cannot be created, or a write that does not take every byte, ends the
//    run like a user break: ZAPISZ names the file in a message window, the run stops, "Nie
//    zapisano pliku dla Programu Pl`atnika !" is shown and PISZKD answers false; a clerk is
//    never left with a partial transfer file that looks complete;
//  - the run ends with the run report's closing line, the folder and the files written, as the
//    XML runs do;
//  - the output directory is tested with the runtime's directory test (the suite's ISDIR);
//  - a run-time error that unwinds the run removes the files this run made.
#include "kedu_text/piszkd.h"

#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "startup/err.h"
#include "fields/funkcje_dekl.h"
#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_pliki.h"
#include "kedu_common/piszkedu.h"
#include "xb/con/console.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/screens.h"

namespace viadur {

using namespace fx;

namespace {

bool g_write_failed = false;

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

int handle() {
    return int(var_or_nil("handle").as_num(-999));
}

// ZAPISZ over the driver's buffer and handle; a failure stops the run.
void write_buffer(bool forced) {
    std::string txt = text_var("tekst_kedu");
    int h = handle();
    bool ok = zapisz(txt, h, forced);
    xb::set_var("tekst_kedu", xb::Value(txt));
    xb::set_var("handle", xb::Value(h));
    if (!ok) {
        g_write_failed = true;
        xb::set_var("KEDU_BREAK", xb::Value(true));
    }
}

// The header, before the first document built as text.
void header_if_due() {
    if (!logical_var("_form_xml", false) && handle() == -999 && !g_write_failed) {
        xb::set_var("tekst_kedu", xb::Value(kNaglowekKedu));
        write_buffer(false);
    }
}

// One document of form F for the current employee (or the payer).
void document_step(const std::string& form, bool forced) {
    if (g_write_failed) return;
    std::string d = pisz_form(form);
    if (logical_var("_form_xml", false)) return;
    xb::set_var("tekst_kedu", xb::Value(text_var("tekst_kedu") + "\r\n" + d));
    write_buffer(forced);
}

bool eligible(xb::WorkArea& m) {
    return m.get("status").as_num(0) > 0 || logical_var("czy_zwolnionych", false);
}

bool broken() {
    return logical_var("KEDU_BREAK", false);
}

void close_window(const xb::Value& w) {
    if (w.is_text()) by_name("ZWIN", {w});
}

// Sets _form_xml for a form; false when keduform does not hold it.
bool form_kind(xb::WorkArea& f, const std::string& form) {
    bool found = f.seek(xb::Value(form));
    xb::set_var("_form_xml", xb::Value(found && f.get("zn_xml").as_num(0) > 0));
    return found;
}

// Range 2: the employees of the chosen groups in name order.
void group_range(const std::string& form, const std::string& work_table) {
    xb::WorkArea& m = open_area("main");
    xb::select_area(m.number());
    const xb::Value indeks = var_or_nil("indeks");
    if (indeks.is_text()) m.set_order(trim(indeks.text()));
    std::vector<xb::Value> keys;
    if (const xb::Value* v = xb::find_var(trim(text_var("tabl"))); v && v->is_array())
        keys = v->arr()->items;
    const size_t k = keys.size();
    xb::Value bar2;
    if (k > 1) bar2 = by_name("INITDBASE", {});
    if (!rub_tymcz(work_table)) {  // told there; the run stops
        if (k > 1) close_window(bar2);
        return;
    }
    xb::Value note =
        by_name("KOM4", {xb::Value("przygotowanie danych dla deklaracji: " + form), 8, 0, true});
    for (size_t i = 0; i < k; ++i) {
        if (k > 1) by_name("GODBASE", {xb::Value(double(i + 1), 0), xb::Value(double(k), 0)});
        xb::set_var("slowo", keys[i]);
        xb::select_area(m.number());
        if (m.seek(keys[i])) {
            xb::set_var("ile_prac", xb::Value(double(liczba_rekordow(keys[i])), 0));
            wyp_tymcz(keys[i], var_or_nil("ile_prac"));
        }
    }
    close_window(note);
    if (k > 1) close_window(bar2);

    xb::WorkArea& s = open_area("slow_tmp");
    if (s.reccount() > 0) {
        xb::Value note2 =
            by_name("KOM4", {xb::Value("generowane deklaracji: " + form), 8, 0, true});
        xb::Value bar = by_name("INITPROGRES", {});
        double n = 0;
        for (s.go_top(); !s.eof(); s.skip(1)) {
            by_name("GOPROGRES", {xb::Value(++n, 0), xb::Value(double(s.reccount()), 0)});
            m.go_to(uint32_t(s.get("rekord").as_num(0)));
            if (eligible(m)) document_step(form, false);
            if (broken()) break;
        }
        close_window(bar);
        close_window(note2);
    } else {
        by_name("KOM3", {xb::Value("Brak pracowniko`w spel`niaja`cych warunek !")});
    }
    usun_tymcz(work_table);
}

// The form loop of the ranges 1 to 3 (and of payer forms).
void form_loop(xb::WorkArea& f, const std::string& work_table) {
    const xb::Value wybor = var_or_nil("_wybor");
    if (!wybor.is_array()) return;
    const size_t count = wybor.arr()->items.size();
    const double zakr = var_or_nil("zakr").as_num(1);
    for (size_t i = 0; i < count; ++i) {
        xb::set_var("ind_wyb", xb::Value(double(i + 1), 0));
        const std::string form = trim(wybor.arr()->items[i].as_text());
        xb::Value note;
        if (zakr < 2)
            note = by_name("KOM4", {xb::Value("generowane deklaracji: " + form), 8, 0, true});
        xb::select_area(f.number());
        if (form_kind(f, form)) {
            header_if_due();
            if (trim(f.get("typ_form").as_text()) == "P") {
                document_step(form, false);
            } else if (zakr == 1) {
                xb::WorkArea& m = open_area("main");
                xb::select_area(m.number());
                m.set_order(2);
                m.go_top();
                xb::Value bar = by_name("INITPROGRES", {});
                double n = 0;
                while (!m.eof()) {
                    by_name("GOPROGRES", {xb::Value(++n, 0), xb::Value(double(m.key_count()), 0)});
                    if (eligible(m)) document_step(form, true);
                    if (broken()) break;
                    xb::select_area(m.number());
                    m.skip(1);
                }
                close_window(bar);
            } else if (zakr == 3) {
                xb::WorkArea& m = open_area("main");
                xb::select_area(m.number());
                m.set_order(1);
                if (m.seek(var_or_nil("tabl")) && eligible(m)) document_step(form, false);
            } else if (zakr == 2) {
                group_range(form, work_table);
            }
        }
        if (zakr < 2) close_window(note);
        xb::select_area(f.number());
        f.clear_scopes();
        if (broken()) break;
    }
}

// The personnel tables of BAZY_KD that the forms may read.
bool open_personnel_tables() {
    xb::WorkArea& b = open_area("bazy_kd");
    xb::AreaGuard guard("bazy_kd");
    b.set_order(3);
    for (b.go_top(); !b.eof(); b.skip(1)) {
        const std::string baza = trim(b.get("baza").as_text());
        if (!b.get("wiele").as_logical(false) || !begins(baza, "KDR_")) continue;
        if (by_name("_TEST_OPEN", {xb::Value(baza)}).as_logical(false)) continue;
        if (!by_name("_OPEN_SET", {xb::Value(baza), xb::Value("S")}).as_logical(false))
            return false;
    }
    return true;
}

void declare_run_context(const std::string& write_file) {
    xb::declare_private("write_file", xb::Value(write_file));
    xb::declare_private("_wybor", xb::Value(0));
    xb::declare_private("ind_wyb", xb::Value());
    xb::declare_private("warunek", xb::Value(0));
    xb::declare_private("handle", xb::Value(-999));
    xb::declare_private("zakr", xb::Value(1));
    xb::declare_private("tabl", xb::Value(""));
    xb::declare_private("indeks", xb::Value(false));
    xb::declare_private("tabl_blokow", xb::Value::array());
    xb::declare_private("kedu_mies", xb::Value(0));
    xb::declare_private("kedu_m_arch", xb::Value(0));
    xb::declare_private("kedu_ident", xb::Value(1));
    xb::declare_private("tekst_kedu", xb::Value(""));
    xb::declare_private("KEDU_BREAK", xb::Value(false));
    xb::declare_private("czy_zwolnionych", xb::Value(false));
    xb::declare_private("kod_skl_wyp", xb::Value(""));
    xb::declare_private("ktory_zua", xb::Value(1));
    xb::declare_private("ktory_zwua", xb::Value(1));
    xb::declare_private("_form_xml", xb::Value(false));
    // The group range's key being prepared and its number of employees.
    xb::declare_private("slowo");
    xb::declare_private("ile_prac", xb::Value(0));
}

std::string path_in_dir(const std::string& file) {
    return kedu_output_path(trim(file));
}

// The output names of a run: the transfer file and the XML files of the chosen forms built as
// XML documents.
std::vector<std::string> run_names(xb::WorkArea& f) {
    std::vector<std::string> names{trim(text_var("kdu_file"))};
    const xb::Value wybor = var_or_nil("_wybor");
    const uint32_t keep = f.recno();
    if (wybor.is_array())
        for (const xb::Value& v : wybor.arr()->items) {
            const std::string form = trim(v.as_text());
            if (!form.empty() && f.seek(xb::Value(form)) && f.get("zn_xml").as_num(0) > 0)
                names.push_back(form + ".XML");
        }
    f.go_to(keep);
    return names;
}

bool escaped() {
    return xb::con::last_key() == 27;
}

}  // namespace

bool piszkd() {
    const int entry_area = xb::current_area_number();
    xb::Frame frame;
    g_write_failed = false;
    const std::string write_file = path_in_dir(text_var("kdu_file"));
    const std::string dra_file = path_in_dir("DRA.XML");
    const std::string work_table = by_name("NAZWA_PROCESU", {}).as_text() + "S";
    declare_run_context(write_file);
    // The run's output files: the old ones stay until the run has completed.
    OutputRun run;

    auto close_first = [&] {
        by_name("_CLOSE_SET", {xb::Value("KEDUFORM")});
        xb::select_area(entry_area);
    };
    if (!by_name("_OPEN",
                 {xb::Value("KEDUFORM | KEDUBLOK | KEDUDANE | KEDUPLAC | KEDU_OKR | MAIN | "
                            "KEDUMAIN | SLOWNIK | ARCHIW | KODY_NO | CZAS_P | BAZY_KD"),
                  xb::Value("SSSSSSSSSSSS")})
             .as_logical(false)) {
        xb::select_area(entry_area);
        return true;
    }
    if (!open_personnel_tables() ||
        !by_name("_OPEN_SET", {xb::Value("NIEOBEC | PODATNIK | PRZEDS | KEDUZAKL | ZAKLAD | "
                                         "MAIN_2 | WLASNOSC"),
                               xb::Value("SSSSSSS")})
             .as_logical(false)) {
        close_first();
        return true;
    }
    // A question left with Esc (or refused) ends the run with one message.
    auto cancel = [&](const std::vector<std::string>& names) {
        tell_cancelled(names);
        close_first();
        return true;
    };

    // The settlement month.
    xb::Value okno = by_name("_ROZWIN", {-1, 4, 23, 6, 55, xb::Value(), 38});
    suite::put_at(5, 25, by_name("_P", {xb::Value("Wybierz miesia`c rozliczeniowy")}).as_text(),
                  by_name("K_BOLD", {0, 38}).as_text());
    // The picker starts from the current month while the run has no month yet (0).
    xb::Cell mies = xb::find_cell("kedu_mies");
    xb::Args pick({xb::Value(10), xb::Value(0), mies->as_num(0) == 0 ? xb::Value() : *mies});
    pick.set_ref_target(2, xb::Ref{mies, nullptr, 0});
    const bool picked = xb::call("WYB_OKRESU", pick).as_logical(false);
    close_window(okno);
    if (!picked) return cancel({trim(text_var("kdu_file"))});
    by_name("DANEPLAC", {1});

    xb::WorkArea& f = open_area("keduform");
    bool ok = true;
    try {
        if (wybierz_form(xb::find_cell("_wybor"), xb::find_cell("zakr"), xb::find_cell("tabl"),
                         xb::find_cell("indeks"))) {
            const std::vector<std::string> names = run_names(f);
            const std::string dir = kedu_output_dir();
            if (!dir.empty()) {
                const xb::Value bare = by_name("E_NO_SLASH", {xb::Value(dir)});
                if (!xb::dir_exists(trim(bare.as_text()))) {
                    const bool create =
                        by_name("DECYZJA", {true, xb::Value("Czy utworzyc` kartoteke` ?"), 0, 0,
                                            xb::Value(missing_folder_line(dir))})
                            .as_logical(false);
                    if (escaped()) return cancel(names);
                    if (create) by_name("MAKEDIR", {bare});
                    if (!xb::dir_exists(trim(bare.as_text()))) {
                        // Nothing can be written there: the run ends before its forms.
                        by_name("KOM3", {xb::Value::array(
                                            {xb::Value(missing_folder_line(dir)),
                                             xb::Value("Deklaracje nie zostal`y zapisane.")})});
                        close_first();
                        return false;
                    }
                }
            }
            // The folder is this run's until it ends: a second station is refused here.
            if (!run.take_folder()) {
                close_first();
                return true;
            }
            if (!by_name("USUN_DEKL",
                         {var_or_nil("_wybor"), xb::Value(write_file), xb::Value(dra_file)})
                     .as_logical(false)) {
                if (escaped()) return cancel(names);
                close_first();
                return true;
            }
            run.replace_old(take_agreed_replacements());
            if (trim(f.get("typ_form").as_text()) == "U")
                xb::set_var("kedu_m_arch", var_or_nil("kedu_mies"));

            xb::select_area(f.number());
            clear_written_files();
            if (var_or_nil("zakr").as_num(0) == 4) {
                xb::Value each = xb::Expr::compile("{ || dla_gen () }")->eval();
                xb::Value start =
                    xb::Expr::compile("{ || ANULUJ_BLOK := .F., KEDU_BREAK := .F., .T. }")->eval();
                by_name("GEN_PLACE", {xb::Value("zus_obl"), 4, 24, each, xb::Value(), xb::Value(),
                                      xb::Value(), start});
            } else {
                form_loop(f, work_table);
            }

            // The end of the output.
            xb::set_var("_form_xml", xb::Value(false));
            xb::set_var("tekst_kedu", xb::Value(text_var("tekst_kedu") + kStopkaKedu));
            if (!broken() && handle() >= 0) write_buffer(true);
            if (broken() || g_write_failed) {
                const xb::Value none("Nie zapisano pliku dla Programu Pl`atnika !");
                const std::string k = kept_line(names);
                by_name("KOM3", {k.empty() ? none : xb::Value::array({none, xb::Value(k)}), 0, 0, 3});
                ok = !g_write_failed;
            }
            // Only a whole run replaces the old files (the transfer file is closed with it).
            finish_output_run(run, names, !broken() && !g_write_failed);
            report_written_files();
            rap_end();
        }
    } catch (...) {
        // A run-time error that unwinds the run leaves no partial transfer file behind: the
        // run's staged files go with it.
        close_first();
        throw;
    }
    close_first();
    return ok;
}

void dla_gen() {
    xb::WorkArea& m = open_area("main");
    const int order = m.order_index();
    const uint32_t rec = m.recno();
    if (eligible(m)) {
        const std::string name = m.get("imie").as_text() + m.get("nazwisko").as_text();
        suite::put_at(int(var_or_nil("tr_y").as_num(0)), int(var_or_nil("tr_x").as_num(0)), name,
                      by_name("K_SET_KOLOR", {0, 38, 7}).as_text());
        const xb::Value wybor = var_or_nil("_wybor");
        xb::WorkArea& f = open_area("keduform");
        if (wybor.is_array())
            for (const xb::Value& v : wybor.arr()->items) {
                const std::string form = trim(v.as_text());
                xb::select_area(f.number());
                form_kind(f, form);
                header_if_due();
                document_step(form, false);
            }
    }
    xb::select_area(m.number());
    m.set_order(order);
    m.go_to(rec);
}

// PISZKD()
xb::Value PISZKD(xb::Args&) {
    return xb::Value(piszkd());
}

// DLA_GEN(): the per-employee step of a payroll-list run.
xb::Value DLA_GEN(xb::Args&) {
    dla_gen();
    return {};
}

namespace {
const xb::Registrar reg{{
    {"PISZKD", PISZKD},
    {"DLA_GEN", DLA_GEN},
}};
}  // namespace

}  // namespace viadur
