// Field functions of the declarations (see funkcje.h).
//
// Every function selects again, before it returns, the work area that was selected at its
// entry; one that seeks another KEDUDANE row goes back to the row it found, so that the writer's
// current row stays as it was.  Texts are compared as the runtime does with exact comparison
// off ("begins with") unless a comment says "exactly".
#include "fields/funkcje.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "sources/dane_ub.h"
#include "fields/funkcje_pom.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xpayroll/xpayroll.h"
#include "xzovant/xzovant.h"

namespace viadur {

using namespace fx;

namespace {

// ---- the payroll's "closed" memory file ----------------------------------------------------------

struct ClosedFile {
    std::string asked;  // the path as the installation names it
    std::string path;   // the host file it named
    time_t mtime = 0;
    long mtime_ns = 0;
    off_t size = -1;
    ino_t inode = 0;
    int32_t closed = 0;
    uint64_t document = 0;  // the document in which the file was looked at last
};

// closed_dat of _path_plac + "closed" (0 when the file is missing, holds no date or is damaged;
// a damaged file is reported once per run).  Read again whenever the file changes.
int32_t closed_date() {
    static ClosedFile cache;
    // Within one document the file (and the path the installation gives it) is looked at once.
    const uint64_t document = suite::current_document();
    if (document && cache.document == document) return cache.closed;
    const xb::Value* dir = xb::find_var("_path_plac");
    xb::Value ext = by_name("MEMORXPF", {});
    std::string path = (dir && dir->is_text() ? dir->text() : std::string()) + "closed" +
                       (ext.is_text() ? ext.text() : std::string(".mem"));
    // The host file found last time is looked at first: one system call while nothing changes.
    struct stat st {};
    std::string host;
    if (path == cache.asked && !cache.path.empty() && ::stat(cache.path.c_str(), &st) == 0) {
        host = cache.path;
    } else {
        host = xb::host_path(path);
        if (::stat(host.c_str(), &st) != 0) {
            cache = {path, std::string(), 0, 0, -1, 0, 0, document};
            return 0;
        }
    }
    // A rewrite (the memory-file writer renames a new file over the old one) changes the inode
    // even within one tick of the file system's clock.
    if (host == cache.path && st.st_mtime == cache.mtime && st.st_mtim.tv_nsec == cache.mtime_ns &&
        st.st_size == cache.size && st.st_ino == cache.inode) {
        cache.document = document;
        return cache.closed;
    }
    int32_t closed = 0;
    try {
        std::ifstream in(host, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& e : xb::decode_memory_file(bytes))
            if (e.name == "CLOSED_DAT" && e.value.is_date()) closed = e.value.jd();
    } catch (const xb::Error&) {
        closed = 0;
        if (first_in_run("closed-damaged")) {
            suite::FileInMessage f = suite::file_in_message(path);
            report("Uszkodzony zbio`r " + f.name + " - przyje`to, x`e x`aden miesia`c nie jest zamknie`ty" +
                   f.folder_note());
        }
    }
    cache = {path, host, st.st_mtime, st.st_mtim.tv_nsec, st.st_size, st.st_ino, closed, document};
    return closed;
}

double decode(const std::string& packed, const xb::Value& sk_plac) {
    xb::Value v = by_name("DEKODUJ4", {xb::Value(packed), sk_plac});
    return v.as_num(0);
}

}  // namespace

double payer_value(xb::WorkArea& ar, const xb::Value& month) {
    std::string mies = ar.get("mies_biez").as_text();
    std::string wart = ar.get("wartosci").as_text();
    xb::Value sk = ar.get("sk_plac");
    int32_t closed = closed_date();
    if (closed == 0) return decode(mies, sk);  // no month closed: the current month's value
    // closed_dat moved a month on: the first month that is not closed.
    xb::Value open = by_name("DOD_MIES", {xb::Value::date(closed), xb::Value(1)});
    int oy = 0, om = 0, od = 0;
    xb::jd_to_ymd(open.is_date() ? open.jd() : closed, oy, om, od);
    int ay = int(by_name("_ROK", {month}).as_num(0));
    int am = int(by_name("_MIESIAC", {month}).as_num(0));
    if (ay * 12 + am >= oy * 12 + om) return decode(mies, sk);
    long n = 12L * (oy - ay) + om - am;  // 1 for the last closed month
    if (n < 1 || size_t(4 * n) > wart.size()) return 0;
    return decode(wart.substr(size_t(4 * n - 4), 4), sk);
}

// ---- dictionary lookup and numeric field value -------------------------------------------------

xb::Value daj_slowo(const xb::Value& kod, std::string rodzaj) {
    KeepSelected keep;
    if (rodzaj.size() == 2) rodzaj = rodzaj.substr(1);
    xb::WorkArea& sl = open_area("sl");
    xb::select_area(sl.number());
    // The code exactly as passed; a value the order's text key cannot take is not found.  An
    // empty code is not sought: a seek of "" would stand on the first entry of the dictionary.
    bool found = kod.is_text() && !kod.empty() && sl.seek(kod);
    if (found) {
        if (rodzaj == "K") return sl.get("kod_kedu");
        if (rodzaj == "N") return sl.get("nazwa");
        if (rodzaj == "M") return sl.get("mnemo");
        if (rodzaj == "S") return sl.get("skrot");
        if (rodzaj == "F") return xb::Value(sl.get("wart").as_num(0) / 1000.0, 3);
        return xb::Value("");
    }
    if (!kod.empty()) {
        report("Niewl`as`ciwy kod sl`ownikowy !");
        if (xb::var_exists("ANULUJ_BLOK")) xb::set_var("ANULUJ_BLOK", xb::Value(true));
    }
    return xb::Value("");
}

// DAJ_SLOWO(kod_slowa, rodzaj_info)
xb::Value DAJ_SLOWO(xb::Args& a) { return daj_slowo(a[0], a[1].as_text()); }

// A_DAJ(numerek): the value of a field id when it is a number, else 0.
xb::Value A_DAJ(xb::Args& a) {
    xb::Value v = daj(a[0]);
    return v.is_number() ? v : xb::Value(0);
}

// ---- field-link tests and logical texts --------------------------------------------------------

bool czy_polacz(const std::string& id) {
    xb::AreaGuard guard("kedudane");
    xb::WorkArea& kd = xb::current_area();
    kd.set_order(1);
    if (!seek_definition(kd, xb::Value(id))) return false;
    static FieldByPos rodzaj("rodzaj"), kod_danej("kod_danej"), n_bazy("n_bazy"), n_pola("n_pola");
    if (rodzaj.get(kd).as_text() == "PL") return !trim(kod_danej.get(kd).as_text()).empty();
    return !trim(n_bazy.get(kd).as_text()).empty() && !trim(n_pola.get(kd).as_text()).empty();
}

// CZY_POLACZ(_id_pola)
xb::Value CZY_POLACZ(xb::Args& a) { return xb::Value(a[0].is_text() && czy_polacz(a[0].text())); }

// DANE_ZUA(): the current id with its "XX" replaced by the block digits of the contract kind.
xb::Value DANE_ZUA(xb::Args&) {
    std::string id = current_id();
    const xb::Value* kind = xb::find_var("ktory_zua");
    std::string digits = kind && kind->is_number() && kind->num() == 1 ? "00"
                         : begins(id, "05")                            ? "01"
                                                                       : "10";
    for (size_t p = id.find("XX"); p != std::string::npos; p = id.find("XX", p + 2))
        id.replace(p, 2, digits);
    return daj(xb::Value(id));
}

// SPR_DZ(wartosc): the value when the taxpayer's KEDU payer row has jeddzgosp 1, else the empty
// value of its type.
xb::Value SPR_DZ(xb::Args& a) {
    KeepSelected keep;
    bool pass = false;
    {
        xb::AreaGuard guard("keduzakl");
        xb::WorkArea& kz = xb::current_area();
        kz.set_order(1);
        std::string podatnik = var_or_nil("p_pdtnk").as_text();
        if (kz.seek(xb::Value("F" + podatnik))) {
            xb::Value j = kz.get("jeddzgosp");
            pass = j.is_number() && j.num() == 1;
        }
    }
    return pass ? a[0] : empty_of(a[0]);
}

// TRUE_FALSE(dana): "true"/"false" for a linked logical; "TAK"/"NIE" become "true"/"false" and
// "TRUE"/"FALSE" become "tak"/"nie"; anything else "".
xb::Value TRUE_FALSE(xb::Args& a) {
    xb::Frame frame;
    xb::declare_private("_pole");
    xb::Value result("");
    std::string dana;
    if (a[0].is_text()) {
        dana = a[0].text();
    } else {
        xb::set_var("_pole", xb::Value(source_text()));
        xb::Value v = source_value();
        // A logical gives "true" or "false": .F. counts as empty and would otherwise give "".
        if (v.is_logical()) result = xb::Value(v.logical() ? "true" : "false");
        else if (v.is_text() && !v.empty()) dana = v.text();
    }
    std::string u = upper(dana);
    if (u == "TRUE") return xb::Value("tak");
    if (u == "FALSE") return xb::Value("nie");
    if (u == "TAK") return xb::Value("true");
    if (u == "NIE") return xb::Value("false");
    return result;
}

// KOD_550(): the linked text when the legal basis of the termination ("190013") is "550".
xb::Value KOD_550(xb::Args& a) {
    if (a[0].is_text()) return xb::Value("");
    xb::Frame frame;
    xb::declare_private("_pole");
    xb::set_var("_pole", xb::Value(source_text()));
    xb::Value v = source_value();
    if (v.is_text() && !v.empty()) {
        xb::Value basis = daj("190013");
        if (basis.is_text() && trim(basis.text()) == "550") return v;
    }
    return xb::Value("");
}

// ---- payroll-archive values --------------------------------------------------------------------

// DAJ_Z_ARCH([_kod]): the archived value of a payroll datum for the current employee in the
// archive month kedu_m_arch (a payer-level datum "&..." from the payer's row); 0 when none.
xb::Value DAJ_Z_ARCH(xb::Args& a) {
    KeepSelected keep;
    xb::WorkArea& kd = open_area("kedudane");
    std::string row_id = kd.get("id_pola").as_text();
    return archive_datum(row_id, a[0].is_text() ? a[0].text() : kd.get("kod_danej").as_text());
}

xb::Value archive_datum(const std::string& row_id, const std::string& kod, bool keep_for_person) {
    if (row_id == "510003") {
        const xb::Value* k = xb::find_var("kod_skl_wyp");
        if (k && !k->empty()) return *k;
    }
    // A datum the person's document has read already (see sources/dane_ub.cpp); the PPK rows
    // may read another month and are read each time.
    const bool kept = keep_for_person && row_id != "830113" && row_id != "840113";
    std::string kept_key;
    xb::Value kept_month;
    if (kept) {
        kept_key.reserve(row_id.size() + kod.size() + 2);
        kept_key += 'D';
        kept_key += row_id;
        kept_key += '\x01';
        kept_key += kod;
        kept_month = archive_month();
        if (const xb::Value* v = kept_archive_value(kept_key, kept_month)) return *v;
    }
    KeepSelected keep;
    xb::Frame frame;
    static xb::Symbol* const closed_sym = xb::intern("closed_dat");
    xb::declare_private(closed_sym->name());
    if (int32_t closed = closed_date()) {
        // The month after the closed one, worked out again only when the closed date moves
        // (DOD_MIES is a date calculation and nothing else).
        static int32_t for_closed = 0;
        static xb::Value next_month;
        if (closed != for_closed) {
            next_month = by_name("DOD_MIES", {xb::Value::date(closed), xb::Value(1)});
            for_closed = closed;
        }
        xb::set_var(closed_sym, next_month);
    }
    if (kod.find_first_not_of(" \t") == std::string::npos) return xb::Value(0);  // a blank code
    bool payer = kod[0] == '&';
    std::string nr = payer ? std::string("    0") : employee_number();
    xb::WorkArea& ar = open_area("archiw");
    xb::select_area(ar.number());
    bool found = ar.seek(xb::Value(nr + kod));
    if (payer && found) {
        xb::Value v(payer_value(ar, var_or_nil("kedu_m_arch")), int(ar.get("sk_plac").as_int(2)));
        if (kept) keep_archive_value(kept_key, kept_month, v);
        return v;
    }
    if (!found) return xb::Value(0);
    xb::Value month = var_or_nil("kedu_m_arch");
    if (row_id == "830113" || row_id == "840113") {
        xb::Value variant = by_name("OKRESL_SYSTEM", {});
        if (variant.is_number() && (variant.num() == 2 || variant.num() == 3))
            month = var_or_nil("kedu_mppk_arch");
    }
    static xb::Symbol* const pob_ar = xb::intern("POB_AR");
    xb::Args args{month, xb::Value(false)};
    xb::Value v = xb::call(pob_ar, args);
    if (kept) keep_archive_value(kept_key, kept_month, v);
    return v;
}

ArchiveWalk::ArchiveWalk() {
    static xb::Symbol* const closed_sym = xb::intern("closed_dat");
    xb::declare_private(closed_sym->name());
    if (int32_t closed = closed_date())
        xb::set_var(closed_sym, by_name("DOD_MIES", {xb::Value::date(closed), xb::Value(1)}));
}

xb::Value ArchiveWalk::datum(const std::string& row_id, const std::string& kod) {
    // The rows with rules of their own, a payer-level datum and a blank code go the whole way.
    if (row_id == "510003" || row_id == "830113" || row_id == "840113" || kod.empty() ||
        kod[0] == '&' || kod.find_first_not_of(" \t") == std::string::npos)
        return archive_datum(row_id, kod, false);
    KeepSelected keep;
    xb::WorkArea& ar = open_area("archiw");
    xb::select_area(ar.number());
    if (!ar.seek(xb::Value(employee_number() + kod))) return xb::Value(0);
    static xb::Symbol* const pob_ar = xb::intern("POB_AR");
    xb::Args args{var_or_nil("kedu_m_arch"), xb::Value(false)};
    return xb::call(pob_ar, args);
}

namespace {

xb::Value zwroc_z_arch(const xb::Value& pole) {
    KeepKedudane keep;
    xb::WorkArea& kd = keep.kd;
    if (!pole.is_text() || !kd.seek(pole)) return xb::Value("");
    std::string proc = trim(kd.get("procedura").as_text());
    xb::Value value;
    if (!proc.empty()) value = daj(pole, xb::Value(true), xb::Value(false));
    // A row naming a table and a field: the dictionary translation of that field as it stands.
    if (readable_source()) return daj_slowo(source_value(), kd.get("slownik").as_text());
    // Any other source gives its own value, as the resolver does.
    if (!proc.empty()) return value;
    return daj(pole, xb::Value(true), xb::Value(true));
}

}  // namespace

// ZWROC_Z_ARCH(pole): the value of another field id, translated through its dictionary when
// the row names a table field.
xb::Value ZWROC_Z_ARCH(xb::Args& a) { return zwroc_z_arch(a[0]); }

// UST_PR_ST(co): 1 the pension-right code of the first title (else the second's), any other
// value the disability level.
xb::Value UST_PR_ST(xb::Args& a) {
    KeepKedudane keep;
    bool pension = a[0].is_number() && a[0].num() == 1;
    xb::Value v = zwroc_z_arch(xb::Value(pension ? "050017" : "050018"));
    if (v.empty()) v = zwroc_z_arch(xb::Value(pension ? "050117" : "050118"));
    return v;
}

// ROB_DUZE([tekst]): the text, or the current row's source value, in upper case.
xb::Value ROB_DUZE(xb::Args& a) {
    if (a[0].is_text()) {
        static xb::Symbol* const uupper = xb::intern("_UUPPER");
        xb::Args args{a[0]};
        return xb::call(uupper, args);
    }
    if (readable_source()) return by_name("_UPPER", {source_value()});
    return xb::Value("");
}

// ROB_ARCH(): NIL, for fields that need a source and no value.
xb::Value ROB_ARCH(xb::Args&) { return {}; }

// DAJ_ZERO(): 0.
xb::Value DAJ_ZERO(xb::Args&) { return xb::Value(0); }

// ---- identity documents and personal data ------------------------------------------------------

namespace {

const xb::Value& empty_number() {
    static const xb::Value v(std::string(9, ' '));
    return v;
}

xb::Value empty_document(const xb::Value& rodz) {
    return rodz.is_number() && rodz.num() == 1 ? xb::Value(" ") : empty_number();
}

// Choose the document (identity card before passport) and give its kind or number.
xb::Value choose_document(const xb::Value& card, const xb::Value& pass, const xb::Value& rodz) {
    xb::Value kind(" "), number = empty_number();
    if (!card.empty()) {
        kind = xb::Value("1");
        number = card;
    } else if (!pass.empty()) {
        kind = xb::Value("2");
        number = pass;
    }
    if (rodz.is_number() && rodz.num() == 1) return kind;
    if (rodz.is_number() && rodz.num() == 2)
        return by_name("ROWNAJ_L", {wyrzuc_sepy(number, xb::Value()), xb::Value(9)});
    return number;
}

// The previous documents of KEDUMAIN when its current record is the employee's.
bool previous_documents(xb::Value& card, xb::Value& pass) {
    xb::WorkArea* km = xb::find_area("kedumain");
    card = pass = xb::Value("");
    if (!km || !km->used()) return false;
    xb::select_area(km->number());
    if (km->eof() || km->get("nr_prac").as_text() != employee_number()) return false;
    card = km->get("old_dow");
    pass = km->get("old_pasz");
    return true;
}

// The MAIN_2 field a document parameter (kdu_dok1, kdu_dok2) names; "" when it names none.
xb::Value parameter_document(const char* parameter) {
    std::string name = trim(var_or_nil(parameter).as_text());
    if (name.empty()) return xb::Value("");
    xb::WorkArea* m2 = xb::find_area("main_2");
    if (!m2 || !m2->used() || m2->field_pos(name) == 0) {
        if (first_in_run(std::string("param:") + parameter))
            report(std::string("Parametr ") + parameter + " wskazuje pole main_2->" + name +
                   ", kto`rego nie ma - dokument pominie`to");
        return xb::Value("");
    }
    xb::Value v = m2->get(name);
    return v.empty() ? xb::Value("") : v;
}

}  // namespace

xb::Value o_dok(bool czy_akt, const xb::Value& rodz) {
    KeepSelected keep;
    std::string form = form_symbol();
    std::string block = block_symbol();
    xb::Value card(""), pass("");
    if (!logical_var("kdu_zuadok", true)) {
        if ((begins(form, "ZUA") || begins(form, "ZWUA")) && begins(block, "DAU"))
            return empty_document(rodz);
        if (begins(form, "ZIUA") && !czy_akt) {
            previous_documents(card, pass);
            return choose_document(card, pass, rodz);
        }
        if (begins(form, "ZIUA")) return begins(block, "ADIU") ? empty_document(rodz) : xb::Value("");
        return xb::Value("");
    }
    if (!czy_akt) previous_documents(card, pass);
    if (czy_akt || (card.empty() && pass.empty())) {
        if (xb::WorkArea* m2 = xb::find_area("main_2"); m2 && m2->used()) xb::select_area(m2->number());
        if (czy_akt && (czy_polacz("03---3") || czy_polacz("03---4"))) {
            card = daj("03---3");
            pass = daj("03---4");
        } else {
            card = parameter_document("kdu_dok1");
            pass = parameter_document("kdu_dok2");
        }
    }
    return choose_document(card, pass, rodz);
}

// O_DOK(czy_akt, rodz): the insured's current (true) or previous identity document: rodz 1 its
// kind "1"/"2" (" " for none), 2 its series and number cleaned and fitted to 9 characters.
xb::Value O_DOK(xb::Args& a) { return o_dok(a[0].is_logical() && a[0].logical(), a[1]); }

// CZ_DOK(rodz, czy_seek): a family member's identity document ("16---5", "16---6").
xb::Value CZ_DOK(xb::Args& a) {
    KeepSelected keep;
    xb::Value card = daj(xb::Value("16---5"), a[1]);
    xb::Value pass = daj(xb::Value("16---6"), a[1]);
    return choose_document(card, pass, a[0]);
}

// DATA_POW(rodzaj): the current row's source value when it is a non-empty date, else "".
xb::Value DATA_POW(xb::Args&) {
    xb::Value v = source_value();
    return v.is_date() && !v.empty() ? v : xb::Value("");
}

bool czy_jest(const xb::Value& id) {
    xb::AreaGuard guard("kedudane");
    xb::WorkArea& kd = xb::current_area();
    kd.set_order(1);
    if (!id.is_text() || !kd.seek(id) || !has_source()) return false;
    std::string text = source_text();
    xb::Value value("");
    if (xb::type_of_text(text)[0] == 'U') {
        // A source that names a missing table or field: told once per run, not per employee.
        if (first_in_run("czy_jest:" + upper(text))) {
            std::string message = "Brak pola " + text + " !";
            if (xb::function_exists("KOM3"))
                by_name("KOM3", {xb::Value(message), xb::Value(0), xb::Value(0), xb::Value(5)});
            else
                report(message);  // no message window in this build: the run report tells it
        }
    } else {
        value = xb::Expr::compile(text)->eval();
    }
    if (value.empty()) return false;
    if (value.is_date() && logical_var("KDU_REJ", false)) {
        xb::Value a = by_name("_OKRES", {value});
        xb::Value b = by_name("_OKRES", {var_or_nil("kedu_mies")});
        return a.is_number() && b.is_number() && a.num() == b.num();
    }
    return true;
}

// CZY_JEST(_id_pola): whether a field id has a value (a date only within the settlement month
// when KDU_REJ is set).
xb::Value CZY_JEST(xb::Args& a) { return xb::Value(czy_jest(a[0])); }

// CZY_JEST_TF(id_pola): "true" or "false".
xb::Value CZY_JEST_TF(xb::Args& a) { return xb::Value(czy_jest(a[0]) ? "true" : "false"); }

// NIE_MA(_id_pola, czy_wy_sep): the current field's own value for the employee, else the value
// of another field id; without blanks and hyphens when czy_wy_sep is true.
xb::Value NIE_MA(xb::Args& a) {
    xb::AreaGuard entry;  // the selected area and its record
    bool separators = a[1].is_logical() && a[1].logical();
    xb::WorkArea& kd = open_area("kedudane");
    std::string nr = employee_number();
    if (xb::WorkArea* km = xb::find_area("kedumain"); km && km->used()) km->seek(xb::Value(nr));
    std::string baza = trim(kd.get("n_bazy").as_text());
    xb::WorkArea* src = baza.empty() ? nullptr : xb::find_area(baza);
    bool found = src && src->used() && src->seek(xb::Value(nr));
    xb::Value result("");
    if (found) {
        xb::select_area(kd.number());
        xb::Value v = source_value();
        bool counted = upper(baza) != "KEDUMAIN" || field_text("kedumain", "nr_prac") == nr;
        if (counted && !v.empty()) result = v;
        else if (v.is_date()) result = xb::Value::date(0);
    }
    if (result.empty()) {
        xb::AreaGuard guard("kedudane");
        kd.set_order(1);
        if (a[0].is_text() && kd.seek(a[0])) {
            if (!trim(kd.get("procedura").as_text()).empty()) {
                result = daj(a[0], xb::Value(true), xb::Value(false));
            } else if (has_source()) {
                xb::Value v = source_value();
                if (!v.empty()) result = v;
                else if (v.is_date()) result = xb::Value::date(0);
                else if (v.is_text()) result = xb::Value("");
            }
        }
    }
    if (separators) result = wyrzuc_sepy(result, xb::Value());
    return result;
}

xb::Value wyrzuc_sepy(const xb::Value& tekst_arg, const xb::Value& czy_nip) {
    if (!logical_var("kdu_zuanip", false)) {
        std::string id = current_id();
        std::string form = form_symbol();
        std::string block = block_symbol();
        auto in_form = [&](std::initializer_list<const char*> forms) {
            for (const char* f : forms)
                if (begins(form, f)) return true;
            return false;
        };
        if (id == "030002" && in_form({"ZUA", "ZWUA", "ZZA", "ZCNA"}) && begins(block, "DAU"))
            return xb::Value("");
        if (id == "030002" && in_form({"ZIUA"}) && begins(field_text("kedubxml", "zn_blok"), "ADIU"))
            return xb::Value("");
        if (id == "030011" && in_form({"ZIUA"}) && begins(block, "DIOP")) {
            // The answer is about one person's NIP: it is remembered for that employee within
            // the run (the block may read the field more than once), never for the next one.
            std::string key = "nip-ziua:" + employee_number();
            int answer = remembered_in_run(key);
            if (answer < 0) {
                xb::Value yes = xb::function_exists("DECYZJA")
                                    ? by_name("DECYZJA", {xb::Value(true),
                                                          xb::Value("Czy przesl`ac` NIP w poprzednich "
                                                                    "danych ubezpieczonego?")})
                                    : xb::Value(true);
                answer = yes.is_logical() && !yes.logical() ? 0 : 1;
                remember_in_run(key, answer);
            }
            if (answer == 0) return xb::Value("");
        }
        if (id == "160004" && in_form({"ZCNA"}) && begins(block, "DOCRA")) return xb::Value("");
        if (id == "030002" &&
            ((in_form({"RCA"}) && block.find("DDORCA") != std::string::npos) ||
             (in_form({"RSA"}) && block.find("DDORSA") != std::string::npos) ||
             (in_form({"RZA"}) && block.find("DDORZA") != std::string::npos)))
            return xb::Value("");
    }
    std::string tekst;
    if (tekst_arg.is_text()) {
        tekst = tekst_arg.text();
    } else if (has_source()) {
        xb::Value v = source_value();
        if (czy_nip.is_logical() && czy_nip.logical()) v = by_name("DAJ_NIP", {v});
        if (v.is_text() && !v.empty()) tekst = v.text();
    }
    std::string out;
    for (char c : tekst)
        if (c != ' ' && c != '-') out += c;
    return xb::Value(out);
}

// WYRZUC_SEPY(tekst, czy_nip)
xb::Value WYRZUC_SEPY(xb::Args& a) { return wyrzuc_sepy(a[0], a[1]); }

// ---- shared by the field-function modules ------------------------------------------------------

void fx::tell_once(const std::string& key, const std::string& message) {
    if (!first_in_run("tell:" + key)) return;
    if (xb::function_exists("KOM3"))
        by_name("KOM3", {xb::Value(message)});
    else
        report(message);
}

xb::Value fx::eval_reference(const std::string& text, const std::string& what) {
    try {
        return xb::Expr::compile(text)->eval();
    } catch (const xb::Error& e) {
        if (first_in_run("reference:" + upper(text)))
            report(employee_prefix() + what + ": nie mox`na obliczyc` \"" + text + "\" (" + e.what() +
                   ")");
        return {};
    }
}

namespace {
const xb::Registrar reg{{
    {"DAJ_SLOWO", DAJ_SLOWO},     {"A_DAJ", A_DAJ},         {"CZY_POLACZ", CZY_POLACZ},
    {"DANE_ZUA", DANE_ZUA},       {"SPR_DZ", SPR_DZ},       {"TRUE_FALSE", TRUE_FALSE},
    {"KOD_550", KOD_550},         {"DAJ_Z_ARCH", DAJ_Z_ARCH}, {"ZWROC_Z_ARCH", ZWROC_Z_ARCH},
    {"UST_PR_ST", UST_PR_ST},     {"ROB_DUZE", ROB_DUZE},   {"ROB_ARCH", ROB_ARCH},
    {"DAJ_ZERO", DAJ_ZERO},       {"O_DOK", O_DOK},         {"CZ_DOK", CZ_DOK},
    {"DATA_POW", DATA_POW},       {"CZY_JEST", CZY_JEST},   {"CZY_JEST_TF", CZY_JEST_TF},
    {"NIE_MA", NIE_MA},           {"WYRZUC_SEPY", WYRZUC_SEPY},
}};
}  // namespace

}  // namespace viadur
