// The receipt writer (WD_DRPARAG) against the simulator: the receipt data file it hands the
// communication program (golden files per family), prices, quantities, packaging, limits, the
// refusals, test mode and a failed print.
#include <cmath>
#include <functional>

#include "sales_fixture.h"
#include "xb/stdfn.h"

namespace fistest {
namespace {

xb::Value t(const std::string& s) {
    return xb::Value(s);
}
using Fields = std::vector<std::string>;

// The records of a receipt data file, each split into its fields (quotes dropped).
std::vector<Fields> records(const std::string& file) {
    std::vector<Fields> out;
    // Skips the header line; everything after its CR LF is taken as records separated by CR LF.
    // The last record may lack a line end.
    size_t p = file.find("\r\n") + 2;  // after the header
    while (p < file.size()) {
        size_t end = file.find("\r\n", p);
        std::string rec = file.substr(p, end == std::string::npos ? std::string::npos : end - p);
        Fields f;
        for (size_t q = 0; q < rec.size();) {
            // A field closes at the next quote-comma-quote. For "5","123-456-32-18": q=0 finds it
            // at 2 and gives "5"; q=4 finds none, closes at 18 and gives the 13 digits; q=20 ends
            // the loop. A quote-comma-quote inside data would split a field, so
            // DataCannotBreakARecord checks that data never writes one.
            size_t close = rec.find("\",\"", q + 1);
            // The last field ends at its closing quote, the record's final character; an empty
            // last field "" gives an empty string.
            if (close == std::string::npos) close = rec.size() - 1;
            f.push_back(rec.substr(q + 1, close - q - 1));
            q = close + 2;
        }
        out.push_back(f);
        // A trailing CR LF ends the loop through p == size instead, so both file endings give the
        // same records.
        if (end == std::string::npos) break;
        p = end + 2;
    }
    return out;
}

// Each test writes a shop, positions on FV/12 through print() and reads back what the simulator
// received through received() and records().
class ReceiptTest : public FiscalTest {
  protected:
    // Sets the fourth element of every build's DF_PARPORT array to 2, installs both families'
    // simulators in FISK, then defines the cashier and the footer lines the receipts end with.
    void SetUp() override {
        FiscalTest::SetUp();
        declare_sales_program(dir_);
        install("FISK", "POSNETDR.EXE");
        install("FISK", "ELZABDR.EXE");
        for (const Library* b : builds())
            b->call(
                "DF_PARPORT",
                {xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(2)})});
        // The cashier and the footers the sales program defined.
        posnet().call("DWDEFPOS", {xb::Value(1), xb::Value(7), t("JAN")});
        // The Posnet footer packs its lines at 40 characters each. DataCannotBreakARecord reads a
        // footer record of that width back.
        posnet().call("DWDEFFOOTE",
                      {t(xb::padr("DZIEKUJEMY ZA ZAKUPY", 40) + "ZAPRASZAMY PONOWNIE")});
        elzab().call("CWDEFPOS", {xb::Value(1), xb::Value(7), t("JAN")});
        elzab().call("CWDEFFOOTE", {t(" 6171805 0 " + xb::padr("", 32) + xb::padr("", 32) +
                                      "  PROMOCJA TYGODNIA  ")});
    }
    // Puts the fourth DF_PARPORT element back to 1 for every build, undoing SetUp.
    void TearDown() override {
        for (const Library* b : builds())
            b->call(
                "DF_PARPORT",
                {xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(1)})});
        FiscalTest::TearDown();
    }
    // Writes the shop, opens and positions the tables, prints FV/12 with the build.
    xb::Value print(const Library& b, const Shop& shop,
                    std::initializer_list<xb::Value> args = {}) {
        // The tables are closed before write_shop rewrites them, then reopened and positioned.
        // EXPECT rather than ASSERT lets the call still run and return its result.
        xb::close_all_areas();
        write_shop(dir_, shop);
        EXPECT_TRUE(open_sales_tables());
        EXPECT_TRUE(position_on("FV/12"));
        xb::Args a(args);
        // The extra arguments are passed as given: in these tests a logical first (true for the
        // packaging return) and a variant such as "MER30" second.
        return b.call("WD_DRPARAG", a);
    }
    // The receipt data file the simulator received in its last run in a folder.
    std::string received(const std::string& folder = "FISK") const {
        // The simulator's copy is named COMMSIM.<number of runs>.<last argument of the last run>,
        // that argument being the receipt file's name. It gives "" when nothing ran.
        auto r = runs(folder);
        if (r.empty()) return "";
        return xbtest::read_file(
            path(folder + "/COMMSIM." + std::to_string(r.size()) + "." + r.back().back()));
    }
    std::string log(const char* name) const {
        return xbtest::read_file(path(std::string("FISK/") + name));
    }
    std::string receipt_name(const char* ext) const {
        // The receipt file is named after the process, e.g. that name plus "i.df3" for the DF30
        // build.
        return xb::call("NAZWA_PROCESU").as_text() + ext;
    }
};

