// The KEDU text writer's module: the name-order work table of the group range, which the text
// driver, the XML driver and the XML document writer share.
//
// slow_tmp gathers the employees of all chosen groups and orders them by surname and first name
// (the support library's key form _PL), so that a group run writes them alphabetically, not
// group by group.  Decisions:
//  - the order is made with the runtime's INDEX ON (ORDCREATE by name, with the index file's name
//    as the bag): the runtime keeps it in memory until compound index files are written, and
//    then the same call makes the file base + ".cdx" that USUN_TYMCZ erases;
//  - equal keys keep the order of appending (the order sorts equal keys by record number);
//  - a table that cannot be made, or a row that cannot be appended (the table is the process's
//    own and opened exclusively, so only on a full disk), stops the run with one message and a
//    run-report line: a group declared without some of its employees would pass for the whole
//    (mended: the row was left out without a word);
//  - LICZBA_REKORDOW and WYP_TYMCZ give the employee table back its order, scopes and record.
#include "kedu_common/piszkedu.h"

#include "sources/dane_ub.h"
#include "common/tabele.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace viadur {

namespace {

constexpr const char* kAlias = "slow_tmp";
constexpr const char* kKey = "_pl( nazwisko + imie )";

void message(const std::string& text) {
    if (xb::function_exists("KOM3")) xb::call("KOM3", {xb::Value(text)});
}

}  // namespace

bool rub_tymcz(const std::string& nazwa) {
    int selected = xb::current_area_number();
    drop_work_table(kAlias, "");  // a table left by an interrupted run gives way
    bool ok = false;
    try {
        xb::create_table(nazwa + ".dbf",
                         {{"NAZWISKO", 'C', 20, 0}, {"IMIE", 'C', 12, 0}, {"REKORD", 'N', 7, 0}});
        xb::UseOptions o;
        o.alias = kAlias;
        o.shared = false;
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{};
        if (xb::use_table(nazwa + ".dbf", o)) {
            xb::call("ORDCREATE", {xb::Value(nazwa + ".cdx"), xb::Value(), xb::Value(kKey),
                                   xb::Value(), xb::Value(false)});
            ok = xb::current_area().used();
        }
    } catch (const xb::Error&) {
        ok = false;
    }
    if (!ok) {
        // One message; the run stops and replaces no file, and its report says why.
        drop_work_table(kAlias, "");
        message("Brak mox`liwos`ci utworzenia bazy tymczasowej !");
        report("Nie mox`na utworzyc` bazy tymczasowej " + nazwa + ".dbf - generowanie deklaracji "
               "przerwano.");
        fail_run();
    }
    xb::select_area(selected);
    return ok;
}

long liczba_rekordow(const xb::Value& klucz) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return 0;
    uint32_t rec = w.recno();
    xb::Value top = w.scope(0), bottom = w.scope(1);
    w.set_scope(0, klucz);
    w.set_scope(1, klucz);
    long n = w.key_count();
    w.clear_scopes();
    w.set_scope(0, top);
    w.set_scope(1, bottom);
    w.go_to(rec);
    return n;
}

void wyp_tymcz(const xb::Value& slowo, const xb::Value& ile_prac) {
    xb::WorkArea& m = xb::current_area();
    xb::WorkArea* tmp = xb::find_area(kAlias);
    if (!m.used() || !tmp || !tmp->used()) return;
    int order = m.order_index();
    uint32_t rec = m.recno();
    xb::Value okno = xb::call("INITPROGRES", {});
    const xb::Value* indeks = xb::find_var("indeks");
    std::string key_text = indeks && indeks->is_text() ? trim(indeks->text()) : std::string();
    if (!key_text.empty() && m.set_order(key_text)) {
        xb::ExprRef key = xb::Expr::compile(key_text);
        long n = 0;
        while (!m.eof() && xb::exact_equal(key->eval(), slowo)) {
            xb::call("GOPROGRES", {xb::Value(++n), ile_prac});
            if (!tmp->append_blank()) {
                // The group would be declared without this employee: the run stops instead.
                if (first_in_run("slow_tmp:append"))
                    report("Nie mox`na dopisac` pracownika do bazy tymczasowej - generowanie "
                           "deklaracji przerwano.");
                fail_run();
                break;
            }
            tmp->put("NAZWISKO", m.get("nazwisko"));
            tmp->put("IMIE", m.get("imie"));
            tmp->put("REKORD", xb::Value(long(m.recno())));
            m.skip(1);
        }
    }
    m.set_order(order);
    m.go_to(rec);
    xb::call("ZWIN", {okno});
}

void usun_tymcz(const std::string& nazwa) {
    drop_work_table(kAlias, "");
    for (const char* ext : {".dbf", ".cdx"})
        if (xb::file_exists(nazwa + ext)) xb::f_erase(nazwa + ext);
}

// RUB_TYMCZ(nazwa): the name-order table of a group range; true when it is open.
xb::Value RUB_TYMCZ(xb::Args& a) {
    return xb::Value(rub_tymcz(a.text_or(0, "")));
}

// LICZBA_REKORDOW(klucz): the keys klucz of the selected table's controlling order.
xb::Value LICZBA_REKORDOW(xb::Args& a) {
    return xb::Value(liczba_rekordow(a[0]));
}

// WYP_TYMCZ(pole, slowo, ile_prac): appends the group slowo to slow_tmp; pole is not used.
xb::Value WYP_TYMCZ(xb::Args& a) {
    wyp_tymcz(a[1], a[2]);
    return {};
}

// USUN_TYMCZ(nazwa): closes and erases slow_tmp.
xb::Value USUN_TYMCZ(xb::Args& a) {
    usun_tymcz(a.text_or(0, ""));
    return {};
}

namespace {
const xb::Registrar reg{{
    {"RUB_TYMCZ", RUB_TYMCZ},
    {"LICZBA_REKORDOW", LICZBA_REKORDOW},
    {"WYP_TYMCZ", WYP_TYMCZ},
    {"USUN_TYMCZ", USUN_TYMCZ},
}};
}  // namespace

void kod_wyplaty_grupy(const xb::Value& tabl) {
    if (!tabl.is_text() || trim(tabl.text()).empty()) return;
    const xb::Value* keys = xb::find_var(trim(tabl.text()));
    if (!keys || !keys->is_array() || keys->arr()->items.size() != 1) return;
    const xb::Value& key = keys->arr()->items[0];
    if (!key.is_text() || trim(key.text()).empty()) return;
    xb::WorkArea* sl = xb::find_area("sl");
    if (!sl || !sl->used()) return;
    int order = sl->order_index();
    uint32_t rec = sl->recno();
    sl->set_order(1);
    if (sl->seek(key)) {
        xb::Value wart = sl->get("wart");
        double v = 0;
        if (wart.is_number()) {
            v = wart.num();
        } else if (wart.is_text() && wart.text().size() >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(wart.text().data());
            v = double(int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                               uint32_t(b[3]) << 24));
        }
        xb::set_var("kod_skl_wyp", xb::Value::number(v / 1000, 3));
    }
    sl->set_order(order);
    sl->go_to(rec);
}


}  // namespace viadur
