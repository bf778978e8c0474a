// The registration run as one step (see rejestracja.h): the register's lock, the step's journal
// and the settling of an interrupted run.
//
// The journal (PPK_REJ.JRN beside MAIN) is written whole (under a temporary name, then renamed)
// before anything is changed:
//     PPK_REJ 4
//     plik <TAB> R <TAB> the output file relative to the register's folder ("/" between names),
//          where it lies under that folder; else
//     plik <TAB> P <TAB> the output file as the run named it (the PPK folder as its parameter
//          gives it, and the name), found the way this station finds it
//     miejsce <TAB> the output file's folder as the writer resolved it (absolute host path)
//          <TAB> the writer's machine <TAB> the folder's device:inode there (FolderPlace)
//     stanowisko <TAB> the writer's station (its host name, as messages name it)
//     tymczasowy <TAB> its temporary file's name (in the output file's folder)
//     pokaz <TAB> the file as messages and the suite's journal show it
//     data <TAB> yyyymmdd (generation date)       format <TAB> n       log <TAB> 1 or 0
//     pracownik <TAB> record <TAB> nr_prac <TAB> old status <TAB> old yyyymmdd   (one a line)
//     koniec
// so that any station that sees the writer's folder, and the installation reached by any later
// path, settles the same run (journals of the older forms are still read: "PPK_REJ 3" without
// the station and with the size alone in FILE; "PPK_REJ 2" without the place, settled where this
// station resolves the file; "PPK_REJ 1" with host paths of both files); and it
// grows by one synced line per stage: FILE <TAB> size <TAB> identity (the file is whole under its
// temporary name; its identity, xb::file_identity: size and a hash of its content), PLACING
// (every status is written and the file goes in place now: from here on the step is finished,
// never undone unless the clerk withdraws it), NAZWA <TAB> R or P <TAB> path <TAB> shown (the
// chosen name was taken by another file when the rename came: the file goes in place under this
// name of its own instead, never over the other file), PLACED (the file was renamed into place
// and the folder synced),
// LOGGING <TAB> yyyymmdd <TAB> hh:mm:ss <TAB> PPK_RAP's record count before the row, and
// RAPORT <TAB> the suite journal's size before the two entries.  The marks alone decide whether
// a stopped run is finished or undone; what lies between two marks is found from the run's own
// state (each status, its temporary file, the rows and entries after the recorded sizes), so
// every part of the step is done exactly once, whatever stop came between.  A file in place is
// never required: a clerk may have sent it and moved it away.
//
// The PPK folder is resolved through each station's own drives (XB_DRIVE_C ...): "C:\PPK" on two
// stations may be two folders, and on two machines neither sees the other's.  Only a run stopped
// between PLACING and PLACED, whose file may be half-way into place, needs the writer's folder:
// before PLACING the run is undone from the statuses alone (its temporary file is removed where
// this station sees the folder, else left to the sweep of the folder it lies in), and from PLACED
// on it is finished from the statuses, the log and the journal entries alone.  In between a
// station looks for the run's files in the recorded folder, or the one this station resolves the
// name to, when either is that very folder (same machine, same device and inode) or holds that
// very file (its identity) under its temporary name or, once PLACING, under its name (the folder
// mounted anew since, with another device number), or, on the writer's own machine, in the
// folder at the recorded path, or, for a file under the register's folder or the installation's,
// in the folder every station resolves it to.  There the run is finished where the folder holds
// its file under its name (placed) or under its temporary name (renamed now).  A folder's device
// or inode number proves nothing (a folder made anew, a medium mounted anew, may get the old
// ones): where the folder holds neither, is out of sight or gone, the temporary file cannot be
// read or the rename fails, the clerk is told what was found, the file, the folder and the
// station that ran the run, and chooses: wait (the
// journal stays; every registration and every run that reads the statuses waits, as for a
// registration in flight, and the choice comes again with every attempt to settle), finish the
// run as placed (mark PLACED, then as from PLACED on), or withdraw it (its employees get back the
// statuses they had before it; the file must not be sent, and where another station ran the run,
// PPK_REJ.WYC beside the journal tells that station so at its next opening of the register).
//
// Decisions:
// - an entry of the suite's journal that cannot be written (RAPORT tells the clerk) keeps the
//   journal at its mark RAPORT: the registration stands, the runs that read the statuses go on
//   (the statuses are final), and only a new registration waits until the next settling has
//   written what is missing;
// - a withdrawal is noted for the writer's station by its name (the journal's `stanowisko`),
//   as messages name stations, before any status goes back; a station withdrawing its own run
//   is told at once instead;
// - a run stopped before PLACING is undone, also when its file is whole under its temporary
//   name: no clerk can have seen that file, and the marks alone decide;
// - a PPK_RAP row of the run that a stop left blank (appended, its fields not yet written) is
//   filled when the step is finished, so the log keeps no blank row and no second row;
// - a withdrawn run leaves a file that turns up later where it lies: only the clerk knows
//   whether that folder is still the writer's, and the question says it must not be sent;
// - a run stopped after PLACING whose folder holds neither its file nor its temporary file is
//   asked about also at its own station and with the folder as it was: the rename may have come
//   in the instant before the stop and the file been sent since ("Dokon`cz"), or never
//   ("Wycofaj"); only the clerk knows which.
#include "ppk_register/rejestracja.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "catalog/catalog.h"
#include "common/dziennik.h"
#include "common/miejsce.h"
#include "common/tabele.h"
#include "ppk_register/ppk.h"
#include "sources/dane_ub.h"
#include "startup/err.h"
#include "xb/codepage.h"
#include "xb/durable.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace viadur {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "PPK_REJ.LCK";
constexpr const char* kJournalName = "PPK_REJ.JRN";
constexpr const char* kJournalHead = "PPK_REJ 4";
constexpr const char* kJournalHeadNoStation = "PPK_REJ 3";
constexpr const char* kJournalHeadNoPlace = "PPK_REJ 2";
constexpr const char* kJournalHeadHostPaths = "PPK_REJ 1";

// Settles the journal's run (see settle_registration): Done, Waits (the user told why), or
// EntriesMissing (the run stands: its file, statuses and log row; only its entries of the suite's
// journal wait for room, the user told).
enum class Settled { Done, Waits, EntriesMissing };
Settled settle();

xb::Value fn(const char* name, std::initializer_list<xb::Value> args = {}) {
    return xb::call(name, args);
}
std::string text_var(std::string_view name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}
void tell(std::vector<std::string> lines) {
    std::vector<xb::Value> v;
    for (auto& l : lines) v.emplace_back(std::move(l));
    fn("KOM3", {xb::Value::array(std::move(v)), xb::Value(0), xb::Value(0), xb::Value(3)});
}
std::string count_text(size_t n) {
    return xb::alltrim(fn("E_TRANSFOR", {xb::Value((long long)n), xb::Value("999 999")}).as_text());
}
std::string employees_word(size_t n) { return n == 1 ? "pracownika" : "pracowniko`w"; }

std::string host_in_folder(const char* name) {
    return (fs::path(register_folder()) / name).string();
}

std::optional<long long> file_size(const std::string& host) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return (long long)st.st_size;
}

// ---- the step's journal ---------------------------------------------------------------------

// Where a file of the step lies, as the journal names it: `kind` "R" (relative to the register's
// folder) or "P" (the path as the run named it).
struct FileRef {
    std::string kind, path;
    std::string line() const { return kind + "\t" + path; }
};

// The host path of a file the journal names.
std::string resolve(const FileRef& f) {
    if (f.kind == "R") return (fs::path(register_folder()) / fs::path(f.path)).string();
    std::error_code ec;
    fs::path abs = fs::absolute(xb::host_path(f.path), ec);
    return ec ? xb::host_path(f.path) : abs.string();
}

// The journal's name of the output file the run named `dos_path`.
FileRef ref_of(const std::string& dos_path) {
    std::error_code ec;
    fs::path target = fs::absolute(xb::host_path(dos_path), ec).lexically_normal();
    fs::path rel = target.lexically_relative(fs::path(register_folder()).lexically_normal());
    if (!ec && !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".")
        return {"R", rel.generic_string()};
    return {"P", dos_path};
}

