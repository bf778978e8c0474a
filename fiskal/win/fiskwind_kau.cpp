// The deposit summary: WD_DRKAUCJE prints, on a printer of the Posnet family ("DF301"), the
// totals of returnable packaging taken back and issued on the sales documents of one fiscal
// device, by writing them into the deposit file and running command "13" of the communication
// program.  Other builds refuse with error 1007.
//
// The documents are the headers of naglowek (order 11: company + branch + device code) within
// the scope of the company, the branch and the device; a document kind (dokument, order 1)
// with fiskalny "1" counts its packaging lines numbered "    0" (quantity il_analit), one with
// "3" every line from "    1" on (quantity ilosc); lines of group "o" only (pozycje, order 1).
// Each amount is the quantity times cena_sp rounded to grosze; a quantity above 0 is issued
// (wydanie), any other taken back (przyjecie, the absolute amount).  The sales tables are opened
// through the table-set opener when the sales program has not opened them, and their orders,
// scopes and records are put back.
//
// Deposit file "fisk\" + process name + "k.df3", seven lines, each ended by CR LF:
//
//   #Kaucje#
//   zmiana=<shift, trimmed>
//   kasjer=<cashier, trimmed>
//   poczatek=<day, DTOC>
//   koniec=<the same day>
//   przyjecie=<taken back, in grosze>
//   wydanie=<issued, in grosze>
//
// Decisions:
// - The summary is of every document of the device still in the header table: the shift, the
//   cashier and the day are written into the file but select no documents, as the sales
//   programs rely on (the header table holds the day's documents).
// - Totals are rounded to whole grosze (0.29 gives 29).
// - A shift or cashier holding a CR or LF would start a line of its own: control characters
//   become blanks (one_line).
// - The group "o" is compared without trailing blanks, whatever the width of the field.
#include "common/api.h"
#include "common/fiscal.h"
#include "fiskwind.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace fiskal::win {
namespace {

struct Totals {
    double taken_back = 0, issued = 0;
};

std::string grosze(double total) {
    return xb::alltrim(xb::str(xb::Value::number(e_round(total * 100, 0), 0), 20, 0));
}

// Adds the packaging lines of the current header to the totals.
void add_document(xb::WorkArea& nag, xb::WorkArea& poz, xb::WorkArea& dok,
                  const std::string& company, Totals& t) {
    if (!dok.seek(xb::Value(company + nag.get("dokument").as_text()))) return;
    std::string kind = dok.get("fiskalny").as_text();
    std::string link = nag.get("odnosnik").as_text();
    bool packaging_lines = kind == "1", sale_lines = kind == "3";
    if (!packaging_lines && !sale_lines) return;
    if (!poz.seek(xb::Value(company + link + (packaging_lines ? "    0" : "    1")))) return;
    while (!poz.eof() && poz.get("odnosnik").as_text() == link) {
        std::string nr = poz.get("nr_poz").as_text();
        if (packaging_lines ? nr != "    0" : nr < "    1") break;
        if (xb::rtrim(poz.get("grupa").as_text()) == "o") {
            double quantity = poz.get(packaging_lines ? "il_analit" : "ilosc").as_num();
            double amount = e_round(quantity * poz.get("cena_sp").as_num(), 2);
            if (quantity > 0)
                t.issued += amount;
            else
                t.taken_back -= amount;
        }
        poz.skip();
    }
}

// Sums the deposits of the device's documents; the tables' states are put back.
Totals sum_deposits(const std::string& device) {
    std::string company = text_var("p_przds") + text_var("p_zkld");
    xb::AreaGuard keep_selected;
    xb::Value states = xb::Value::array();
    fiskal::suite("ZAP_OBSZAR", {states, xb::Value("NAGLOWEK"), xb::Value(11)});
    fiskal::suite("ZAP_OBSZAR", {states, xb::Value("POZYCJE"), xb::Value(1)});
    fiskal::suite("ZAP_OBSZAR", {states, xb::Value("DOKUMENT"), xb::Value(1)});
    xb::WorkArea& nag = *xb::find_area("naglowek");
    xb::WorkArea& poz = *xb::find_area("pozycje");
    xb::WorkArea& dok = *xb::find_area("dokument");
    xb::Value top = nag.scope(0), bottom = nag.scope(1);
    nag.set_scope(0, xb::Value(company + device));
    nag.set_scope(1, xb::Value(company + device));

    Totals t;
    long count = nag.key_count();
    if (count > 0) {
        xb::Value note = fiskal::suite("KOM4", {xb::Value("wyszukiwanie opakowan`...")});
        xb::Value bar = fiskal::suite("INITPROGRES");
        long taken = 0;
        nag.go_top();
        while (!nag.eof() && nag.get("kodurzfisk").as_text() == device &&
               nag.get("przeds").as_text() == text_var("p_przds") &&
               nag.get("zaklad").as_text() == text_var("p_zkld")) {
            fiskal::suite("GOPROGRES",
                          {xb::Value((long long)++taken), xb::Value((long long)count)});
            add_document(nag, poz, dok, company, t);
            nag.skip();
        }
        fiskal::suite("ZWIN", {bar});
        fiskal::suite("ZWIN", {note});
    }
    nag.set_scope(0, top);
    nag.set_scope(1, bottom);
    fiskal::suite("ODTW_OBSZAR", {states});
    return t;
}

// WD_KAUCJE: sums the deposits and writes the deposit file; true when it was written whole.
bool write_deposits(std::string& file_in, const xb::Value& device, const xb::Value& shift,
                    const xb::Value& cashier, const xb::Value& day) {
    Totals t;
    {
        OperationTables tables({"NAGLOWEK", "POZYCJE", "DOKUMENT"});
        if (!tables.ok()) return false;
        try {
            t = sum_deposits(fiskal::device_code(device));
        } catch (const xb::Error& e) {
            fiskal::suite("KOM3", {xb::Value(std::string(e.what())), xb::Value(0), xb::Value(0),
                                   xb::Value(3)});
            return false;
        }
    }

    std::string date = xb::dtoc(day.is_date() ? day.jd() : 0);
    const std::string lines[] = {"#Kaucje#",
                                 "zmiana=" + fiskal::one_line(xb::alltrim(shift.as_text())),
                                 "kasjer=" + fiskal::one_line(xb::alltrim(cashier.as_text())),
                                 "poczatek=" + date,
                                 "koniec=" + date,
                                 "przyjecie=" + grosze(t.taken_back),
                                 "wydanie=" + grosze(t.issued)};
    file_in = fiskal::suite("NAZWA_PROCESU").as_text() + "k.df3";
    auto file_error = [&] {
        xb::Args d{xb::Value(file_in), xb::Value(xb::f_error())};
        record_error(xb::Value(1002), DOSERROPIS(d), std::string(fiskal::kPrinterCode));
    };
    int h = xb::f_create("fisk\\" + file_in);
    if (h < 0) {
        file_error();
        return false;
    }
    bool ok = true;
    for (const auto& line : lines)
        if (xb::f_write(h, line + "\r\n") < (long long)line.size() + 2) {
            file_error();
            ok = false;
            break;
        }
    xb::f_close(h);
    return ok;
}

}  // namespace
}  // namespace fiskal::win

