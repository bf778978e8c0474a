// The PPK register: its entry PPK with the six PPK code tables, the identity-document links
// (ZCZYT_KDU), the PPK summary printout (ZEST_PPK with INI_DRUK, _DRUKUJ_, _ROB_TYTUL and
// _STRTRAN), its settings window (PARZESTPPK, _DLEN) and the status names (_TSTATUS).
//
// The code tables are data the PPK files and the institutions rely on: their texts stand as
// the system has always written them, spelling included.
//
// Decisions:
// - the entry closes every table set it opened, on its failure paths and at its end (not only
//   the first one);
// - the summary: Esc in its settings window ends the run (nothing is printed with every
//   setting false); the device is closed also after the user broke the printout off; the
//   title of the summary of employees under 18 reads "poniżej", spelt in full; the name column
//   is 37 characters (surname in 25, first name in 12) as its heading, whatever the widths of
//   the employee table's fields, so that the columns stay under their headings; the employee
//   table is closed only when the run opened it;
// - a damaged settings file or parameter file is told and the defaults (or the values in
//   memory) stay in force.
#include "ppk_register/ppk.h"

#include <cmath>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "common/ekrany.h"
#include "common/tabele.h"
#include "ppk_nfz_files/nfz_pomoc.h"
#include "ppk_register/rejestracja.h"
#include "ppk_register/wybrppk.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant/params.h"
#include "xzovant/print.h"

namespace viadur {

namespace con = xb::con;

// Looks up the status name in the array variable tstatus. The index is the status plus the number
// in wskstatus (0 when that is absent or not a number), truncated toward zero and taken as
// 1-based. For example, wskstatus 10 and status 2.7 give 12, so the result is items[11]. A missing
// array, a non-numeric status or an index outside 1..size gives 20 blanks.
xb::Value tstatus_name(const xb::Value& status) {
    const xb::Value blank(std::string(20, ' '));
    const xb::Value* names = xb::find_var("tstatus");
    const xb::Value* offset = xb::find_var("wskstatus");
    if (!names || !names->is_array() || !status.is_number()) return blank;
    double j = (offset && offset->is_number() ? offset->num() : 0) + status.num();
    const auto& items = names->arr()->items;
    j = std::trunc(j);
    // The negated comparison also rejects a NaN sum, which would otherwise pass both tests.
    if (!(j >= 1) || j > double(items.size())) return blank;
    return items[size_t(j) - 1];
}

// _TSTATUS(_st): the name of employee status _st.
xb::Value _TSTATUS(xb::Args& a) {
    // Only the first argument is read; any further arguments are ignored.
    return tstatus_name(a[0]);
}

namespace {

// ---- small helpers
// ---------------------------------------------------------------------------------

xb::Value fn(const char* name, std::initializer_list<xb::Value> args = {}) {
    // Calls a routine of the suite by its registered name with the given arguments, so the helpers
    // below and the entry can reach code kept elsewhere.
    return xb::call(name, args);
}
// Returns a copy of the visible variable, or an empty value when no such variable is visible.
xb::Value var(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v ? *v : xb::Value();
}
// Gives an empty string both when the variable is missing and when it holds anything but text.
std::string txt(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}
// Falls back to def when the variable is missing or is not a number, so callers choose their own
// default.
double num(std::string_view name, double def = 0) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_number() ? v->num() : def;
}
// Falls back to def when the variable is missing or is not a logical.
bool flag(std::string_view name, bool def = false) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_logical() ? v->logical() : def;
}
// Hands the text to the suite's _P routine and takes its result as text. Every label and heading
// written with the backquote spelling goes through here before it is shown or printed.
std::string P(const std::string& text) {
    return fn("_P", {xb::Value(text)}).as_text();
}

// Takes the suite's memory-file extension from MEMORXPF when that returns text, otherwise ".mem".
std::string memory_ext() {
    xb::Value e = fn("MEMORXPF");
    return e.is_text() ? e.text() : std::string(".mem");
}

// Restores a memory file additively; a damaged or unreadable one is told and changes nothing.
bool restore_told(const std::string& file) {
    // Only xb::Error is caught here; any other exception goes on to the caller. The false result
    // lets callers skip the fix-ups they would apply to freshly restored values.
    try {
        xb::restore_memory(file, true);
        return true;
    } catch (const xb::Error&) {
        fn("KOM3", {xb::Value("Nie mox`na odczytac` pliku " + file +
                              " - obowia`zuja` dotychczasowe wartos`ci.")});
        return false;
    }
}

// Wraps the listed values into one array value; the code tables are built as arrays of such rows.
xb::Value row(std::initializer_list<xb::Value> items) {
    return xb::Value::array(items);
}

}  // namespace

// ---- the code tables
// ---------------------------------------------------------------------------------

xb::Value ppk_institutions() {
    // Each row becomes [code, name, tax number]. The code is the row's position, counted from 1,
    // so inserting a row anywhere but at the end renumbers every later institution.
    static const struct {
        const char* name;
        const char* nip;
    } kRows[] = {
        {"Aegon PTE", "5212949094"},
        {"TFI Allianz Polska", "5213259888"},
        {"AXA TFI", "1080007417"},
        {"Aviva Investors Poland TFI", "8971553438"},
        {"BNP Paribas TFI", "5260210808"},
        {"BPS TFI", "1080005298"},
        {"Compensa TUnX` Vienna Insurance Group", "5272052806"},
        {"Esaliens TFI", "1070042984"},
        {"Investors TFI", "1070001525"},
        {"Millenium TFI", "5261031858"},
        {"Nationale-Nederlanden PTE", "5262241523"},
        {"NN Investment Partners TFI", "9542180836"},
        {"Pekao TFI", "5211182650"},
        {"PFR TFI", "1070027625"},
        {"PKO TFI", "5261788449"},
        {"PTE Pocztylion-Arka", "5262291509"},
        {"TFI PZU", "1070042694"},
        {"Santander TFI", "7781314701"},
        {"Skarbiec TFI", "5212605383"},
        {"Generali Investments TFI", "5271024937"},
    };
    std::vector<xb::Value> rows;
    // The pre-increment in the loop gives the first row code 1, not 0.
    int code = 0;
    for (const auto& r : kRows)
        rows.push_back(row({xb::Value(++code), xb::Value(r.name), xb::Value(r.nip)}));
    return xb::Value::array(std::move(rows));
}

// Each row is [code, agent name]; the codes 1 to 4 are written out by hand rather than counted.
xb::Value ppk_transfer_agents() {
    return row({row({xb::Value(1), xb::Value("Moventum")}),
                row({xb::Value(2), xb::Value("Pekao Financial Services")}),
                row({xb::Value(3), xb::Value("PKO Finat")}),
                row({xb::Value(4), xb::Value("ProService Finteco")})});
}