struct Journal {
    FileRef ref;                      // empty in a journal of the first form
    std::string target, temp, shown;  // host paths as this station finds them
    // Where the writer's file lies as the writer resolved it (none in the older forms), and the
    // writer's station ("" in the older forms).
    std::optional<FolderPlace> place;
    std::string station;
    int32_t data_gen = 0;
    int format = 0;
    bool log_row = true;
    std::vector<Registrant> employees;
    std::optional<long long> file_size;  // FILE
    std::string identity;                // FILE: the whole file's identity ("" in older forms)
    bool placing = false;                // PLACING
    bool placed = false;                 // PLACED
    struct Logging {
        int32_t day = 0;
        std::string time;
        uint32_t rows_before = 0;
    };
    std::optional<Logging> logging;          // LOGGING
    std::optional<long long> journal_before;  // RAPORT
};

std::string plan_text(const Journal& j) {
    std::string t = std::string(kJournalHead) + "\n";
    t += "plik\t" + j.ref.line() + "\n";
    t += "miejsce\t" + j.place->folder + "\t" + j.place->identity() + "\n";
    t += "stanowisko\t" + j.station + "\n";
    t += "tymczasowy\t" + fs::path(j.temp).filename().string() + "\n";
    t += "pokaz\t" + j.shown + "\n";
    t += "data\t" + xb::dtos(j.data_gen) + "\n";
    t += "format\t" + std::to_string(j.format) + "\n";
    t += "log\t" + std::string(j.log_row ? "1" : "0") + "\n";
    for (const auto& e : j.employees)
        t += "pracownik\t" + std::to_string(e.recno) + "\t" + e.nr_prac + "\t" + e.old_ppk + "\t" +
             xb::dtos(e.old_date) + "\n";
    t += "koniec\n";
    return t;
}

// Reads the journal; nullopt when there is none, or (damaged) with `damaged` set.
std::optional<Journal> read_journal(bool& damaged) {
    damaged = false;
    std::ifstream in(host_in_folder(kJournalName), std::ios::binary);
    if (!in) return std::nullopt;
    std::string all((std::istreambuf_iterator<char>(in)), {});
    Journal j;
    bool head = false, end = false, host_paths = false, with_place = false, with_station = false;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string::npos) break;  // a stage line cut by a stop: not written
        std::string line = all.substr(pos, nl - pos);
        pos = nl + 1;
        if (!head) {
            host_paths = line == kJournalHeadHostPaths;
            with_station = line == kJournalHead;
            with_place = with_station || line == kJournalHeadNoStation;
            head = with_place || host_paths || line == kJournalHeadNoPlace;
            if (!head) break;
            continue;
        }
        std::vector<std::string> f = xb::split_at(line, '\t');
        const std::string& k = f[0];
        if (!end) {
            if (k == "koniec") end = true;
            else if (k == "plik" && host_paths && f.size() == 2)
                j.target = f[1];
            else if (k == "plik" && !host_paths && f.size() == 3 && (f[1] == "R" || f[1] == "P") &&
                     !f[2].empty())
                j.ref = FileRef{f[1], f[2]}, j.target = resolve(j.ref);
            else if (k == "miejsce" && with_place && f.size() == 4 && !f[1].empty())
                j.place = FolderPlace{f[1], f[2], f[3]};
            else if (k == "stanowisko" && with_station && f.size() == 2)
                j.station = f[1];
            else if (k == "tymczasowy" && f.size() == 2) j.temp = f[1];
            else if (k == "pokaz" && f.size() == 2) j.shown = f[1];
            else if (k == "data" && f.size() == 2) j.data_gen = xb::stod(f[1]);
            else if (k == "format" && f.size() == 2) j.format = std::atoi(f[1].c_str());
            else if (k == "log" && f.size() == 2) j.log_row = f[1] == "1";
            else if (k == "pracownik" && f.size() == 5)
                j.employees.push_back(Registrant{uint32_t(std::strtoul(f[1].c_str(), nullptr, 10)), f[2],
                                                 f[3], xb::stod(f[4])});
            else break;
        } else if (k == "FILE" && f.size() == (with_station ? 3u : 2u) &&
                   (!with_station || !f[2].empty())) {
            j.file_size = std::atoll(f[1].c_str());
            if (with_station) j.identity = f[2];
        } else if (k == "PLACING" && f.size() == 1) {
            j.placing = true;
        } else if (k == "NAZWA" && !host_paths && f.size() == 4 && (f[1] == "R" || f[1] == "P") &&
                   !f[2].empty()) {
            j.ref = FileRef{f[1], f[2]};
            j.target = resolve(j.ref);
            j.shown = f[3];
        } else if (k == "PLACED" && f.size() == 1) {
            j.placed = true;
        } else if (k == "LOGGING" && f.size() == 4) {
            j.logging = Journal::Logging{xb::stod(f[1]), f[2], uint32_t(std::strtoul(f[3].c_str(), nullptr, 10))};
        } else if (k == "RAPORT" && f.size() == 2) {
            j.journal_before = std::atoll(f[1].c_str());
        }
    }
    if (!head || !end || j.target.empty() || j.temp.empty() || j.data_gen == 0 ||
        (!host_paths && j.temp.find('/') != std::string::npos) || (with_place && !j.place)) {
        damaged = true;
        return std::nullopt;
    }
    // The temporary file lies beside the output file (a name of its own is in the same folder).
    if (!host_paths) j.temp = (fs::path(j.target).parent_path() / j.temp).string();
    return j;
}

// Whether every station resolves the journal's file name to the same folder: a name under the
// register's folder, or relative to the installation's folder (the current folder), rather than
// through a drive or a host path of the writer's own.
bool shared_place(const FileRef& ref) {
    return ref.kind == "R" || (ref.kind == "P" && !ref.path.empty() && !through_own_drives(ref.path));
}

// Whether a file is the run's staged file: its identity (FILE), or in a journal of an older form
// its size (before FILE: any file of the temporary name, which holds the writer's process number).
bool is_run_file(const Journal& j, const std::string& host) {
    if (!j.identity.empty()) return xb::same_identity(xb::file_identity(host), j.identity);
    std::optional<long long> size = file_size(host);
    return size && (!j.file_size || *size == *j.file_size);
}

// The run's files where this station finds them: its file under its name and its temporary file.
struct RunFiles {
    std::string target, temp;
};

// Finds the folder of the journal's file as this station sees it: the folder the writer
// recorded, or the one this station resolves the name to, when either is that very folder
// (FolderPlace) or holds the run's file (is_run_file: under its temporary name, or, once PLACING,
// under its name), or, on the writer's own machine, the folder at the recorded path whatever its
// device and inode now (a drive mounted anew, the folder made anew at its path: what it holds is
// looked at, and what it lacks proves nothing), or, for a name every station resolves alike, the
// folder it resolves to.  The run's files there; nullopt when this station does not see the
// writer's folder (another machine's drive, a folder not there here).  A journal of an older
// form has its files where this station resolves them.
std::optional<RunFiles> locate(const Journal& j) {
    if (!j.place) return RunFiles{j.target, j.temp};
    const std::string own = fs::path(j.target).parent_path().string();
    const std::string temp_name = fs::path(j.temp).filename().string();
    const std::string target_name = fs::path(j.target).filename().string();
    auto in = [&](const std::string& folder) {
        return RunFiles{(fs::path(folder) / target_name).string(),
                        (fs::path(folder) / temp_name).string()};
    };
    // That very file is the writer's, also where the folder's device number changed since (a
    // new mount): under its temporary name (with the writer's process number), or under its name
    // once it was being put in place.
    auto holds_file = [&](const std::string& folder) {
        const RunFiles f = in(folder);
        return is_run_file(j, f.temp) ||
               (j.placing && !j.identity.empty() && is_run_file(j, f.target));
    };
    if (sees_place(*j.place, j.place->folder) || holds_file(j.place->folder))
        return in(j.place->folder);
    if (sees_place(*j.place, own) || holds_file(own)) return in(own);
    if (j.place->machine == this_machine() && folder_place(j.place->folder))
        return in(j.place->folder);
    if (shared_place(j.ref) && folder_place(own)) return in(own);
    return std::nullopt;
}

