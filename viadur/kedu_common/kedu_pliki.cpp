// The output files of a declaration run (see kedu_pliki.h).
//
// Decisions:
//  - the lock file "kedu.lck" stays in the folder: removing it at the end would let a station
//    waiting on the old file and one making a new file both think they hold the folder;
//  - the list of steps lies in the lock file, written and synced before the first step and
//    emptied after the last; only the holder of the folder's lock reads or writes it.  Its first
//    line is "#2" (the list's version); then one line per step, naming files by their names in
//    the folder only, so that a run is finished from any station and path: a rename is the
//    staged name, a TAB, the target name, a TAB and the identity of the file it replaces; a
//    removal is "-", a TAB, the name, a TAB and the old file's identity as it was when the clerk
//    agreed to replace it;
//  - an identity is what every station sees the same, whatever its path, device or clock: the
//    file's size and a hash of its content ("<size>:<hash>"), "brak" for no file under the name,
//    "inny" for a folder or anything else that is no plain file.  A rename replaces the file
//    under its target only while it is the one recorded (or takes a free name: nothing is
//    replaced then); a file found there that is not the recorded one stays, and the new
//    document goes under a name of its own beside it ("DRA_1.XML"), which the run report or the
//    message names.  A removal removes only the recorded file.  Files under a name that the
//    question about older files did not list are not the run's to replace: a run that asked
//    records "brak" for them, so that a file put there later stays;
//  - a list of the earlier version (without "#2", its identities device, inode, size and time)
//    is finished conservatively: its renames take free names only (an existing file stays, the
//    new document goes beside it), its removals are not made;
//  - a chosen form that gave no new file loses its old file only when the clerk agreed to
//    replace it ("Tak" at the question about older files), as the question says; without that
//    question (no old file then) nothing is removed;
//  - a staged file is checked before it counts (the schema, the whole transfer file written);
//    the renames and removals of the commit are the only steps that touch the old files.
#include "kedu_common/kedu_pliki.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "fields/funkcje_pom.h"
#include "sources/dane_ub.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"

namespace viadur {

using namespace fx;

namespace {

constexpr const char* kLockName = "kedu.lck";

OutputRun* g_current = nullptr;
std::vector<std::string> g_written;

std::string lines_joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// A name "V" + seven digits + suffix + extension (the extension compared without case).
bool work_name(std::string_view name, std::string_view& base, std::string& ext) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 8) return false;
    if (name[0] != 'V' && name[0] != 'v') return false;
    for (size_t i = 1; i < 8; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    const std::string_view suffix = name.substr(8, dot - 8);
    if (suffix.size() > 1) return false;
    if (suffix.size() == 1) {
        const char c = char(std::toupper(static_cast<unsigned char>(suffix[0])));
        if (c != 'S' && c != 'X' && c != 'P') return false;
    }
    ext.clear();
    for (char c : name.substr(dot + 1)) ext += char(std::toupper(static_cast<unsigned char>(c)));
    base = name.substr(0, dot);
    return ext == "DBF" || ext == "CDX" || ext == "RAP";
}

// The table beside an index file, in the case it has on disk; "" when there is none.
std::string table_of(const std::string& dir, std::string_view base) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() != base.size() + 4) continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; ++i) {
            const char want = i < base.size() ? base[i] : ".DBF"[i - base.size()];
            same = std::toupper(static_cast<unsigned char>(n[i])) ==
                   std::toupper(static_cast<unsigned char>(want));
        }
        if (same) return (dir.empty() ? std::string() : dir + "/") + n;
    }
    return {};
}

constexpr const char* kListVersion = "#2";  // the first line of a list of this version
constexpr const char* kNoFile = "brak";     // the identity of a name without a file
constexpr const char* kNotAFile = "inny";   // ... of a folder or anything but a plain file

// The identity of what lies under a name (see the decisions above); "" when a file cannot be
// read, which is the same as no identity.
std::string identity_of(const std::string& host_path) {
    struct stat st;
    if (::lstat(host_path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kNoFile : std::string();
    if (!S_ISREG(st.st_mode)) return kNotAFile;
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // FNV-1a, 64 bits, over the content.
    uint64_t hash = 14695981039346656037ull, size = 0;
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buf[size_t(i)]) * 1099511628211ull;
        size += uint64_t(n);
    }
    ::close(fd);
    char out[48];
    std::snprintf(out, sizeof out, "%llu:%016llx", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(hash));
    return out;
}

