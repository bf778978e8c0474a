// The declaration export entry (PISZKEDU) and the XML export driver (PISZXML): see
// piszxml_eksport.h.
//
// The driver declares the run context as its privates, so that the document and block writers,
// the resolver and the field functions read it by name; it opens the declaration tables, runs
// the dialogs (forms and range, months, options), replaces older files and writes the documents
// form by form over the chosen range, or hands a payroll-list range to the generation loop.
//
// Decisions:
//  - a missing output directory that the user does not let the program create (or that cannot
//    be created) ends the run before anything is written, with a message: writing into it would
//    fail for every document after the whole run;
//  - in the ranges 1 and 2 the document writer is called once per form, at the first employee
//    written: it walks the further employees itself, and when it returns before the end the
//    document was stopped (and reported); calling it again from the next employee would write a
//    file holding only the employees after the stop, as if it were the whole declaration;
//  - after a user break the message names the documents that were written before the break and
//    those that were not, instead of saying that no file was written while earlier ones stay;
//  - the month pickers start from the month of the working date (the settlement month) and from
//    the settlement month (the archive months) while their variable still holds 0, which the
//    picker would otherwise show as December 2399;
//  - the personnel tables (main_2, kedumain, the KDR_ tables) are related to main on nr_prac for
//    the run: the block checks and field functions read them as they stand, and without the
//    relations every employee's RSA rows carried the first employee's identifier and title;
//  - PISZKEDU calls the text-file export by name: without it the user is told that it is not
//    there;
//  - the old files stay until the run has completed (viadur/kedu_common/kedu_pliki.h): the
//    question about them only decides, the files are staged and checked, and only a run without
//    a stop settles them (before, a "Tak" erased them at once and any later stop left none);
//    then each chosen form is settled on its own: its new file replaces the old one, and a form
//    that ended without a document (a stop of the block rules, nobody in the range, a document
//    the schema refuses) loses its old file when the clerk answered "Tak", so that the folder
//    never keeps a file of another run beside this run's; the folder is the run's (a second
//    station is refused before its questions);
//  - the question about a missing output folder shortens a long folder from its beginning, so
//    that the question reads whole;
//  - Esc at every question after the forms are chosen ends the run with one message naming the
//    old files kept; the suite's yes/no question answers its default on Esc, so the driver looks
//    at the key (before, Esc at "Czy uwzgle`dniac` zwolnionych ?" or at the identifier went on
//    with the default and wrote the files);
//  - a run-time error while the documents are written (a work table that cannot grow on a full
//    disk) is a run-report line that fails the run, and the run report is still shown;
//  - folders are named as they are on disk, not in capitals.
#include "kedu_xml/piszxml_eksport.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/daj_rsa.h"
#include "sources/dane_ub.h"
#include "startup/err.h"
#include "fields/funkcje.h"
#include "fields/funkcje_dekl.h"
#include "fields/funkcje_pom.h"
#include "kedu_common/kedu_pliki.h"
#include "kedu_common/kedu_zrodla.h"
#include "kedu_common/piszkedu.h"
#include "kedu_xml/piszxml_dok.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/screens.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

