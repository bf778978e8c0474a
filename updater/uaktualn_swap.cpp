// Replacing the files of tables as one, table locks, index files built again, and repairs at
// the next start (see uaktualn_swap.h; the journal and its settlement are the runtime's,
// xb/replace_journal.h).
//
// Decisions taken here:
// - The next start looks for journals and work folders in the target and source trees, in
//   folders up to six levels deep (symbolic links are not followed).  A replacement that cannot
//   be settled (one of its tables open in another program, a file that cannot be put back)
//   stops the update with a message: a script must not run over half-replaced tables.
// - A journal of a format this program cannot read (written by another version of the
//   programs) stops the update too, and is kept with every work folder of the trees: its moves
//   may have been made, and only the version that wrote it knows how to settle them.
// - A journal or work folder is left alone while a process holds its lock (flock on it, taken
//   when it was made): another updater at work keeps its files, and a process number used again
//   does not make a stopped updater's folder look owned.
#include "uaktualn_swap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "uaktualn_int.h"
#include "xb/cdx.h"
#include "xb/dbf.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/path.h"
#include "xb/replace_journal.h"
#include "xb/workarea.h"

namespace patch::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = ".~aktual";
constexpr const char* kOld = ".~old";

unsigned next_number() {
    static unsigned counter = 0;
    return ++counter;
}

std::string parent(const std::string& p) { return fs::path(p).parent_path().string(); }

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The environment's step after which a replacement stops the process (0: never).
long stop_after_move() {
    const char* v = std::getenv("XB_UPDATER_STOP_AFTER_MOVE");
    return v ? std::strtol(v, nullptr, 10) : 0;
}

// Counts the moves of every replacement of the process for the stop above.
void moved(long stop) {
    static long step = 0;
    if (stop > 0 && ++step == stop) ::_exit(86);
}

bool is_dbf(const std::string& p) { return upper(fs::path(p).extension().string()) == ".DBF"; }

// Whether a name is one this program gives its work folders (".~aktual<pid>_<n>") or an older
// updater gave its journal files (the same followed by ext): <pid> a number a process can have,
// by the one rule of every sweep (xb::is_process_number: no leading zero, within the process
// limit), <n> the folder's number in its process (up to nine digits).  A clerk's ".~aktualne",
// ".~aktual0123_1" or ".~aktual99999999999_1" is not.
bool work_name(std::string_view name, std::string_view ext = {}) {
    const std::string_view prefix = kPrefix;
    if (name.size() <= prefix.size() + ext.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - ext.size()) != ext)
        return false;
    std::string_view tail = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    size_t under = tail.find('_');
    if (under == std::string_view::npos || !xb::is_process_number(tail.substr(0, under)))
        return false;
    const std::string_view n = tail.substr(under + 1);
    return !n.empty() && n.size() <= 9 && std::all_of(n.begin(), n.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

}  // namespace

// ---- work folders ---------------------------------------------------------------------------------

std::unique_ptr<WorkFolder> WorkFolder::make(const std::string& dir, std::string* why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = dir + "/" + kPrefix + std::to_string(::getpid()) + "_" +
                           std::to_string(next_number());
        std::error_code ec;
        if (fs::create_directory(path, ec)) {
            std::unique_ptr<WorkFolder> w(new WorkFolder);
            w->dir_ = dir;
            w->path_ = path;
            w->fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (w->fd_ < 0 || ::flock(w->fd_, LOCK_EX | LOCK_NB) != 0) {
                if (why) *why = std::strerror(errno);
                return nullptr;  // the destructor removes it
            }
            return w;
        }
        if (ec) {
            if (why) *why = ec.message();
            return nullptr;
        }
    }
    if (why) *why = std::strerror(EEXIST);
    return nullptr;
}

namespace {
// Work folders that hold old files a failed undo could not put back: the journal left names them,
// and the next settling takes the files from there.
std::set<std::string>& kept_folders() {
    static std::set<std::string> k;
    return k;
}
}  // namespace

