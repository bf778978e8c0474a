// Every editor that changes or deletes a row it showed, and the period picker that links the
// period it showed, over the demo installation, with another station (a process of its own, on
// the real table) changing or deleting that row, or changing only the text of a memo field the
// row has (the record's own bytes stay as they were), after the screen showed it and before the
// editor locks it: the clerk is told, and the table stays as the other station left it (nothing
// written, nothing deleted; for the picker, the links as they were).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "kom3_lines.h"
#include "personnel_sets/ed_danych.h"
#include "ppk_register/wybrppk.h"
#include "processes.h"
#include "scoped_function.h"
#include "screens_fixture.h"
#include "table_builder.h"
#include "xb/cdx.h"
#include "xb/path.h"
#include "xb/stdfn.h"

namespace {

using scrtest::ScreenTest;
using viadurtest::g_kom3_lines;

// Another station: a process of its own, started before the editor opens its tables, that when
// told opens the table itself, changes or deletes one record under its lock (the record's
// number comes with the word) and answers.
class OtherStation {
  public:
    OtherStation(const std::string& table, const std::function<void(xb::WorkArea&)>& act) {
        if (::pipe(to_) != 0 || ::pipe(from_) != 0) std::abort();
        pid_ = xbtest::spawn([this, table, act] {
            uint32_t rec = 0;
            if (::read(to_[0], &rec, sizeof rec) != sizeof rec) return 1;
            int rc = rec == 0 ? 4 : 0;  // 0: let go without acting
            if (rc == 0) {
                xb::UseOptions o;
                o.alias = "t_station";
                o.new_area = true;
                o.shared = true;
                if (!xb::use_table(table, o)) {
                    rc = 2;
                } else {
                    xb::WorkArea& w = xb::current_area();
                    w.go_to(rec);
                    if (!w.rlock()) {
                        rc = 3;
                    } else {
                        act(w);
                        w.commit();
                        w.unlock_all();
                    }
                    xb::close_area();
                }
            }
            (void)!::write(from_[1], &rc, sizeof rc);
            return rc;
        });
    }
    ~OtherStation() {
        for (int fd : {to_[0], to_[1], from_[0], from_[1]}) ::close(fd);
    }
    OtherStation(const OtherStation&) = delete;
    OtherStation& operator=(const OtherStation&) = delete;
    // Tells the station to act on the record and waits until it has; its result (0: done).
    int act_on(uint32_t rec) {
        (void)!::write(to_[1], &rec, sizeof rec);
        int rc = -1;
        if (::read(from_[0], &rc, sizeof rc) != sizeof rc) return -1;
        return rc;
    }
    int join() { return xbtest::join(pid_); }