// The codes are fixed and not in order: 21 to 29 come first, then 11 to 15, and the rows keep that
// order. Each row is [code, name].
xb::Value ppk_processes() {
    static const struct {
        int code;
        const char* name;
    } kRows[] = {
        {21, "Rejestracja uczestnika PPK"},
        {22, "Skl`adka PPK"},
        {23, "Korekta skl`adki PPK"},
        {24, "Deklaracja uczestnika PPK"},
        {25, "Zmiana danych kontaktu elektronicznego uczestnika PPK"},
        {26, "Zmiana danych identyfikacyjnych uczestnika PPK"},
        {27, "Zwolnienie pracownika (zleceniobiorcy) - uczestnika PPK"},
        {28, "Transfer PPK"},
        {29, "Anonimizacja"},
        {11, "Wypl`ata s`rodko`w przez uczestnika PPK"},
        {12, "Zwrot s`rodko`w wyniku rozliczenia korekty lub rezygnacji z dokonywania wpl`at"},
        {13, "Wypl`ata transferowa"},
        {14, "Nadanie uczestnikowi numeru ewidencji PPK"},
        {15, "Zwrot"},
    };
    std::vector<xb::Value> rows;
    for (const auto& r : kRows) rows.push_back(row({xb::Value(r.code), xb::Value(r.name)}));
    return xb::Value::array(std::move(rows));
}

// Only kinds 11 and 12 have a text, each with a leading blank. Any other kind gives an empty
// string.
std::string ppk_import_process(int kind) {
    return kind == 11 ? " Nadanie uczestnikowi numeru ewidencji PPK " : kind == 12 ? " Zwrot s`rodko`w" : "";
}

// Each row is [code, menu text padded with blanks, identifier].
xb::Value ppk_declaration_kinds() {
    return row({row({xb::Value(1), xb::Value(" Rezygnacja "), xb::Value("UCZ_REZYGNACJA")}),
                row({xb::Value(2), xb::Value(" Wznowienie "), xb::Value("UCZ_WZNOWIENIE")}),
                row({xb::Value(3), xb::Value(" Wznowienie automatyczne (co 4 lata) "),
                     xb::Value("UCZ_WZNOWIENIE_4")}),
                row({xb::Value(4), xb::Value(" Zmiana skl`adki podstawowej uczestnika PPK "),
                     xb::Value("UCZ_ZMIANA_SKL`ADKI_POD")}),
                row({xb::Value(5), xb::Value(" Zmiana skl`adki dodatkowej uczestnika PPK "),
                     xb::Value("UCZ_ZMIANA_SKL`ADKI_DOD")})});
}

// Each row is [code, description, product, short name]; the codes 12 and 19 are the article
// numbers cited in their descriptions. The product comes from the caller and may be empty.
xb::Value ppk_transfer_kinds(const std::string& product) {
    return row({row({xb::Value(12),
                     xb::Value("Skl`adaja`cym jest pracodawca - zmiana zarza`dzaja`cego - podstawa "
                               "prawna art. 12 ust.4 UoPPK"),
                     xb::Value(product), xb::Value("Zmiana zarza`dzaja`cego")}),
                row({xb::Value(19),
                     xb::Value("Skl`adaja`cym jest pracodawca - wypl`ata transferowa - podstawa "
                               "prawna art. 19 ust.4 UoPPK"),
                     xb::Value(product), xb::Value("Wypl`ata transferowa")})});
}

xb::Value ppk_anonymisation_kinds() {
    // The message of row 4 holds the letter "ą" as the single byte B9 of Windows-1250 and has
    // no trailing blank; the system has always stored it so.
    const std::string m4 =
        std::string(" Bl`a`d - zawarcie umowy o prowadzenie PPK w imieniu osoby przebywaj") +
        '\xB9' + "cej na urlopie bezpl`atnym";
    // Each row is [code, message shown to the clerk, identifier, short description].
    return row({
        row({xb::Value(1),
             xb::Value(
                 " Bl`a`d - zl`ox`ona rezygnacja z PPK przed podpisaniem umowy o prowadzenie PPK "
                 "(zgodnie z art. 16 ust. 1 ustawy o PPK) "),
             xb::Value("BLAD-REZYGNACJA"),
             xb::Value("Rezygnacja przed podpisaniem umowy o prowadzenie PPK")}),
        row({xb::Value(2),
             xb::Value(" Bl`a`d - pracownik nie spel`nia statusu osoby zatrudnionej (zgodnie z "
                       "art. 2 pkt 18 "
                       "ustawy o PPK) "),
             xb::Value("BLAD-NIEZATRUDNIONY"),
             xb::Value("Pracownik nie spel`nia statusu osoby zatrudnionej")}),
        row({xb::Value(3),
             xb::Value(
                 " Bl`a`d - automatyczne zapisanie do PPK pomimo ukon`czenia 55 lat, bez wniosku "
                 "Uczestnika, w przypadku niezaistnienia przesl`anek o kto`rych mowa w art. 15 "
                 "ust. 3 "
                 "ustawy o PPK) "),
             xb::Value("BLAD-55-LAT"), xb::Value("Zapisanie do PPK pomimo ukon`czenia 55 lat")}),
        row({xb::Value(4), xb::Value(m4), xb::Value("BLAD-BEZPLATNY"),
             xb::Value("Zawarcie umowy w imieniu osoby na urlopie bezpl`atnym")}),
        row({xb::Value(5),
             xb::Value(" Bl`a`d - zdublowane uczestnictwo / ponowne zgl`oszenie osoby z innym "
                       "identyfikatorem "),
             xb::Value("BLAD-DUBEL"),
             xb::Value("Ponowne zgl`oszenie osoby z innym identyfikatorem")}),
        row({xb::Value(6),
             xb::Value(" Bl`a`d - dane testowe - osoba zgl`oszona do PPK nie istnieje "),
             xb::Value("BLAD-DANE-TESTOWE"), xb::Value("Dane testowe - osoba nie istnieje")}),
        row({xb::Value(7),
             xb::Value(" Bl`a`d - na dzien` zawarcia umowy o prowadzenie PPK nie upl`yne`l`y 3 "
                       "miesia`ce od "
                       "zatrudnienia pracownika (zgodnie z art. 16 ust. 1 ustawy o PPK) "),
             xb::Value("BLAD-ZBYT-MALY-STAZ"),
             xb::Value("Nie mine`l`y 3 miesia`ce od zatrudnienia")}),
    });
}