WorkFolder::~WorkFolder() {
    if (!kept_folders().count(path_)) xb::remove_work_folder(path_);
    if (fd_ >= 0) ::close(fd_);
}

// ---- replacing ------------------------------------------------------------------------------------

bool replace_files(const std::vector<FileMove>& moves, const std::vector<std::string>& tables,
                   ReplaceFailure* failed) {
    if (moves.empty()) return true;
    auto fail = [&](const std::string& file, int error) {
        if (!failed) return;
        failed->tables = file.empty() ? tables : std::vector<std::string>{};
        failed->file = file;
        failed->error = error ? error : EIO;
        failed->write = false;
    };
    xb::ReplaceJournal journal;
    journal.tables = tables;
    for (const auto& m : moves) {
        std::string old;
        if (xb::path_exists(m.final))
            old = m.aside + "/" + fs::path(m.final).filename().string() + kOld;
        if (m.staged.empty() && old.empty()) continue;  // nothing to remove
        journal.moves.push_back({m.staged, m.final, old});
    }
    // The new files on disk before anything names them; a new table locked as the old one is.
    std::vector<int> held;
    auto release = [&] {
        for (int fd : held) ::close(fd);
    };
    std::vector<std::string> folders;
    for (const auto& m : journal.moves) {
        if (m.staged.empty()) continue;
        int fd = ::open(m.staged.c_str(), O_RDWR | O_CLOEXEC);
        bool ok = fd >= 0 && xb::sync_fd(fd);
        if (ok && is_dbf(m.final)) {
            struct flock fl{};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = xb::LOCK_BASE;
            fl.l_len = 1;
            ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
            held.push_back(fd);
        } else if (fd >= 0) {
            ::close(fd);
        }
        if (!ok) {
            const int err = errno;
            release();
            fail(m.final, err);
            return false;
        }
        std::string f = parent(m.staged);
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    }
    for (const auto& f : folders) xb::sync_dir(f);
    xb::JournalCopies copies;
    int journal_error = 0;
    if (!copies.write(journal, nullptr, &journal_error)) {
        release();
        fail("", journal_error);
        return false;
    }
    const long stop = stop_after_move();
    bool ok = true;
    for (const auto& m : journal.moves) {
        if (!m.old.empty()) {
            ok = xb::set_aside(m);
            if (ok) moved(stop);
        }
        if (ok) {
            ok = xb::move_in(m);
            if (ok) moved(stop);
        }
        if (!ok) {
            fail(m.final, errno);
            break;
        }
    }
    // Decisions: an old file that cannot be put back (the folder refused the rename) is not
    // given up: the journal stays and so does the work folder holding it, for the next settling
    // (the next start or the next program that opens the table) to finish the undo.
    const bool undone = ok || xb::undo_moves(journal.moves);
    std::vector<std::string> dirs;
    for (const auto& m : journal.moves)
        if (std::find(dirs.begin(), dirs.end(), parent(m.final)) == dirs.end())
            dirs.push_back(parent(m.final));
    for (const auto& d : dirs) xb::sync_dir(d);
    // A journal copy that cannot be removed keeps the old files it names beside it too, so that
    // its next reader finds the moves as they were made and settles them.
    if (!undone || !copies.remove()) {
        for (const auto& m : journal.moves)
            if (!m.old.empty()) kept_folders().insert(parent(m.old));
    }
    release();
    return ok;
}

// ---- table locks ------------------------------------------------------------------------------------

TableLock::~TableLock() {
    if (fd_ >= 0) ::close(fd_);  // drops the lock
}

bool TableLock::take(const std::string& dbf) {
    if (fd_ >= 0) return true;
    int fd = ::open(dbf.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    bool writable = fd >= 0;
    if (!writable) fd = ::open(dbf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;  // no table: nobody can have it open
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = xb::LOCK_BASE;
    fl.l_len = 1;
    if (writable) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            fd_ = fd;
            return true;
        }
    } else if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK) {
        ::close(fd);  // a read-only table: nobody has it now; it cannot be held
        return true;
    }
    ::close(fd);
    return false;
}

