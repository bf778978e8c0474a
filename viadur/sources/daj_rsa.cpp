// DAJ_RSA: the RSA work table tmp_rsa of one employee and settlement month.
//
// ROB_RSA creates the table (file: the process-unique name, opened exclusively as tmp_rsa), or
// empties it when the table it made is still open (the writers keep it open from one employee
// to the next);
// LADUJ_RSA empties it and appends the benefit rows of the absences paid in the month, the
// break rows of the unpaid runs of the working-time calendar, and merges them (POLACZ_WPISY).
// The absence classes come from the lists of the memory file "zas.zus" (zsx_zus1 ..
// zsx_zus34, zsx_n_rsa).
//
// Decisions of this implementation (see docs/viadur.md, "Declaration data sources"):
// - A break row carries the number of calendar days of its run (not 0), and the zero pass of
//   the merge leaves break rows (blank contract kind) alone, so their days survive.
// - The class tests read a list that does not exist as matching nothing; LADUJ_RSA loads
//   "zas.zus" only when no caller has loaded the lists (zsx_slow1 a text or zsx_zus1 defined),
//   and tells the run report once per run when the file is missing or damaged.
// - The merge skips rows that an earlier group has taken, as heads and as candidates.
// - LADUJ_RSA restores the order and record of every table it moves.
// - A work table that cannot be made (a full disk, a folder that cannot be written) is told
//   once per run, in a window and in the run report, and stops the run (fail_run): it would
//   fail the same way for every further employee.  The table is open while the run lasts, so
//   its owner's lock (the open byte of every table) keeps another process from taking it for a
//   leftover; a table left by a killed process is removed by the next run (kedu_pliki.h).
#include "sources/daj_rsa.h"
#include "common/tabele.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "sources/dane_ub.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xpayroll/xpayroll.h"
#include "xzovant/xzovant.h"

namespace viadur {

namespace {


std::string alltrim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }


const xb::Value* var(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v && !v->is_nil() ? v : nullptr;
}

std::string text_var(std::string_view name) {
    const xb::Value* v = var(name);
    return v && v->is_text() ? v->text() : std::string();
}

// The runtime's `=` rule of texts: a op b compares as far as b goes.
int cmp(std::string_view a, std::string_view b) { return xb::compare_text(a, b, false); }
bool between(std::string_view code, std::string_view lo, std::string_view hi) {
    return cmp(code, lo) >= 0 && cmp(code, hi) <= 0;
}

// Days fit the N3 field.
double clamp_days(double d) { return std::clamp(d, -99.0, 999.0); }

void message(const std::string& text) {
    if (xb::function_exists("KOM3"))
        xb::call("KOM3", {xb::Value(text), xb::Value(0), xb::Value(0), xb::Value(0)});
}

// A field of a table read many times within one call: its position is found once (a field the
// table lacks is read by name, which raises as it always did).
class FieldAt {
  public:
    FieldAt(xb::WorkArea& w, const char* name) : w_(w), name_(name), pos_(w.field_pos(name) - 1) {}
    xb::Value get() const { return pos_ >= 0 ? w_.get(pos_) : w_.get(name_); }

