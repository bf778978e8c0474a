// The receipt writer: WD_DRPARAG prints the fiscal receipt of the sales document the sales
// program has open, by writing the whole receipt into the receipt data file and having the
// family's communication program print it (command "4").
//
// The sales program has naglowek on the document header and pozycje on the document's line 1,
// with pozycje ordered on company + branch + document link + line number and stan_mag on the
// key form of company + branch + "11" + goods code + warehouse in 3.  stan_mag is opened through
// the table-set opener (and closed again) when the program has not opened it.
//
// Receipt data file "fisk\" [+ "MERA30\"] + process name + "i.df3" ("DF301") or "i.fp6"
// ("FP600"): 8-bit text, records of quoted fields separated by commas, each ended by CR LF except
// the file's last record:
//
//   record                  fields
//   header                  #Paragon#                      (not quoted)
//   goods, per line         kind, line number in 5, PLU, fiscal name, tax letter, unit price in
//                           grosze, quantity digits, their decimals, unit (FP600), value in
//                           grosze, "0" (FP600), "0" "0" "0" "0" (DF301)
//   tax number (NIP)        "5", nip_parag trimmed        (DF301; FP600 only for "MER30")
//   footer, per entry       "4", line code (FP600), text
//
//   kind: 1 sale line, 2 deposit line with a negative il_analit, 3 other deposit line.
//   Section 1 writes the numbered lines "    1", "    2", ... (deposit lines for a packaging
//   return); section 2 the stand-alone packaging lines ("    0", no main line, group "o"),
//   numbered again from 1.  Quantities are whole numbers of their smallest unit (sp_ilosc
//   decimals) with at most sp_ilosc trailing zeros dropped: 2.5 with 3 decimals is 25 and 1.
//   A quantity is written exactly as the document holds it, or the line is refused.
//   Prices are gross (a net price gets its VAT of one unit, rounded to grosze); the value is the
//   quantity times the price in grosze, rounded.  No sign is written in quantity or value.
//
// Decisions:
// - A document whose numbered lines have a gap (1, 2, 4) or a repeated number is refused
//   (error 1004, journal 8510) instead of printing the lines before the gap as the receipt.
// - A sale line with a negative quantity is refused (error 1004, journal 8510): the file has no
//   return line, and it would have printed as a sale.
// - A printer name length of 0 from MAX_PLU (no device record) is refused before the file is
//   made (error 1004, journal 8510) instead of printing every fiscal name empty.
// - Texts are put into fields with a double quote turned into an apostrophe and control
//   characters (CR, LF, ...) into blanks (quoted_field), so that no value can end its field or
//   record: the file format escapes nothing.
// - Without an open naglowek or pozycje there is no document: a message and -2.  A field that a
//   table lacks, or another runtime error, ends the receipt as a failure with its message.
// - sp_ilosc that is not a number counts as 3, the decimals of the quantity fields.
// - The packaging group "o" is compared without trailing blanks, whatever the field's width.
// - A number that does not fit its field (price in 12, quantity digits in 12, value in 13, line
//   number in 5) is refused with error 1004 naming the document and the line, instead of
//   sending the field filled with "*" as a printed receipt.
// - A quantity with more decimal places than sp_ilosc (2.5 with sp_ilosc 0) or one that rounds
//   to 0 (0, or 0.0004 with sp_ilosc 3) is refused with error 1004 naming the document and the
//   line, instead of sending a rounded quantity beside the value of the exact one (or an empty
//   quantity field).  A sale line and a deposit line alike.
// - A negative price (a return the file cannot carry) and a document without any goods line
//   (nothing to print) are refused with error 1004 naming the document.
#include <algorithm>
#include <cmath>

