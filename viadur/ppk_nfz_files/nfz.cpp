// The NFZ contribution file (NFZ) and its line writer (PISZ_FACETA).
//
// One settlement month's health contributions of the chosen employees, for the health fund: a
// ";"-separated text file in Windows-1250 with CR LF line ends (".sko"): "#1;1", the payer line
// "#2;" (17 fields: NFZ branch, the company's NIP, REGON, name and address, GUS commune code,
// year, month, export number, generation date, line count and the two totals) and one "#3;"
// line (16 fields) per employee whose deductible part in the archive month is above 0.  The
// lines go to the temporary record file (process name + "Z.!!!") as they are made; the output
// file is made of the opening lines and that file at the end.
//
// Decisions:
//  - the file-name dialog's Esc ends the run; a file of the chosen name is replaced only after
//    a question (default No), and only while it is the file that was there when the question was
//    shown (one put there since stays, the run's file takes a name of its own, told);
//  - the output file's creation, its header write and the copy of the records are tested: on a
//    failure the user is told, the temporary record file is kept (its name is told) when it
//    holds every line, else removed (nothing was written, to be run again), and no
//    closing notice is given; the file is made whole under a temporary name beside it and put
//    in place only then, so an earlier file of that name stays until its replacement is whole;
//  - the temporary record file carries its owner's lock and goes at the run's end, as the PPK
//    file run's does (RecordFile, nfz_pomoc.h);
//  - messages name the file as it is on disk (not upper-cased, no backslashes);
//  - a break (Esc confirmed) no longer ends in the success notice: the user is asked whether
//    the incomplete file is to be written at all (default No), and the notice then says that
//    it is incomplete; a group range still goes on with the next group after a break in one;
//  - a form field without a payroll item (WARTOSC) ends the run without a file, with its message
//    and a run-report line;
//  - the tables, the company set and the personnel tables that the run opened are closed again,
//    and the relation MAIN -> MAIN_2 is cleared;
//  - amounts of a million and more and counts above 9999 are written whole (never cut);
//  - a ";" inside a value becomes "," and a line break a blank, and the run report names the
//    employee, the field and what was replaced, so that the columns and lines never shift;
//  - one employee (range 3) who is no longer in MAIN gets no line.
// Kept as they are: the identity-document number is written as the personnel value comes
// (not trimmed); an empty birth or generation date is written "   0-00-00"; an employee
// without a GUS commune code is warned about and written with the field empty.
#include "ppk_nfz_files/nfz.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "common/ekrany.h"
#include "startup/err.h"
#include "ppk_nfz_files/imekppk.h"
#include "ppk_nfz_files/nfz_pomoc.h"
#include "common/tabele.h"
#include "xb/con/console.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

namespace con = xb::con;

namespace {

xb::Value fn(const char* name, std::initializer_list<xb::Value> args = {}) { return xb::call(name, args); }
const xb::Value& var(std::string_view name) {
    static const xb::Value nil;
    const xb::Value* v = xb::find_var(name);
    return v ? *v : nil;
}
void kom3(const std::string& text) { fn("KOM3", {xb::Value(text), xb::Value(0), xb::Value(0), xb::Value(3)}); }
std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}
std::string as_text(const xb::Value& v) {
    if (v.is_text()) return v.text();
    if (v.is_nil()) return {};
    if (v.is_date()) return ppk_date_text(v.jd());
    return xb::alltrim(xb::str(v));
}
void add_to(const char* name, double v) {
    const xb::Value* cur = xb::find_var(name);
    if (cur && cur->is_number()) xb::set_var(name, xb::Value(cur->num() + v, 2));
}

// A value made safe for the bare ";" format: ";" becomes ",", line breaks blanks; the run report
// names the employee (or the payer), the field and what was replaced.
std::string field(std::string v, const char* what, bool payer = false) {
    return line_safe(std::move(v), payer ? std::string("Pl`atnik, ") : employee_prefix(), what, true);
}

std::string money(double v) { return trim(format_liczby(v, 9)); }

}  // namespace

