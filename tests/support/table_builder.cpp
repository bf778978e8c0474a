/*
 * Makes the folders and small tables the tests work with. temp_root chooses and normalises the
 * base folder, scratch_dir makes a fresh numbered folder under it and gives it to the guards for
 * removal, and test_dir keeps one such folder per test and process. make_table writes a DBF file
 * directly through DbfFile, while table_rows reads one back through a work area of its own.
 * ScratchWorkspace moves the current directory into a scratch folder and moves back and removes
 * the folder when it ends.
 */
#include "table_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_guards.h"
#include "xb/workarea.h"

namespace xbtest {

std::string temp_root() {
    const char* base = std::getenv("XB_TEST_TMP");
    if (!base || !*base) base = std::getenv("TMPDIR");
    // A variable that is set but empty counts as unset, so an empty XB_TEST_TMP falls through to
    // TMPDIR and then to "/tmp".
    const std::string given = base && *base ? base : "/tmp";
    // An absolute path without "." and ".." steps, as the programs show paths.
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(given, ec);
    // When absolute() fails, the given text is kept unchanged. Trailing slashes are then stripped,
    // but "/" itself stays: "/tmp/" becomes "/tmp".
    std::string root = ec ? given : abs.lexically_normal().string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::filesystem::create_directories(root, ec);
    return root;
}

std::string scratch_dir() {
    // The counter is per process and only grows, so successive calls give t<pid>_1, t<pid>_2, and
    // so on.
    static int counter = 0;
    // The process id keeps the names of processes that run at once apart; a folder of that
    // name is a leftover of an ended process that had the same id.
    const std::string dir =
        temp_root() + "/t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::error_code ec;
    // A leftover of that name is cleared first, so that mkdir finds no existing folder and the
    // test starts empty.
    std::filesystem::remove_all(dir, ec);
    if (::mkdir(dir.c_str(), 0777) != 0) throw std::runtime_error("cannot create " + dir);
    remove_when_done(dir);
    return dir;
}

std::string test_dir() {
    static const void* test = nullptr;
    static pid_t owner = 0;
    static std::string dir;
    const void* now = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code ec;
    // A new folder is made at the first call, in another test, in a forked child (whose pid
    // differs, so the folder is registered to the child), or when the old folder was removed.
    if (dir.empty() || now != test || owner != ::getpid() ||
        !std::filesystem::is_directory(dir, ec)) {
        dir = scratch_dir();
        test = now;
        owner = ::getpid();
    }
    return dir;
}

std::string make_table(const std::string& path, const std::vector<xb::FieldSpec>& fields,
                       const std::vector<Row>& rows, const std::vector<size_t>& deleted,
                       uint8_t codepage) {
    xb::DbfFile::create(path, fields, codepage);
    bool refused = false;
    auto f = xb::DbfFile::open(path, false, false, &refused);
    // A null result means the table could not be opened; this is reported as the table being in
    // use.
    if (!f) throw std::runtime_error("table in use: " + path);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<uint8_t> rec = f->blank_record();
        // Cells past the last field are ignored, and a row shorter than the structure leaves the
        // remaining fields blank.
        for (size_t j = 0; j < rows[i].size() && j < f->fields().size(); ++j)
            if (!rows[i][j].is_nil()) xb::store_field(*f, f->fields()[j], rec.data(), rows[i][j]);
        for (size_t d : deleted)
            if (d == i) rec[0] = '*';
        f->append_record(rec.data());
    }
    f->write_header();
    return f->path();
}

std::vector<std::string> table_rows(const std::string& path, const std::vector<std::string>& fields) {
    std::vector<std::string> rows;
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "t_rows";
    o.new_area = true;
    // An empty order list opens the table without its index files.
    o.orders = std::vector<xb::OrderDef>{};
    if (!xb::use_table(path, o)) throw std::runtime_error("table in use: " + path);
    xb::WorkArea& w = xb::current_area();
    for (w.go_top(); !w.eof(); w.skip(1)) {
        if (w.deleted()) continue;
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) {
            xb::Value v = w.get(fields[i]);
            std::string t = v.is_text() ? v.text() : xb::canonical(v);
            // For an all-blank text, find_last_not_of returns npos and npos + 1 wraps to 0, so "
            // " becomes "".
            if (v.is_text()) t.erase(t.find_last_not_of(' ') + 1);
            line += (i ? "|" : "") + t;
        }
        rows.push_back(line);
    }
    xb::close_area();
    return rows;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

xb::Value date(int y, int m, int d) { return xb::Value::date(xb::ymd_to_jd(y, m, d)); }

ScratchWorkspace::ScratchWorkspace()
    : dir_(scratch_dir()), old_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir_);
    frame_ = std::make_unique<xb::Frame>();
}

ScratchWorkspace::~ScratchWorkspace() {
    // Errors are ignored here so the destructor cannot throw. The folder is removed only after the
    // current directory is back at old_.
    frame_.reset();
    xb::close_all_areas();
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace xbtest
