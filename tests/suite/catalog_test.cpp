// The suite's data model: every definition is a valid DBF layout with sound keys, the keys and
// widths the programs rely on are there, and tables that link to each other agree on the width
// of the linking fields.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "suite/catalog/catalog.h"

namespace {

using suite::FieldDef;
using suite::OrderDef;
using suite::TableDef;

const TableDef& table(const char* name) {
    const TableDef* t = suite::find_table(name);
    if (!t) throw std::runtime_error(std::string("no table ") + name);
    return *t;
}

// ---- every definition ---------------------------------------------------------------------------

class EveryTable : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryTable, IsASoundDefinition) {
    const TableDef& t = table(GetParam().c_str());
    EXPECT_EQ(suite::validate(t), "");
    // The name is what the table-set opener is given; the alias is the name in lower case
    // (SLOWNIK opens as sl).
    std::string lower(t.name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::string(t.name) != "SLOWNIK") {
        EXPECT_EQ(lower, t.alias);
    }
    for (char c : std::string(t.name)) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
    for (const auto& f : t.fields)
        for (char c : std::string(f.name)) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
    // Work tables are created by the run under a process-unique name in the current directory.
    if (t.work_table) {
        EXPECT_STREQ(t.dir, "");
    } else {
        EXPECT_STRNE(t.dir, "");
    }
}

std::vector<std::string> all_names() {
    std::vector<std::string> v;
    for (const auto& t : suite::tables()) v.emplace_back(t.name);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Catalog, EveryTable, ::testing::ValuesIn(all_names()),
                         [](const auto& info) { return info.param; });

TEST(Catalog, NamesAndAliasesAreUnique) {
    std::set<std::string> names, aliases;
    for (const auto& t : suite::tables()) {
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        EXPECT_TRUE(aliases.insert(t.alias).second) << t.alias;
    }
}

TEST(Catalog, HoldsEveryTableTheProgramsName) {
    for (const char* n :
         {"KEDUFORM", "KEDUBLOK", "KEDUBXML", "KEDUDANE", "KEDUPLAC", "KEDU_OKR", "KEDUMAIN",
          "KEDUZAKL", "PPK_RAP",  "ZESTAWY",  "ZEST_DK",  "MAIN",     "MAIN_2",   "ARCHIW",
          "DANEPLAC", "DANE_WE",  "NIEOBEC",  "KODY_NO",  "CZAS_P",   "SLOWNIK",  "URLOPY",
          "BAZY_KD",  "DANE_KD",  "PRZEDS",   "ZAKLAD",   "WLASNOSC", "PODATNIK", "NAGLOWEK",
          "POZYCJE",  "STAN_MAG", "DOKUMENT", "FISK_SLO", "FISK_URZ", "KOLE_URZ", "KOLOR",
          "TMP_RSA",  "SKLADNIK", "SLOW_TMP", "IE_TMP"})
        EXPECT_NE(suite::find_table(n), nullptr) << n;
    for (const char* n : {"TMP_RSA", "SKLADNIK", "SLOW_TMP", "IE_TMP"})
        EXPECT_TRUE(table(n).work_table) << n;
    for (const char* n : {"MAIN", "KEDUDANE", "NAGLOWEK", "KDR_RODZ"})
        EXPECT_FALSE(table(n).work_table) << n;
}

// Every table name fits the source-table column of the form-field definitions, and every field
// name fits its field column, so that any table field can be linked to a form field.
TEST(Catalog, NamesFitTheFormFieldSourceColumns) {
    const TableDef& kd = table("KEDUDANE");
    const int n_bazy = kd.field("n_bazy")->len, n_pola = kd.field("n_pola")->len;
    for (const auto& t : suite::tables()) {
        if (t.work_table) continue;
        EXPECT_LE(static_cast<int>(std::string(t.name).size()), n_bazy) << t.name;
        for (const auto& f : t.fields)
            EXPECT_LE(static_cast<int>(std::string(f.name).size()), n_pola) << f.name;
    }
}

// ---- what the programs rely on ----------------------------------------------------------------

