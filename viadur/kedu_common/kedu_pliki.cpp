// The output files of a declaration run (see kedu_pliki.h).
//
// Decisions:
//  - the lock file "kedu.lck" stays in the folder: removing it at the end would let a station
//    waiting on the old file and one making a new file both think they hold the folder;
//  - the list of renames lies in the lock file (one line per file: the staged name, a TAB, the
//    target name), written and synced before the first rename and emptied after the last; only
//    the holder of the folder's lock reads or writes it;
//  - a chosen form that gave no new file (nobody with its data) keeps its old file: the run
//    report says so, the clerk decides; nothing is removed without its replacement;
//  - a staged file is checked before it counts (the schema, the whole transfer file written);
//    the renames themselves are the only step that touches the old files.
#include "kedu_common/kedu_pliki.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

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
    // The renames of a run stopped between them: made now, before anything else.
    std::string journal;
    char buf[4096];
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, off_t(journal.size()))) > 0;)
        journal.append(buf, size_t(n));
    if (!journal.empty()) {
        size_t at = 0;
        std::vector<std::string> done, left;
        while (at < journal.size()) {
            size_t end = journal.find('\n', at);
            if (end == std::string::npos) break;  // a line cut short was never whole: no rename
            const std::string line = journal.substr(at, end - at);
            at = end + 1;
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            // Only a staged name of its own target, both in this folder (a damaged list renames
            // nothing else).
            const std::string from_name = line.substr(0, tab), to_name = line.substr(tab + 1);
            if (to_name.empty() || to_name.find('/') != std::string::npos ||
                from_name.find('/') != std::string::npos ||
                !xb::OwnedTempFile::is_temp_name(from_name, to_name))
                continue;
            const std::string from = host + from_name, to = host + to_name;
            struct stat st;
            if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // renamed before
            if (::rename(from.c_str(), to.c_str()) == 0)
                done.push_back(to_name);
            else
                left.push_back(to_name);
        }
        xb::sync_dir(host.empty() ? "." : host.substr(0, host.size() - 1));
        if (!left.empty()) {
            // The set stays listed with its staged files until every rename can be made: the
            // folder never keeps a mix of old and new files for good.
            by_name("KOM3", {xb::Value::array(
                                {xb::Value("Nie mox`na doko`nczyc` zapisu przerwanego przebiegu w katalogu " +
                                           shown_output_dir() + ":"),
                                 xb::Value("nie zasta`piono " + lines_joined(left) + "."),
                                 xb::Value("Deklaracje nie zostal`y zapisane.")})});
            ::close(fd);
            lock_fd_ = -1;
            return false;
        }
        if (::ftruncate(fd, 0) == 0) xb::sync_fd(fd);
        if (!done.empty())
            by_name("KOM3", {xb::Value::array(
                                {xb::Value("Przebieg przerwany w trakcie zapisu zostal` doko`nczony:"),
                                 xb::Value("zapisano " + lines_joined(done) + ".")})});
    }
    // Staged files of stopped runs.
    static const char* const kTargets[] = {"DRA.XML", "RCA.XML",  "RSA.XML", "RPA.XML",
                                           "RZA.XML", "RNA.XML",  "ZWUA.XML", "ZIUA.XML",
                                           "ZUA.XML", "ZZA.XML",  "ZCNA.XML"};
    const xb::Value kdu_file_var = var_or_nil("kdu_file");
    const std::string kdu_file = kdu_file_var.is_text() ? trim(kdu_file_var.text()) : std::string();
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

std::vector<std::string> OutputRun::commit(const std::function<void(size_t)>& after_rename) {
    std::vector<std::string> done;
    // Every staged file whole on disk first; then the list of renames; then the renames.
    for (auto& s : files_)
        if (s.file && !xb::sync_fd(s.file->fd())) {
            report("Nie zapisano pliku " + s.name + ": " + std::strerror(errno) + ".");
            discard();
            return done;
        }
    std::string journal;
    auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    for (const auto& s : files_)
        if (s.file) journal += base(s.file->path()) + "\t" + base(s.file->target()) + "\n";
    if (lock_fd_ >= 0) {
        bool ok = ::ftruncate(lock_fd_, 0) == 0 &&
                  ::pwrite(lock_fd_, journal.data(), journal.size(), 0) == ssize_t(journal.size()) &&
                  xb::sync_fd(lock_fd_);
        if (!ok) {
            report("Nie zapisano plików deklaracji: " + std::string(std::strerror(errno)) + ".");
            if (::ftruncate(lock_fd_, 0) == 0) xb::sync_fd(lock_fd_);
            discard();
            return done;
        }
    }
    if (after_rename) after_rename(0);
    // Decisions: a rename that fails before any was made leaves the old set whole (the staged
    // files go); one that fails after others were made would leave a mix, so every staged file
    // not yet in place stays on disk with the list, and the next run into the folder finishes
    // the renames before anything else.
    std::vector<std::string> left;
    for (auto& s : files_) {
        if (!s.file) continue;
        if (int err = s.file->commit(!done.empty())) {
            report("Nie zasta`piono pliku " + s.name + ": " + std::strerror(err) + ".");
            if (done.empty()) break;
            left.push_back(s.name);
            continue;
        }
        s.file.reset();
        done.push_back(s.name);
        if (after_rename) after_rename(done.size());
    }
    files_.clear();
    if (!left.empty()) {
        report("Pliki " + lines_joined(left) + " zostana` zasta`pione przy naste`pnym zapisie deklaracji w tym "
               "katalogu.");
        return done;
    }
    if (lock_fd_ >= 0 && ::ftruncate(lock_fd_, 0) == 0) xb::sync_fd(lock_fd_);
    return done;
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
    if (!complete || run.failed()) {
        run.discard();
        if (const std::string k = kept_line(names); !k.empty()) report(k);
        return;
    }
    const std::vector<std::string> done = run.commit();
    for (const auto& n : done) add_written_file(n);
    std::vector<std::string> without;
    for (const auto& n : names) {
        bool replaced = false;
        for (const auto& d : done) replaced = replaced || d == n;
        if (!replaced) without.push_back(n);
    }
    if (const std::string k = kept_line(without); !k.empty()) report(k);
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