  private:
    int to_[2], from_[2];
    pid_t pid_ = 0;
};

// The function by name that each editor calls after it showed the row and before it locks it,
// made to let the other station act first (once).
OtherStation* g_station = nullptr;
std::string g_alias;        // the editor's area of the row
bool g_key_call = false;    // a browse handler: only its call for a key (mode 4)
bool g_lock_call = false;   // _REC_LOCK: only a call in the row's area
std::string g_table;        // the table's file
std::string g_memo_file;     // its memo file ("" when it has none)
std::string g_bytes_before;  // the table's bytes before the other station acted
std::string g_bytes_after;   // its bytes once the other station acted
std::string g_memo_after;    // its memo file's bytes once the other station acted
std::string g_written;       // the table the editor writes, when it is another one
std::string g_written_after;  // its bytes once the other station acted
int g_station_result = -1;
xb::NativeFn g_previous = nullptr;

std::string bytes_of(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// A table's records: its bytes after the header (whose date of the last change a commit
// writes).
std::string records_of(const std::string& bytes) {
    if (bytes.size() < 32) return bytes;
    const size_t header = uint8_t(bytes[8]) | size_t(uint8_t(bytes[9])) << 8;
    return bytes.substr(std::min(header, bytes.size()));
}

xb::Value meanwhile(xb::Args& a) {
    xb::WorkArea* w = xb::find_area(g_alias);
    bool now = g_station && w && w->used() && !w->eof();
    if (now && g_key_call) now = a[0].as_int(0) == 4;
    if (now && g_lock_call) now = xb::current_area_number() == w->number();
    if (now) {
        g_bytes_before = bytes_of(g_table);
        g_station_result = std::exchange(g_station, nullptr)->act_on(w->recno());
        g_bytes_after = bytes_of(g_table);
        g_memo_after = g_memo_file.empty() ? "" : bytes_of(g_memo_file);
        if (!g_written.empty()) g_written_after = bytes_of(g_written);
    }
    return g_previous(a);
}

// The other station's change of a text field: its last character becomes another one.
void change_text(xb::WorkArea& w, const char* field) {
    std::string t = w.get(field).as_text();
    if (t.empty()) t = " ";
    t.back() = t.back() == 'X' ? 'Y' : 'X';
    w.put(field, xb::Value(t));
}

// The memo field another program of the suite keeps in a table (see add_memo_field).
constexpr const char* kMemo = "uwagi";

// Gives a table of the installation (`file`, its catalogue name the file's base name) one field
// more, the memo kMemo, as another program of the suite may keep in it, with a text in every
// row: the table is made anew with its rows (deleted ones too) in its coding, and its index file
// is built again with the catalogue's orders.  The memo file's name.
std::string add_memo_field(const std::string& file) {
    const std::string name = std::filesystem::path(file).stem().string();
    const suite::TableDef* def = suite::find_table(name);
    if (!def) throw std::runtime_error("no catalogue table " + name);
    std::vector<xb::FieldSpec> fields;
    std::vector<xbtest::Row> rows;
    std::vector<size_t> deleted;
    uint8_t codepage = 0;
    {
        xb::AreaGuard guard;
        xb::UseOptions o;
        o.alias = "t_memo";
        o.new_area = true;
        o.shared = false;
        o.orders = std::vector<xb::OrderDef>{};
        if (!xb::use_table(file, o)) throw std::runtime_error("cannot open " + file);
        xb::WorkArea& w = xb::current_area();
        codepage = w.file().codepage();
        for (const auto& f : w.fields()) fields.push_back({f.name, f.type, f.len, f.dec});
        const bool hidden = xb::set_deleted(false);
        for (w.go_top(); !w.eof(); w.skip(1)) {
            xbtest::Row row;
            for (size_t i = 0; i < fields.size(); ++i) row.push_back(w.get(int(i)));
            row.push_back(
                xb::Value("Uwagi innego programu do wpisu nr " + std::to_string(w.recno())));
            if (w.deleted()) deleted.push_back(rows.size());
            rows.push_back(row);
        }
        xb::set_deleted(hidden);
        xb::close_area();
    }
    fields.push_back({kMemo, 'M', 10, 0});
    std::filesystem::remove(file);
    std::filesystem::remove(xb::production_index_path(file));
    xbtest::make_table(file, fields, rows, deleted, codepage);
    std::vector<xb::OrderDef> orders;
    for (const auto& o : def->orders)
        orders.push_back({o.tag, o.key, o.cond ? o.cond : "", o.descending, o.unique});
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "t_memo";
    o.new_area = true;
    o.shared = false;
    o.orders = orders;
    if (!xb::use_table(file, o)) throw std::runtime_error("cannot open " + file);
    const std::string memo = xb::current_area().file().memo_path();
    xb::close_area();
    return memo;
}

class ShownRows : public ScreenTest {
  public:
    void keys(const char* script) { vc.keys(script); }
    // Runs a registered function with a key script; a script that runs out stops it there.
    void run(const char* fn, const char* keys, std::initializer_list<xb::Value> args = {}) {
        vc.keys(keys);
        try {
            xb::call(fn, args);
        } catch (const xb::con::KeysExhausted&) {
        }
    }
    // Opens tables as the caller of an editor that works on the caller's tables does.
    void open(const char* tables, const char* modes) {
        ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value(tables), xb::Value(modes)}).as_logical(false));
    }
};