using namespace fiskal::win;

// WD_DRKAUCJE(ckodurzfis, zmiana, kasjer, ddzien): prints the deposit summary of a device; 0
// when it was printed (in test mode: written and shown), -2 otherwise.
FISCAL_ENTRY(WD_DRKAUCJE) {
    if (family_symbol() != "DF301") {
        record_error(xb::Value(1007), xb::Value("Funkcja przeznaczona dla drukrek THERMAX"),
                     std::string(fiskal::kPrinterCode));
        return xb::Value(-2);
    }
    std::string file_in;
    if (!write_deposits(file_in, a[0], a[1], a[2], a[3])) return xb::Value(-2);
    std::string path = "FISK\\" + file_in;
    if (fiskal::test_mode()) {
        fiskal::test_mode_message(
            {"Drukarka: " + family_symbol(), "Wersja testowa bez uruchamiania drukarki fiskalnej",
             "Wydruk dziennego podsumowania kaucji"},
            false);
        fiskal::suite("MK_VIEWER", {xb::Value(path)});
        return xb::Value(0);
    }
    xb::Args run{xb::Value(command_line(xb::Value("13")) + " " + file_in)};
    bool ok = WD_RUNLINK(run).as_logical();
    if (xb::file_exists(path)) fiskal::suite("E_FILEDELETE", {xb::Value(path)});
    return xb::Value(ok ? 0 : -2);
}
