// Replacements of a table's files and their journal (see xb/replace_journal.h).
//
// Decisions taken here:
// - A replacement stopped before its last move is undone, not completed: the update that made
//   it did not end, wrote no time stamp, and is run again from the old tables.  One stopped
//   after its last move is complete and stays.  The updater's next start and a program that
//   opens one of the tables decide alike (settle_journal).
// - A file is set aside by a second link before the new one is renamed over it, so that a
//   table's name never goes missing half way (a program that opens it finds a file, takes its
//   lock and meets the journal); file systems without links fall back to a rename.
// - Settling takes the lock of every copy of the journal and the exclusive lock of every table
//   it names, and never waits: an updater at work, or a program that has one of the tables
//   open, makes the open in hand "in use".
// - A replacement that cannot be settled (a file cannot be put back, a copy of the journal
//   cannot be removed) is never passed over: the open is refused with an error that says the
//   update was interrupted and must be run again.
// - Only a journal cut short while it was written (its last line without its end, or no end
//   line) is taken for one whose moves were never made.  A journal whose first line is whole
//   but which this program cannot read (a later version's format) is kept: every open in its
//   directory is refused with kForeignJournal until the version that wrote it settles it.
#include "xb/replace_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "xb/dbf.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/path.h"

namespace xb {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHead1 = "aktual-journal 1";
constexpr std::string_view kHead2 = "aktual-journal 2";
// The name of the line that says which directory a copy was written for (see JournalCopies::write).
constexpr std::string_view kAnchor = ".~katalog";
constexpr std::string_view kWorkPrefix = ".~aktual";

std::string parent(const std::string& p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string base(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string upper_stem(const std::string& p) {
    std::string b = base(p);
    size_t dot = b.rfind('.');
    if (dot != std::string::npos && dot > 0) b.erase(dot);
    for (auto& c : b) c = char(std::toupper(static_cast<unsigned char>(c)));
    return b;
}

bool ext_is(const std::string& p, std::string_view ext) {
    std::string b = base(p);
    return b.size() > ext.size() &&
           ::strncasecmp(b.data() + b.size() - ext.size(), ext.data(), ext.size()) == 0;
}

// A lock on the open byte of a table (LOCK_BASE in xb/dbf.h) through an open-file description.
bool byte_lock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = LOCK_BASE;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

std::string read_all(int fd) {
    std::string text;
    char buf[8192];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
        at += n;
    }
    return text;
}

// A journal as read: its lines with the paths as recorded, and the directory the copy was
// written for ("" when the journal does not say: written by an older updater).
struct Recorded {
    ReplaceJournal j;
    std::string dir;
};

// What the text of a journal is: whole; cut short while it was written (every whole line one
// of a journal, but no end); or a journal this program cannot read: its first line is whole
// but names a format it does not know (a later version's), or a whole line of it is none of
// a journal's.
enum class Parsed { Whole, Cut, Foreign };

Parsed parse(const std::string& text, Recorded& out) {
    out = {};
    size_t at = 0;
    auto next_line = [&](std::string& line) {
        if (at >= text.size()) return false;
        size_t lf = text.find('\n', at);
        line = text.substr(at, lf - at);
        at = lf == std::string::npos ? text.size() : lf + 1;
        return true;
    };
    auto fields = [](const std::string& line) {
        std::vector<std::string> f;
        size_t from = 0;
        for (;;) {
            size_t tab = line.find('\t', from);
            f.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
            if (tab == std::string::npos) return f;
            from = tab + 1;
        }
    };
    // A line without its LF is the last one written before the cut, whatever it holds.
    auto cut_here = [&] { return at == text.size() && text.back() != '\n'; };
    std::string line;
    if (!next_line(line) || cut_here()) return Parsed::Cut;  // nothing whole, not even the header
    if (line == kHead1) {
        // Version 1 has no end line: it is whole when its last line is.
        while (next_line(line)) {
            if (cut_here()) return Parsed::Cut;
            auto f = fields(line);
            if (f.size() != 3 || f[1].empty()) return Parsed::Foreign;
            out.j.moves.push_back({f[0], f[1], f[2]});
        }
        return Parsed::Whole;
    }
    if (line != kHead2) return Parsed::Foreign;
    while (next_line(line)) {
        if (cut_here()) return Parsed::Cut;
        if (line == ".") return at == text.size() ? Parsed::Whole : Parsed::Foreign;
        auto f = fields(line);
        if (f.size() == 2 && f[0] == "T" && !f[1].empty()) {
            out.j.tables.push_back(f[1]);
        } else if (f.size() == 4 && f[0] == "F" && !f[2].empty()) {
            std::string folder = parent(f[2]);
            if (f[1].empty() && f[3].empty() && base(f[2]) == kAnchor &&
                is_journal_folder(base(folder)))
                out.dir = parent(folder);  // the copy's own directory, no file to move
            else
                out.j.moves.push_back({f[1], f[2], f[3]});
        } else {
            return Parsed::Foreign;
        }
    }
    return Parsed::Cut;  // no end line
}

// The tables a journal's replacement is locked by: its table lines, or for a version 1 journal
// the .dbf of each file's base name beside it.
std::vector<std::string> tables_of(const ReplaceJournal& j) {
    if (!j.tables.empty()) return j.tables;
    std::set<std::string> out;
    for (const auto& m : j.moves) {
        if (ext_is(m.final, ".dbf")) {
            out.insert(m.final);
            continue;
        }
        std::string b = base(m.final);
        size_t dot = b.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        for (const char* e : {".dbf", ".DBF"}) {
            std::string t = parent(m.final) + "/" + b.substr(0, dot) + e;
            if (xb::path_exists(t)) out.insert(t);
        }
    }
    return {out.begin(), out.end()};
}

// The directories holding a copy of a journal: those of its files and tables, in order met.
std::vector<std::string> journal_dirs(const ReplaceJournal& j) {
    std::vector<std::string> dirs;
    auto add = [&](const std::string& p) {
        std::string d = parent(p);
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
    };
    for (const auto& m : j.moves) add(m.final);
    for (const auto& t : j.tables) add(t);
    return dirs;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat x, y;
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

std::string absolute_dir(const std::string& d) {
    std::error_code ec;
    std::string a = fs::absolute(d.empty() ? "." : d, ec).lexically_normal().string();
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    return a;
}

// The directory a copy of a journal was written for: the one holding its journal folder (an
// older updater's journal file lies in it directly).
std::string copy_dir(const std::string& journal) {
    std::string d = parent(journal);
    return absolute_dir(is_journal_folder(base(d)) ? parent(d) : d);
}

// Decisions: every path of a journal is taken relative to the directory its copy was written
// for, from where the copy lies now, so that it is settled the same through any path to the
// installation (another mount, a moved or renamed folder).  A file outside that directory (a
// folder beside it, the release) is looked for where the copy puts it, and where the journal
// recorded it when that folder is not there.  A journal of an older updater does not say which
// directory it was written for: it is the one of its directories that is the copy's own (the
// same directory reached by another path), else the only one of the copy's name, else its only
// one; with none, the journal cannot be settled from here and *unreachable names the directory
// it cannot find.
bool resolve(Recorded& r, const std::string& journal, std::string* unreachable) {
    const std::string here = copy_dir(journal);
    std::string from = r.dir;
    if (from.empty()) {
        const std::vector<std::string> dirs = journal_dirs(r.j);
        std::vector<std::string> named;
        for (const auto& d : dirs) {
            if (same_file(d, here)) {
                from = d;
                break;
            }
            if (base(d) == base(here)) named.push_back(d);
        }
        if (from.empty() && named.size() == 1) from = named.front();
        if (from.empty() && dirs.size() == 1) from = dirs.front();
        if (from.empty()) {
            if (unreachable) *unreachable = dirs.empty() ? journal : dirs.front();
            return false;
        }
    }
    auto map = [&](std::string& p) {
        if (p.empty()) return;
        fs::path rel = fs::path(p).lexically_relative(from);
        if (rel.empty()) return;  // no way from the copy's folder: kept as recorded
        std::string found = fs::path(here + "/" + rel.string()).lexically_normal().string();
        if (*rel.begin() == ".." && !xb::path_exists(parent(found)) && xb::path_exists(parent(p)))
            return;
        p = found;
    };
    for (auto& t : r.j.tables) map(t);
    for (auto& m : r.j.moves) {
        map(m.staged);
        map(m.final);
        map(m.old);
    }
    return true;
}

// A journal's text read and resolved from where its copy lies.
enum class Load { Cut, Foreign, Whole, Unreachable };
Load load(const std::string& text, const std::string& journal, ReplaceJournal& out,
          std::string* unreachable = nullptr) {
    Recorded r;
    switch (parse(text, r)) {
        case Parsed::Cut: out = {}; return Load::Cut;
        case Parsed::Foreign: out = {}; return Load::Foreign;
        case Parsed::Whole: break;
    }
    bool found = resolve(r, journal, unreachable);
    out = std::move(r.j);
    return found ? Load::Whole : Load::Unreachable;
}

// Where one move of a replacement stands, by the files the journal names.
enum class Step {
    Made,      // moved in (or removed), the old file where the journal puts it
    NotMade,   // the new file still staged (or the file to remove still there)
    Doubtful,  // made and undone already, or its old file lost: see settle_journal
    Lost       // its files are not where the journal says
};
Step step_of(const ReplaceMove& m, std::string& missing) {
    const bool old_there = m.old.empty() || xb::path_exists(m.old);
    if (!m.staged.empty()) {
        if (xb::path_exists(m.staged)) return Step::NotMade;
        if (xb::path_exists(m.final)) {
            if (old_there) return Step::Made;
            missing = m.old;
            return Step::Doubtful;  // an old file put back by an undo stopped half way
        }
        missing = m.final;
        return m.old.empty() ? Step::Doubtful : Step::Lost;  // a new file an undo removed
    }
    if (xb::path_exists(m.final)) return Step::NotMade;
    if (old_there) return Step::Made;
    missing = m.old;
    return Step::Lost;
}

// Decisions: a copy of a journal is withdrawn while its lock is still held: renamed to the name
// of a draft, which no reader takes for a journal, so that it can be closed before it is
// removed (a share keeps a removed file that is still open under a hidden name, and its folder
// with it).  Between the two, nobody can take the copy for a replacement still to settle.
// *draft is the name it has now ("" when it was not there); false when it stays a journal.
bool withdraw_copy(const std::string& path, std::string* draft) {
    draft->clear();
    std::string d = path;
    if (ext_is(d, ".jrn")) d.erase(d.size() - 4);
    d += ".new";
    if (::rename(path.c_str(), d.c_str()) != 0) return errno == ENOENT;
    *draft = d;
    return true;
}

// Removes a withdrawn copy, closed by then, and, when it was the last, the journal's folder.
void drop_copy(const std::string& draft) {
    remove_work_file(draft);
    std::string folder = parent(draft);
    sync_dir(folder);
    if (is_journal_folder(base(folder)) && ::rmdir(folder.c_str()) == 0) sync_dir(parent(folder));
}

// The locks a settlement holds; dropped when it goes.
struct Held {
    std::vector<int> fds;
    ~Held() { close(); }
    void close() {
        for (int fd : fds) ::close(fd);
        fds.clear();
    }
};

// Withdraws the copies of a journal (their locks held), closes everything the settlement holds,
// then removes the copies; false with *failed naming a copy that could not be withdrawn.
bool remove_copies(const std::vector<std::string>& copies, Held& held, std::string* failed) {
    std::vector<std::string> drafts;
    bool all = true;
    for (const auto& c : copies) {
        std::string draft;
        if (!withdraw_copy(c, &draft)) {
            if (failed) *failed = c + ": " + std::strerror(errno);
            all = false;
            break;
        }
        if (!draft.empty()) drafts.push_back(draft);
    }
    held.close();
    for (const auto& d : drafts) drop_copy(d);
    return all;
}

// Takes the exclusive lock of a table; false when another open description holds it.  A
// missing table needs none when its folder is there (a table the replacement brings, or one it
// only locks); a table whose folder is not there cannot be reached.  A table this process may
// only read is checked to be free.
enum class Lock { Taken, Busy, Missing, Error };
Lock lock_table(const std::string& dbf, Held& held) {
    auto absent = [&] {
        struct stat st;
        return ::stat(parent(dbf).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? Lock::Taken
                                                                            : Lock::Missing;
    };
    int fd = ::open(dbf.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return absent();
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(dbf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return errno == ENOENT ? absent() : Lock::Error;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = LOCK_BASE;
        fl.l_len = 1;
        bool free = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
        ::close(fd);
        return free ? Lock::Taken : Lock::Busy;
    }
    if (fd < 0) return Lock::Error;
    held.fds.push_back(fd);
    return byte_lock(fd, F_WRLCK) ? Lock::Taken : Lock::Busy;
}

// Removes the work folders of a settled replacement that no process owns (".~aktual<pid>_<n>"
// beside the files they served).
void remove_work_folders(const ReplaceJournal& j) {
    std::set<std::string> folders;
    for (const auto& m : j.moves)
        for (const std::string* p : {&m.staged, &m.old}) {
            if (p->empty()) continue;
            std::string w = parent(*p), name = base(w);
            if (name.rfind(kWorkPrefix, 0) == 0 && !is_journal_folder(name) &&
                parent(w) == parent(m.final))
                folders.insert(w);
        }
    for (const auto& w : folders) {
        int fd = ::open(w.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            remove_work_folder(w);
            sync_dir(parent(w));
        }
        ::close(fd);
    }
}

}  // namespace

// ---- writing
// ----------------------------------------------------------------------------------------

JournalCopies::~JournalCopies() {
    for (auto& c : copies_) ::close(c.second);
}

bool JournalCopies::write(const ReplaceJournal& journal, std::string* failed, int* error) {
    auto fail = [&](const std::string& what, int err) {
        if (failed) *failed = what;
        if (error) *error = err;
        return false;
    };
    // Decisions: a copy names its files by absolute paths as the journals of earlier versions
    // did (a program of an earlier version still installed while an update is stopped settles
    // it as before), and says which directory it was written for in a line that such a program
    // takes for a file to remove that is not there (done, nothing to undo).  Programs of this
    // version read every path relative to that directory from where the copy lies now.
    auto abs = [](const std::string& p) {
        std::error_code ec;
        return p.empty() ? p : fs::absolute(p, ec).lexically_normal().string();
    };
    auto bad = [&](const std::string& p) {
        return abs(p).find_first_of("\t\n") != std::string::npos;
    };
    for (const auto& t : journal.tables)
        if (bad(t)) return fail(t, EINVAL);
    for (const auto& m : journal.moves)
        if (bad(m.staged) || bad(m.final) || bad(m.old)) return fail(m.final, EINVAL);
    for (const auto& d : journal_dirs(journal))
        if (bad(absolute_dir(d))) return fail(d, EINVAL);
    std::string body;
    for (const auto& t : journal.tables) body += "T\t" + abs(t) + "\n";
    for (const auto& m : journal.moves)
        body += "F\t" + abs(m.staged) + "\t" + abs(m.final) + "\t" + abs(m.old) + "\n";
    body += ".\n";
    auto text_for = [&](const std::string& d) {
        return std::string(kHead2) + "\nF\t\t" + absolute_dir(d) + "/" +
               std::string(kJournalFolder) + "/" + std::string(kAnchor) + "\t\n" + body;
    };
    static unsigned counter = 0;
    std::vector<std::string> dirs = journal_dirs(journal);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::to_string(::getpid()) + "_" + std::to_string(++counter);
        bool clash = false;
        for (const auto& d : dirs) {
            std::string folder = d + "/" + std::string(kJournalFolder);
            std::string tmp = folder + "/" + name + ".new", path = folder + "/" + name + ".jrn";
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 5; ++tries) {
                bool made = ::mkdir(folder.c_str(), 0755) == 0;
                if (made) sync_dir(d);
                fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0 && errno != ENOENT) break;  // ENOENT: the folder went meanwhile
            }
            if (fd < 0 && errno == EEXIST) clash = true;
            bool ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                      write_all(fd, text_for(d)) && sync_fd(fd);
            if (ok && xb::path_exists(path)) clash = true;
            ok = ok && !clash && ::rename(tmp.c_str(), path.c_str()) == 0 && sync_dir(folder);
            if (!ok) {
                const int err = errno;
                if (fd >= 0) {
                    ::close(fd);
                    remove_work_file(tmp);
                }
                remove();
                if (clash) break;
                return fail(path, err ? err : EIO);
            }
            copies_.push_back({path, fd});
        }
        if (!clash) return true;
    }
    return fail(dirs.empty() ? std::string() : dirs.front(), EEXIST);
}

bool JournalCopies::remove() {
    bool all = true;
    std::vector<std::string> drafts;
    for (auto& c : copies_) {
        std::string draft;
        if (!withdraw_copy(c.first, &draft))
            all = false;
        else if (!draft.empty())
            drafts.push_back(draft);
    }
    for (auto& c : copies_) ::close(c.second);
    copies_.clear();
    for (const auto& d : drafts) drop_copy(d);
    return all;
}

// ---- moves
// --------------------------------------------------------------------------------------------

bool set_aside(const ReplaceMove& m) {
    if (m.old.empty()) return true;
    if (::link(m.final.c_str(), m.old.c_str()) == 0) return true;
    // Only a file system without links moves the final name aside (it is missing until the new
    // file is moved in); any other failure fails the move.
    if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK) return false;
    return ::rename(m.final.c_str(), m.old.c_str()) == 0;
}

