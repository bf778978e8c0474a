// RSA and RGA row values (see funkcje_rsa.h).
//
// The writer stands tmp_rsa on the row being written and evaluates the row's fields; CZYT_RSA
// reads that row and never moves it.  A row whose trimmed KOD_S is exactly one character long
// is an RGA row (a mining-work break); three-character codes are RSA benefits and breaks.
//
// Decisions:
//  - CZYT_RSA for a field whose KEDUDANE row names in n_pola no field of tmp_rsa (or names
//    none), or while tmp_rsa is not open, gives "" and one run-report line per run and field id:
//    a fault of the form data is the same for every employee and must not stop the export;
//  - a title part that is not 1, 2 or 3 (a fraction included) gives "" and seeks nothing;
//  - OKR_PR_GOR reads a linked field through the resolver's evaluation by name: a link to a
//    table that is not open, or to a field it lacks, counts as no link (one run-report line per
//    run) and the employment dates are taken;
//  - SUMA_RNA outside a block (no `_suma_sklad`) gives 0;
//  - CZY_WCHODZI without an open tmp_rsa (the table could not be made) finds no RGA row;
//  - SPRAWDZ_MODY takes "/" as well as "\" before the program's name: the runtime reads both
//    as separators of a DOS-style path.
#include "fields/funkcje_rsa.h"

#include <optional>
#include <string>
#include <vector>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "xb/files.h"
#include "xb/workarea.h"