TEST_F(ReceiptTest, PosnetReceiptFile) {
    EXPECT_EQ(xb::canonical(print(df30(), example_shop())), "N:0");
    auto r = runs("FISK");
    ASSERT_EQ(r.size(), 1u);
    // One run of command 4 whose last argument is the receipt file.
    EXPECT_EQ(r[0], (std::vector<std::string>{"POSNETDR.EXE", "4", "1", "9600", "1",
                                              receipt_name("i.df3")}));
    expect_golden("receipt_df301.df3", received());
    // After a normal run the file is gone; in test mode (see
    // TestModeFailedPrintsAndBuildsWithoutAFamily) it is kept.
    EXPECT_FALSE(std::filesystem::exists(path("FISK/" + receipt_name("i.df3"))))
        << "deleted after the run";
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ReceiptTest, ElzabReceiptFile) {
    EXPECT_EQ(xb::canonical(print(fp60(), example_shop())), "N:0");
    expect_golden("receipt_fp600.fp6", received());
    // The tax number only for the variant "MER30", from FISK\MERA30.
    install("FISK/MERA30", "ELZABDR.EXE");
    // The second argument "MER30" sends the run to the FISK/MERA30 copy of the program.
    EXPECT_EQ(xb::canonical(print(fp60(), example_shop(), {xb::Value(false), t("MER30")})), "N:0");
    std::vector<Fields> recs = records(received("FISK/MERA30"));
    // Record 5 (the sixth) is the tax-number record, kind 5.
    ASSERT_EQ(recs.size(), 10u);
    EXPECT_EQ(recs[5], (Fields{"5", "123-456-32-18"}));
}

