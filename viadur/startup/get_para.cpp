// GET_PARA: the program-parameter screen EDYC_PARAM, the lists it offers (DAJ_TAB_KAS: the NFZ
// branches of the dictionary; GENTAB: the payroll items of one class) and the file-name check
// OK_BEZ_KROPKI.
//
// The screen edits copies of the program parameters, one option at a time (WYBOR_OP,
// READ_PAR), moving by INC_OPCJE with mode 3 (round at both ends, so only Ctrl+W, F10 and Esc
// leave).  Esc changes nothing and writes nothing; any other way out stores the copies into
// the program-wide variables and saves them to the parameter store.
//
// Decisions:
// - Every option's value is shown when the screen opens, not only once it has been visited.
// - The name of the KEDU file gets its defaults ("KEDU", and "KDU" for an empty name with an
//   empty extension) also when the XML switch is on: a name blanked while the switch was off
//   and the switch turned on again no longer stores "" or ".ext".  The extension "XML" becomes
//   "KDU" only with the switch off, as before.
// - The NFZ list shows the dictionary's short name and name without their trailing blanks, so
//   that a branch fits the screen beside its label.
// - A parameter that a damaged store left with a value of another type is edited from its
//   default.
// - The save writes every "kdu*" parameter (kdu_kod140 false whatever it was) into the store
//   read again under its lock (save_parameter_keys), as the values the screen showed and stored:
//   a value the screen filled in itself (the first NFZ branch for a KDU_KASA the store lacks, a
//   file name cut to 8 characters) is saved as the clerk saw it.  One exception keeps what
//   another workstation saved while this screen was open: a parameter this clerk did not change
//   whose value in the store at the save differs from the value the screen read when it opened
//   stays as the store holds it, and this station's parameter takes the store's value too (its
//   runs and its next screen go on with it).  The store's first save writes every "kdu*"
//   variable.
#include "startup/get_para.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "common/ekrany.h"
#include "common/tabele.h"
#include "startup/viadur.h"
#include "xb/con/console.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant/params.h"