std::string existing_or_new(const std::string& dir, const std::string& name) {
    std::error_code ec;
    std::vector<std::string> matches;
    for (const auto& e : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
        std::string n = e.path().filename().string();
        if (upper(n) == upper(name)) matches.push_back(n);
    }
    if (matches.empty()) return (dir.empty() ? "" : dir + "/") + name;
    std::sort(matches.begin(), matches.end());
    return (dir.empty() ? "" : dir + "/") + matches.front();
}

std::string table_of(const std::string& file) {
    fs::path p(file);
    std::string ext = upper(p.extension().string());
    if (ext != ".DBF" && ext != ".FPT" && ext != ".DBT" && ext != ".CDX") return {};
    if (ext == ".DBF") return file;
    std::string dir = p.parent_path().string(), stem = p.stem().string();
    std::string found = existing_or_new(dir, stem + ".DBF");
    if (xb::path_exists(found)) return found;
    bool lower = std::islower(static_cast<unsigned char>(p.extension().string()[1]));
    return (dir.empty() ? "" : dir + "/") + stem + (lower ? ".dbf" : ".DBF");
}

// ---- index files ----------------------------------------------------------------------------------

WriteFailure write_failure(const xb::Error& e) {
    const bool writing = e.code() == xb::ErrCode::Write || e.code() == xb::ErrCode::Create;
    if (!writing || e.os_code() == 0) return {};
    return {e.filename(), e.os_code()};
}

std::string written_file(const std::string& path) {
    std::string p = path;
    auto ends = [&](std::string_view tail) {
        return p.size() > tail.size() && upper(p.substr(p.size() - tail.size())) == tail;
    };
    if (ends(".INTENT")) return p.substr(0, p.size() - 7);
    if (ends(".TMP")) {
        std::string rest = p.substr(0, p.size() - 4);
        size_t dot = rest.rfind('.'), slash = rest.rfind('/');
        size_t name = slash == std::string::npos ? 0 : slash + 1;
        if (dot != std::string::npos && dot > name && dot + 1 < rest.size() &&
            rest.find_first_not_of("0123456789", dot + 1) == std::string::npos)
            return rest.substr(0, dot);
    }
    return p;
}

bool build_indexes(const std::string& dbf, const std::vector<std::string>& files, bool production,
                   WriteFailure* write) {
    int before = xb::current_area_number();
    int area = 0;
    bool built = false;
    auto failed = [&](const xb::Error& e) {
        built = false;
        WriteFailure w = write_failure(e);
        if (write && w.error && !write->error) *write = w;
    };
    try {
        xb::UseOptions o;
        o.shared = false;
        o.new_area = true;
        o.alias = "AKT_IND";
        o.index = production;
        if (xb::use_table(dbf, o)) {
            area = xb::current_area_number();
            for (const auto& f : files) xb::current_area().order_list_add(f);
            xb::current_area().reindex();
            built = true;
        }
    } catch (const xb::Error& e) {
        failed(e);
    }
    if (area > 0) {
        try {
            xb::select_area(area);
            xb::close_area();
        } catch (const xb::Error& e) {
            failed(e);
        }
    }
    try {
        xb::select_area(before > 0 ? before : 1);
    } catch (const xb::Error&) {
    }
    return built;
}

// ---- the next start -----------------------------------------------------------------------------------

namespace {

// The journals and work folders in a tree (folders up to six levels deep, links not followed).
void find_ours(const std::string& dir, std::vector<std::string>& journals,
               std::vector<std::string>& folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        bool is_dir = it->is_directory(ec) && !it->is_symlink(ec);
        if (is_dir && xb::is_journal_folder(name)) {
            for (const auto& j : xb::journals_in(it->path().parent_path().string()))
                journals.push_back(j);
            it.disable_recursion_pending();
        } else if (is_dir && work_name(name)) {
            folders.push_back(it->path().string());
            it.disable_recursion_pending();
        } else if (work_name(name, ".jrn") && it->is_regular_file(ec)) {
            journals.push_back(it->path().string());  // written by an older updater
        } else if (is_dir && it.depth() >= 5) {
            it.disable_recursion_pending();
        }
    }
}

}  // namespace