TEST_F(ReceiptTest, PricesQuantitiesAndPackaging) {
    Shop shop = example_shop();
    auto& lines = shop.documents[0].lines;
    // Keeps the first four lines; six goods lines numbered 1 to 6 follow.
    lines.resize(4);  // the packaging lines only
    struct Row {
        double net, ilosc;
        const char* vat;
        Fields expected;  // tax letter, price, quantity digits, decimals, value
    } rows[] = {
        {10.00, 1, "23", {"A", "1230", "1", "0", "1230"}},
        {0.99, 1, "8", {"B", "107", "1", "0", "107"}},
        {3.40, 2.5, "0", {"D", "340", "25", "1", "850"}},
        {1.00, 10, "5", {"C", "105", "10", "0", "1050"}},
        {2.00, 0.005, "23", {"A", "246", "5", "3", "1"}},
        {1.00, 1.234, "ZW", {"E", "100", "1234", "3", "123"}},
    };
    // Worked rows: net 2.00 at 23% gives a gross price of 246 grosze. A quantity of 0.005 is
    // written as digits 5 with 3 decimals, and the value 246 × 0.005 = 1.23 rounds to 1. Net 0.99
    // at 8% is 1.0692, i.e. 107.
    int nr = 1;
    for (const auto& row : rows)
        lines.push_back({xb::str(xb::Value(nr++), 5), "     ", "M1", 1, row.vat, row.net, 0,
                         row.ilosc, 0, "t"});
    EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:0");
    std::vector<Fields> recs = records(received());
    ASSERT_EQ(recs.size(), 6u + 2 + 1 + 3);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        // Fields 4 to 7 and 9 are compared; field 8 is not.
        EXPECT_EQ((Fields{recs[i][4], recs[i][5], recs[i][6], recs[i][7], recs[i][9]}),
                  rows[i].expected);
    }
    // The packaging lines: numbered from 1, kind 3 for an issue and 2 for a return.
    EXPECT_EQ((Fields(recs[6].begin(), recs[6].begin() + 10)),
              (Fields{"3", "    1", "901", "BUTELKA ZWROTNA", "E", "50", "2", "0", "", "100"}));
    EXPECT_EQ((Fields(recs[7].begin(), recs[7].begin() + 10)),
              (Fields{"2", "    2", "902", "SKRZYNKA", "E", "800", "1", "0", "", "800"}));

    // Gross prices are taken as they are; with no decimals of quantity a whole quantity is
    // written whole.
    shop.documents[0].od_brutta = true;
    // Quantities are rounded up to whole numbers on all lines except those numbered "    0". With
    // sp_ilosc 0 they are then written with no decimals: 2.5 becomes 3, so 340 × 3 = 1020.
    for (auto& l : lines)
        if (l.nr_poz != "    0") l.ilosc = std::ceil(l.ilosc);
    // sp_ilosc is global and keeps this value into the next print. It is set back to 3 before the
    // packaging return.
    xb::set_var("sp_ilosc", xb::Value(0));
    EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:0");
    recs = records(received());
    // With od_brutta the 10.00 is written as 1000, with no 23% added.
    EXPECT_EQ((Fields{recs[0][5], recs[0][6], recs[0][7]}), (Fields{"1000", "1", "0"}));
    EXPECT_EQ((Fields{recs[2][5], recs[2][6], recs[2][7], recs[2][9]}),
              (Fields{"340", "3", "0", "1020"}));

    // A packaging return: every numbered line is a deposit line, its kind by the sign.
    xb::set_var("sp_ilosc", xb::Value(3));
    shop = example_shop();
    // With true as first argument every numbered line becomes a deposit line. A negative il_analit
    // gives kind 2 and a positive one kind 3, with the quantity written without its sign.
    shop.documents[0].lines[4].il_analit = -2;
    shop.documents[0].lines[5].il_analit = 2;
    shop.documents[0].lines[6].il_analit = 1;
    EXPECT_EQ(xb::canonical(print(df30(), shop, {xb::Value(true)})), "N:0");
    recs = records(received());
    // -2 gives kind 2, quantity 2 and value 2 × 1230 = 2460. The next line gives kind 3 with 2 ×
    // 107 = 214.
    EXPECT_EQ((Fields{recs[0][0], recs[0][6], recs[0][9]}), (Fields{"2", "2", "2460"}));
    EXPECT_EQ((Fields{recs[1][0], recs[1][6], recs[1][9]}), (Fields{"3", "2", "214"}));
}