struct KeyCase {
    const char* table;
    int order;
    const char* key;
    const char* cond;
};

TEST(Catalog, KeysTheProgramsRelyOn) {
    const KeyCase cases[] = {
        {"KEDUFORM", 1, "zn_form + STR(kolej_blok,3)", nullptr},
        {"KEDUFORM", 2, "typ_form + STR(kolej_blok,3)", nullptr},
        {"KEDUBLOK", 1, "zn_blok", nullptr},
        {"KEDUBXML", 1, "zn_blok", nullptr},
        {"KEDUDANE", 1, "id_pola", nullptr},
        {"KEDUDANE", 5, "_PL(nazwa)", nullptr},
        {"KEDUPLAC", 2, "przeds + zaklad + kod_pl", nullptr},
        {"KEDUPLAC", 3, "przeds + zaklad + kod_kedu + kod_okr", nullptr},
        {"KEDU_OKR", 1, "kod_okr", nullptr},
        {"KEDU_OKR", 2, "_PL(nazwa_okr)", nullptr},
        {"KEDUMAIN", 1, "nr_prac", nullptr},
        {"KEDUZAKL", 1, "typ_plat + kod_plat", nullptr},
        {"MAIN", 1, "nr_prac", nullptr},
        {"MAIN", 2, "_PL(nazwisko + imie)", nullptr},
        {"MAIN_2", 1, "nr_prac", nullptr},
        {"ARCHIW", 1, "nr_prac + kod_danej", nullptr},
        {"DANEPLAC", 2, "kod", nullptr},
        {"NIEOBEC", 1, "nr_prac + DTOS(od)", nullptr},
        {"NIEOBEC", 3, "nr_prac + LEFT(DTOS(dat_wyp),6)", nullptr},
        {"CZAS_P", 1, "nr_prac + DTOS(data)", nullptr},
        {"SLOWNIK", 1, "kod", nullptr},
        {"SLOWNIK", 2, "UPPER(skrot)", "SUBSTR(kod,2,2) == \"  \""},
        {"URLOPY", 2, "kod_sl + rodzaj", nullptr},
        {"BAZY_KD", 1, "kod_b", nullptr},
        {"DANE_KD", 1, "_PL(nazwa)", nullptr},
        {"DANE_KD", 2, "kod_dk", nullptr},
        {"DANE_KD", 3, "_PL(nazwa)", nullptr},
        {"ZESTAWY", 1, "_PL(nazwa)", nullptr},
        {"ZESTAWY", 2, "kod_zs", nullptr},
        {"ZEST_DK", 1, "STR(kod_zs,2) + STR(np,3)", nullptr},
        {"ZEST_DK", 2, "kod_zs", nullptr},
        {"ZEST_DK", 3, "STR(kod_zs,2) + kod_dk", nullptr},
        {"PRZEDS", 1, "przeds", nullptr},
        {"ZAKLAD", 1, "przeds + zaklad", nullptr},
        {"WLASNOSC", 1, "przeds + STR(rok,4)", nullptr},
        {"PODATNIK", 1, "podatnik", nullptr},
        {"NAGLOWEK", 11, "przeds + zaklad + kodurzfisk", nullptr},
        {"POZYCJE", 1, "przeds + zaklad + odnosnik + nr_poz", nullptr},
        {"STAN_MAG", 1, "_PL(przeds + zaklad + typ_rek + material + STR(magazyn,3))", nullptr},
        {"DOKUMENT", 1, "przeds + zaklad + dokument", nullptr},
        {"FISK_URZ", 5, "przeds + zaklad + kodurz + eprom", nullptr},
        {"SLOW_TMP", 1, "_pl( nazwisko + imie )", nullptr},
        {"KDR_RODZ", 1, "nr_prac + STR(lp,2)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " order " + std::to_string(c.order));
        const TableDef& t = table(c.table);
        ASSERT_GE(static_cast<int>(t.orders.size()), c.order);
        const OrderDef& o = t.orders[static_cast<size_t>(c.order - 1)];
        EXPECT_STREQ(o.key, c.key);
        if (c.cond) {
            EXPECT_STREQ(o.cond, c.cond);
        } else {
            EXPECT_EQ(o.cond, nullptr);
        }
        // No index of the suite is unique: uniqueness is a rule the editors keep, and a unique
        // index would hide a live record behind a deleted one with the same key.
        EXPECT_FALSE(o.unique);
        EXPECT_FALSE(o.descending);
    }
    // Work tables without an index.
    for (const char* n : {"TMP_RSA", "SKLADNIK", "IE_TMP"}) EXPECT_TRUE(table(n).orders.empty());
}

struct FieldCase {
    const char* table;
    const char* field;
    char type;
    int len;
    int dec;
};

TEST(Catalog, FieldLayoutsTheProgramsFix) {
    const FieldCase cases[] = {
        {"KEDUFORM", "zn_form", 'C', 4, 0},   {"KEDUFORM", "kolej_blok", 'N', 3, 0},
        {"KEDUDANE", "id_pola", 'C', 6, 0},   {"KEDUDANE", "rodzaj", 'C', 2, 0},
        {"KEDUDANE", "n_bazy", 'C', 8, 0},    {"KEDUDANE", "n_pola", 'C', 10, 0},
        {"KEDUDANE", "kod_danej", 'C', 3, 0}, {"KEDUDANE", "kod_sl", 'C', 3, 0},
        {"KEDUDANE", "slownik", 'C', 2, 0},   {"KEDUDANE", "czy_pok", 'L', 1, 0},
        {"KEDUPLAC", "kod_okr", 'C', 2, 0},   {"KEDUPLAC", "kod_kedu", 'C', 2, 0},
        {"KEDUPLAC", "czy_kor", 'L', 1, 0},   {"KEDUPLAC", "rodz_kod", 'C', 1, 0},
        {"KEDU_OKR", "kod_okr", 'C', 2, 0},   {"KEDU_OKR", "nazwa_okr", 'C', 30, 0},
        {"MAIN", "nr_prac", 'C', 5, 0},       {"MAIN", "nazwisko", 'C', 20, 0},
        {"MAIN", "imie", 'C', 12, 0},         {"MAIN", "ppk", 'C', 1, 0},
        {"MAIN", "data_z_ppk", 'D', 8, 0},    {"MAIN", "data_r_ppk", 'D', 8, 0},
        {"SLOWNIK", "kod", 'C', 3, 0},        {"SLOWNIK", "wart", 'I', 4, 0},
        {"ZEST_DK", "kod_zs", 'N', 2, 0},     {"ZEST_DK", "np", 'N', 3, 0},
        {"ZESTAWY", "poziom_up", 'N', 1, 0},  {"POZYCJE", "nr_poz", 'C', 5, 0},
        {"IE_TMP", "rodzic", 'C', 6, 0},      {"PPK_RAP", "godz_proc", 'C', 8, 0},
        {"KEDUZAKL", "zgloszenie", 'C', 1, 0}, {"PRZEDS", "dekl", 'C', 1, 0},
        {"SLOW_TMP", "nazwisko", 'C', 20, 0}, {"SLOW_TMP", "imie", 'C', 12, 0},
        {"SLOW_TMP", "rekord", 'N', 7, 0},    {"SKLADNIK", "kod_kedu", 'C', 2, 0},
        {"SKLADNIK", "okres_od", 'D', 8, 0},  {"SKLADNIK", "okres_do", 'D', 8, 0},
        {"SKLADNIK", "kwota", 'N', 15, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "->" + c.field);
        const FieldDef* f = table(c.table).field(c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->len, c.len);
        EXPECT_EQ(f->dec, c.dec);
    }
}

TEST(Catalog, RsaWorkTableInItsOrder) {
    const FieldDef want[] = {{"kod_s", 'C', 3, 0},  {"data_od", 'D', 8, 0}, {"data_do", 'D', 8, 0},
                             {"l_dni", 'N', 3, 0},  {"kod_c", 'C', 2, 0},   {"kwota", 'N', 10, 2},
                             {"rodz_um", 'C', 1, 0}, {"kod_tyt", 'C', 4, 0}};
    const TableDef& t = table("tmp_rsa");
    ASSERT_EQ(t.fields.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_STREQ(t.fields[i].name, want[i].name);
        EXPECT_EQ(t.fields[i].type, want[i].type);
        EXPECT_EQ(t.fields[i].len, want[i].len);
        EXPECT_EQ(t.fields[i].dec, want[i].dec);
    }
}

// Fields that carry the same datum in several tables (the employee number, company and branch
// codes, ...) and fields that link one table to another have the same type and width.
TEST(Catalog, LinkedFieldsAgree) {
    struct Link {
        const char* t1;
        const char* f1;
        const char* t2;
        const char* f2;
    };
    const Link links[] = {
        {"KEDUPLAC", "kod_pl", "DANEPLAC", "kod"},     {"KEDUPLAC", "kod_okr", "KEDU_OKR", "kod_okr"},
        {"KEDUPLAC", "przeds", "PRZEDS", "przeds"},    {"KEDUPLAC", "zaklad", "ZAKLAD", "zaklad"},
        {"ZAKLAD", "przeds", "PRZEDS", "przeds"},      {"WLASNOSC", "przeds", "PRZEDS", "przeds"},
        {"WLASNOSC", "podatnik", "PODATNIK", "podatnik"},
        {"KEDUZAKL", "kod_plat", "PRZEDS", "przeds"},  {"KEDUZAKL", "kod_plat", "PODATNIK", "podatnik"},
        {"KEDUDANE", "kod_sl", "SLOWNIK", "kod"},      {"KEDUDANE", "kod_danej", "ARCHIW", "kod_danej"},
        {"KEDUDANE", "kod_danej", "DANE_KD", "kod_dk"}, {"KEDUDANE", "n_bazy", "BAZY_KD", "baza"},
        {"KEDUDANE", "n_pola", "DANE_KD", "atrybut"},  {"KEDUDANE", "n_bazy", "URLOPY", "n_bazy"},
        {"KEDUDANE", "n_pola", "URLOPY", "n_pola"},    {"KEDUDANE", "id_pola", "KEDUBXML", "id_pola"},
        {"KEDUDANE", "id_pola", "KEDUBLOK", "id_pola"}, {"KEDUFORM", "zn_blok", "KEDUBXML", "zn_blok"},
        {"KEDUFORM", "zn_blok", "KEDUBLOK", "zn_blok"}, {"KEDUBLOK", "blok_nazw", "KEDUBXML", "blok_nazw"},
        {"DANE_KD", "kod_slow", "SLOWNIK", "kod"},     {"DANE_KD", "kod_b", "BAZY_KD", "kod_b"},
        {"ZEST_DK", "kod_dk", "DANE_KD", "kod_dk"},    {"ZEST_DK", "kod_zs", "ZESTAWY", "kod_zs"},
        {"URLOPY", "kod_sl", "SLOWNIK", "kod"},        {"NIEOBEC", "zasilek", "SLOWNIK", "kod"},
        {"CZAS_P", "kod", "SLOWNIK", "kod"},           {"SKLADNIK", "kod_kedu", "KEDUPLAC", "kod_kedu"},
        {"TMP_RSA", "kwota", "NIEOBEC", "wartosc"},    {"TMP_RSA", "l_dni", "NIEOBEC", "l_dni"},
        {"SLOW_TMP", "nazwisko", "MAIN", "nazwisko"},  {"SLOW_TMP", "imie", "MAIN", "imie"},
        {"MAIN", "sl_dzial", "SLOWNIK", "kod"},        {"MAIN", "sl_stanow", "SLOWNIK", "kod"},
        {"KEDUMAIN", "old_pesel", "MAIN_2", "nr_pesel"}, {"KEDUMAIN", "old_nip", "MAIN_2", "nr_nip"},
        {"KEDUMAIN", "old_dow", "MAIN_2", "dowod"},    {"KEDUMAIN", "old_pasz", "MAIN_2", "paszport"},
        {"KEDUMAIN", "old_naz", "MAIN", "nazwisko"},   {"KEDUMAIN", "old_imie", "MAIN", "imie"},
        {"KEDUMAIN", "old_ur", "MAIN_2", "data_ur"},   {"KEDUZAKL", "dow_osob", "MAIN_2", "dowod"},
        {"KEDUZAKL", "old_dowod", "KEDUZAKL", "dow_osob"}, {"KEDUZAKL", "old_paszp", "KEDUZAKL", "paszport"},
        {"KEDUZAKL", "gus_gminy", "MAIN_2", "gus_gminy"}, {"KEDUZAKL", "kod_nfz", "SLOWNIK", "kod"},
        {"MAIN_2", "nr_nip", "PRZEDS", "nip"},         {"NAGLOWEK", "przeds", "PRZEDS", "przeds"},
        {"POZYCJE", "odnosnik", "NAGLOWEK", "odnosnik"}, {"POZYCJE", "material", "STAN_MAG", "material"},
        {"POZYCJE", "magazyn", "STAN_MAG", "magazyn"}, {"DOKUMENT", "dokument", "NAGLOWEK", "dokument"},
        {"FISK_URZ", "kodurz", "NAGLOWEK", "kodurzfisk"}, {"KOLE_URZ", "kodurz", "FISK_URZ", "kodurz"},
        {"FISK_URZ", "zaklad", "ZAKLAD", "zaklad"},
    };
    for (const auto& l : links) {
        SCOPED_TRACE(std::string(l.t1) + "->" + l.f1 + " / " + l.t2 + "->" + l.f2);
        const FieldDef* a = table(l.t1).field(l.f1);
        const FieldDef* b = table(l.t2).field(l.f2);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->type, b->type);
        EXPECT_EQ(a->len, b->len);
        EXPECT_EQ(a->dec, b->dec);
    }
    // The employee number has one form everywhere: 5 characters.
    for (const auto& t : suite::tables())
        if (const FieldDef* f = t.field("nr_prac")) {
            EXPECT_EQ(f->type, 'C') << t.name;
            EXPECT_EQ(f->len, 5) << t.name;
        }
}