struct Editor {
    const char* name;
    const char* table;                    // the file in the installation
    const char* alias;                    // the editor's area of the row
    const char* field;                    // a text field the other station changes
    const char* hook;                     // called by name between the showing and the lock
    bool key_call;                        // the hook is a browse handler (its key call)
    std::function<void(ShownRows&)> run;  // the editor up to its save, left
    const char* written = nullptr;        // a picker: the table it writes the shown row into
};

TEST_F(ShownRows, ARowChangedOrDeletedElsewhereAfterItWasShownIsNeitherWrittenNorDeleted) {
    // An employee without PPK data, for the status marking ("N": marked without a question).
    auto employee_without_ppk = [] {
        xb::WorkArea& m = *xb::find_area("main");
        for (m.go_top(); !m.eof(); m.skip(1))
            if (m.get("ppk").as_text() == " " && m.get("data_z_ppk").jd() == 0 &&
                m.get("data_r_ppk").jd() == 0)
                return;
        FAIL() << "no employee without PPK data";
    };
    // An editor reached by calling its function with a key script.
    auto browse = [](const char* fn, const char* keys) {
        return [fn, keys](ShownRows& t) { t.run(fn, keys); };
    };
    const std::vector<Editor> editors = {
        {"period edit", "KEDU_OKR.DBF", "kedu_okr", "nazwa_okr", "DECYZJA", false,
         browse("OKR_BROWSE", "{Enter}{Enter}{Esc}")},
        {"period deletion", "KEDU_OKR.DBF", "kedu_okr", "nazwa_okr", "DECYZJA", false,
         browse("OKR_BROWSE", "{Del}{Enter}{Esc}")},
        {"form-field link edit", "KEDUDANE.DBF", "kedudane", "n_pola", "POL_KEDU", true,
         browse("KOJARZ", "{Wait}{Enter}{Esc}")},
        {"form-field link removal", "KEDUDANE.DBF", "kedudane", "n_pola", "POL_KEDU", true,
         browse("KOJARZ", "{Wait}{Del}{Esc}")},
        {"payroll link edit", "KEDUPLAC.DBF", "keduplac", "kod_kedu", "POL_PLAC", true,
         browse("WSKAZ_PLAC", "{Wait}{Enter}{Esc}")},
        {"payroll link deletion", "KEDUPLAC.DBF", "keduplac", "kod_kedu", "POL_PLAC", true,
         browse("WSKAZ_PLAC", "{Wait}{Del}{Esc}")},
        // The period column of the first link, Enter, the next period of the list, Enter: the
        // period is linked only when it is still as the picker showed it.
        {"payroll link period pick", "KEDU_OKR.DBF", "kedu_okr", "nazwa_okr", "POL_OKR", true,
         browse("WSKAZ_PLAC", "{Wait}{Right}{Enter}{Wait}{Down}{Wait}{Enter}{Esc}"),
         "KEDUPLAC.DBF"},
        {"data-set header", "ZESTAWY.DBF", "zestawy", "nazwa", "_REC_LOCK", false,
         [](ShownRows& t) {
             t.open("ZESTAWY", "S");
             xb::find_area("zestawy")->go_top();
             t.run("MODYFIKACJA", "{Ctrl+Y}Inna nazwa{Enter}", {1});
         }},
        {"employee status", "FIRMA01/MAIN.DBF", "main", "imie", "_REC_LOCK", false,
         [](ShownRows& t) {
             t.open("MAIN", "S");
             xb::declare_private("tstatus",
                                 xb::Value::array({xb::Value("Zwolniony"), xb::Value("Zatrudniony"),
                                                   xb::Value("Urlop wych.")}));
             xb::declare_private("wskstatus", xb::Value(1));
             xb::WorkArea& m = *xb::find_area("main");
             m.go_top();
             // "Zatrudniony"; "Urlop wych." is the list's first.
             ASSERT_EQ(m.get("status").as_int(0), 1);
             t.keys("{Home}{Enter}{Enter}");
             try {
                 viadur::ed::zmiana_stat();
             } catch (const xb::con::KeysExhausted&) {
             }
         }},
        {"PPK status", "FIRMA01/MAIN.DBF", "main", "imie", "_REC_LOCK", false,
         [&](ShownRows& t) {
             t.open("MAIN", "S");
             employee_without_ppk();
             xb::select_area(xb::find_area("main")->number());
             viadur::ppk_zmien("N");
         }},
        {"previous identification data", "FIRMA01/KEDUMAIN.DBF", "kedumain", "old_nip", "_REC_LOCK",
         false, browse("ED_MAIN", "{Enter}{Esc}")},
    };
    struct Meanwhile {
        const char* what;
        const char* message;
        bool memo;  // only the text of the row's memo field changed (the table given one first)
    };
    const Meanwhile kinds[] = {
        {"changed", "Ten wpis zmieniono na innym stanowisku.", false},
        {"deleted", "Ten wpis usunie`to na innym stanowisku.", false},
        {"changed in its memo alone", "Ten wpis zmieniono na innym stanowisku.", true}};
    bool first = true;
    for (const Editor& e : editors) {
        for (const Meanwhile& k : kinds) {
            SCOPED_TRACE(std::string(e.name) + ", " + k.what);
            if (!first) {  // each case on a fresh installation
                TearDown();
                SetUp();
            }
            first = false;
            xbtest::ScopedFunction kom3("KOM3", viadurtest::lines_kom3);
            g_kom3_lines.clear();
            if (std::string(e.name) == "previous identification data") {
                // The employee's row made first, as an earlier visit makes it (chosen, left).
                run("ED_MAIN", "{Enter}{Esc}");
                xb::close_all_areas();
                ASSERT_FALSE(rows_of(e.table, {"nr_prac"}).empty());
            }
            g_memo_file = k.memo ? add_memo_field(inst() + e.table) : "";
            // A text of the memo's own length: it stays in its blocks, the record as it was.
            const std::string field = k.memo ? kMemo : e.field;
            const bool deletion = std::string(k.what) == "deleted";
            OtherStation station(inst() + e.table, [field, deletion](xb::WorkArea& w) {
                if (deletion)
                    w.delete_record();
                else
                    change_text(w, field.c_str());
            });
            xbtest::ScopedFunction hook(e.hook, meanwhile);
            g_previous = hook.previous();
            g_station = &station;
            g_alias = e.alias;
            g_key_call = e.key_call;
            g_lock_call = std::string(e.hook) == "_REC_LOCK";
            g_table = inst() + e.table;
            g_bytes_before.clear();
            g_bytes_after.clear();
            g_memo_after.clear();
            g_written = e.written ? inst() + e.written : std::string();
            g_written_after.clear();
            g_station_result = -1;
            e.run(*this);
            vc.clear_keys();
            const bool acted = g_station == nullptr;
            if (!acted) station.act_on(0);  // let it go
            g_station = nullptr;
            xb::close_all_areas();
            EXPECT_EQ(station.join(), acted ? 0 : 4);
            ASSERT_TRUE(acted) << "the other station was never asked to act";
            EXPECT_EQ(g_station_result, 0);
            bool told = false;
            for (const auto& lines : g_kom3_lines)
                if (!lines.empty() && lines[0] == k.message)
                    told = lines.size() == 2 && lines[1] == "Nic nie zapisano.";
            EXPECT_TRUE(told) << "messages: " << g_kom3_lines.size();
            EXPECT_TRUE(bytes_of(g_table) == g_bytes_after)
                << "the table changed after the other station's change";
            if (e.written) {
                EXPECT_TRUE(bytes_of(g_written) == g_written_after)
                    << e.written << " changed after the other station's change";
            }
            if (k.memo) {
                EXPECT_TRUE(records_of(g_bytes_after) == records_of(g_bytes_before))
                    << "the other station's change of the memo reached the record itself";
                EXPECT_FALSE(g_memo_after.empty());
                EXPECT_TRUE(bytes_of(g_memo_file) == g_memo_after)
                    << "the memo file changed after the other station's change";
            }
        }
    }
}