  private:
    xb::WorkArea& w_;
    const char* name_;
    int pos_;
};

// ---- the absence-code lists ----------------------------------------------------------------------

// zsx_zus1 .. zsx_zus34, interned once.
xb::Symbol* list_symbol(int n) {
    static const std::array<xb::Symbol*, 35> syms = [] {
        std::array<xb::Symbol*, 35> s{};
        for (int i = 1; i <= 34; ++i) s[size_t(i)] = xb::intern("ZSX_ZUS" + std::to_string(i));
        return s;
    }();
    return syms[size_t(n)];
}

bool listed(std::string_view code, std::initializer_list<int> members) {
    for (int n : members) {
        const xb::Value* v = list_symbol(n)->value();
        if (v && v->is_text() && v->text() == code) return true;
    }
    return false;
}

// "zas.zus", decoded once and again when the file changes.
struct ListCache {
    std::string host;
    time_t mtime = 0;
    off_t size = -1;
    std::vector<xb::MemEntry> entries;
    uint64_t document = 0;  // the document in which the file was looked at last
} g_lists;

// The entries of "zas.zus"; false when the file is missing or damaged (problem says which).
bool read_lists(const std::string& path, std::vector<xb::MemEntry>& out, std::string& problem) {
    // Within one document the file is looked at once (it is the installation's, not the run's).
    const uint64_t document = suite::current_document();
    if (document && g_lists.document == document && !g_lists.host.empty()) {
        out = g_lists.entries;
        return true;
    }
    std::string host = xb::host_path(path);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        suite::FileInMessage f = suite::file_in_message(path);
        problem = "Brak pliku " + f.name + " - nieobecnos`ci nie zostal`y zakwalifikowane do RSA" + f.folder_note();
        return false;
    }
    if (host == g_lists.host && st.st_mtime == g_lists.mtime && st.st_size == g_lists.size) {
        g_lists.document = document;
        out = g_lists.entries;
        return true;
    }
    try {
        std::ifstream in(host, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out = xb::decode_memory_file(bytes);
    } catch (const xb::Error& e) {
        suite::FileInMessage f = suite::file_in_message(path);
        problem = "Uszkodzony plik " + f.name + " - nieobecnos`ci nie zostal`y zakwalifikowane do RSA (" +
                  e.what() + ")" + f.folder_note();
        return false;
    }
    g_lists = {host, st.st_mtime, st.st_size, out, document};
    return true;
}

// Step 2 of LADUJ_RSA: the lists as privates of the caller's frame, unless loaded already.
void load_lists() {
    const xb::Value* slow = var("zsx_slow1");
    if ((slow && slow->is_text()) || var("zsx_zus1")) return;
    std::string path = text_var("_path_spec") + "zas.zus";
    std::vector<xb::MemEntry> entries;
    std::string problem;
    if (!read_lists(path, entries, problem)) {
        if (first_in_run("zas.zus")) report(problem);
        return;
    }
    for (int i = 17; i <= 31; ++i) xb::declare_private("zsx_zus" + std::to_string(i), xb::Value(""));
    for (const auto& e : entries) xb::declare_private(e.name, e.value);
}

// ---- the work table -----------------------------------------------------------------------------

std::string process_name() {
    xb::Value n = xb::call("NAZWA_PROCESU");
    return n.is_text() ? n.text() : std::string("VIADUR");
}

// The absence record PISZ_RSA builds its row from.
struct Absence {
    int32_t od = 0, do_ = 0;
    double l_dni = 0, wartosc = 0;
    std::string nr_stat, zasilek;
};

Absence current_absence() {
    Absence a;
    xb::WorkArea* n = xb::find_area("nieobec");
    if (!n || !n->used()) return a;
    a.od = date_of(n->get("od"));
    a.do_ = date_of(n->get("do"));
    a.l_dni = n->get("l_dni").as_num();
    a.wartosc = n->get("wartosc").as_num();
    a.nr_stat = text_of(n->get("nr_stat"));
    a.zasilek = text_of(n->get("zasilek"));
    return a;
}

bool append_row(xb::WorkArea& t) {
    int sel = xb::select_area(t.number());
    bool ok = xb::call("_APPE_BLAN").as_logical();
    xb::select_area(sel);
    return ok;
}

// PISZ_RSA: one benefit row from the current absence; true when appended.
bool pisz_rsa(const xb::Value& kod_s, const xb::Value& data_od, const xb::Value& data_do,
              const xb::Value& ile_dni, const xb::Value& kod_tyt) {
    std::string code = text_of(kod_s);
    std::string sw = text_var("_kod_sw");
    if (!blank(sw) && code != "220") code = sw;
    std::string title = text_of(kod_tyt);
    Absence a = current_absence();
    bool contract = false;
    if (between(code, "311", "314") || cmp(code, "331") == 0 || cmp(code, "333") == 0)
        contract = czy_um_dod(a.zasilek);
    xb::WorkArea& t = area("tmp_rsa");
    if (!append_row(t)) return false;
    t.put("DATA_OD", xb::Value::date(data_od.is_date() ? data_od.jd() : a.od));
    t.put("DATA_DO", xb::Value::date(data_do.is_date() ? data_do.jd() : a.do_));
    double days = a.l_dni;
    if (ile_dni.is_number())
        days = ile_dni.num();
    else if (between(code, "211", "213") || between(code, "321", "324"))
        days = 1;
    t.put("L_DNI", xb::Value(clamp_days(days), 0));
    t.put("KOD_S", xb::Value(code));
    t.put("RODZ_UM", xb::Value(contract ? "1" : "0"));
    if (cmp(code, "140") != 0 && cmp(code, "121") != 0) {
        t.put("KOD_C", xb::Value(kod_ch(a.nr_stat)));
        t.put("KWOTA", xb::Value(a.wartosc, 2));
    }
    t.put("KOD_TYT", xb::Value(title));
    return true;
}

void pisz_kdr(const xb::Value& kod_s, const xb::Value& od, const xb::Value& do_,
              const xb::Value& dni, const xb::Value& k_t) {
    xb::WorkArea& t = area("tmp_rsa");
    if (!append_row(t)) return;
    if (kod_s.is_text()) t.put("KOD_S", kod_s);
    if (od.is_date()) t.put("DATA_OD", od);
    if (do_.is_date()) t.put("DATA_DO", do_);
    if (dni.is_number()) t.put("L_DNI", xb::Value(clamp_days(dni.num()), 0));
    t.put("KOD_C", xb::Value("  "));
    t.put("KWOTA", xb::Value(0.0, 2));
    if (k_t.is_text()) t.put("KOD_TYT", k_t);
}

// The special amount of a "220" row: per day of the divisor, times the row's days.
void special_row(xb::WorkArea& t, double amount, double divisor) {
    if (amount == 0) return;
    if (!pisz_rsa(xb::Value("220"), {}, {}, {}, {})) return;
    double days = t.get("L_DNI").as_num();
    double v = xb::round_dec(amount / divisor * days, 2);
    if (std::fabs(v) >= 1e7) {  // no room in N10.2: told, and the row keeps no amount
        report(employee_prefix() + "Kwota wiersza 220 nie mies`ci sie` w polu KWOTA - pominie`ta");
        v = 0;
    }
    t.put("KWOTA", xb::Value(v, 2));
}

int month_number(const char* fn, const xb::Value& mv) {
    return int(xb::call(fn, {mv}).as_num());
}

}  // namespace

