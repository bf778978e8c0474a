// One replacement of tables' files made of several steps (see uaktualn_stage.h).
#include "uaktualn_stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "xb/cdx.h"
#include "xb/error.h"
#include "xb/replace_journal.h"

namespace patch::engine {

namespace {

namespace fs = std::filesystem;

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool is_regular(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string parent(const std::string& p) { return fs::path(p).parent_path().string(); }
std::string name_of(const std::string& p) { return fs::path(p).filename().string(); }

// Two host paths of one file or directory (the same text, or the same file when it exists).
bool same_path(const std::string& a, const std::string& b) {
    if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The file of dir whose name equals name without regard to case, or "".
std::string named(const std::string& dir, const std::string& name) {
    std::string found = existing_or_new(dir, name);
    return is_regular(found) ? found : std::string();
}

// The names of the files of a folder, sorted.
std::vector<std::string> files_in(const std::string& dir) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A borrowed file for the time of an index build: a hard link, else a copy.  0, or the
// system's error number of the copy.
int borrow(const std::string& from, const std::string& to, bool link) {
    std::error_code ec;
    if (link) {
        fs::create_hard_link(from, to, ec);
        if (!ec) return 0;
        ec.clear();
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec.value();  // 0 when copied
}

// Copies a file (its bytes and permissions) over another; 0, or the errno value of the step
// that failed: the write's own reason (a full disk, a file-size limit), which a copy through
// the library's file copy may report as an input/output error.
int copy_bytes(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st = {};
    int err = ::fstat(in, &st) != 0 ? errno : 0;
    int out = err ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!err && out < 0) err = errno;
    char buf[65536];
    while (!err) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        for (ssize_t done = 0; done < n && !err;) {
            ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w > 0)
                done += w;
            else if (w == 0 || errno != EINTR)
                err = w == 0 ? EIO : errno;
        }
    }
    if (!err && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
    if (out >= 0 && ::close(out) != 0 && !err) err = errno;
    ::close(in);
    return err;
}

}  // namespace

TableStage::WorkDir* TableStage::work_dir_for(const std::string& table_dir, std::string* why) {
    for (auto& d : dirs_)
        if (same_path(d.table_dir, table_dir)) return &d;
    std::unique_ptr<WorkFolder> folder = WorkFolder::make(table_dir, why);
    if (!folder) return nullptr;
    std::string work = folder->path();
    dirs_.push_back({table_dir, work, std::move(folder), std::make_unique<ScriptWriteGrant>(work)});
    return &dirs_.back();
}

const TableStage::WorkDir* TableStage::work_dir_of(const std::string& table_dir) const {
    for (const auto& d : dirs_)
        if (same_path(d.table_dir, table_dir)) return &d;
    return nullptr;
}

bool TableStage::held(const std::string& dbf) const {
    return std::any_of(tables_.begin(), tables_.end(), [&](const std::string& t) {
        return same_path(t, dbf) ||
               (parent(t) == parent(dbf) && upper(name_of(t)) == upper(name_of(dbf)));
    });
}

std::optional<std::string> TableStage::stage(const std::string& table, std::string* why,
                                             bool* in_use, bool* write_failed) {
    if (in_use) *in_use = false;
    if (write_failed) *write_failed = false;
    std::unique_ptr<xb::DbfFile> hold;
    try {
        bool refused = false;
        hold = xb::DbfFile::open(table, false, false, &refused);
        if (!hold) {
            if (in_use) *in_use = true;
            if (why) *why = "the table is in use";
            return std::nullopt;
        }
    } catch (const xb::Error& e) {
        if (why) *why = e.what();
        return std::nullopt;
    }
    fs::path p(hold->path());
    std::string dir = p.parent_path().string(), name = p.filename().string();
    WorkDir* w = work_dir_for(dir, why);
    if (!w) {
        if (write_failed) *write_failed = true;
        return std::nullopt;
    }
    // The table, its memo file and its production index (the same base name).
    std::vector<std::string> files{name};
    std::string stem = p.stem().string();
    for (const char* ext : {".fpt", ".dbt", ".cdx"}) {
        std::string f = named(dir, stem + ext);
        if (!f.empty()) files.push_back(name_of(f));
    }
    for (const auto& f : files) {
        if (int err = copy_bytes(dir + "/" + f, w->work_dir + "/" + f)) {
            if (why) *why = f + ": " + std::strerror(err);
            if (write_failed) *write_failed = true;
            return std::nullopt;
        }
    }
    tables_.push_back(hold->path());
    holds_.push_back(std::move(hold));
    copies_.push_back(w->work_dir + "/" + name);
    return copies_.back();
}

bool TableStage::hold(const std::string& dbf) {
    if (held(dbf)) return true;
    auto lock = std::make_unique<TableLock>();
    if (!lock->take(dbf)) return false;
    locks_.push_back(std::move(lock));
    tables_.push_back(dbf);
    return true;
}

std::optional<std::string> TableStage::new_file(const std::string& final, std::string* why) {
    std::string dir = parent(final);
    WorkDir* w = work_dir_for(dir, why);
    if (!w) return std::nullopt;
    return w->work_dir + "/" + name_of(existing_or_new(dir, name_of(final)));
}

std::string TableStage::current(const std::string& path) const {
    std::error_code ec;
    std::string abs = fs::absolute(path, ec).string();
    const WorkDir* w = work_dir_of(parent(abs));
    if (!w) return path;
    std::string pending = named(w->work_dir, name_of(abs));
    return pending.empty() ? path : pending;
}

void TableStage::tie(const std::string& index, const std::string& table) {
    ties_.push_back({index, table});
}

std::string TableStage::table_dir_of(const std::string& staged) const {
    std::string dir = parent(staged);
    for (const auto& d : dirs_)
        if (d.work_dir == dir) return d.table_dir;
    return {};
}

std::string TableStage::table_for(const std::string& final) const {
    for (const auto& t : ties_)
        if (parent(t.first) == parent(final) && upper(name_of(t.first)) == upper(name_of(final)))
            return t.second;
    std::string table = table_of(final);
    return table.empty() ? final : table;
}

bool TableStage::commit(ReplaceFailure* failed, std::vector<std::string>* dropped) {
    // The tables whose index files are built again: those whose .dbf or production index is
    // new, and those with tied index files among the new files.
    struct Build {
        std::string table;
        bool production = false;
        std::vector<std::string> tied;
    };
    std::vector<Build> builds;
    auto build_for = [&](const std::string& table) -> Build& {
        for (auto& b : builds)
            if (same_path(b.table, table)) return b;
        builds.push_back({table, false, {}});
        return builds.back();
    };
    for (const auto& d : dirs_) {
        for (const auto& n : files_in(d.work_dir)) {
            std::string final = d.table_dir + "/" + n;
            std::string ext = upper(fs::path(n).extension().string());
            auto tie = std::find_if(ties_.begin(), ties_.end(), [&](const auto& t) {
                return parent(t.first) == d.table_dir && upper(name_of(t.first)) == upper(n);
            });
            if (tie != ties_.end()) {
                build_for(tie->second).tied.push_back(final);
            } else if (ext == ".DBF") {
                build_for(final).production = true;
            } else if (ext == ".CDX") {
                std::string t = table_of(final);
                if (is_regular(t) || current(t) != t) build_for(t).production = true;
            }
        }
    }
    std::vector<FileMove> removals;
    std::vector<std::string> tables = tables_;
    for (const auto& b : builds) {
        std::string dir = parent(b.table);
        WorkDir* w = work_dir_for(dir, nullptr);
        if (!w) continue;
        std::string dbf_in = w->work_dir + "/" + name_of(b.table);
        std::vector<std::string> borrowed;
        bool dbf_new = is_regular(dbf_in);
        // A copy that cannot be made, or an index that cannot be written (a full disk, a
        // file-size limit), would let an index file in that does not match its table, or none:
        // the unit is not replaced at all.
        // The failure names the table's own file (final), never its file in the work folder.
        auto give_up = [&](const std::string& final, int error) {
            for (const auto& f : borrowed) xb::remove_work_file(f);
            if (failed) *failed = {{b.table}, final, error, true};
            discard();
            return false;
        };
        auto final_of = [&](const std::string& written, const std::string& index) {
            if (written.find('/') == std::string::npos) return index;  // a sort: the index built
            return dir + "/" + name_of(written_file(written));
        };
        if (!dbf_new) {
            // The table stays: its index files are built from it as it is.
            if (!is_regular(b.table)) continue;
            if (int err = borrow(b.table, dbf_in, false)) return give_up(b.table, err);
            borrowed.push_back(dbf_in);
        }
        if (!held(b.table)) tables.push_back(b.table);
        std::string stem = fs::path(b.table).stem().string();
        for (const char* memo : {".fpt", ".dbt"}) {
            std::string m = named(dir, stem + memo);
            if (m.empty()) continue;
            std::string in = w->work_dir + "/" + name_of(m);
            if (!is_regular(in) && borrow(m, in, true) == 0) borrowed.push_back(in);
        }
        auto drop = [&](const std::string& in, const std::string& final) {
            xb::remove_work_file(in);
            if (dropped) dropped->push_back(final);
            if (is_regular(final)) removals.emplace_back("", final, w->work_dir);
        };
        WriteFailure unwritten;
        if (b.production) {
            std::string cdx_final = xb::production_index_path(b.table);
            std::string cdx_in = w->work_dir + "/" + name_of(cdx_final);
            if (!is_regular(cdx_in) && is_regular(cdx_final)) {
                // The index the new table does not bring is built for it and joins the unit.
                if (int err = borrow(cdx_final, cdx_in, false)) return give_up(cdx_final, err);
                if (!dbf_new) borrowed.push_back(cdx_in);
            }
            if (is_regular(cdx_in) && !build_indexes(dbf_in, {}, true, &unwritten)) {
                if (unwritten.error)
                    return give_up(final_of(unwritten.file, cdx_final), unwritten.error);
                drop(cdx_in, cdx_final);
            }
        }
        for (const auto& t : b.tied) {
            std::string in = w->work_dir + "/" + name_of(t);
            if (is_regular(in) && !build_indexes(dbf_in, {in}, false, &unwritten)) {
                if (unwritten.error) return give_up(final_of(unwritten.file, t), unwritten.error);
                drop(in, t);
            }
        }
        for (const auto& f : borrowed) xb::remove_work_file(f);
    }
    std::vector<FileMove> moves = std::move(removals);
    for (const auto& d : dirs_)
        for (const auto& n : files_in(d.work_dir))
            moves.push_back({d.work_dir + "/" + n, d.table_dir + "/" + n});
    bool ok = replace_files(moves, tables, failed);
    if (!ok && failed && !failed->file.empty()) failed->tables = {table_for(failed->file)};
    discard();
    return ok;
}

void TableStage::discard() {
    // The tables held are closed before the work folders go: after a replacement their old
    // files lie there, and a share keeps a removed file that is still open (and its folder).
    holds_.clear();
    locks_.clear();
    for (auto& d : dirs_) {
        d.grant.reset();
        d.folder.reset();  // removes the folder
    }
    dirs_.clear();
    tables_.clear();
    copies_.clear();
    ties_.clear();
}

}  // namespace patch::engine