// The period picker links a period only under the installation's semaphore, which the period
// editor's deletion holds while it counts the period's links: while another station holds it
// (a process of its own, as a deletion in progress), the pick is refused with the library's
// message and the link keeps its period; once it is free, the same pick links the period.
TEST_F(ShownRows, ThePeriodPickerLinksAPeriodOnlyUnderTheSemaphore) {
    xbtest::ScopedFunction kom3("KOM3", viadurtest::lines_kom3);
    const std::string links = inst() + "KEDUPLAC.DBF";
    const std::string semaphore = xb::host_path(inst() + "SEMAFOR.LCK");
    xbtest::Channel ch;
    const pid_t deletion = xbtest::hold_first_byte(semaphore, ch);
    // The period column of the first link, Enter, the next period of the list, Enter.
    const char* pick = "{Wait}{Right}{Enter}{Wait}{Down}{Wait}{Enter}{Esc}";
    const std::string before = records_of(bytes_of(links));
    g_kom3_lines.clear();
    run("WSKAZ_PLAC", pick);
    vc.clear_keys();
    xb::close_all_areas();
    ch.tell_child();
    EXPECT_EQ(xbtest::join(deletion), 0);
    EXPECT_TRUE(records_of(bytes_of(links)) == before) << "a link written without the semaphore";
    bool refused = false;
    for (const auto& lines : g_kom3_lines)
        refused = refused || (!lines.empty() &&
                              lines[0] == "Inny ux`ytkownik wprowadza zmiany - spro`buj po`z`niej");
    EXPECT_TRUE(refused) << ::testing::PrintToString(g_kom3_lines);

    // The semaphore free: the same pick links the period.
    g_kom3_lines.clear();
    run("WSKAZ_PLAC", pick);
    vc.clear_keys();
    xb::close_all_areas();
    EXPECT_FALSE(records_of(bytes_of(links)) == before) << "the period was not linked";
    EXPECT_TRUE(g_kom3_lines.empty()) << ::testing::PrintToString(g_kom3_lines);
}

