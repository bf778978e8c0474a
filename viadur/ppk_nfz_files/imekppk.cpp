// The PPK file run IMEKPPK and its record writer PISZFACPPK: one semicolon-separated file per
// run for the institution that keeps the company's PPK records, in one of the four institution
// formats (11, 17, 18, 15), one record per chosen employee.  The value and output helpers it
// shares with the NFZ contribution file are in nfz_pomoc.cpp.
//
// The run's state lives in private variables of IMEKPPK (prc_ppk, format_ppk, Liczba_Rekordow,
// zakr, czy_W_tez, skl_dla_um, _rok, _mies, tmp_file, ...), which the record writer and the
// generator's code block read by name.  Records go one by one to the temporary record file
// (the process name + "Z.!!!"), which is copied behind the header line at the end.
//
// Decisions:
// - the output file is made whole under a temporary name beside it and put in place only then
//   (an earlier file of that name stays until its replacement is whole); when it cannot be
//   written the user is told, the temporary record file is kept (its name is told) when it
//   holds every record, else removed (nothing was written, to be run again), and neither
//   the journal, the PPK_RAP log nor the closing message report a written file (the log row is
//   written only with the file); a file of the chosen name that exists already is replaced
//   only after a question (default No), and only while it is the file that was there when the
//   question was shown (one put there since stays, the run's file takes a name of its own, told);
//   a folder that cannot be created is told and the file
//   goes to the current folder; messages and the journal name files as they are on disk;
// - the registration run is one step under the register's lock (a second station is refused
//   with a message naming who runs it): every employee written is locked while the step lasts
//   (one locked by another station is left out, keeps its status and is named in the run
//   report), and the file, the statuses "W" and the log are made by carry_out_registration
//   (ppk_register/rejestracja.h), journalled so that a stopped run is finished or undone by the
//   next run or start of the register; a run with nobody to register writes no file; the name
//   of a registration file in place is never proposed again, nor is the file replaced;
// - the temporary record file (personal data) carries its owner's lock while the run lasts and
//   goes at the run's end, whatever ends it, unless it is kept for a file that could not be
//   written (owned then while the program runs); those of killed runs go at the next run's
//   start (RecordFile, nfz_pomoc.h);
// - while no month has been chosen (kedu_m_arch 0) the files are named after the month the
//   register's panel shows (ppk_panel_month), for every kind;
// - the journal's entries are in Polish letters; the import kinds are journalled under the
//   names of the import menu;
// - a double quote inside a value is doubled in the quoted formats (11, 18, 15); in the bare
//   format 17 a ";" inside a value becomes "," and the run report names the employee and the
//   column, so the columns never shift; in every format a CR or LF inside a value becomes a
//   blank (run report too), so that a record is always one line;
// - an empty date is written "   0-00-00" in format 11 (a positional format without column
//   names, whose readers expect the fixed width) and as an empty field in the formats with
//   column names (17, 18, 15);
// - Esc in the payroll generator's range dialog ends the run without a file, as Esc in the
//   run's other dialogs does;
// - Esc in the contribution menu ends the run (no header-only file); an employee of a
//   correction whose four amounts are all 0 or below is named in the run report;
// - a form-field id of the basic rate that is not a number counts as the basic rate (flag "N")
//   and is named in the run report;
// - the import kinds 11 and 12 (started from the import menu, outside the register) open the
//   tables they need themselves (and close them at the end), build the journal's process table
//   and ask for the archive month; their file holds the NFZ insured lines only, no header line;
// - a form field of the NFZ lines without its payroll item ends the run without a file;
// - the period window of the declaration file asks its two dates one after the other; Esc in
//   the first leaves the second unasked;
// - the transfer and anonymisation files keep their placeholders ("NR_RACHUNKU_PPK_Z",
//   "UUID pracownika"); the run report says which field the user must complete; the
//   anonymisation file gets a column line of its own five columns.
#include "ppk_nfz_files/imekppk.h"

#include "ppk_nfz_files/nfz.h"
#include "ppk_nfz_files/nfz_pomoc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "common/ekrany.h"
#include "common/miejsce.h"
#include "startup/err.h"
#include "fields/funkcje.h"
#include "ppk_register/ppk.h"
#include "ppk_register/rejestracja.h"
#include "ppk_register/wybrppk.h"
#include "fields/ppk_sum.h"
#include "common/tabele.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

namespace con = xb::con;

namespace {

xb::Value fn(const char* name, std::initializer_list<xb::Value> args = {}) {
    return xb::call(name, args);
}
const xb::Value& var(std::string_view name) {
    static const xb::Value nil;
    const xb::Value* v = xb::find_var(name);
    return v ? *v : nil;
}
int inum(std::string_view name, int def = 0) {
    const xb::Value& v = var(name);
    return v.is_number() ? int(v.num()) : def;
}
bool flag(std::string_view name) {
    const xb::Value& v = var(name);
    return v.is_logical() && v.logical();
}
void kom3(const std::string& text) {
    fn("KOM3", {xb::Value(text), xb::Value(0), xb::Value(0), xb::Value(3)});
}
std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}
std::string year4(int y) {
    char b[8];
    std::snprintf(b, sizeof b, "%4d", y);
    return b;
}

// ---- record fields ----------------------------------------------------------------------------

bool quoted_format(int format) { return format != 17; }

// The fields of one record, made into a line by the format's form.
struct Record {
    std::vector<std::string> names;  // column names, for the run report
    std::vector<std::string> values;
    void add(const char* name, std::string value) {
        names.emplace_back(name);
        values.push_back(std::move(value));
    }
};

std::string join_fields(const Record& r, int format) {
    std::string line;
    bool quoted = quoted_format(format);
    for (size_t i = 0; i < r.values.size(); ++i) {
        if (i) line += ';';
        std::string v = r.values[i];
        if (v.find_first_of(quoted ? "\r\n" : ";\r\n") != std::string::npos) {
            // The group line's fields have no column names: they are the payer's.
            bool header = r.names[i].empty();
            v = line_safe(std::move(v), header ? std::string("Pl`atnik, ") : employee_prefix(),
                          header ? "pole " + std::to_string(i + 1) + " wiersza grupy" : "kolumna " + r.names[i],
                          !quoted);
        }
        if (quoted) {
            std::string q;
            for (char c : v) {
                if (c == '"') q += '"';
                q += c;
            }
            line += '"' + q + '"';
        } else {
            line += v;
        }
    }
    return line;
}

std::string main_field(const char* f) { return field_text("main", f); }
std::string main2_field(const char* f) { return field_text("main_2", f); }
int32_t date_field(const char* alias, const char* f) {
    xb::WorkArea* w = xb::find_area(alias);
    if (!w || !w->used() || w->field_pos(f) == 0) return 0;
    return date_of(w->get(f));
}

// The date text of a record: the fixed form in format 11, an empty field elsewhere for an
// empty date.
std::string record_date(int32_t jd, int format) {
    if (jd == 0 && format != 11) return {};
    return ppk_date_text(jd);
}

// empty_in_17: the layouts of the registration and contribution files leave it empty in format 17.
std::string participant_id(int format, bool empty_in_17) {
    if ((format == 17 && empty_in_17) || !flag("kdu_nrpppk")) return {};
    return trim(main_field("nr_prac"));
}

// ---- headers -----------------------------------------------------------------------------------

