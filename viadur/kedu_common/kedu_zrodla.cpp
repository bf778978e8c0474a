// What the two KEDU writers share (see kedu_zrodla.h).
#include "kedu_common/kedu_zrodla.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include "sources/dane_ub.h"
#include "fields/funkcje.h"
#include "fields/funkcje_pom.h"
#include "xb/durable.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xzovant/xml_builder.h"

namespace viadur {

using namespace fx;

void window_once_in_run(const std::string& key, std::vector<xb::Value> lines) {
    if (!first_in_run(key) || !xb::function_exists("KOM3")) return;
    xb::call("KOM3", {lines.size() == 1 ? lines[0] : xb::Value::array(std::move(lines))});
}

xb::WorkArea* select_source(const std::string& id, const std::string& baza,
                            const std::string& pole) {
    xb::WorkArea* a = xb::find_area(baza);
    if (!a || !a->used()) {
        source_reachable(id, baza, pole.empty() ? std::string("?") : pole, a);
        return nullptr;
    }
    xb::select_area(a->number());
    return a;
}

bool kedu_spolka() {
    xb::Value rok = xb::call("_ROK", {var_or_nil("kedu_mies")});
    return xb::call("SPOLKA", {var_or_nil("p_przds"), xb::Value(false), rok, xb::Value(true)})
        .as_logical(false);
}

namespace {

// Field positions of the kedudane table open now (0-based), found once per opened table; -1
// when the table lacks one (reading it by name then raises as it always did).
struct ZrodloFields {
    uint64_t serial = 0;
    bool known = false;
    int n_pola = -1, n_bazy = -1, procedura = -1, kod_sl = -1;
};

const ZrodloFields& zrodlo_fields(xb::WorkArea& kd) {
    static ZrodloFields f;
    if (!f.known || f.serial != kd.serial()) {
        f.n_pola = kd.field_pos("n_pola") - 1;
        f.n_bazy = kd.field_pos("n_bazy") - 1;
        f.procedura = kd.field_pos("procedura") - 1;
        f.kod_sl = kd.field_pos("kod_sl") - 1;
        f.serial = kd.serial();
        f.known = true;
    }
    return f;
}

bool blank_text(const xb::Value& v) {
    if (!v.is_text()) return v.as_text().find_first_not_of(" \t") == std::string::npos;
    return v.text().find_first_not_of(" \t") == std::string::npos;
}

// What a row of kedudane says of a field's source.
struct Definicja {
    std::string n_pola_up, m_bazy, m_pola, procedura;
    bool dictionary = false;
};

void read_definition(xb::WorkArea& kd, Definicja& d) {
    const ZrodloFields& f = zrodlo_fields(kd);
    auto field = [&](int pos, const char* name) { return pos >= 0 ? kd.get(pos) : kd.get(name); };
    // upper() changes no blank, so the trimmed upper-case name is the upper-case name trimmed.
    d.n_pola_up = upper(field(f.n_pola, "n_pola").as_text());
    d.m_bazy = upper(trim(field(f.n_bazy, "n_bazy").as_text()));
    d.m_pola = trim(d.n_pola_up);
    d.procedura = trim(field(f.procedura, "procedura").as_text());
    d.dictionary = !blank_text(field(f.kod_sl, "kod_sl"));
}

// The definition of the row kedudane stands on.  A writer reads one for every field of every
// person, from a few hundred rows: what a row says is kept by its record number with the bytes of
// the four fields it is read from, so a row read before is not read again, and a changed row (or
// another row at that number) is read anew.
const Definicja& definition(xb::WorkArea& kd) {
    struct Known {
        std::string key;  // the four fields' bytes when read
        Definicja d;
    };
    static uint64_t serial = 0;
    static bool plain = false;  // the four fields are character fields of the table
    static std::vector<const xb::FieldInfo*> fields;
    static std::unordered_map<uint32_t, Known> known;
    static Definicja direct;
    if (kd.serial() != serial) {
        serial = kd.serial();
        known.clear();
        fields.clear();
        plain = true;
        for (const char* name : {"n_pola", "n_bazy", "procedura", "kod_sl"}) {
            const int at = kd.field_pos(name);
            plain = plain && at > 0 && kd.fields()[size_t(at - 1)].type == 'C';
            if (plain) fields.push_back(&kd.fields()[size_t(at - 1)]);
        }
    }
    const uint8_t* rec = plain && !kd.eof() ? kd.record_bytes() : nullptr;
    if (!rec) {
        read_definition(kd, direct);
        return direct;
    }
    auto same = [&](const std::string& key) {
        size_t at = 0;
        for (const xb::FieldInfo* f : fields) {
            const size_t len = size_t(f->len);
            if (key.size() < at + len || std::memcmp(key.data() + at, rec + f->offset, len) != 0)
                return false;
            at += len;
        }
        return at == key.size();
    };
    Known& k = known[kd.recno()];
    if (k.key.empty() || !same(k.key)) {
        k.key.clear();
        for (const xb::FieldInfo* f : fields)
            k.key.append(reinterpret_cast<const char*>(rec) + f->offset, size_t(f->len));
        read_definition(kd, k.d);
    }
    return k.d;
}

}  // namespace

ZrodloPola ZrodloPola::read(const std::string& id, xb::WorkArea& kd) {
    static xb::Symbol* const m_bazy_sym = xb::intern("m_bazy");
    static xb::Symbol* const m_pola_sym = xb::intern("m_pola");
    ZrodloPola p;
    p.id = id;
    const Definicja& d = definition(kd);
    p.n_pola_up = d.n_pola_up;
    p.m_bazy = d.m_bazy;
    p.m_pola = d.m_pola;
    p.procedura = d.procedura;
    p.dictionary = d.dictionary;
    xb::set_var(m_bazy_sym, xb::Value(p.m_bazy));
    xb::set_var(m_pola_sym, xb::Value(p.m_pola));
    return p;
}

namespace {

// A payer table without the searched row: the window once per run (and, when the writer asks, a
// run-report line with it).
void not_found(const ZrodloPola& p, const std::string& key) {
    const std::string text = "Blad szukania w bazie " + p.m_bazy + " dla " + key;
    if (!first_in_run(p.run_key + "brak:" + p.m_bazy + key)) return;
    if (xb::function_exists("KOM3")) xb::call("KOM3", {xb::Value(text)});
    if (p.not_found_reported) report(text);
}

void check_short_name(const ZrodloPola& p, xb::WorkArea& t) {
    const std::string skr = trim(t.get("nazwa_skr").as_text());
    if (skr.size() > 31)
        window_once_in_run(p.run_key + "nazwa31",
                           {xb::Value("Zbyt dl`uga nazwa skro`cona przedsie`biorstwa!"),
                            xb::Value("Program Pl`atnik przyjmuje max. 31 znako`w.")});
    if (skr.find('&') != std::string::npos)
        window_once_in_run(
            p.run_key + "nazwa&",
            {xb::Value("Program Pl`atnik nie przyjmuje znaku: \"&\" "),
             xb::Value("w nazwie skro`conej przedsie`biorstwa."),
             xb::Value("Nalex`y zmienic` go na inny dowolny znak, a po imporcie wykonac`"),
             xb::Value("w Pl`atniku aktualizacje` danych identyfikacyjnych pl`atnika.")});
}

// The payer row of KEDUZAKL: by company ("P") or by taxpayer ("F").
void seek_payer_row(const ZrodloPola& p, xb::WorkArea& t) {
    const bool termin = begins(p.n_pola_up, "TERMIN");
    const bool by_company = termin || begins(p.n_pola_up, "POCZ_ZPCHR") ||
                            begins(p.n_pola_up, "KON_ZPCHR") ||
                            begins(upper(p.procedura), "CZY_ZPCHR");
    const xb::Value firma("P" + var_or_nil("p_przds").as_text());
    const xb::Value podatnik("F" + var_or_nil("p_pdtnk").as_text());
    const bool zfa = begins(p.symb_form, "ZFA");
    if (p.zakl_by_form && (begins(p.symb_form, "ZPA") || (zfa && by_company))) {
        t.seek(firma);
        return;
    }
    if (p.zakl_by_form && zfa) {
        t.seek(podatnik);
        return;
    }
    t.seek(kedu_spolka() || by_company ? firma : podatnik);
    if (termin && t.get("termin").empty())
        window_once_in_run(
            p.run_key + "termin",
            {xb::Value("Nie wprowadzony termin przesyl`ania deklaracji dla pl`atnika."),
             xb::Value("Nalex`y ustawic` go w opcji \"Dodatkowe dane\" podczas "
                       "edycji przesie`biorstwa.")});
}

}  // namespace

Zrodlo position_source(const ZrodloPola& p, xb::WorkArea& kd, xb::Value& wartosc) {
    const std::string& b = p.m_bazy;
    if (begins(b, "PRZEDS")) {
        xb::WorkArea* t = select_source(p.id, "PRZEDS", p.m_pola);
        if (!t) return Zrodlo::Settled;
        const xb::Value firma = var_or_nil("p_przds");
        if (!t->seek(firma))
            not_found(p, firma.as_text());
        else if (p.m_pola == "NAZWA_SKR")
            check_short_name(p, *t);
        return Zrodlo::ToRead;
    }
    if (begins(b, "PODATNIK")) {
        xb::WorkArea* t = select_source(p.id, "PODATNIK", p.m_pola);
        // A company (SPOLKA) has no taxpayer: its taxpayer fields stay empty.
        if (!t || kedu_spolka()) return Zrodlo::Settled;
        const xb::Value podatnik = var_or_nil("p_pdtnk");
        if (!t->seek(podatnik)) not_found(p, podatnik.as_text());
        return Zrodlo::ToRead;
    }
    if (begins(b, "KEDUZAKL")) {
        xb::WorkArea* t = select_source(p.id, "KEDUZAKL", p.m_pola);
        if (!t) return Zrodlo::Settled;
        seek_payer_row(p, *t);
        return Zrodlo::ToRead;
    }
    if (begins(b, "MAIN_2") || begins(b, "KEDUMAIN")) {
        xb::WorkArea* t =
            select_source(p.id, begins(b, "MAIN_2") ? "MAIN_2" : "KEDUMAIN", p.m_pola);
        if (!t) return Zrodlo::Settled;
        t->seek(xb::Value(p.nr_prac));
        return Zrodlo::ToRead;
    }
    if (begins(b, "ARCHIW")) {
        if (xb::WorkArea* t = select_source(p.id, "ARCHIW", p.m_pola))
            if (t->seek(xb::Value(p.nr_prac + kd.get("kod_danej").as_text())))
                wartosc = xb::call("POB_AR", {var_or_nil("kedu_m_arch"), xb::Value(false)});
        return Zrodlo::Settled;
    }
    return Zrodlo::Other;
}

xb::Value source_value(const ZrodloPola& p, xb::WorkArea& kd) {
    xb::WorkArea* a = nullptr;
    if (p.unnamed_reads_empty && (p.m_bazy.empty() || p.m_pola.empty())) return xb::Value("");
    if (!source_reachable(p.id, p.m_bazy, p.m_pola, a)) return xb::Value("");
    xb::Value v = a->get(p.m_pola);
    if (p.dictionary) return daj_slowo(v, kd.get("slownik").as_text());
    return v;
}

xb::Value personnel_value(const ZrodloPola& p, xb::WorkArea& t, xb::WorkArea& kd, bool zcna) {
    xb::Value top, bottom;
    if (!zcna) {
        top = t.scope(0);
        bottom = t.scope(1);
        t.set_scope(0, xb::Value(p.nr_prac));
        t.set_scope(1, xb::Value(p.nr_prac));
        t.go_bottom();
    }
    xb::select_area(kd.number());
    xb::Value v = source_value(p, kd);
    if (!zcna) {
        t.clear_scopes();
        t.set_scope(0, top);
        t.set_scope(1, bottom);
    }
    xb::select_area(kd.number());
    return v;
}

void add_field_to_tree(const std::string& id, const xb::Value& wartosc, bool as_node) {
    if (!as_node) {
        suite::ie_addelem(id, wartosc);
    } else if (!(wartosc.is_text() && wartosc.empty())) {
        suite::ie_addnode(id);
        suite::ie_childnode();
        suite::ie_addelem(id, wartosc);
        suite::ie_parentnode();
    }
}

// ---- documents ----------------------------------------------------------------------------------

void declare_document_privates() {
    xb::declare_private("drukuj_puste", xb::Value(false));
    xb::declare_private("ANULUJ_BLOK", xb::Value(false));
    xb::declare_private("FAZA_ZC_A", xb::Value());
}

void start_form_tree() {
    clear_person_nodes();
    if (!suite::ie_init()) {
        // Told by the builder once; without a tree no form of the run can be written.
        if (first_in_run("kedu:no-tree"))
            report("Nie mox`na utworzyc` bazy pos`redniej dokumentu XML - generowanie deklaracji "
                   "przerwano.");
        fail_run();
        return;
    }
    suite::ie_addnode("ZUSXML");
    suite::ie_childnode();
    suite::ie_addelem("DATAKEDU", xb::call("DATE", {}));
    suite::ie_addnode(open_area("keduform").get("zn_form").as_text());
    suite::ie_childnode();
}

void export_form_tree(const std::string& symb_form) {
    suite::ie_parentnode();
    suite::ie_parentnode();
    export_kedu_file(symb_form, kedu_output_path(trim(symb_form) + ".XML"));
}

namespace {

// The insured persons of the registration document being built: each one's form node and the
// words that name him in the run report.
std::map<int, std::string> g_person_nodes;

bool registration_form(const std::string& form) {
    return form == "ZWUA" || form == "ZIUA" || form == "ZUA" || form == "ZZA";
}

// The persons whose documents hold the faults, with the first fault of each; false when a fault
// lies outside every person's document (the file as a whole is wrong then).
bool persons_at_fault(const suite::IeCheck& c, std::map<int, std::string>& out) {
    for (const suite::IeSchemaFault& f : c.faults) {
        if (f.document < 1 || size_t(f.document) > c.documents.size()) return false;
        const int node = c.documents[size_t(f.document - 1)];
        if (!g_person_nodes.count(node)) return false;
        if (!out.count(node)) out.emplace(node, f.message);
    }
    return !out.empty();
}

// The schema's name as it lies in the installation.
constexpr const char* kShownSchema = "XML/KEDU_5_6.XSD";

}  // namespace

void note_person_node(int node, const std::string& who) {
    g_person_nodes[node] = who;
}

void forget_person_nodes(int from) {
    g_person_nodes.erase(g_person_nodes.lower_bound(from), g_person_nodes.end());
}

void clear_person_nodes() {
    g_person_nodes.clear();
}

bool export_kedu_file(const std::string& symb_form, const std::string& file) {
    const std::string form = trim(symb_form);
    const std::string name = form + ".XML";
    const std::string tmpl = "XML\\" + form + ".XML";
    OutputRun* run = current_output_run();
    if (run) run->drop(name);  // made again: the newer replaces the one staged before
    // A person of a registration form whose document the insurer's schema refuses is left out
    // and named; the file is made again without him.
    std::vector<int> leave_out;
    std::unique_ptr<xb::OwnedTempFile> staged;
    for (;;) {
        staged = suite::ie_export_staged(tmpl, file, "1", leave_out);
        const suite::IeCheck& c = suite::ie_last_check();
        std::map<int, std::string> persons;
        if (staged || !registration_form(form) || !persons_at_fault(c, persons)) break;
        for (const auto& [node, message] : persons) {
            leave_out.push_back(node);
            report(g_person_nodes[node] + " - pominie`ty w pliku " + name + ": " + message);
        }
        if (persons.size() >= c.documents.size()) {
            tell_not_written(name, "x`adna osoba nie ma w nim kompletnych danych");
            clear_person_nodes();
            return false;
        }
    }
    clear_person_nodes();
    const suite::IeCheck& c = suite::ie_last_check();
    if (c.schema == suite::IeCheck::Schema::Absent && !c.no_document &&
        first_in_run("kedu:no-schema"))
        report("Pliki XML nie zostal`y sprawdzone ze schematem KEDU: brak pliku " +
               std::string(kShownSchema) + " w katalogu programu.");
    if (c.schema == suite::IeCheck::Schema::Unusable && first_in_run("kedu:bad-schema"))
        report("Pliki XML nie zostal`y sprawdzone ze schematem KEDU (" + std::string(kShownSchema) +
               "): " + c.schema_problem);
    if (!c.template_problem.empty()) {
        // Ends this form only, as the other stops of one form do.
        tell_not_written(name, "nie mox`na odczytac` szablonu XML/" + form + ".XML (" +
                                   c.template_problem + ")");
        return false;
    }
    if (c.no_document) tell_not_written(name, "nie ma w nim x`adnego formularza");
    if (c.write_error)
        report("Nie zapisano pliku " + name + " w katalogu " + shown_output_dir() + ": " +
               std::strerror(c.write_error) + ".");
    if (!c.faults.empty()) {
        report("Schemat KEDU odrzuca plik " + name + ":");
        for (const suite::IeSchemaFault& f : c.faults)
            report("  " + form + (f.element.empty() ? "" : ", element " + f.element) + ": " +
                   f.message);
        tell_not_written(name, "schemat KEDU go odrzuca");
    }
    if (!staged) {
        // A file that could not be made whole (the writing) keeps the run from replacing any
        // old file; a tree without a form, or a document the schema refuses, ends this form
        // only (as a template that cannot be read did above).
        if (!c.no_document && c.faults.empty()) fail_output_run();
        return false;
    }
    if (run) {
        run->keep(name, std::move(staged));
        return true;
    }
    if (int error = staged->commit()) {
        report("Nie zapisano pliku " + name + " w katalogu " + shown_output_dir() + ": " +
               std::strerror(error) + ".");
        return false;
    }
    add_written_file(name);
    return true;
}

bool first_family_member(const std::string& symb_form) {
    xb::set_var("FAZA_ZC_A", xb::Value(0));
    if (xb::call("O_CZLONKU", {xb::Value(symb_form)}).empty()) return false;
    xb::set_var("FAZA_ZC_A", xb::Value(0));
    return true;
}

void family_member_walk(const std::function<void()>& write_block, bool stop_on_cancel) {
    for (;;) {
        const xb::Value faza = var_or_nil("FAZA_ZC_A");
        if (!faza.is_number() || std::abs(faza.num()) >= 2) break;
        write_block();
        const xb::Value after = var_or_nil("FAZA_ZC_A");
        // A pass that does not move the members would repeat for ever.
        const bool same = after.is_number() && after.num() == faza.num();
        if (same && (faza.num() == 0 || (stop_on_cancel && logical_var("ANULUJ_BLOK", false))))
            break;
        if (stop_on_cancel && logical_var("KEDU_BREAK", false)) break;
    }
}

PodatnikDokumentu::PodatnikDokumentu() : old_(var_or_nil("p_pdtnk")) {
    xb::call("USTAW_PODATNIKA", {var_or_nil("p_przds")});
}

void PodatnikDokumentu::give_back() const {
    xb::call("ODTWORZ_PODATNIKA", {var_or_nil("p_przds"), old_});
    xb::set_var("p_pdtnk", old_);
}

}  // namespace viadur
