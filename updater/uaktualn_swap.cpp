// Replacing the files of tables as one, table locks, and repairs at the next start (see
// uaktualn_swap.h).
//
// Decisions taken here:
// - A replacement stopped before its last move is undone, not completed: the update that made
//   it did not end, wrote no time stamp, and is run again from the old tables.  One stopped
//   after its last move (only the journal left) is complete and stays.
// - The journal lies beside the first file it replaces, inside the installation; the next start
//   looks for journals and work folders in the target and source trees, in folders up to six
//   levels deep (symbolic links are not followed).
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
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uaktualn_int.h"
#include "xb/cdx.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/path.h"
#include "xb/workarea.h"

namespace patch::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = ".~aktual";
constexpr const char* kJournalExt = ".jrn";
constexpr const char* kJournalHead = "aktual-journal 1";
constexpr const char* kOld = ".~old";

unsigned next_number() {
    static unsigned counter = 0;
    return ++counter;
}

void sync_dir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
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

// Renames, counting the renames of every replacement of the process for the stop above.
bool renamed(const std::string& from, const std::string& to, long stop) {
    static long step = 0;
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    if (stop > 0 && ++step == stop) ::_exit(86);
    return true;
}

struct Entry {
    std::string staged, final, old;  // old: "" when the final file did not exist
};

bool write_journal(const std::string& path, const std::vector<Entry>& entries, int& fd) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    std::string text = std::string(kJournalHead) + "\n";
    for (const auto& e : entries) text += e.staged + "\t" + e.final + "\t" + e.old + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    if (::fsync(fd) != 0) return false;
    sync_dir(parent(path));
    return true;
}

// The entries of a journal; false for a file that is no journal or is cut short (it was being
// written when the process stopped: no move had been made).
bool read_journal(const std::string& path, std::vector<Entry>& entries) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty() || text.back() != '\n') return false;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kJournalHead) return false;
    while (std::getline(lines, line)) {
        size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) return false;
        entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return true;
}

// Puts the old files of a replacement back (the entries' moves undone in reverse order).
void undo(const std::vector<Entry>& entries) {
    for (size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        bool staged = exists(e.staged), final = exists(e.final);
        bool old = !e.old.empty() && exists(e.old);
        if (old) {
            ::rename(e.old.c_str(), e.final.c_str());  // over the new file, when it is in place
        } else if (e.old.empty() && !e.staged.empty() && !staged && final) {
            ::unlink(e.final.c_str());  // a new file where there was none
        }
    }
    for (const auto& e : entries) sync_dir(parent(e.final));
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
                if (why) *why = path + ": " + std::strerror(errno);
                return nullptr;  // the destructor removes it
            }
            return w;
        }
        if (ec) {
            if (why) *why = dir + ": " + ec.message();
            return nullptr;
        }
    }
    if (why) *why = dir + ": no work folder";
    return nullptr;
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (fd_ >= 0) ::close(fd_);
}

// ---- replacing ------------------------------------------------------------------------------------