// A PPK status change made without the participant browse compares the row under its lock with
// the record as that change began, not with the row an earlier change left: a change made between
// two of them elsewhere in this program refuses neither.
TEST_F(ShownRows, AStatusChangeWithoutTheBrowseComparesTheRecordAsItBegan) {
    xbtest::ScopedFunction kom3("KOM3", viadurtest::lines_kom3);
    g_kom3_lines.clear();
    open("MAIN", "S");
    xb::WorkArea& m = *xb::find_area("main");
    m.go_top();
    while (!m.eof() && !(m.get("ppk").as_text() == " " && m.get("data_z_ppk").jd() == 0 &&
                         m.get("data_r_ppk").jd() == 0))
        m.skip(1);
    ASSERT_FALSE(m.eof()) << "no employee without PPK data";
    const uint32_t rec = m.recno();
    xb::select_area(m.number());
    viadur::ppk_zmien("N");  // marked: no question
    ASSERT_EQ(m.get("ppk").as_text(), "Z");
    // Elsewhere in the program the mark is taken back.
    with_table("FIRMA01/MAIN.DBF", [&](xb::WorkArea& w) {
        w.set_order(0);
        w.go_to(rec);
        ASSERT_TRUE(w.rlock());
        w.put("ppk", xb::Value(" "));
    });
    m.go_to(rec);
    xb::select_area(m.number());
    viadur::ppk_zmien("N");
    EXPECT_TRUE(g_kom3_lines.empty()) << ::testing::PrintToString(g_kom3_lines);
    m.go_to(rec);
    EXPECT_EQ(m.get("ppk").as_text(), "Z");
}

}  // namespace