// Whether two identities name the same thing ("" names nothing).
bool same_identity(const std::string& a, const std::string& b) {
    return !a.empty() && a == b;
}

// What became of one step of the list.
struct Settled {
    enum How { Done, Before, Diverted, Kept, Failed } how;
    std::string alt;  // Diverted: the name the new document took
    int err;          // Failed: the errno value
    Settled(How h, std::string a = {}, int e = 0) : how(h), alt(std::move(a)), err(e) {}
};

// The staged file `from` under a name of its own beside its target: "DRA.XML" gives
// "DRA_1.XML", or the first of "DRA_2.XML" ... that is free.
Settled divert(const std::string& host, const std::string& from, const std::string& to_name) {
    const size_t dot = to_name.rfind('.');
    const std::string stem = dot == std::string::npos ? to_name : to_name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : to_name.substr(dot);
    for (int k = 1; k < 1000; ++k) {
        const std::string alt = stem + "_" + std::to_string(k) + ext;
        const int err = xb::rename_new(from, host + alt);
        if (err == 0) return {Settled::Diverted, alt};
        if (err != EEXIST) return {Settled::Failed, {}, err};
    }
    return {Settled::Failed, {}, EEXIST};
}

// A rename step: the staged file onto its target while the file there is the recorded one
// (`expected`) or there is none; another file there stays and the staged one is diverted.
// Before: the staged file is gone (renamed by an earlier pass).
Settled settle_rename(const std::string& host, const std::string& from_name,
                      const std::string& to_name, const std::string& expected) {
    const std::string from = host + from_name, to = host + to_name;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {Settled::Before};
    const std::string now = identity_of(to);
    if (now == kNoFile) {
        const int err = xb::rename_new(from, to);
        if (err == 0) return {Settled::Done};
        if (err != EEXIST) return {Settled::Failed, {}, err};
    } else if (same_identity(now, expected)) {
        if (::rename(from.c_str(), to.c_str()) == 0) return {Settled::Done};
        return {Settled::Failed, {}, errno};
    }
    return divert(host, from, to_name);
}

// A removal step: only the recorded file.  Before: nothing is under the name any more.
Settled settle_removal(const std::string& path, const std::string& expected) {
    const std::string now = identity_of(path);
    if (now == kNoFile) return {Settled::Before};
    if (!same_identity(now, expected)) return {Settled::Kept};
    if (::unlink(path.c_str()) == 0) return {Settled::Done};
    return {Settled::Failed, {}, errno};
}

// The words of a diverted rename: the file under the name stays, the new one took `alt`.
std::string diverted_words(const std::string& name, const std::string& alt) {
    return "plik " + name + " w katalogu nie jest tym, kto`ry mial` byc` zasta`piony: " +
           "pozostal` bez zmian, nowy plik zapisano jako " + alt;
}
std::string kept_words(const std::string& name) {
    return "plik " + name + " w katalogu nie jest tym, kto`ry mial` byc` usunie`ty: " +
           "pozostal` bez zmian";
}

std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        out.push_back(line.substr(at, tab - at));
    out.push_back(line.substr(at));
    return out;
}

// The names a run writes into its folder: the forms' XML files and the transfer file.
constexpr const char* kTargets[] = {"DRA.XML", "RCA.XML", "RSA.XML",  "RPA.XML",
                                    "RZA.XML", "RNA.XML", "ZWUA.XML", "ZIUA.XML",
                                    "ZUA.XML", "ZZA.XML", "ZCNA.XML"};

std::string transfer_name() {
    const xb::Value v = var_or_nil("kdu_file");
    return v.is_text() ? trim(v.text()) : std::string();
}

// Whether a name of the folder is one of a run's outputs (its case as the disk has it).
bool is_output_name(std::string_view name) {
    const std::string up = upper(name);
    for (const char* t : kTargets)
        if (up == t) return true;
    const std::string kdu_file = transfer_name();
    return !kdu_file.empty() && up == upper(xb::host_name(kdu_file));
}

// The words of a run's closing line for a name that was not written: why.
constexpr const char* kNoData = "brak danych do zapisania";

// "usunie`to poprzedni plik RSA.XML", "usunie`to poprzednie pliki RCA.XML, RSA.XML".
std::string removed_words(const std::vector<std::string>& names) {
    return (names.size() == 1 ? "usunie`to poprzedni plik " : "usunie`to poprzednie pliki ") +
           lines_joined(names);
}

}  // namespace

// ---- the run ----------------------------------------------------------------------------------