// Whether the folder found holds what the run left of its file: that very file under its name,
// or under its temporary name a file that is the run's or cannot be read (it may be the run's).
// Where it holds neither, whether the rename came before the stop cannot be known here: the file
// may have been put in place and sent, or never put in place, whatever the folder's numbers.
bool holds_run_file(const Journal& j) {
    if (is_run_file(j, j.target)) return true;
    if (!xb::path_exists(j.temp)) return false;
    return is_run_file(j, j.temp) || (!j.identity.empty() && xb::file_identity(j.temp).empty());
}

// The file as messages name it now: where this station found it, when that is not where the
// writer put it (the installation reached by another path).
std::string shown_now(const Journal& j) {
    if (!j.place || fs::path(j.target).parent_path() == fs::path(j.place->folder)) return j.shown;
    return xb::shown_path(j.target);
}

// The step's journal (its plan, marks and removal: common/dziennik.h).
std::string journal_path() {
    return host_in_folder(kJournalName);
}

// ---- the employees --------------------------------------------------------------------------

struct PpkValues {
    std::string ppk;
    int32_t date = 0;
    bool operator==(const PpkValues&) const = default;
};

PpkValues values_of(xb::WorkArea& m) {
    PpkValues v{text_of(m.get("ppk")), date_of(m.get("data_z_ppk"))};
    v.ppk.resize(1, ' ');
    return v;
}

// Puts MAIN on the employee: the recorded record when it still holds that number, else the
// number sought in order 1.  False when the employee is not there.
bool find_employee(xb::WorkArea& m, const Registrant& e) {
    if (e.recno >= 1 && e.recno <= m.reccount()) {
        m.go_to(e.recno);
        if (text_of(m.get("nr_prac")) == e.nr_prac) return true;
    }
    int order = m.order_index();
    m.set_order(1);
    bool found = m.seek(xb::Value(e.nr_prac));
    uint32_t rec = m.recno();
    m.set_order(order);
    m.go_to(rec);
    return found;
}

// The employees of a journal, each found and locked; the records this call locked are listed in
// `taken` (to be released by the caller).  False, with the employee named in `who`, when one is
// locked by another station.
bool lock_employees(xb::WorkArea& m, std::vector<Registrant>& list, std::vector<uint32_t>& taken,
                    std::string& who) {
    for (auto& e : list) {
        if (!find_employee(m, e)) {
            e.recno = 0;  // gone from the table: nothing to write for it
            continue;
        }
        e.recno = m.recno();
        if (m.is_locked(e.recno)) continue;
        if (!lock_employee_record(m, e.recno)) {
            who = trim(e.nr_prac) + " " + trim(text_of(m.get("nazwisko")));
            return false;
        }
        taken.push_back(e.recno);
    }
    return true;
}

void release(xb::WorkArea& m, const std::vector<uint32_t>& records) {
    for (uint32_t r : records) m.unlock(r);
}

// The employees of a stopped run, each found and locked (`taken`, released by the caller); one
// that another station holds leaves none locked, and the user is told that the run cannot be
// settled (`verb`: "dokon`czyc`", "wycofac`") now.
bool lock_run_employees(xb::WorkArea& m, Journal& j, std::vector<uint32_t>& taken,
                        const std::string& verb) {
    std::string who;
    if (lock_employees(m, j.employees, taken, who)) return true;
    release(m, std::exchange(taken, {}));
    tell({"Nie mox`na teraz " + verb + " przerwanej rejestracji PPK (plik " + j.shown + "):",
          "rekord pracownika " + who +
              " jest zablokowany przez inne stanowisko. Spro`buj po`z`niej."});
    return false;
}

// Sets the listed employees that still hold their old values registered (forward) or gives
// those that hold the registered values their old ones back (backward).  The records are
// locked.  An employee changed meanwhile by a status change of the register is left as it is
// and named in the run report.  The records are written one by one (each when MAIN moves on)
// and made durable together at the end, before the journal's next mark: a stop before that is
// settled from the marks, each status looked at again.  A progress bar goes with the step.
// Returns how many records were written.
size_t write_statuses(xb::WorkArea& m, const std::vector<Registrant>& list, int32_t data_gen,
                      bool forward, const char* stop_halfway = nullptr) {
    const PpkValues registered{"W", data_gen};
    size_t written = 0, seen = 0;
    const xb::Value bar = fn("INITPROGRES");
    const xb::Value total((long long)std::max<size_t>(list.size(), 1));
    for (const auto& e : list) {
        ++seen;
        fn("GOPROGRES", {xb::Value((long long)seen), total});
        if (e.recno != 0) m.go_to(e.recno);  // the record before written
        if (stop_halfway && seen == list.size() / 2 + 1) registration_stop_point(stop_halfway);
        if (e.recno == 0) continue;
        const PpkValues old{e.old_ppk.empty() ? std::string(" ") : e.old_ppk, e.old_date};
        PpkValues now = values_of(m);
        const PpkValues& from = forward ? old : registered;
        const PpkValues& to = forward ? registered : old;
        if (now == to) continue;
        if (now != from) {
            report(employee_prefix() + "status PPK zmieniono w mie`dzyczasie (" + now.ppk +
                   ") - pozostawiono bez zmian.");
            continue;
        }
        m.put("data_z_ppk", xb::Value::date(to.date));
        m.put("ppk", xb::Value(to.ppk));
        ++written;
    }
    m.commit();
    fn("ZWIN", {bar});
    return written;
}

// ---- the tail of the step: the log row and the journal entries --------------------------------

// The fields of a PPK_RAP row.
std::vector<std::pair<std::string_view, xb::Value>> log_row_values(int kind, int count, int format, int32_t day,
                                                                   const std::string& time) {
    return {{"data_proc", xb::Value::date(day)}, {"godz_proc", xb::Value(time)},
            {"operator", xb::Value(text_var("qyroperator"))}, {"rodz_proc", xb::Value(kind)},
            {"lp_z_dok", xb::Value(count)}, {"nr_instytu", xb::Value(format)}};
}

void write_log_row(xb::WorkArea& r, int kind, int count, int format, int32_t day, const std::string& time) {
    for (const auto& [name, v] : log_row_values(kind, count, format, day, time)) r.put(name, v);
    r.commit();
}

// Whether the current row of PPK_RAP is blank: appended, no field written.
bool blank_row(xb::WorkArea& r) {
    if (r.deleted()) return false;
    for (int i = 0; i < r.fcount(); ++i)
        if (!r.get(i).empty()) return false;
    return true;
}

// Puts PPK_RAP on a blank row after the LOGGING mark's count that nobody is filling (its lock
// taken): the run's own row when a stop came between its append and its fields.  False when
// there is none.
bool take_blank_row(xb::WorkArea& r, const Journal& j) {
    uint32_t n = r.reccount();
    for (uint32_t rec = j.logging->rows_before + 1; rec <= n; ++rec) {
        r.go_to(rec);
        if (!blank_row(r) || !r.rlock()) continue;
        if (blank_row(r)) return true;  // still blank under the lock
        r.unlock(rec);
    }
    return false;
}

// The row of the journal's LOGGING mark when it is in PPK_RAP already.
bool logged_already(xb::WorkArea& r, const Journal& j) {
    uint32_t n = r.reccount();
    for (uint32_t rec = j.logging->rows_before + 1; rec <= n; ++rec) {
        r.go_to(rec);
        if (date_of(r.get("data_proc")) == j.logging->day && text_of(r.get("godz_proc")) == j.logging->time &&
            r.get("rodz_proc").as_num(0) == 21 && r.get("lp_z_dok").as_num(-1) == double(j.employees.size()) &&
            r.get("nr_instytu").as_num(0) == j.format)
            return true;
    }
    return false;
}

std::string journal_text(const std::string& stored) {
    return xb::cp::backtick_to(stored, xb::cp::screen_codepage());
}