namespace viadur {

namespace {

const char* const kDotMessage = "Nie mox`na wstawiac` znaku \".\" do nazwy lub rozszerzenia pliku !";

xb::Value logical_or(const char* name, bool def) {
    const xb::Value* v = xb::find_var(name);
    return xb::Value(v && v->is_logical() ? v->logical() : def);
}

std::string text_or_empty(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

int width_of(const xb::Value& were, int n) {
    if (!were.is_array() || n < 1 || size_t(n) > were.arr()->items.size()) return 0;
    return int(were.arr()->items[size_t(n - 1)].as_int(0));
}

// 1-based position of a code among codes, exactly; 0 when absent.
int exact_position(const std::vector<std::string>& codes, const std::string& code) {
    auto it = std::find(codes.begin(), codes.end(), code);
    return it == codes.end() ? 0 : int(it - codes.begin()) + 1;
}

std::string code_at(const std::vector<std::string>& codes, const xb::Value& pos) {
    long long p = pos.as_int(0);
    return p >= 1 && size_t(p) <= codes.size() ? codes[size_t(p - 1)] : std::string();
}

xb::Value array_of(const std::vector<std::string>& v) {
    std::vector<xb::Value> items(v.begin(), v.end());
    return xb::Value::array(std::move(items));
}

}  // namespace

bool ok_bez_kropki(const std::string& tekst) {
    if (tekst.find('.') == std::string::npos) return true;
    xb::call("KOM3", {xb::Value(kDotMessage), 0, 0, 3});
    return false;
}

bool daj_tab_kas(std::vector<std::string>& texts, std::vector<std::string>& codes) {
    texts.clear();
    codes.clear();
    int selected = xb::current_area_number();
    if (!xb::call("_OPEN_SET", {xb::Value("KEDUDANE | SLOWNIK"), xb::Value("SS")}).as_logical(false)) {
        xb::select_area(selected);
        return false;
    }
    {
        xb::AreaGuard guard("kedudane");
        guard.keep("sl");
        xb::WorkArea& kd = area("kedudane");
        kd.set_order(1);
        if (kd.seek(xb::Value("110001"))) {
            std::string kod_sl = kd.get("kod_sl").as_text();
            if (!xb::alltrim(kod_sl).empty()) {
                xb::WorkArea& sl = area("sl");
                sl.set_order(1);
                if (sl.seek(xb::Value(kod_sl))) {
                    for (sl.skip(1); !sl.eof(); sl.skip(1)) {
                        std::string kod = sl.get("kod").as_text();
                        if (kod.substr(0, 1) != kod_sl.substr(0, 1)) break;
                        texts.push_back(disp(" " + xb::rtrim(sl.get("skrot").as_text()) + " " +
                                             xb::rtrim(sl.get("nazwa").as_text()) + " "));
                        codes.push_back(kod);
                    }
                }
            }
        }
    }
    xb::call("_CLOSE_SET", {xb::Value("KEDUDANE")});
    if (xb::area_at(selected).used()) xb::select_area(selected);
    return !texts.empty() && !codes.empty();
}

std::vector<std::string> gentab(std::vector<std::string>& kody, const std::string& symbol) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (xb::WorkArea* w = xb::find_area("daneplac"); w && w->used() && !symbol.empty()) {
        xb::AreaGuard guard("daneplac");
        w->set_order(2);
        if (w->seek(xb::Value(symbol))) {
            for (; !w->eof(); w->skip(1)) {
                std::string kod = w->get("kod").as_text();
                if (kod.compare(0, symbol.size(), symbol) != 0) break;
                if (w->get("czy_zapis").as_logical(false))
                    pairs.emplace_back(fit(disp(w->get("skrot").as_text()), 11), kod);
            }
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (auto& [text, kod] : pairs) {
        texts.push_back(text);
        kody.push_back(kod);
    }
    texts.emplace_back();
    kody.emplace_back();
    return texts;
}

namespace {

// One option of the screen: how its value is shown and how it is edited.
struct Option {
    std::function<void()> show;
    std::function<void()> edit;
};

// A payroll item chosen for the zero data of a report: the list (1 class "!", 2 class '"')
// and the position in it.
struct ItemChoice {
    xb::Value list, pos;
};

// The parameters the screen stores when it is left (in this order).
const char* const kStored[] = {"KDU_KASA",   "KDU_BANKI",    "KDU_ADR",    "KDU_REJ",      "kdu_file",
                               "kdu_dir",    "kdu_xml",      "kdu_s_data", "kdu_meld",     "kdu_dni",
                               "kdu_empty",  "kdu_rzaempty", "kdu_kod140", "kdu_lszczwar", "kdu_zuadok",
                               "kdu_emptykod", "kdu_zuanip", "kdu_dirppk"};

}  // namespace

xb::Value EDYC_PARAM(xb::Args&) {
    xb::Value kolor = xb::call("K_SET_ZESTAW", {38});
    map_short_parameter_names();
    // The parameters as the screen reads them: what another station saves meanwhile is told
    // from them at the save.
    const std::vector<xb::VarEntry> read_at_open = xb::visible_vars("kdu*");

    // Working copies.
    xb::Value zba = logical_or("KDU_BANKI", false), zaa = logical_or("KDU_ADR", false),
              daty = logical_or("KDU_REJ", false), meld = logical_or("kdu_meld", true),
              xml = logical_or("kdu_xml", true), s_data = logical_or("kdu_s_data", true),
              dok = logical_or("kdu_zuadok", true), tytul = logical_or("kdu_emptykod", true),
              nip = logical_or("kdu_zuanip", false);
    std::vector<std::string> kasa_texts, kasa_codes;
    bool nfz = daj_tab_kas(kasa_texts, kasa_codes);
    const int K = nfz ? 1 : 0;
    xb::Value kasa_pos(1);
    if (nfz) {
        // The runtime's ordinary search: the first code that begins with KDU_KASA.
        std::string kasa = text_or_empty("KDU_KASA");
        const xb::Value* v = xb::find_var("KDU_KASA");
        for (size_t i = 0; v && v->is_text() && i < kasa_codes.size(); ++i)
            if (kasa_codes[i].compare(0, kasa.size(), kasa) == 0) {
                kasa_pos = xb::Value(int(i) + 1);
                break;
            }
    }
    std::string file = text_or_empty("kdu_file");
    size_t dot = file.find('.');
    xb::Value nazwa(fit(file.substr(0, dot), 8));
    xb::Value rozsz(fit(dot == std::string::npos ? std::string() : file.substr(dot + 1), 3));
    xb::Value katalog(fit(xb::alltrim(text_or_empty("kdu_dir")), 51));
    const xb::Value* lv = xb::find_var("kdu_lszczwar");
    xb::Value lszcz = lv && lv->is_number() ? *lv : xb::Value(0);

    const int count = 16 + K;
    xb::Value were = xb::Value::array_of_size(size_t(count));

    // The window and its labels.
    xb::Value okno = xb::call("_ROZWIN", {-2, 1, 8, 21, 72, xb::Value(" Parametry programu VIADUR "), 38});
    auto numbered = [&](int row, int col, const char* text, int n) { say_bytes(row, col, len_label(text, n, were)); };
    say_text(2, 11, "1.Przy  przesyle  zal`a`cznika  ZBA  brac` pod uwage`");
    numbered(3, 17, "daty  zal`ox`enia  i  likwidacji  konta:", 1);
    say_text(4, 11, "2.Przy przesyle zal`a`cznika ZAA brac` pod uwage`");
    numbered(5, 17, "daty  obje`cia / zwolnienia  lokalu:", 2);
    say_text(6, 11, "3.Przy przesyle dokumento`w zgl`oszeniowych ubezpieczonego");
    numbered(7, 17, "uwzgle`dniac` daty zgl`oszenia/wyrejestrowania:", 3);
    say_text(8, 11, "4.Przepisywac` adres zamieszkania do adresu zameldowania");
    numbered(9, 17, "jes`li adres zameldowania jest nie wypel`niony:", 4);
    if (nfz) numbered(10, 11, "5.Domys`lny  kod  NFZ:", 5);
    numbered(10 + K, 11, "6.Czy plik w formacie XML?:", 5 + K);
    say_text(11 + K, 11, "Katalog dla pliko`w KEDU lub XML:");
    numbered(12 + K, 17, " ", 7 + K);
    numbered(13 + K, 11, "7.Data  wypel`nienia  pliku:", 8 + K);
    numbered(14 + K, 11, "8.Na RCA uwzgle`dniac` zerowe dane:", 9 + K);
    numbered(15 + K, 11, "9.Na RZA uwzgle`dniac` zerowe dane:", 10 + K);
    numbered(16 + K, 11, "10.Liczba stan.pracy w szczeg.warunkach lub charakt.:", 11 + K);
    numbered(17 + K, 11, "11.Przesyl`ac` inf. o dok.tox`samos`ci na ZUA i ZWUA:", 12 + K);
    numbered(18 + K, 11, "12.Wys`wietlac` kom. o braku kodu tyt.ubezp. dla zwoln.:", 13 + K);
    numbered(19 + K, 11, "13.Przesyl`ac` NIP na ZUA,ZWUA,ZZA,ZCNA,ZIUA,RCA,RSA,RZA:", 14 + K);

    std::string arrows = xb::call("UNICHR", {24}).as_text() + xb::call("UNICHR", {25}).as_text();
    std::string sides = xb::call("UNICHR", {27}).as_text() + xb::call("UNICHR", {26}).as_text();
    xb::call("STATLINE", {xb::Value("F2-Lista," + arrows + "-Wybo`r pozycji," + sides +
                                    "SPACE-Zmiana,Ctrl_W/Esc-Wyjs`cie")});

    // The payroll item lists and the items chosen for RCA and RZA.
    std::vector<std::string> codes[2];
    std::vector<std::string> texts[2] = {gentab(codes[0], "!"), gentab(codes[1], "\"")};
    auto choice_of = [&](const std::string& kod) {
        ItemChoice c{xb::Value(kod.substr(0, 1) == "!" ? 1 : 2), {}};
        int pos = exact_position(codes[c.list.as_int() - 1], kod);
        if (pos == 0) {
            c.list = xb::Value(1);
            pos = int(codes[0].size());
        }
        c.pos = xb::Value(pos);
        return c;
    };
    ItemChoice rca = choice_of(text_or_empty("kdu_empty")), rza = choice_of(text_or_empty("kdu_rzaempty"));
    const std::vector<std::string> list_names{"Par.Prac ", disp("Skl`.Pl`ac.")};
    auto list_texts = [&](const ItemChoice& c) -> const std::vector<std::string>& {
        return texts[c.list.as_int(1) == 2 ? 1 : 0];
    };
    auto list_codes = [&](const ItemChoice& c) -> const std::vector<std::string>& {
        return codes[c.list.as_int(1) == 2 ? 1 : 0];
    };

    // The options in cursor order.
    std::vector<Option> opts;
    auto toggle = [&](int row, int col, xb::Value& value) {
        xb::Value* v = &value;
        opts.push_back({[row, col, v] { suite::show_option(row, col, *v); }, [row, col, v] { wybor_op(row, col, *v); }});
    };
    toggle(3, 17 + width_of(were, 1), zba);
    toggle(5, 17 + width_of(were, 2), zaa);
    toggle(7, 17 + width_of(were, 3), daty);
    toggle(9, 17 + width_of(were, 4), meld);
    if (nfz) {
        int col = 11 + width_of(were, 5);
        opts.push_back({[&, col] { suite::show_option(10, col, kasa_pos, kasa_texts); },
                        [&, col] { wybor_op(10, col, kasa_pos, kasa_texts); }});
    }
    const int xml_row = 10 + K;
    auto file_part = [&, xml_row](bool edit) {
        if (xml.as_logical()) {
            say_bytes(xml_row, 44, len_label(std::string(26, ' '), 5 + K, were));
            return;
        }
        say_bytes(xml_row, 44, len_label("plik KEDU:", 5 + K, were));
        int col = 43 + width_of(were, 5 + K);
        if (edit)
            read_par(xml_row, col, nazwa, "XXXXXXXX", [](const xb::Value& v) { return ok_bez_kropki(v.as_text()); });
        else
            suite::show_value(xml_row, col, nazwa, "XXXXXXXX");
    };
    auto ext_part = [&, xml_row](bool edit) {
        if (xml.as_logical()) return;
        say_bytes(xml_row, 63, len_label(".", 6 + K, were));
        if (edit)
            read_par(xml_row, 64, rozsz, "XXX", [](const xb::Value& v) { return ok_bez_kropki(v.as_text()); });
        else
            suite::show_value(xml_row, 64, rozsz, "XXX");
    };
    opts.push_back({[&, xml_row] {
                        suite::show_option(xml_row, 39, xml);
                        file_part(false);
                    },
                    [&, xml_row] {
                        wybor_op(xml_row, 39, xml);
                        file_part(true);
                    }});
    opts.push_back({[&] { ext_part(false); }, [&] { ext_part(true); }});
    {
        int row = 12 + K, col = 11 + width_of(were, 7 + K);
        opts.push_back({[&, row, col] { suite::show_value(row, col, katalog, "@S47"); },
                        [&, row, col] { read_par(row, col, katalog, "@S47"); }});
    }
    {
        int row = 13 + K, col = 11 + width_of(were, 8 + K);
        static const std::vector<std::string> kSkad{" z daty systemowej ", " wprowadzana "};
        opts.push_back({[&, row, col] { suite::show_option(row, col, s_data, kSkad); },
                        [&, row, col] { wybor_op(row, col, s_data, kSkad); }});
    }
    auto item_options = [&](int row, int col, ItemChoice& choice) {
        ItemChoice* c = &choice;
        opts.push_back({[&, row, col, c] { suite::show_option(row, col, c->list, list_names); },
                        [&, row, col, c] {
                            xb::Value before = c->list;
                            wybor_op(row, col, c->list, list_names);
                            if (c->list.as_int() != before.as_int()) {
                                c->pos = xb::Value(int(list_codes(*c).size()));
                                suite::show_option(row, col + 12, c->pos, list_texts(*c));
                            }
                        }});
        opts.push_back({[&, row, col, c] { suite::show_option(row, col + 12, c->pos, list_texts(*c)); },
                        [&, row, col, c] { wybor_op(row, col + 12, c->pos, list_texts(*c)); }});
    };
    item_options(14 + K, 11 + width_of(were, 9 + K), rca);
    item_options(15 + K, 11 + width_of(were, 10 + K), rza);
    {
        int row = 16 + K, col = 11 + width_of(were, 11 + K);
        opts.push_back({[&, row, col] { suite::show_value(row, col, lszcz, "9999"); },
                        [&, row, col] { read_par(row, col, lszcz, "9999"); }});
    }
    toggle(17 + K, 11 + width_of(were, 12 + K), dok);
    toggle(18 + K, 11 + width_of(were, 13 + K), tytul);
    toggle(19 + K, 11 + width_of(were, 14 + K), nip);

    // What leaving the screen stores (kStored's order; nothing for a parameter it leaves alone),
    // from the copies as they stand: taken once before the editing, so that what the screen
    // filled in itself is told from what the clerk changed.
    auto stored_values = [&] {
        std::vector<std::optional<xb::Value>> v;
        auto var = [](const char* n) -> std::optional<xb::Value> {
            const xb::Value* x = xb::find_var(n);
            return x ? std::optional<xb::Value>(*x) : std::nullopt;
        };
        std::string nm = xb::alltrim(nazwa.as_text()), ex = xb::alltrim(rozsz.as_text());
        if (!xml.as_logical() && xb::upper_ascii(ex) == "XML") ex = "KDU";
        if (nm.empty() && ex.empty()) ex = "KDU";
        if (nm.empty()) nm = "KEDU";
        v.push_back(nfz ? std::optional<xb::Value>(xb::Value(code_at(kasa_codes, kasa_pos)))
                        : std::nullopt);
        v.insert(v.end(), {zba, zaa, daty, xb::Value(ex.empty() ? nm : nm + "." + ex),
                           xb::Value(xb::alltrim(katalog.as_text())), xml, s_data, meld});
        v.push_back(var("kdu_dni"));
        v.insert(v.end(),
                 {xb::Value(code_at(list_codes(rca), rca.pos)),
                  xb::Value(code_at(list_codes(rza), rza.pos)), xb::Value(false), lszcz, dok, tytul,
                  nip, xb::Value(xb::alltrim(fit(xb::alltrim(text_or_empty("kdu_dirppk")), 51)))});
        return v;
    };
    const std::vector<std::optional<xb::Value>> shown = stored_values();

    for (const auto& o : opts) o.show();
    int opcja = 1;
    for (;;) {
        opts[size_t(opcja - 1)].edit();
        if (inc_opcje(opcja, count, 3)) break;
    }
    bool esc = xb::con::last_key() == xb::con::K_ESC;

    xb::call("K_SET_ZESTAW", {kolor});
    xb::call("STATLINE", {-1});
    xb::call("ZWIN", {okno});
    if (esc) return xb::Value(true);

    const std::vector<std::optional<xb::Value>> chosen = stored_values();
    for (size_t i = 0; i < std::size(kStored); ++i)
        if (chosen[i]) xb::set_var(kStored[i], *chosen[i]);
    // What the clerk changed: a stored copy other than the screen showed it when it opened
    // (kdu_kod140 is stored false whatever it was).
    std::vector<std::string> changed{"kdu_kod140"};
    for (size_t i = 0; i < std::size(kStored); ++i)
        if (chosen[i] && xb::canonical(*chosen[i]) != xb::canonical(shown[i].value_or(xb::Value())))
            changed.emplace_back(kStored[i]);
    auto same_name = [](const std::string& a, const std::string& b) {
        return xb::upper_ascii(a.substr(0, 10)) == xb::upper_ascii(b.substr(0, 10));
    };
    // Every "kdu*" parameter that a store can hold, once by its stored name (the full name
    // rather than the one the store cut it to).
    std::vector<std::string> names;
    for (const xb::VarEntry& e : xb::visible_vars("kdu*")) {
        const xb::Value& v = e.value;
        if (!(v.is_text() || v.is_number() || v.is_logical() || v.is_date())) continue;
        auto same = std::find_if(names.begin(), names.end(),
                                 [&](const std::string& n) { return same_name(n, e.name); });
        if (same == names.end())
            names.push_back(e.name);
        else if (e.name.size() > same->size())
            *same = e.name;
    }
    std::vector<xb::MemEntry> as_read;
    for (const std::string& n : names) {
        if (std::any_of(changed.begin(), changed.end(),
                        [&](const std::string& c) { return same_name(c, n); }))
            continue;
        auto r = std::find_if(read_at_open.begin(), read_at_open.end(), [&](const xb::VarEntry& e) {
            return xb::upper_ascii(e.name) == xb::upper_ascii(n);
        });
        as_read.push_back({n, r != read_at_open.end() ? r->value : xb::Value()});
    }
    save_parameter_keys(names, as_read);
    return xb::Value(true);
}

namespace {

// DAJ_TAB_KAS(@aTexts, @aCodes) -> true when the NFZ list is there
xb::Value DAJ_TAB_KAS(xb::Args& a) {
    std::vector<std::string> texts, codes;
    bool ok = daj_tab_kas(texts, codes);
    a.set_ref(0, array_of(texts));
    a.set_ref(1, array_of(codes));
    return xb::Value(ok);
}

// GENTAB(@aCodes, cClass) -> the display texts; the codes are appended to aCodes
xb::Value GENTAB(xb::Args& a) {
    std::vector<std::string> kody;
    std::vector<std::string> texts = gentab(kody, a.text_or(1, ""));
    xb::Value arr = a[0].is_array() ? a[0] : xb::Value::array();
    for (auto& k : kody) arr.arr()->items.emplace_back(k);
    a.set_ref(0, arr);
    return array_of(texts);
}

xb::Value OK_BEZ_KROPKI(xb::Args& a) { return xb::Value(ok_bez_kropki(a.text_or(0, ""))); }

const xb::Registrar reg{{
    {"EDYC_PARAM", EDYC_PARAM},
    {"DAJ_TAB_KAS", DAJ_TAB_KAS},
    {"GENTAB", GENTAB},
    {"OK_BEZ_KROPKI", OK_BEZ_KROPKI},
}};

}  // namespace
}  // namespace viadur
