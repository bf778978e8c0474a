// Work copies of the tables of a conversion pass (see uaktualn_stage.h).
#include "uaktualn_stage.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "xb/error.h"

namespace patch::engine {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOld = ".~old";  // an old file set aside in the work directory

bool iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

// The file of dir whose name equals name without regard to case (the one the runtime would
// open), else dir/name.
std::string existing_or_new(const std::string& dir, const std::string& name) {
    std::error_code ec;
    std::vector<std::string> matches;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (iequal(n, name)) matches.push_back(n);
    }
    if (matches.empty()) return dir + "/" + name;
    std::sort(matches.begin(), matches.end());
    return dir + "/" + matches.front();
}

bool is_regular(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

TableStage::WorkDir* TableStage::work_dir_for(const std::string& table_dir, std::string* why) {
    for (auto& d : dirs_)
        if (d.table_dir == table_dir) return &d;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string work = table_dir + "/.~aktual" + std::to_string(::getpid()) + "_" +
                           std::to_string(++counter);
        std::error_code ec;
        if (fs::create_directory(work, ec)) {
            dirs_.push_back({table_dir, work, std::make_unique<ScriptWriteGrant>(work)});
            return &dirs_.back();
        }
        if (ec) {
            if (why) *why = ec.message();
            return nullptr;
        }
    }
    if (why) *why = "no work directory";
    return nullptr;
}

std::optional<std::string> TableStage::stage(const std::string& table, std::string* why) {
    std::unique_ptr<xb::DbfFile> hold;
    try {
        bool refused = false;
        hold = xb::DbfFile::open(table, false, false, &refused);
        if (!hold) {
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
    if (!w) return std::nullopt;
    // The table, its memo file and its production index (the same base name).
    std::vector<std::string> files{name};
    std::string stem = p.stem().string();
    for (const char* ext : {".fpt", ".dbt", ".cdx"}) {
        std::string f = existing_or_new(dir, stem + ext);
        if (is_regular(f)) files.push_back(fs::path(f).filename().string());
    }
    for (const auto& f : files) {
        std::error_code ec;
        fs::copy_file(dir + "/" + f, w->work_dir + "/" + f, fs::copy_options::overwrite_existing,
                      ec);
        if (ec) {
            if (why) *why = f + ": " + ec.message();
            return std::nullopt;
        }
    }
    holds_.push_back(std::move(hold));
    return w->work_dir + "/" + name;
}

std::string TableStage::table_dir_of(const std::string& staged) const {
    std::string dir = fs::path(staged).parent_path().string();
    for (const auto& d : dirs_)
        if (d.work_dir == dir) return d.table_dir;
    return {};
}

bool TableStage::commit(std::string* failed) {
    struct Move {
        std::string staged, final, old;
        bool had_old;
    };
    std::vector<Move> moves;
    for (const auto& d : dirs_) {
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d.work_dir, ec))
            if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            std::string final = existing_or_new(d.table_dir, n);
            moves.push_back({d.work_dir + "/" + n, final,
                             d.work_dir + "/" + fs::path(final).filename().string() + kOld,
                             false});
        }
    }
    size_t done = 0;
    bool ok = true;
    for (; done < moves.size(); ++done) {
        Move& m = moves[done];
        std::error_code ec;
        m.had_old = fs::exists(m.final, ec);
        if (m.had_old) fs::rename(m.final, m.old, ec);
        if (ec) {
            m.had_old = false;
            ok = false;
            break;
        }
        fs::rename(m.staged, m.final, ec);
        if (ec) {
            if (m.had_old) fs::rename(m.old, m.final, ec);
            ok = false;
            break;
        }
    }
    if (!ok) {
        if (failed) *failed = moves[done].final;
        // Every file moved so far goes back to its work directory, every old one to its place.
        while (done-- > 0) {
            Move& m = moves[done];
            std::error_code ec;
            fs::rename(m.final, m.staged, ec);
            if (m.had_old) fs::rename(m.old, m.final, ec);
        }
    }
    discard();
    return ok;
}

void TableStage::discard() {
    for (auto& d : dirs_) {
        std::error_code ec;
        fs::remove_all(d.work_dir, ec);
    }
    dirs_.clear();
    holds_.clear();
}

}  // namespace patch::engine
