// The common library's table services: the table-set opener, single tables, locks, filters and
// scopes.
//
// A table's file is its catalogue name with ".DBF" in the directory its catalogue entry names
// (the value of _path_inst, _path_firma, _path_plac or _path_kadr); its orders come from the
// catalogue, given to the runtime through the order provider installed when this library loads.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/replace_journal.h"
#include "xb/workarea.h"
#include "xzovant.h"

namespace suite {

namespace {

std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

std::string text_var(const std::string& name) {
    if (name.empty()) return {};
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

// The base name of a path (without directories and extension), upper case.
std::string base_name(const std::string& path) {
    size_t s = path.find_last_of("/\\:");
    std::string b = s == std::string::npos ? path : path.substr(s + 1);
    size_t dot = b.rfind('.');
    if (dot != std::string::npos) b.resize(dot);
    return upper(b);
}

std::vector<xb::OrderDef> orders_of(const TableDef& t) {
    std::vector<xb::OrderDef> out;
    for (const auto& o : t.orders)
        out.push_back(xb::OrderDef{o.tag, o.key, o.cond ? o.cond : "", o.descending, o.unique});
    return out;
}

// The catalogue gives the orders of a suite table whatever alias it is opened under.
const bool provider_installed = [] {
    xb::set_order_provider([](const std::string& path, const std::string& alias)
                               -> std::optional<std::vector<xb::OrderDef>> {
        const TableDef* t = find_table(base_name(path));
        if (!t || t->work_table) t = nullptr;
        if (!t) return std::nullopt;
        (void)alias;
        return orders_of(*t);
    });
    return true;
}();

// The tables each _OPEN_SET call opened, under the alias of its first table: each alias with
// the serial of the opening, so that a table closed some other way (CLOSE ALL, another module)
// and opened again by someone else is not closed by a later _CLOSE_SET of the set.
struct OpenedTable {
    std::string alias;
    uint64_t serial;
};
std::map<std::string, std::vector<OpenedTable>>& open_sets() {
    static std::map<std::string, std::vector<OpenedTable>> sets;
    return sets;
}

// True while the table the set opened under the alias is still the one open there.
bool still_open(const OpenedTable& t) {
    const xb::WorkArea* a = xb::find_area(t.alias);
    return a && a->used() && a->serial() == t.serial;
}

std::vector<std::string> split_list(std::string_view list) {
    std::vector<std::string> names;
    size_t p = 0;
    while (p <= list.size()) {
        size_t q = list.find('|', p);
        std::string n = trim(list.substr(p, q == std::string_view::npos ? q : q - p));
        if (!n.empty()) names.push_back(n);
        if (q == std::string_view::npos) break;
        p = q + 1;
    }
    return names;
}

void message(const std::string& text) {
    if (xb::function_exists("KOM3")) xb::call("KOM3", {xb::Value(text)});
}

// The program's own tables: created empty when an installation does not have them yet.
bool created_on_demand(const TableDef& t) {
    static const char* own[] = {"KEDU_OKR", "KEDUMAIN", "KEDUPLAC", "PPK_RAP", "ZESTAWY",
                                "ZEST_DK"};
    for (const char* n : own)
        if (upper(t.name) == n) return true;
    return false;
}

std::vector<xb::FieldSpec> specs_of(const TableDef& t) {
    std::vector<xb::FieldSpec> f;
    for (const auto& d : t.fields) f.push_back(xb::FieldSpec{d.name, d.type, d.len, d.dec});
    return f;
}

// How long a lock is tried before the user is told.
constexpr int kLockTries = 20;
constexpr auto kLockPause = std::chrono::milliseconds(50);

template <class F>
bool retry(F&& f) {
    for (int i = 0; i < kLockTries; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(kLockPause);
    }
    return false;
}

}  // namespace

std::string table_path(const TableDef& t) {
    return text_var(t.dir) + t.name + ".DBF";
}

bool table_exists(const TableDef& t) {
    std::string path = table_path(t);
    if (xb::file_exists(path)) return true;  // its open settles an update's journal itself
    // A name missing because an update stopped between its moves is put back first; one that
    // an updater is replacing now counts as there (its open is refused as a held table's).
    if (xb::settle_replacement_of_table(path) < 0) return true;
    return xb::file_exists(path);
}

bool open_table(const TableDef& t, bool shared) {
    std::string path = table_path(t);
    if (!table_exists(t)) {
        if (!created_on_demand(t)) {
            FileInMessage f = file_in_message(path);
            message("Brak zbioru " + f.name + f.folder_note());
            return false;
        }
        xb::create_table(path, specs_of(t));
    }
    xb::UseOptions o;
    o.alias = t.alias;
    o.shared = shared;
    o.new_area = true;
    o.orders = orders_of(t);
    if (!xb::use_table(path, o)) {
        message("Zbio`r " + std::string(t.name) + " jest ux`ywany przez innego ux`ytkownika");
        return false;
    }
    if (!t.orders.empty()) xb::current_area().set_order(1);
    return true;
}

bool open_set(std::string_view list, std::string_view modes) {
    std::vector<std::string> names = split_list(list);
    if (names.empty()) return false;
    int selected = xb::current_area_number();
    std::vector<OpenedTable> opened;
    bool ok = true;
    for (size_t i = 0; i < names.size(); ++i) {
        const TableDef* t = find_table(names[i]);
        if (!t) {
            message("Nieznany zbio`r " + names[i]);
            ok = false;
            break;
        }
        if (xb::find_area(t->alias)) continue;  // already open: stays as it is
        bool shared = !(i < modes.size() && (modes[i] == 'E' || modes[i] == 'e'));
        if (!open_table(*t, shared)) {
            ok = false;
            break;
        }
        const xb::WorkArea* now = xb::find_area(t->alias);
        opened.push_back({t->alias, now ? now->serial() : 0});
    }
    if (!ok) {
        for (const auto& a : opened)
            if (xb::select_area(a.alias) > 0) xb::close_area();
        xb::select_area(selected);
        return false;
    }
    const TableDef* first = find_table(names[0]);
    auto& slot = open_sets()[upper(first->alias)];
    std::erase_if(slot, [](const OpenedTable& t) { return !still_open(t); });
    slot.insert(slot.end(), opened.begin(), opened.end());
    if (xb::area_number(first->alias) > 0) xb::select_area(first->alias);
    return true;
}

void close_set(std::string_view list) {
    std::vector<std::string> names = split_list(list);
    if (names.empty()) return;
    const TableDef* first = find_table(names[0]);
    std::string key = upper(first ? first->alias : names[0]);
    auto it = open_sets().find(key);
    if (it == open_sets().end()) return;
    int selected = xb::current_area_number();
    for (const auto& a : it->second)
        if (still_open(a)) {
            xb::select_area(a.alias);
            xb::close_area();
        }
    open_sets().erase(it);
    if (xb::area_at(selected).used()) xb::select_area(selected);
}

namespace {

// _OPEN_SET(list, modes): opens the tables of a " | " list with one mode letter each ("S"
// shared, "E" exclusive); false (with a message) when one cannot be opened, and then none stays.
xb::Value _OPEN_SET(xb::Args& a) { return xb::Value(open_set(a.text_or(0, ""), a.text_or(1, ""))); }

// _CLOSE_SET(list): closes the tables that the _OPEN_SET of the same first table opened.
xb::Value _CLOSE_SET(xb::Args& a) {
    close_set(a.text_or(0, ""));
    return {};
}

xb::Value _TEST_OPEN(xb::Args& a) {
    const TableDef* t = find_table(a.text_or(0, ""));
    std::string alias = t ? t->alias : trim(a.text_or(0, ""));
    return xb::Value(xb::area_number(alias) > 0);
}

xb::Value _CLOSE_ONLY(xb::Args& a) {
    const TableDef* t = find_table(a.text_or(0, ""));
    std::string alias = t ? t->alias : trim(a.text_or(0, ""));
    int selected = xb::current_area_number();
    int n = xb::area_number(alias);
    if (n > 0) {
        xb::select_area(n);
        xb::close_area();
        if (n != selected) xb::select_area(selected);
    }
    return {};
}

xb::Value _BASE_EXIST(xb::Args& a) {
    const TableDef* t = find_table(a.text_or(0, ""));
    return xb::Value(t && table_exists(*t));
}

// XBUSEAREA(lNewArea, driver, file, alias, lShared, lReadOnly)
xb::Value XBUSEAREA(xb::Args& a) {
    xb::UseOptions o;
    o.new_area = a.logical_or(0, false);
    o.alias = a.text_or(3, "");
    o.shared = a.logical_or(4, true);
    o.readonly = a.logical_or(5, false);
    std::string file = a.text_or(2, "");
    if (!xb::file_exists(file) && xb::file_exists(file + ".DBF")) file += ".DBF";
    try {
        return xb::Value(xb::use_table(file, o));
    } catch (const xb::Error& e) {
        message(e.what());
        return xb::Value(false);
    }
}

// CREATE_DBF(file, alias, fields): creates the table ({{name, type, len, dec}, ...}) and opens
// it exclusively under the alias in a new area; true when made.
xb::Value CREATE_DBF(xb::Args& a) {
    if (!a[2].is_array()) return xb::Value(false);
    std::vector<xb::FieldSpec> fields;
    for (const auto& f : a[2].arr()->items) {
        if (!f.is_array() || f.arr()->items.size() < 3) return xb::Value(false);
        const auto& it = f.arr()->items;
        fields.push_back(xb::FieldSpec{it[0].as_text(), it[1].as_text("C").empty() ? 'C' : it[1].as_text("C")[0],
                                       int(it[2].as_int(0)), it.size() > 3 ? int(it[3].as_int(0)) : 0});
    }
    std::string file = a.text_or(0, "");
    try {
        xb::create_table(file, fields);
        xb::UseOptions o;
        o.alias = a.text_or(1, "");
        o.shared = false;
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{};
        return xb::Value(xb::use_table(file, o));
    } catch (const xb::Error& e) {
        message(e.what());
        return xb::Value(false);
    }
}

// _APPE_BLAN([lLock]): appends a blank record to the selected table and leaves it current and
// locked; with false the file is locked already.
xb::Value _APPE_BLAN(xb::Args&) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return xb::Value(false);
    if (retry([&] { return w.append_blank(); })) return xb::Value(true);
    message("Nie mox`na dopisac` rekordu do zbioru " + w.alias() + " - spro`buj ponownie");
    return xb::Value(false);
}

// _REC_LOCK([record]): locks the current record (or the given one); true when locked.
xb::Value _REC_LOCK(xb::Args& a) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return xb::Value(false);
    bool ok;
    if (a[0].is_number()) {
        uint32_t n = uint32_t(a[0].as_int(0));
        ok = retry([&] { return w.is_locked(n) || w.rlock_add(n); });
    } else {
        ok = retry([&] { return w.is_locked(w.recno()) || w.rlock(); });
    }
    if (!ok) message("Rekord jest zablokowany przez innego ux`ytkownika");
    return xb::Value(ok);
}

// _FILE_LOCK(): locks the selected table; true when locked.
xb::Value _FILE_LOCK(xb::Args&) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return xb::Value(false);
    bool ok = retry([&] { return w.flock(); });
    if (!ok) message("Zbio`r " + w.alias() + " jest zablokowany przez innego ux`ytkownika");
    return xb::Value(ok);
}