// Every table that the declaration writers seek by employee number has an order on it first.
TEST(Catalog, EmployeeTablesAreKeyedByNumberFirst) {
    for (const char* n : {"MAIN", "MAIN_2", "KEDUMAIN", "ARCHIW", "NIEOBEC", "CZAS_P", "KDR_RODZ",
                          "KDR_NAUC"}) {
        const TableDef& t = table(n);
        ASSERT_FALSE(t.orders.empty()) << n;
        EXPECT_EQ(std::string(t.orders[0].key).rfind("nr_prac", 0), 0u) << n;
    }
}

TEST(Catalog, FindTable) {
    EXPECT_EQ(suite::find_table("kedudane"), suite::find_table("KEDUDANE"));
    EXPECT_EQ(suite::find_table(" Main_2 "), suite::find_table("MAIN_2"));
    ASSERT_NE(suite::find_table("sl"), nullptr);
    EXPECT_STREQ(suite::find_table("sl")->name, "SLOWNIK");
    EXPECT_STREQ(suite::find_table("SLOWNIK")->alias, "sl");
    EXPECT_EQ(suite::find_table("NOSUCH"), nullptr);
    EXPECT_EQ(suite::find_table(""), nullptr);
    EXPECT_EQ(suite::find_table("   "), nullptr);
    // A table name is found before an alias of the same spelling.
    EXPECT_STREQ(suite::find_table("main")->name, "MAIN");
    const TableDef& m = table("MAIN");
    EXPECT_EQ(m.order_number("nazwisko"), 2);
    EXPECT_EQ(m.order_number("NR_PSEUDO"), 5);
    EXPECT_EQ(m.order_number("nosuch"), 0);
    EXPECT_EQ(m.field_index("NR_PRAC"), 0);
    EXPECT_EQ(m.field("nosuch"), nullptr);
    EXPECT_EQ(table("TMP_RSA").record_length(), 1u + 3 + 8 + 8 + 3 + 2 + 10 + 1 + 4);
}