std::optional<std::string> nfz_insured_line(const xb::Value& miesarch) {
    xb::WorkArea& m = area("main");
    uint32_t rec = m.recno();
    double obnizka = xb::round_dec(wartosc("90  02", miesarch), 2);
    xb::Value dowod = daj_kadrowa("03---3");
    xb::Value paszport = daj_kadrowa("03---4");
    if (obnizka <= 0) {
        m.go_to(rec);
        return std::nullopt;
    }
    double skladka = xb::round_dec(wartosc("90  01", miesarch), 2);
    add_to("Liczba_Rekordow", 1);
    add_to("suma_skladek", skladka);
    add_to("suma_obnizek", obnizka);

    std::string pesel = trim(field_text("main_2", "nr_pesel"));
    std::string nip_raw = trim(field_text("main_2", "nr_nip"));
    std::string nip = trim(nip_szablon(field_text("main_2", "nr_nip")));
    std::string doc;
    if (!pesel.empty() && !nip_raw.empty())
        doc = "0;;";
    else if (!trim(as_text(dowod)).empty())
        doc = "1;" + field(as_text(dowod), "dowo`d osobisty") + ";";
    else if (!trim(as_text(paszport)).empty())
        doc = "2;" + field(as_text(paszport), "paszport") + ";";
    else
        doc = "0;;";
    xb::WorkArea* m2 = xb::find_area("main_2");
    int32_t born = m2 && m2->used() && !m2->eof() ? date_of(m2->get("data_ur")) : 0;
    std::string postal = szuk_zam(4);
    std::erase(postal, '-');

    std::string line = "#3;" + field(pesel, "PESEL") + ";" + field(nip, "NIP") + ";" + doc;
    for (const std::string& f : {field(trim(field_text("main", "nazwisko")), "nazwisko"),
                                 field(trim(field_text("main", "imie")), "imie`"), ppk_date_text(born),
                                 field(trim(as_text(daj_kadrowa("040011"))), "pl`ec`"),
                                 field(trim(szuk_zam(1)), "ulica"), field(trim(szuk_zam(2)), "nr domu"),
                                 field(trim(szuk_zam(3)), "nr mieszkania"), field(postal, "kod pocztowy"),
                                 field(trim(szuk_zam(5)), "miejscowos`c`")})
        line += f + ";";
    std::string gus = trim(field_text("main_2", "gus_gminy"));
    if (gus.empty())
        fn("KOM3", {xb::Value::array({xb::Value("Dla pracownika nr: " + field_text("main", "nr_prac")),
                                      xb::Value("nie wprowadzono kodu GUS gminy !")}),
                    xb::Value(), xb::Value(), xb::Value(5)});
    line += field(gus, "kod GUS gminy") + ";" + money(skladka) + ";" + money(obnizka);
    m.go_to(rec);
    return line;
}

// PISZ_FACETA(miesarch): writes the current employee's line to the temporary record file;
// the line (in the data's coding), "" when none was written.
xb::Value PISZ_FACETA(xb::Args& a) {
    xb::AreaGuard selected;
    std::optional<std::string> line = nfz_insured_line(a[0]);
    if (!line) return xb::Value("");
    append_record_line(var("tmp_file").as_text(), ppk_to_1250(*line), "wiersz");
    return xb::Value(*line);
}

