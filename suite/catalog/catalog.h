// The suite's data model: one catalogue of every table the programs, the stand-ins and the demo
// installation touch, with its fields (DBF layout: name, type, width, decimals) and its orders
// (tag, key expression in the runtime's expression language, FOR condition, unique flag).
//
// The table-set opener creates and indexes tables from it, the demo generator fills them, and
// the tests check fixtures against it.  Order numbers are positions in `orders` counted from 1,
// as the programs address them ("order 3 of NIEOBEC").
//
//     const suite::TableDef* t = suite::find_table("kedudane");
//     t->orders[0].key;           // "id_pola"
//     t->field("n_bazy")->len;    // 8
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace suite {

// One DBF field.  type: C text, N number, F float, L logical, D date, I 4-byte integer, M memo.
// Names are lower case (DBF stores them upper case; they compare without regard to case).
struct FieldDef {
    const char* name;
    char type;
    int len;
    int dec;
};

// One order (a tag of the table's compound index file).
struct OrderDef {
    const char* tag;         // tag name, at most 10 characters
    const char* key;         // key expression
    const char* cond;        // FOR condition, nullptr for none
    bool unique;
    bool descending;
};

// The directory variable that names where a table's file lives.
//   "_path_inst"  the installation directory (data shared by every company)
//   "_path_firma" the current company's data directory
//   "_path_plac"  the payroll directory, "_path_kadr" the HR directory
//   ""            the current directory (work tables, created under a process-unique name)
struct TableDef {
    const char* name;        // file base name, upper case ("KEDUDANE"); for a work table the
                             // alias in upper case (its file gets a process-unique name)
    const char* alias;       // work-area alias the table-set opener gives it
    const char* note;        // what it holds
    bool work_table;         // created and erased by the program run that uses it
    std::vector<FieldDef> fields;
    std::vector<OrderDef> orders;
    const char* dir = "_path_firma";
    // True when the structure is largely this catalogue's choice: the programs name few or none
    // of its fields (docs/data-model.md gives the reasons).
    bool guessed = false;

    const FieldDef* field(std::string_view name) const;     // case-insensitive; nullptr if none
    int field_index(std::string_view name) const;           // 0-based; -1 if none
    int order_number(std::string_view tag) const;           // 1-based; 0 if none
    size_t record_length() const;                           // deleted flag + field widths
};

// Every table of the catalogue, suite data first, then fiscal and kit tables, work tables and
// the example personnel tables.
const std::vector<TableDef>& tables();

// By name (or, failing that, by alias), case-insensitive, blanks around the name ignored; also
// finds tables added with register_table().  nullptr when unknown.
const TableDef* find_table(std::string_view name);

// Personnel tables "KDR_*" are data of the installation: BAZY_KD names them, DANE_KD names their
// fields.  personnel_table() builds the definition the suite gives every one of them: the
// employee number `nr_prac` (C5) first, then the given fields, and order 1 on `nr_prac`
// (followed by `sub_key` when given, for tables with several rows per employee), so that
// seeking or scoping an employee number works as the declaration writers expect.  The texts
// given are referred to, not copied; register_table() copies them.
TableDef personnel_table(const char* name, const char* note, std::vector<FieldDef> fields,
                         const char* sub_key = nullptr);

// Adds a table (a personnel table of an installation) to the catalogue for this process.
// Returns the problems found; the table is added only when the text is empty.  A name that is
// already in the catalogue is refused.
std::string register_table(TableDef table);

// Checks one definition: names (at most 10 characters, letters, digits and "_", unique), types
// and widths as a DBF allows them, tags, and that every key and condition refers only to fields
// of the table (bare or through its alias) and to functions that keys may use.  Returns one line
// per problem, empty when the definition is sound.
std::string validate(const TableDef& t);

// Functions that key and condition expressions may call: the runtime's own, and the suite's
// `_PL` (the key form of a text, from the support library).
bool is_key_function(std::string_view name);
bool is_suite_key_function(std::string_view name);   // the ones that are not the runtime's

// The identifiers an expression refers to, in order of appearance: functions (called names),
// aliases (before "->") and fields.  String literals and the logical operators are skipped.
struct ExprRefs {
    std::vector<std::string> functions;
    std::vector<std::string> aliases;
    std::vector<std::string> fields;
};
ExprRefs expression_refs(std::string_view expr);

// The employee master's layout as the suite's variables describe it: `main_const` standard
// fields come first, then the additional dictionary fields; the orders `i_indeks` + 1 to
// `i_indeks` + `z_indeks` are the dictionary orders, each named after its field ("SL_" + the
// dictionary's short name).
struct MainLayout {
    int main_const;
    int i_indeks;
    int z_indeks;
};
MainLayout main_layout();

}  // namespace suite