TEST_F(ReceiptTest, TheFileEndsAsItsLastRecordSays) {
    // The Elzab family with no footer lines: the tax number ends the file (variant MER30)...
    elzab().call("CWDEFFOOTE", {t(" 0 0 0 0 0")});
    install("FISK/MERA30", "ELZABDR.EXE");
    // An empty first argument with the variant still picks the MERA30 sub-folder.
    EXPECT_EQ(xb::canonical(print(fp60(), example_shop(), {{}, t("MER30")})), "N:0");
    std::string file = received("FISK/MERA30");
    // Exactly the 19 characters of the tax-number record: no CR LF follows it.
    EXPECT_EQ(file.substr(file.size() - 19), "\"5\",\"123-456-32-18\"");
    // ... or the last goods record with its line end.
    EXPECT_EQ(xb::canonical(print(fp60(), example_shop())), "N:0");
    file = received();
    // The last goods record ends with an empty field and CR LF.
    EXPECT_EQ(file.substr(file.size() - 6), "\",\"\"\r\n");
    // A header table without nip_parag writes no tax number and no error.
    Shop shop = example_shop();
    shop.header_has_nip = false;
    EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:0");
    // Without nip_parag the record after the goods is of kind 4, not the tax number's kind 5.
    EXPECT_EQ(records(received())[5][0], "4");
}