// ---- class tests ------------------------------------------------------------------------------------

bool czy_do_rsa(std::string_view kod) {
    static xb::Symbol* sym = xb::intern("ZSX_N_RSA");
    const xb::Value* v = sym->value();
    if (!v || !v->is_text()) return true;
    const std::string& s = v->text();
    for (size_t i = 0; i + 3 <= s.size(); i += 3)
        if (std::string_view(s).substr(i, 3) == kod) return false;
    return true;
}

bool czy_ch_zus(std::string_view kod) {
    return listed(kod, {1, 2, 7, 15, 16, 17, 18, 19, 20, 21, 22, 23, 27, 28});
}
bool czy_mac(std::string_view kod) { return listed(kod, {3, 4, 8, 9, 19, 34}); }
bool czy_ch_zk(std::string_view kod) { return listed(kod, {10, 14, 24, 25, 26, 33}); }
bool czy_um_dod(std::string_view kod) { return listed(kod, {17, 18, 19, 20}); }

bool czy_nb(std::string_view kod) {
    for (const char* c : {"111", "121", "122", "151", "152", "350"})
        if (kod == c) return true;
    return false;
}

bool czy_nbrga(std::string_view kod) {
    for (const char* c : {"1", "2", "3", "4", "5"})
        if (kod == c) return true;
    return false;
}

