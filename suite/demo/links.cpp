// Demo data of the link editors: personnel items that name their field (so that the personnel
// picker lists them) in a table with one row per employee (MAIN_2, MAIN) and in one with
// several (KDR_RODZ), one of them coded through a dictionary; and form fields in use of each
// kind ("KS", "PL", "ZS", "PO"), among them the identity-document rows "03---3" and "03---4".
// The payroll items, the dictionaries tied to MAIN fields and the KEDUPLAC rows of two branches
// are written by the other parts.
#include <map>
#include <string>
#include <vector>

#include "demo.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

void write_links(const DemoContext& c) {
    c.append("BAZY_KD", {{{"kod_b", xb::Value(4)}, {"baza", xb::Value("MAIN_2")},
                          {"opis", DemoContext::pl("Dane osobowe")}, {"wiele", xb::Value(false)}},
                         {{"kod_b", xb::Value(5)}, {"baza", xb::Value("MAIN")},
                          {"opis", DemoContext::pl("Dane zatrudnienia")}, {"wiele", xb::Value(false)}}});
    auto item = [](const char* kod, int kod_b, const char* nazwa, const char* atrybut, const char* typ, int len,
                   const char* slow = "") {
        return Row{{"kod_dk", xb::Value(kod)},          {"kod_b", xb::Value(kod_b)},
                   {"nazwa", DemoContext::pl(nazwa)},   {"dlugosc", xb::Value(len)},
                   {"edycja", xb::Value(true)},         {"typ", xb::Value(typ)},
                   {"atrybut", xb::Value(atrybut)},     {"slownik", xb::Value(*slow != 0)},
                   {"kod_slow", xb::Value(slow)},       {"mnemo", xb::Value(false)}};
    };
    c.append("DANE_KD", {item("K01", 4, "Seria i numer dowodu osobistego", "dowod", "C", 12),
                         item("K02", 4, "Seria i numer paszportu", "paszport", "C", 12),
                         item("K03", 4, "Drugie imie`", "imie2", "C", 12),
                         item("K04", 5, "Dzial`", "sl_dzial", "C", 3, "D  "),
                         item("K05", 2, "Data zgl`oszenia czl`onka rodziny", "data_zgl", "D", 8),
                         item("K06", 2, "Data wyrejestrowania czl`onka rodziny", "data_wyr", "D", 8),
                         item("K07", 2, "Nazwisko czl`onka rodziny", "nazwisko", "C", 20)});
    auto field = [](const char* id, const char* rodzaj, const char* nazwa, int len) {
        return Row{{"id_pola", xb::Value(id)},         {"rodzaj", xb::Value(rodzaj)},
                   {"czy_pok", xb::Value(true)},       {"nazwa", DemoContext::pl(nazwa)},
                   {"dlugosc", xb::Value(len)},        {"typ", xb::Value("C ")}};
    };
    c.merge("KEDUDANE", "id_pola",
            {field("03---3", "KS", "Seria i numer dowodu osobistego", 9),
             field("03---4", "KS", "Seria i numer paszportu", 9),
             field("11-001", "KS", "Drugie imie` ubezpieczonego", 12),
             field("11-002", "KS", "Dzial` zatrudnienia", 20),
             field("11-003", "PL", "Wynagrodzenie zasadnicze", 10),
             field("11-004", "ZS", "Kod zestawu danych", 3),
             field("11-005", "PO", "Wynagrodzenie okresowe", 10)});
}

const DemoPart part(70, write_links);

}  // namespace
}  // namespace suite
