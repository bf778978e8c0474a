// Demo data of the RSA and RGA row values, the DRA totals over the employees and the run
// services: the KEDUDANE rows that name CZYT_RSA, SUMA_RNA, OKR_PR_GOR, SUMUJ_DRA, ILE_UBEZP,
// ILE_ETATOW, DAJ_L_POSZK, DAJ_NUMER and NUMER_STRONY, the blocks of the RSA and RGA forms in KEDUFORM,
// accidents at work for the DRA count, and the suite's personnel and benefits programs that the
// RSA forms ask for.
//
// The settlement month of the demo is its last closed payroll month: the absences and the
// calendar of the data sources lie there, and the archive holds its closed values.  The DRA
// rows add up the payroll items of the archive (bases B1, B2; contributions C1 to C4; PPK P1).
//
// Accidents at work (przy_pracy), by the employee's place in the hand-made dozen (employee
// number minus one, modulo 12); Y is the settlement year:
//   1  two accidents in Y-1 (counted once)
//   4  an accident from 31 December of Y-1 into January of Y (counted: it began in Y-1)
//   5  an accident from 31 December of Y-2 into January of Y-1 (not counted)
// They carry the benefit code "Z09", which the RSA report leaves out, so that the RSA rows and
// the teacher breaks of the settlement month stay as they are.
//
// The suite's personnel program TORVA and benefits program QEB are "installed" as empty program
// and database files in the installation folder, with their memory files there too: run from
// the installation folder, the RSA forms can be chosen.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/form_fields.h"
#include "xb/error.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xzovant/xzovant.h"

