// The engine's public functions by name, as update-script lines call them.  Directories and
// files they are given are checked against the update's trees first (script_may_reach), and an
// error of a nested line becomes the runtime's error of the calling line.
#include "updkit/clipgenp.h"
#include "updkit/kolor.h"
#include "uaktualn.h"
#include "uaktualn_int.h"
#include "update.h"
#include "xb/error.h"
#include "updkit/xpatch.h"

namespace patch {

namespace {

// A directory a script line names: inside the trees for the reach (the root itself included).
bool dir_may_reach(const xb::Value& dir, Reach reach, const char* fn) {
    if (!dir.is_text()) return false;
    return script_may_reach(xb::Value(engine::with_slash(dir.text()) + "~"), reach, fn);
}

// Runs an engine function for a line's call; a fault of a nested line becomes the runtime's
// error, which the calling line reports.
template <class F>
xb::Value guarded(F&& f) {
    try {
        return f();
    } catch (const engine::ScriptFault& e) {
        throw xb::Error(xb::ErrCode::Arg, e.what(), engine::line_text(e.where));
    }
}

ScriptLines lines_of(const xb::Value& v) {
    ScriptLines out;
    if (v.is_array())
        for (const auto& l : v.arr()->items)
            if (l.is_text()) out.push_back({l.text(), 0});
    return out;
}

CodeList codes_of(const xb::Value& v) {
    CodeList out;
    if (v.is_array())
        for (const auto& b : v.arr()->items) out.push_back({b, {}});
    return out;
}

const xb::Value& item(const xb::Value& row, size_t i) {
    static const xb::Value nil;
    return row.is_array() && row.arr()->items.size() > i ? row.arr()->items[i] : nil;
}

std::vector<ConversionBlock::Index> indexes_of(const xb::Value& v) {
    std::vector<ConversionBlock::Index> out;
    if (v.is_array())
        for (const auto& row : v.arr()->items)
            out.push_back({item(row, 0).as_text(), item(row, 1).as_text(),
                           item(row, 2).as_text(), {}});
    return out;
}

xb::Value UAKTUALNIENIE(xb::Args& a) {
    if (!dir_may_reach(a[1], Reach::Read, "UAKTUALNIENIE") ||
        !dir_may_reach(a[2], Reach::Write, "UAKTUALNIENIE"))
        return xb::Value(false);
    return guarded([&] {
        return xb::Value(patch::UAKTUALNIENIE(int(a[0].as_int(-1)), a[1].text(), a[2].text(),
                                       int(a[3].as_int(1))));
    });
}

xb::Value DOPUBLICA(xb::Args& a) { return xb::Value(patch::DOPUBLICA(a[0].as_text(), a[1])); }

xb::Value ZNACZ_CZAS(xb::Args& a) {
    if (!a[0].is_text() ||
        !script_may_reach(xb::Value(engine::with_slash(a[0].text()) + "exe\\z_n_a_c_z.nik"),
                          Reach::Write, "ZNACZ_CZAS"))
        return xb::Value(false);
    return xb::Value(patch::ZNACZ_CZAS(a[0].text()));
}

xb::Value PRZETW_BAZY(xb::Args& a) {
    if (!dir_may_reach(a[1], Reach::Read, "PRZETW_BAZY") ||
        !dir_may_reach(a[2], Reach::Write, "PRZETW_BAZY"))
        return xb::Value(false);
    return guarded([&] {
        return xb::Value(patch::PRZETW_BAZY(lines_of(a[0]), engine::with_slash(a[1].text()),
                                     engine::with_slash(a[2].text())));
    });
}

xb::Value PRZETWARZAC(xb::Args& a) {
    return guarded([&] { return patch::PRZETWARZAC(codes_of(a[0])); });
}

// AKTUALIZUJ_BAZY(baza_src, baza_dst, indexy, war_we, base_blok, src_path, dst_path, rek_pocz,
//                 rek_przetw, rek_war, rek_blok, rek_mov, rek_kon, czy_przeds, kon_copy)
xb::Value AKTUALIZUJ_BAZY(xb::Args& a) {
    if (!dir_may_reach(a[5], Reach::Read, "AKTUALIZUJ_BAZY") ||
        !dir_may_reach(a[6], Reach::Write, "AKTUALIZUJ_BAZY"))
        return xb::Value(false);
    ConversionBlock b;
    if (a[0].is_array())
        for (const auto& row : a[0].arr()->items)
            b.baza_src.push_back({item(row, 0).as_text(), item(row, 1).as_text(), false, {}});
    if (a[1].is_array())
        for (const auto& row : a[1].arr()->items)
            b.baza_dst.push_back({item(row, 0).as_text(), item(row, 1).as_text(),
                                  item(row, 2).is_logical() && item(row, 2).logical(), {}});
    b.indexy = indexes_of(a[2]);
    if (a[3].is_block()) b.war_we = ScriptCode{a[3], {}};
    b.base_blok = codes_of(a[4]);
    b.rek_pocz = codes_of(a[7]);
    b.rek_przetw = codes_of(a[8]);
    b.rek_war = codes_of(a[9]);
    b.rek_blok = codes_of(a[10]);
    b.rek_mov = codes_of(a[11]);
    b.rek_kon = codes_of(a[12]);
    b.czy_przeds = a[13].is_logical() && a[13].logical();
    if (a[14].is_array())
        for (const auto& row : a[14].arr()->items)
            b.kon_copy.push_back({item(row, 0).as_text(), item(row, 1).as_text(),
                                  ScriptCode{item(row, 2), {}}});
    return guarded([&] {
        return xb::Value(patch::AKTUALIZUJ_BAZY(b, engine::with_slash(a[5].text()),
                                         engine::with_slash(a[6].text())));
    });
}

xb::Value OPEN_INDEKS(xb::Args& a) {
    return guarded([&] {
        patch::OPEN_INDEKS(indexes_of(a[0]));
        return xb::Value();
    });
}

// MAIN by name: the scrambling run reads and writes only inside the update's trees.
xb::Value MAIN_(xb::Args& a) {
    if (ScriptSandbox::active() && a[0].is_text() && a[0].text() == "-koduj" &&
        (!script_may_reach(a[1], Reach::Read, "MAIN") ||
         !script_may_reach(a[2], Reach::Write, "MAIN")))
        return {};
    return MAIN(a);
}

}  // namespace

void register_update_engine() {
    xb::register_functions({
        {"MAIN", MAIN_},
        {"USTAL_SRC", USTAL_SRC},
        {"USTAL_DST", USTAL_DST},
        {"UAKTUALNIENIE", UAKTUALNIENIE},
        {"DOPUBLICA", DOPUBLICA},
        {"ZNACZ_CZAS", ZNACZ_CZAS},
        {"PRZETW_BAZY", PRZETW_BAZY},
        {"PRZETWARZAC", PRZETWARZAC},
        {"AKTUALIZUJ_BAZY", AKTUALIZUJ_BAZY},
        {"OPEN_INDEKS", OPEN_INDEKS},
    });
}

}  // namespace patch