// The employee master: standard fields first, then one dictionary field per dictionary order,
// the order named after its field and keyed on it first.
TEST(Catalog, MainLayout) {
    const suite::MainLayout l = suite::main_layout();
    const TableDef& m = table("MAIN");
    EXPECT_EQ(l.main_const, m.field_index("sl_dzial"));
    EXPECT_EQ(l.i_indeks, m.order_number("SL_DZIAL") - 1);
    EXPECT_EQ(l.z_indeks, 2);
    ASSERT_EQ(static_cast<int>(m.orders.size()), l.i_indeks + l.z_indeks);
    const int code_len = table("SLOWNIK").field("kod")->len;
    for (int i = l.i_indeks; i < l.i_indeks + l.z_indeks; ++i) {
        const OrderDef& o = m.orders[static_cast<size_t>(i)];
        const FieldDef* f = m.field(o.tag);
        ASSERT_NE(f, nullptr) << o.tag;
        EXPECT_GE(m.field_index(o.tag), l.main_const);
        EXPECT_EQ(f->len, code_len);
        std::string key = o.key;
        EXPECT_EQ(key.rfind(f->name, 0), 0u) << key;
    }
    // The fields after the standard ones are exactly the dictionary fields.
    EXPECT_EQ(static_cast<int>(m.fields.size()) - l.main_const, l.z_indeks);
}