std::string group_line(const char* code) {
    int y, m, d;
    xb::jd_to_ymd(xb::today_jd(), y, m, d);
    std::string stamp = year4(y) + "-" + two(m) + "-" + two(d) + " " + xb::time_text();
    xb::WorkArea* p = xb::find_area("przeds");
    std::string nip, regon;
    if (p && p->used()) {
        xb::Value n = fn("DAJ_NIP", {p->get("nip")});
        nip = nip_szablon(n.is_text() ? n.text() : std::string(), false);
        regon = trim(text_of(p->get("regon")));
    }
    Record r;
    for (const std::string& v : {std::string(code), std::string("GRUPA_PPK 1.00"), stamp, nip, regon})
        r.add("", v);
    for (int i = 0; i < 5; ++i) r.add("", "");
    return join_fields(r, 11);
}

const char* const kRegistrationHeader17 =
    "LP;IMIE;IMIE_2;NAZWISKO;OBYWATELSTWO;NR_PESEL;PLEC;DOK_TOZSAMOSCI_RODZAJ;"
    "DOK_TOZSAMOSCI_SERIA_NUMER;DATA_URODZENIA;KONTAKT_EMAIL;KONTAKT_TELEFON;"
    "UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;DATA_ZATRUDNIENIA;FIRMA_DZIAL_OSOBA_UPRAWNIONA_DO_DANYCH;"
    "ADR_ZAMIESZKANIA_ULICA;ADR_ZAMIESZKANIA_NR_DOMU;ADR_ZAMIESZKANIA_NR_MIESZ;"
    "ADR_ZAMIESZKANIA_KOD_POCZ;ADR_ZAMIESZKANIA_POCZ;ADR_ZAMIESZKANIA_MSC;ADR_ZAMIESZKANIA_KRAJ;"
    "ADR_KORESPOND_ULICA;ADR_KORESPOND_NR_DOMU;ADR_KORESPOND_NR_MIESZ;ADR_KORESPOND_KOD_POCZ;"
    "ADR_KORESPOND_POCZ;ADR_KORESPOND_MSC;ADR_KORESPOND_KRAJ;DATA_OBOWIAZKU;"
    "PRACODAWCA_WPLATA_DOD_PROCENT;PRACODAWCA_WPLATA_DOD_OPIS";
const char* const kRegistrationHeader18 =
    "LP;IMIE;IMIE_2;NAZWISKO;OBYWATELSTWO;NR_PESEL;PLEC;DOK_TOZSAMOSCI_RODZAJ;"
    "DOK_TOZSAMOSCI_SERIA_NUMER;DATA_URODZENIA;DATA_WYD_DOK;DATA_WAZ_DOK;KONTAKT_EMAIL;"
    "KONTAKT_TELEFON;UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;DATA_ZATRUDNIENIA;"
    "FIRMA_DZIAL_OSOBA_UPRAWNIONA_DO_DANYCH;ADR_ZAMIESZKANIA_ULICA;ADR_ZAMIESZKANIA_NR_DOMU;"
    "ADR_ZAMIESZKANIA_NR_MIESZ;ADR_ZAMIESZKANIA_KOD_POCZ;ADR_ZAMIESZKANIA_POCZ;"
    "ADR_ZAMIESZKANIA_MSC;ADR_ZAMIESZKANIA_KRAJ;ADR_KORESPOND_ULICA;ADR_KORESPOND_NR_DOMU;"
    "ADR_KORESPOND_NR_MIESZ;ADR_KORESPOND_KOD_POCZ;ADR_KORESPOND_POCZ;ADR_KORESPOND_MSC;"
    "ADR_KORESPOND_KRAJ;DATA_OBOWIAZKU;PRACODAWCA_WPLATA_DOD_PROCENT;PRACODAWCA_WPLATA_DOD_OPIS";
const char* const kRegistrationHeader15 =
    "LP;IMIE;IMIE_2;NAZWISKO;OBYWATELSTWO;NR_PESEL;PLEC;DOK_TOZSAMOSCI_RODZAJ;"
    "DOK_TOZSAMOSCI_SERIA_NUMER;DATA_WAZ_DOK;DATA_URODZENIA;KONTAKT_EMAIL;KONTAKT_TELEFON;"
    "UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;DATA_ZATRUDNIENIA;FIRMA_DZIAL_OSOBA_UPRAWNIONA_DO_DANYCH;"
    "ADR_ZAMIESZKANIA_ULICA;ADR_ZAMIESZKANIA_NR_DOMU;ADR_ZAMIESZKANIA_NR_MIESZ;"
    "ADR_ZAMIESZKANIA_KOD_POCZ;ADR_ZAMIESZKANIA_MSC;ADR_ZAMIESZKANIA_KRAJ;ADR_KORESPOND_ULICA;"
    "ADR_KORESPOND_NR_DOMU;ADR_KORESPOND_NR_MIESZ;ADR_KORESPOND_KOD_POCZ;ADR_KORESPOND_MSC;"
    "ADR_KORESPOND_KRAJ";
const char* const kContributionHeader =
    "LP;NR_PESEL;DOK_TOZSAMOSCI_RODZAJ;DOK_TOZSAMOSCI_SERIA_NUMER;"
    "UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;NAZWISKO;IMIE;WARTOSC_PODST_PRACOWNIKA;"
    "WARTOSC_DODATK_PRACOWNIKA;WARTOSC_PODST_PRACODAWCY;WARTOSC_DODATK_PRACODAWCY;"
    "UCZ_OBNIZ_SKL_POD;ZA_MIESIAC;ZA_ROK;PZIF_RACH_PPK;ID_EPPK_UCZESTNIKA";
const char* const kContributionHeader15 =
    "LP;NR_PESEL;DOK_TOZSAMOSCI_RODZAJ;DOK_TOZSAMOSCI_SERIA_NUMER;"
    "UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;NAZWISKO;IMIE;WARTOSC_PODST_PRACODAWCY;"
    "WARTOSC_PODSTAWOWA_PRACOWNIKA;WARTOSC_DODATKOWA_PRACODAWCY;WARTOSC_DODATK_PRACOWNIKA;"
    "ZA_MIESIAC;ZA_ROK;UCZ_OBNIZ_SKL_POD;";

const char* const kDeclarationHeader17 =
    "LP;NR_PESEL;DOK_TOZSAMOSCI_RODZAJ;DOK_TOZSAMOSCI_SERIA_NUMER;"
    "UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;NAZWISKO;IMIE;DATA_DEKLARACJI;TYP_DEKLARACJI;"
    "PROCENT_SKLADKI;EPPK_ID_PZIF_DO_WYPLATY.;PZIF_RACH_PPK;ID_EPPK_UCZESTNIKA";
const char* const kDeclarationHeader =
    "LP;NR_PESEL;DOK_TOZSAMOSCI_RODZAJ;DOK_TOZSAMOSCI_SERIA_NUMER;"
    "UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;NAZWISKO;IMIE;DATA_DEKLARACJI;TYP_DEKLARACJI;"
    "POLE_PUSTE;EPPK_ID_PZIF_DO_WYPLATY.;PZIF_RACH_PPK;ID_EPPK_UCZESTNIKA";
const char* const kTransferHeader =
    "LP;NR_PESEL;DOK_TOZSAMOSCI_RODZAJ;DOK_TOZSAMOSCI_SERIA_NUMER;"
    "UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY;NAZWISKO;IMIE;TYP_TRANSFERU;NR_RACHUNKU_PPK_Z;"
    "PZIF_WYPLACAJACA_NAZWA;PZIF_WYPLACAJACA_NIP;PZIF_RACH_PPK;ID_EPPK_UCZESTNIKA";