// ---- the entry
// ---------------------------------------------------------------------------------------

// ZCZYT_KDU(): the identity-document links "03---3" (identity card) and "03---4" (passport) of
// KEDUDANE into kdu_dok1 and kdu_dok2 (the ones visible at the call).
xb::Value ZCZYT_KDU(xb::Args&) {
    // If the set cannot be opened, the variables stay as they were and nothing is closed.
    if (!fn("_OPEN_SET", {xb::Value("KEDUDANE"), xb::Value("S")}).as_logical()) return {};
    xb::WorkArea& kd = xb::current_area();
    // Order 1 is the one the two link codes are looked up in.
    kd.set_order(1);
    // A variable is assigned only when its code is found, so a missing link keeps the value the
    // variable already held.
    if (kd.seek(xb::Value("03---3"))) xb::set_var("kdu_dok1", kd.get("n_pola"));
    if (kd.seek(xb::Value("03---4"))) xb::set_var("kdu_dok2", kd.get("n_pola"));
    // Only KEDUDANE is closed, as only it was opened here.
    fn("_CLOSE_ONLY", {xb::Value("KEDUDANE")});
    return {};
}

// PPK_SKL(): a menu entry of the suite with nothing to do.
xb::Value PPK_SKL(xb::Args&) {
    // Accepts and ignores its arguments and returns an empty value.
    return {};
}

namespace {

// The table sets the entry opened, closed again in reverse order whatever path it leaves by.
class OpenedSets {
  public:
    // Records the name passed as `first`, not the whole list, because that is the name the set is
    // closed by. A set is recorded only after it opened, so a failed open is never closed.
    bool open(const std::string& list, const std::string& modes, const std::string& first) {
        if (!fn("_OPEN_SET", {xb::Value(list), xb::Value(modes)}).as_logical()) return false;
        sets_.push_back(first);
        return true;
    }
    // The payroll tables open through OTWARCIE_BW but are closed under the name DANEPLAC.
    bool open_payroll() {
        if (!fn("OTWARCIE_BW", {xb::Value("S")}).as_logical()) return false;
        sets_.push_back("DANEPLAC");
        return true;
    }
    // Each close runs even if an earlier one threw, and nothing escapes the destructor; that
    // matters because it also runs while an exception is leaving PPK.
    ~OpenedSets() {
        for (auto it = sets_.rbegin(); it != sets_.rend(); ++it) {
            try {
                fn("_CLOSE_SET", {xb::Value(*it)});
            } catch (...) {
            }
        }
    }

  private:
    // Holds set names in opening order; the destructor walks it backwards.
    std::vector<std::string> sets_;
};

}  // namespace