namespace {

// The range chosen with ZAKRES.
struct Range {
    int kind = 0;
    xb::Value list, order;
};

bool choose_range(Range& r) {
    auto zakr = std::make_shared<xb::Value>(1), tab = std::make_shared<xb::Value>(""),
         indeks = std::make_shared<xb::Value>(false);
    xb::Args a({*zakr, *tab, xb::Value(8), *indeks});
    a.set_ref_target(0, xb::Ref{zakr, nullptr, 0});
    a.set_ref_target(1, xb::Ref{tab, nullptr, 0});
    a.set_ref_target(3, xb::Ref{indeks, nullptr, 0});
    xb::call("ZAKRES", a);
    r.kind = zakr->is_number() ? int(zakr->num()) : 0;
    r.list = *tab;
    r.order = *indeks;
    return r.kind != 0;
}

// Visits the employees of the range; true when the user broke the walk.
bool visit(const Range& r, const xb::Value& m_arch) {
    xb::WorkArea& m = area("main");
    bool broken = false;
    auto write = [&] {
        xb::select_area(m.number());
        xb::Args pa({m_arch});
        PISZ_FACETA(pa);
    };
    auto user_break = [] { return fn("PRZERWANIE", {xb::Value("")}).as_logical(false); };
    if (r.kind == 1) {
        m.set_order(1);
        for (m.go_top(); !m.eof();) {
            write();
            m.skip(1);
            if (user_break()) return true;
        }
    } else if (r.kind == 3) {
        m.set_order(1);
        if (r.list.is_text() && m.seek(r.list)) write();
    } else if (r.kind == 2 && r.list.is_text() && r.order.is_text()) {
        std::string tag = trim(r.order.text());
        const xb::Value* groups = xb::find_var(trim(r.list.text()));
        if (!m.set_order(tag) || !groups || !groups->is_array()) {
            report("Zakres grup: brak indeksu " + tag + " lub listy grup - nikogo nie zapisano.");
            return false;
        }
        auto key = xb::Expr::compile(tag);
        std::vector<xb::Value> keys = groups->arr()->items;
        std::optional<ProgressBar> bar(std::in_place);
        double done = 0, total = double(m.reccount());
        for (const auto& g : keys) {
            if (!m.seek(g)) continue;
            while (!m.eof()) {
                xb::Value v = key->eval();
                if (v.type() != g.type() || !xb::exact_equal(v, g)) break;
                fn("GOPROGRES", {xb::Value::number(++done), xb::Value::number(total > 0 ? total : 1)});
                write();
                m.skip(1);
                if (user_break()) {
                    broken = true;
                    break;  // the next group goes on
                }
            }
        }
        bar.reset();
        m.set_order(1);
    }
    return broken;
}

// The payer line's fields 2 to 14, each followed by ";", after a leading ";".
std::string payer_tail(int year, int month, const std::string& number) {
    xb::WorkArea& p = area("przeds");
    auto f = [&](const char* name) { return field(trim(text_of(p.get(name))), name, true); };
    std::string nip = nip_szablon(as_text(fn("DAJ_NIP", {p.get("nip")})));
    std::string out = ";" + field(nip, "NIP", true) + ";";
    for (const char* n : {"regon", "nazwa", "ulica", "nr_d", "nr_m", "kod", "miasto"}) out += f(n) + ";";
    out += trim(nr_nfz_gus("GUS")) + ";";
    out += std::to_string(year) + ";" + std::to_string(month) + ";" + number + ";";
    out += ppk_date_text(date_of(var("data_gen"))) + ";";
    return out;
}

}  // namespace