struct OutputRun::Staged {
    std::string name;
    std::unique_ptr<xb::OwnedTempFile> file;
};

OutputRun::OutputRun() : outer_(g_current) {
    g_current = this;
}

OutputRun::~OutputRun() {
    discard();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    g_current = outer_;
}

bool OutputRun::take_folder() {
    const std::string dir = kedu_output_dir();
    std::string host = dir.empty() ? std::string() : xb::host_path(dir);
    if (!host.empty() && host.back() != '/') host += '/';
    dir_host_ = host;
    const std::string lock = host + kLockName;
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        by_name("KOM3", {xb::Value::array(
                            {xb::Value("Nie mox`na zapisywac` w katalogu " + shown_output_dir() +
                                       " (" + std::strerror(err) + ")."),
                             xb::Value("Deklaracje nie zostal`y zapisane.")})});
        return false;
    }
    if (!xb::take_owner_lock(fd)) {
        ::close(fd);
        by_name("KOM3",
                {xb::Value::array({xb::Value("Do katalogu " + shown_output_dir() +
                                             " zapisuje teraz deklaracje inne stanowisko."),
                                   xb::Value("Spro`buj ponownie po zakon`czeniu tamtego zapisu; "
                                             "nic nie zmieniono.")})});
        return false;
    }
    lock_fd_ = fd;
    // The steps of a run stopped between them: made now, before anything else.
    std::string journal;
    char buf[4096];
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, off_t(journal.size()))) > 0;)
        journal.append(buf, size_t(n));
    if (!journal.empty()) {
        const bool current = journal.compare(0, 3, std::string(kListVersion) + "\n") == 0;
        size_t at = 0;
        std::vector<std::string> done, gone, left, left_old, kept, kept_unknown;
        std::vector<std::pair<std::string, std::string>> diverted;
        while (at < journal.size()) {
            size_t end = journal.find('\n', at);
            if (end == std::string::npos) break;  // a line cut short was never whole: no step
            const std::string line = journal.substr(at, end - at);
            at = end + 1;
            if (line.empty() || line[0] == '#') continue;
            const std::vector<std::string> f = tab_fields(line);
            if (f.size() < 2) continue;
            // Only names of this folder (a damaged list touches nothing elsewhere).
            bool plain = true;
            for (const auto& x : f) plain = plain && x.find('/') == std::string::npos;
            if (!plain || f[1].empty()) continue;
            if (f[0] == "-") {
                // An old file to remove: only an output of this folder, and only while it is the
                // file recorded.  A list of the earlier version removes nothing.
                const std::string& name = f[1];
                if (!is_output_name(name)) continue;
                const std::string path = host + name;
                if (!current) {
                    if (identity_of(path) != kNoFile) kept_unknown.push_back(name);
                    continue;
                }
                const Settled r = settle_removal(path, f.size() > 2 ? f[2] : std::string());
                if (r.how == Settled::Done) gone.push_back(name);
                if (r.how == Settled::Kept) kept.push_back(name);
                if (r.how == Settled::Failed) left_old.push_back(name);
                continue;
            }
            // Only a staged name of its own target.  The identity of an earlier version's list
            // is none: its renames take free names only.
            if (!xb::OwnedTempFile::is_temp_name(f[0], f[1])) continue;
            const Settled r =
                settle_rename(host, f[0], f[1], current && f.size() > 2 ? f[2] : std::string());
            if (r.how == Settled::Done) done.push_back(f[1]);
            if (r.how == Settled::Diverted) diverted.emplace_back(f[1], r.alt);
            if (r.how == Settled::Failed) left.push_back(f[1]);
        }
        xb::sync_dir(host.empty() ? "." : host.substr(0, host.size() - 1));
        if (!left.empty() || !left_old.empty()) {
            // The set stays listed with its staged files until every step can be made: the
            // folder never keeps a mix of old and new files for good.
            std::vector<xb::Value> lines{
                xb::Value("Nie mox`na dokon`czyc` zapisu przerwanego przebiegu w katalogu " +
                          shown_output_dir() + ":")};
            if (!left.empty()) lines.emplace_back("nie zasta`piono " + lines_joined(left) + ".");
            if (!left_old.empty())
                lines.emplace_back("nie usunie`to " + lines_joined(left_old) + ".");
            lines.emplace_back("Deklaracje nie zostal`y zapisane.");
            by_name("KOM3", {xb::Value::array(std::move(lines))});
            ::close(fd);
            lock_fd_ = -1;
            return false;
        }
        if (::ftruncate(fd, 0) == 0) xb::sync_fd(fd);
        if (!done.empty() || !gone.empty() || !diverted.empty() || !kept.empty() ||
            !kept_unknown.empty()) {
            std::vector<xb::Value> lines{
                xb::Value("Przebieg przerwany w trakcie zapisu zostal` dokon`czony:")};
            if (!done.empty()) lines.emplace_back("zapisano " + lines_joined(done) + ".");
            for (const auto& [name, alt] : diverted)
                lines.emplace_back(diverted_words(name, alt) + ".");
            if (!gone.empty()) lines.emplace_back(removed_words(gone) + ".");
            for (const auto& name : kept) lines.emplace_back(kept_words(name) + ".");
            for (const auto& name : kept_unknown)
                lines.emplace_back("plik " + name + " pozostal` bez zmian (lista zapisu " +
                                   "poprzedniej wersji programu).");
            by_name("KOM3", {xb::Value::array(std::move(lines))});
        }
    }
    // Staged files of stopped runs.
    const std::string kdu_file = transfer_name();
    xb::remove_orphans(host.empty() ? "." : host.substr(0, host.size() - 1),
                       [&](std::string_view name) {
                           for (const char* t : kTargets)
                               if (xb::OwnedTempFile::is_temp_name(name, t)) return true;
                           return !kdu_file.empty() &&
                                  xb::OwnedTempFile::is_temp_name(name, kdu_file);
                       });
    remove_orphan_work_files();
    return true;
}