// The anonymisation record's own five columns (the transfer file's line does not describe it).
const char* const kAnonymisationHeader =
    "LP;UUID_PRACOWNIKA;NR_PESEL;DATA_URODZENIA;POWOD_ANONIMIZACJI";

std::string header_text(int kind, int format) {
    if (kind == 21) {
        if (format == 11) return group_line("10");
        if (format == 18) return kRegistrationHeader18;
        if (format == 15) return kRegistrationHeader15;
        return kRegistrationHeader17;
    }
    if (kind == 22 || kind == 23) {
        if (format == 11) return group_line(kind == 22 ? "11" : "21");
        if (format == 15) return kContributionHeader15;
        return kContributionHeader;
    }
    if (kind == 24)
        return format == 11 ? group_line("31") : format == 17 ? kDeclarationHeader17 : kDeclarationHeader;
    if (kind == 28) return format == 11 ? group_line("41") : kTransferHeader;
    if (kind == 29) return format == 11 ? group_line("31") : kAnonymisationHeader;
    return {};
}

// ---- records -----------------------------------------------------------------------------------

std::string registration_record(int format) {
    Record r;
    std::string kraj = main2_field("kraj_kod");
    xb::Value plec = fn("DAJ_KADROWA", {xb::Value("040011")});
    r.add("LP", std::to_string(inum("Liczba_Rekordow")));
    r.add("IMIE", trim(main_field("imie")));
    r.add("IMIE_2", "");
    r.add("NAZWISKO", trim(main_field("nazwisko")));
    r.add("OBYWATELSTWO", kraj);
    r.add("NR_PESEL", main2_field("nr_pesel"));
    r.add("PLEC", plec.is_text() ? trim(plec.text()) : std::string());
    r.add("DOK_TOZSAMOSCI_RODZAJ", "");
    r.add("DOK_TOZSAMOSCI_SERIA_NUMER", "");
    if (format == 15) r.add("DATA_WAZ_DOK", "");
    r.add("DATA_URODZENIA", record_date(date_field("main_2", "data_ur"), format));
    if (format == 18) {
        r.add("DATA_WYD_DOK", "");
        r.add("DATA_WAZ_DOK", "");
    }
    r.add("KONTAKT_EMAIL", "");
    r.add("KONTAKT_TELEFON", "");
    r.add("UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY", participant_id(format, true));
    r.add("DATA_ZATRUDNIENIA", record_date(date_field("main", "data_zatr"), format));
    r.add("FIRMA_DZIAL_OSOBA_UPRAWNIONA_DO_DANYCH", "");
    r.add("ADR_ZAMIESZKANIA_ULICA", trim(main2_field("ulica")));
    r.add("ADR_ZAMIESZKANIA_NR_DOMU", trim(main2_field("nr_domu")));
    r.add("ADR_ZAMIESZKANIA_NR_MIESZ", trim(main2_field("nr_mieszk")));
    r.add("ADR_ZAMIESZKANIA_KOD_POCZ", trim(main2_field("kod")));
    if (format != 15) r.add("ADR_ZAMIESZKANIA_POCZ", trim(main2_field("poczta")));
    r.add("ADR_ZAMIESZKANIA_MSC", trim(main2_field("miasto")));
    r.add("ADR_ZAMIESZKANIA_KRAJ", trim(kraj));
    for (const char* c : {"ADR_KORESPOND_ULICA", "ADR_KORESPOND_NR_DOMU", "ADR_KORESPOND_NR_MIESZ",
                          "ADR_KORESPOND_KOD_POCZ"})
        r.add(c, "");
    if (format != 15) r.add("ADR_KORESPOND_POCZ", "");
    r.add("ADR_KORESPOND_MSC", "");
    r.add("ADR_KORESPOND_KRAJ", "");
    if (format != 15) {
        r.add("DATA_OBOWIAZKU", "");
        r.add("PRACODAWCA_WPLATA_DOD_PROCENT", format == 17 ? "" : "0");
        r.add("PRACODAWCA_WPLATA_DOD_OPIS", "");
    }
    return join_fields(r, format);
}

// The participant identification block of the contribution, declaration and transfer records.
void identification_block(Record& r, int format, bool id_empty_in_17) {
    r.add("LP", std::to_string(inum("Liczba_Rekordow")));
    r.add("NR_PESEL", main2_field("nr_pesel"));
    r.add("DOK_TOZSAMOSCI_RODZAJ", "");
    r.add("DOK_TOZSAMOSCI_SERIA_NUMER", "");
    r.add("UCZESTNIK_IDENTYFIKATOR_INFORMATYCZNY", participant_id(format, id_empty_in_17));
    r.add("NAZWISKO", trim(main_field("nazwisko")));
    r.add("IMIE", trim(main_field("imie")));
}

std::string reduced_basic_flag() {
    xb::Value rate = daj_v01(xb::Value("ppkppu"));
    if (!rate.is_number()) {
        report(employee_prefix() + "stawka podstawowa (ppkppu) nie jest liczba` - UCZ_OBNIZ_SKL_POD = N.");
        return "N";
    }
    return rate.num() < 2 ? "T" : "N";
}

std::string contribution_record(int format) {
    Record r;
    identification_block(r, format, true);
    bool comma = format == 17;
    std::string kpu = ppk_amount_text(var("ppkkpu"), comma);
    std::string kdu = ppk_amount_text(var("ppkkdu"), comma);
    std::string kpp = ppk_amount_text(var("ppkkpp"), comma);
    std::string kdp = ppk_amount_text(var("ppkkdp"), comma);
    std::string obniz = reduced_basic_flag();
    std::string mies = two(inum("_mies"));
    std::string rok = year4(inum("_rok"));
    if (format == 15) {
        r.add("WARTOSC_PODST_PRACODAWCY", kpp);
        r.add("WARTOSC_PODSTAWOWA_PRACOWNIKA", kpu);
        r.add("WARTOSC_DODATKOWA_PRACODAWCY", kdp);
        r.add("WARTOSC_DODATK_PRACOWNIKA", kdu);
        r.add("ZA_MIESIAC", mies);
        r.add("ZA_ROK", rok);
        r.add("UCZ_OBNIZ_SKL_POD", obniz);
    } else {
        r.add("WARTOSC_PODST_PRACOWNIKA", kpu);
        r.add("WARTOSC_DODATK_PRACOWNIKA", kdu);
        r.add("WARTOSC_PODST_PRACODAWCY", kpp);
        r.add("WARTOSC_DODATK_PRACODAWCY", kdp);
        r.add("UCZ_OBNIZ_SKL_POD", obniz);
        r.add("ZA_MIESIAC", mies);
        r.add("ZA_ROK", rok);
        r.add("PZIF_RACH_PPK", "");
        r.add("ID_EPPK_UCZESTNIKA", "");
    }
    return join_fields(r, format);
}

// An element of the chosen row of a code table, "" when there is none.
xb::Value code_table_item(const char* table, const char* row_var, size_t item) {
    const xb::Value& t = var(table);
    int row = inum(row_var);
    if (!t.is_array() || row < 1 || size_t(row) > t.arr()->items.size()) return xb::Value("");
    const xb::Value& r = t.arr()->items[size_t(row) - 1];
    if (!r.is_array() || r.arr()->items.size() < item) return xb::Value("");
    return r.arr()->items[item - 1];
}