namespace viadur {

using namespace fx;

namespace {

xb::WorkArea* rsa_table() {
    xb::WorkArea* t = xb::find_area("tmp_rsa");
    return t && t->used() ? t : nullptr;
}

std::string rsa_text(xb::WorkArea& t, const char* field) {
    xb::Value v = t.get(field);
    return v.is_text() ? v.text() : std::string();
}

// The field of tmp_rsa named by the current row's n_pola, as the row it stands on holds it;
// nothing (and one run-report line per run and id) when it cannot be read.
std::optional<xb::Value> named_field(xb::WorkArea* t, const std::string& id) {
    std::string pole = trim(open_area("kedudane").get("n_pola").as_text());
    if (t && !pole.empty() && t->field_pos(pole) > 0) return t->get(pole);
    if (first_in_run("czyt_rsa:" + id))
        report(employee_prefix() + "Pole " + trim(id) + ": " +
               (t ? (pole.empty() ? std::string("nie wskazano pola zbioru RSA")
                                  : "brak pola " + pole + " w zbiorze RSA")
                  : std::string("brak otwartego zbioru RSA")) +
               " !");
    return std::nullopt;
}

// A title part of a row that has no title code of its own: the part of the first (RODZ_UM not
// "1") or second title, as ZWROC_Z_ARCH gives it.
xb::Value title_part_of_block(const std::string& rodz_um, int part) {
    static const char* const kIds[2][3] = {{"050014", "050017", "050018"},
                                           {"050114", "050117", "050118"}};
    xb::Args args{xb::Value(kIds[rodz_um == "1" ? 1 : 0][part - 1])};
    return ZWROC_Z_ARCH(args);
}

xb::Value title_part(xb::WorkArea* t, double part) {
    int n = part == 1 ? 1 : part == 2 ? 2 : part == 3 ? 3 : 0;
    if (n == 0) return xb::Value("");
    std::string kod_tyt = t ? rsa_text(*t, "KOD_TYT") : std::string();
    std::string rodz_um = t ? rsa_text(*t, "RODZ_UM") : std::string();
    if (trim(kod_tyt).empty()) return title_part_of_block(rodz_um, n);
    if (n == 1) return xb::Value(kod_tyt);
    xb::Args args{xb::Value(n == 2 ? 1 : 2)};
    return UST_PR_ST(args);
}

bool is_rga_row(xb::WorkArea& t) {
    return trim(rsa_text(t, "KOD_S")).size() == 1;
}

// The year and month of kedu_m_arch; false when it is no month value.
bool archive_month(int& y, int& m) {
    xb::Value arch = var_or_nil("kedu_m_arch");
    y = int(by_name("_ROK", {arch}).as_num(0));
    m = int(by_name("_MIESIAC", {arch}).as_num(0));
    return xb::ymd_to_jd(y, m, 1) != 0;
}

}  // namespace

// CZYT_RSA(czy_kod_ub): the value of a field of the RSA or RGA block for the row of tmp_rsa being
// written (the field named by the current row's n_pola), or, with czy_kod_ub 1, 2 or 3, the
// insurance-title code, pension right or disability level that belongs to the row.
xb::Value CZYT_RSA(xb::Args& a) {
    KeepKedudane keep;
    xb::WorkArea* t = rsa_table();
    std::string id = current_id();
    std::string n_pola = upper(trim(keep.kd.get("n_pola").as_text()));
    xb::Value result("");
    if (a[0].is_number()) {
        result = title_part(t, a[0].num());
    } else {
        std::string form = form_symbol();
        if (begins(form, "RSA")) {
            if (auto v = named_field(t, id)) {
                result = *v;
                if ((id == "620006" || id == "620008") && result.is_number() && result.num() == 0)
                    result = xb::Value("");
            }
        } else if (begins(form, "RGA") && (id == "930017" || id == "930018" || id == "930019") &&
                   t && is_rga_row(*t)) {
            if (auto v = named_field(t, id)) result = *v;
        } else if (auto v = named_field(t, id)) {
            result = empty_of(*v);
        }
    }
    if (n_pola == "KOD_C" && t && rsa_text(*t, "KOD_S") == "220" && !result.empty())
        result = xb::Value("");
    return result;
}

// SUMA_RNA(): the RNA components' sum of the block so far (_suma_sklad); 0 outside a block.
xb::Value SUMA_RNA(xb::Args&) {
    const xb::Value* s = xb::find_var("_suma_sklad");
    return s ? *s : xb::Value(0);
}

// OKR_PR_GOR(): on the rows "930008" and "930009" the first and the last day of the RGA period
// in the archive month: the linked date (moved to the month's first or last day when it lies in
// another month), else the employment start or end within the month.
xb::Value OKR_PR_GOR(xb::Args&) {
    KeepSelected keep;
    std::string id = current_id();
    bool start = id == "930008";
    if (!start && id != "930009") return xb::Value::date(0);
    int y = 0, m = 0;
    int32_t first = archive_month(y, m) ? xb::ymd_to_jd(y, m, 1) : 0;
    int32_t last = 0;
    if (first) {
        int ly = y + (m == 12 ? 1 : 0), lm = m == 12 ? 1 : m + 1;
        last = xb::ymd_to_jd(ly, lm, 1) - 1;
    }
    xb::Value result = xb::Value::date(0);
    if (readable_source()) {
        result = eval_reference(source_text(), "Pole " + trim(id));
        if (result.is_nil()) result = xb::Value::date(0);
        if (result.is_date() && result.jd() != 0) {
            int ry, rm, rd;
            xb::jd_to_ymd(result.jd(), ry, rm, rd);
            if (ry != y || rm != m) result = xb::Value::date(start ? first : last);
        }
    }
    if (result.is_date() && result.jd() == 0) {
        xb::WorkArea& main = open_area("main");
        xb::Value zatr = main.get("data_zatr"), zwol = main.get("data_zwol");
        int32_t z = zatr.is_date() ? zatr.jd() : 0, w = zwol.is_date() ? zwol.jd() : 0;
        if (start)
            result = xb::Value::date(z > first ? z : first);
        else
            result = xb::Value::date(w < last && w != 0 ? w : last);
    }
    return result;
}

bool czy_wchodzi(bool czy_rsa) {
    xb::WorkArea* t = rsa_table();
    if (!t) return czy_rsa;
    bool result = czy_rsa;
    for (t->go_top(); !t->eof(); t->skip(1)) {
        if (is_rga_row(*t)) {
            result = !czy_rsa;
            break;
        }
    }
    t->go_top();
    return result;
}

// CZY_WCHODZI(czy_rsa): with .T. whether tmp_rsa holds no RGA row, with .F. whether it holds one
// (anything but a logical counts as .F.).
xb::Value CZY_WCHODZI(xb::Args& a) {
    return xb::Value(czy_wchodzi(a[0].is_logical() && a[0].logical()));
}

bool sprawdz_mody() {
    std::string folder = by_name("_UPPER", {by_name("EXENAME", {})}).as_text();
    for (const char* name : {"\\VIADUR.EXE", "/VIADUR.EXE"})
        for (size_t p = folder.find(name); p != std::string::npos; p = folder.find(name, p))
            folder.erase(p, std::string(name).size());
    std::string ext = by_name("MEMORXPF", {}).as_text();
    const std::string files[] = {folder + "\\TORVA.EXE", folder + "\\TORVA.DBC", "TORVA" + ext,
                                 folder + "\\QEB.EXE",   folder + "\\QEB.DBC",   "QEB" + ext};
    for (const auto& f : files) {
        if (xb::file_exists(f)) continue;
        std::vector<xb::Value> lines{xb::Value("Do wygenerowania pliko`w KEDU dla "),
                                     xb::Value("deklaracji RSA konieczne jest zainstalowanie"),
                                     xb::Value("modul`o`w \"TORVA\" oraz \"BENVORA\"!")};
        by_name("KOM3", {xb::Value::array(std::move(lines))});
        return false;
    }
    return true;
}

// SPRAWDZ_MODY(): whether the suite's personnel and benefits programs are installed beside the
// program (their program and database files) with their memory files in the current directory.
xb::Value SPRAWDZ_MODY(xb::Args&) {
    return xb::Value(sprawdz_mody());
}

namespace {
const xb::Registrar reg{{
    {"CZYT_RSA", CZYT_RSA},
    {"SUMA_RNA", SUMA_RNA},
    {"OKR_PR_GOR", OKR_PR_GOR},
    {"CZY_WCHODZI", CZY_WCHODZI},
    {"SPRAWDZ_MODY", SPRAWDZ_MODY},
}};
}  // namespace

}  // namespace viadur