xb::OwnedTempFile* OutputRun::make(const std::string& name) {
    drop(name);
    try {
        auto file = std::make_unique<xb::OwnedTempFile>(xb::host_path(kedu_output_path(name)));
        xb::OwnedTempFile* p = file.get();
        keep(name, std::move(file));
        return p;
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return nullptr;
    }
}

void OutputRun::keep(const std::string& name, std::unique_ptr<xb::OwnedTempFile> file) {
    for (auto& s : files_)
        if (s.name == name) {
            s.file = std::move(file);
            return;
        }
    files_.push_back(Staged{name, std::move(file)});
}

void OutputRun::drop(const std::string& name) {
    for (auto it = files_.begin(); it != files_.end(); ++it)
        if (it->name == name) {
            files_.erase(it);
            return;
        }
}

xb::OwnedTempFile* OutputRun::by_fd(int fd) const {
    for (const auto& s : files_)
        if (s.file && s.file->fd() == fd && fd >= 0) return s.file.get();
    return nullptr;
}

std::vector<std::string> OutputRun::staged() const {
    std::vector<std::string> out;
    for (const auto& s : files_) out.push_back(s.name);
    return out;
}

void OutputRun::fail() {
    failed_ = true;
    fail_run();
}

bool OutputRun::failed() const {
    return failed_ || run_failed();
}

void OutputRun::replace_old(const std::vector<std::string>& names) {
    asked_ = true;
    for (const auto& n : names) {
        const std::string host = xb::host_path(kedu_output_path(n));  // as the disk has it
        const std::string id = identity_of(host);
        if (!id.empty() && id != kNoFile && id != kNotAFile) old_.push_back(Old{n, host, id});
    }
}

void OutputRun::not_written(const std::string& name, const std::string& why) {
    for (const auto& w : why_)
        if (w.first == name) return;
    why_.emplace_back(name, why);
}

std::string OutputRun::why_not_written(const std::string& name) const {
    for (const auto& w : why_)
        if (w.first == name) return w.second;
    return {};
}