// _DB_UNLOCK(kind): releases the locks of the selected table (0 after a record lock, 2 after a
// file lock; both release everything it holds) and writes its changes.
xb::Value _DB_UNLOCK(xb::Args&) {
    xb::WorkArea& w = xb::current_area();
    if (w.used()) {
        w.commit();
        w.unlock_all();
    }
    return {};
}

// The semaphore of the installation: SEMAF_T takes it (true when this process may go on with
// a change), SEMAF_F gives it back.
int g_semaphore = -1;

xb::Value SEMAF_T(xb::Args&) {
    if (g_semaphore >= 0) return xb::Value(true);
    std::string path = xb::host_path(text_var("_path_inst") + "SEMAFOR.LCK");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return xb::Value(false);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    bool ok = retry([&] { return ::fcntl(fd, F_OFD_SETLK, &fl) == 0; });
    if (!ok) {
        ::close(fd);
        message("Inny ux`ytkownik wprowadza zmiany - spro`buj po`z`niej");
        return xb::Value(false);
    }
    g_semaphore = fd;
    return xb::Value(true);
}

xb::Value SEMAF_F(xb::Args&) {
    if (g_semaphore >= 0) {
        ::close(g_semaphore);  // closing the description releases its lock
        g_semaphore = -1;
    }
    return {};
}