std::string kod_ch(std::string_view tekst) {
    std::string out;
    for (char c : tekst) {
        if (c == ' ' || c == '/') continue;
        out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (out.size() == 2) break;
    }
    return out;
}

std::string DAJ_RODZAJ(std::string_view ciag) { return ciag == "1" ? std::string("1") : std::string(" "); }

// ---- the merge --------------------------------------------------------------------------------------

void POLACZ_WPISY() {
    int sel = xb::current_area_number();
    xb::WorkArea& t = area("tmp_rsa");
    struct Row {
        uint32_t rec;
        std::string kod_s, kod_c, kod_tyt, rodz;
        int32_t od, do_;
        double dni, kwota;
    };
    uint32_t n = t.reccount();
    if (n > 1) {
        std::vector<Row> rows;
        std::vector<bool> taken;
        for (uint32_t r = 1; r <= n; ++r) {
            t.go_to(r);
            rows.push_back({r, text_of(t.get("KOD_S")), text_of(t.get("KOD_C")),
                            text_of(t.get("KOD_TYT")), text_of(t.get("RODZ_UM")),
                            date_of(t.get("DATA_OD")), date_of(t.get("DATA_DO")),
                            t.get("L_DNI").as_num(), t.get("KWOTA").as_num()});
            taken.push_back(t.deleted());
        }
        bool changed = false;
        for (size_t h = 0; h < rows.size(); ++h) {
            if (taken[h]) continue;
            const Row& head = rows[h];
            std::string head_class = DAJ_RODZAJ(head.rodz);
            int32_t end = head.do_;
            double days = head.dni, amount = head.kwota;
            std::vector<size_t> members{h};
            for (size_t s = h + 1; s < rows.size(); ++s) {
                if (taken[s]) continue;
                const Row& r = rows[s];
                if (r.kod_s != head.kod_s || r.kod_c != head.kod_c || r.kod_tyt != head.kod_tyt)
                    continue;
                if (end != 0 && r.od == end + 1) {
                    if (!blank(r.kod_tyt) || DAJ_RODZAJ(r.rodz) == head_class) {
                        members.push_back(s);
                        end = r.do_;
                        days += r.dni;
                        amount += r.kwota;
                    }
                    continue;  // a continuation of another class is left alone
                }
                if (r.od >= head.od && r.do_ <= end) {
                    members.push_back(s);
                    amount += r.kwota;
                }
            }
            if (members.size() < 2) continue;
            t.go_to(head.rec);
            t.put("DATA_DO", xb::Value::date(end));
            t.put("L_DNI", xb::Value(clamp_days(days), 0));
            t.put("KWOTA", xb::Value(xb::round_dec(amount, 2), 2));
            for (size_t i = 1; i < members.size(); ++i) {
                taken[members[i]] = true;
                t.go_to(rows[members[i]].rec);
                t.delete_record();
            }
            changed = true;
        }
        if (changed) t.pack();
    }
    // Zero pass: a benefit row without an amount reports no days.  Break rows (blank contract
    // kind) keep the days of their run.
    for (t.go_top(); !t.eof(); t.skip(1)) {
        std::string kod = text_of(t.get("KOD_S"));
        if (!kod.empty() && kod[0] == '3' && t.get("KWOTA").as_num() == 0 &&
            !blank(text_of(t.get("RODZ_UM"))))
            t.put("L_DNI", xb::Value(0.0, 0));
    }
    t.go_top();
    xb::select_area(sel);
}

// ---- the table ----------------------------------------------------------------------------------------

std::string rsa_table_file() { return process_name() + ".DBF"; }

