// The tables of a sales station for the receipt writer, the deposit summary and the end-to-end
// tests: sales documents with their lines, the stock items, the document kinds and the fiscal
// device dictionary, built by tests/support's table builder with the catalogue's structures.
//
//     Shop shop = fistest::example_shop();      // document FV/12 and its goods
//     shop.documents[0].lines[1].ilosc = -1;     // change what a case needs
//     fistest::write_shop(dir, shop);            // NAGLOWEK.DBF ... FISK_URZ.DBF in dir
#pragma once

#include <string>
#include <vector>

#include "fiskal_support.h"
#include "xb/stdfn.h"

namespace fistest {

inline const char kCompany[] = "00001";
inline const char kBranch[] = "001";

struct StockItem {
    std::string material;
    double magazyn;
    std::string plu, nazwa_fis, jm, grupa;
};

struct SaleLine {
    std::string nr_poz, nr_poz_gl, material;
    double magazyn;
    std::string vat;
    double cena_pobon, cena_sp, ilosc, il_analit;
    std::string grupa;
};

struct SaleDocument {
    std::string dokument, nr_dowodu, odnosnik, kodurzfisk;
    bool od_brutta;
    std::string nip, forma_plat;
    std::vector<SaleLine> lines;
};

struct Shop {
    std::vector<SaleDocument> documents;
    std::vector<StockItem> stock;
    std::vector<std::pair<std::string, std::string>> kinds;  // document kind, fiskalny
    double max_plu = 0, max_name = 40;                       // FISK_SLO of "  1  1"
    bool device_record = true;
    bool header_has_nip = true;
};

// A text of the suite's coding (Mazovia, p_pol 1) from UTF-8.
inline std::string mazovia(const char* utf8) {
    return xb::cp::from_utf8(utf8, xb::cp::CodePage::Mazovia);
}

// Document FV/12 of device "  1  1": three sale lines at net prices, the packaging of line 1
// (skipped), two stand-alone packaging lines and a bag that is no packaging (skipped).
inline Shop example_shop() {
    Shop s;
    s.stock = {{"M1", 1, "101", "MLEKO 2% 1L", "3", "t"},
               {"M2", 1, "102", "BULKA KAJZERKA", "1", "t"},
               {"M3", 1, "103", mazovia("SER ŻÓŁTY GOUDA"), "2", "t"},
               {"B1", 1, "901", "BUTELKA ZWROTNA", "1", "o"},
               {"S1", 1, "902", "SKRZYNKA", "1", "o"},
               {"X1", 1, "903", "TORBA", "1", "t"}};
    s.kinds = {{"PAR", "1"}, {"FAK", "3"}, {"WZ ", "2"}};
    //             nr_poz    gl        material mag vat   pobon  cena_sp ilosc il_analit grupa
    s.documents = {{"PAR",
                    "FV/12",
                    "0000000012",
                    "  1  1",
                    false,
                    "123-456-32-18",
                    "GOTOWKA",
                    {{"    0", "    1", "B1", 1, "ZW", 0.50, 0.50, 0, 1, "o"},
                     {"    0", "    0", "B1", 1, "ZW", 0.50, 0.50, 0, 2, "o"},
                     {"    0", "     ", "S1", 1, "ZW", 8.00, 8.00, 0, -1, "o"},
                     {"    0", "    0", "X1", 1, "23", 0.20, 0.20, 0, 1, "t"},
                     {"    1", "     ", "M1", 1, "23", 10.00, 12.30, 1, 0, "t"},
                     {"    2", "     ", "M2", 1, "8", 0.99, 1.07, 6, 0, "t"},
                     {"    3", "     ", "M3", 1, "5", 3.24, 3.40, 2.5, 0, "t"}}}};
    return s;
}

inline void write_shop(const std::string& dir, const Shop& s) {
    auto n = [](double v, int dec) { return xb::Value::number(v, dec); };
    xb::Value company(kCompany), branch(kBranch);
    std::vector<xbtest::Row> headers, lines, stock, kinds;
    for (const auto& d : s.documents) {
        xbtest::Row h{company,
                      branch,
                      xb::Value(d.dokument),
                      xb::Value(d.nr_dowodu),
                      xbtest::date(2026, 12, 14),
                      xb::Value(d.odnosnik),
                      xb::Value(d.kodurzfisk),
                      xb::Value(d.od_brutta),
                      xb::Value(d.nip),
                      xb::Value(d.forma_plat)};
        if (!s.header_has_nip) h.erase(h.begin() + 8);
        headers.push_back(h);
        for (const auto& l : d.lines)
            lines.push_back({company, branch, xb::Value(d.odnosnik), xb::Value(l.nr_poz),
                             xb::Value(l.nr_poz_gl), xb::Value(l.material), n(l.magazyn, 0),
                             xb::Value(l.vat), n(l.cena_pobon, 2), n(l.cena_sp, 2), n(l.ilosc, 3),
                             n(l.il_analit, 3), xb::Value(l.grupa)});
    }
    for (const auto& i : s.stock)
        stock.push_back({company, branch, xb::Value("11"), xb::Value(i.material), n(i.magazyn, 0),
                         xb::Value(i.plu), xb::Value(i.nazwa_fis), xb::Value(i.nazwa_fis),
                         xb::Value(i.jm), xb::Value(i.grupa)});
    for (const auto& [kind, fiskalny] : s.kinds)
        kinds.push_back(
            {company, branch, xb::Value(kind), xb::Value("paragon"), xb::Value(fiskalny)});
    if (s.header_has_nip) {
        make_catalog_table(dir, "NAGLOWEK", headers);
    } else {
        std::vector<xb::FieldSpec> fields;
        for (const auto& f : suite::find_table("NAGLOWEK")->fields)
            if (std::string(f.name) != "nip_parag")
                fields.push_back({f.name, f.type, f.len, f.dec});
        xbtest::make_table(dir + "/NAGLOWEK.DBF", fields, headers);
    }
    make_catalog_table(dir, "POZYCJE", lines);
    make_catalog_table(dir, "STAN_MAG", stock);
    make_catalog_table(dir, "DOKUMENT", kinds);
    std::vector<xbtest::Row> devices;
    if (s.device_record)
        devices.push_back({xb::Value("  1  1"), xb::Value("drukarka fiskalna"), n(s.max_plu, 0),
                           n(s.max_name, 0)});
    make_catalog_table(dir, "FISK_SLO", devices);
    make_catalog_table(dir, "FISK_URZ", {});
}

// The sales program's side: its variables, its tables open through the table-set opener and
// positioned on a document (naglowek on its header, pozycje on its line 1).
inline void declare_sales_program(const std::string& dir) {
    xb::declare_private("_path_inst", xb::Value(dir + "/"));
    xb::declare_private("_path_firma", xb::Value(dir + "/"));
    xb::declare_private("p_przds", xb::Value(kCompany));
    xb::declare_private("p_zkld", xb::Value(kBranch));
    xb::declare_private("p_pol", xb::Value(1));
    xb::declare_private("sp_ilosc", xb::Value(3));
    xb::declare_private("qyroperator", xb::Value("KASJER"));
}
inline bool open_sales_tables() {
    return xb::call("_OPEN_SET",
                    {xb::Value("NAGLOWEK | POZYCJE | STAN_MAG | DOKUMENT"), xb::Value("SSSS")})
        .as_logical();
}
inline bool position_on(const std::string& nr_dowodu) {
    xb::WorkArea* nag = xb::find_area("naglowek");
    xb::WorkArea* poz = xb::find_area("pozycje");
    nag->set_order(std::string_view("NUMER"));
    if (!nag->seek(xb::Value(xb::padr(nr_dowodu, 20)))) return false;
    poz->set_order(1);
    return poz->seek(xb::Value(nag->get("przeds").as_text() + nag->get("zaklad").as_text() +
                               nag->get("odnosnik").as_text() + "    1"));
}

}  // namespace fistest