// PPK(opcja_ppk): the register's entry; see ppk.h.
xb::Value PPK(xb::Args& a) {
    // The option becomes a variable named opcja_ppk, which is read back through var() further
    // down.
    a.declare_params({"opcja_ppk"});
    // Saved so that every way out of PPK selects the caller's work area again.
    int entry_area = xb::current_area_number();
    xb::Value variant = fn("OKRESL_SYSTEM");
    // Formatted with width 1 and no decimals; a non-numeric variant counts as 0. The product name
    // below is picked from this text: "1" gives one name, "2" or "3" the other, anything else an
    // empty string.
    std::string variant_text = xb::str(variant.is_number() ? variant : xb::Value(0), 1, 0);

    // These privates are visible to everything PPK calls. ZCZYT_KDU, for example, fills kdu_dok1
    // and kdu_dok2 declared here, and the browse and export read the code tables.
    xb::declare_private("czy_kedu", xb::Value(false));
    xb::declare_private("kdu_dok1", xb::Value(""));
    xb::declare_private("kdu_dok2", xb::Value(""));
    xb::declare_private("czy_pseudo", xb::Value(false));
    xb::declare_private("ok1", xb::Value(true));
    xb::declare_private("ok2", xb::Value(true));
    xb::declare_private("ok3", xb::Value(true));
    xb::declare_private("kod_zestawu");
    xb::declare_private("kedu_m_arch", xb::Value(0));
    xb::declare_private("t_inst_ppk", ppk_institutions());
    xb::declare_private("t_at_ppk", ppk_transfer_agents());
    xb::declare_private("t_proc_ppk", ppk_processes());
    xb::declare_private("t_typ_dekl", ppk_declaration_kinds());
    std::string product = variant_text == "1"                          ? "ZOVANT"
                          : variant_text == "2" || variant_text == "3" ? "Korvina"
                                                                       : "";
    xb::declare_private("t_typ_tran", ppk_transfer_kinds(product));
    xb::declare_private("t_typ_anon", ppk_anonymisation_kinds());
    // kod_zestawu is declared without a value above and gets 0 here.
    xb::set_var("kod_zestawu", xb::Value(0));
    xb::declare_private("lok_alfa", xb::Value(flag("qyr_alfa")));
    xb::declare_private("nr_akt_rek");
    xb::declare_private("indeks");

    // The note stays on screen while the tables open. close_note removes it at most once,
    // whichever path reaches it first.
    xb::Value note = fn("KOM4", {xb::Value("przygotowanie danych ...")});
    bool note_open = true;
    auto close_note = [&] {
        if (note_open) fn("ZWIN", {note});
        note_open = false;
    };

    bool czy_kedu = fn("_BASE_EXIST", {xb::Value("KEDUMAIN")}).as_logical();
    xb::set_var("czy_kedu", xb::Value(czy_kedu));
    if (czy_kedu) {
        fn("ZCZYT_KDU");
        std::string kedupar = txt("_path_inst") + "kedupar" + memory_ext();
        // The stored parameter file is read only when no identity-card link was found in KEDUDANE
        // and the file exists. A damaged file is reported and the current values stay.
        if (xb::Value(txt("kdu_dok1")).empty() && xb::file_exists(kedupar)) restore_told(kedupar);
    }

    OpenedSets sets;
    // The list holds at most eleven tables (KEDUMAIN and URLOPY only when they exist), and the
    // twelve modes below cover the longest list.
    std::string list = "KEDUDANE | MAIN | ";
    if (czy_kedu) list += "KEDUMAIN |";
    list += "SLOWNIK | DANE_WE | ARCHIW | BAZY_KD | DANE_KD | ZESTAWY | ZEST_DK";
    // The suite's check settles an update stopped between the moves of the table first.
    if (fn("_BASE_EXIST", {xb::Value("URLOPY")}).as_logical()) list += "| URLOPY";
    std::string modes(12, 'S');
    // The opens stop at the first failure. The sets already opened are recorded and are closed by
    // `sets` when PPK returns.
    bool ok = sets.open(list, modes, "KEDUDANE") && sets.open_payroll() &&
              sets.open("PRZEDS", "S", "PRZEDS") && sets.open("MAIN_2", "S", "MAIN_2") &&
              sets.open("PPK_RAP", "S", "PPK_RAP");
    // The note goes before either the failure return or the browse, so it never stays on screen
    // behind them.
    close_note();
    if (!ok) {
        xb::select_area(entry_area);
        return {};
    }

    // Order 2 is set on the payroll table before any record work starts.
    xb::WorkArea& daneplac = area("daneplac");
    daneplac.set_order(2);
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    // czy_pseudo is true only when MAIN has a field nr_pseudo of character type.
    xb::set_var("czy_pseudo",
                xb::Value(fn("TYPE", {xb::Value("main->nr_pseudo")}).as_text() == "C"));
    // An empty employee base ends the entry after the message; the opened sets still close on the
    // way out.
    if (m.eof()) {
        fn("KOM3",
           {xb::Value("Baza pracowniko`w jest pusta !"), xb::Value(0), xb::Value(0), xb::Value(3)});
        xb::select_area(entry_area);
        return {};
    }

    // A registration run that a stop cut short is finished or undone before anything else, and
    // the record files and staged output files of file runs killed meanwhile go.
    // A staged file in a folder this station does not see stays with its notes for the station
    // that sees it (told), unless the clerk lets it go; a record file goes with its run's notes.
    settle_registration_at_start();
    // The staged-file pass fills `unseen` with the folders this station cannot reach. Those
    // folders are settled before the record files are removed and the settled files are reported.
    std::vector<UnseenFolder> unseen;
    remove_orphan_staged_files(&unseen);
    settle_unseen_staged_folders(unseen);
    remove_orphan_record_files();
    tell_settled_staged_files();

    // Relations, orders and the first record.
    xb::WorkArea& m2 = area("main_2");
    // Moving in MAIN moves MAIN_2 to the record with the same nr_prac.
    m.set_relation(m2.number(), xb::Condition::from(xb::Value("main->nr_prac")));
    fn("ZAKLADANIE_REL");
    xb::WorkArea& bazy = area("bazy_kd");
    bazy.set_order(1);
    // BAZY_KD uses order 1, and DANE_KD follows it through kod_b.
    area("dane_kd").set_relation(bazy.number(), xb::Condition::from(xb::Value("dane_kd->kod_b")));
    xb::select_area(m.number());
    // The alphabetic setting picks order 2, otherwise order 1; the browse then starts at the first
    // record.
    m.set_order(flag("qyr_alfa") ? 2 : 1);
    m.go_top();

    // MAIN's additional fields (at most 4) for the panel beside the browse.
    std::vector<xb::Value> extra;
    // The fields after the first main_const ones are the additional ones, at most four of them.
    // For example, 30 fields with main_const 27 give the fields 28 to 30. A count of zero or less
    // adds none.
    int main_const = int(num("main_const"));
    int count = std::min(m.fcount() - main_const, 4);
    for (int i = 1; i <= count; ++i) extra.push_back(fn("FIELDNAME", {xb::Value(main_const + i)}));
    xb::set_var("lok_alfa", xb::Value(flag("qyr_alfa")));

    // A non-numeric option counts as 0, which runs neither the browse nor the export.
    int opcja = var("opcja_ppk").is_number() ? int(var("opcja_ppk").num()) : 0;
    // Option 1 browses. The browse starts again each time it was left with Enter; any other key
    // ends it.
    if (opcja == 1) {
        for (;;) {
            xb::select_area(m.number());
            // The start key is surname plus first name in alphabetic order, otherwise the employee
            // number, matching the order set above.
            xb::Value key = flag("qyr_alfa")
                                ? xb::Value(m.get("nazwisko").as_text() + m.get("imie").as_text())
                                : m.get("nr_prac");
            xb::set_var("ky_tab", key);
            // Without additional fields the short form of the call is used; with them, the field
            // names follow, then four empty arguments and true.
            if (extra.empty())
                fn("WYB_PRPPK", {key, xb::Value(-1), xb::Value(-1), xb::Value(12)});
            else
                fn("WYB_PRPPK",
                   {key, xb::Value(-1), xb::Value(-1), xb::Value(12), xb::Value::array(extra),
                    xb::Value(), xb::Value(), xb::Value(), xb::Value(), xb::Value(true)});
            // The key is read at once, before the area change and the filter handling below can
            // run.
            bool again = con::last_key() == con::K_ENTER;
            xb::select_area(m.number());
            if (flag("p_status")) {
                // The filter goes; the browse starts again on the employee where it stopped.
                uint32_t rec = m.recno();
                fn("CMFILTER", {xb::Value(" ")});
                m.go_to(rec);
            }
            if (!again) break;
        }
    } else if (opcja >= 2 && opcja <= 6) {
        xb::set_var("nr_akt_rek", xb::Value(double(m.recno()), 0));
        int area_before = xb::current_area_number();
        xb::set_var("indeks", xb::Value(m.order_index()));
        ppk_eksport(opcja);
        xb::select_area(area_before);
        xb::current_area().set_order(int(num("indeks")));
        xb::current_area().go_to(uint32_t(num("nr_akt_rek")));
    }

    // Removes the variables matching these masks, which the browse and the export leave behind.
    for (const char* mask : {"we_sym", "we_w1", "we_w2", "we_w3", "we_sk", "r_arch", "pppk_*"})
        xb::release_all(mask);
    fn("STATLINE", {xb::Value(-1)});
    // The sets close when `sets` goes out of scope (daneplac stays open when start-up opened it).
    xb::select_area(entry_area);
    return {};
}

// ---- the summary printout
// --------------------------------------------------------------------------

std::string strtran_chars(std::string lancuch, const std::string& t1, const std::string& t2) {
    // An empty t1 is returned unchanged, because find would match it at every position and the
    // loop would never end. Equal strings need no work.
    if (t1 == t2 || t1.empty()) return lancuch;
    size_t at = 0;
    while ((at = lancuch.find(t1, at)) != std::string::npos) {
        lancuch.replace(at, t1.size(), t2);
        // Skipping past the inserted text stops a t2 that contains t1 from being replaced again.
        // For example, "a-b-" with "-" to "--" gives "a--b--".
        at += t2.size();
    }
    return lancuch;
}

// _STRTRAN(lancuch, t1, t2): every t1 replaced by t2.
xb::Value _STRTRAN(xb::Args& a) {
    // The three arguments are taken as text before replacing.
    return xb::Value(strtran_chars(a[0].as_text(), a[1].as_text(), a[2].as_text()));
}