std::string declaration_record(int format) {
    int type = inum("typ_dekl");
    Record r;
    identification_block(r, format, type == 1);
    int32_t date = type == 1   ? date_field("main", "data_r_ppk")
                   : type <= 3 ? date_field("main", "data_z_ppk")
                               : date_of(var("dat_dekl_ucz"));
    r.add("DATA_DEKLARACJI", record_date(date, format));
    r.add("TYP_DEKLARACJI", code_table_item("t_typ_dekl", "typ_dekl", 3).as_text());
    std::string rate;
    if (type == 4 || type == 5) {
        const xb::Value& v = var(type == 4 ? "_ppkppu" : "_ppkpdu");
        if (v.is_number())
            rate = ppk_amount_text(v);
        else
            report(employee_prefix() + "stawka (" + (type == 4 ? "ppkppu" : "ppkpdu") +
                   ") nie jest liczba` - kolumne` PROCENT_SKLADKI nalex`y uzupel`nic`.");
    }
    r.add("PROCENT_SKLADKI", rate);
    r.add("EPPK_ID_PZIF_DO_WYPLATY.", "");
    r.add("PZIF_RACH_PPK", "");
    r.add("ID_EPPK_UCZESTNIKA", format == 15 && type >= 2 ? "APPROVED" : "");
    return join_fields(r, format);
}

std::string transfer_record(int format) {
    Record r;
    identification_block(r, format, false);
    xb::Value code = code_table_item("t_typ_tran", "typ_tran", 1);
    r.add("TYP_TRANSFERU", code.is_number() ? xb::alltrim(xb::str(code, 3, 0)) : std::string());
    r.add("NR_RACHUNKU_PPK_Z", "NR_RACHUNKU_PPK_Z");
    r.add("PZIF_WYPLACAJACA_NAZWA", trim(code_table_item("t_inst_ppk", "typ_inst", 2).as_text()));
    r.add("PZIF_WYPLACAJACA_NIP", trim(code_table_item("t_inst_ppk", "typ_inst", 3).as_text()));
    r.add("PZIF_RACH_PPK", "");
    r.add("ID_EPPK_UCZESTNIKA", "");
    return join_fields(r, format);
}

std::string anonymisation_record(int format) {
    Record r;
    r.add("LP", std::to_string(inum("Liczba_Rekordow")));
    r.add("UUID_PRACOWNIKA", "UUID pracownika");
    r.add("NR_PESEL", main2_field("nr_pesel"));
    r.add("DATA_URODZENIA", record_date(date_field("main_2", "data_ur"), format));
    r.add("POWOD_ANONIMIZACJI", trim(code_table_item("t_typ_anon", "typ_anon", 3).as_text()));
    return join_fields(r, format);
}

// ---- selection ---------------------------------------------------------------------------------

// The employees of the registration run in its file so far, each locked until the step is done.
std::vector<Registrant>& registrants() {
    static std::vector<Registrant> list;
    return list;
}

// Releases the locks of the employees of a registration run that did not reach its step.
struct RegistrantLocks {
    ~RegistrantLocks() {
        xb::WorkArea* m = xb::find_area("main");
        try {
            if (m && m->used())
                for (const auto& r : registrants()) m->unlock(r.recno);
        } catch (...) {  // the locks go with the table's area then
        }
        registrants().clear();
    }
};

// Takes the current employee into the registration run: the record locked (tried for a while)
// and the status looked at again under the lock.  False when another station holds the record
// (named in the run report: the employee keeps the status and is left for a later run) or the
// employee no longer qualifies.
bool take_registrant(xb::WorkArea& m, uint32_t rec) {
    for (const auto& r : registrants())
        if (r.recno == rec) return false;  // already in the file
    if (!lock_employee_record(m, rec)) {
        report(employee_prefix() + "rekord zablokowany przez inne stanowisko - nie zgl`oszono (status PPK bez zmian).");
        return false;
    }
    m.go_to(rec);
    std::string ppk = main_field("ppk");
    if (!(ppk == "Z" || (ppk == "W" && flag("czy_W_tez")))) {
        m.unlock(rec);
        return false;
    }
    ppk.resize(1, ' ');
    registrants().push_back(Registrant{rec, main_field("nr_prac"), ppk, date_field("main", "data_z_ppk")});
    if (registrants().size() == 1) registration_stop_point("wybor");
    return true;
}

// The employees the payroll generator handed the record writer in the current run.
int& generator_visits() {
    static int n = 0;
    return n;
}

bool contribution_selected(int kind) {
    bool ok = saskladki("S");
    if (!ok && kind == 23 && main_field("ppk") == "W") {
        bool any_nonzero = false;
        for (const char* v : {"ppkkpu", "ppkkdu", "ppkkpp", "ppkkdp"}) {
            const xb::Value& x = var(v);
            if (x.is_number() && xb::round_dec(x.num(), 2) != 0) any_nonzero = true;
        }
        if (any_nonzero)
            report(employee_prefix() +
                   "korekta zmniejszaja`ca skl`adki (wszystkie kwoty 0 lub ujemne) - "
                   "pominie`ty w pliku.");
    }
    return ok;
}

// An empty date counts as earlier than every date.
bool before(int32_t a, int32_t b) { return a < b; }

bool declaration_selected(const std::string& ppk) {
    int type = inum("typ_dekl");
    int32_t z = date_field("main", "data_z_ppk"), r = date_field("main", "data_r_ppk");
    int32_t od = date_of(var("dekl_od")), dd = date_of(var("dekl_do"));
    bool generator = inum("zakr") == 4;
    switch (type) {
        case 1:
            return ppk == "R" && z != 0 && r != 0 && !before(r, z) && !before(r, od) && !before(dd, r);
        case 2:
            return ppk == "W" && r != 0 && z != 0 && !before(z, r) && !before(z, od) && !before(dd, z);
        case 3:
            if (generator) return ppk == "A";
            return ppk == "A" && r != 0 && z != 0 && !before(z, r) && !before(z, od) && !before(dd, z);
        case 4:
        case 5: return generator && ppk == "W";
        default: return false;
    }
}

// The selection of both walks for the kinds written here.
bool selected(int kind) {
    std::string ppk = main_field("ppk");
    switch (kind) {
        case 21: return ppk == "Z" || (ppk == "W" && flag("czy_W_tez"));
        case 22:
        case 23: return contribution_selected(kind);
        case 24: return declaration_selected(ppk);
        case 28:
        case 29: return ppk == "W";
        default: return false;
    }
}

// Appends a converted line and CR LF to the temporary record file; a line that cannot be
// written raises RecordNotWritten (the run ends without its file).
void append_record(const std::string& line, const char* what) {
    append_record_line(var("tmp_file").as_text(), line, what);
}

void generator_display() {
    std::string name = trim(main_field("imie")) + " " + trim(main_field("nazwisko"));
    xb::WorkArea& m = area("main");
    size_t width = size_t(m.fields()[size_t(m.field_pos("imie") - 1)].len +
                          m.fields()[size_t(m.field_pos("nazwisko") - 1)].len - 1);
    if (name.size() > width) name.resize(width);
    std::string colour = fn("K_SET_KOLOR", {xb::Value(0), xb::Value(38), xb::Value(7)}).as_text();
    std::string old = con::set_color(colour);
    say_bytes(15, 41, name);
    say_bytes(17, 55, xb::str(xb::Value(inum("Liczba_Rekordow")), 5));
    con::set_color(old);
}

}  // namespace