bool move_in(const ReplaceMove& m) {
    if (m.staged.empty()) return ::unlink(m.final.c_str()) == 0 || errno == ENOENT;
    return ::rename(m.staged.c_str(), m.final.c_str()) == 0;
}

bool moves_complete(const std::vector<ReplaceMove>& moves) {
    std::string missing;
    return std::all_of(moves.begin(), moves.end(),
                       [&](const ReplaceMove& m) { return step_of(m, missing) == Step::Made; });
}

bool undo_moves(const std::vector<ReplaceMove>& moves) {
    bool ok = true;
    for (size_t i = moves.size(); i-- > 0;) {
        const ReplaceMove& m = moves[i];
        struct stat o, f;
        bool old = !m.old.empty() && ::lstat(m.old.c_str(), &o) == 0;
        bool final = ::lstat(m.final.c_str(), &f) == 0;
        if (old) {
            if (final && o.st_dev == f.st_dev && o.st_ino == f.st_ino) {
                remove_work_file(m.old);  // set aside by a link, the new file not yet in
            } else if (::rename(m.old.c_str(), m.final.c_str()) != 0) {
                ok = false;
            }
        } else if (m.old.empty() && !m.staged.empty() && !xb::path_exists(m.staged) && final) {
            if (::unlink(m.final.c_str()) != 0) ok = false;  // a new file where there was none
        }
    }
    std::set<std::string> dirs;
    for (const auto& m : moves) dirs.insert(parent(m.final));
    for (const auto& d : dirs) sync_dir(d);
    return ok;
}