TEST_F(ReceiptTest, RefusedReceiptsAreNotPrinted) {
    struct Row {
        const char* what;
        std::function<void(Shop&)> change;
        std::string detail;   // of error 1004 in the log ("" none)
        std::string journal;  // event 8510 ("" none)
        std::string message;  // shown ("" none)
    } rows[] = {
        {"a gap in the line numbers", [](Shop& s) { s.documents[0].lines[6].nr_poz = "    4"; },
         "Przerwana numeracja pozycji dokumentu (brak pozycji 3)",
         "Przerwana numeracja pozycji - FAIL.", ""},
        {"a repeated line number", [](Shop& s) { s.documents[0].lines[6].nr_poz = "    2"; },
         "Przerwana numeracja pozycji dokumentu (brak pozycji 3)",
         "Przerwana numeracja pozycji - FAIL.", ""},
        {"a negative quantity", [](Shop& s) { s.documents[0].lines[5].ilosc = -6; },
         "Ujemna ilosc w pozycji 2 (paragon nie ma pozycji zwrotu)",
         "Ujemna ilosc pozycji paragonu - FAIL.", ""},
        {"no name length for the printer", [](Shop& s) { s.device_record = false; },
         cp852("Drukarka nie ma długości nazwy fiskalnej (FISK_SLO)"),
         "Dlugosc nazwy fiskalnej 0 - FAIL.", ""},
        {"a PLU above the limit",
         [](Shop& s) {
             s.max_plu = 2000;
             s.stock[1].plu = "2001";
         },
         "Przekroczony zakres PLU", "Przekroczony zakres PLU.", ""},
        {"a VAT symbol without a tax letter", [](Shop& s) { s.documents[0].lines[4].vat = "7"; },
         cp852("Błąd przy konwersji stawki fiskalnej"), "Konwersja VAT - FAIL", ""},
        {"goods not in stock", [](Shop& s) { s.documents[0].lines[5].material = "NONE"; }, "", "",
         "Nie znaleziono towaru w bazie STAN_MAG."},
        {"goods without a fiscal name", [](Shop& s) { s.stock[2].nazwa_fis = " "; }, "", "",
         "Towar: \"M3\" nie ma wpisanego numeru PLU | lub nazwy fiskalnej w bazie STAN_MAG."},
        // Numbers that do not fit their fields: never a field of "*".
        {"a value too wide for its 13 characters",
         [](Shop& s) {
             // 10000 × 99999999.99 is about 10^12 złoty, or 14 digits in grosze before any VAT:
             // more than the 13-character field.
             s.documents[0].lines[4].ilosc = 10000;
             s.documents[0].lines[4].cena_pobon = 99999999.99;
         },
         "Dokument FV/12, pozycja 1: wartosc w groszach (13 znakow) - liczba nie miesci sie w polu",
         "Liczba pozycji paragonu poza polem - FAIL.", ""},
        {"a packaging value too wide",
         [](Shop& s) {
             // A packaging quantity of -9999999 times 99999999.99 overflows the same 13-character
             // value field.
             s.documents[0].lines[2].il_analit = -9999999;
             s.documents[0].lines[2].cena_pobon = 99999999.99;
         },
         "Dokument FV/12, pozycja opakowania 2: wartosc w groszach (13 znakow) - liczba nie miesci "
         "sie w polu",
         "Liczba pozycji paragonu poza polem - FAIL.", ""},
        {"a negative price", [](Shop& s) { s.documents[0].lines[5].cena_pobon = -2; },
         "Dokument FV/12, pozycja 2: ujemna cena (paragon nie ma pozycji zwrotu)",
         "Ujemna cena pozycji paragonu - FAIL.", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Shop shop = example_shop();
        r.change(shop);
        // Each row starts with no error log, journal or messages, so the checks see only this
        // row's output.
        std::filesystem::remove(path("FISK/ERRORZOV.DF3"));
        std::filesystem::remove(path("DZIENNIK.TXT"));
        g_messages.clear();
        // "N:-2" is the refusal result; the program must not have run.
        EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:-2");
        EXPECT_TRUE(runs("FISK").empty()) << "nothing printed";
        if (!r.detail.empty()) {
            EXPECT_NE(
                log("ERRORZOV.DF3")
                    .find("#1004:" + cp852("Błąd zapisu pozycji paragonu do pliku pomocniczego") +
                          ";Plik: \"" + receipt_name("i.df3") + "\" - " + r.detail),
                std::string::npos)
                << log("ERRORZOV.DF3");
        }
        if (!r.journal.empty()) {
            EXPECT_NE(journal().find(" 8510 " + r.journal + "\r\n"), std::string::npos);
        }
        // Only rows naming a message may show one, and exactly that one.
        EXPECT_EQ(g_messages, r.message.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{r.message});
    }
    // A PLU at the limit is printed.
    Shop shop = example_shop();
    // The PLU limit is inclusive: 2000 with max_plu 2000 prints.
    shop.max_plu = 2000;
    shop.stock[1].plu = "2000";
    EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:0");

    // Quantity digits beyond 12 (8 digits and 5 decimals) are refused too.
    shop = example_shop();
    // 99999999 with 5 decimals needs 8 + 5 = 13 digits, one more than the 12 allowed.
    shop.documents[0].lines[5].ilosc = 99999999;
    xb::set_var("sp_ilosc", xb::Value(5));
    std::filesystem::remove(path("FISK/ERRORZOV.DF3"));
    std::filesystem::remove(path("FISK/COMMSIM.LOG"));
    EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:-2");
    EXPECT_TRUE(runs("FISK").empty());
    EXPECT_NE(log("ERRORZOV.DF3").find("Dokument FV/12, pozycja 2: ilosc (12 cyfr) - liczba nie miesci sie w polu"),
              std::string::npos)
        << log("ERRORZOV.DF3");
    // With 4 decimals the same quantity fits: printed.
    xb::set_var("sp_ilosc", xb::Value(4));
    // With 4 decimals, 8 + 4 = 12 digits fit.
    EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:0");
    std::vector<Fields> recs = records(received());
    // Whole quantities are written with 0 decimals whatever sp_ilosc allows. The value is 99999999
    // × 107 = 10699999893 grosze.
    EXPECT_EQ((Fields{recs[1][6], recs[1][7], recs[1][9]}), (Fields{"99999999", "0", "10699999893"}));
    // sp_ilosc is global: back to 3, the value the other tests start from.
    xb::set_var("sp_ilosc", xb::Value(3));
}

// A quantity is written exactly as the document holds it, or the line is refused like other bad
// lines: more decimal places than sp_ilosc, or a quantity that rounds to 0.
TEST_F(ReceiptTest, AQuantityThatCannotBeWrittenAsItIsIsRefused) {
    const std::string refused_places = "Ilosc pozycji paragonu poza sp_ilosc - FAIL.";
    const std::string refused_zero = "Zerowa ilosc pozycji paragonu - FAIL.";
    struct Row {
        const char* what;
        int sp_ilosc;
        std::function<void(Shop&)> change;
        std::string detail;   // of error 1004 ("" printed)
        std::string journal;  // event 8510
        Fields written;       // printed: quantity digits, decimals, value of line 3
    } rows[] = {
        {"2.5 with sp_ilosc 0", 0, [](Shop&) {},
         "Dokument FV/12, pozycja 3: ilosc 2.5 ma wiecej miejsc po przecinku niz 0 (sp_ilosc)",
         refused_places, {}},
        {"0.125 with sp_ilosc 2", 2, [](Shop& s) { s.documents[0].lines[6].ilosc = 0.125; },
         "Dokument FV/12, pozycja 3: ilosc 0.125 ma wiecej miejsc po przecinku niz 2 (sp_ilosc)",
         refused_places, {}},
        {"a quantity of 0", 3, [](Shop& s) { s.documents[0].lines[6].ilosc = 0; },
         "Dokument FV/12, pozycja 3: ilosc 0 po zaokragleniu do 3 miejsc po przecinku (sp_ilosc) wynosi 0",
         refused_zero, {}},
        {"0.004 with sp_ilosc 2", 2, [](Shop& s) { s.documents[0].lines[6].ilosc = 0.004; },
         "Dokument FV/12, pozycja 3: ilosc 0.004 po zaokragleniu do 2 miejsc po przecinku (sp_ilosc) wynosi 0",
         refused_zero, {}},
        {"a packaging line of 1.5 with sp_ilosc 0", 0,
         [](Shop& s) {
             // The goods quantity is made whole so that only the packaging line's -1.5 breaks the
             // rule.
             s.documents[0].lines[6].ilosc = 3;
             s.documents[0].lines[2].il_analit = -1.5;
         },
         "Dokument FV/12, pozycja opakowania 2: ilosc -1.5 ma wiecej miejsc po przecinku niz 0 (sp_ilosc)",
         refused_places, {}},
        {"2.5 with sp_ilosc 1", 1, [](Shop&) {}, "", "", {"25", "1", "850"}},
        {"2.5 with sp_ilosc 3", 3, [](Shop&) {}, "", "", {"25", "1", "850"}},
    };
    // The two last rows show that the decimals written are the fewest the quantity needs: 2.5 is
    // "25" with 1 decimal under both sp_ilosc 1 and 3.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Shop shop = example_shop();
        r.change(shop);
        xb::set_var("sp_ilosc", xb::Value(r.sp_ilosc));
        std::filesystem::remove(path("FISK/ERRORZOV.DF3"));
        std::filesystem::remove(path("FISK/COMMSIM.LOG"));
        std::filesystem::remove(path("DZIENNIK.TXT"));
        // An empty detail marks a row that prints. Its quantity fields are checked and the refusal
        // checks are skipped.
        if (r.detail.empty()) {
            EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:0");
            std::vector<Fields> recs = records(received());
            // Guards the recs[2] access below.
            ASSERT_GE(recs.size(), 3u);
            EXPECT_EQ((Fields{recs[2][6], recs[2][7], recs[2][9]}), r.written);
            continue;
        }
        EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:-2");
        EXPECT_TRUE(runs("FISK").empty()) << "nothing sent";
        EXPECT_NE(log("ERRORZOV.DF3")
                      .find("#1004:" + cp852("Błąd zapisu pozycji paragonu do pliku pomocniczego") +
                            ";Plik: \"" + receipt_name("i.df3") + "\" - " + r.detail),
                  std::string::npos)
            << log("ERRORZOV.DF3");
        EXPECT_NE(journal().find(" 8510 " + r.journal + "\r\n"), std::string::npos);
    }
    // Restores the global sp_ilosc. No row, refused or printed, may show a message.
    xb::set_var("sp_ilosc", xb::Value(3));
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ReceiptTest, ADocumentWithoutGoodsIsNotPrinted) {
    // Only the packaging of a main line and a bag that is no packaging: nothing to print.
    Shop shop = example_shop();
    auto& lines = shop.documents[0].lines;
    // One main line's packaging and a bag that is not packaging are kept, leaving no goods line to
    // print.
    lines = {lines[0], lines[3]};
    // Does what print() does but with ASSERT and no write between calls, so both builds run
    // against the same open, positioned tables.
    xb::close_all_areas();
    write_shop(dir_, shop);
    ASSERT_TRUE(open_sales_tables());
    xb::WorkArea* nag = xb::find_area("naglowek");
    xb::WorkArea* poz = xb::find_area("pozycje");
    nag->set_order(std::string_view("NUMER"));
    ASSERT_TRUE(nag->seek(xb::Value(xb::padr("FV/12", 20))));
    poz->set_order(1);
    // The lines table is sought by company, branch and the ten-digit document number of FV/12.
    ASSERT_TRUE(poz->seek(xb::Value(std::string(kCompany) + kBranch + "0000000012")));
    // Both families refuse the document, each writing its own error log (ERRORZOV.DF3 and
    // ERRORZOV.FP6).
    for (const Library* b : {&df30(), &fp60()}) {
        EXPECT_EQ(xb::canonical(b->call("WD_DRPARAG")), "N:-2");
        EXPECT_TRUE(runs("FISK").empty()) << "nothing printed";
    }
    EXPECT_NE(log("ERRORZOV.DF3").find("Plik: \"" + receipt_name("i.df3") +
                                       "\" - Dokument FV/12: brak pozycji towarowych do wydrukowania"),
              std::string::npos)
        << log("ERRORZOV.DF3");
    EXPECT_NE(log("ERRORZOV.FP6").find("Dokument FV/12: brak pozycji towarowych"), std::string::npos);
    EXPECT_NE(journal().find(" 8510 Paragon bez pozycji - FAIL.\r\n"), std::string::npos);
}