// ---- the value and text helpers ---------------------------------------------------------------

std::string ppk_date_text(int32_t jd) {
    int y = 0, m = 0, d = 0;
    if (jd != 0) xb::jd_to_ymd(jd, y, m, d);
    return year4(y) + "-" + two(m) + "-" + two(d);
}

std::string ppk_amount_text(const xb::Value& v, bool comma) {
    if (!v.is_number()) return "0";
    std::string s = xb::alltrim(xb::str(v));
    if (s.find('*') != std::string::npos) s = xb::alltrim(xb::str(v, 30));
    if (comma)
        for (char& c : s)
            if (c == '.') c = ',';
    return s;
}

std::string ppk_to_1250(const std::string& text) {
    xb::Value from = fn("DAJ_POL", {var("p_pol")});
    xb::Value to = fn("DAJ_POL", {xb::Value(4)});
    if (!from.is_text() || !to.is_text()) return text;
    return fn("_RT", {xb::Value(text), from, to}).as_text();
}

// ---- the record writer ------------------------------------------------------------------------

// PISZFACPPK(prc_ppk): writes the record of the current MAIN employee; true.
xb::Value PISZFACPPK(xb::Args& a) {
    int kind = a[0].is_number() ? int(a[0].num()) : 0;
    xb::WorkArea& m = area("main");
    uint32_t rec = m.recno();
    bool generator = inum("zakr") == 4;
    if (generator) ++generator_visits();
    if (generator && !selected(kind)) return xb::Value(true);
    if (generator) generator_display();
    // The amounts of kinds 22 and 23 were gathered by the contribution check of the selection.
    int format = inum("format_ppk");
    if (kind == 21 && !take_registrant(m, rec)) {
        m.go_to(rec);
        return xb::Value(true);
    }
    xb::set_var("Liczba_Rekordow", xb::Value(inum("Liczba_Rekordow") + 1));
    std::string line;
    if (kind == 21) {
        line = registration_record(format);
    } else if (kind == 22 || kind == 23) {
        line = contribution_record(format);
    } else if (kind == 24) {
        int type = inum("typ_dekl");
        if (type == 4) xb::set_var("_ppkppu", daj_v01(xb::Value("ppkppu")));
        if (type == 5) xb::set_var("_ppkpdu", daj_v01(xb::Value("ppkpdu")));
        line = declaration_record(format);
    } else if (kind == 28) {
        line = transfer_record(format);
    } else if (kind == 29) {
        line = anonymisation_record(format);
    }
    append_record(ppk_to_1250(line), "rekord");
    m.go_to(rec);
    return xb::Value(true);
}

// CZYTFACPPK(prc_ppk): the NFZ insured line of the current MAIN employee for the archive month
// kedu_m_arch (the import kinds 11 and 12), when the deductible part is above 0.
xb::Value CZYTFACPPK(xb::Args&) {
    xb::AreaGuard selected;
    std::optional<std::string> line = nfz_insured_line(var("kedu_m_arch"));
    if (line) append_record(ppk_to_1250(*line), "wiersz");
    return {};
}

// ---- the file run ------------------------------------------------------------------------------