std::vector<std::string> OutputRun::commit(const std::function<void(size_t)>& after_step) {
    std::vector<std::string> done;
    removed_.clear();
    left_.clear();
    diverted_.clear();
    // Every staged file whole on disk first; then the list of steps; then the steps.
    for (auto& s : files_)
        if (s.file && !xb::sync_fd(s.file->fd())) {
            report("Nie zapisano pliku " + s.name + ": " + std::strerror(errno) + ".");
            failed_ = true;
            discard();
            return done;
        }
    // The old files agreed to that get no new one, while they are the files agreed to.
    std::vector<Old> remove;
    for (const Old& o : old_) {
        bool staged = false;
        for (const auto& s : files_) staged = staged || (s.file && s.name == o.name);
        if (!staged && same_identity(identity_of(o.host), o.identity)) remove.push_back(o);
    }
    // What each rename replaces: the file the clerk agreed to; after the question, nothing under
    // a name it did not list; without a question, the file there now.
    auto replaces = [&](const Staged& s) {
        for (const Old& o : old_)
            if (o.name == s.name) return o.identity;
        return asked_ ? std::string(kNoFile) : identity_of(s.file->target());
    };
    auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    std::vector<std::string> expected;
    std::string journal = std::string(kListVersion) + "\n";
    for (const auto& s : files_) {
        if (!s.file) continue;
        expected.push_back(replaces(s));
        journal +=
            base(s.file->path()) + "\t" + base(s.file->target()) + "\t" + expected.back() + "\n";
    }
    for (const Old& o : remove) journal += "-\t" + base(o.host) + "\t" + o.identity + "\n";
    if (lock_fd_ >= 0) {
        bool ok = ::ftruncate(lock_fd_, 0) == 0 &&
                  ::pwrite(lock_fd_, journal.data(), journal.size(), 0) == ssize_t(journal.size()) &&
                  xb::sync_fd(lock_fd_);
        if (!ok) {
            report("Nie zapisano pliko`w deklaracji: " + std::string(std::strerror(errno)) + ".");
            if (::ftruncate(lock_fd_, 0) == 0) xb::sync_fd(lock_fd_);
            failed_ = true;
            discard();
            return done;
        }
    }
    if (after_step) after_step(0);
    // Decisions: a step that fails before any was made leaves the old set whole (the staged
    // files go); one that fails after others were made would leave a mix, so every staged file
    // not yet in place stays on disk with the list (and every removal not made stays listed),
    // and the next run into the folder finishes the steps before anything else.
    const std::string dir = dir_host_.empty() ? "." : dir_host_.substr(0, dir_host_.size() - 1);
    size_t steps = 0, at = 0;
    bool stopped = false;
    std::vector<std::string> left_new, left_old;
    for (auto& s : files_) {
        if (!s.file) continue;
        const std::string target = base(s.file->target());
        Settled r = settle_rename(dir_host_, base(s.file->path()), target, expected[at++]);
        if (r.how == Settled::Before) r = {Settled::Failed, {}, ENOENT};
        if (r.how == Settled::Failed) {
            report("Nie zasta`piono pliku " + s.name + ": " + std::strerror(r.err) + ".");
            if (steps == 0) {
                stopped = failed_ = true;
                break;
            }
            s.file->release();  // stays staged, listed for the next run
            left_new.push_back(s.name);
            continue;
        }
        s.file->release();  // in place, or under a name of its own
        if (r.how == Settled::Diverted) {
            std::string line = diverted_words(s.name, r.alt);
            line[0] = 'P';
            report(line + ".");
            diverted_.emplace_back(s.name, r.alt);
        } else {
            done.push_back(s.name);
        }
        ++steps;
        if (after_step) after_step(steps);
    }
    files_.clear();
    if (steps > 0) xb::sync_dir(dir);
    if (!stopped) {
        for (const Old& o : remove) {
            const Settled r = settle_removal(o.host, o.identity);
            if (r.how == Settled::Failed) {
                report("Nie usunie`to pliku " + o.name + ": " + std::strerror(r.err) + ".");
                if (steps == 0) {
                    failed_ = true;
                    break;
                }
                left_old.push_back(o.name);
                continue;
            }
            if (r.how == Settled::Kept) {
                std::string line = kept_words(o.name);
                line[0] = 'P';
                report(line + ".");
            }
            if (r.how == Settled::Done) removed_.push_back(o.name);
            ++steps;
            if (after_step) after_step(steps);
        }
        if (!removed_.empty()) xb::sync_dir(dir);
    }
    if (!left_new.empty() || !left_old.empty()) {
        static const std::string next_run = " przy naste`pnym zapisie deklaracji w tym katalogu.";
        if (!left_new.empty())
            report((left_new.size() == 1 ? "Plik " + left_new[0] + " zostanie zasta`piony"
                                         : "Pliki " + lines_joined(left_new) +
                                               " zostana` zasta`pione") +
                   next_run);
        if (!left_old.empty())
            report((left_old.size() == 1 ? "Poprzedni plik " + left_old[0] + " zostanie usunie`ty"
                                         : "Poprzednie pliki " + lines_joined(left_old) +
                                               " zostana` usunie`te") +
                   next_run);
        left_ = left_new;
        left_.insert(left_.end(), left_old.begin(), left_old.end());
        return done;
    }
    if (lock_fd_ >= 0 && ::ftruncate(lock_fd_, 0) == 0) xb::sync_fd(lock_fd_);
    return done;
}