bool replace_files(const std::vector<FileMove>& moves, std::string* failed) {
    if (moves.empty()) return true;
    std::vector<Entry> entries;
    for (const auto& m : moves) {
        if (m.staged.find_first_of("\t\n") != std::string::npos ||
            m.final.find_first_of("\t\n") != std::string::npos) {
            if (failed) *failed = m.final;
            return false;
        }
        std::string old;
        if (exists(m.final))
            old = m.aside + "/" + fs::path(m.final).filename().string() + kOld;
        entries.push_back({m.staged, m.final, old});
    }
    std::string journal = parent(moves.front().final) + "/" + kPrefix +
                          std::to_string(::getpid()) + "_" + std::to_string(next_number()) +
                          kJournalExt;
    int fd = -1;
    if (!write_journal(journal, entries, fd)) {
        if (fd >= 0) ::close(fd);
        ::unlink(journal.c_str());
        if (failed) *failed = journal;
        return false;
    }
    const long stop = stop_after_move();
    bool ok = true;
    for (const auto& e : entries) {
        if (!e.old.empty() && !renamed(e.final, e.old, stop)) ok = false;
        if (ok && !e.staged.empty() && !renamed(e.staged, e.final, stop)) {
            if (!e.old.empty()) ::rename(e.old.c_str(), e.final.c_str());
            ok = false;
        }
        if (!ok) {
            if (failed) *failed = e.final;
            break;
        }
    }
    if (!ok) undo(entries);
    for (const auto& e : entries) sync_dir(parent(e.final));
    ::unlink(journal.c_str());
    sync_dir(parent(journal));
    ::close(fd);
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

std::string table_of(const std::string& file) {
    fs::path p(file);
    std::string ext = upper(p.extension().string());
    if (ext != ".DBF" && ext != ".FPT" && ext != ".DBT" && ext != ".CDX") return {};
    if (ext == ".DBF") return file;
    std::string dir = p.parent_path().string(), stem = p.stem().string();
    std::string want = upper(stem) + ".DBF";
    std::vector<std::string> matches;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.empty() ? "." : dir, ec))
        if (upper(e.path().filename().string()) == want) matches.push_back(e.path().filename());
    if (!matches.empty()) {
        std::sort(matches.begin(), matches.end());
        return (dir.empty() ? "" : dir + "/") + matches.front();
    }
    bool lower = !p.extension().string().empty() && std::islower(static_cast<unsigned char>(
                                                         p.extension().string()[1]));
    return (dir.empty() ? "" : dir + "/") + stem + (lower ? ".dbf" : ".DBF");
}

// ---- index files ----------------------------------------------------------------------------------

std::string rebuild_production_index(const std::string& dbf) {
    std::string index = xb::production_index_path(dbf);
    if (!exists(index) || !exists(dbf)) return {};
    int before = xb::current_area_number();
    int area = 0;
    bool built = false;
    try {
        xb::UseOptions o;
        o.shared = false;
        o.new_area = true;
        o.alias = "AKT_IND";
        if (xb::use_table(dbf, o)) {
            area = xb::current_area_number();
            xb::current_area().reindex();
            built = true;
        }
    } catch (const xb::Error&) {
        built = false;
    }
    if (area > 0) {
        try {
            xb::select_area(area);
            xb::close_area();
        } catch (const xb::Error&) {
            built = false;
        }
    }
    try {
        xb::select_area(before > 0 ? before : 1);
    } catch (const xb::Error&) {
    }
    if (built) return {};
    ::unlink(index.c_str());
    return index;
}

// ---- one table's new files ------------------------------------------------------------------------

namespace {

// The file of dir whose name equals name without regard to case, else dir/name.
std::string existing_or_new(const std::string& dir, const std::string& name) {
    std::error_code ec;
    std::vector<std::string> matches;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (upper(n) == upper(name)) matches.push_back(n);
    }
    if (matches.empty()) return dir + "/" + name;
    std::sort(matches.begin(), matches.end());
    return dir + "/" + matches.front();
}

std::string ext_of(const std::string& path) { return upper(fs::path(path).extension().string()); }

}  // namespace

bool TableReplacement::begin(const std::string& dbf, std::string* why) {
    dbf_ = dbf;
    dir_ = parent(dbf);
    if (!lock_.take(dbf)) {
        if (why) *why = "the table is in use";
        return false;
    }
    folder_ = WorkFolder::make(dir_, why);
    return folder_ != nullptr;
}

std::string TableReplacement::staged(const std::string& name) {
    std::string final = existing_or_new(dir_, name);
    std::string staged = folder_->path() + "/" + fs::path(final).filename().string();
    for (const auto& f : files_)
        if (f.first == staged) return staged;
    files_.push_back({staged, final});
    return staged;
}