#include "common/api.h"
#include "common/fiscal.h"
#include "fiskwind.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace fiskal::win {
namespace {

const char kPrinterCode[] = "  1  1";

std::string number(double v, int width) {
    return xb::alltrim(xb::str(xb::Value::number(v, 0), width, 0));
}

void journal(const std::string& text) {
    fiskal::suite("RAPORT", {xb::Value(8510), xb::Value(text)});
}

// A quantity as the document holds it, without trailing zeros of its decimals ("2.5", "0").
std::string quantity_text(const xb::Value& v) {
    std::string text = xb::alltrim(xb::str(v));
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

void message(const xb::Value& lines) {
    fiskal::suite("KOM3", {lines, xb::Value(0), xb::Value(0), xb::Value(3)});
}

class ReceiptWriter {
  public:
    ReceiptWriter(xb::WorkArea& nag, xb::WorkArea& poz, xb::WorkArea& stan, const xb::Value& footer,
                  bool packaging_return, const xb::Value& variant)
        : nag_(nag),
          poz_(poz),
          stan_(stan),
          footer_(footer),
          packaging_return_(packaging_return),
          variant_(variant),
          symbol_(family_symbol()) {}

    // WD_PARPOZ: names, creates, writes and closes the file; true when every record was written.
    bool write(std::string& file_in);

  private:
    bool fp600_layout() const { return xb::contains(symbol_, "FP600"); }
    void fail(int code, const std::string& detail) {
        ok_ = false;
        xb::Args a{xb::Value(code), xb::Value(detail)};
        WDERRZAPIS(a);
    }
    void fail_file(int code) {
        xb::Args d{xb::Value(file_), xb::Value(xb::f_error())};
        fail(code, DOSERROPIS(d).as_text());
    }
    void refuse(const std::string& detail, const std::string& journal_text) {
        fail(1004, "Plik: \"" + file_ + "\" - " + detail);
        journal(journal_text);
    }
    // Writes a record; a short write is error `code`.
    void put(const std::string& record, int code) {
        if (xb::f_write(handle_, record) != (long long)record.size()) fail_file(code);
    }
    bool belongs_to_document() {
        return !poz_.eof() && poz_.get("odnosnik").as_text() == nag_.get("odnosnik").as_text() &&
               poz_.get("zaklad").as_text() == zkld_ && poz_.get("przeds").as_text() == przds_;
    }
    bool seek_goods();
    void goods(int kind, bool from_seek);
    // One goods record; "" after a refusal (a number too wide for its field).
    std::string goods_record(int kind, const std::string& plu, const std::string& name,
                             const std::string& tax, double gross, const std::string& unit);
    // The document and the line being written, for the texts of a refusal.
    std::string document() const { return "Dokument " + xb::alltrim(nag_.get("nr_dowodu").as_text()); }
    std::string line_name() const {
        return (packaging_section_ ? "pozycja opakowania " : "pozycja ") + number(line_no_, 5);
    }

    xb::WorkArea &nag_, &poz_, &stan_;
    const xb::Value& footer_;
    bool packaging_return_;
    xb::Value variant_;
    std::string symbol_;
    std::string przds_ = text_var("p_przds"), zkld_ = text_var("p_zkld");
    std::string file_;
    int handle_ = -1;
    bool ok_ = true;
    int line_no_ = 1;
    bool packaging_section_ = false;
    int goods_written_ = 0;
    double max_plu_ = 0, max_name_ = 0;
};

bool ReceiptWriter::seek_goods() {
    std::string key =
        przds_ + zkld_ + "11" + poz_.get("material").as_text() + xb::str(poz_.get("magazyn"), 3, 0);
    if (stan_.seek(fiskal::suite("_PL", {xb::Value(key)}))) return true;
    message(xb::Value("Nie znaleziono towaru w bazie STAN_MAG."));
    ok_ = false;
    return false;
}

// The goods procedure for the current pozycje record, from the seek of its goods item or (for
// a packaging line already sought) from step 2.
void ReceiptWriter::goods(int kind, bool from_seek) {
    if (from_seek && !seek_goods()) return;
    std::string plu = xb::alltrim(stan_.get("plu").as_text());
    if (xb::alltrim(stan_.get("nazwa_fis").as_text()).empty() || plu.empty()) {
        message(
            xb::Value::array({xb::Value("Towar: \"" + xb::alltrim(stan_.get("material").as_text()) +
                                        "\" nie ma wpisanego numeru PLU"),
                              xb::Value("lub nazwy fiskalnej w bazie STAN_MAG.")}));
        ok_ = false;
        return;
    }
    auto tax = std::make_shared<xb::Value>(poz_.get("vat_symbol"));
    xb::Args st{xb::Value(kPrinterCode)};
    fiskal::by_reference(st, 1, tax);
    if (!STAWKA_FIS(st).as_logical()) {
        refuse(cp852("Błąd przy konwersji stawki fiskalnej "), "Konwersja VAT - FAIL");
        return;
    }
    if (max_plu_ != 0 && max_plu_ < xb::val(plu).num()) {
        refuse("Przekroczony zakres PLU", "Przekroczony zakres PLU.");
        return;
    }
    double gross = poz_.get("cena_pobon").as_num();
    if (!nag_.get("od_brutta").as_logical()) {
        double rate = fiskal::suite("GETPROCPTU", {poz_.get("vat_symbol")}).as_num();
        gross += e_round(gross * rate / 100, 2);
    }
    if (e_round(gross * 100, 0) < 0) {
        refuse(document() + ", " + line_name() + ": ujemna cena (paragon nie ma pozycji zwrotu)",
               "Ujemna cena pozycji paragonu - FAIL.");
        return;
    }
    auto name = std::make_shared<xb::Value>(
        xb::alltrim(xb::left(stan_.get("nazwa_fis").as_text(), (long long)max_name_)));
    xb::Args cl;
    fiskal::by_reference(cl, 0, name);
    cl.at(1) = xb::Value(false);
    if (!CHANGELAT(cl).as_logical()) {
        refuse(cp852("Błąd przy konwersji nazwy fiskalnej"), "Kowersja LATIN - FAIL.");
        return;
    }
    if (kind == 1 && poz_.get("ilosc").as_num() < 0) {
        refuse("Ujemna ilosc w pozycji " + number(line_no_, 5) + " (paragon nie ma pozycji zwrotu)",
               "Ujemna ilosc pozycji paragonu - FAIL.");
        return;
    }
    std::string unit = fiskal::suite("JM_NAZWA", {stan_.get("jm")}).as_text();
    std::string record = goods_record(kind, plu, name->as_text(), tax->as_text(), gross, unit);
    if (!ok_) return;
    if (xb::f_write(handle_, record) == (long long)record.size()) {
        ++goods_written_;
        poz_.skip();
    } else {
        fail_file(1002);
    }
}

// WD_LIN_PAR: one goods record, CR LF included.
std::string ReceiptWriter::goods_record(int kind, const std::string& plu, const std::string& name,
                                        const std::string& tax, double gross,
                                        const std::string& unit) {
    const xb::Value* sp = xb::find_var("sp_ilosc");
    int decimals = sp && sp->is_number() ? std::clamp(int(sp->num()), 0, 9) : 3;
    double price = e_round(gross * 100, 0);
    double quantity =
        kind == 1 ? poz_.get("ilosc").as_num() : std::fabs(poz_.get("il_analit").as_num());
    double scaled = quantity * std::pow(10.0, decimals);
    double smallest = e_round(scaled, 0);
    // The quantity is written as it is or not at all: one with more decimal places than
    // sp_ilosc, or one that rounds to 0, would print a quantity that disagrees with the value.
    // (The tolerance covers the binary error of the product, far below one smallest unit.)
    if (smallest == 0 || std::fabs(scaled - smallest) > 1e-9 + 1e-14 * std::fabs(scaled)) {
        std::string shown = quantity_text(kind == 1 ? poz_.get("ilosc") : poz_.get("il_analit"));
        std::string places = std::to_string(decimals);
        if (smallest == 0)
            refuse(document() + ", " + line_name() + ": ilosc " + shown + " po zaokragleniu do " +
                       places + " miejsc po przecinku (sp_ilosc) wynosi 0",
                   "Zerowa ilosc pozycji paragonu - FAIL.");
        else
            refuse(document() + ", " + line_name() + ": ilosc " + shown +
                       " ma wiecej miejsc po przecinku niz " + places + " (sp_ilosc)",
                   "Ilosc pozycji paragonu poza sp_ilosc - FAIL.");
        return {};
    }
    double v = kind == 1 ? poz_.get("ilosc").as_num() : poz_.get("il_analit").as_num();
    double value = e_round(std::fabs(v * price), 0);
    // Every number must fit its field: a field of "*" is no number for the device.
    std::string line_text = xb::str(xb::Value(line_no_), 5);
    std::string price_text = number(price, 12);
    std::string digits = number(std::fabs(smallest), 12);
    std::string value_text = number(value, 13);
    for (const auto& [text, what] : {std::pair{line_text, "numer pozycji (5 znakow)"},
                                     std::pair{price_text, "cena w groszach (12 znakow)"},
                                     std::pair{digits, "ilosc (12 cyfr)"},
                                     std::pair{value_text, "wartosc w groszach (13 znakow)"}}) {
        if (text.find('*') == std::string::npos) continue;
        refuse(document() + ", " + line_name() + ": " + what + " - liczba nie miesci sie w polu",
               "Liczba pozycji paragonu poza polem - FAIL.");
        return {};
    }
    int places = decimals;
    for (int i = 1; i <= decimals; ++i) {
        if (xb::substr(digits, (long long)digits.size() - i + 1, 1) != "0") break;
        --places;
    }
    digits = xb::left(digits, (long long)digits.size() - decimals + places);

    bool fp600 = fp600_layout(), df301 = symbol_ == "DF301";
    std::vector<std::string> fields{number(kind, 1),
                                    line_text,
                                    plu,
                                    xb::alltrim(name),
                                    tax,
                                    price_text,
                                    digits,
                                    number(places, 1),
                                    fp600 ? xb::alltrim(xb::left(unit, 4)) : "",
                                    value_text,
                                    fp600 ? "0" : ""};
    for (int i = 0; i < 4; ++i) fields.push_back(df301 ? "0" : "");
    std::string record;
    for (const auto& f : fields)
        record += (record.empty() ? "\"" : ",\"") + fiskal::quoted_field(f) + "\"";
    return record + "\r\n";
}

bool ReceiptWriter::write(std::string& file_in) {
    if (symbol_ == "DF301")
        file_in = fiskal::suite("NAZWA_PROCESU").as_text() + "i.df3";
    else if (symbol_ == "FP600")
        file_in = fiskal::suite("NAZWA_PROCESU").as_text() + "i.fp6";
    file_ = file_in;

    auto plu = std::make_shared<xb::Value>(0), name = std::make_shared<xb::Value>(0);
    xb::Args limits{xb::Value(kPrinterCode)};
    fiskal::by_reference(limits, 1, plu);
    fiskal::by_reference(limits, 2, name);
    limits.at(3) = xb::Value();
    MAX_PLU(limits);
    max_plu_ = plu->as_num();
    max_name_ = name->as_num();
    if (!file_.empty() && max_name_ <= 0) {
        refuse(cp852("Drukarka nie ma długości nazwy fiskalnej (FISK_SLO)"),
               "Dlugosc nazwy fiskalnej 0 - FAIL.");
        return false;
    }

    std::string folder = std::string("fisk\\") + (is_mer30(variant_) ? "MERA30\\" : "");
    handle_ = xb::f_create(folder + file_);
    if (handle_ < 0) {
        fail_file(1004);
        return false;
    }
    const std::string header = "#Paragon#\r\n";
    if (xb::f_write(handle_, header) < (long long)header.size()) fail_file(1004);

    // Section 1: the numbered lines.
    while (ok_ && poz_.get("nr_poz").as_text() == xb::str(xb::Value(line_no_), 5) &&
           belongs_to_document()) {
        int kind = !packaging_return_ ? 1 : poz_.get("il_analit").as_num() < 0 ? 2 : 3;
        goods(kind, true);
        ++line_no_;
    }
    if (ok_ && belongs_to_document() && poz_.get("nr_poz").as_text() != "    0")
        refuse("Przerwana numeracja pozycji dokumentu (brak pozycji " + number(line_no_, 5) + ")",
               "Przerwana numeracja pozycji - FAIL.");

    // Section 2: the stand-alone packaging lines.
    line_no_ = 1;
    packaging_section_ = true;
    if (ok_ && poz_.seek(xb::Value(przds_ + zkld_ + nag_.get("odnosnik").as_text() + "    0"))) {
        while (ok_ && poz_.get("nr_poz").as_text() == "    0" && belongs_to_document()) {
            if (xb::val(poz_.get("nr_poz_gl").as_text()).num() != 0) {
                poz_.skip();
                continue;
            }
            if (!seek_goods()) {
                ++line_no_;
                break;
            }
            if (xb::rtrim(stan_.get("grupa").as_text()) != "o") {
                poz_.skip();
                continue;
            }
            goods(poz_.get("il_analit").as_num() < 0 ? 2 : 3, false);
            ++line_no_;
        }
    }

    if (ok_ && goods_written_ == 0)
        refuse(document() + ": brak pozycji towarowych do wydrukowania",
               "Paragon bez pozycji - FAIL.");

    // The buyer's tax number, then the footer records.
    size_t footer_entries = footer_.is_array() ? footer_.arr()->items.size() : 0;
    int nip_field = nag_.field_pos("nip_parag");
    if (ok_ && nip_field > 0 && nag_.get(nip_field - 1).is_text()) {
        std::string nip = xb::alltrim(nag_.get(nip_field - 1).text());
        if (!nip.empty() && (symbol_ != "FP600" || is_mer30(variant_)))
            put("\"5\",\"" + xb::alltrim(fiskal::quoted_field(nip)) + "\"" +
                    (footer_entries > 0 ? "\r\n" : ""),
                1002);
    }
    for (size_t i = 0; ok_ && i < footer_entries; ++i) {
        const xb::Value& entry = footer_.arr()->items[i];
        std::string record = "\"4\",\"";
        if (fp600_layout()) {
            const xb::Value& code = entry.is_array() ? entry.arr()->items.at(0) : entry;
            const xb::Value& text = entry.is_array() && entry.arr()->items.size() > 1
                                        ? entry.arr()->items[1]
                                        : xb::Value();
            record += number(xb::val(code.as_text()).num(), 2) + "\",\"" +
                      fiskal::quoted_field(text.as_text());
        } else {
            record += fiskal::quoted_field(entry.as_text());
        }
        put(record + "\"" + (i + 1 < footer_entries ? "\r\n" : ""), 1002);
    }
    xb::f_close(handle_);
    return ok_;
}

}  // namespace
}  // namespace fiskal::win