// ---- the checks themselves --------------------------------------------------------------------

TableDef sample() {
    return TableDef{"SAMPLE", "sample", "a table for the checks", false,
                    {{"nr_prac", 'C', 5, 0}, {"kwota", 'N', 10, 2}, {"data", 'D', 8, 0}},
                    {{"NR", "nr_prac + DTOS(data)", nullptr, false, false}}};
}

TEST(Validate, AcceptsTheSample) { EXPECT_EQ(suite::validate(sample()), ""); }

TEST(Validate, FindsEachKindOfFault) {
    struct Case {
        const char* what;
        void (*spoil)(TableDef&);
        const char* expect;
    };
    const Case cases[] = {
        {"long field name", [](TableDef& t) { t.fields[0].name = "nr_pracownika"; },
         "not a name of 1 to 10"},
        {"field name with a blank", [](TableDef& t) { t.fields[1].name = "kw ota"; },
         "not a name of 1 to 10"},
        {"empty field name", [](TableDef& t) { t.fields[1].name = ""; }, "not a name of 1 to 10"},
        {"duplicate field", [](TableDef& t) { t.fields[1].name = "NR_PRAC"; }, "appears twice"},
        {"unknown type", [](TableDef& t) { t.fields[1].type = 'X'; }, "unknown type"},
        {"text of 0", [](TableDef& t) { t.fields[0].len = 0; }, "does not fit type C"},
        {"text too long", [](TableDef& t) { t.fields[0].len = 300; }, "does not fit type C"},
        {"text with decimals", [](TableDef& t) { t.fields[0].dec = 1; }, "does not fit type C"},
        {"no room for decimals", [](TableDef& t) { t.fields[1].dec = 9; }, "does not fit type N"},
        {"number too wide", [](TableDef& t) { t.fields[1].len = 21; }, "does not fit type N"},
        {"date of 10", [](TableDef& t) { t.fields[2].len = 10; }, "does not fit type D"},
        {"logical of 2", [](TableDef& t) { t.fields[2] = {"ok", 'L', 2, 0}; }, "does not fit type L"},
        {"integer of 2", [](TableDef& t) { t.fields[2] = {"ile", 'I', 2, 0}; }, "does not fit type I"},
        {"long table name", [](TableDef& t) { t.name = "SAMPLE_TABLE"; }, "table name"},
        {"no fields", [](TableDef& t) { t.fields.clear(); t.orders.clear(); }, "no fields"},
        {"long tag", [](TableDef& t) { t.orders[0].tag = "NR_AND_DATE"; }, "order tag"},
        {"duplicate tag",
         [](TableDef& t) { t.orders.push_back({"nr", "nr_prac", nullptr, false, false}); },
         "appears twice"},
        {"key names no field", [](TableDef& t) { t.orders[0].key = "nr_prac + nazwisko"; },
         "names nazwisko, not a field"},
        {"key calls a user function", [](TableDef& t) { t.orders[0].key = "DAJ(nr_prac)"; },
         "calls DAJ()"},
        {"key reaches another table", [](TableDef& t) { t.orders[0].key = "main->nr_prac"; },
         "another alias main"},
        {"unbalanced key", [](TableDef& t) { t.orders[0].key = "STR(kwota,10"; }, "unbalanced"},
        {"open string", [](TableDef& t) { t.orders[0].key = "nr_prac + \"x"; }, "unbalanced"},
        {"empty key", [](TableDef& t) { t.orders[0].key = " "; }, "empty key"},
        {"no key", [](TableDef& t) { t.orders[0].key = nullptr; }, "no key"},
        {"condition names no field",
         [](TableDef& t) { t.orders[0].cond = "status > 0"; }, "condition names status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableDef t = sample();
        c.spoil(t);
        const std::string got = suite::validate(t);
        EXPECT_NE(got.find(c.expect), std::string::npos) << got;
    }
}

TEST(Validate, AcceptsOwnAliasAndLiterals) {
    TableDef t = sample();
    t.orders[0].key = "sample->nr_prac + IIF(kwota > 0, \"a(b\", 'c)d') + STR(kwota, 10, 2)";
    t.orders[0].cond = "!EMPTY(data) .AND. kwota >= 1.5 .OR. .T.";
    EXPECT_EQ(suite::validate(t), "");
}

TEST(ExpressionRefs, SplitsFunctionsAliasesAndFields) {
    const auto r = suite::expression_refs(
        "_PL(nazwisko + imie) + main->nr_prac + \"txt id\" + STR (np, 3) .AND. .NOT. x1 == 2.5");
    EXPECT_EQ(r.functions, (std::vector<std::string>{"_PL", "STR"}));
    EXPECT_EQ(r.aliases, (std::vector<std::string>{"main"}));
    EXPECT_EQ(r.fields, (std::vector<std::string>{"nazwisko", "imie", "nr_prac", "np", "x1"}));
    EXPECT_TRUE(suite::is_key_function("dtos"));
    EXPECT_TRUE(suite::is_key_function("_pl"));
    EXPECT_TRUE(suite::is_suite_key_function("_PL"));
    EXPECT_FALSE(suite::is_suite_key_function("STR"));
    EXPECT_FALSE(suite::is_key_function("DAJ"));
}

// Every suite function that a key of the catalogue calls is one a key may call; the keys of the
// catalogue use none besides _PL.
TEST(Catalog, KeysCallOnlyKnownFunctions) {
    std::set<std::string> suite_fns;
    for (const auto& t : suite::tables())
        for (const auto& o : t.orders)
            for (const char* e : {o.key, o.cond}) {
                if (!e) continue;
                for (const auto& f : suite::expression_refs(e).functions) {
                    EXPECT_TRUE(suite::is_key_function(f)) << t.name << ": " << f;
                    if (suite::is_suite_key_function(f)) {
                        std::string u = f;
                        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                        suite_fns.insert(u);
                    }
                }
            }
    EXPECT_EQ(suite_fns, (std::set<std::string>{"_PL"}));
}

// ---- personnel tables of an installation --------------------------------------------------------

TEST(PersonnelTables, BuiltWithTheEmployeeNumberFirst) {
    TableDef t = suite::personnel_table("KDR_SZKOL", "trainings",
                                        {{"data_od", 'D', 8, 0}, {"temat", 'C', 40, 0}},
                                        "DTOS(data_od)");
    EXPECT_STREQ(t.alias, "kdr_szkol");
    ASSERT_EQ(t.fields.size(), 3u);
    EXPECT_STREQ(t.fields[0].name, "nr_prac");
    EXPECT_EQ(t.fields[0].len, 5);
    ASSERT_EQ(t.orders.size(), 1u);
    EXPECT_STREQ(t.orders[0].key, "nr_prac + DTOS(data_od)");
    EXPECT_EQ(suite::validate(t), "");
    TableDef plain = suite::personnel_table("KDR_BADAN", "medical checks", {{"data", 'D', 8, 0}});
    EXPECT_STREQ(plain.orders[0].key, "nr_prac");
}

TEST(PersonnelTables, RegisteredOnceAndFound) {
    EXPECT_EQ(suite::find_table("KDR_KURS"), nullptr);
    EXPECT_EQ(suite::register_table(
                  suite::personnel_table("KDR_KURS", "courses", {{"kurs", 'C', 30, 0}})),
              "");
    const TableDef* t = suite::find_table("kdr_kurs");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "KDR_KURS");
    // A second registration of the name, or of a name of the fixed catalogue, is refused.
    EXPECT_NE(suite::register_table(
                  suite::personnel_table("KDR_KURS", "courses", {{"kurs", 'C', 30, 0}})),
              "");
    EXPECT_NE(suite::register_table(
                  suite::personnel_table("KDR_RODZ", "family", {{"imie", 'C', 12, 0}})),
              "");
    // A broken definition is refused with its problems and not added.
    const std::string why = suite::register_table(
        suite::personnel_table("KDR_ZLE", "broken", {{"nr_prac", 'C', 5, 0}}));
    EXPECT_NE(why.find("appears twice"), std::string::npos) << why;
    EXPECT_EQ(suite::find_table("KDR_ZLE"), nullptr);
    // Pointers handed out stay valid while more tables are added.
    // The names are temporaries: the catalogue keeps its own copies.
    for (int i = 0; i < 50; ++i) {
        const std::string name = "KDR_T" + std::to_string(i);
        EXPECT_EQ(suite::register_table(
                      suite::personnel_table(name.c_str(), "filler", {{"x", 'C', 1, 0}})),
                  "");
    }
    EXPECT_STREQ(suite::find_table("kdr_t7")->name, "KDR_T7");
    EXPECT_STREQ(t->name, "KDR_KURS");
    EXPECT_EQ(suite::find_table("KDR_KURS"), t);
}

}  // namespace