namespace {

bool generator_question() {
    return fn("DECYZJA", {xb::Value(false),
                          xb::Value("Czy dokonac` wyboru pracowniko`w generatorem?")})
        .as_logical(false);
}

bool contribution_dialog(int kind) {
    if (kind == 22) {
        if (!choose_month(4, 17, 61, "Wybierz miesia`c archiwum danych pl`acowych", 9, "kedu_m_arch"))
            return false;
        xb::set_var("mies_wyp", var("kedu_m_arch"));
        if (!choose_month(5, 17, 61, " Wybierz miesia`c wypl`aty wynagrodzenia ", 10, "mies_wyp"))
            return false;
    } else if (!choose_month(4, 17, 61, "Wybierz miesia`c archiwum danych pl`acowych [KOREKTA]", 10,
                             "kedu_m_arch")) {
        return false;
    }
    int shape = con::set_cursor(0);
    std::vector<xb::Value> items;
    for (const char* t : {" Wszystkie podl`a`czenia             ",
                          " Podl`a`czenia w umowach o prace`    ",
                          " Podl`a`czenia w umowach zleceniach  "})
        items.emplace_back(disp(t));
    xb::Value choice = fn("MENU", {xb::Value::array(std::move(items)), xb::Value(0), xb::Value(0),
                                   xb::Value(), xb::Value(), xb::Value(), xb::Value(), xb::Value(),
                                   xb::Value(), xb::Value(), xb::Value(" Wybierz skl`adki ")});
    int skl = choice.is_number() ? int(choice.num()) : 0;
    if (skl < 1 || skl > 3) {
        con::set_cursor(shape);
        return false;
    }
    xb::set_var("skl_dla_um", xb::Value(skl));
    if (!saskladki("P")) {
        con::set_cursor(shape);
        return false;
    }
    if (generator_question()) xb::set_var("zakr", xb::Value(4));
    con::set_cursor(1);
    return true;
}

// A menu of one element of every row of a code table at row 0, column 0 under a title; the
// number chosen (0 when left).
int code_table_menu(const char* table, size_t item, const char* title) {
    const xb::Value& t = var(table);
    std::vector<xb::Value> items;
    if (t.is_array())
        for (const auto& r : t.arr()->items)
            items.emplace_back(r.is_array() && r.arr()->items.size() >= item
                                   ? disp(r.arr()->items[item - 1].as_text())
                                   : std::string());
    int shape = con::set_cursor(0);
    xb::Value choice = fn("MENU", {xb::Value::array(std::move(items)), xb::Value(0), xb::Value(0),
                                   xb::Value(), xb::Value(), xb::Value(), xb::Value(), xb::Value(),
                                   xb::Value(), xb::Value(), xb::Value(title)});
    con::set_cursor(shape);
    return choice.is_number() ? int(choice.num()) : 0;
}

// The period window of declaration types 1 to 3; false when the user gave the declaration up.
bool declaration_period(int type) {
    static const char* const kTitles[] = {"Podaj okres zgl`oszenia rezygnacji",
                                          "Podaj okres zgl`oszenia wznowien`",
                                          "Podaj okres zgl`oszenia autozapisu (Status: A) "};
    static const char* const kLabels[] = {" Rezygnacje od:", " Wznowienia od:", " Autozapis od:"};
    const int32_t kAutoFrom = xb::ymd_to_jd(2023, 3, 1);
    for (;;) {
        xb::Value ekr = fn("_ROZWIN", {xb::Value(-2), xb::Value(11), xb::Value(13), xb::Value(15),
                                       xb::Value(67), xb::Value(kTitles[type - 1]), xb::Value(38)});
        fn("K_NORM", {xb::Value(-1), xb::Value(38)});
        std::string label = disp(kLabels[type - 1]);
        say_bytes(13, 15, label);
        say_text(13, 42, " do:");
        xb::Value od = var("dekl_od"), dd = var("dekl_do");
        read_par(13, 15 + int(label.size()) + 1, od, "");
        bool esc = con::last_key() == con::K_ESC;
        if (!esc) {
            read_par(13, 47, dd, "");
            esc = con::last_key() == con::K_ESC;
        }
        if (xb::var_exists("getList")) xb::set_var("getList", xb::Value::array());
        fn("ZWIN", {ekr});
        fn("K_NORM");
        xb::set_var("dekl_od", od);
        xb::set_var("dekl_do", dd);
        int32_t from = date_of(od), to = date_of(dd);
        if (type == 3 && esc &&
            fn("DECYZJA", {xb::Value(true),
                           xb::Value("Czy na pewno chcesz zrezygnowac` z tworzenia deklaracji ?")})
                .as_logical(false))
            return false;
        if (type == 3 && before(from, kAutoFrom)) {
            fn("KOM3", {xb::Value(" Autozapis mox`e byc` realizowany dopiero od 01.03.2023r."),
                        xb::Value(15), xb::Value(28), xb::Value(3)});
            continue;
        }
        if (before(to, from)) {
            fn("KOM3", {xb::Value("Data pocza`tku jest nowsza od daty kon`ca wybranego okresu"),
                        xb::Value(15), xb::Value(28), xb::Value(3)});
            continue;
        }
        if (from == 0 || to == 0) {
            if (fn("DECYZJA", {xb::Value(true),
                               xb::Value("Nalex`y podac` obydwie daty. Czy kontynuowac` wpisywanie dat?")})
                    .as_logical(false))
                continue;
        }
        return true;
    }
}

bool declaration_dialog() {
    const xb::Value& t = var("t_typ_dekl");
    std::vector<xb::Value> items;
    if (t.is_array())
        for (const auto& r : t.arr()->items)
            items.emplace_back(r.is_array() && r.arr()->items.size() >= 2
                                   ? disp(r.arr()->items[1].as_text())
                                   : std::string());
    con::set_cursor(0);
    xb::Value choice = fn("MENU", {xb::Value::array(std::move(items))});
    con::set_cursor(1);
    int type = choice.is_number() ? int(choice.num()) : 0;
    xb::set_var("typ_dekl", xb::Value(type));
    if (type >= 1 && type <= 3) {
        if (!declaration_period(type)) return false;
        if (generator_question()) xb::set_var("zakr", xb::Value(4));
    } else if (type == 4 || type == 5) {
        xb::set_var("zakr", xb::Value(4));
    }
    if (type < 1 || type > 5 || con::last_key() == con::K_ESC) return false;
    return !(inum("zakr") == 1 && (var("dekl_od").empty() || var("dekl_do").empty()));
}

// The declaration-date window of types 4 and 5; false on Esc.
bool ask_declaration_date() {
    xb::Value ekr = fn("_ROZWIN", {xb::Value(-2), xb::Value(11), xb::Value(10), xb::Value(14),
                                   xb::Value(66),
                                   xb::Value("Wprowadz` date` zl`ox`enia deklaracji przez uczestnika PPK"),
                                   xb::Value(38)});
    xb::Value old = fn("K_SET_ZESTAW", {xb::Value(38)});
    xb::set_var("dat_dekl_ucz", xb::Value::date(0));
    std::string label = disp("Deklaracja obowia`zuje od dnia: ");
    say_bytes(13, 20, label);
    xb::Value d = var("dat_dekl_ucz");
    read_par(13, 20 + int(label.size()) + 1, d, "", [](const xb::Value& v) { return !v.empty(); });
    bool ok = con::last_key() != con::K_ESC && !d.empty();
    fn("K_SET_ZESTAW", {old});
    fn("ZWIN", {ekr});
    if (xb::var_exists("getList")) xb::set_var("getList", xb::Value::array());
    if (ok) xb::set_var("dat_dekl_ucz", d);
    return ok;
}

bool transfer_dialog() {
    xb::set_var("typ_tran", xb::Value(code_table_menu("t_typ_tran", 4, " Wybierz typ transferu ")));
    if (inum("typ_tran") == 0) return false;
    fn("KOM3", {xb::Value("Tu be`dzie prawdopodobnie trzeba dodac` podanie nr rachunku (NUMER_RACHUNKU_PPK_Z)")});
    xb::set_var("typ_inst",
                xb::Value(code_table_menu("t_inst_ppk", 2, " Wybierz instytycje` wypl`acaja`ca` ")));
    xb::set_var("zakr", xb::Value(4));
    return inum("typ_inst") != 0 && con::last_key() != con::K_ESC;
}

bool anonymisation_dialog() {
    xb::set_var("typ_anon",
                xb::Value(code_table_menu("t_typ_anon", 4, " Wybierz powo`d anonimizacji ")));
    if (inum("typ_anon") == 0) return false;
    fn("KOM3", {xb::Value("Tu prawdopodobnie be`dzie trzeba podac` ID_WPPK_UCZESTNIKA")});
    xb::set_var("zakr", xb::Value(4));
    return con::last_key() != con::K_ESC;
}

bool registration_resend_questions() {
    bool first = fn("DECYZJA",
                    {xb::Value(false),
                     xb::Value("Czy przesl`ac` ro`wniex` wczes`niej wysl`anych, maja`cych status PPK = 'W'?"),
                     xb::Value(0), xb::Value(0),
                     xb::Value("Przesyl`ani be`da` pracownicy ze statusem PPK = 'Z'. ")})
                     .as_logical(false);
    bool both = first &&
                fn("DECYZJA",
                   {xb::Value(false),
                    xb::Value("Czy na pewno przesl`ac` ro`wniex` pracowniko`w maja`cych status PPK = 'W'?"),
                    xb::Value(0), xb::Value(0),
                    xb::Value("Uwaga: spowoduje to u nich zmiane` daty zgl`oszenia rejestracji !")})
                    .as_logical(false);
    return both;
}

std::string file_prefix(int kind) {
    switch (kind) {
        case 21: return "RE";
        case 22: return "SK";
        case 23: return "KO";
        case 28: return "TR";
        case 29: return "AN";
        case 24: {
            static const char* const k[] = {"DR", "DW", "D4", "DP", "DD"};
            int t = inum("typ_dekl");
            return t >= 1 && t <= 5 ? k[t - 1] : "";
        }
        default: return "";
    }
}

// The folder of the file from kdu_dirppk ("" or ending with a backslash).
std::string output_folder() {
    std::string dir = trim(var("kdu_dirppk").as_text());
    std::string device;
    if (!dir.empty()) {
        std::string bare = fn("E_NO_SLASH", {xb::Value(dir)}).as_text();
        if (!xb::dir_exists(bare)) {
            if (fn("DECYZJA", {xb::Value(true), xb::Value("Czy utworzyc` kartoteke`?"), xb::Value(0),
                               xb::Value(0),
                               xb::Value("Kartoteka " + shown_file(dir) + " nie istnieje.")})
                    .as_logical(false)) {
                fn("MAKEDIR", {xb::Value(bare)});
                if (xb::dir_exists(bare))
                    device = dir + "\\";
                else
                    kom3("Nie mox`na utworzyc` kartoteki " + shown_file(dir) +
                         ". Plik zostanie zapisany w gl`o`wnym katalogu programu.");
            } else {
                kom3("Plik zostanie zapisany w gl`o`wnym katalogu programu.");
            }
        } else {
            device = dir + "\\";
        }
    }
    for (size_t p; (p = device.find("\\\\")) != std::string::npos;) device.erase(p, 1);
    return device;
}

bool import_kind(int kind) { return kind == 11 || kind == 12; }
// The kinds whose selection reads the employees' PPK statuses (the registration holds the
// register's lock itself).
bool reads_statuses(int kind) {
    return !import_kind(kind) && kind != 21;
}
bool kind_written_here(int kind) {
    return import_kind(kind) || (kind >= 21 && kind <= 29 && kind != 25 && kind != 26 && kind != 27);
}

// The import kinds start outside the register: the run opens the tables the register would have
// opened (closed again at its end), builds the process table of the journal and asks for the
// archive month of the lines.  False when a table cannot be opened or the month is not chosen.
bool prepare_import(RunTables& tables) {
    if (!tables.open("KEDUDANE | MAIN | MAIN_2 | SLOWNIK | ARCHIW | BAZY_KD", "SSSSSS") ||
        !tables.open("PRZEDS | KEDUZAKL | PPK_RAP", "SSS"))
        return false;
    tables.relation = true;
    if (!xb::var_exists("t_proc_ppk")) xb::declare_private("t_proc_ppk", ppk_processes());
    return choose_month(4, 17, 61, "Wybierz miesia`c archiwum danych pl`acowych", 10, "kedu_m_arch");
}

std::string process_name(int kind) {
    if (import_kind(kind)) return trim(ppk_import_process(kind));
    const xb::Value& t = var("t_proc_ppk");
    if (!t.is_array()) return {};
    for (const auto& row : t.arr()->items)
        if (row.is_array() && row.arr()->items.size() >= 2 && row.arr()->items[0].is_number() &&
            int(row.arr()->items[0].num()) == kind)
            return row.arr()->items[1].as_text();
    return {};
}

// The run after the kind dialog.
void run(int kind, int format) {
    NoteWindow note;
    note.show("przygotowanie danych");
    if (!open_personnel_tables()) {
        fn("_CLOSE_SET", {xb::Value("KEDUDANE")});
        return;
    }
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    m.set_order(1);
    m.clear_relations();
    m.set_relation(area("main_2").number(), xb::Condition::from(xb::Value("Nr_prac")));
    if (xb::WorkArea* ar = xb::find_area("archiw"); ar && ar->used()) ar->set_order(1);
    xb::WorkArea& p = area("przeds");
    if (!p.seek(var("p_przds"))) {
        note.close();
        kom3("Dokonaj ponownego wyboru przedsie`biorstwa");
        return;
    }
    // The month of the file's name: the payment month of a contribution file, else the archive
    // month; before any month is chosen, the month the register's panel shows.
    const xb::Value& wyp = var("mies_wyp");
    xb::Value month = wyp.is_number() ? wyp : var("kedu_m_arch");
    if (!wyp.is_number() && !(month.is_number() && month.num() != 0)) month = xb::Value(ppk_panel_month());
    xb::set_var("_rok", fn("_ROK", {month}));
    xb::set_var("_mies", fn("_MIESIAC", {month}));
    if (kind == 21) xb::set_var("czy_W_tez", xb::Value(registration_resend_questions()));
    note.close();

    std::string number;
    if (!ask_export_number(number)) return;
    if (kind == 24) {
        int type = inum("typ_dekl");
        if ((type == 4 || type == 5) && !ask_declaration_date()) return;
    } else if (!ask_generation_date(true)) {
        return;
    }

    std::string year = year4(inum("_rok"));
    std::string prefix = file_prefix(kind);
    auto name_of = [&](const std::string& n) {
        return prefix + (prefix.empty() ? year : year.substr(2, 2)) + two(inum("_mies")) + "_" + n;
    };
    std::string device = output_folder();
    std::string ext = var("extension").as_text();
    // A registration file in place lists employees registered by it: its name is never proposed
    // again (the next free export number is), nor is the file replaced.
    if (kind == 21)
        for (int i = 0, first = std::atoi(number.c_str()); i < 10; ++i) {
            std::string n = std::to_string((first + i) % 10);
            if (!xb::file_exists(device + name_of(n) + ext)) {
                number = n;
                break;
            }
        }
    std::string path;
    ReplaceableFile agreed;
    bool asked = false;  // whether to replace a file there
    auto name_cell = std::make_shared<xb::Value>(name_of(number));
    for (;;) {
        auto ext_cell = std::make_shared<xb::Value>(var("extension"));
        xb::Args za({xb::Value(11), xb::Value(40), xb::Value("Nazwa pliku:"), *name_cell, *ext_cell,
                     xb::Value(device), xb::Value(), xb::Value(), xb::Value(), xb::Value(true)});
        za.set_ref_target(3, xb::Ref{name_cell, nullptr, 0});
        za.set_ref_target(4, xb::Ref{ext_cell, nullptr, 0});
        if (!xb::call("ZBIOR_O", za).as_logical(false)) return;
        xb::set_var("extension", *ext_cell);
        path = device + trim(name_cell->as_text());
        if (!xb::file_exists(path)) break;
        if (kind == 21) {
            kom3("Plik " + shown_file(path) +
                 " jux` istnieje i zawiera wczes`niej wysl`ane zgl`oszenia - nie zostanie zasta`piony. Podaj inna` nazwe`.");
            continue;
        }
        // The file as it is when the question is shown: that one, and no other, may be replaced.
        agreed = replaceable_file(path);
        asked = true;
        if (fn("DECYZJA", {xb::Value(false), xb::Value("Plik " + shown_file(path) +
                                                       " jux` istnieje. Czy go zasta`pic`?")})
                .as_logical(false))
            break;
        return;
    }
    xb::set_var("rap_file", xb::Value(path));

    // The statuses are read only while no registration is in flight: a live one refuses the run
    // here, where the walk begins, and one a stop left unfinished is settled first.
    StatusReadLock statuses;
    if (reads_statuses(kind) && !statuses.take()) {
        if (!statuses.refusal().empty()) kom3(statuses.refusal() + " Pliku nie utworzono.");
        rap_end();
        return;
    }

    // Generation.
    NoteWindow gen;
    gen.show(std::string("generacja pliku ") + (kind < 20 ? "importu" : "eksportu"));
    std::string tmp = var("tmp_file").as_text();
    RecordFile records;
    if (!records.create(tmp)) {
        gen.close();
        kom3("Nie mox`na utworzyc` pliku tymczasowego " + shown_file(tmp) + " - plik nie zostal` utworzony.");
        return;
    }
    std::string header = header_text(kind, format);
    RegistrantLocks registrant_locks;
    registrants().clear();

    bool walk_whole = true;
    try {
        xb::select_area(m.number());
        m.go_top();
        if (inum("zakr") == 4) {
            xb::set_var("sio_gen", xb::Value(true));
            xb::Value block(xb::compile_block("{ || PiszFacPPK( prc_ppk ) }"));
            generator_visits() = 0;
            bool whole = fn("GEN_PLACE", {xb::Value("plik_ppk"), xb::Value(9), xb::Value(60), block, xb::Value(),
                                          xb::Value(), xb::Value("Generowanie pliku deklaracji PPK")})
                             .as_logical(false);
            xb::set_var("sio_gen", xb::Value(false));
            if (!whole && generator_visits() == 0) {
                // The range was not chosen (Esc in the generator's dialog): no file.
                gen.close();
                return;
            }
        } else {
            ProgressBar bar;
            int total = int(m.reccount());
            int counter = 1;
            while (!m.eof()) {
                xb::select_area(m.number());
                if (import_kind(kind)) {
                    xb::Args pa({xb::Value(kind)});
                    CZYTFACPPK(pa);
                } else if (selected(kind)) {
                    xb::Args pa({xb::Value(kind)});
                    PISZFACPPK(pa);
                }
                xb::select_area(m.number());
                m.skip(1);
                if (fn("PRZERWANIE", {xb::Value("")}).as_logical(false)) break;
                ++counter;
                fn("GOPROGRES", {xb::Value(counter), xb::Value(total > 0 ? total : 1)});
            }
        }
    } catch (const RecordNotWritten& e) {
        // The run ends as a refused file: nothing is placed, no status changes.
        xb::set_var("sio_gen", xb::Value(false));
        gen.close();
        tell_record_not_written(
            records, e,
            kind == 21 ? "Rejestracji nie wykonano: statusy pracowniko`w sa` bez zmian."
                       : "Pliku " + shown_file(path) + " nie utworzono.");
        rap_end();
        return;
    } catch (const ExportBreak&) {
        // A form field without its payroll item: no file of wrong amounts.
        gen.close();
        records.remove();
        kom3("Generowanie pliku zostal`o przerwane !");
        rap_end();
        return;
    } catch (const xb::Error& e) {
        walk_whole = false;
        xb::set_var("sio_gen", xb::Value(false));
        report("Generowanie przerwane: " + std::string(e.what()));
    }
    int n = inum("Liczba_Rekordow");
    std::string shown = shown_file(path);
    const std::string chosen = shown;
    // The import kinds' file holds the lines only.
    std::string head = header.empty() && import_kind(kind) ? std::string() : ppk_to_1250(header) + "\r\n";
    if (kind == 21) {
        gen.close();
        if (n == 0) {
            // Nobody to register: no file of a header alone.
            records.remove();
            kom3("Nie ma pracowniko`w do zgl`oszenia (ze statusem PPK 'Z') - pliku nie utworzono.");
            rap_end();
            return;
        }
        RegistrationPlan plan{path, date_of(var("data_gen")), format, walk_whole, registrants()};
        registrants().clear();  // their locks are the step's now
        // A refusal names the record file only when it holds every record.
        const bool all_kept = records.holds_all();
        bool done = carry_out_registration(
            plan, [&](xb::OwnedTempFile& out) { return fill_output(out, head, tmp); },
            all_kept ? tmp : std::string(), &shown);
        if (!done) {
            if (all_kept)
                records.keep();
            else
                records.remove();
            rap_end();
            return;
        }
        records.remove();
    } else {
        std::string written;
        int err = write_output_file(path, head, tmp, agreed, written);
        gen.close();
        if (err != 0) {
            tell_output_not_written(records, shown, shown, err, "rekordy");
            rap_end();
            return;
        }
        records.remove();
        if (written != path) {
            shown = shown_file(written);
            xb::set_var("rap_file", xb::Value(written));
            tell_taken_name(chosen, shown, asked);
        }
        if (walk_whole) ppk_log_row(kind, n, format);
    }

    if (kind == 28 && n > 0)
        report("Plik " + shown + ": kolumne` NR_RACHUNKU_PPK_Z nalex`y uzupel`nic` numerem rachunku PPK.");
    if (kind == 29 && n > 0)
        report("Plik " + shown + ": pole \"UUID pracownika\" nalex`y zasta`pic` identyfikatorem uczestnika.");
    if (kind != 21) {
        ppk_journal(510, "1) " + process_name(kind) + " format:" + xb::str(xb::Value(format), 2));
        ppk_journal(510, "2) " + shown);
    }
    std::string count = xb::alltrim(fn("E_TRANSFOR", {xb::Value(n), xb::Value("999 999")}).as_text());
    fn("SKONCZYLEM", {xb::Value("W pliku " + shown + " zapisano dane " + count +
                                (n == 1 ? " pracownika." : " pracowniko`w."))});
    rap_end();
}

}  // namespace

