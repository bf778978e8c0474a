// The suite's data model.  docs/data-model.md lists every table with the reasons for the widths
// and keys that the programs do not fix themselves.
#include "catalog.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <set>

namespace suite {

namespace {

FieldDef C(const char* n, int len) { return {n, 'C', len, 0}; }
FieldDef N(const char* n, int len, int dec = 0) { return {n, 'N', len, dec}; }
FieldDef L(const char* n) { return {n, 'L', 1, 0}; }
FieldDef D(const char* n) { return {n, 'D', 8, 0}; }
FieldDef I(const char* n) { return {n, 'I', 4, 0}; }

// An order with no condition gets a null cond, which validate() skips. The two false flags are
// descending and unique, in OrderDef's member order, so every built-in order ascends and keeps
// duplicate keys.
OrderDef O(const char* tag, const char* key, const char* cond = nullptr) {
    return {tag, key, cond, false, false};
}

// Builds a permanent table: the fourth member is false here and true in W(), and the directory
// defaults to "_path_firma". Because dir comes before guessed, a caller that sets guessed must
// also write the directory out.
TableDef T(const char* name, const char* alias, const char* note, std::vector<FieldDef> fields,
           std::vector<OrderDef> orders, const char* dir = "_path_firma", bool guessed = false) {
    TableDef t{name, alias, note, false, std::move(fields), std::move(orders)};
    t.dir = dir;
    t.guessed = guessed;
    return t;
}

// Work-table builder: the alias is the name in lower case ("TMP_RSA" gives "tmp_rsa"), the fourth
// member is true and dir is empty. It is called only from build(), so it runs once under the
// function-local static in tables() and needs no lock.
TableDef W(const char* name, const char* note, std::vector<FieldDef> fields,
           std::vector<OrderDef> orders = {}) {
    std::string alias(name);
    for (char& c : alias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The alias text must outlive the table: work-table aliases are the literal lower-case names.
    static std::deque<std::string> aliases;
    // push_back on a deque never moves the strings already stored, so c_str() pointers handed to
    // earlier tables stay valid as later aliases are added.
    aliases.push_back(alias);
    TableDef t{name, aliases.back().c_str(), note, true, std::move(fields), std::move(orders)};
    t.dir = "";
    return t;
}

// Fields every company-address record carries (PRZEDS, ZAKLAD).
void add_address(std::vector<FieldDef>& f) {
    // Appended in this order after each table's own leading fields, so PRZEDS and ZAKLAD carry the
    // address block in the same sequence.
    f.push_back(C("ulica", 30));
    f.push_back(C("nr_d", 8));
    f.push_back(C("nr_m", 8));
    f.push_back(C("kod", 6));
    f.push_back(C("miasto", 30));
    f.push_back(C("poczta", 30));
}

// The push order here becomes the order of tables(), which find_table() scans first to last.
// Within each table the order list sets the 1-based numbers that order_number() returns.
std::vector<TableDef> build() {
    std::vector<TableDef> v;

    // ---- form definitions ---------------------------------------------------------------------
    v.push_back(T("KEDUFORM", "keduform",
                  "form definitions: one row per block of a form, in writing order",
                  {C("zn_form", 4), N("kolej_blok", 3), C("zn_blok", 8), C("typ_form", 1),
                   C("nazwa", 50), L("wybrany"), L("blok_powt"), N("zn_xml", 1)},
                  {O("FORMA", "zn_form + STR(kolej_blok,3)"),
                   O("MENU", "typ_form + STR(kolej_blok,3)")},
                  "_path_inst"));
    // KEDUBLOK and KEDUBXML have identical fields and orders and differ only in name, alias and
    // note.
    v.push_back(T("KEDUBLOK", "kedublok",
                  "field rows of the blocks written by the text writer, scoped on zn_blok",
                  {C("zn_blok", 8), C("blok_nazw", 20), C("id_pola", 6), L("blok_powt"),
                   L("blok_xml")},
                  {O("BLOK", "zn_blok")}, "_path_inst"));
    v.push_back(T("KEDUBXML", "kedubxml",
                  "field rows of the blocks written by the XML writer, scoped on zn_blok",
                  {C("zn_blok", 8), C("blok_nazw", 20), C("id_pola", 6), L("blok_powt"),
                   L("blok_xml")},
                  {O("BLOK", "zn_blok")}, "_path_inst"));
    v.push_back(T("KEDUDANE", "kedudane",
                  "form-field definitions: one row per field id with its value source",
                  {C("id_pola", 6), C("rodzaj", 2), L("czy_pok"), C("nazwa", 50), C("n_bazy", 8),
                   C("n_pola", 10), C("procedura", 100), C("kod_danej", 3), C("kod_sl", 3),
                   C("slownik", 2), C("typ", 2), N("dlugosc", 3)},
                  {O("ID_POLA", "id_pola"), O("RODZAJ", "rodzaj + id_pola"),
                   O("KOD_DANEJ", "kod_danej + id_pola"), O("ZRODLO", "n_bazy + n_pola"),
                   O("NAZWA", "_PL(nazwa)")},
                  "_path_inst"));

    // ---- the program's own tables -------------------------------------------------------------
    v.push_back(T("KEDUPLAC", "keduplac",
                  "payroll item to KEDU component links per company and branch",
                  {C("przeds", 5), C("zaklad", 3), C("kod_pl", 2), C("kod_okr", 2),
                   C("kod_kedu", 2), L("czy_kor"), C("rodz_kod", 1)},
                  {O("ZAKLAD", "przeds + zaklad + kod_kedu + kod_pl"),
                   O("KOD_PL", "przeds + zaklad + kod_pl"),
                   O("SKLADNIK", "przeds + zaklad + kod_kedu + kod_okr")},
                  "_path_inst"));
    v.push_back(T("KEDU_OKR", "kedu_okr", "named KEDU periods (pattern periods of the links)",
                  {C("kod_okr", 2), C("nazwa_okr", 30), N("rok_p", 5), N("mies_p", 3),
                   N("rok_k", 5), N("mies_k", 3)},
                  {O("KOD_OKR", "kod_okr"), O("NAZWA", "_PL(nazwa_okr)")}, "_path_inst"));
    v.push_back(T("KEDUMAIN", "kedumain",
                  "previous identification data, at most one row per employee",
                  {C("nr_prac", 5), C("old_pesel", 11), C("old_nip", 13), C("old_dow", 12),
                   C("old_pasz", 12), C("old_naz", 20), C("old_imie", 12), D("old_ur")},
                  {O("NR_PRAC", "nr_prac")}));
    v.push_back(T("KEDUZAKL", "keduzakl",
                  "KEDU payer data: \"P\" + company code or \"F\" + taxpayer code",
                  {C("typ_plat", 1), C("kod_plat", 5), C("termin", 2), N("jeddzgosp", 1),
                   C("kod_nfz", 3), C("gus_gminy", 7), N("kod_status", 1), D("pocz_zpchr"),
                   D("kon_zpchr"), C("dow_osob", 12), C("paszport", 12), C("old_dowod", 12),
                   C("old_paszp", 12), C("zgloszenie", 1)},
                  {O("PLATNIK", "typ_plat + kod_plat")}, "_path_inst"));
    v.push_back(T("PPK_RAP", "ppk_rap", "log of generated PPK files, one row per file",
                  {D("data_proc"), C("godz_proc", 8), C("operator", 20), N("rodz_proc", 2),
                   N("lp_z_dok", 6), N("nr_instytu", 2)},
                  {O("DATA", "DTOS(data_proc) + godz_proc")}));
    v.push_back(T("ZESTAWY", "zestawy", "personnel data sets",
                  {N("kod_zs", 2), C("nazwa", 40), N("poziom_up", 1)},
                  {O("NAZWA", "_PL(nazwa)"), O("KOD_ZS", "kod_zs")}, "_path_inst"));
    v.push_back(T("ZEST_DK", "zest_dk", "items of the personnel data sets",
                  {N("kod_zs", 2), N("np", 3), C("kod_dk", 3)},
                  {O("POZYCJA", "STR(kod_zs,2) + STR(np,3)"), O("ZESTAW", "kod_zs"),
                   O("DANA", "STR(kod_zs,2) + kod_dk")},
                  "_path_inst"));

    // ---- employees ------------------------------------------------------------------------------
    // The standard fields come first; the additional dictionary fields (named "sl_" + the
    // dictionary's short name, each with an order of the same name) come last.
    v.push_back(T("MAIN", "main", "employee master, one row per employee",
                  {C("nr_prac", 5), C("nazwisko", 20), C("imie", 12), C("nazwisko2", 20),
                   N("status", 2), D("data_zatr"), D("data_zwol"), D("data_ur"), C("ppk", 1),
                   D("data_z_ppk"), D("data_r_ppk"), N("stat_obl", 1), N("mies_arc", 2),
                   N("rok_arc", 4), C("nr_pseudo", 10), C("sl_dzial", 3), C("sl_stanow", 3)},
                  {O("NR_PRAC", "nr_prac"), O("NAZWISKO", "_PL(nazwisko + imie)"),
                   O("IMIE", "_PL(imie + nazwisko)"), O("PPK", "ppk + _PL(nazwisko + imie)"),
                   O("NR_PSEUDO", "_PL(nr_pseudo)"),
                   O("SL_DZIAL", "sl_dzial + _PL(nazwisko + imie)"),
                   O("SL_STANOW", "sl_stanow + nr_prac")}));
    v.push_back(T("MAIN_2", "main_2",
                  "second employee record: identifiers, addresses, documents, leave",
                  {C("nr_prac", 5), C("nr_pesel", 11), C("nr_nip", 13), C("kraj_kod", 2),
                   D("data_ur"), C("plec", 1), C("imie2", 12), C("ulica", 30), C("nr_domu", 8),
                   C("nr_mieszk", 8), C("kod", 6), C("poczta", 30), C("miasto", 30),
                   C("gus_gminy", 7), C("m_ulica", 30), C("m_nr_domu", 8), C("m_nr_mies", 8),
                   C("m_kod", 6), C("m_poczta", 30), C("m_miasto", 30), C("dowod", 12),
                   C("paszport", 12), N("u_nom_1", 7, 2),
                   N("u_bp_1", 7, 2), N("u_bdp_1", 7, 2), N("u_zp_1", 7, 2), N("u_zdp_1", 7, 2)},
                  {O("NR_PRAC", "nr_prac"), O("PESEL", "nr_pesel")}));

    // ---- payroll --------------------------------------------------------------------------------
    v.push_back(T("ARCHIW", "archiw",
                  "payroll archive: packed monthly values per employee and payroll datum",
                  {C("nr_prac", 5), C("kod_danej", 3), C("mies_biez", 4), C("wartosci", 96),
                   N("sk_plac", 2)},
                  {O("ARCHIW", "nr_prac + kod_danej")}, "_path_plac"));
    v.push_back(T("DANEPLAC", "daneplac", "payroll item definitions",
                  {C("kod", 2), C("skrot", 11), C("nazw1", 20), C("nazw2", 20), C("nazw3", 20),
                   L("czy_zapis"), L("kwota_p")},
                  {O("SKROT", "_PL(skrot)"), O("KOD", "kod")}, "_path_plac"));
    // The directory is repeated explicitly only because guessed follows it in T()'s parameters.
    v.push_back(T("DANE_WE", "dane_we", "payroll input data of the employees",
                  {C("nr_prac", 5), C("kod", 2), N("wartosc", 12, 2)},
                  {O("PRAC_KOD", "nr_prac + kod")}, "_path_plac", true));
    v.push_back(T("NIEOBEC", "nieobec", "absences with their benefit code and payment",
                  {C("nr_prac", 5), D("od"), D("do"), D("dat_wyp"), C("zasilek", 3),
                   L("czy_korekt"), L("czy_nie_pl"), N("l_dni", 3), C("nr_stat", 20),
                   N("wartosc", 10, 2), L("przy_pracy")},
                  {O("PRAC_OD", "nr_prac + DTOS(od)"), O("OD", "DTOS(od) + nr_prac"),
                   O("WYPLATA", "nr_prac + LEFT(DTOS(dat_wyp),6)")},
                  "_path_plac"));
    v.push_back(T("KODY_NO", "kody_no", "day codes of the working-time calendar",
                  {C("kod", 1), L("czy_ob"), C("nazwa", 30)}, {O("KOD", "kod")}, "_path_kadr"));
    v.push_back(T("CZAS_P", "czas_p", "working-time calendar, one row per employee and day",
                  {C("nr_prac", 5), D("data"), C("kod", 3)},
                  {O("PRAC_DATA", "nr_prac + DTOS(data)")}, "_path_kadr"));
    // The alias "sl" differs from the name, and find_table() accepts either. The SLOWNIK order
    // takes only header rows: for kod "A  " SUBSTR(kod,2,2) is two blanks, so the row is included,
    // while "A01" is left out.
    v.push_back(T("SLOWNIK", "sl",
                  "code dictionary: a header row (letter and two blanks) heads each dictionary",
                  {C("kod", 3), C("skrot", 10), C("nazwa", 40), C("mnemo", 10), C("kod_kedu", 20),
                   I("wart")},
                  {O("KOD", "kod"), O("SLOWNIK", "UPPER(skrot)", "SUBSTR(kod,2,2) == \"  \"")},
                  "_path_firma"));
    v.push_back(T("URLOPY", "urlopy", "leave kinds: the MAIN_2 field of each leave quantity",
                  {C("n_bazy", 8), C("n_pola", 10), C("kod_sl", 3), C("rodzaj", 3),
                   C("nazwa", 30)},
                  {O("POLE", "n_bazy + n_pola"), O("RODZAJ", "kod_sl + rodzaj")}, "_path_kadr"));

    // ---- personnel data definitions -----------------------------------------------------------
    v.push_back(T("BAZY_KD", "bazy_kd", "personnel tables (categories of personnel data)",
                  {N("kod_b", 3), C("baza", 8), C("opis", 30), L("wiele")},
                  {O("KOD_B", "kod_b"), O("OPIS", "_PL(opis)"), O("BAZA", "baza")},
                  "_path_inst"));
    // NAZWA and NAZWA_PL share one key expression; validate() rejects only duplicate tags, not
    // duplicate keys.
    v.push_back(T("DANE_KD", "dane_kd", "personnel data items",
                  {C("kod_dk", 3), N("kod_b", 3), C("nazwa", 40), N("dlugosc", 3), L("edycja"),
                   C("szablon", 40), N("zakres_d", 12, 2), N("zakres_g", 12, 2),
                   C("atrybut", 10), C("typ", 1), N("po_kropce", 1), L("slownik"), C("typ_sl", 2),
                   C("kod_slow", 3), L("mnemo")},
                  {O("NAZWA", "_PL(nazwa)"), O("KOD_DK", "kod_dk"), O("NAZWA_PL", "_PL(nazwa)")},
                  "_path_inst"));

    // ---- company context ----------------------------------------------------------------------
    {
        // The PRZEDS layout is assembled in steps: the leading fields, the address block, tax
        // numbers, five account groups, then dekl and data_rozp.
        std::vector<FieldDef> f{C("przeds", 5), C("skrot", 10), C("nazwa", 60),
                                C("nazwa_skr", 40)};
        add_address(f);
        f.push_back(C("nip", 13));
        f.push_back(C("regon", 14));
        // FieldDef keeps a const char* name, so the generated names are string literals that live
        // for the whole run. The loop interleaves them per account (konto1, data_o1, data_z1,
        // konto2, ...), not grouped by kind.
        static const char* const konto[] = {"konto1", "konto2", "konto3", "konto4", "konto5"};
        static const char* const data_o[] = {"data_o1", "data_o2", "data_o3", "data_o4",
                                             "data_o5"};
        static const char* const data_z[] = {"data_z1", "data_z2", "data_z3", "data_z4",
                                             "data_z5"};
        for (int i = 0; i < 5; ++i) {
            f.push_back(C(konto[i], 34));
            f.push_back(D(data_o[i]));
            f.push_back(D(data_z[i]));
        }
        f.push_back(C("dekl", 1));
        f.push_back(D("data_rozp"));
        v.push_back(T("PRZEDS", "przeds", "companies of the installation", std::move(f),
                      {O("PRZEDS", "przeds"), O("SKROT", "_PL(skrot)")}, "_path_inst"));
    }
    {
        // ZAKLAD passes no directory, so T() gives it "_path_firma", unlike PRZEDS.
        std::vector<FieldDef> f{C("przeds", 5), C("zaklad", 3), C("skrot", 10), C("nazwa", 60)};
        add_address(f);
        f.push_back(D("data_lobj"));
        f.push_back(D("data_lzak"));
        v.push_back(T("ZAKLAD", "zaklad", "branches of the company", std::move(f),
                      {O("ZAKLAD", "przeds + zaklad"), O("SKROT", "_PL(skrot)")}));
    }
    v.push_back(T("WLASNOSC", "wlasnosc", "owners (taxpayers) of a company, per year",
                  {C("przeds", 5), N("rok", 4), N("wybrany", 1), C("podatnik", 5)},
                  {O("PRZEDS_ROK", "przeds + STR(rok,4)")}, "_path_inst"));
    v.push_back(T("PODATNIK", "podatnik", "taxpayers (owners of the companies)",
                  {C("podatnik", 5), C("nazwa", 60), C("nazwisko", 30), C("imie", 20),
                   C("nip", 13), C("regon", 14), C("pesel", 11), D("data_ur")},
                  {O("PODATNIK", "podatnik")}, "_path_inst"));

    // ---- sales and fiscal tables (read by the fiscal-printer library) ----------------------------
    v.push_back(T("NAGLOWEK", "naglowek", "sales document headers",
                  {C("przeds", 5), C("zaklad", 3), C("dokument", 3), C("nr_dowodu", 20),
                   D("data"), C("odnosnik", 10), C("kodurzfisk", 6), L("od_brutta"),
                   C("nip_parag", 13), C("forma_plat", 20)},
                  {O("NR_DOW", "przeds + zaklad + dokument + nr_dowodu"),
                   O("ODNOSNIK", "przeds + zaklad + odnosnik"),
                   O("DATA", "przeds + zaklad + DTOS(data)"),
                   O("DOK_DATA", "przeds + zaklad + dokument + DTOS(data)"),
                   O("NUMER", "nr_dowodu"), O("DATA_ALL", "DTOS(data) + nr_dowodu"),
                   O("ODN", "odnosnik"), O("DATA_NR", "przeds + zaklad + DTOS(data) + nr_dowodu"),
                   O("PLATNOSC", "przeds + zaklad + forma_plat"),
                   O("RODZAJ", "dokument + DTOS(data)"),
                   O("URZFISK", "przeds + zaklad + kodurzfisk")},
                  "_path_firma", true));
    v.push_back(T("POZYCJE", "pozycje", "sales document lines",
                  {C("przeds", 5), C("zaklad", 3), C("odnosnik", 10), C("nr_poz", 5),
                   C("nr_poz_gl", 5), C("material", 15), N("magazyn", 3), C("vat_symbol", 2),
                   N("cena_pobon", 12, 2), N("cena_sp", 12, 2), N("ilosc", 12, 3),
                   N("il_analit", 12, 3), C("grupa", 3)},
                  {O("POZYCJA", "przeds + zaklad + odnosnik + nr_poz")}, "_path_firma", true));
    v.push_back(T("STAN_MAG", "stan_mag", "stock items",
                  {C("przeds", 5), C("zaklad", 3), C("typ_rek", 2), C("material", 15),
                   N("magazyn", 3), C("plu", 6), C("nazwa_fis", 40), C("nazwa", 40), C("jm", 3),
                   C("grupa", 3)},
                  {O("TOWAR", "_PL(przeds + zaklad + typ_rek + material + STR(magazyn,3))")},
                  "_path_firma", true));
    v.push_back(T("DOKUMENT", "dokument", "sales document kinds",
                  {C("przeds", 5), C("zaklad", 3), C("dokument", 3), C("nazwa", 30),
                   C("fiskalny", 1)},
                  {O("DOKUMENT", "przeds + zaklad + dokument")}, "_path_firma", true));
    v.push_back(T("FISK_SLO", "fisk_slo", "fiscal device dictionary (limits per device type)",
                  {C("kodslo", 10), C("nazwa", 30), N("maxplu", 6), N("maxnazwa", 3)},
                  {O("KODSLO", "kodslo")}, "_path_inst", true));
    v.push_back(T("FISK_URZ", "fisk_urz", "fiscal devices set up per company and branch",
                  {C("przeds", 5), C("zaklad", 3), C("kodurz", 6), C("eprom", 5), C("nazwa", 30),
                   N("maxplu", 6), N("maxnazwa", 3), N("maxnazopak", 3), C("rodz_wybie", 1)},
                  {O("URZADZ", "przeds + zaklad + kodurz"), O("KODURZ", "kodurz"),
                   O("NAZWA", "_PL(nazwa)"), O("ZAKL_NAZWA", "przeds + zaklad + _PL(nazwa)"),
                   O("MODEL", "przeds + zaklad + kodurz + eprom")},
                  "_path_inst", true));
    v.push_back(T("KOLE_URZ", "kole_urz", "data collectors set up per company and branch",
                  {C("przeds", 5), C("zaklad", 3), C("kodurz", 6), C("aplikacja", 20),
                   C("nazwa", 30)},
                  {O("URZADZ", "przeds + zaklad + kodurz")}, "_path_inst", true));
    v.push_back(T("KOLOR", "kolor", "user colour palettes of the screen kit (packed sets)",
                  {C("paleta", 10), C("tlo", 6), C("opis", 6), C("status", 6), C("przeglad", 6),
                   C("menu", 6), C("ostrzeg", 6), C("inform", 6), C("progres", 6), N("cien", 1),
                   N("ramki", 1)},
                  {O("PALETA", "paleta")}, "_path_inst"));

    // ---- work tables ----------------------------------------------------------------------------
    v.push_back(W("TMP_RSA", "RSA rows (benefits and breaks) of one employee and month",
                  {C("kod_s", 3), D("data_od"), D("data_do"), N("l_dni", 3), C("kod_c", 2),
                   N("kwota", 10, 2), C("rodz_um", 1), C("kod_tyt", 4)}));
    v.push_back(W("SKLADNIK", "RNA remuneration components of one employee",
                  {C("kod_kedu", 2), D("okres_od"), D("okres_do"), N("kwota", 15, 2)}));
    // The key writes _pl in lower case; this passes validate() because same() compares without
    // case, so it matches _PL in is_suite_key_function().
    v.push_back(W("SLOW_TMP", "employees of a group range in name order",
                  {C("nazwisko", 20), C("imie", 12), N("rekord", 7)},
                  {O("NAZWISKO", "_pl( nazwisko + imie )")}));
    {
        // W() has no guessed parameter, so the flag is set on the returned copy before it is
        // stored.
        TableDef t = W("IE_TMP", "node table of the XML builder",
                       {C("symbol", 20), C("rodzic", 6), C("typ", 1)});
        t.guessed = true;
        v.push_back(std::move(t));
    }

    // ---- personnel tables of the demo installation (named in BAZY_KD) --------------------------
    {
        // personnel_table() puts nr_prac (C 5) first and keys the single NR_PRAC order as "nr_prac
        // + STR(lp,2)". The table goes straight into the built-in list, not through
        // register_table(), so it is not validated here.
        TableDef t = personnel_table(
            "KDR_RODZ", "family members of the employees (ZCNA)",
            {N("lp", 2), C("nazwisko", 20), C("imie", 12), D("data_ur"), C("pesel", 11),
             C("plec", 1), C("pokrew", 3), C("dowod", 12), C("paszport", 12), L("niepelnosp"),
             L("wspolne"), D("data_zgl"), D("data_wyr")},
            "STR(lp,2)");
        t.guessed = true;
        v.push_back(std::move(t));
    }
    {
        TableDef t = personnel_table(
            "KDR_NAUC", "teacher work periods of the employees (RPA)",
            {D("data_od"), D("data_do"), C("wymiar", 3), L("karta"), C("uwagi", 30)},
            "DTOS(data_od)");
        t.guessed = true;
        v.push_back(std::move(t));
    }
    return v;
}

// Byte-wise upper case through unsigned char, so bytes above 127 never reach toupper as negative
// values.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Strips spaces and tabs from both ends only; inner blanks stay, and an all-blank input gives an
// empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Case-insensitive equality byte by byte, with no trimming: a length mismatch is false at once, so
// "nr_prac " never equals "NR_PRAC".
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Identifier rules for names and expression scanning: a letter or underscore starts a name, and
// later characters may also be digits.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A null or empty name fails, as does one longer than max or starting with a digit. With max 10,
// "nr_prac" passes, while "1abc" and "nazwisko_pr" (11 characters) fail.
bool valid_name(const char* n, size_t max) {
    if (!n || !*n) return false;
    std::string_view s(n);
    if (s.size() > max || !ident_start(s[0])) return false;
    return std::all_of(s.begin(), s.end(), ident_char);
}

// Tables added at run time (personnel tables of an installation).  A deque keeps the pointers
// that find_table() hands out valid while more are added.
std::mutex& registry_mutex() {
    // Function-local static, so it exists at first use whatever order static initialisation takes.
    // It guards only registry(), not the texts of personnel_table().
    static std::mutex m;
    return m;
}
std::deque<TableDef>& registry() {
    static std::deque<TableDef> r;
    return r;
}

}  // namespace

// ---- TableDef ---------------------------------------------------------------------------------

const FieldDef* TableDef::field(std::string_view n) const {
    // The pointer aims into this definition's fields vector and stays valid only while that vector
    // is unchanged.
    int i = field_index(n);
    return i < 0 ? nullptr : &fields[static_cast<size_t>(i)];
}

// Trims the argument but not the stored names and compares without case; the first match wins, and
// -1 means none.
int TableDef::field_index(std::string_view n) const {
    n = trim(n);
    for (size_t i = 0; i < fields.size(); ++i)
        if (same(fields[i].name, n)) return static_cast<int>(i);
    return -1;
}

// Orders are numbered from 1, and 0 means no such tag: for MAIN, " nazwisko" gives 2.
int TableDef::order_number(std::string_view tag) const {
    tag = trim(tag);
    for (size_t i = 0; i < orders.size(); ++i)
        if (same(orders[i].tag, tag)) return static_cast<int>(i) + 1;
    return 0;
}

// The starting 1 is the deletion-flag byte that begins every DBF record. KODY_NO gives 1 + 1 + 1 +
// 30 = 33.
size_t TableDef::record_length() const {
    size_t n = 1;
    for (const auto& f : fields) n += static_cast<size_t>(f.len);
    return n;
}

// ---- the catalogue ----------------------------------------------------------------------------

const std::vector<TableDef>& tables() {
    // Built once on first call, with thread-safe static initialisation, and never changed
    // afterwards, so pointers into it stay valid.
    static const std::vector<TableDef> all = build();
    return all;
}

// Search order is built-in names, then registered names, then built-in aliases, then registered
// aliases, so a name always beats an alias. "sl" finds SLOWNIK only by alias, and a blank or empty
// argument gives null.
const TableDef* find_table(std::string_view name) {
    name = trim(name);
    if (name.empty()) return nullptr;
    for (const auto& t : tables())
        if (same(t.name, name)) return &t;
    {
        // The lock covers only the registry scan; the built-in vector is immutable and is read
        // without it.
        std::lock_guard<std::mutex> lock(registry_mutex());
        for (const auto& t : registry())
            if (same(t.name, name)) return &t;
    }
    for (const auto& t : tables())
        if (same(t.alias, name)) return &t;
    std::lock_guard<std::mutex> lock(registry_mutex());
    for (const auto& t : registry())
        if (same(t.alias, name)) return &t;
    return nullptr;
}

// Returns a personnel-table definition without registering it. The alias and any composite key are
// copied into a static deque under a mutex of its own, so their pointers outlive the call. A null
// name gives an empty alias, while the name pointer itself stays null.
TableDef personnel_table(const char* name, const char* note, std::vector<FieldDef> fields,
                         const char* sub_key) {
    // The alias is the name in lower case; the texts must outlive the definition.
    static std::deque<std::string> texts;
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    std::string alias(name ? name : "");
    for (char& c : alias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    texts.push_back(std::move(alias));
    const char* alias_text = texts.back().c_str();
    const char* key = "nr_prac";
    // With "DTOS(data_od)" the key becomes "nr_prac + DTOS(data_od)"; a null or empty sub_key
    // leaves plain "nr_prac".
    if (sub_key && *sub_key) {
        texts.push_back(std::string("nr_prac + ") + sub_key);
        key = texts.back().c_str();
    }
    fields.insert(fields.begin(), C("nr_prac", 5));
    TableDef t{name, alias_text, note, false, std::move(fields), {O("NR_PRAC", key)}};
    t.dir = "_path_kadr";
    return t;
}

// Returns the validation text when there are problems, the duplicate-name message when the name is
// taken, and an empty string on success. Only names are compared with the existing tables; a
// clashing alias is not rejected.
std::string register_table(TableDef table) {
    std::string problems = validate(table);
    if (!problems.empty()) return problems;
    std::lock_guard<std::mutex> lock(registry_mutex());
    bool known = false;
    for (const auto& t : tables()) known = known || same(t.name, table.name);
    for (const auto& t : registry()) known = known || same(t.name, table.name);
    if (known) return std::string("table ") + table.name + " is already known\n";
    // The catalogue keeps its own copies of every text, so that a caller may build the
    // definition from temporary strings.
    static std::deque<std::string> texts;
    // Copies each non-null text into a static deque and repoints the field at the copy. The deque
    // is touched only while registry_mutex is held, and null pointers such as an absent cond stay
    // null.
    auto own = [](const char*& p) {
        if (p) {
            texts.emplace_back(p);
            p = texts.back().c_str();
        }
    };
    own(table.name);
    own(table.alias);
    own(table.note);
    own(table.dir);
    for (auto& f : table.fields) own(f.name);
    for (auto& o : table.orders) {
        own(o.tag);
        own(o.key);
        own(o.cond);
    }
    registry().push_back(std::move(table));
    return {};
}

// ---- expressions ------------------------------------------------------------------------------

ExprRefs expression_refs(std::string_view e) {
    // Splits an expression into called functions, alias prefixes and plain identifiers. A name
    // followed by "(" counts as a function and one followed by "->" as an alias, so
    // "main->nr_prac" records alias main and field nr_prac. Repeats are recorded again, and
    // keywords are not recognised.
    ExprRefs r;
    size_t i = 0;
    const size_t n = e.size();
    while (i < n) {
        char c = e[i];
        if (c == '"' || c == '\'') {  // string literal
            size_t j = e.find(c, i + 1);
            // An unclosed quote consumes the rest of the expression, so nothing after it is
            // reported.
            i = (j == std::string_view::npos) ? n : j + 1;
            continue;
        }
        if (c == '.') {  // .AND. .OR. .NOT. .T. .F. and decimals
            size_t j = i + 1;
            while (j < n && std::isalpha(static_cast<unsigned char>(e[j]))) ++j;
            // Requires at least one letter between the dots: ".AND." and ".T." are skipped whole,
            // while ".5" moves one step and the digit scan then takes the 5.
            if (j < n && e[j] == '.' && j > i + 1) {
                i = j + 1;
                continue;
            }
            ++i;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (std::isalnum(static_cast<unsigned char>(e[i])) || e[i] == '.')) ++i;
            continue;
        }
        if (ident_start(c)) {
            size_t j = i;
            while (j < n && ident_char(e[j])) ++j;
            std::string id(e.substr(i, j - i));
            size_t k = j;
            while (k < n && (e[k] == ' ' || e[k] == '\t')) ++k;
            // Blanks may stand between a name and "(", so "STR (x)" still counts STR as a
            // function.
            if (k < n && e[k] == '(')
                r.functions.push_back(id);
            else if (k + 1 < n && e[k] == '-' && e[k + 1] == '>')
                r.aliases.push_back(id);
            else
                r.fields.push_back(id);
            i = j;
            continue;
        }
        ++i;
    }
    return r;
}

// _PL is the one suite function allowed in keys beyond the runtime list; the match ignores case.
bool is_suite_key_function(std::string_view name) { return same(name, "_PL"); }

// Key expressions may call only these runtime functions, or _PL; any other call is reported by
// validate().
bool is_key_function(std::string_view name) {
    static const char* const runtime[] = {
        "STR",   "DTOS",  "UPPER", "LOWER", "SUBSTR", "LEFT",  "RIGHT", "DESCEND", "TRIM",
        "RTRIM", "LTRIM", "ALLTRIM", "PADR", "PADL",  "IIF",   "EMPTY", "DELETED", "VAL",
        "YEAR",  "MONTH", "DAY",   "CHR",   "ASC",    "SPACE", "REPLICATE", "STRZERO"};
    for (const char* f : runtime)
        if (same(f, name)) return true;
    return is_suite_key_function(name);
}

// ---- validation -------------------------------------------------------------------------------

std::string validate(const TableDef& t) {
    // Gathers every problem rather than stopping at the first, one line each prefixed by the table
    // name; an empty result means the definition passed.
    std::string out;
    const std::string tname = t.name ? t.name : "(unnamed)";
    auto bad = [&](const std::string& what) { out += tname + ": " + what + "\n"; };

    if (!valid_name(t.name, 10)) bad("table name is not a valid name of at most 10 characters");
    if (!t.alias || !valid_name(t.alias, 10)) bad("alias is not a valid name");
    if (!t.note || !*t.note) bad("no note");
    if (t.fields.empty()) bad("no fields");
    // A table with more than 255 fields is reported.
    if (t.fields.size() > 255) bad("more than 255 fields");

    std::set<std::string> names;
    for (const auto& f : t.fields) {
        std::string fname = f.name ? f.name : "";
        if (!valid_name(f.name, 10)) bad("field \"" + fname + "\": not a name of 1 to 10 characters");
        // Duplicates are found on upper-cased names, so "Kod" and "KOD" clash; an empty or null
        // name also counts toward duplicates.
        if (!names.insert(upper(fname)).second) bad("field " + fname + " appears twice");
        bool ok = true;
        switch (f.type) {
            case 'C': ok = f.len >= 1 && f.len <= 254 && f.dec == 0; break;
            case 'N':
            case 'F':
                // Decimals must leave at least two more positions: N 7.2 passes (2 <= 5), while N
                // 3.2 fails (2 > 1).
                ok = f.len >= 1 && f.len <= 20 && f.dec >= 0 &&
                     (f.dec == 0 || f.dec <= f.len - 2);
                break;
            case 'L': ok = f.len == 1 && f.dec == 0; break;
            case 'D': ok = f.len == 8 && f.dec == 0; break;
            case 'I': ok = f.len == 4 && f.dec == 0; break;
            // A memo field is accepted at width 4 or 10 only.
            case 'M': ok = (f.len == 4 || f.len == 10) && f.dec == 0; break;
            default:
                bad("field " + fname + ": unknown type '" + std::string(1, f.type) + "'");
                // continue skips the width check, so an unknown type yields one line, not two.
                continue;
        }
        if (!ok)
            bad("field " + fname + ": width " + std::to_string(f.len) + "." +
                std::to_string(f.dec) + " does not fit type " + std::string(1, f.type));
    }
    // record_length() includes the flag byte, so the fields together may take at most 65499 bytes.
    if (t.record_length() > 65500) bad("record longer than a DBF allows");

    std::set<std::string> tags;
    for (const auto& o : t.orders) {
        std::string tag = o.tag ? o.tag : "";
        if (!valid_name(o.tag, 10)) bad("order tag \"" + tag + "\": not a name of 1 to 10 characters");
        if (!tags.insert(upper(tag)).second) bad("order tag " + tag + " appears twice");
        // A null text means the part is absent (a condition is optional) and is skipped, while an
        // empty or blank text is reported.
        auto check_expr = [&](const char* text, const char* what) {
            if (!text) return;
            std::string_view e(text);
            if (trim(e).empty()) {
                bad("order " + tag + ": empty " + what);
                return;
            }
            // Counts parentheses outside quotes. A stray ")" drives depth to -1 and stops the
            // scan, so "STR(x))" is reported as unbalanced, as is an unclosed quote.
            int depth = 0;
            char quote = 0;
            for (char c : e) {
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '(') {
                    ++depth;
                } else if (c == ')' && --depth < 0) {
                    break;
                }
            }
            if (depth != 0 || quote) bad("order " + tag + ": unbalanced " + what);
            // Names are checked even when the balance check failed, so one expression may produce
            // several lines.
            ExprRefs refs = expression_refs(e);
            for (const auto& f : refs.functions)
                if (!is_key_function(f)) bad("order " + tag + ": " + what + " calls " + f + "()");
            // An alias prefix must be the table's own alias or name; any other table is reported.
            for (const auto& a : refs.aliases)
                if (!same(a, t.alias ? t.alias : "") && !same(a, tname))
                    bad("order " + tag + ": " + what + " names another alias " + a);
            // Every plain identifier must be a field of this table, including the field after an
            // alias arrow.
            for (const auto& f : refs.fields)
                if (t.field_index(f) < 0)
                    bad("order " + tag + ": " + what + " names " + f + ", not a field");
        };
        check_expr(o.key, "key");
        // Comes after check_expr, which returns at once on a null key, so a missing key gives
        // exactly this one line.
        if (!o.key) bad("order " + tag + ": no key");
        check_expr(o.cond, "condition");
    }
    return out;
}

// ---- the employee master's layout -------------------------------------------------------------

MainLayout main_layout() {
    // Takes MAIN from the built-in list, since names are searched there first. Without it, all
    // three counts stay zero.
    const TableDef* m = find_table("MAIN");
    MainLayout l{0, 0, 0};
    if (!m) return l;
    // main_const is the index of the first field whose name starts with "SL_" (case ignored), or
    // the field count when there is none. For the MAIN above, sl_dzial is field 15, so 15.
    l.main_const = static_cast<int>(m->fields.size());
    for (size_t i = 0; i < m->fields.size(); ++i)
        if (upper(m->fields[i].name).rfind("SL_", 0) == 0) {
            l.main_const = static_cast<int>(i);
            break;
        }
    // i_indeks is the index of the first order tagged "SL_..." and z_indeks counts such orders.
    // For MAIN, SL_DZIAL is order 5 of 7, so i_indeks is 5 and z_indeks is 2. With no such order,
    // i_indeks is the order count and z_indeks is 0.
    l.i_indeks = static_cast<int>(m->orders.size());
    for (size_t i = 0; i < m->orders.size(); ++i)
        if (upper(m->orders[i].tag).rfind("SL_", 0) == 0) {
            // Only the first match sets i_indeks; later SL_ orders just raise the count.
            if (l.z_indeks == 0) l.i_indeks = static_cast<int>(i);
            ++l.z_indeks;
        }
    return l;
}

}  // namespace suite