std::string process_name_21() {
    xb::Value rows = ppk_processes();
    for (const auto& r : rows.arr()->items)
        if (r.arr()->items[0].num() == 21) return r.arr()->items[1].as_text();
    return {};
}

std::vector<std::string> entry_texts(const Journal& j) {
    return {"1) " + process_name_21() + " format:" + xb::str(xb::Value(j.format), 2),
            "2) " + j.shown};
}

long long suite_journal_size() {
    return file_size(xb::host_path(suite::journal_path())).value_or(0);
}

// Whether the suite's journal holds, after `from`, the entry 510 with this text.
bool journalled_since(long long from, const std::string& stored_text) {
    std::ifstream in(xb::host_path(suite::journal_path()), std::ios::binary);
    if (!in) return false;
    in.seekg(from);
    std::string rest((std::istreambuf_iterator<char>(in)), {});
    return rest.find(" 510 " + journal_text(stored_text) + "\r\n") != std::string::npos;
}

// From the file in place on: the log row, the journal entries, the journal removed.  False when
// a stage could not be journalled, or (`entries_missing`) an entry of the suite's journal could
// not be written (the clerk told by RAPORT): the journal stays at its stage, and the next
// settling writes what is missing.
bool finish_tail(Journal& j, bool& entries_missing) {
    entries_missing = false;
    if (j.log_row) {
        xb::WorkArea* r = xb::find_area("ppk_rap");
        if (r && r->used()) {
            xb::AreaGuard guard("ppk_rap");
            if (!j.logging) {
                Journal::Logging l{xb::today_jd(), xb::time_text(), r->reccount()};
                if (!mark_journal(journal_path(), "LOGGING\t" + xb::dtos(l.day) + "\t" + l.time +
                                                      "\t" + std::to_string(l.rows_before)))
                    return false;
                j.logging = l;
                registration_stop_point("log_oznaczony");
            }
            if (!logged_already(*r, j)) {
                if (take_blank_row(*r, j) || (r->append_blank() && r->rlock())) {
                    registration_stop_point("log_pusty");
                    write_log_row(*r, 21, int(j.employees.size()), j.format, j.logging->day, j.logging->time);
                    r->unlock(r->recno());
                } else {
                    fn("KOM3", {xb::Value("Brak doste`pu do nowego rekordu w bazie PPK_RAP !"), xb::Value(0),
                                xb::Value(0), xb::Value(3)});
                }
            }
            registration_stop_point("log");
        }
    }
    if (!j.journal_before) {
        long long size = suite_journal_size();
        if (!mark_journal(journal_path(), "RAPORT\t" + std::to_string(size))) return false;
        j.journal_before = size;
        registration_stop_point("raport_oznaczony");
    }
    std::vector<std::string> texts = entry_texts(j);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!journalled_since(*j.journal_before, texts[i]) && !ppk_journal(510, texts[i])) {
            entries_missing = true;
            return false;
        }
        registration_stop_point(i == 0 ? "raport1" : "raport2");
    }
    // A journal that cannot be removed stays at RAPORT: the next settling finds all done.
    return remove_journal_file(journal_path());
}

// Puts the whole file in place through `rename_to` (a rename that never replaces a file: 0,
// EEXIST or an errno value): under the journal's name, or, that name taken by another file, under
// a name of its own (the first free one of "-2" to "-99" before the extension), journalled
// before its rename so that a stop is settled under it.  `chosen` keeps the name shown before.
int place_under_free_name(Journal& j, const std::function<int(const std::string&)>& rename_to,
                          std::string& chosen) {
    chosen = j.shown;
    const int e = rename_to(j.target);
    if (e != EEXIST || j.ref.kind.empty()) return e;
    const FileRef ref = j.ref;
    const std::string target = j.target, shown = j.shown;
    int at = 0;
    return xb::to_first_free_name(
        2, 99, [&](int n) { return numbered_name(target, at = n); },
        [&](const std::string& host) {
            const FileRef named{ref.kind, numbered_name(ref.path, at)};
            const std::string named_shown = numbered_name(shown, at);
            if (!mark_journal(journal_path(), "NAZWA\t" + named.line() + "\t" + named_shown))
                return EIO;
            j.ref = named;
            j.target = host;
            j.shown = named_shown;
            registration_stop_point("nazwa_oznaczona");
            return rename_to(j.target);
        });
}