namespace {

// A frame variable's name with its graphic and plain forms; INI_DRUK sets the variable to one of
// the two.
struct FrameChars {
    const char* name;
    const char* graphic;
    const char* plain;
};
// Every form is one character, except zn_pion, which is that character with a blank on each side.
const FrameChars kFrameChars[] = {
    {"zn_rlg", "\xDA", "/"},      {"zn_rpg", "\xBF", "\\"},  {"zn_rld", "\xC0", "\\"},
    {"zn_rpd", "\xD9", "/"},      {"zn_lg", "\xC2", "-"},    {"zn_ld", "\xC1", "-"},
    {"zn_l", "\xC5", "+"},        {"zn_poz1", "\xC4", "-"},  {"zn_poz2", "\xC4", "-"},
    {"zn_pion", " \xB3 ", " | "}, {"zn_pocz0", "\xB3", "|"}, {"zn_pocz1", "\xC3", "|"},
    {"zn_pocz2", "\xC3", "|"},    {"zn_kon1", "\xB4", "|"},  {"zn_kon2", "\xB4", "|"},
};

// The rule widths of the table's twelve columns; the name column's 39 is drawn as 24 and 15.
const int kRules[] = {7, 39, 12, 5, 12, 12, 12, 12, 7, 7, 7, 7};

// The title for summaries 0 to 4, picked by nr_zest in _DRUKUJ_.
const char* const kTitles[] = {
    " Zestawienie danych PPK dla wszystkich pracowniko`w, bez wzgle`du na wiek. ",
    " Zestawienie danych PPK dla pracowniko`w ponix`ej 18+go roku x`ycia.        ",
    " Zestawienie danych PPK dla pracowniko`w w wieku od 18 do 54 lat.         ",
    " Zestawienie danych PPK dla pracowniko`w w wieku od 55 do 69 lat.         ",
    " Zestawienie danych PPK dla pracowniko`w w wieku 70 lat i wie`cej.        ",
};

// Each printed line goes through the print layer's DEV_LINIA.
void line(const std::string& text) {
    fn("DEV_LINIA", {xb::Value(text)});
}

// A value that is not a date is formatted from day number 0.
std::string date10(const xb::Value& d) {
    return xb::dtoc(d.is_date() ? d.jd() : 0);
}

}  // namespace

// INI_DRUK(): the frame characters and the table's lines of the run's frame mode.
xb::Value INI_DRUK(xb::Args&) {
    // ZEST_PPK sets graficznie to 1 and krtx_graf to 1 or 2, so the graphic frame is chosen only
    // when the user answered yes.
    bool graphic = num("krtx_graf") == num("graficznie");
    for (const auto& f : kFrameChars) xb::set_var(f.name, xb::Value(graphic ? f.graphic : f.plain));
    // The characters are read back from the variables just set, so the lines below follow whatever
    // form those variables hold.
    auto ch = [](const char* n) { return txt(n); };
    // Builds a ruled line: the left end, then one rule per column with zn_l between columns, then
    // the right end.
    auto runs = [&](const std::string& left, const std::string& right) {
        std::string s = left;
        for (size_t i = 0; i < std::size(kRules); ++i) {
            if (i) s += ch("zn_l");
            std::string rule;
            for (int k = 0; k < kRules[i]; ++k) rule += ch("zn_poz1");
            s += rule;
        }
        return s + right;
    };
    // The top line is not stored; it is the base the separator line is derived from.
    std::string lin_ta = runs(ch("zn_rlg"), ch("zn_rpg"));
    std::string lin_rozdz1 = runs(ch("zn_pocz1"), ch("zn_kon1"));
    // The separator is the top line with its characters swapped one pair at a time. A swap changes
    // nothing when its two characters are equal.
    std::string lin_rozdz2 = strtran_chars(lin_ta, ch("zn_poz1"), ch("zn_poz2"));
    lin_rozdz2 = strtran_chars(lin_rozdz2, ch("zn_pocz1"), ch("zn_pocz2"));
    lin_rozdz2 = strtran_chars(lin_rozdz2, ch("zn_kon1"), ch("zn_kon2"));
    lin_rozdz2 = strtran_chars(lin_rozdz2, ch("zn_l"), ch("zn_lg"));
    // The first and last characters are replaced with the bottom corners. This relies on the
    // corners being single characters, as every form in kFrameChars is except zn_pion.
    std::string lin_kon = ch("zn_rld") + lin_rozdz2.substr(1, lin_rozdz2.size() - 2) + ch("zn_rpd");
    lin_kon = strtran_chars(lin_kon, ch("zn_lg"), ch("zn_ld"));
    std::string pion = ch("zn_pion"), edge = ch("zn_pocz0");
    // "Nazwisko " and 16 blanks take 25 characters, so the first-name heading starts where
    // _DRUKUJ_'s surname, padded to 25, ends.
    std::string lin_opisu =
        P(edge + "Nr Prc" + pion + "Nazwisko " + std::string(16, ' ') + "Imie`" +
          std::string(8, ' ') + pion + "Data Ur.  " + pion + "PPK" + pion + "Data zgl`. " + pion +
          "Data rez. " + pion + "Data zatr." + pion + "Data zwol." + pion + " <18 " + pion +
          "18-54" + pion + "55-69" + pion + " >69  " + edge);
    // These are the private variables ZEST_PPK declared, where _DRUKUJ_ finds them.
    xb::set_var("lin_rozdz1", xb::Value(lin_rozdz1));
    xb::set_var("lin_rozdz2", xb::Value(lin_rozdz2));
    xb::set_var("lin_kon", xb::Value(lin_kon));
    xb::set_var("lin_opisu", xb::Value(lin_opisu));
    return {};
}

// _ROB_TYTUL(): the two title lines at the top of a page (the print layer calls it by name).
xb::Value _ROB_TYTUL(xb::Args&) {
    // The previous printer and console states are kept and put back in reverse order at the end.
    bool printer = con::set_printer(true);
    bool console = con::set_console(false);
    xb::Value titles = var("dev_tytul");
    // A missing title array or entry gives an empty title.
    auto title = [&](size_t i) {
        return titles.is_array() && titles.arr()->items.size() > i ? titles.arr()->items[i]
                                                                   : xb::Value("");
    };
    // The page number dev_ss is written with width 3 and no decimals, followed by 7 blanks and the
    // first title. qqout writes on the current line, and qout starts a new line for the second
    // title.
    xb::Value first("str  " + xb::str(var("dev_ss"), 3, 0) + std::string(7, ' ') +
                    fn("_PRNN", {title(0)}).as_text());
    con::qqout({&first, 1});
    xb::Value second = fn("_PRNN", {title(1)});
    con::qout({&second, 1});
    // Counts the two title lines into dev_ll, which _DRUKUJ_'s page test reads.
    xb::set_var("dev_ll", xb::Value(num("dev_ll") + 2, 0));
    con::set_console(console);
    con::set_printer(printer);
    return {};
}