// ---- the description of the data model --------------------------------------------------------


namespace {

std::string type_text(const suite::FieldDef& f) {
    switch (f.type) {
        case 'D': return "D8";
        case 'L': return "L1";
        case 'I': return "I4";
        default: break;
    }
    std::string s(1, f.type);
    s += std::to_string(f.len);
    if (f.dec) s += "." + std::to_string(f.dec);
    return s;
}

// docs/data-model.md describes every table of the catalogue with its fields and orders as they
// are defined.
TEST(DataModelDoc, DescribesTheCatalogue) {
    std::ifstream in(std::string(XB_SOURCE_DIR) + "/docs/data-model.md");
    ASSERT_TRUE(in) << "docs/data-model.md is missing";
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string doc = ss.str();
    for (const auto& t : suite::tables()) {
        SCOPED_TRACE(t.name);
        const std::string head = std::string("\n### ") + t.name + "\n";
        const size_t at = doc.find(head);
        ASSERT_NE(at, std::string::npos);
        const size_t end = doc.find("\n### ", at + head.size());
        const std::string part = doc.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (const auto& f : t.fields)
            EXPECT_NE(part.find(std::string("`") + f.name + "` | " + type_text(f) + " |"),
                      std::string::npos)
                << f.name;
        for (size_t i = 0; i < t.orders.size(); ++i) {
            const auto& o = t.orders[i];
            EXPECT_NE(part.find("| " + std::to_string(i + 1) + " | " + o.tag + " | `" + o.key + "` |"),
                      std::string::npos)
                << o.tag;
        }
    }
}

}  // namespace