// ---- settling
// -------------------------------------------------------------------------------------------

bool read_replace_journal(const std::string& path, ReplaceJournal& out, bool* found,
                          bool* foreign) {
    if (found) *found = false;
    if (foreign) *foreign = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Load l = load(read_all(fd), path, out);
    ::close(fd);
    if (found) *found = l == Load::Whole;
    if (foreign) *foreign = l == Load::Foreign;
    return l == Load::Whole || l == Load::Unreachable;
}

bool is_journal_folder(std::string_view name) {
    return name == kJournalFolder;
}

std::vector<std::string> journals_in(const std::string& dir) {
    std::vector<std::string> out;
    std::string folder = dir + "/" + std::string(kJournalFolder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".jrn") == 0)
            out.push_back(folder + "/" + n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

Settled settle_journal(const std::string& journal, int held_fd, std::string* detail,
                       std::vector<std::string>* tables) {
    Held held;
    int fd = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Settled::Gone;
        if (detail) *detail = journal + ": " + std::strerror(errno);
        return Settled::Failed;
    }
    held.fds.push_back(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Settled::Owned;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return Settled::Gone;
    ReplaceJournal j;
    std::string missing;
    Load l = load(read_all(fd), journal, j, &missing);
    if (l == Load::Foreign) {
        // Decisions: a journal this program cannot read (another version's format) is never
        // taken for one cut short: its moves may have been made.  It stays, with its work
        // folders, for the version that wrote it.
        if (detail) *detail = journal;
        return Settled::Foreign;
    }
    if (l == Load::Cut) {
        // Cut short while it was written: no move had been made.
        if (!remove_copies({journal}, held, detail)) return Settled::Failed;
        return Settled::Dropped;
    }
    auto unreachable = [&](const std::string& path) {
        if (detail) *detail = path;
        return Settled::Unreachable;
    };
    if (l == Load::Unreachable) return unreachable(missing);
    std::vector<std::string> locked = tables_of(j);
    if (tables) *tables = locked;
    // Every copy of the journal, locked.
    std::vector<std::string> copies{journal};
    if (is_journal_folder(base(parent(journal)))) {
        for (const auto& d : journal_dirs(j)) {
            std::string c = d + "/" + std::string(kJournalFolder) + "/" + base(journal);
            struct stat cs;
            if (::lstat(c.c_str(), &cs) != 0 || (cs.st_dev == st.st_dev && cs.st_ino == st.st_ino))
                continue;
            int cfd = ::open(c.c_str(), O_RDONLY | O_CLOEXEC);
            if (cfd < 0) continue;
            held.fds.push_back(cfd);
            if (::flock(cfd, LOCK_EX | LOCK_NB) != 0) return Settled::Owned;
            copies.push_back(c);
        }
    }
    if (held_fd >= 0) byte_lock(held_fd, F_UNLCK);
    for (const auto& t : locked) {
        Lock l = lock_table(t, held);
        if (l == Lock::Busy) return Settled::InUse;
        if (l == Lock::Missing) return unreachable(t);
        if (l == Lock::Error) {
            if (detail) *detail = t + ": " + std::strerror(errno);
            return Settled::Failed;
        }
    }
    // Decisions: a move counts as made only when its new file is where the journal puts it and
    // its old one where it was set aside; files the journal names that are not there are never
    // taken for a move made.  A move that looks made and undone (an undo stopped half way) is
    // so only beside a move not made; else the replacement is left with its journal.
    bool complete = true, some_not_made = false;
    std::string doubtful;
    for (const auto& m : j.moves) {
        std::string file;
        switch (step_of(m, file)) {
            case Step::Made:
                break;
            case Step::NotMade:
                complete = false;
                some_not_made = true;
                break;
            case Step::Doubtful:
                complete = false;
                if (doubtful.empty()) doubtful = file;
                break;
            case Step::Lost:
                return unreachable(file);
        }
    }
    if (!complete && !some_not_made) return unreachable(doubtful);
    if (!complete && !undo_moves(j.moves)) {
        if (detail) *detail = "the old files could not be put back";
        return Settled::Failed;
    }
    if (!remove_copies(copies, held, detail)) return Settled::Failed;
    remove_work_folders(j);
    return complete ? Settled::Completed : Settled::Undone;
}

// ---- removing the work files of replacements
// ----------------------------------------------------------------

namespace {

bool g_open_files_stay_hidden = false;

// Whether this process has the file open: a descriptor of it whose path is the file's.
bool open_here(const std::string& path) {
    char dir[PATH_MAX];
    if (!::realpath(parent(path).c_str(), dir)) return false;
    const std::string full = std::string(dir) + "/" + base(path);
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(it->path().c_str(), target, sizeof target - 1);
        if (n > 0 && full == std::string_view(target, size_t(n))) return true;
    }
    return false;
}

}  // namespace