// _DRUKUJ_(): the page titles, the table and the settings block.
xb::Value _DRUKUJ_(xb::Args&) {
    // tytul_proc names the routine the print layer calls for page titles; _ROB_TYTUL is registered
    // under that name.
    xb::set_var("linia", xb::Value(""));
    xb::set_var("tytul_proc", xb::Value("_rob_tytul"));
    // A missing or non-numeric nr_zest becomes -1, which gives the general title and matches no
    // age group below, so no employee row is printed.
    int nr_zest = var("nr_zest").is_number() ? int(var("nr_zest").num()) : -1;
    std::string today = xb::dtoc(xb::today_jd());
    std::string title, second;
    // Summaries 0 to 4 get their own title and a second line with the date the age is counted at.
    // Any other value gets the general title and an empty second line.
    if (nr_zest >= 0 && nr_zest <= 4) {
        title = kTitles[nr_zest];
        second = std::string(30, ' ') + " Wiek sprawdzany na dzien` 31.03.2023r.";
    } else {
        title = " Zestawienie danych PPK." + std::string(49, ' ');
    }
    xb::Value titles = var("dev_tytul");
    // Ensures dev_tytul is an array with at least two entries before both are written.
    if (!titles.is_array() || titles.arr()->items.size() < 2) {
        titles = xb::Value::array({xb::Value(), xb::Value()});
        xb::set_var("dev_tytul", titles);
    }
    titles.arr()->items[0] = xb::Value(title + std::string(20, ' ') + "Data wydruku: " + today);
    titles.arr()->items[1] = xb::Value(second);

    // The heading is written before the first record, and again after every page break.
    line(txt("lin_rozdz2"));
    line(txt("lin_opisu"));
    line(txt("lin_rozdz1"));
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    m.set_order(2);
    m.go_top();
    // If the last key is Esc here, the run ends after the heading.
    if (con::last_key() == con::K_ESC) return {};

    // Computed once per program run. A birth on or after 01.04.2005 marks under 18, on or after
    // 1968 marks 18 to 54, on or after 1953 marks 55 to 69, and anything earlier 70 and over. For
    // example, 15.06.1960 marks 55 to 69.
    static const int32_t d2005 = xb::ctod("01.04.2005"), d1968 = xb::ctod("01.04.1968"),
                         d1953 = xb::ctod("01.04.1953"), d2023 = xb::ctod("01.04.2023");
    // Lines per page, 60 when krtx_wier is not a number.
    const double krtx_wier = num("krtx_wier", 60);
    xb::Value t_par = var("t_par");
    // Settings are numbered from 1. A missing entry, or one that is not a logical, counts as
    // false.
    auto setting = [&](size_t i) {
        return t_par.is_array() && t_par.arr()->items.size() >= i &&
               t_par.arr()->items[i - 1].as_logical(false);
    };
    const std::string pion = txt("zn_pion"), edge = txt("zn_pocz0");
    while (!m.eof()) {
        // When two more lines would pass the page length, the page is closed and a new heading
        // printed. The continue goes back to the test with the same record, so that record goes on
        // the new page.
        if (num("dev_ll") + 2 > krtx_wier) {
            line(txt("lin_kon"));
            fn("DEV_EJECT");
            line(txt("lin_rozdz2"));
            line(txt("lin_opisu"));
            line(txt("lin_rozdz1"));
            continue;
        }
        int32_t ur = date_of(m.get("data_ur"));
        std::string do18 = " ", w18_54 = " ", w55_69 = " ", od70 = " ";
        // A record without a birth date marks no age column.
        if (ur != 0) {
            if (ur >= d2005)
                do18 = "+";
            else if (ur >= d1968)
                w18_54 = "+";
            else if (ur >= d1953)
                w55_69 = "+";
            else
                od70 = "+";
        }
        // Summary 0 takes everyone; 1 to 4 take only records marked in their column. A record
        // without a birth date therefore appears only in summary 0.
        bool in_group = nr_zest == 0 || (nr_zest == 1 && do18 == "+") ||
                        (nr_zest == 2 && w18_54 == "+") || (nr_zest == 3 && w55_69 == "+") ||
                        (nr_zest == 4 && od70 == "+");
        if (in_group) {
            bool pomin = false;
            int32_t zwol = date_of(m.get("data_zwol"));
            std::string ppk = m.get("ppk").as_text();
            // Only the first character of the status counts, and an empty status becomes a blank.
            ppk.resize(1, ' ');
            // With setting 1 off, an employee dismissed before 01.04.2023 is left out whatever
            // their status. Otherwise settings 2 to 6 decide for the statuses blank, Z, W, R and
            // A. Any other status is always printed.
            if (!setting(1) && zwol != 0 && zwol < d2023) {
                pomin = true;
            } else {
                pomin = (ppk == " " && !setting(2)) || (ppk == "Z" && !setting(3)) ||
                        (ppk == "W" && !setting(4)) || (ppk == "R" && !setting(5)) ||
                        (ppk == "A" && !setting(6));
            }
            if (!pomin) {
                // The surname is padded or cut to 25 characters and the first name to 12, so the
                // name column is 37 wide whatever the field widths.
                std::string name = xb::padr(m.get("nazwisko").as_text(), 25) +
                                   xb::padr(m.get("imie").as_text(), 12);
                std::string linia = edge + " " + m.get("nr_prac").as_text() + pion + name + pion +
                                    date10(m.get("data_ur")) + pion + " " + ppk + " " + pion +
                                    date10(m.get("data_z_ppk")) + pion +
                                    date10(m.get("data_r_ppk")) + pion +
                                    date10(m.get("data_zatr")) + pion + date10(m.get("data_zwol")) +
                                    pion + "  " + do18 + "  " + pion + "  " + w18_54 + "  " + pion +
                                    "  " + w55_69 + "  " + pion + "  " + od70 + "   " + edge;
                // The line is also kept in the variable linia.
                xb::set_var("linia", xb::Value(linia));
                line(linia);
            }
        }
        // The skip runs for every record, including those outside the group or left out.
        m.skip(1);
    }
    line(txt("lin_kon"));
    // Setting 8 adds the settings block. A line with setting 0 is the caption and prints no
    // Tak/Nie answer.
    if (setting(8)) {
        static const struct {
            const char* text;
            int setting;
        } kLines[] = {
            {"Czy uwzgle`dniac` zwolnionych przed 01.04.2023r?  ", 1},
            {"Czy uwzgle`dniac` pracowniko`w ze statusem PPK:", 0},
            {"  - pustym - nie byli jeszcze zgl`oszeni:        ", 2},
            {"  - 'Z'    - przygotowani do zgl`oszenia:        ", 3},
            {"  - 'W'    - wysl`ani, be`da`cy jux` w PPK:         ", 4},
            {"  - 'R'    - zrezygnowali z PPK:                ", 5},
            {"  - 'A'    - przygotowani do autozapisu         ", 6},
            {"Czy zapamie`tac` biex`a`ce wartos`ci parametro`w ?    ", 7},
        };
        line("");
        line(P("Ustawienia parametro`w:"));
        line("");
        for (const auto& l : kLines)
            line(P(l.text) + (l.setting == 0               ? std::string()
                              : setting(size_t(l.setting)) ? "Tak"
                                                           : "Nie"));
    }
    return {};
}

