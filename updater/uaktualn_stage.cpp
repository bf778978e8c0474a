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
    std::unique_ptr<WorkFolder> folder = WorkFolder::make(table_dir, why);
    if (!folder) return nullptr;
    std::string work = folder->path();
    dirs_.push_back({table_dir, work, std::move(folder), std::make_unique<ScriptWriteGrant>(work)});
    return &dirs_.back();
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
    copies_.push_back(w->work_dir + "/" + name);
    return copies_.back();
}

std::string TableStage::table_dir_of(const std::string& staged) const {
    std::string dir = fs::path(staged).parent_path().string();
    for (const auto& d : dirs_)
        if (d.work_dir == dir) return d.table_dir;
    return {};
}

bool TableStage::commit(std::string* failed, std::vector<std::string>* dropped) {
    std::vector<FileMove> moves;
    for (const auto& copy : copies_) {
        std::string index = rebuild_production_index(copy);
        if (index.empty()) continue;
        std::string table_dir = table_dir_of(copy);
        std::string final = existing_or_new(table_dir, fs::path(index).filename().string());
        if (dropped) dropped->push_back(final);
        if (is_regular(final))
            moves.emplace_back("", final, fs::path(copy).parent_path().string());
    }
    for (const auto& d : dirs_) {
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d.work_dir, ec))
            if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const auto& n : names)
            moves.push_back({d.work_dir + "/" + n, existing_or_new(d.table_dir, n)});
    }
    bool ok = replace_files(moves, failed);
    discard();
    return ok;
}

void TableStage::discard() {
    for (auto& d : dirs_) {
        d.grant.reset();
        d.folder.reset();  // removes the folder
    }
    dirs_.clear();
    holds_.clear();
    copies_.clear();
}

}  // namespace patch::engine