namespace suite {
namespace {

using Row = std::map<std::string, xb::Value>;

const FormField kFields[] = {
    // RSA: the row of the work table being written, and the title it belongs to.
    {"620001", "KS", "Kod tytul`u ubezpieczenia (RSA)", "", "", "CZYT_RSA(1)"},
    {"620017", "KS", "Prawo do emerytury lub renty (RSA)", "", "", "CZYT_RSA(2)"},
    {"620018", "KS", "Stopien` niepel`nosprawnos`ci (RSA)", "", "", "CZYT_RSA(3)"},
    {"620002", "KS", "Kod s`wiadczenia lub przerwy", "TMP_RSA", "KOD_S", "CZYT_RSA()"},
    {"620003", "KS", "Okres od", "TMP_RSA", "DATA_OD", "CZYT_RSA()"},
    {"620004", "KS", "Okres do", "TMP_RSA", "DATA_DO", "CZYT_RSA()"},
    {"620005", "KS", "Kod wypl`aty", "TMP_RSA", "KOD_C", "CZYT_RSA()"},
    {"620006", "KS", "Liczba dni", "TMP_RSA", "L_DNI", "CZYT_RSA()"},
    {"620008", "KS", "Kwota s`wiadczenia", "TMP_RSA", "KWOTA", "CZYT_RSA()"},
    // RNA: the sum of the remuneration components written so far in the block.
    {"640010", "KS", "Suma skl`adniko`w wynagrodzenia (RNA)", "", "", "SUMA_RNA()"},
    // RGA: the mining-work period of the archive month and its breaks.
    {"930008", "KS", "Okres pracy go`rniczej od", "", "", "OKR_PR_GOR()"},
    {"930009", "KS", "Okres pracy go`rniczej do", "", "", "OKR_PR_GOR()"},
    {"930017", "KS", "Kod przerwy (RGA)", "TMP_RSA", "KOD_S", "CZYT_RSA()"},
    {"930018", "KS", "Przerwa od (RGA)", "TMP_RSA", "DATA_OD", "CZYT_RSA()"},
    {"930019", "KS", "Przerwa do (RGA)", "TMP_RSA", "DATA_DO", "CZYT_RSA()"},
    // DRA: the identifier, the insured persons and the totals of the payroll data.
    {"DR0101", "KS", "Identyfikator deklaracji", "", "", "DAJ_NUMER(.F.,,,1)"},
    {"DR0102", "KS", "Miesia`c i rok deklaracji", "", "", "DAJ_NUMER(.F.,,,2)"},
    {"DR0103", "KS", "Numer strony", "", "", "NUMER_STRONY()"},
    {"DR0301", "KS", "Liczba ubezpieczonych", "", "", "ILE_UBEZP()"},
    {"DR0302", "KS", "Liczba etato`w", "", "", "ILE_ETATOW()"},
    {"DR0303", "KS", "Liczba poszkodowanych w wypadkach przy pracy", "", "", "DAJ_L_POSZK()"},
    {"DR0401", "PL", "Suma podstaw skl`adek emerytalnej i rentowych", "", "", "SUMUJ_DRA()", "B1 "},
    {"DR0402", "PL", "Suma skl`adek emerytalnych ubezpieczonych", "", "", "SUMUJ_DRA()", "C1 "},
    {"DR0403", "PL", "Suma skl`adek rentowych ubezpieczonych", "", "", "SUMUJ_DRA()", "C2 "},
    {"DR0404", "PL", "Suma skl`adek chorobowych", "", "", "SUMUJ_DRA()", "C3 "},
    {"DR0501", "PL", "Suma podstaw skl`adki zdrowotnej", "", "", "SUMUJ_DRA()", "B2 "},
    {"DR0502", "PL", "Suma skl`adek zdrowotnych", "", "", "SUMUJ_DRA()", "C4 "},
    {"DR0601", "PL", "Suma wpl`at podstawowych PPK pracowniko`w", "", "", "SUMUJ_DRA()", "P1 "},
    {"FE0001", "KS", "Skl`adka na Fundusz Emerytur Pomostowych", "", "", "SUMUJ_DRA()"},
    {"FE0003", "KS", "Liczba oso`b - Fundusz Emerytur Pomostowych", "", "", "SUMUJ_DRA()"},
};

std::string emp(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", i % 100000);
    return buf;
}

void write_accidents(const DemoContext& c) {
    int y, m, d;
    xb::jd_to_ymd(c.closed, y, m, d);
    auto accident = [](const std::string& nr, xb::Value od, xb::Value do_, int days) {
        return Row{{"nr_prac", xb::Value(nr)},
                   {"od", od},
                   {"do", do_},
                   {"dat_wyp", do_},
                   {"zasilek", xb::Value("Z09")},
                   {"czy_korekt", xb::Value(false)},
                   {"czy_nie_pl", xb::Value(false)},
                   {"l_dni", xb::Value(days)},
                   {"nr_stat", xb::Value("w/1")},
                   {"wartosc", xb::Value(0.0, 2)},
                   {"przy_pracy", xb::Value(true)}};
    };
    const auto day = DemoContext::day;
    std::vector<Row> rows;
    for (int i = 1; i <= c.employees; ++i) {
        std::string nr = emp(i);
        switch ((i - 1) % 12) {
            case 1:
                rows.push_back(accident(nr, day(y - 1, 3, 10), day(y - 1, 3, 20), 11));
                rows.push_back(accident(nr, day(y - 1, 9, 2), day(y - 1, 9, 5), 4));
                break;
            case 4:
                rows.push_back(accident(nr, day(y - 1, 12, 31), day(y, 1, 4), 5));
                break;
            case 5:
                rows.push_back(accident(nr, day(y - 2, 12, 31), day(y - 1, 1, 3), 4));
                break;
            default:
                break;
        }
    }
    c.append("NIEOBEC", rows);
}

// Empty program and database files of the personnel and benefits programs, and their memory
// files, in the installation folder.
void write_programs(const DemoContext& c) {
    for (const char* f : {"TORVA.EXE", "TORVA.DBC", "QEB.EXE", "QEB.DBC"}) {
        std::ofstream out(c.inst + f, std::ios::binary);
        if (!out) throw xb::Error(xb::ErrCode::Write, "cannot write", c.inst + f);
    }
    xb::Frame frame;
    xb::declare_private("trv_wersja", xb::Value("2024.1"));
    xb::save_memory(c.inst + "TORVA" + memory_extension(), "trv_*");
    xb::declare_private("qeb_wersja", xb::Value("2024.1"));
    xb::save_memory(c.inst + "QEB" + memory_extension(), "qeb_*");
}

void write_dra_rsa(const DemoContext& c) {
    std::vector<Row> rows;
    for (const auto& f : kFields) rows.push_back(form_field_row(f));
    c.append("KEDUDANE", rows);
    auto block = [](const char* form, int order, const char* blok, const char* nazwa) {
        return Row{{"zn_form", xb::Value(form)},        {"kolej_blok", xb::Value(order)},
                   {"zn_blok", xb::Value(blok)},        {"typ_form", xb::Value("R")},
                   {"nazwa", DemoContext::pl(nazwa)},   {"wybrany", xb::Value(false)},
                   {"blok_powt", xb::Value(order == 3)}};
    };
    c.append("KEDUFORM",
             {block("RSA ", 3, "DDORSA", "Raport RSA - s`wiadczenia i przerwy ubezpieczonego"),
              block("RGA ", 3, "DDORGA", "Raport RGA - okresy pracy go`rniczej")});
    write_accidents(c);
    write_programs(c);
}

// After the data sources (40), the parameters (50) and the field functions (60).
const DemoPart part(70, write_dra_rsa);

}  // namespace
}  // namespace suite