// Makes the rename of a run journalled PLACING but not PLACED whose folder holds its file
// (holds_run_file), unless it was made before the stop: that very file under its name (the
// temporary one, when still there beside it, is the same file: a link made for the rename, its
// old name not yet gone).  False, with the reason, when it cannot be made now.
bool place_file(Journal& j, std::string& why, std::string& chosen) {
    chosen = j.shown;
    if (!j.identity.empty() && is_run_file(j, j.target)) {
        if (xb::path_exists(j.temp) && is_run_file(j, j.temp) && xb::remove_orphan(j.temp))
            xb::sync_parent(j.temp);
        return true;
    }
    const bool temp_there = xb::path_exists(j.temp);
    if (temp_there && !j.identity.empty() && xb::file_identity(j.temp).empty()) {
        // A temporary file that cannot be read now may be the run's: nothing counts as renamed.
        why = "nie mox`na odczytac` pliku " + xb::shown_path(j.temp);
        return false;
    }
    // No temporary file of the run: the file under its name is the run's (a journal of an older
    // form, without the file's identity, tells it by its size).
    if (!temp_there || !is_run_file(j, j.temp)) return true;
    // Both names on the one file: a link made in place of a rename, its old name not yet gone.
    struct stat a {
    }, b{};
    if (::stat(j.temp.c_str(), &a) == 0 && ::stat(j.target.c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        ::unlink(j.temp.c_str());
        xb::sync_parent(j.temp);
        return true;
    }
    int e = place_under_free_name(
        j, [&](const std::string& to) { return xb::durable_rename_new(j.temp, to); }, chosen);
    if (e != 0) {
        why = "plik " + j.shown +
              (e == EEXIST ? std::string(" jux` istnieje") : ": " + std::string(std::strerror(e)));
        return false;
    }
    return true;
}

// The folder of the run's file as messages name it: as the writer resolved it.
std::string folder_of(const Journal& j) {
    return j.place ? j.place->folder : fs::path(j.target).parent_path().string();
}

// The file's own name, as the journal shows it.
std::string file_name(const Journal& j) {
    return j.shown.substr(j.shown.find_last_of("/\\") + 1);
}

// Whether this station is the one that ran the journal's registration: the same machine (the
// one its folder was resolved on) and, in a journal that names it, the same station.
bool own_station(const Journal& j) {
    return j.place && j.place->machine == this_machine() &&
           (j.station.empty() || j.station == this_station());
}

// The station that ran the journal's registration, as the messages of a run that cannot be
// settled name it: this one, or another one (never told to wait for itself).
std::string station_line(const Journal& j) {
    if (own_station(j))
        return "Rejestracje` wykonywal`o to stanowisko" +
               (j.station.empty() ? std::string() : " (" + j.station + ")") + ".";
    return "Rejestracje` wykonywal`o stanowisko" +
           (j.station.empty() ? std::string() : " " + j.station) + ".";
}

// What a run stopped while its file was being put in place, that cannot be settled here, means:
// why (`why`), the file, its folder and the station that ran it, and that the file may be
// complete and may have been sent (where it was another station, to be asked there).
std::vector<std::string> unsettled_lines(const Journal& j, std::vector<std::string> why) {
    const bool own = own_station(j);
    why.push_back(station_line(j));
    why.push_back(
        "Plik " + file_name(j) + " w kartotece " + xb::shown_path(folder_of(j)) +
        " mo`gl` zostac` zapisany w cal`os`ci i wysl`any" +
        (own ? std::string(".") : std::string(" - nalex`y zapytac` na tamtym stanowisku.")));
    return why;
}

// Why a run stopped while its file was being put in place cannot be settled here: its folder
// is out of this station's sight (or gone).
std::vector<std::string> unseen_folder_lines(const Journal& j) {
    return unsettled_lines(
        j,
        {"Nie mox`na teraz dokon`czyc` przerwanej rejestracji PPK: nie ma doste`pu do kartoteki " +
         xb::shown_path(j.place->folder) + " pliku " + file_name(j) + "."});
}

// What a run stopped while its file was being put in place means where its folder holds
// neither the file nor its temporary file: whether the rename came before the stop cannot be
// known (a folder made or mounted anew may have the numbers of the old one).  The clerk who sent
// the file and moved it away finishes the run; where there is no such file anywhere, withdraws it.
std::vector<std::string> nothing_found_lines(const Journal& j) {
    const std::string name = file_name(j);
    return {"W kartotece " + xb::shown_path(fs::path(j.target).parent_path().string()) +
                " nie ma pliku " + name +
                " ani jego pliku tymczasowego: nie wiadomo, czy przerwana rejestracja PPK "
                "zda`x`yl`a go tam umies`cic`.",
            station_line(j), "Jes`li plik " + name + " wysl`ano i przeniesiono - Dokon`cz;",
            "jes`li nigdzie nie ma pliku " + name + " - Wycofaj."};
}

// The lines that tell of a file put in place under a name of its own.
std::vector<std::string> own_name_lines(const std::string& chosen, const std::string& placed) {
    return {"Plik " + chosen + " pojawil` sie` w trakcie zapisu i nie zostal` zasta`piony -",
            "zgl`oszenia zapisano w pliku " + placed + "."};
}

// The records' fate told when a run's step was not done: they stay in the record file only when
// it holds them all.
std::string not_done_line(const std::string& records_file) {
    return "Rejestracji nie wykonano: statusy pracowniko`w sa` bez zmian; " +
           (records_file.empty() ? std::string("nic nie zapisano - uruchom ja` ponownie.")
                                 : "rekordy pozostal`y w pliku " +
                                       xb::shown_path(xb::host_path(records_file)) + ".");
}

// The step's journal that could not be removed (errno tells why).
std::string journal_not_removed_line() {
    const int e = errno ? errno : EIO;
    return "Nie mox`na usuna`c` dziennika rejestracji PPK " + xb::shown_path(journal_path()) +
           " (" + std::strerror(e) + ").";
}

std::string journal_not_written_line() {
    return "Nie mox`na zapisac` dziennika rejestracji PPK " + xb::shown_path(journal_path()) + ".";
}

// What a run whose file stands is told when the rest of its step waits (finish_tail false): its
// entries of the suite's journal (`entries_missing`), or its own journal.
std::vector<std::string> tail_waits_lines(const Journal& j, bool entries_missing) {
    if (entries_missing)
        return {
            "Rejestracja PPK (plik " + j.shown + ") jest zapisana, lecz jej wpisy do dziennika " +
                xb::shown_path(xb::host_path(suite::journal_path())) + " nie zostal`y zapisane.",
            "Zostana` zapisane przy naste`pnym wejs`ciu do rejestru PPK; do tego czasu nowa "
            "rejestracja PPK czeka."};
    return {
        "Rejestracja PPK (plik " + j.shown +
            ") jest zapisana, lecz nie mox`na zapisac` ani usuna`c` dziennika rejestracji PPK " +
            xb::shown_path(journal_path()) + ".",
        "Zostanie dokon`czona przy naste`pnym wejs`ciu do rejestru PPK."};
}

// What a stopped run finished by the settling is told: the file where it was found (`there`,
// as `shown`), or that it is not to be seen there (sent and moved away, or out of sight), or,
// finished by the clerk's choice, that the file is taken for sent.
std::vector<std::string> finished_lines(const Journal& j, const std::string& shown, bool there,
                                        bool by_clerk) {
    const size_t n = j.employees.size();
    const std::string data = count_text(n) + " " + employees_word(n) + " ze statusem PPK W";
    if (by_clerk)
        return {"Przerwana` rejestracje` PPK dokon`czono: plik " + file_name(j) +
                " uznano za wysl`any plik tej rejestracji, z danymi " + data + "."};
    return {"Poprzednia rejestracja PPK zostal`a przerwana - dokon`czono ja`.",
            there ? "W pliku " + shown + " sa` dane " + data + "."
                  : "Dane " + data + " sa` w pliku " + file_name(j) +
                        ", kto`rego nie widac` w kartotece " + xb::shown_path(folder_of(j)) + "."};
}

enum class Way { Wait, Finish, Withdraw };

// The clerk's way with a run stopped while its file was being put in place that this station
// cannot settle (`why`, told first): wait (nothing changes; the default, and Esc), finish it as
// placed (the file under its name is this registration's), or withdraw it; each of the last two
// after a confirmation (default "Nie") that says what follows.
Way choose_way(const Journal& j, const std::vector<std::string>& why) {
    tell(why);
    const size_t n = j.employees.size();
    const std::string name = file_name(j);
    const int line = int(
        fn("MENU",
           {xb::Value::array({
                xb::Value(
                    "Czekaj   - nic nie zmieniac`; rejestracja i pliki PPK ze statuso`w czekaja`"),
                xb::Value("Dokon`cz  - plik " + name + " jest plikiem tej rejestracji"),
                xb::Value("Wycofaj  - pracownicy wracaja` do statusu sprzed rejestracji"),
            }),
            xb::Value(0), xb::Value(0), xb::Value(1), xb::Value(), xb::Value(0), xb::Value(0),
            xb::Value(), xb::Value(), xb::Value(), xb::Value("Przerwana rejestracja PPK")})
            .as_num(0));
    if (line == 2 &&
        confirmed("Czy dokon`czyc` przerwana` rejestracje` PPK?",
                  {"Plik " + name + " zostanie uznany za plik tej rejestracji: jej pracownicy (" +
                   count_text(n) +
                   ") zostana` ze statusem PPK W i nie zostana` zgl`oszeni przez naste`pna` "
                   "rejestracje`."}))
        return Way::Finish;
    if (line == 3 &&
        confirmed("Czy wycofac` przerwana` rejestracje` PPK?",
                  {"Pracownicy tej rejestracji (" + count_text(n) +
                       ") wro`ca` do statusu PPK sprzed niej; ci ze statusem Z zostana` "
                       "zgl`oszeni przez naste`pna` rejestracje`.",
                   "Pliku " + name + " nie wolno wysyl`ac`" +
                       (own_station(j) || j.station.empty()
                            ? std::string(".")
                            : " - stanowisko " + j.station + " zostanie o tym powiadomione.")}))
        return Way::Withdraw;
    return Way::Wait;
}

// ---- the withdrawals told to the writer's station -----------------------------------------------

// PPK_REJ.WYC beside the journal: one line a run withdrawn at another station than the one that
// ran it, "wycofana <TAB> writer's station <TAB> the file as shown <TAB> the withdrawing station",
// until the writer's station opens the register and is told (once) that the file must not be sent.
constexpr const char* kWithdrawnName = "PPK_REJ.WYC";

std::vector<std::string> withdrawn_lines() {
    std::ifstream in(host_in_folder(kWithdrawnName), std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        if (xb::split_at(l, '\t').size() == 4) out.push_back(l);
    return out;
}

// The notes written whole (none: the file goes): 0, or the errno value of why they cannot be.
int write_withdrawn(const std::vector<std::string>& lines) {
    const std::string path = host_in_folder(kWithdrawnName);
    errno = 0;
    if (lines.empty()) return remove_journal_file(path) ? 0 : (errno ? errno : EIO);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    int e = 0;
    return write_journal_plan(path, text, &e) ? 0 : e;
}

// Whether a note is of the journal's run: the run's writer's station and its file (a station
// may have several runs withdrawn, and a file's name is given again by other stations).
bool is_note_of_run(const std::string& note, const Journal& j) {
    const std::vector<std::string> f = xb::split_at(note, '\t');
    return f.size() == 4 && f[1] == j.station && f[2] == j.shown;
}

// ---- undoing a run ------------------------------------------------------------------------------

// Undoes a run: its employees are found and locked (one locked by another station leaves
// everything as it was, told with `verb`), `first` runs (false: nothing has changed, the user
// told why), the employees get back the statuses they had before the run (none written before
// FILE) and the journal goes; the user is told `done(back)`, `back` the records given back.
// False when it could not be done now.
bool undo_run(Journal& j, const std::string& verb, const std::function<bool()>& first,
              const std::function<std::vector<std::string>(size_t back)>& done) {
    size_t back = 0;
    xb::WorkArea* mp = xb::find_area("main");
    std::optional<xb::AreaGuard> guard;
    std::vector<uint32_t> taken;
    if (j.file_size) {  // before FILE no status was written
        if (!mp || !mp->used()) return false;
        guard.emplace("main");
        if (!lock_run_employees(*mp, j, taken, verb)) return false;
    }
    if (first && !first()) {
        if (mp && !taken.empty()) release(*mp, taken);
        return false;
    }
    if (j.file_size) {
        // The statuses go back before the journal does.
        back = write_statuses(*mp, j.employees, j.data_gen, false);
        release(*mp, taken);
    }
    std::vector<std::string> lines = done(back);
    const bool removed = remove_journal_file(journal_path());
    if (!removed) lines.push_back(journal_not_removed_line());
    tell(lines);
    return removed;
}

std::string statuses_back_text(size_t back) {
    return back == 0
               ? std::string("statusy pracowniko`w sa` bez zmian.")
               : count_text(back) + " " + employees_word(back) + " ma znowu poprzedni status PPK.";
}

// The clerk's withdrawal of a run that was being put in place: the run undone; where this is not
// the station that ran it, that station is told at its next opening of the register that the
// file must not be sent, noted before any status changes: a note that cannot be written leaves
// everything as it was, and the user is told why.
bool withdraw(Journal& j) {
    auto note = [&] {
        if (own_station(j) || j.station.empty()) return true;
        std::vector<std::string> lines = withdrawn_lines();
        const std::string line = "wycofana\t" + j.station + "\t" + j.shown + "\t" + this_station();
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
        const int e = write_withdrawn(lines);
        if (e == 0) return true;
        tell({"Nie mox`na zapisac` pliku " + xb::shown_path(host_in_folder(kWithdrawnName)) + " (" +
                  std::strerror(e) + ") - rejestracji nie wycofano;",
              "statusy pracowniko`w i dziennik przerwanej rejestracji sa` bez zmian."});
        return false;
    };
    return undo_run(j, "wycofac`", note, [&](size_t back) {
        return std::vector<std::string>{"Przerwana` rejestracje` PPK (plik " + j.shown +
                                            ") wycofano: " + statuses_back_text(back),
                                        "Pliku " + file_name(j) + " nie wolno wysyl`ac`."};
    });
}

// Whether the journal was written by a later version of the program ("PPK_REJ <n>" beyond
// the form this one writes): that version settles it.
bool written_by_later_version() {
    std::ifstream in(host_in_folder(kJournalName), std::ios::binary);
    std::string head;
    if (!in || !std::getline(in, head)) return false;
    constexpr std::string_view prefix = "PPK_REJ ";
    if (head.rfind(prefix, 0) != 0 || head.size() == prefix.size()) return false;
    const std::string number = head.substr(prefix.size());
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6)
        return false;
    return std::atoi(number.c_str()) > std::atoi(std::string(kJournalHead).substr(prefix.size()).c_str());
}

// A journal this program cannot read (damaged, or of a later version) cannot be settled here.
// The user is told, and asked whether to set it aside under a name of its own so that the
// registration and the files of the statuses go on; the question says what follows: the
// statuses stay as they are and are to be checked against the files sent.  True when set aside
// (the journal kept whole under that name); otherwise it stays and blocks as before.
bool keep_or_set_aside_unreadable() {
    const std::string journal = host_in_folder(kJournalName);
    std::vector<std::string> why;
    if (written_by_later_version())
        why = {"Dziennik przerwanej rejestracji PPK " + xb::shown_path(journal) +
                   " zapisal`a nowsza wersja programu.",
               "Rejestracje` dokon`czy stanowisko z ta` wersja` programu."};
    else
        why = {"Dziennik przerwanej rejestracji PPK " + xb::shown_path(journal) + " jest uszkodzony.",
               "Nalex`y sprawdzic` statusy PPK pracowniko`w i pliki zgl`oszen`."};
    why.push_back("Do tego czasu rejestracja PPK i pliki PPK ze statuso`w pracowniko`w czekaja`.");
    tell(why);
    const std::string aside =
        set_journal_aside(journal, "Czy odl`ox`yc` dziennik przerwanej rejestracji PPK?",
                          {"statusy PPK pracowniko`w pozostana` takie, jakie sa` teraz:",
                           "nalex`y je sprawdzic` z wysl`anymi plikami zgl`oszen`."},
                          [](const std::string& line) { tell({line}); });
    if (aside.empty()) return false;
    tell({"Dziennik przerwanej rejestracji PPK zachowano jako " + xb::shown_path(aside) + ".",
          "Statusy PPK pracowniko`w sa` bez zmian: nalex`y je sprawdzic` z wysl`anymi plikami zgl`oszen`."});
    return true;
}

}  // namespace