void set_open_files_stay_hidden(bool on) { g_open_files_stay_hidden = on; }

bool remove_work_file(const std::string& path) {
    if (g_open_files_stay_hidden && open_here(path)) {
        // As a share does: the file stays under a hidden name in its folder.
        static unsigned counter = 0;
        char name[64];
        std::snprintf(name, sizeof name, "/.nfs%08x%08x", unsigned(::getpid()), ++counter);
        return ::rename(path.c_str(), (parent(path) + name).c_str()) == 0;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool remove_work_folder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return remove_work_file(path);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    for (const auto& n : names) remove_work_folder(path + "/" + n);
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

// ---- the open hook
// ---------------------------------------------------------------------------------------

int settle_replacements_named(const std::string& host_path, int held_fd) {
    std::string dir = parent(host_path);
    std::vector<std::string> journals = journals_in(dir);
    std::string folder = dir + "/" + std::string(kJournalFolder);
    if (journals.empty()) {
        // Drafts of copies whose writer is gone, then the folder when it is empty.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string n = it->path().string();
            if (n.size() < 4 || n.compare(n.size() - 4, 4, ".new") != 0) continue;
            int fd = ::open(n.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);  // closed before it is removed
            if (abandoned) remove_work_file(n);
        }
        if (::rmdir(folder.c_str()) == 0) sync_dir(dir);
        return 0;
    }
    struct stat here;
    if (::stat(dir.c_str(), &here) != 0) return 0;
    const std::string stem = upper_stem(host_path);
    std::map<std::string, bool> same_dir;
    auto in_here = [&](const std::string& p) {
        std::string d = parent(p);
        auto it = same_dir.find(d);
        if (it != same_dir.end()) return it->second;
        struct stat s;
        bool same =
            ::stat(d.c_str(), &s) == 0 && s.st_dev == here.st_dev && s.st_ino == here.st_ino;
        return same_dir[d] = same;
    };
    std::vector<std::string> named;
    for (const auto& jpath : journals) {
        ReplaceJournal j;
        bool found = false;
        // A copy cut short may name it; one of another version's format names what it names.
        bool relevant = !read_replace_journal(jpath, j, &found);
        // A journal whose folders cannot be found from here counts by the names of its files.
        auto names = [&](const std::string& p) {
            return upper_stem(p) == stem && (!found || in_here(p));
        };
        for (const auto& t : j.tables) relevant = relevant || names(t);
        for (const auto& m : j.moves) relevant = relevant || names(m.final);
        if (relevant) named.push_back(jpath);
    }
    if (named.empty()) return 0;
    for (const auto& jpath : named) {
        std::string detail;
        switch (settle_journal(jpath, held_fd, &detail)) {
            case Settled::Owned:
            case Settled::InUse:
                return -1;
            case Settled::Failed:
                throw Error(ErrCode::Open, "update interrupted: run the update again",
                            host_path + ": " + detail)
                    .with_filename(host_path);
            case Settled::Foreign:
                throw Error(ErrCode::Open, std::string(kForeignJournal), host_path + ": " + jpath)
                    .with_filename(host_path);
            case Settled::Unreachable:
                throw Error(ErrCode::Open, "update interrupted: run the update again",
                            host_path + ": " + detail + " is not where the update's journal (" +
                                jpath + ") names it")
                    .with_filename(host_path);
            default:
                break;
        }
    }
    return 1;
}

int settle_replacement_of_table(std::string_view path) {
    std::string host = resolve_table_path(path);
    return host.empty() ? 0 : settle_replacement_of(host, -1);
}

}  // namespace xb
