// Demo data of the declaration data sources: the absence-code lists "zas.zus", absences and
// the working-time calendar of the last closed month that exercise the RSA rules, the payer rows
// of KEDUZAKL, KEDU periods of every bound kind and the payroll-component links of the RNA
// report.
//
// Absences and calendar days follow the employee's place in the hand-made dozen (employee
// number minus one, modulo 12), so a generated company of any size has them too:
//
//   0  employer-paid sick leave over the month boundary, its first day unpaid (Z02: first-day
//      row "152", then "331" rows that merge across the boundary)
//   1  maternity benefit over the whole month (Z03: "311")
//   2  sickness benefit with a title code (Z01: "313"/0110) and a correction of it ("318")
//   3  care benefit, the dictionary's code replacing "313" (Z04: "321")
//   4  unpaid leave on the 3rd, 4th, 5th and 7th (B01: break rows "111" 3-5 and 7-7)
//   5  an absence left out of the RSA report (Z08) and an unexcused day on the 12th (U01: "151")
//   6  employer-paid sick leave of one day, unpaid (Z02: the first-day row alone)
//   8  sickness benefit of an additional contract (Z10: "313" with the contract kind "1")
//   9  a dictionary-coded absence (Z07: the empty code takes "312")
//  10  a day with the RGA break code "3" on the 20th (R01: only in the RGA block)
//  7, 11 nothing (an empty table)
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xzovant/months.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

std::string emp(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", i % 100000);
    return buf;
}

xb::Value date(int32_t jd) { return xb::Value::date(jd); }

void write_lists(const DemoContext& c) {
    xb::Frame frame;
    for (int i = 1; i <= 34; ++i) xb::declare_private("zsx_zus" + std::to_string(i), xb::Value(""));
    const std::pair<int, const char*> codes[] = {{1, "Z01"}, {2, "Z04"}, {3, "Z03"}, {6, "Z06"},
                                                 {7, "Z05"}, {10, "Z02"}, {12, "Z07"}, {17, "Z10"}};
    for (const auto& [n, code] : codes) xb::declare_private("zsx_zus" + std::to_string(n), xb::Value(code));
    xb::declare_private("zsx_n_rsa", xb::Value("Z08Z09"));
    xb::save_memory(c.inst + "SPECJALNE/zas.zus", "zsx_*");
}

void write_dictionary(const DemoContext& c) {
    auto row = [](const char* kod, const char* skrot, const char* nazwa, const char* kedu) {
        return Row{{"kod", xb::Value(kod)}, {"skrot", xb::Value(skrot)},
                   {"nazwa", DemoContext::pl(nazwa)}, {"kod_kedu", xb::Value(kedu)}};
    };
    c.append("SLOWNIK",
             {row("Z  ", "ZASILEK", "Zasil`ki i nieobecnos`ci pl`atne", ""),
              row("Z01", "CHOROBOWY", "Zasil`ek chorobowy", "313;318/0110"),
              row("Z02", "WYN.CHOR", "Wynagrodzenie za czas choroby", "331;   ;152"),
              row("Z03", "MACIERZ", "Zasil`ek macierzyn`ski", "311"),
              row("Z04", "OPIEKUN", "Zasil`ek opiekun`czy", "321"),
              row("Z05", "REHAB", "S`wiadczenie rehabilitacyjne", "314"),
              row("Z06", "WYCHOW", "Urlop wychowawczy", ""),
              row("Z07", "WYROWN", "Zasil`ek wyro`wnawczy", "312/0110"),
              row("Z08", "OKOLICZ", "Urlop okolicznos`ciowy", ""),
              row("Z09", "SZKOLEN", "Urlop szkoleniowy", ""),
              row("Z10", "CHOR.UM", "Zasil`ek chorobowy - umowa dodatkowa", "313"),
              row("B  ", "URLBEZP", "Urlopy bezpl`atne", ""),
              row("B01", "BEZPL", "Urlop bezpl`atny", "111"),
              row("B02", "BEZPL.T", "Urlop bezpl`atny - inny tytul`", "111/0411"),
              row("U  ", "NIEUSPR", "Nieobecnos`ci nieusprawiedliwione", ""),
              row("U01", "NN", "Nieobecnos`c` nieusprawiedliwiona", "151"),
              row("P  ", "PRACA", "Dni pracy", ""),
              row("P01", "PRACA", "Dzien` pracy", ""),
              row("R  ", "PRZERWY", "Przerwy RGA", ""),
              row("R01", "PRZERWA", "Przerwa w opl`acaniu skl`adek (RGA)", "3")});
    c.append("KODY_NO", {{{"kod", xb::Value("P")}, {"czy_ob", xb::Value(true)}, {"nazwa", DemoContext::pl("Obecnos`c`")}},
                         {{"kod", xb::Value("B")}, {"czy_ob", xb::Value(false)}, {"nazwa", DemoContext::pl("Urlop bezpl`atny")}},
                         {{"kod", xb::Value("U")}, {"czy_ob", xb::Value(false)},
                          {"nazwa", DemoContext::pl("Nieobecnos`c` nieusprawiedliwiona")}}});
}