// ---- public --------------------------------------------------------------------------------------

std::string register_folder() {
    const suite::TableDef* t = suite::find_table("MAIN");
    std::string table = t ? suite::table_path(*t) : std::string("MAIN.DBF");
    fs::path dir = fs::path(xb::host_path(table)).parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::path abs = fs::absolute(dir, ec);
    return (ec ? dir : abs).string();
}

bool lock_employee_record(xb::WorkArea& m, uint32_t rec) {
    for (int i = 0; i < 20; ++i) {
        if (m.rlock_add(rec)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

RegisterLock::~RegisterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the description releases its lock
}

namespace {

// The register's lock file, opened (made when missing); -1 with the refusal when it cannot be.
int open_lock_file(std::string& refusal, const char* what) {
    std::string path = host_in_folder(kLockName);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        refusal = "Nie mox`na utworzyc` pliku blokady " + xb::shown_path(path) + " (" +
                  std::strerror(errno) + ") - " + what + ".";
    return fd;
}

// Takes the lock of the register's byte, shared (F_RDLCK) or alone (F_WRLCK), tried for about a
// second; a lock this description holds already is changed in place.
bool lock_byte(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (int i = 0; i < 20; ++i) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The holder of the lock alone writes who it is into the lock file, for the stations refused.
void write_holder(int fd) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string day = xb::dtos(xb::today_jd());
    std::string who = text_var("qyroperator") + "\n" + host + "\n" + std::to_string(::getpid()) +
                      "\n" + day.substr(6, 2) + "." + day.substr(4, 2) + "." + day.substr(0, 4) +
                      " " + xb::time_text() + "\n";
    if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, who.data(), who.size(), 0);
}

// Whether the lock that keeps this description out is a shared one (runs reading the statuses).
bool held_shared(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_RDLCK;
}

// The message for a register whose lock another station holds alone, naming the holder.
std::string holder_refusal(int fd) {
    char buf[512] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::vector<std::string> f = xb::split_at(std::string(buf, n > 0 ? size_t(n) : 0), '\n');
    if (f.size() >= 4 && !f[1].empty())
        return "Rejestracje` PPK wykonuje teraz " + trim(f[0]) + " (stanowisko " + f[1] +
               ", proces " + f[2] + ", od " + f[3] + "). Spro`buj po`z`niej.";
    return "Rejestracje` PPK wykonuje teraz inne stanowisko. Spro`buj po`z`niej.";
}

}  // namespace

bool RegisterLock::take() {
    if (fd_ >= 0) return true;
    int fd = open_lock_file(refusal_, "rejestracji nie wykonano");
    if (fd < 0) return false;
    if (lock_byte(fd, F_WRLCK)) {
        write_holder(fd);
        fd_ = fd;
        return true;
    }
    refusal_ = held_shared(fd)
                   ? std::string(
                         "Rejestracji PPK nie mox`na teraz wykonac`: inne stanowisko tworzy plik "
                         "PPK ze statuso`w pracowniko`w. Spro`buj po`z`niej.")
                   : holder_refusal(fd);
    ::close(fd);
    return false;
}

StatusReadLock::~StatusReadLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool StatusReadLock::take() {
    if (fd_ >= 0) return true;
    refusal_.clear();
    int fd = open_lock_file(refusal_, "pliku nie utworzono");
    if (fd < 0) return false;
    if (!lock_byte(fd, F_RDLCK)) {
        refusal_ = holder_refusal(fd);
        ::close(fd);
        return false;
    }
    if (file_size(host_in_folder(kJournalName))) {
        // A registration left by a stopped run: settled first, under the lock alone.
        if (!lock_byte(fd, F_WRLCK)) {
            refusal_ =
                "Przerwana rejestracja PPK czeka na dokon`czenie, a inne stanowisko tworzy teraz "
                "plik PPK. "
                "Spro`buj po`z`niej.";
            ::close(fd);
            return false;
        }
        write_holder(fd);
        // A run whose entries of the suite's journal alone wait has its statuses final.
        const bool settled = settle() != Settled::Waits;
        lock_byte(fd, F_RDLCK);
        if (!settled) {  // the user has been told why
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    return true;
}

bool ppk_journal(int code, const std::string& stored_text) {
    return fn("RAPORT", {xb::Value(code), xb::Value(journal_text(stored_text))}).as_logical(false);
}

void ppk_log_row(int kind, int count, int format) {
    xb::WorkArea* r = xb::find_area("ppk_rap");
    if (!r || !r->used()) return;
    xb::AreaGuard guard("ppk_rap");
    // The row goes in with its fields in one write: a stop cannot leave it blank.
    if (!r->append_blank(log_row_values(kind, count, format, xb::today_jd(), xb::time_text())) || !r->rlock()) {
        fn("KOM3", {xb::Value("Brak doste`pu do nowego rekordu w bazie PPK_RAP !"), xb::Value(0), xb::Value(0),
                    xb::Value(3)});
        return;
    }
    r->commit();
    r->unlock(r->recno());
}

namespace {

// The journal of a run about to begin: its file as the plan names it, that file's folder as this
// station resolves it (none: the folder is not there), this station, the temporary name and the
// employees with the values they have.
Journal new_journal(const RegistrationPlan& plan) {
    Journal j;
    std::error_code ec;
    const fs::path target = fs::absolute(xb::host_path(plan.path), ec);
    j.ref = ref_of(plan.path);
    j.target = target.string();
    j.place = folder_place(target.parent_path().string());
    j.station = this_station();
    j.temp = j.target + "." + std::to_string(::getpid()) + ".tmp";
    j.shown = xb::shown_path(xb::host_path(plan.path));
    j.data_gen = plan.data_gen;
    j.format = plan.format;
    j.log_row = plan.log_row;
    j.employees = plan.employees;
    return j;
}

// The run's file made whole under its temporary name (`out`) and journalled (FILE, with its size
// and identity): "" once done, else why not.
std::string stage_file(Journal& j, const std::function<bool(xb::OwnedTempFile&)>& fill,
                       std::optional<xb::OwnedTempFile>& out) {
    const fs::path target(j.target);
    xb::remove_orphans(target.parent_path().string(), [&](std::string_view n) {
        return xb::OwnedTempFile::is_temp_name(n, target.filename().string());
    });
    try {
        out.emplace(j.target);
    } catch (const std::system_error& e) {
        return e.code().message();
    }
    if (out->path() != j.temp) return "nieoczekiwana nazwa pliku tymczasowego";
    errno = 0;
    if (!fill(*out) || !xb::sync_fd(out->fd())) return std::strerror(errno ? errno : EIO);
    registration_stop_point("plik");
    errno = 0;
    const std::optional<long long> size = file_size(j.temp);
    const std::string identity = xb::file_identity(j.temp);
    if (!size || identity.empty() || identity == xb::kNoFileIdentity ||
        identity == xb::kOtherIdentity)
        return std::strerror(errno ? errno : EIO);
    if (!mark_journal(journal_path(), "FILE\t" + std::to_string(*size) + "\t" + identity))
        return "nie mox`na zapisac` dziennika rejestracji";
    j.file_size = size;
    j.identity = identity;
    registration_stop_point("plik_oznaczony");
    return {};
}

// The listed employees set "W" and the step journalled PLACING: "" once done, else why not (the
// statuses given back).
std::string set_registered(xb::WorkArea& m, const Journal& j) {
    // A file of that name made meanwhile (the name was free when it was chosen) is not replaced.
    if (file_size(j.target)) return "plik o tej nazwie pojawil` sie` w trakcie rejestracji";
    write_statuses(m, j.employees, j.data_gen, true, "statusy_czesc");
    registration_stop_point("statusy");
    if (!mark_journal(journal_path(), "PLACING")) {
        write_statuses(m, j.employees, j.data_gen, false);
        return "nie mox`na zapisac` dziennika rejestracji";
    }
    registration_stop_point("miejsce_oznaczone");
    return {};
}

// A file that could not be put in place (`e`): the statuses go back, then the journal, and only
// then the file (until the journal is gone, a stop is settled by putting it in place).  The lines
// that tell so.
std::vector<std::string> unplaced(xb::WorkArea& m, const Journal& j, int e,
                                  const std::string& not_done) {
    write_statuses(m, j.employees, j.data_gen, false);
    const std::string why = "Nie mox`na zapisac` pliku " + j.shown + " (" + std::strerror(e) + ").";
    if (!remove_journal_file(journal_path())) {
        // The journal stays at PLACING with the file whole: the next settling finishes it.
        const std::string kept = journal_not_removed_line();
        return {why, kept,
                "Rejestracja zostanie dokon`czona przy naste`pnym wejs`ciu do rejestru PPK."};
    }
    ::unlink(j.temp.c_str());
    xb::sync_parent(j.temp);
    return {why, not_done};
}

}  // namespace

bool carry_out_registration(const RegistrationPlan& plan,
                            const std::function<bool(xb::OwnedTempFile&)>& fill,
                            const std::string& records_file, std::string* placed_as) {
    xb::WorkArea& m = area("main");
    xb::AreaGuard guard("main");
    // The employees' locks go with the step, whichever way it ends.
    std::vector<uint32_t> locked;
    for (const auto& e : plan.employees) locked.push_back(e.recno);
    struct Release {
        xb::WorkArea& m;
        std::vector<uint32_t>& records;
        ~Release() {
            try {
                release(m, std::exchange(records, {}));
            } catch (...) {  // the locks go with the table's area then
            }
        }
    } release_at_end{m, locked};
    Journal j = new_journal(plan);
    const std::string not_done = not_done_line(records_file);
    auto give_up = [&](const std::string& why) {
        std::vector<std::string> lines{"Nie mox`na zapisac` pliku " + j.shown + " (" + why + ").",
                                       not_done};
        // A journal left is settled by the next opening (nothing of the run in place).
        if (!remove_journal_file(journal_path())) lines.push_back(journal_not_removed_line());
        release(m, std::exchange(locked, {}));
        tell(lines);
        report("Plik " + j.shown + " nie zostal` zapisany; " +
               (records_file.empty() ? std::string("nic nie zapisano.")
                                     : "rekordy sa` w pliku " + records_file + "."));
        return false;
    };
    if (!j.place) return give_up(std::string("kartoteka pliku nie istnieje"));
    if (!write_journal_plan(journal_path(), plan_text(j)))
        return give_up("nie mox`na zapisac` dziennika rejestracji " + std::string(kJournalName));
    registration_stop_point("plan");
    std::optional<xb::OwnedTempFile> out;
    if (const std::string why = stage_file(j, fill, out); !why.empty()) return give_up(why);
    if (const std::string why = set_registered(m, j); !why.empty()) return give_up(why);
    std::string chosen;
    const int e = place_under_free_name(
        j,
        [&](const std::string& to) {
            out->retarget(to);
            return out->commit_new(true);
        },
        chosen);
    if (e != 0) {
        const std::vector<std::string> lines = unplaced(m, j, e, not_done);
        release(m, std::exchange(locked, {}));
        tell(lines);
        return false;
    }
    registration_stop_point("na_miejscu");
    release(m, std::exchange(locked, {}));
    if (placed_as) *placed_as = j.shown;
    if (chosen != j.shown) {
        tell(own_name_lines(chosen, j.shown));
        report("Plik " + chosen + " pojawil` sie` w trakcie zapisu; zgl`oszenia zapisano w pliku " +
               j.shown + ".");
    }
    // PLACED only for a rename the folder's sync made lasting; else a stop is settled by looking
    // for the file again.
    j.placed = out->folder_sync_error() == 0 && mark_journal(journal_path(), "PLACED");
    if (j.placed) registration_stop_point("na_miejscu_oznaczony");
    bool entries_missing = false;
    if (!finish_tail(j, entries_missing)) tell(tail_waits_lines(j, entries_missing));
    return true;
}

namespace {

// A run finished after all: the note of its withdrawal that a stop left goes (a note that cannot
// be removed is told in `lines`).
void forget_withdrawal(const Journal& j, std::vector<std::string>& lines) {
    std::vector<std::string> notes = withdrawn_lines(), kept;
    for (const auto& l : notes)
        if (!is_note_of_run(l, j)) kept.push_back(l);
    if (kept.size() == notes.size()) return;
    if (const int e = write_withdrawn(kept); e != 0)
        lines.push_back("Nie mox`na zapisac` pliku " +
                        xb::shown_path(host_in_folder(kWithdrawnName)) + " (" + std::strerror(e) +
                        "): jego wpis o wycofaniu tej rejestracji jest nieaktualny.");
}

// The clerk's way with a run stopped while its file was being put in place that this station
// cannot settle (`why`): "Dokon`cz" marks it PLACED first (a mark that cannot be written is told
// and the run waits), so that a stop while it is finished is settled without asking again.
Way ask_clerk(Journal& j, const std::vector<std::string>& why) {
    const Way w = choose_way(j, why);
    if (w != Way::Finish) return w;
    if (!mark_journal(journal_path(), "PLACED")) {
        tell({journal_not_written_line()});
        return Way::Wait;
    }
    j.placed = true;
    return w;
}

// A run stopped before its file went in place (or was whole): nobody has seen the file, so the
// run is undone (the statuses go back before the journal does).  Its temporary file goes where
// this station sees its folder (`seen`; a file of that name that a live process holds is
// another run's: its pid was reused); elsewhere it is left to the sweep of the folder it lies in.
Settled undo_unplaced(Journal& j, bool seen) {
    auto drop_temp = [&] {
        if (!seen) return true;
        (void)xb::remove_orphan(j.temp);
        xb::sync_parent(j.temp);
        return true;
    };
    const bool whole = j.file_size.has_value();
    return undo_run(j, "dokon`czyc`", drop_temp,
                    [&](size_t back) {
                        return std::vector<std::string>{
                            "Poprzednia rejestracja PPK (plik " + j.shown +
                                ") zostal`a przerwana przed " +
                                (whole ? "umieszczeniem" : "zapisaniem") + " pliku.",
                            "Wycofano ja`: plik nie powstal`, " + statuses_back_text(back)};
                    })
               ? Settled::Done
               : Settled::Waits;
}

// A run from PLACING on: its statuses, the rename unless made (or PLACED), the log row and the
// entries, each once, whether the file is still in its folder or has been sent and moved away
// meanwhile.  `seen`: the folder was found here; `by_clerk`: finished by the clerk's choice.
Settled finish_placed(Journal& j, bool seen, bool by_clerk) {
    xb::WorkArea* mp = xb::find_area("main");
    if (!mp || !mp->used()) return Settled::Waits;
    xb::WorkArea& m = *mp;
    xb::AreaGuard guard("main");
    std::vector<uint32_t> taken;
    if (!lock_run_employees(m, j, taken, "dokon`czyc`")) return Settled::Waits;
    write_statuses(m, j.employees, j.data_gen, true);
    std::string why, chosen = j.shown;
    const bool placed = j.placed || place_file(j, why, chosen);
    release(m, taken);
    if (!placed) {
        const Way w = ask_clerk(
            j, unsettled_lines(
                   j, {"Nie mox`na teraz dokon`czyc` przerwanej rejestracji PPK: " + why + ".",
                       xb::path_exists(j.temp) ? "Statusy pracowniko`w zapisano; plik jest w " +
                                                     xb::shown_path(j.temp) + "."
                                               : std::string("Statusy pracowniko`w zapisano.")}));
        if (w == Way::Wait) return Settled::Waits;
        if (w == Way::Withdraw) return withdraw(j) ? Settled::Done : Settled::Waits;
        by_clerk = true;
    }
    bool entries_missing = false;
    if (!finish_tail(j, entries_missing)) {
        tell(tail_waits_lines(j, entries_missing));
        return entries_missing ? Settled::EntriesMissing : Settled::Waits;
    }
    std::vector<std::string> lines = finished_lines(j, seen ? shown_now(j) : j.shown,
                                                    seen && is_run_file(j, j.target), by_clerk);
    if (chosen != j.shown)
        for (auto& l : own_name_lines(chosen, j.shown)) lines.push_back(l);
    forget_withdrawal(j, lines);
    tell(lines);
    return Settled::Done;
}

Settled settle() {
    sweep_journal_plans(journal_path());  // plans that killed runs were writing
    bool damaged = false;
    std::optional<Journal> jj = read_journal(damaged);
    if (damaged) return keep_or_set_aside_unreadable() ? Settled::Done : Settled::Waits;
    if (!jj) return Settled::Done;
    Journal& j = *jj;
    // Only a file that may be half-way into place needs the writer's folder.
    const std::optional<RunFiles> found = locate(j);
    if (found) j.target = found->target, j.temp = found->temp;
    if (!j.file_size || !j.placing) return undo_unplaced(j, found.has_value());
    // Between PLACING and PLACED, where the folder is out of sight or holds neither the file nor
    // its temporary file, whether the rename came cannot be known: the clerk chooses.
    bool by_clerk = false;
    if (!j.placed && (!found || !holds_run_file(j))) {
        const Way w = ask_clerk(j, found ? nothing_found_lines(j) : unseen_folder_lines(j));
        if (w == Way::Wait) return Settled::Waits;
        if (w == Way::Withdraw) return withdraw(j) ? Settled::Done : Settled::Waits;
        by_clerk = true;
    }
    return finish_placed(j, found.has_value(), by_clerk);
}

// The notes of runs withdrawn at other stations that this station ran: told once, then gone.  A
// note of a run whose journal is still there is of a withdrawal that a stop cut short: it waits
// until the run is withdrawn, and goes when it is finished after all (forget_withdrawal).
void tell_withdrawn() {
    std::vector<std::string> lines = withdrawn_lines(), kept;
    std::vector<std::vector<std::string>> told;
    bool damaged = false;
    const std::optional<Journal> pending = read_journal(damaged);
    for (const auto& l : lines) {
        std::vector<std::string> f = xb::split_at(l, '\t');
        if (f[1] == this_station() && !(pending && is_note_of_run(l, *pending)))
            told.push_back(
                {"Na stanowisku " + f[3] + " wycofano przerwana` rejestracje` PPK (plik " + f[2] +
                     "), kto`ra` wykonywal`o to stanowisko:",
                 "pliku " + f[2].substr(f[2].find_last_of("/\\") + 1) +
                     " nie wolno wysyl`ac`; jej pracownicy maja` znowu poprzedni status PPK."});
        else
            kept.push_back(l);
    }
    if (told.empty()) return;
    for (const auto& t : told) tell(t);
    write_withdrawn(kept);
}

}  // namespace

bool settle_registration() {
    return settle() == Settled::Done;
}

void settle_registration_at_start() {
    const bool journal = file_size(host_in_folder(kJournalName)).has_value();
    if (!journal && !xb::path_exists(host_in_folder(kWithdrawnName))) return;
    RegisterLock lock;
    if (!lock.take()) return;
    tell_withdrawn();  // of earlier openings elsewhere; one made now is told at the next
    if (journal) settle();
    rap_end();  // the run report, when the settling wrote one
}

}  // namespace viadur