namespace {
// The opening of tmp_rsa that rob_rsa made (its area and serial), while it lasts.
struct RsaOpening {
    int area = 0;
    uint64_t serial = 0;
} g_rsa;
}  // namespace

bool rob_rsa() {
    int sel = xb::current_area_number();
    std::string file = rsa_table_file();
    if (int open = xb::area_number("tmp_rsa")) {  // left open by the previous block
        xb::WorkArea& t = *xb::find_area("tmp_rsa");
        if (open == g_rsa.area && t.used() && t.serial() == g_rsa.serial) {
            // The table this function made: emptied, not made again (one employee after
            // another costs no file creation).
            try {
                if (t.reccount() != 0) t.zap();
                t.go_top();
                return true;
            } catch (const xb::Error&) {
                // made again below
            }
        }
        xb::select_area(open);
        xb::close_area();
    }
    g_rsa = {};
    xb::select_area(0);
    bool ok = false;
    try {
        xb::create_table(file, {{"KOD_S", 'C', 3, 0},
                                {"DATA_OD", 'D', 8, 0},
                                {"DATA_DO", 'D', 8, 0},
                                {"L_DNI", 'N', 3, 0},
                                {"KOD_C", 'C', 2, 0},
                                {"KWOTA", 'N', 10, 2},
                                {"RODZ_UM", 'C', 1, 0},
                                {"KOD_TYT", 'C', 4, 0}});
        xb::call("XBUSEAREA", {xb::Value(false), xb::Value(), xb::Value(file), xb::Value("tmp_rsa"),
                               xb::Value(false), xb::Value(false)});
        ok = xb::current_area().used();
        if (ok) {
            g_rsa = {xb::current_area_number(), xb::current_area().serial()};
            // Emptied and filled again for every employee: the file grows in large steps and
            // is emptied without a system call (cut back to its rows when it is closed).
            xb::current_area().file().reserve_appends();
        }
    } catch (const xb::Error&) {
        ok = false;
    }
    if (!ok) {
        // Told once; the run stops (a work table that cannot be made now will not be made for
        // the next employee either) and replaces no file.
        if (first_in_run("rob_rsa")) {
            message("Bl`a`d otwarcia bazy pos`redniej - operacja zaniechana");
            report("Nie mox`na utworzyc` bazy pos`redniej " + file +
                   " - generowanie deklaracji przerwano.");
        }
        fail_run();
    }
    xb::select_area(sel);
    return ok;
}

void drop_rsa_table() {
    g_rsa = {};
    drop_work_table("tmp_rsa", rsa_table_file());
}

void load_absence_lists() { load_lists(); }