namespace {

constexpr int kEsc = 27;

const char* const kOutputForms[9] = {"DRA", "RCA", "RSA", "RPA", "RZA",
                                     "ZWUA", "ZIUA", "ZUA", "ZZA"};

xb::Value lines(std::initializer_list<std::string> l) {
    std::vector<xb::Value> v;
    for (const auto& s : l) v.emplace_back(s);
    return xb::Value::array(std::move(v));
}

std::vector<std::string> chosen_forms() {
    std::vector<std::string> out;
    xb::Value w = var_or_nil("_wybor");
    if (w.is_array())
        for (const auto& e : w.arr()->items)
            if (e.is_text()) out.push_back(e.text());
    return out;
}

bool is_chosen(const std::vector<std::string>& forms, const std::string& f) {
    for (const auto& s : forms)
        if (s == f) return true;
    return false;
}
bool any_begins(const std::vector<std::string>& forms, const char* p) {
    for (const auto& s : forms)
        if (begins(s, p)) return true;
    return false;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ISDIR: whether the folder (a DOS-style path) exists.
bool is_dir(const xb::Value& dir) {
    std::error_code ec;
    return dir.is_text() && std::filesystem::is_directory(xb::host_path(dir.text()), ec);
}

double num(const char* name) {
    return var_or_nil(name).as_num(0);
}

// The month picker in a framed window under a title line; false when it was cancelled.
bool pick_in_window(const std::string& title, const char* var, int start) {
    std::string okno = suite::open_window(-2, 8, 18, 12, 61, {}, 38);
    xb::con::say(9, 20, xb::Value(by_name("_P", {xb::Value(title)}).as_text()));
    int v = int(num(var));
    if (v == 0) v = start;
    bool ok = suite::pick_month(10, 34, v, false);
    if (ok) xb::set_var(var, xb::Value(v));
    by_name("ZWIN", {xb::Value(okno)});
    return ok;
}

// The same picker asked again while `refused` names a message for the month picked.
template <class Refuse>
bool pick_until(const std::string& title, const char* var, int start, Refuse refused) {
    for (;;) {
        if (!pick_in_window(title, var, start)) return false;
        std::string why = refused(int(num(var)));
        if (why.empty()) return true;
        by_name("KOM3", {xb::Value(why)});
    }
}

int year_of(int month) {
    int y, m;
    suite::month_of(month, y, m);
    return y;
}
int month_no(int month) {
    int y, m;
    suite::month_of(month, y, m);
    return m;
}

// The year of a bonus-type income for RPA: rok_prz, edited in a window; false when it was left
// with Esc.
bool ask_bonus_year() {
    int rok = int(by_name("YEAR", {var_or_nil("qyr_data")}).as_num(0)) - 1;
    xb::Value saved = by_name("K_SET_ZESTAW", {xb::Value(38)});
    std::string title = "Wprowadz` rok, za kto`ry wypl`acono przycho`d (typu nagroda)";
    std::string okno = suite::open_window(-2, 11, 8, 15, 71, xb::Value(title), 38);
    by_name("K_NORM", {});
    std::string label = by_name("_P", {xb::Value("Rok uzyskania przychodo`w: ")}).as_text();
    xb::con::say(13, 22, xb::Value(label));
    double value = rok;
    xb::con::GetList gets;
    gets.push_back(std::make_shared<xb::con::Get>(
        13, 22 + int(label.size()), "rok_prz", [&value] { return xb::Value(value, 0); },
        [&value](const xb::Value& v) { value = v.is_number() ? v.num() : 0; }, "9999"));
    gets.back()->valid = [](xb::con::Get& g) {
        double y = g.var_get().as_num(0);
        return y != 0 && y > 2010;
    };
    int cursor = xb::con::set_cursor(1);
    xb::con::read_modal(gets);
    xb::con::set_cursor(cursor);
    const bool escaped = xb::con::last_key() == kEsc;
    if (!escaped) rok = int(value);
    xb::set_var("rok_prz", xb::Value(rok));
    by_name("ZWIN", {xb::Value(okno)});
    by_name("K_SET_ZESTAW", {saved});
    return !escaped;
}

// _ALERT_1 with the title, the options and the default, as the one-employee questions ask.
int alert_1(const std::string& title, std::initializer_list<std::string> options, int def) {
    return int(by_name("_ALERT_1", {xb::Value(title), lines(options), xb::Value(def), {}, {}, {},
                                    {}, {}, {}, xb::Value(8)})
                   .as_num(0));
}

// Whether the last question was left with Esc (the suite's questions answer their default
// then).
bool escaped() {
    return xb::con::last_key() == kEsc;
}

// The contract kind of ZUA/ZZA or ZWUA: 1 employment, 2 mandate; 0 after Esc.
int contract_kind() {
    int k = int(by_name("_ALERT", {xb::Value("Wybierz kod tytul`u ubezpieczenia: "),
                                   lines({"Umowa o prace`", "Umowa/zlecenie"}), xb::Value(1),
                                   xb::Value(true)})
                    .as_num(0));
    if (escaped()) return 0;
    return k == 1 || k == 2 ? k : 1;
}

bool decyzja(bool def, const std::string& text, const xb::Value& comment = {}) {
    return by_name("DECYZJA", {xb::Value(def), xb::Value(text), {}, {}, comment})
        .as_logical(false);
}

// A yes/no question of the run into a variable; false when it was left with Esc.
bool ask_into(const char* var, bool def, const std::string& text) {
    const bool yes = decyzja(def, text);
    if (escaped()) return false;
    xb::set_var(var, xb::Value(yes));
    return true;
}

// The one-employee questions of the registration forms; false abandons the run.
bool registration_questions(const std::vector<std::string>& forms) {
    if (is_chosen(forms, "ZWUA")) {
        int a = alert_1("Wyrejestrowane z ubezpieczen`:",
                        {"Spol`ecznych i zdrowotnych", "Zdrowotnych", "Rezygnacja"}, 1);
        if (a != 1 && a != 2) return false;
        xb::set_var("ktore_ub", xb::Value(a == 1 ? "USZ" : "UZ"));
        int b = alert_1("   ", {"Wyrejestrowanie", "Zgl`oszenie korekty danych", "Rezygnacja"}, 1);
        if (b != 1 && b != 2) return false;
        xb::set_var("zwua_I01", xb::Value(b == 1));
        xb::set_var("zwua_I02", xb::Value(b == 2));
    }
    if (is_chosen(forms, "ZIUA")) {
        int a = alert_1("Zgl`oszenie dotycza`ce danych identyfikacyjnych osoby ubezpieczonej:",
                        {"Zmiana", "Korekta", "Pomin`"}, 3);
        if (a != 1 && a != 2) return false;
        xb::set_var("ziua_I01", xb::Value(a == 1 ? "1" : "2"));
    }
    if (is_chosen(forms, "ZUA")) {
        int a = alert_1("Zgl`oszenie dotycza`ce danych osoby ubezpieczonej:",
                        {"Zgl`oszenie", "Zmiana", "Korekta", "Pomin`"}, 1);
        if (a < 1 || a > 3) return false;
        xb::set_var("zua_I01", xb::Value(a == 1));
        xb::set_var("zua_I02", xb::Value(a == 1 ? "" : a == 2 ? "1" : "2"));
    }
    if (is_chosen(forms, "ZZA")) {
        if (!ask_into("zza_I01", true, "Czy zgl`oszenie do ubezpieczenia zdrowotnego ?"))
            return false;
        if (!logical_var("zza_I01", true)) {
            int a = alert_1("Czy zgl`oszenie:", {"Zmiany danych", "Korekty", "Pomin`"}, 3);
            if (a != 1 && a != 2) return false;
            xb::set_var("zza_I02", xb::Value(a == 1 ? "1" : "2"));
        }
    }
    return true;
}

// The kind of the chosen forms: typ_form of the first one's rows ("R", "U"), "" when unknown.
std::string chosen_kind(const std::vector<std::string>& forms) {
    if (forms.empty()) return "";
    xb::AreaGuard guard("keduform");
    xb::WorkArea& f = xb::current_area();
    f.set_order(1);
    std::string key = forms.front();
    key.resize(4, ' ');
    return f.seek(xb::Value(key)) ? trim(f.get("typ_form").as_text()) : std::string();
}

// ---- the writing ---------------------------------------------------------------------------

bool eligible(xb::WorkArea& m) {
    return m.get("status").as_num(0) > 0 || logical_var("czy_zwolnionych", false);
}
bool broken() {
    return logical_var("KEDU_BREAK", false);
}

// A walk that found nobody to write the form for.
void nobody_in_range(const std::string& form) {
    if (!broken()) tell_not_written(form + ".XML", "brak pracowniko`w spel`niaja`cych warunek");
}

void walk_all(const std::string& form) {
    xb::WorkArea& m = open_area("main");
    xb::select_area("main");
    m.set_order(2);
    xb::Value bar = by_name("INITPROGRES", {});
    const double total = double(m.key_count());
    xb::set_var("licz_prac", xb::Value(0));
    for (m.go_top(); !m.eof();) {
        xb::set_var("licz_prac", xb::Value(num("licz_prac") + 1, 0));
        by_name("GOPROGRES", {xb::Value(num("licz_prac"), 0), xb::Value(total, 0)});
        if (eligible(m)) {
            // The document writer goes on over the further employees itself; when it returns
            // before the end the document was stopped, and a new one from the next employee
            // would replace the file with a part of the declaration.
            pisz_form_xml(form);
            by_name("ZWIN", {bar});
            return;
        }
        if (broken()) break;
        xb::select_area("main");
        m.skip(1);
    }
    by_name("ZWIN", {bar});
    nobody_in_range(form);
}

void walk_one(const std::string& form) {
    xb::WorkArea& m = open_area("main");
    xb::select_area("main");
    m.set_order(1);
    if (m.seek(var_or_nil("tabl")) && eligible(m))
        pisz_form_xml(form);
    else
        nobody_in_range(form);
}

void walk_group(const std::string& form) {
    xb::WorkArea& m = open_area("main");
    xb::select_area("main");
    const xb::Value indeks = var_or_nil("indeks");
    if (indeks.is_number()) m.set_order(int(indeks.num()));
    else if (indeks.is_text()) m.set_order(trim(indeks.text()));
    xb::Value keys = var_or_nil(trim(var_or_nil("tabl").as_text()).c_str());
    const size_t n = keys.is_array() ? keys.arr()->items.size() : 0;
    xb::Value bar2 = n > 1 ? by_name("INITDBASE", {}) : xb::Value();
    const std::string base = by_name("NAZWA_PROCESU", {}).as_text() + "S";
    if (!rub_tymcz(base)) {
        if (n > 1) by_name("ZWIN", {bar2});
        return;
    }
    std::string note = suite::note_window(xb::Value("przygotowanie danych dla deklaracji: " + form), 8, 0);
    for (size_t k = 1; k <= n; ++k) {
        if (n > 1) by_name("GODBASE", {xb::Value(double(k), 0), xb::Value(double(n), 0)});
        xb::set_var("slowo", keys.arr()->items[k - 1]);
        xb::select_area("main");
        if (m.seek(var_or_nil("slowo"))) {
            xb::Value bar = by_name("INITPROGRES", {});
            xb::set_var("ile_prac", xb::Value(liczba_rekordow(var_or_nil("slowo"))));
            xb::set_var("licz_prac", xb::Value(0));
            wyp_tymcz(var_or_nil("slowo"), var_or_nil("ile_prac"));
            by_name("ZWIN", {bar});
        }
    }
    by_name("ZWIN", {xb::Value(note)});
    if (n > 1) by_name("ZWIN", {bar2});
    xb::WorkArea& s = open_area("slow_tmp");
    bool called = false;
    if (s.reccount() > 0) {
        note = suite::note_window(xb::Value("generowane deklaracji: " + form), 8, 0);
        xb::Value bar = by_name("INITPROGRES", {});
        xb::set_var("licz_prac", xb::Value(0));
        const double total = double(s.reccount());
        s.go_top();
        if (!s.eof()) m.go_to(uint32_t(s.get("rekord").as_num(0)));
        while (!s.eof()) {
            xb::set_var("licz_prac", xb::Value(num("licz_prac") + 1, 0));
            by_name("GOPROGRES", {xb::Value(num("licz_prac"), 0), xb::Value(total, 0)});
            if (!m.eof() && eligible(m)) {
                pisz_form_xml(form);  // the writer walks slow_tmp on itself (see walk_all)
                called = true;
                break;
            }
            if (broken()) break;
            s.skip(1);
            if (!s.eof()) m.go_to(uint32_t(s.get("rekord").as_num(0)));
        }
        by_name("ZWIN", {bar});
        by_name("ZWIN", {xb::Value(note)});
    } else {
        by_name("KOM3", {xb::Value("Brak pracowniko`w spel`niaja`cych warunek !")});
    }
    if (!called) nobody_in_range(form);
    usun_tymcz(base);
}

void write_form(const std::string& form) {
    const double zakr = num("zakr");
    std::string note;
    if (zakr == 1) note = suite::note_window(xb::Value("generowane deklaracji: " + form), 8, 0);
    xb::WorkArea& f = open_area("keduform");
    xb::select_area("keduform");
    f.set_order(1);
    std::string key = form;
    key.resize(4, ' ');
    if (!f.seek(xb::Value(key))) {
        tell_not_written(form + ".XML", "brak definicji formularza w KEDUFORM");
    } else {
        xb::set_var("_form_xml", xb::Value(true));
        f.skip(1);
        const bool per_employee =
            trim(f.get("typ_form").as_text()) != "P" && trim(f.get("zn_form").as_text()) != "DRA";
        if (!per_employee) {
            pisz_form_xml(form);
        } else if (zakr == 1) {
            walk_all(form);
        } else if (zakr == 3) {
            walk_one(form);
        } else if (zakr == 2) {
            walk_group(form);
        }
    }
    if (zakr == 1) by_name("ZWIN", {xb::Value(note)});
    xb::select_area("keduform");
    f.clear_scopes();
}

std::vector<std::string> output_names(const std::vector<std::string>& forms) {
    std::vector<std::string> names;
    for (const auto& f : forms) names.push_back(f + ".XML");
    return names;
}

// After a break: which documents were written before it and which were not.  Within a run
// nothing is written: the old files of the chosen forms stay, as the message says.
void tell_break(const std::vector<std::string>& forms) {
    if (current_output_run()) {
        const xb::Value none("Nie zapisano pliku dla Programu Pl`atnika !");
        const std::string k = kept_line(output_names(forms));
        by_name("KOM3", {k.empty() ? none : xb::Value::array({none, xb::Value(k)}), xb::Value(0),
                         xb::Value(0), xb::Value(3)});
        return;
    }
    std::string done, missing;
    for (const auto& f : forms) {
        bool exists = xb::file_exists(xml_output_path(f));
        std::string& list = exists ? done : missing;
        list += (list.empty() ? "" : ", ") + f + ".XML";
    }
    if (done.empty()) {
        by_name("KOM3", {xb::Value("Nie zapisano pliku dla Programu Pl`atnika !"), xb::Value(0),
                         xb::Value(0), xb::Value(3)});
        return;
    }
    by_name("KOM3", {lines({"Przerwano zapis deklaracji !", "Zapisano: " + done,
                            "Nie zapisano: " + (missing.empty() ? std::string("-") : missing)}),
                     xb::Value(0), xb::Value(0), xb::Value(3)});
}

}  // namespace

std::string xml_output_path(const std::string& form) {
    return kedu_output_path(form + ".XML");
}

void declare_xml_run() {
    const std::pair<const char*, xb::Value> run[] = {
        {"zakr", xb::Value(1)},
        {"tabl", xb::Value("")},
        {"indeks", xb::Value(false)},
        {"_wybor", xb::Value(0)},
        {"ind_wyb", xb::Value()},
        {"warunek", xb::Value(0)},
        {"_form_xml", xb::Value(false)},
        {"kedu_mies", xb::Value(0)},
        {"kedu_m_arch", xb::Value(0)},
        {"kedu_mppk_arch", xb::Value(0)},
        {"kedu_ident", xb::Value(1)},
        {"KEDU_BREAK", xb::Value(false)},
        {"czy_zwolnionych", xb::Value(false)},
        {"kod_skl_wyp", xb::Value("")},
        {"ktory_zua", xb::Value(1)},
        {"ktory_zwua", xb::Value(1)},
        {"licz_prac", xb::Value(0)},
        {"symb_f_gen", xb::Value("")},
        {"gen_start", xb::Value(false)},
        {"gen_0_prac", xb::Value(true)},
        {"zn_rca", xb::Value(false)},
        {"zn_rsa", xb::Value(false)},
        {"zn_rza", xb::Value(false)},
        {"zn_rna", xb::Value(false)},
        {"zn_rpa", xb::Value(false)},
        {"zn_zwua", xb::Value(false)},
        {"zn_ziua", xb::Value(false)},
        {"zn_zua", xb::Value(false)},
        {"zn_zza", xb::Value(false)},
        {"wyn_za_XII", xb::Value(false)},
        {"rok_prz", xb::Value()},
        {"zwua_I01", xb::Value(true)},
        {"zwua_I02", xb::Value(false)},
        {"ktore_ub", xb::Value("")},
        {"ziua_I01", xb::Value(" ")},
        {"zua_I01", xb::Value(true)},
        {"zua_I02", xb::Value("")},
        {"zza_I01", xb::Value(true)},
        {"zza_I02", xb::Value(" ")},
        {"t_dan_wiel", xb::Value::array()},
        {"nauczyciel", xb::Value(false)},
        {"karta_nauczyciela", xb::Value(false)},
        {"powt_dan_wiel", xb::Value(false)},
        {"slowo", xb::Value()},
        {"ile_prac", xb::Value(0)},
    };
    for (const auto& [n, v] : run) xb::declare_private(n, v);
    xb::declare_private("write_file",
                        xb::Value(kedu_output_path(trim(var_or_nil("kdu_file").as_text()))));
}

bool open_xml_tables() {
    if (!by_name("_OPEN", {xb::Value("KEDUFORM | KEDUBXML | KEDUDANE | KEDUPLAC | KEDU_OKR | "
                                     "MAIN | KEDUMAIN | SLOWNIK | ARCHIW | KODY_NO | CZAS_P | "
                                     "BAZY_KD"),
                           xb::Value("SSSSSSSSSSSS")})
             .as_logical(false))
        return false;
    std::vector<std::string> personnel;
    {
        xb::AreaGuard guard("bazy_kd");
        xb::WorkArea& b = xb::current_area();
        b.set_order(3);
        for (b.go_top(); !b.eof(); b.skip(1)) {
            std::string baza = trim(b.get("baza").as_text());
            if (b.get("wiele").as_logical(false) && begins(baza, "KDR_")) personnel.push_back(baza);
        }
    }
    for (const auto& t : personnel) {
        if (by_name("_TEST_OPEN", {xb::Value(t)}).as_logical(false)) continue;
        if (!by_name("_OPEN_SET", {xb::Value(t), xb::Value("S")}).as_logical(false)) {
            by_name("_CLOSE_SET", {xb::Value("KEDUFORM")});
            return false;
        }
    }
    if (!by_name("_OPEN_SET", {xb::Value("NIEOBEC | PODATNIK | PRZEDS | KEDUZAKL | ZAKLAD | "
                                         "MAIN_2 | WLASNOSC"),
                               xb::Value("SSSSSSS")})
             .as_logical(false)) {
        by_name("_CLOSE_SET", {xb::Value("KEDUFORM")});
        return false;
    }
    by_name("DANEPLAC", {xb::Value(1)});
    // The employee's rows in the personnel tables follow main: the block checks and the field
    // functions read them as they stand.
    xb::WorkArea& m = open_area("main");
    std::vector<std::string> children{"main_2", "kedumain"};
    for (const auto& t : personnel) children.push_back(lower(t));
    for (const auto& c : children)
        if (xb::WorkArea* w = xb::find_area(c); w && w->used())
            m.set_relation(w->number(), xb::Condition::from(xb::Value("nr_prac")));
    return true;
}

namespace {
void write_chosen_forms(const std::vector<std::string>& forms, double zakr, OutputRun* run);
}  // namespace

void write_xml_documents() {
    const std::vector<std::string> forms = chosen_forms();
    const double zakr = num("zakr");
    OutputRun* run = current_output_run();
    try {
        write_chosen_forms(forms, zakr, run);
    } catch (const xb::Error& e) {
        // A work table or file that cannot be written (a full disk) or read stops the run: the
        // old files stay, and the run report says why.
        if (!run) throw;
        suite::ie_destroy();
        report("Generowanie deklaracji przerwano: " + std::string(e.what()));
        run->fail();
    }
    suite::ie_destroy();  // no document tree outlives the run
    // A failed file stops the run as a break does; the run report says why.
    if (broken() && !(run && run->failed())) tell_break(forms);
    if (run) finish_output_run(*run, output_names(forms), !broken());
    if (zakr != 4 || run) {
        report_written_files();
        rap_end();
    }
}

namespace {

void write_chosen_forms(const std::vector<std::string>& forms, double zakr, OutputRun* run) {
    if (zakr == 4) {
        // One generation loop per form: the builder holds one document tree, and a tree of
        // several forms would go to one file under the last form's name.  The closing step of the
        // last form shows the run report.
        const xb::Value all = var_or_nil("_wybor");
        xb::declare_private("gen_ostatni", xb::Value(false));
        for (size_t i = 0; i < forms.size() && !broken(); ++i) {
            xb::set_var("_wybor", xb::Value::array({xb::Value(forms[i])}));
            xb::set_var("gen_start", xb::Value(true));
            xb::set_var("gen_0_prac", xb::Value(true));
            xb::set_var("gen_ostatni", xb::Value(i + 1 == forms.size()));
            // The form the closing step names, also when nobody on the list has its data.
            xb::set_var("symb_f_gen", xb::Value(forms[i]));
            xb::call("GEN_PLACE",
                     {xb::Value("zus_obl"), xb::Value(4), xb::Value(24),
                      xb::eval_text("{|| DLA_GEN_XML()}"), xb::eval_text("{|| ZAP_XML()}"), {}, {},
                      xb::eval_text("{|| ANULUJ_BLOK := .F., KEDU_BREAK := .F., .T.}")});
            drop_rsa_table();
            suite::ie_destroy();  // the form's tree, written or not
        }
        xb::set_var("_wybor", all);
        if (!run && broken() && !logical_var("gen_ostatni", false)) {
            report_written_files();
            rap_end();
        }
    } else {
        for (size_t i = 0; i < forms.size(); ++i) {
            xb::set_var("ind_wyb", xb::Value(double(i + 1), 0));
            write_form(forms[i]);
            if (broken()) break;
        }
    }
}

}  // namespace

void close_xml_tables() {
    if (xb::WorkArea* m = xb::find_area("main"); m && m->used()) m->clear_relations();
    by_name("_CLOSE_SET", {xb::Value("KEDUFORM")});
    drop_rsa_table();
}

bool wyb_xml_fr(const xb::Cell& wybor, const xb::Cell& zakr, const xb::Cell& tabl,
                const xb::Cell& indeks);

void piszxml() {
    const int entry_area = xb::current_area_number();
    xb::Frame frame;
    declare_xml_run();
    // The run's output files: the old ones stay until the run has completed.
    OutputRun run;
    if (!open_xml_tables()) {
        xb::select_area(entry_area);
        return;
    }
    auto abandon = [&] {
        close_xml_tables();
        xb::select_area(entry_area);
    };
    // Forms and range.
    if (!wyb_xml_fr(xb::find_cell("_wybor"), xb::find_cell("zakr"), xb::find_cell("tabl"),
                    xb::find_cell("indeks"))) {
        close_xml_tables();
        xb::select_area(entry_area);
        return;
    }
    const std::vector<std::string> forms = chosen_forms();
    const std::string kind = chosen_kind(forms);
    const bool rpa = is_chosen(forms, "RPA");
    // From here on a question left with Esc (or refused) ends the run with one message.
    auto cancel = [&] {
        tell_cancelled(output_names(forms));
        abandon();
    };

    // Settlement month.
    const int working = suite::month_value_of_date(
        var_or_nil("qyr_data").is_date() ? var_or_nil("qyr_data").jd() : xb::today_jd());
    if (!pick_in_window("Wybierz miesia`c rozliczeniowy", "kedu_mies", working)) return cancel();

    // Output directory.
    const std::string dir = kedu_output_dir();
    if (!dir.empty()) {
        xb::Value bare = by_name("E_NO_SLASH", {xb::Value(dir)});
        if (!is_dir(bare)) {
            const std::string missing = missing_folder_line(dir);
            bool create = decyzja(true, "Czy utworzyc` kartoteke` ?", xb::Value(missing));
            if (escaped()) return cancel();
            if (create) by_name("MAKEDIR", {bare});
            if (!is_dir(bare)) {
                by_name("KOM3", {lines({missing, "Deklaracje nie zostal`y zapisane."})});
                return abandon();
            }
        }
    }
    // The folder is this run's until it ends: a second station is refused here.
    if (!run.take_folder()) return abandon();

    // Earlier files: only the question; they are replaced when the run has completed.
    {
        std::vector<xb::Value> args{var_or_nil("_wybor"), var_or_nil("write_file")};
        for (const char* f : kOutputForms) args.emplace_back(xml_output_path(f));
        xb::Args a(std::move(args));
        if (!xb::call("USUN_DEKL", a).as_logical(false))
            return escaped() ? cancel() : abandon();
        run.replace_old(take_agreed_replacements());
    }

    if (kind == "R") {
        const int mies = int(num("kedu_mies"));
        if (!pick_until("Wybierz miesia`c archiwum danych pl`acowych", "kedu_m_arch", mies,
                        [&](int m) -> std::string {
                            int y = year_of(m), mo = month_no(m);
                            if (rpa && (y < 2018 || (y == 2018 && mo < 12)))
                                return "Deklaracja RPA obowia`zuje od 01.2019.";
                            return "";
                        }))
            return cancel();
        const int arch = int(num("kedu_m_arch"));
        if (rpa && month_no(mies) == 1 && month_no(arch) == 1) {
            char y[16];
            std::snprintf(y, sizeof y, "%04d", year_of(mies) - 1);
            if (!ask_into("wyn_za_XII", false,
                          std::string("Czy na RPA przesl`ac` wynagrodzenie za grudzien` ") + y +
                              " ?"))
                return cancel();
        }
        if (rpa && month_no(mies) > 1 && month_no(arch) > 1 && month_no(mies) == month_no(arch) &&
            (czy_polacz("45_2_2") || czy_polacz("45_4_2") || czy_polacz("45_6_2")) &&
            !ask_bonus_year())
            return cancel();
        if (rpa && !var_or_nil("zsx_zus1").is_text()) {
            std::string file = var_or_nil("_path_spec").as_text() + "zas.zus";
            if (xb::file_exists(file)) {
                for (int i = 17; i <= 31; ++i)
                    xb::declare_private("zsx_zus" + std::to_string(i), xb::Value(""));
                try {
                    xb::restore_memory(file, true);
                } catch (const xb::Error&) {
                    // A damaged list file leaves the lists empty, as a missing one does.
                }
            }
        }
        const double system = by_name("OKRESL_SYSTEM", {}).as_num(0);
        if ((system == 2 || system == 3) && is_chosen(forms, "RCA")) {
            if (!pick_until("Wybierz miesia`c archiwum dla skl`adek PPK zakl`adu",
                            "kedu_mppk_arch", arch, [](int m) -> std::string {
                                return year_of(m) < 2019
                                           ? "Obsl`uga PPK obowia`zuje od 2019 roku."
                                           : "";
                            }))
                return cancel();
        }
        if (!ask_into("czy_zwolnionych", true, "Czy uwzgle`dniac` zwolnionych ?")) return cancel();
    } else {
        xb::set_var("kedu_m_arch", var_or_nil("kedu_mies"));
    }

    // Options of single forms.
    if (is_chosen(forms, "ZUA") || is_chosen(forms, "ZZA")) {
        const int k = contract_kind();
        if (k == 0) return cancel();
        xb::set_var("ktory_zua", xb::Value(k));
    }
    if (any_begins(forms, "ZWUA")) {
        const int k = contract_kind();
        if (k == 0) return cancel();
        xb::set_var("ktory_zwua", xb::Value(k));
    }
    if ((any_begins(forms, "ZWUA") || any_begins(forms, "ZCNA")) &&
        !ask_into("czy_zwolnionych", true, "Czy uwzgle`dniac` zwolnionych ?"))
        return cancel();

    // Identifier.
    if (!forms.empty() && (begins(forms.front(), "R") || begins(forms.front(), "D"))) {
        const xb::Value ident = daj_numer(xb::Value(true));
        if (escaped()) return cancel();
        xb::set_var("kedu_ident", ident);
    }

    // The flags the form data reads.
    xb::select_area("keduform");
    for (const char* f : {"RCA", "RSA", "RZA", "RNA", "RPA", "ZWUA", "ZIUA", "ZUA", "ZZA"})
        xb::set_var("zn_" + upper(f), xb::Value(is_chosen(forms, f)));

    // One-employee registration questions.
    xb::set_var("ziua_I01", xb::Value("1"));
    if (num("zakr") == 3 && !registration_questions(forms)) return cancel();

    clear_written_files();
    write_xml_documents();
    close_xml_tables();
    xb::select_area(entry_area);
}

void piszkedu() {
    const xb::Value* v = xb::find_var("kdu_xml");
    if (!v) xb::declare_public("kdu_xml", xb::Value(true));
    if (!var_or_nil("kdu_xml").is_logical()) xb::set_var("kdu_xml", xb::Value(true));
    if (logical_var("kdu_xml", true)) {
        piszxml();
    } else if (xb::function_exists("PISZKD")) {
        xb::call("PISZKD", {});
    } else {
        by_name("KOM3", {xb::Value("Funkcja PISZKD() nie jest jeszcze doste`pna")});
    }
}

namespace {

xb::Value PISZXML(xb::Args&) {
    piszxml();
    return {};
}
xb::Value PISZKEDU(xb::Args&) {
    piszkedu();
    return {};
}

const xb::Registrar reg{{{"PISZXML", PISZXML}, {"PISZKEDU", PISZKEDU}}};

}  // namespace

}  // namespace viadur