// CMFILTER(text): the filter of the selected table ("" clears it).
xb::Value CMFILTER(xb::Args& a) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return xb::Value(false);
    std::string f = trim(a.text_or(0, ""));
    if (f.empty())
        w.clear_filter();
    else
        w.set_filter(xb::Condition::from(xb::Value(f)));
    w.go_top();
    return xb::Value(true);
}

// CMXSETSCOPE(which [, value]): which 0 top, 1 bottom; with a value sets that scope of the
// controlling order (NIL clears); returns the scope before.
xb::Value CMXSETSCOPE(xb::Args& a) {
    xb::WorkArea& w = xb::current_area();
    if (!w.used()) return {};
    int which = int(a.int_or(0, 0)) == 0 ? 0 : 1;
    xb::Value before = w.scope(which);
    if (a.count() >= 2) w.set_scope(which, a[1]);
    return before;
}

// CMXKEYCOUNT(), CMXCOUNT(): the records within the scopes and the filter.
xb::Value CMXKEYCOUNT(xb::Args&) {
    xb::WorkArea& w = xb::current_area();
    return xb::Value::number(w.used() ? double(w.key_count()) : 0, 0);
}

const xb::Registrar reg{{
    {"_OPEN_SET", _OPEN_SET},
    {"_CLOSE_SET", _CLOSE_SET},
    {"_TEST_OPEN", _TEST_OPEN},
    {"_CLOSE_ONLY", _CLOSE_ONLY},
    {"_BASE_EXIST", _BASE_EXIST},
    {"XBUSEAREA", XBUSEAREA},
    {"CREATE_DBF", CREATE_DBF},
    {"_APPE_BLAN", _APPE_BLAN},
    {"_REC_LOCK", _REC_LOCK},
    {"_FILE_LOCK", _FILE_LOCK},
    {"_DB_UNLOCK", _DB_UNLOCK},
    {"SEMAF_T", SEMAF_T},
    {"SEMAF_F", SEMAF_F},
    {"CMFILTER", CMFILTER},
    {"CMXSETSCOPE", CMXSETSCOPE},
    {"CMXKEYCOUNT", CMXKEYCOUNT},
    {"CMXCOUNT", CMXKEYCOUNT},
}};

}  // namespace
}  // namespace suite
