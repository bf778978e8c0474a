// KODY: the installer of the insurance-title variants 2 to 5 (DOLOZ_KOD): the blocks of the
// further title codes of RCA, RNA, RZA and RPA in KEDUFORM, and the czy_pok flag of their form
// fields in KEDUDANE.  A variant that is completely installed is removed after a question;
// any other is installed (its missing rows appended).
//
// Decisions:
// - A row counts as the variant's only when its block symbol is the variant's: a removal
//   deletes only such rows, so a block of the suite's own that stands at the same form and
//   block order is never deleted.  A position held by another block is not taken over: the
//   installation names it in its closing message and leaves it; the variant then stays
//   incomplete.
// - A removal clears czy_pok only of the fields that no other variant still present (with any
//   of its rows in KEDUFORM) shares: "050117" and "050118" stay linkable while a variant that
//   uses them remains.
// - A number outside 2 to 5 is refused with a message; nothing is opened or changed.
// - Deleted rows are passed over whatever the runtime's deleted-record setting.
#include "startup/kody.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/ekrany.h"
#include "common/tabele.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

namespace {

struct BlockRow {
    const char* variant;
    const char* zn_form;
    int kolej_blok;
    const char* zn_blok;
};

// The variant block table: every row is appended with wybrany false, nazwa "", blok_powt true
// and typ_form "R".
const BlockRow kBlocks[] = {
    {"2", "RCA", 4, "DDORCA2"}, {"3", "RCA", 5, "DDORCA3"}, {"4", "RCA", 6, "DDORCA4"},
    {"5", "RCA", 7, "DDORCA5"}, {"2", "RNA", 4, "DDORNA2"}, {"3", "RNA", 5, "DDORNA3"},
    {"4", "RNA", 6, "DDORNA4"}, {"5", "RNA", 7, "DDORNA5"}, {"2", "RZA", 4, "DDORZA2"},
    {"4", "RZA", 5, "DDORZA3"}, {"2", "RPA", 4, "DDORPA2"},
};

struct FieldRow {
    const char* id;
    const char* variants;
};

// The variant field table: an id belongs to a variant when the variant's digit is in its text.
const FieldRow kFields[] = {
    {"050114", "2"},    {"050117", "2345"}, {"050118", "2345"}, {"840003", "2"}, {"840004", "2"},
    {"840005", "2"},    {"840006", "2"},    {"840007", "2"},    {"840008", "2"}, {"840009", "2"},
    {"840010", "2"},    {"840011", "2"},    {"840012", "2"},    {"840013", "2"}, {"840015", "2"},
    {"840016", "2"},    {"840018", "2"},    {"840019", "2"},    {"841005", "2"}, {"841009", "2"},
    {"050214", "3"},    {"850003", "3"},    {"850005", "3"},    {"850009", "3"}, {"850010", "3"},
    {"850011", "3"},    {"850013", "3"},    {"050314", "4"},    {"860005", "4"}, {"860009", "4"},
    {"860013", "4"},    {"861005", "4"},    {"861009", "4"},    {"050414", "5"}, {"870003", "5"},
    {"870010", "5"},    {"870011", "5"},    {"870013", "5"},
};

const char* const kVariants[] = {"2", "3", "4", "5"};

// The order-1 key of a block row: the form symbol padded to the field's width and the block
// order as 3 characters.
std::string key_of(const BlockRow& r) {
    return fit(r.zn_form, 4) + xb::str(xb::Value(r.kolej_blok), 3);
}

// Where a block row stands in keduform: the live row at its form and block order holding its
// block symbol (0 when none), and the live row of another block at that place (0 when none).
struct Place {
    uint32_t own = 0, other = 0;
    std::string other_blok;
};

Place find_place(xb::WorkArea& f, const BlockRow& r) {
    Place p;
    std::string key = key_of(r);
    if (!f.seek(xb::Value(key))) return p;
    for (; !f.eof() && f.current_key() == key; f.skip(1)) {
        if (f.deleted()) continue;
        std::string blok = xb::alltrim(f.get("zn_blok").as_text());
        if (blok == r.zn_blok) {
            if (!p.own) p.own = f.recno();
        } else if (!p.other) {
            p.other = f.recno();
            p.other_blok = blok;
        }
    }
    return p;
}

// Writes in a row of a table that may be shared (another part of the program may have it
// open): the record is locked for the change when the table is not used exclusively.
template <class F>
void change_record(xb::WorkArea& w, F&& f) {
    bool lock = w.file().shared() && !w.file_locked() && !w.is_locked(w.recno());
    if (lock && !w.rlock()) throw xb::Error(xb::ErrCode::Lock, "record lock failed", w.alias());
    f();
    if (lock) w.unlock(w.recno());
}

// For each variant: how many of its rows are present, and how many it has.
struct Presence {
    int present[4] = {0, 0, 0, 0};
    int expected[4] = {0, 0, 0, 0};
};

int variant_index(const char* v) { return v[0] - '2'; }

Presence presence(xb::WorkArea& f) {
    Presence p;
    for (const auto& r : kBlocks) {
        int i = variant_index(r.variant);
        ++p.expected[i];
        if (find_place(f, r).own) ++p.present[i];
    }
    return p;
}

}  // namespace