// IMEKPPK(prc_ppk, format_ppk): the PPK file run; NIL.
xb::Value IMEKPPK(xb::Args& a) {
    int entry_area = xb::current_area_number();
    a.declare_params({"prc_ppk", "format_ppk"});
    int kind = inum("prc_ppk");
    int format = inum("format_ppk");
    xb::declare_private("Liczba_Rekordow", xb::Value(0));
    xb::declare_private("suma_skladek", xb::Value(0));
    xb::declare_private("suma_obnizek", xb::Value(0));
    xb::declare_private("extension", xb::Value(".csv"));
    xb::declare_private("rap_file");
    xb::declare_private("data_gen", xb::Value::date(xb::today_jd()));
    xb::declare_private("dat_dekl_ucz", xb::Value::date(0));
    xb::declare_private("_rok");
    xb::declare_private("_mies");
    xb::declare_private("mies_wyp");
    xb::declare_private("czy_W_tez", xb::Value(false));
    xb::declare_private("typ_dekl", xb::Value(0));
    xb::declare_private("typ_tran", xb::Value(0));
    xb::declare_private("typ_inst", xb::Value(0));
    xb::declare_private("typ_anon", xb::Value(0));
    xb::declare_private("dekl_od", xb::Value::date(0));
    xb::declare_private("dekl_do", xb::Value::date(0));
    xb::declare_private("skl_dla_um");
    xb::declare_private("zakr", xb::Value(1));
    xb::declare_private("sio_gen", xb::Value(false));
    xb::declare_private("tmp_file", xb::Value(record_file_name()));
    for (const char* v : {"ppkkpu", "ppkkdu", "ppkkpp", "ppkkdp", "_ppkppu", "_ppkpdu"})
        xb::declare_private(v, xb::Value(0));
    if (!xb::var_exists("kedu_m_arch")) xb::declare_private("kedu_m_arch", xb::Value(0));

    auto finish = [&] {
        xb::select_area(entry_area);
        return xb::Value();
    };
    if (!kind_written_here(kind) || (format != 11 && format != 15 && format != 17 && format != 18)) {
        kom3("Ten rodzaj pliku PPK nie jest jeszcze doste`pny w tej wersji programu.");
        return finish();
    }
    if (fn("BLOKADA", {xb::Value(2)}).as_logical(false)) return finish();
    RunTables tables;
    if (import_kind(kind) && !prepare_import(tables)) return finish();
    for (const char* t : {"main", "main_2", "przeds", "kedudane"}) {
        xb::WorkArea* w = xb::find_area(t);
        if (!w || !w->used()) {
            kom3("Plik PPK tworzy sie` z rejestru PPK - brak otwartej tabeli " + upper(t) + ".");
            return finish();
        }
    }
    // The registration run holds the register's lock from its first question to its end, and
    // first settles a run that a stop cut short.
    RegisterLock lock;
    if (kind == 21) {
        if (!lock.take()) {
            kom3(lock.refusal());
            return finish();
        }
        if (!settle_registration()) return finish();
    }
    bool go_on = true;
    if (kind == 21) {
        if (generator_question()) xb::set_var("zakr", xb::Value(4));
    } else if (kind == 22 || kind == 23) {
        go_on = contribution_dialog(kind);
    } else if (kind == 24) {
        go_on = declaration_dialog();
    } else if (kind == 28) {
        go_on = transfer_dialog();
    } else if (kind == 29) {
        go_on = anonymisation_dialog();
    }
    if (!go_on) return finish();
    run(kind, format);
    return finish();
}

namespace {
const xb::Registrar reg{{
    {"IMEKPPK", IMEKPPK},
    {"PISZFACPPK", PISZFACPPK},
    {"CZYTFACPPK", CZYTFACPPK},
}};
}  // namespace

}  // namespace viadur