TEST_F(ReceiptTest, DataCannotBreakARecord) {
    Shop shop = example_shop();
    shop.stock[0].nazwa_fis = "MLEKO \"LACIATE\",\"0\"";
    shop.documents[0].nip = "12\"3\r\n";
    posnet().call("DWDEFFOOTE", {t(xb::padr("LINIA \"1\"\r\nX", 40) + "LINIA 2")});
    EXPECT_EQ(xb::canonical(print(df30(), shop)), "N:0");
    std::vector<Fields> recs = records(received());
    ASSERT_EQ(recs.size(), 9u);
    // Double quotes in data become single quotes, so the name stays one field and the record keeps
    // its 15 fields.
    EXPECT_EQ(recs[0][3], "MLEKO 'LACIATE','0'");
    EXPECT_EQ(recs[0].size(), 15u);
    // The tax number's quotes become single quotes and its CR LF leaves nothing behind.
    EXPECT_EQ(recs[5], (Fields{"5", "12'3"}));
    // Inside a footer line each of CR and LF becomes a space, keeping the 40-character width.
    EXPECT_EQ(recs[7], (Fields{"4", xb::padr("LINIA '1'  X", 40)}));
}

TEST_F(ReceiptTest, TestModeFailedPrintsAndBuildsWithoutAFamily) {
    ScopedFunction viewer("MK_VIEWER", [](xb::Args& a) {
        g_messages.push_back("viewer " + a[0].as_text());
        return xb::Value();
    });
    // Test mode: written, shown and kept; nothing runs; the journal says so.
    xbtest::write_file(path("DEBUGWIN"), "");
    // With a DEBUGWIN file present the receipt is written and shown through MK_VIEWER, but no
    // program runs.
    EXPECT_EQ(xb::canonical(print(df30(), example_shop())), "N:0");
    EXPECT_TRUE(runs("FISK").empty());
    EXPECT_TRUE(std::filesystem::exists(path("FISK/" + receipt_name("i.df3"))));
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{"Drukarka: DF301 | Wersja testowa bez uruchamiania "
                                        "drukarki fiskalnej | Wydruk paragonu",
                                        "viewer FISK\\" + receipt_name("i.df3")}));
    EXPECT_NE(
        journal().find(
            " 8527 Wersja testowa (DEBUGWIN), bez drukarki: Drukarka: DF301 / Wydruk paragonu"),
        std::string::npos);
    std::filesystem::remove(path("DEBUGWIN"));

    // A failed print: the file is deleted; with END_TASM and a device error below 1000 the
    // sales program is asked whether to continue, and gets the answer in wynik.
    xbtest::write_file(path("FISK/COMMSIM.SCN"),
                       "4 error #109:Brak papieru;wymien rolke\n4 file ../END_TASM\n");
    // The question is answered yes. a[0] holds the default, which the recorded message shows as
    // false.
    ScopedFunction decision("DECYZJA", [](xb::Args& a) {
        g_messages.push_back("question " + a[1].as_text() + " default " + xb::canonical(a[0]));
        return xb::Value(true);
    });
    // Declared beforehand so that wynik is seen to be set by the print, not left from elsewhere.
    xb::declare_private("wynik", xb::Value("?"));
    g_messages.clear();
    EXPECT_EQ(xb::canonical(print(df30(), example_shop())), "N:-2");
    EXPECT_FALSE(std::filesystem::exists(path("FISK/" + receipt_name("i.df3"))));
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{"question Czy chcesz kontynuowac` wydruk? default L:.F."}));
    EXPECT_EQ(xb::canonical(xb::get_var("wynik")), "L:.T.");
    // The Elzab family asks only after its error 109.
    xbtest::write_file(path("FISK/COMMSIM.SCN"), "4 error #110:Inny;blad\n4 file ../END_TASM\n");
    // After error 110 the Elzab build asks nothing and the print still fails.
    g_messages.clear();
    EXPECT_EQ(xb::canonical(print(fp60(), example_shop())), "N:-2");
    EXPECT_TRUE(g_messages.empty());
    // The question is decided on the run's own error also when the error log cannot be written.
    elzab().call("CW_ERRWPR", {xb::Value(0), t(""), t("")});
    std::filesystem::remove(path("FISK/ERRORZOV.FP6"));
    // A folder in place of the log makes writing the error fail. A message about that comes first,
    // then the question, decided on the run's own error 109.
    std::filesystem::create_directory(path("FISK/ERRORZOV.FP6"));
    xbtest::write_file(path("FISK/COMMSIM.SCN"),
                       "4 error #109:Brak papieru;wymien rolke\n4 file ../END_TASM\n");
    EXPECT_EQ(xb::canonical(print(fp60(), example_shop())), "N:-2");
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_NE(g_messages[0].find("Wpis bl`e`du nie zostal` zapisany w pliku FISK\\ERRORZOV.FP6"),
              std::string::npos)
        << g_messages[0];
    EXPECT_EQ(g_messages[1], "question Czy chcesz kontynuowac` wydruk? default L:.F.");
    std::filesystem::remove(path("FISK/ERRORZOV.FP6"));

    // The build without a family has no file name: error 1004, nothing runs.
    std::filesystem::remove(path("FISK/COMMSIM.LOG"));
    // The build without a family has no program name, so it logs error 1004 to ERRORZOV without an
    // extension.
    EXPECT_EQ(xb::canonical(print(twrx(), example_shop())), "N:-2");
    EXPECT_TRUE(runs("FISK").empty());
    EXPECT_NE(log("ERRORZOV").find("#1004:"), std::string::npos);

    // Without the sales program's tables there is no document.
    xb::close_all_areas();
    g_messages.clear();
    // With every area closed WD_DRPARAG finds no NAGLOWEK or POZYCJE and refuses, with a single
    // message.
    EXPECT_EQ(xb::canonical(df30().call("WD_DRPARAG")), "N:-2");
    EXPECT_EQ(
        g_messages,
        (std::vector<std::string>{"Brak otwartego dokumentu sprzedax`y (NAGLOWEK, POZYCJE)."}));
}

}  // namespace
}  // namespace fistest