std::string sprawdz_form() {
    xb::AreaGuard guard("keduform");
    xb::WorkArea& f = xb::current_area();
    f.set_order(1);
    Presence p = presence(f);
    std::string out;
    for (int i = 0; i < 4; ++i)
        if (p.present[i] == p.expected[i]) out += kVariants[i];
    return out;
}

void instal_kod(const std::string& ktory, bool czy_instalacja) {
    std::vector<std::string> taken;  // positions held by other blocks
    {
        xb::AreaGuard guard("keduform");
        guard.keep("kedudane");
        xb::WorkArea& f = xb::current_area();
        f.set_order(1);
        for (const auto& r : kBlocks) {
            if (ktory != r.variant) continue;
            Place p = find_place(f, r);
            if (czy_instalacja && !p.own) {
                if (p.other) {
                    taken.push_back(std::string("Formularz ") + r.zn_form + ", pozycja " +
                                    std::to_string(r.kolej_blok) + ": jest blok " + p.other_blok +
                                    ", nie dodano " + r.zn_blok);
                    continue;
                }
                if (!f.append_blank()) throw xb::Error(xb::ErrCode::AppendLock, "append failed", "KEDUFORM");
                change_record(f, [&] {
                    f.put("zn_form", xb::Value(r.zn_form));
                    f.put("wybrany", xb::Value(false));
                    f.put("nazwa", xb::Value(""));
                    f.put("blok_powt", xb::Value(true));
                    f.put("typ_form", xb::Value("R"));
                    f.put("kolej_blok", xb::Value(r.kolej_blok));
                    f.put("zn_blok", xb::Value(r.zn_blok));
                });
                f.unlock_all();
            } else if (!czy_instalacja && p.own) {
                f.go_to(p.own);
                change_record(f, [&] { f.delete_record(); });
            }
        }
        // The fields: an installation shows every field of the variant; a removal hides those
        // that no other variant still present uses.
        Presence now = presence(f);
        xb::WorkArea& d = area("kedudane");
        d.set_order(1);
        for (const auto& fr : kFields) {
            std::string variants = fr.variants;
            if (variants.find(ktory) == std::string::npos) continue;
            bool pok = czy_instalacja;
            if (!czy_instalacja)
                for (char v : variants)
                    if (std::string(1, v) != ktory && now.present[v - '2'] > 0) pok = true;
            if (!d.seek(xb::Value(fr.id))) continue;
            while (!d.eof() && d.deleted() && d.get("id_pola").as_text() == fr.id) d.skip(1);
            if (d.eof() || d.deleted() || d.get("id_pola").as_text() != fr.id) continue;
            change_record(d, [&] { d.put("czy_pok", xb::Value(pok)); });
        }
    }
    std::vector<std::string> lines{czy_instalacja ? "Instalacja wybranego kodu zostal`a zakon`czona"
                                                  : "Deinstalacja wybranego kodu zostal`a zakon`czona"};
    lines.insert(lines.end(), taken.begin(), taken.end());
    std::vector<xb::Value> items(lines.begin(), lines.end());
    xb::call("KOM3", {lines.size() == 1 ? xb::Value(lines[0]) : xb::Value::array(std::move(items))});
}

xb::Value DOLOZ_KOD(xb::Args& a) {
    double n = a[0].as_num(0);
    if (!a[0].is_number() || n < 2 || n > 5 || n != std::floor(n)) {
        xb::call("KOM3", {xb::Value("Niewl`as`ciwy numer wariantu kodu tytul`u ubezpieczenia.")});
        return {};
    }
    std::string ktory = std::to_string(int(n));
    int selected = xb::current_area_number();
    if (!xb::call("_OPEN_SET", {xb::Value("KEDUFORM | KEDUDANE"), xb::Value("EEE")}).as_logical(false))
        return xb::Value(true);
    try {
        std::string jakie = sprawdz_form();
        if (jakie.find(ktory) != std::string::npos) {
            if (xb::call("DECYZJA", {false, xb::Value("Czy chcesz odinstalowac` wybrany kod tyt. ubezpieczenia ?"),
                                     xb::Value(), xb::Value(),
                                     xb::Value("Wybrany kod tytul`u ubezpieczenia jest jux` zainstalowany")})
                    .as_logical(false))
                instal_kod(ktory, false);
        } else {
            instal_kod(ktory, true);
        }
    } catch (...) {
        xb::call("_CLOSE_SET", {xb::Value("KEDUFORM")});
        throw;
    }
    xb::call("_CLOSE_SET", {xb::Value("KEDUFORM")});
    if (xb::area_at(selected).used()) xb::select_area(selected);
    return {};
}

namespace {
const xb::Registrar reg{{{"DOLOZ_KOD", DOLOZ_KOD}}};
}  // namespace

}  // namespace viadur