// ZEST_PPK(nr_zest): the PPK summary printout.
xb::Value ZEST_PPK(xb::Args& a) {
    a.declare_params({"nr_zest"});
    // Rows 0 and 1 are saved here, and end() puts them back on every exit, including the exception
    // path.
    std::string rows01 = con::save_screen(0, 0, 1, 79);
    auto end = [&] {
        con::rest_screen(0, 0, 1, 79, rows01);
        return xb::Value();
    };
    // Declared private so that INI_DRUK, _ROB_TYTUL, _DRUKUJ_ and the print layer see them, and
    // they go when ZEST_PPK returns.
    for (const char* n :
         {"urzadzenie", "tytul_proc", "graficznie", "znakowo", "krtx_graf", "krtx_wier", "ekran",
          "lin_rozdz2", "lin_opisu", "lin_rozdz1", "lin_kon", "linia"})
        xb::declare_private(n);
    for (const auto& f : kFrameChars) xb::declare_private(f.name);
    xb::declare_private("dev_tytul", xb::Value::array({xb::Value(), xb::Value()}));
    // Eight false settings; parzestppk overwrites them only when its window is not left with Esc.
    xb::declare_private("t_par", xb::Value::array(std::vector<xb::Value>(8, xb::Value(false))));
    parzestppk(var("t_par"));
    if (con::last_key() == con::K_ESC) return end();  // the settings window left with Esc

    // Plain frames are the default. The question's default answer is true, and a yes switches to
    // graphic.
    xb::set_var("graficznie", xb::Value(1));
    xb::set_var("znakowo", xb::Value(2));
    xb::set_var("krtx_graf", xb::Value(2));
    if (fn("DECYZJA", {xb::Value(true), xb::Value("Czy drukowac` ramki w trybie graficznym?")})
            .as_logical())
        xb::set_var("krtx_graf", xb::Value(1));
    // Esc is compared with the variable Esc when it is numeric, otherwise with the console's key
    // code.
    if (con::last_key() == int(num("Esc", con::K_ESC))) return end();

    xb::set_var("krtx_wier", xb::Value(60));
    xb::set_var("urzadzenie", xb::Value(0));
    // Recorded before the open, so that MAIN is closed afterwards only if this run opened it.
    bool main_open = xb::find_area("main") != nullptr;
    if (!fn("_OPEN_SET", {xb::Value("MAIN"), xb::Value("S")}).as_logical()) return end();
    // The screen block at rows 12 to 17, columns 40 to 75, is saved and also left in ekran for the
    // routines called below.
    std::string ekran = con::save_screen(12, 40, 17, 75);
    xb::set_var("ekran", xb::Value(ekran));
    bool opened = false, broken = false;
    try {
        fn("INI_DRUK");
        fn("DEV");
        fn("WYB_URZ");
        // urzadzenie stays 0 unless WYB_URZ changes it, and 0 prints nothing.
        if (num("urzadzenie") != 0) {
            opened = fn("DEV_OPEN").as_logical(false);
            if (opened) {
                try {
                    fn("_DRUKUJ_");
                } catch (const suite::PrintBreak&) {
                    broken = true;
                }
            }
        }
    } catch (...) {
        if (opened) fn("DEV_CLOSE");
        if (!main_open) fn("_CLOSE_SET", {xb::Value("MAIN")});
        end();
        throw;
    }
    if (opened) fn("DEV_CLOSE");
    // The screen block is restored only after a break or an Esc.
    if (broken || con::last_key() == con::K_ESC) con::rest_screen(12, 40, 17, 75, ekran);
    if (!main_open) fn("_CLOSE_SET", {xb::Value("MAIN")});
    return end();
}

// ---- the summary settings
// --------------------------------------------------------------------------

namespace {

struct Setting {
    const char* stored;  // saved in "par_zppk"
    // The variable the window edits; it is copied to `stored` only when the user chooses to save.
    const char* edited;
    bool def;
    const char* label;  // on row 9 + the setting's number (row 11 is the caption)
};
// The order gives the setting numbers 1 to 8, which are also the positions in t_par and in
// _DRUKUJ_'s setting(n). Settings 1 and 8 default to false, the rest to true.
const Setting kSettings[] = {
    {"zppk_zwol", "czy_zwol", false, "Czy uwzgle`dniac` zwolnionych przed 01.04.2023r?"},
    {"zppk_pusty", "czy_st_pusty", true, " - pustym - nie byli jeszcze zgl`oszeni"},
    {"zppk_st_Z", "czy_st_Z", true, " - 'Z'    - przygotowani do zgl`oszenia"},
    {"zppk_st_W", "czy_st_W", true, " - 'W'    - wysl`ani, be`da`cy jux` w PPK"},
    {"zppk_st_R", "czy_st_R", true, " - 'R'    - zrezygnowali z PPK"},
    {"zppk_st_A", "czy_st_A", true, " - 'A'    - przygotowani do autozapisu "},
    {"zppk_zap_pa", "czy_zap_pa", true, "Czy zapamie`tac` biex`a`ce wartos`ci parametro`w ?"},
    {"zppk_dru_pa", "czy_dru_pa", false, "Czy drukowac` na zestawieniu ustawienia parametro`w ?"},
};
// Shown between the first and the second setting; it has no value of its own.
const char* const kCaption = "Czy uwzgle`dniac` pracowniko`w ze statusem PPK:";

// The screen row of setting n (1..8): row 10 for the first, 11 is the caption.
int setting_row(int n) {
    // For example, setting 2 is on row 12 and setting 8 on row 18.
    return n == 1 ? 10 : 10 + n;
}

}  // namespace