bool laduj_rsa(bool czy_rga) {
    xb::WorkArea* tp = xb::find_area("tmp_rsa");
    if (!tp || !tp->used()) return false;
    xb::WorkArea& t = *tp;
    xb::Frame frame;  // _kod_sw, _kod_nb and the lists loaded here end with the call
    bool result = false;
    {
        xb::AreaGuard guard;  // the selected area, its order and record
        const xb::Value* mies = var("kedu_mies");
        if (!mies || !mies->is_number())
            throw xb::Error(xb::ErrCode::NoVar, "variable does not exist", "KEDU_MIES");
        xb::Value kedu_mies = *mies;
        xb::declare_private("_kod_sw");
        xb::WorkArea& sl = area("sl");
        guard.keep("sl");
        sl.set_order(1);

        load_lists();

        t.zap();

        // Special amount of the "220" rows.
        double kw_spec = 0;
        if (xb::WorkArea* kd = xb::find_area("kedudane"); kd && kd->used()) {
            guard.keep("kedudane");
            kd->set_order(1);
            if (kd->seek(xb::Value("99  01")) && !blank(text_of(kd->get("kod_danej")))) {
                xb::Value v = xb::call("DAJ_Z_ARCH");
                kw_spec = v.is_number() ? v.num() : 0;
            }
        }

        int year = month_number("_ROK", kedu_mies), month = month_number("_MIESIAC", kedu_mies);
        char keybuf[16];
        std::snprintf(keybuf, sizeof keybuf, "%04d%02d", year % 10000, month % 100);
        const std::string key = keybuf;
        const int key_month = (year % 10000) * 100 + month % 100;
        // DTOS(date) of a day, cut to its year and month, compared with key: past the month?
        auto after_key = [&](int32_t d) {
            if (d <= 0) return false;  // an empty date is blanks, before any digit
            int y = 0, m = 0, dd = 0;
            xb::jd_to_ymd(d, y, m, dd);
            if (y < 0 || y > 9999 || key_month < 0) return xb::dtos(d).substr(0, 6) > key;
            return y * 100 + m > key_month;
        };
        int32_t first = xb::ymd_to_jd(year, month, 1);
        int32_t last = first ? date_of(xb::call("EOM", {xb::Value::date(first)})) : 0;

        // Row "140": the annual limit passed.
        const xb::Value* k140 = var("kdu_kod140");
        if (k140 && k140->as_logical()) {
            xb::Value p = xb::call("PRZEKROCZ");
            std::string ind = p.is_text() ? p.text() : p.is_number() ? alltrim(xb::str_number(p)) : "";
            if (xb::contains(ind, "123") && first)
                pisz_rsa(xb::Value("140"), xb::Value::date(first), xb::Value::date(last),
                         xb::Value(double(last - first + 1), 0), {});
        }

        // Day divisor of the special amount.
        double divisor = 30;
        const xb::Value* dni = var("kdu_dni");
        double kdu_dni = dni && dni->is_number() ? dni->num() : 0;
        if (kdu_dni != 1 && kdu_dni != 3) {
            const xb::Value* arch = var("kedu_m_arch");
            xb::Value before = xb::Value(arch && arch->is_number() ? arch->num() + 1 : kedu_mies.num() + 1, 0);
            int y = month_number("_ROK", before), m = month_number("_MIESIAC", before);
            int32_t f = xb::ymd_to_jd(y, m, 1);
            int y2, m2, d2;
            xb::jd_to_ymd(date_of(xb::call("EOM", {xb::Value::date(f)})), y2, m2, d2);
            divisor = f ? d2 : 30;
        }

        std::string nr = text_of(area("main").get("nr_prac"));

        // kod_kedu of a dictionary code ("" when it is not there); the dictionary does not change
        // during the call, so each code is sought once.
        std::unordered_map<std::string, std::string> kedu_of;
        auto dictionary = [&](const std::string& code) -> const std::string& {
            auto it = kedu_of.find(code);
            if (it == kedu_of.end())
                it = kedu_of.emplace(code, sl.seek(xb::Value(code)) ? text_of(sl.get("kod_kedu")) : std::string()).first;
            return it->second;
        };

        // Absences paid in the month.
        xb::WorkArea& n = area("nieobec");
        guard.keep("nieobec");
        n.set_order(3);
        const FieldAt n_nr(n, "nr_prac"), n_wyp(n, "dat_wyp"), n_zas(n, "zasilek");
        if (n.seek(xb::Value(nr + key))) {
            for (; !n.eof(); n.skip(1)) {
                if (text_of(n_nr.get()) != nr) break;
                if (after_key(date_of(n_wyp.get()))) break;
                std::string zas = text_of(n_zas.get());
                if (!czy_do_rsa(zas)) continue;
                std::string k = dictionary(zas);
                k.resize(std::max<size_t>(k.size(), 11), ' ');
                bool korekta = n.get("czy_korekt").as_logical();
                std::string kod_sw = korekta ? (k[3] == ';' ? k.substr(4, 3) : std::string("   "))
                                             : k.substr(0, 3);
                xb::set_var("_kod_sw", xb::Value(kod_sw));
                size_t slash = k.find('/');
                std::string title = slash == std::string::npos ? std::string() : k.substr(slash + 1, 4);
                std::string unpaid;
                if (n.get("czy_nie_pl").as_logical() && k[7] == ';') unpaid = alltrim(k.substr(8, 3));
                xb::Value vtitle(title);

                if (czy_ch_zus(zas)) {
                    pisz_rsa(xb::Value("313"), {}, {}, {}, vtitle);
                    special_row(t, kw_spec, divisor);
                }
                if (czy_mac(zas)) {
                    pisz_rsa(xb::Value("311"), {}, {}, {}, {});
                    special_row(t, kw_spec, divisor);
                }
                if (listed(zas, {6})) pisz_rsa(xb::Value("212"), {}, {}, {}, {});
                if (listed(zas, {12, 13, 29, 30, 31, 11, 32, 33}))
                    pisz_rsa(xb::Value(""), {}, {}, {}, vtitle);
                if (alltrim(text_var("p_nazwa_p")) == "VELMARA Sp. z o.o." && listed(zas, {5}))
                    pisz_rsa(xb::Value("121"), {}, {}, {}, {});
                if (czy_ch_zk(zas)) {
                    if (!unpaid.empty()) {
                        Absence a = current_absence();
                        xb::set_var("_kod_sw", xb::Value(""));
                        if (pisz_rsa(xb::Value(unpaid), xb::Value::date(a.od), xb::Value::date(a.od),
                                     xb::Value(1), {}))
                            t.put("KWOTA", xb::Value(0.0, 2));
                        xb::set_var("_kod_sw", xb::Value(kod_sw));
                        if (a.do_ > a.od)
                            pisz_rsa(xb::Value("331"), xb::Value::date(a.od + 1), xb::Value::date(a.do_),
                                     xb::Value(a.l_dni - 1, 0), {});
                    } else {
                        pisz_rsa(xb::Value("331"), {}, {}, {}, vtitle);
                        special_row(t, kw_spec, divisor);
                    }
                }
            }
        }

        // Unpaid runs of the working-time calendar.  The employee's days of the month are read
        // once (one seek of employee and month) and walked for each code.
        xb::WorkArea& kn = area("kody_no");
        xb::WorkArea& cz = area("czas_p");
        guard.keep("kody_no");
        guard.keep("czas_p");
        if (cz.order_index() == 0) cz.set_order(1);
        struct Day {
            int32_t data;
            std::string kod;
        };
        std::vector<Day> days;
        bool days_read = false;
        auto month_days = [&]() -> const std::vector<Day>& {
            if (days_read) return days;
            days_read = true;
            if (!cz.seek(xb::Value(nr + key))) return days;
            const FieldAt c_nr(cz, "nr_prac"), c_data(cz, "data"), c_kod(cz, "kod");
            for (; !cz.eof() && text_of(c_nr.get()) == nr; cz.skip(1)) {
                int32_t d = date_of(c_data.get());
                if (after_key(d)) break;
                days.push_back({d, text_of(c_kod.get())});
            }
            return days;
        };
        std::string title;
        // What a day's code means, worked out when the day is first met (the dictionary and the
        // lists do not change during the call).
        struct DayRule {
            bool known = false;
            std::string b, title;
            bool nb = false, nbrga = false;
        };
        std::vector<DayRule> rules;
        const FieldAt k_ob(kn, "czy_ob"), k_kod(kn, "kod");
        static xb::Symbol* const kod_nb_sym = xb::intern("_kod_nb");
        for (kn.go_top(); !kn.eof(); kn.skip(1)) {
            if (k_ob.get().as_logical()) continue;
            std::string kod_nb = text_of(k_kod.get());
            xb::set_var(kod_nb_sym, xb::Value(kod_nb));
            const std::vector<Day>& month = month_days();
            if (rules.size() < month.size()) rules.resize(month.size());
            size_t i = 0;
            while (i < month.size()) {
                const std::string& day_kod = month[i].kod;
                DayRule& r = rules[i];
                if (!r.known) {
                    const std::string& k = dictionary(day_kod);
                    r.b = k.substr(0, std::min<size_t>(3, k.size()));
                    r.b.resize(3, ' ');
                    size_t slash = k.find('/');
                    r.title = slash == std::string::npos ? std::string() : k.substr(slash + 1, 4);
                    r.nb = czy_nb(r.b);
                    r.nbrga = czy_rga && czy_nbrga(alltrim(r.b));
                    r.known = true;
                }
                const std::string& b = r.b;
                title = r.title;
                bool opens = (std::string_view(day_kod).substr(0, 1) == kod_nb && r.nb) || r.nbrga;
                if (!opens) {
                    ++i;
                    continue;
                }
                int32_t run_first = month[i].data, run_last = run_first;
                int count = 0;
                while (true) {
                    run_last = month[i].data;
                    ++count;
                    ++i;
                    if (i >= month.size()) break;
                    if (month[i].data > run_last + 1 || month[i].kod != day_kod) break;
                }
                pisz_kdr(xb::Value(b), xb::Value::date(run_first), xb::Value::date(run_last),
                         xb::Value(count), xb::Value(title));
                title.clear();
            }
        }

        POLACZ_WPISY();
        t.go_top();
        result = !t.eof();
    }
    t.go_top();  // on its first row, whatever the guard restored
    return result;
}