bool TableReplacement::commit(std::string* failed, std::vector<std::string>* dropped) {
    std::vector<FileMove> moves;
    std::string stem = upper(fs::path(dbf_).stem().string());
    bool table = false, index = false;
    for (const auto& f : files_) {
        if (!exists(f.first)) continue;
        moves.emplace_back(f.first, f.second);
        if (upper(fs::path(f.second).stem().string()) != stem) continue;
        table = table || ext_of(f.second) == ".DBF";
        index = index || ext_of(f.second) == ".CDX";
    }
    if (table || index) {
        // The table's files in the work folder: the new ones, the others of the directory for
        // the time of the build (linked; the index copied, as the build rewrites it).
        std::vector<std::string> borrowed;
        std::string dbf_in = staged(fs::path(dbf_).filename().string());
        std::string cdx_final = xb::production_index_path(dbf_);
        std::string cdx_in = staged(fs::path(cdx_final).filename().string());
        // Link: a hard link for the time of the build; Copy: a copy for that time (the table
        // itself, which the lock holds); Keep: a copy that joins the replacement.
        enum How { Link, Copy, Keep };
        auto borrow = [&](const std::string& in, const std::string& final, How how) {
            if (exists(in) || !exists(final)) return;
            std::error_code ec;
            if (how == Link) fs::create_hard_link(final, in, ec);
            if (how != Link || ec) {
                ec.clear();
                fs::copy_file(final, in, ec);
            }
            if (how == Keep && !ec)
                moves.emplace_back(in, final);
            else
                borrowed.push_back(in);
        };
        borrow(dbf_in, dbf_, Copy);
        for (const char* memo : {".fpt", ".dbt"}) {
            std::string m = fs::path(dbf_).stem().string() + memo;
            std::string final = existing_or_new(dir_, m);
            borrow(staged(fs::path(final).filename().string()), final, Link);
        }
        borrow(cdx_in, cdx_final, Keep);
        if (exists(cdx_in) && exists(dbf_in)) {
            std::string gone = rebuild_production_index(dbf_in);
            if (!gone.empty()) {
                if (dropped) dropped->push_back(cdx_final);
                moves.erase(std::remove_if(moves.begin(), moves.end(),
                                           [&](const FileMove& m) { return m.staged == cdx_in; }),
                            moves.end());
                if (exists(cdx_final)) moves.emplace_back("", cdx_final, folder_->path());
            }
        }
        for (const auto& b : borrowed) ::unlink(b.c_str());
    }
    return replace_files(moves, failed);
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
        bool ours = name.rfind(kPrefix, 0) == 0;
        bool is_dir = it->is_directory(ec) && !it->is_symlink(ec);
        if (ours && is_dir) {
            folders.push_back(it->path().string());
            it.disable_recursion_pending();
        } else if (ours && name.size() > 4 && name.compare(name.size() - 4, 4, kJournalExt) == 0 &&
                   it->is_regular_file(ec)) {
            journals.push_back(it->path().string());
        } else if (is_dir && it.depth() >= 5) {
            it.disable_recursion_pending();
        }
    }
}

}  // namespace


std::vector<std::string> recover_tree(const std::string& dir) {
    return recover_trees({dir});
}

std::vector<std::string> recover_trees(const std::vector<std::string>& dirs) {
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
    for (const auto& j : journals) {
        int fd = ::open(j.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // its updater is at work
            ::close(fd);
            continue;
        }
        std::vector<Entry> entries;
        if (read_journal(j, entries)) {
            bool all_in = std::all_of(entries.begin(), entries.end(), [](const Entry& e) {
                return e.staged.empty() ? !exists(e.final) : !exists(e.staged);
            });
            if (all_in) {
                ++completed;
            } else {
                undo(entries);
                ++undone;
            }
        }
        ::unlink(j.c_str());
        sync_dir(parent(j));
        ::close(fd);
    }
    for (const auto& f : folders) {
        int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fs::remove_all(f, ec);
            ++removed;
        }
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
        lines.insert(lines.begin(), xb::dos_path_of(xb::host_path(dirs.front())));
        show(lines);
    }
    return lines;
}

}  // namespace patch::engine