const std::vector<std::string>& OutputRun::removed() const {
    return removed_;
}

const std::vector<std::string>& OutputRun::left() const {
    return left_;
}

const std::vector<std::pair<std::string, std::string>>& OutputRun::diverted() const {
    return diverted_;
}

void OutputRun::discard() {
    files_.clear();  // each staged file is removed by its destructor
}

OutputRun* current_output_run() {
    return g_current;
}

void fail_output_run() {
    if (g_current) g_current->fail();
    else fail_run();
}

// ---- the end of a run -------------------------------------------------------------------------

std::vector<std::string> existing_outputs(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (xb::file_exists(kedu_output_path(n))) out.push_back(n);
    return out;
}

std::string kept_line(const std::vector<std::string>& names) {
    const std::vector<std::string> kept = existing_outputs(names);
    if (kept.empty()) return {};
    return (kept.size() == 1 ? "Poprzedni plik pozostal` bez zmian: "
                             : "Poprzednie pliki pozostal`y bez zmian: ") +
           lines_joined(kept) + ".";
}

void finish_output_run(OutputRun& run, const std::vector<std::string>& names, bool complete) {
    auto listed = [](const std::vector<std::string>& v, const std::string& n) {
        for (const auto& x : v)
            if (x == n) return true;
        return false;
    };
    std::vector<std::string> done;
    if (complete && !run.failed()) {
        done = run.commit();
        for (const auto& n : done) add_written_file(n);
        for (const auto& d : run.diverted()) {
            done.push_back(d.first);  // told by the commit
            add_written_file(d.second);
        }
    } else {
        run.discard();
    }
    const bool whole = complete && !run.failed();  // also false when the commit made no step
    // Each chosen name not written, once: why, and what became of its old file.
    for (const auto& n : names) {
        if (listed(done, n) || listed(run.left(), n)) continue;
        std::string why = run.why_not_written(n);
        if (why.empty()) why = whole ? kNoData : "zapis deklaracji przerwano";
        std::string line = "Nie zapisano pliku " + n;
        if (listed(run.removed(), n))
            line += ", poprzedni plik usunie`to";
        else if (xb::file_exists(kedu_output_path(n)))
            line += ", poprzedni plik pozostal` bez zmian";
        report(line + ": " + why + ".");
    }
    std::vector<std::string> others;
    for (const auto& r : run.removed())
        if (!listed(names, r)) others.push_back(r);
    if (!others.empty()) report("U" + removed_words(others).substr(1) + ".");
}

void tell_not_written(const std::string& name, const std::string& why) {
    if (OutputRun* run = current_output_run())
        run->not_written(name, why);
    else
        report("Nie zapisano pliku " + name + ": " + why + ".");
}

std::string missing_folder_line(const std::string& dir) {
    static const std::string before = "Kartoteka ", after = " nie istnieje.";
    return before + shown_file_path(dir, 74 - before.size() - after.size()) + after;
}

void tell_cancelled(const std::vector<std::string>& names) {
    std::vector<xb::Value> lines{xb::Value("Rezygnacja - deklaracji nie zapisano.")};
    if (const std::string k = kept_line(names); !k.empty()) lines.emplace_back(k);
    by_name("KOM3", {xb::Value::array(std::move(lines))});
}

const std::vector<std::string>& written_files() {
    return g_written;
}

void clear_written_files() {
    g_written.clear();
}

void add_written_file(const std::string& name) {
    g_written.push_back(name);
}

void report_written_files() {
    const std::string shown = shown_output_dir();
    if (g_written.empty()) {
        report("Nie zapisano x`adnego pliku deklaracji (katalog " + shown + ").");
        return;
    }
    report("Zapisano w katalogu " + shown + ": " + lines_joined(g_written) + ".");
}

// ---- leftovers of stopped processes -----------------------------------------------------------

std::vector<std::string> remove_orphan_work_files() {
    return xb::remove_orphans(".", [](std::string_view name) {
        std::string_view base;
        std::string ext;
        if (!work_name(name, base, ext)) return false;
        if (ext != "CDX") return true;  // the table or report itself: its own lock decides
        // An index file holds no lock of its own: it is a leftover when its table is gone or
        // nobody has the table open.
        const std::string table = table_of("", base);
        return table.empty() || !xb::has_owner(table);
    });
}

}  // namespace viadur