// NFZ(): the NFZ contribution file run.
xb::Value NFZ(xb::Args&) {
    const int entry_area = xb::current_area_number();
    struct Back {
        int area;
        ~Back() {
            if (xb::area_at(area).used() || area == 0) xb::select_area(area);
        }
    } back{entry_area};
    const std::string tmp = record_file_name();
    std::vector<xb::Value> drives;
    for (const char* d : {" Dysk twardy - biex`a`ca kartoteka ", " Stacja dysko`w elastycznych A: ",
                          " Stacja dysko`w elastycznych B: "})
        drives.emplace_back(disp(d));
    xb::declare_private("Liczba_Rekordow", xb::Value(0));
    xb::declare_private("suma_skladek", xb::Value(0.0, 2));
    xb::declare_private("suma_obnizek", xb::Value(0.0, 2));
    xb::declare_private("extension", xb::Value(".sko"));
    xb::declare_private("rap_file");
    xb::declare_private("data_gen", xb::Value::date(xb::today_jd()));
    xb::declare_private("tmp_file", xb::Value(tmp));
    xb::declare_private("miesp", xb::Value(0));
    xb::declare_private("m_arch", xb::Value(0));

    if (fn("BLOKADA", {xb::Value(2)}).as_logical(false)) return {};
    Range range;
    if (!choose_range(range)) return {};
    if (!choose_month(4, 23, 55, "Wybierz miesia`c rozliczeniowy", 10, "miesp")) return {};
    if (!choose_month(4, 17, 61, "Wybierz miesia`c archiwum danych pl`acowych", 10, "m_arch")) return {};

    RunTables opened;
    NoteWindow note;
    note.show("przygotowanie danych");
    if (!opened.open("KEDUDANE | MAIN | SLOWNIK | ARCHIW | BAZY_KD ", "SSSSS")) return {};
    if (!open_personnel_tables(&opened.aliases)) return {};
    if (!opened.open("PRZEDS | KEDUZAKL | MAIN_2", "SSS")) return {};
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    m.set_order(1);
    m.clear_relations();
    m.set_relation(area("main_2").number(), xb::Condition::from(xb::Value("Nr_prac")));
    opened.relation = true;
    area("archiw").set_order(1);
    area("kedudane").set_order(1);
    if (!area("przeds").seek(var("p_przds"))) {
        note.close();
        fn("KOM3", {xb::Value("Dokonaj ponownego wyboru przedsie`biorstwa"), xb::Value(0), xb::Value(0), xb::Value(3)});
        return {};
    }
    const xb::Value miesp = var("miesp"), m_arch = var("m_arch");
    int year = int(fn("_ROK", {miesp}).as_num(0)), month = int(fn("_MIESIAC", {miesp}).as_num(0));
    note.close();

    std::string number;
    if (!ask_export_number(number)) return {};
    if (!ask_generation_date(false)) return {};
    int shape = con::set_cursor(0);
    int target = int(fn("MENU", {xb::Value::array(std::move(drives))}).as_num(0));
    con::set_cursor(shape);
    if (target < 1 || target > 3) return {};
    const std::string device = target == 1 ? "" : target == 2 ? "a:" : "b:";

    auto name_cell = std::make_shared<xb::Value>(std::to_string(year) + "_" + two(month) + "_" + number);
    auto ext_cell = std::make_shared<xb::Value>(var("extension"));
    {
        xb::Args za({xb::Value(11), xb::Value(40), xb::Value("Nazwa pliku:"), *name_cell, *ext_cell,
                     xb::Value(device), xb::Value(), xb::Value(), xb::Value(), xb::Value(true)});
        za.set_ref_target(3, xb::Ref{name_cell, nullptr, 0});
        za.set_ref_target(4, xb::Ref{ext_cell, nullptr, 0});
        if (!xb::call("ZBIOR_O", za).as_logical(false)) return {};
    }
    const std::string path = device + trim(name_cell->as_text());
    xb::set_var("rap_file", xb::Value(path));
    ReplaceableFile agreed;  // the file the user agreed to replace, and no other
    bool asked = false;
    if (xb::file_exists(path)) {
        agreed = replaceable_file(path);  // as it is when the question is shown
        asked = true;
        if (!fn("DECYZJA", {xb::Value(false), xb::Value("Plik " + shown_file(path) +
                                                        " jux` istnieje. Czy go zasta`pic`?")})
                 .as_logical(false))
            return {};
    }

    NoteWindow gen;
    gen.show("generacja pliku dla NFZ.");
    RecordFile records;
    if (!records.create(tmp)) {
        gen.close();
        kom3("Nie mox`na utworzyc` pliku tymczasowego " + shown_file(tmp) + " - plik nie zostal` utworzony.");
        return {};
    }
    const std::string tail = payer_tail(year, month, number);
    bool broken = false;
    try {
        broken = visit(range, m_arch);
    } catch (const RecordNotWritten& e) {
        gen.close();
        tell_record_not_written(records, e, "Pliku " + shown_file(path) + " nie utworzono.");
        rap_end();
        return {};
    } catch (const ExportBreak&) {
        gen.close();
        records.remove();
        kom3("Generowanie pliku zostal`o przerwane !");
        rap_end();
        return {};
    }
    xb::select_area(m.number());
    gen.close();
    if (broken &&
        !fn("DECYZJA", {xb::Value(false), xb::Value("Generowanie przerwano. Czy zapisac` niekompletny plik?")})
             .as_logical(false)) {
        records.remove();
        kom3("Generowanie pliku zostal`o przerwane !");
        rap_end();
        return {};
    }

    const int count = int(var("Liczba_Rekordow").as_num(0));
    bool written = false;
    std::string written_path = path;
    if (device.empty() || test_disk(device)) {
        std::string head = "#1;1\r\n#2;" + nr_nfz_gus("NFZ") + tail + std::to_string(count) + ";" +
                           money(var("suma_skladek").as_num(0)) + ";" + money(var("suma_obnizek").as_num(0)) + "\r\n";
        int err = write_output_file(path, ppk_to_1250(head), tmp, agreed, written_path);
        written = err == 0;
        if (!written) {
            tell_output_not_written(records, shown_file(path), path, err, "wiersze");
            rap_end();
            return {};
        }
    } else {
        kom3("Generowanie pliku zostal`o przerwane !");
    }
    records.remove();
    if (written) {
        if (written_path != path) {
            xb::set_var("rap_file", xb::Value(written_path));
            tell_taken_name(shown_file(path), shown_file(written_path), asked);
        }
        std::string n = trim(fn("E_TRANSFOR", {xb::Value(count), xb::Value("999 999")}).as_text());
        std::string text =
            "W pliku " + shown_file(written_path) + " zapisano dane " + n + " pracowniko`w.";
        if (broken) {
            text += " Generowanie przerwano - plik jest niekompletny.";
            report("Plik " + written_path + ": generowanie przerwano, plik jest niekompletny.");
        }
        fn("SKONCZYLEM", {xb::Value(text)});
    }
    rap_end();
    return {};
}

namespace {
const xb::Registrar reg{{{"NFZ", NFZ}, {"PISZ_FACETA", PISZ_FACETA}}};
}  // namespace

}  // namespace viadur