// _DLEN(__tekst, ktory): the display form of a label; records its length plus 3 in gdzie.
xb::Value _DLEN(xb::Args& a) {
    // The slot number comes from the second argument, 0 when it is absent. A slot is written only
    // when gdzie is an array and the number is within it. For example, a label shown as 47
    // characters stores 50.
    std::string shown = P(a[0].as_text());
    xb::Value gdzie = var("gdzie");
    long long k = a.int_or(1, 0);
    if (gdzie.is_array() && k >= 1 && size_t(k) <= gdzie.arr()->items.size())
        gdzie.arr()->items[size_t(k - 1)] = xb::Value(int(shown.size()) + 3);
    return xb::Value(shown);
}

void parzestppk(const xb::Value& t_par) {
    xb::Frame frame;
    // The stored settings start at their defaults, so a setting the file lacks keeps its default.
    for (const auto& s : kSettings) xb::declare_private(s.stored, xb::Value(s.def));
    std::string file = txt("_path_plac") + "par_zppk" + memory_ext();
    // The fix-ups run only when the file was read; a file that cannot be read leaves the defaults.
    if (xb::file_exists(file) && restore_told(file)) {
        // The store keeps 10 characters of a name: two settings come back short.
        for (const char* full : {"zppk_zap_pa", "zppk_dru_pa"}) {
            // "zppk_zap_pa" comes back as "zppk_zap_p" and "zppk_dru_pa" as "zppk_dru_p". The
            // other names fit in 10 characters. The short variable is removed whenever it exists,
            // even when its value is not used.
            std::string shortname = std::string(full).substr(0, 10);
            const xb::Value* v = xb::find_var(shortname);
            if (v && v->is_logical()) xb::set_var(full, *v);
            if (v) xb::release_var(shortname);
        }
        // A setting the file holds as anything but a logical keeps its default.
        for (const auto& s : kSettings)
            if (!var(s.stored).is_logical()) xb::set_var(s.stored, xb::Value(s.def));
    }
    // The window edits copies, so Esc leaves the stored values as they were.
    for (const auto& s : kSettings) xb::declare_private(s.edited, var(s.stored));

    // The previous colour set is kept and restored when the window closes.
    xb::Value colours = fn("K_SET_ZESTAW", {xb::Value(38)});
    xb::Value okno =
        fn("_ROZWIN", {xb::Value(-2), xb::Value(8), xb::Value(10), xb::Value(20), xb::Value(69),
                       xb::Value("Parametry zestawienia"), xb::Value(38)});
    // gdzie has nine slots, one per label, which _DLEN fills with each label's width.
    xb::declare_private("gdzie", xb::Value::array(std::vector<xb::Value>(9, xb::Value(0))));
    xb::declare_private("il_opcji", xb::Value(9));
    xb::declare_private("opcja", xb::Value(1));
    // The nine labels: the first setting, the caption, the other seven.
    std::vector<std::string> labels{kSettings[0].label, kCaption};
    for (size_t i = 1; i < std::size(kSettings); ++i) labels.push_back(kSettings[i].label);
    // The labels go on rows 10 to 18 at column 12, and each call also records its label's width in
    // gdzie.
    for (size_t i = 0; i < labels.size(); ++i) {
        std::string shown = fn("_DLEN", {xb::Value(labels[i]), xb::Value(int(i) + 1)}).as_text();
        con::dev_pos(10 + int(i), 12);
        con::dev_out(xb::Value(shown));
    }
    // Every value shown before the editing starts.
    auto value_column = [&](int n) {
        // Setting 1 uses slot 0 and setting n from 2 on uses slot n, because slot 1 belongs to the
        // caption. For example, a 40-character label gives 43 and column 53, one blank after the
        // label.
        const auto& g = var("gdzie").arr()->items;
        return 10 + int(g[size_t(n == 1 ? 0 : n)].as_num(0));
    };
    for (int n = 1; n <= 8; ++n)
        suite::show_option(setting_row(n), value_column(n), var(kSettings[n - 1].edited));
    fn("STATLINE", {xb::Value(38)});
    // opcja is clamped to 1..8. The loop ends only when inc_opcje says so, after it has moved
    // opcja.
    for (;;) {
        int n = int(num("opcja", 1));
        if (n < 1 || n > 8) n = 1;
        xb::Value edited = var(kSettings[n - 1].edited);
        wybor_op(setting_row(n), value_column(n), edited);
        xb::set_var(kSettings[n - 1].edited, edited);
        int opcja = n;
        bool leave = inc_opcje(opcja, 8);
        xb::set_var("opcja", xb::Value(opcja));
        if (leave) break;
    }
    if (con::last_key() != con::K_ESC) {
        // The saved decision is the edited value of setting 7, so switching it off also stops this
        // save. A failed save is reported, and the settings still reach t_par.
        if (flag("czy_zap_pa")) {
            for (const auto& s : kSettings) xb::set_var(s.stored, var(s.edited));
            try {
                // Writes every variable matching zppk_*, so all eight stored settings.
                xb::save_memory(file, "zppk_*");
            } catch (const xb::Error&) {
                fn("KOM3", {xb::Value("Nie mox`na zapisac` pliku " + file +
                                      " - ustawienia nie zostal`y zapamie`tane.")});
            }
        }
        // Copies as many settings as both t_par and the table hold.
        if (t_par.is_array())
            for (size_t i = 0; i < std::size(kSettings) && i < t_par.arr()->items.size(); ++i)
                t_par.arr()->items[i] = var(kSettings[i].edited);
    }
    // The window, colours and status line are restored whether or not the window was left with
    // Esc.
    fn("ZWIN", {okno});
    fn("K_SET_ZESTAW", {colours});
    fn("STATLINE", {xb::Value(-1)});
}

// PARZESTPPK(t_par)
xb::Value PARZESTPPK(xb::Args& a) {
    // The window writes its result into the array given as the first argument.
    parzestppk(a[0]);
    return {};
}

namespace {
// The names under which the suite calls these routines; _ROB_TYTUL must be here because the print
// layer reaches it through tytul_proc.
const xb::Registrar reg{{
    {"_TSTATUS", _TSTATUS},
    {"PPK", PPK},
    {"ZCZYT_KDU", ZCZYT_KDU},
    {"PPK_SKL", PPK_SKL},
    {"ZEST_PPK", ZEST_PPK},
    {"INI_DRUK", INI_DRUK},
    {"_DRUKUJ_", _DRUKUJ_},
    {"_ROB_TYTUL", _ROB_TYTUL},
    {"_STRTRAN", _STRTRAN},
    {"PARZESTPPK", PARZESTPPK},
    {"_DLEN", _DLEN},
}};
}  // namespace

}  // namespace viadur