void write_absences(const DemoContext& c) {
    const int32_t last = c.closed;
    const int32_t first = first_of_month(last);
    const int32_t prev_last = first - 1;
    const int32_t paid = first + 9;  // the 10th of the month
    const int days = last - first + 1;
    std::vector<Row> nieobec, czas;
    auto absence = [&](const std::string& nr, int32_t od, int32_t do_, const char* zas, double per_day,
                       bool unpaid, bool correction) {
        int n = do_ - od + 1;
        nieobec.push_back({{"nr_prac", xb::Value(nr)}, {"od", date(od)}, {"do", date(do_)},
                           {"dat_wyp", date(paid)}, {"zasilek", xb::Value(zas)},
                           {"czy_korekt", xb::Value(correction)}, {"czy_nie_pl", xb::Value(unpaid)},
                           {"l_dni", xb::Value(n)}, {"nr_stat", xb::Value("a/1")},
                           {"wartosc", xb::Value(xb::round_dec(per_day * n, 2), 2)}});
    };
    for (int i = 1; i <= c.employees; ++i) {
        std::string nr = emp(i);
        int p = (i - 1) % 12;
        switch (p) {
            case 0:
                absence(nr, prev_last - 8, prev_last, "Z02", 182.40, true, false);
                absence(nr, first, first + 5, "Z02", 182.40, false, false);
                break;
            case 1: absence(nr, first, last, "Z03", 240.00, false, false); break;
            case 2:
                absence(nr, first + 13, first + 17, "Z01", 151.20, false, false);
                absence(nr, prev_last - 4, prev_last - 2, "Z01", 20.15, false, true);
                break;
            case 3: absence(nr, first + 19, first + 20, "Z04", 160.00, false, false); break;
            case 5: absence(nr, first + 1, first + 1, "Z08", 210.00, false, false); break;
            case 6: absence(nr, first + 8, first + 8, "Z02", 0, true, false); break;
            case 8: absence(nr, first + 2, first + 6, "Z10", 45.00, false, false); break;
            case 9: absence(nr, first + 21, first + 23, "Z07", 75.00, false, false); break;
            default: break;
        }
        for (int d = 0; d < days; ++d) {
            const char* kod = "P01";
            if (p == 4 && (d == 2 || d == 3 || d == 4 || d == 6)) kod = "B01";
            if (p == 5 && d == 11) kod = "U01";
            if (p == 10 && d == 19) kod = "R01";
            czas.push_back({{"nr_prac", xb::Value(nr)}, {"data", date(first + d)}, {"kod", xb::Value(kod)}});
        }
    }
    c.append("NIEOBEC", nieobec);
    c.append("CZAS_P", czas);
}

void write_periods_and_links(const DemoContext& c) {
    int y, m, d;
    xb::jd_to_ymd(c.today, y, m, d);
    const auto period = DemoContext::period;
    c.append("KEDU_OKR",
             {period('!', "Biex`a`cy miesia`c", 0, 0, 0, 0),
              period('"', "Poprzedni miesia`c", 0, 1, 0, 1),
              period('#', "Poprzedni kwartal`", 11, 1, 11, 3),
              period('$', "Biex`a`cy rok", 30, 1, 30, 12),
              period('%', ("Rok " + std::to_string(y)).c_str(), y, 1, y, 12),
              period('&', "Trzy ostatnie miesia`ce roku", y, -2, y, 0),
              period('\'', "Biex`a`ce po`l`rocze", 20, 1, 20, 6)});
    auto link = [](const char* zaklad, const char* kod_pl, const char* kedu, char okr, const char* rodz) {
        return Row{{"przeds", xb::Value("    1")}, {"zaklad", xb::Value(zaklad)}, {"kod_pl", xb::Value(kod_pl)},
                   {"kod_okr", xb::Value(std::string{char(28), okr})}, {"kod_kedu", xb::Value(kedu)},
                   {"czy_kor", xb::Value(false)}, {"rodz_kod", xb::Value(rodz)}};
    };
    c.append("KEDUPLAC", {link("  1", "A1", "11", '!', "0"), link("  1", "A2", "12", '#', "0"),
                          link("  1", "B1", "21", '%', "0"), link("  1", "B2", "21", '%', "0"),
                          link("  1", "P1", "50", '&', "1"), link("  1", "P2", "50", '&', "1"),
                          link("  1", "C4", "32", '$', "0"), link("  2", "A1", "11", '!', "0")});
    c.append("KEDUZAKL",
             {{{"typ_plat", xb::Value("P")}, {"kod_plat", xb::Value("    1")}, {"termin", xb::Value("15")},
               {"jeddzgosp", xb::Value(0)}, {"kod_nfz", xb::Value("07R")}, {"gus_gminy", xb::Value("1465011")},
               {"kod_status", xb::Value(1)}, {"pocz_zpchr", DemoContext::day(2020, 1, 1)},
               {"zgloszenie", xb::Value("2")}},
              {{"typ_plat", xb::Value("F")}, {"kod_plat", xb::Value("    1")}, {"termin", xb::Value("15")},
               {"jeddzgosp", xb::Value(1)}, {"kod_nfz", xb::Value("07R")}, {"gus_gminy", xb::Value("1465011")},
               {"kod_status", xb::Value(0)}, {"old_dowod", xb::Value("ABC 123-456")}, {"zgloszenie", xb::Value("1")}}});
}

void write_sources(const DemoContext& c) {
    write_lists(c);
    write_dictionary(c);
    write_absences(c);
    write_periods_and_links(c);
}

const DemoPart part(40, write_sources);

}  // namespace
}  // namespace suite