// ---- by name ------------------------------------------------------------------------------------------

xb::Value ROB_RSA(xb::Args&) { return xb::Value(rob_rsa()); }

xb::Value LADUJ_RSA(xb::Args& a) { return xb::Value(laduj_rsa(a[0].is_logical() && a[0].logical())); }

xb::Value PISZ_RSA(xb::Args& a) {
    pisz_rsa(a[0], a[1], a[2], a[3], a[4]);
    return {};
}

xb::Value PISZ_KDR(xb::Args& a) {
    pisz_kdr(a[0], a[1], a[2], a[3], a[4]);
    return {};
}

xb::Value KOD_CH(xb::Args& a) { return xb::Value(a[0].is_text() ? kod_ch(a[0].text()) : std::string()); }

namespace {
// A predicate of one text argument; a non-text argument matches nothing.
template <bool (*F)(std::string_view), bool NonText>
xb::Value predicate(xb::Args& a) {
    return xb::Value(a[0].is_text() ? F(a[0].text()) : NonText);
}
}  // namespace

xb::Value CZY_DO_RSA(xb::Args& a) { return predicate<czy_do_rsa, true>(a); }
xb::Value CZY_CH_ZUS(xb::Args& a) { return predicate<czy_ch_zus, false>(a); }
xb::Value CZY_MAC(xb::Args& a) { return predicate<czy_mac, false>(a); }
xb::Value CZY_CH_ZK(xb::Args& a) { return predicate<czy_ch_zk, false>(a); }
xb::Value CZY_UM_DOD(xb::Args& a) { return predicate<czy_um_dod, false>(a); }
xb::Value CZY_NB(xb::Args& a) { return predicate<czy_nb, false>(a); }
xb::Value CZY_NBRGA(xb::Args& a) { return predicate<czy_nbrga, false>(a); }

namespace {
const xb::Registrar reg{{
    {"ROB_RSA", ROB_RSA},
    {"LADUJ_RSA", LADUJ_RSA},
    {"PISZ_RSA", PISZ_RSA},
    {"PISZ_KDR", PISZ_KDR},
    {"KOD_CH", KOD_CH},
    {"CZY_DO_RSA", CZY_DO_RSA},
    {"CZY_CH_ZUS", CZY_CH_ZUS},
    {"CZY_MAC", CZY_MAC},
    {"CZY_CH_ZK", CZY_CH_ZK},
    {"CZY_UM_DOD", CZY_UM_DOD},
    {"CZY_NB", CZY_NB},
    {"CZY_NBRGA", CZY_NBRGA},
}};
}  // namespace

}  // namespace viadur