std::vector<std::string> recover_tree(const std::string& dir, bool* blocked) {
    return recover_trees({dir}, blocked);
}

std::vector<std::string> recover_trees(const std::vector<std::string>& dirs, bool* blocked) {
    if (blocked) *blocked = false;
    std::vector<std::string> journals, folders;
    std::error_code ec;
    for (const auto& d : dirs) {
        std::string dir = xb::host_path(d);
        if (dir.empty()) continue;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (fs::is_directory(dir, ec)) find_ours(dir, journals, folders);
    }
    std::sort(journals.begin(), journals.end());
    journals.erase(std::unique(journals.begin(), journals.end()), journals.end());
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    int completed = 0, undone = 0, removed = 0;
    std::vector<std::string> refused, foreign;
    // Decisions: a copy of a journal that names a file it cannot reach from its own folder
    // (the installation moved away from the release it shares a replacement with) is looked
    // at again after the other copies: settled through a copy that reaches every file, it is
    // gone; else the update stops saying which file cannot be found.
    std::vector<std::string> later;
    auto settle = [&](const std::string& j, bool last) {
        std::string detail;
        std::vector<std::string> tables;
        switch (xb::settle_journal(j, -1, &detail, &tables)) {
            case xb::Settled::Completed: ++completed; break;
            case xb::Settled::Undone: ++undone; break;
            case xb::Settled::InUse:
                refused.push_back("Baza jest uzywana przez inny program:");
                for (const auto& t : tables) refused.push_back(xb::shown_path(t));
                break;
            case xb::Settled::Failed: refused.push_back(detail); break;
            case xb::Settled::Foreign: foreign.push_back(xb::shown_path(detail)); break;
            case xb::Settled::Unreachable:
                if (!last) {
                    later.push_back(j);
                    break;
                }
                refused.push_back("Nie ma pliku wymienionego w dzienniku aktualizacji:");
                refused.push_back(xb::shown_path(detail));
                break;
            default: break;  // gone, cut short, or its updater at work
        }
    };
    for (const auto& j : journals) settle(j, false);
    for (const auto& j : later) settle(j, true);
    // A journal left unsettled may need the old files its work folders hold: they stay with it.
    if (!refused.empty() || !foreign.empty()) folders.clear();
    for (const auto& f : folders) {
        int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && xb::remove_work_folder(f)) ++removed;
        ::close(fd);
    }
    std::vector<std::string> lines;
    if (undone)
        lines.push_back("Przywrocono bazy sprzed przerwanej aktualizacji: " +
                        std::to_string(undone));
    if (completed)
        lines.push_back("Dokonczono wymiane baz przerwanej aktualizacji: " +
                        std::to_string(completed));
    if (removed)
        lines.push_back("Usunieto katalogi robocze przerwanej aktualizacji: " +
                        std::to_string(removed));
    if (!lines.empty()) {
        lines.insert(lines.begin(), xb::shown_path(xb::host_path(dirs.front())));
        show(lines);
    }
    if (!refused.empty()) {
        refused.insert(refused.begin(), "Nie mozna dokonczyc przerwanej aktualizacji:");
        refused.push_back("Zamknij inne programy i uruchom aktualizacje ponownie.");
        show(refused);
        if (blocked) *blocked = true;
        lines.insert(lines.end(), refused.begin(), refused.end());
    }
    if (!foreign.empty()) {
        foreign.insert(foreign.begin(), std::string(xb::kForeignJournal) + ":");
        foreign.insert(foreign.begin(), "Nie mozna dokonczyc przerwanej aktualizacji:");
        foreign.push_back("Dokoncz ja ta wersja programow, ktora ja rozpoczela.");
        show(foreign);
        if (blocked) *blocked = true;
        lines.insert(lines.end(), foreign.begin(), foreign.end());
    }
    return lines;
}

}  // namespace patch::engine