using namespace fiskal::win;

// WD_DRPARAG(lZwrOpak, eprdrelzab): prints the receipt of the open sales document; 0 when it
// was printed (in test mode: written and shown), -2 otherwise.  After a failed print that left
// END_TASM, the answer to "continue?" goes to the caller's memory variable wynik.
FISCAL_ENTRY(WD_DRPARAG) {
    xb::Frame frame;
    bool packaging_return = a[0].is_logical() && a[0].logical();
    xb::Value variant(fiskal::is_mer30(a[1]) ? "MER30" : "");
    std::string folder = std::string("FISK\\") + (fiskal::is_mer30(variant) ? "MERA30\\" : "");
    const std::string& symbol = family_symbol();

    xb::AreaGuard keep_selected;
    xb::WorkArea* nag = xb::find_area("naglowek");
    xb::WorkArea* poz = xb::find_area("pozycje");
    if (!nag || !nag->used() || !poz || !poz->used()) {
        message(xb::Value("Brak otwartego dokumentu sprzedax`y (NAGLOWEK, POZYCJE)."));
        return xb::Value(-2);
    }
    std::string file_in;
    bool ok = false;
    {
        OperationTables stock({"STAN_MAG"});
        if (!stock.ok()) return xb::Value(-2);
        try {
            xb::Args number{nag->get("nr_dowodu")};
            xb::Value footer = WD_FOOTLINE(number);
            ReceiptWriter writer(*nag, *poz, *xb::find_area("stan_mag"), footer, packaging_return,
                                 variant);
            ok = writer.write(file_in);
        } catch (const xb::Error& e) {
            message(xb::Value(std::string(e.what())));
            ok = false;
        }
    }
    if (!ok) return xb::Value(-2);

    if (fiskal::test_mode()) {
        fiskal::test_mode_message(
            {"Drukarka: " + (symbol == "FP600" ? std::string("ELZAB FP600/Omega") : symbol),
             "Wersja testowa bez uruchamiania drukarki fiskalnej", "Wydruk paragonu"},
            false);
        fiskal::suite("MK_VIEWER", {xb::Value(folder + file_in)});
        return xb::Value(0);
    }
    xb::Args run{xb::Value(command_line(xb::Value("4")) + " " + file_in), {}, {}, {}, {}, variant};
    ok = WD_RUNLINK(run).as_logical();
    if (!ok && xb::file_exists("END_TASM")) {
        xb::Args none;
        double error = FDERROR(none).as_num();
        if (symbol == "FP600" ? error == 109 : error < 1000) {
            xb::Value comments =
                xb::Value::array({xb::Value("W trakcie wydruku paragonu wysta`pil` bl`a`d."),
                                  xb::Value("Jes`li wynikna`l` z powodu skon`czenia sie` papieru"),
                                  xb::Value("w drukarce to po zal`ox`eniu nowej rolki mox`na"),
                                  xb::Value("dokon`czyc` wystawianie paragonu.")});
            xb::set_var("wynik",
                        fiskal::suite("DECYZJA", {xb::Value(false),
                                                  xb::Value("Czy chcesz kontynuowac` wydruk?"),
                                                  xb::Value(0), xb::Value(0), comments}));
        }
    }
    if (xb::file_exists(folder + file_in))
        fiskal::suite("E_FILEDELETE", {xb::Value(folder + file_in)});
    return xb::Value(ok ? 0 : -2);
}
