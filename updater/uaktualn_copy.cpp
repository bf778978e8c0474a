// The copy sections "[copy]", "[copy_in_src]" and "[copy_in_dst]": one routine copies each
// line's file from the from-directory to the to-directory, or into every company directory of
// the to-directory between "STATUS=+PRZEDS" and "STATUS=-PRZEDS", with attributes, date, time
// and a condition.
//
// Decisions taken here:
// - A copy that fails (a missing target directory, a full disk, a target that cannot be made)
//   stops the section with a message naming the line and the result false, like a missing
//   source: the update does not go on as if the file were installed.
// - Every field of a line is trimmed, so "| 20240101" is the date 20240101 and " NIL" is NIL.
// - A copy reads only inside the update's trees and writes only inside its to-directory: a
//   "*" path elsewhere, a "..", or a company code that would leave the company tree is refused
//   with a message naming the line, and the section fails.
// - In per-company mode a leading "*" of the target is dropped (the target is always the
//   company directory followed by the name); a company whose directory does not exist is passed
//   over, as the database conversion passes over a company directory without its branch table.
// - The company table opened by "STATUS=+PRZEDS" that cannot be opened (another program holds
//   it, or it is damaged) fails the section with the table's open message ("in use by another
//   program" when another program holds it).
// - Consecutive lines that copy onto the files of one table (its .dbf, memo and index files, and
//   an index file without a table of its own copied after them into their directory) are
//   one group: the table is locked as an exclusive open of the runtime locks it, refused while
//   another program has it open (nothing of the group is copied), and its new files are put in
//   place as one replacement (uaktualn_stage.h), with its production index and the index files
//   tied to it built again.  Copying a table's file by itself under a program that has the
//   table open would leave the program writing to the file that was replaced, and losing what
//   it writes.
#include <filesystem>
#include <list>

#include "updkit/kolor.h"
#include "uaktualn.h"
#include "uaktualn_int.h"
#include "uaktualn_stage.h"
#include "uaktualn_swap.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "updkit/xpatch.h"

namespace patch {

namespace {

struct CopyLine {
    std::string source, target;
    std::optional<double> attributes;  // none: not touched
    std::string date, time;
    std::optional<ScriptCode> condition;
};

CopyLine parse(const ScriptLine& line) {
    CopyLine c;
    const std::string& t = line.text;
    size_t bar = t.find('|');
    if (bar == std::string::npos) {
        c.target = trim(t);
        return c;
    }
    c.source = trim(t.substr(0, bar));
    std::string rest = trim(t.substr(bar + 1));
    std::vector<std::string> parts;
    size_t from = 0;
    while (parts.size() < 4) {
        size_t next = rest.find('|', from);
        if (next == std::string::npos) break;
        parts.push_back(trim(rest.substr(from, next - from)));
        from = next + 1;
    }
    parts.push_back(trim(rest.substr(from)));
    c.target = parts[0];
    if (parts.size() > 1) {
        const std::string& a = parts[1];
        std::string up = xb::upper_ascii(a);
        if (up == "BRAK") {
            c.attributes = 0;
        } else if (up != "NIL") {
            double n = 0;
            if (a.find('R') != std::string::npos) n += 1;
            if (a.find('H') != std::string::npos) n += 2;
            if (a.find('S') != std::string::npos) n += 4;
            if (a.find('A') != std::string::npos) n += 32;
            c.attributes = n;
        }
    }
    auto stamp_part = [](const std::string& s) {
        return s.size() == 8 && xb::upper_ascii(s) != "NIL" ? s : std::string();
    };
    if (parts.size() > 2) c.date = stamp_part(parts[2]);
    if (parts.size() > 3) c.time = stamp_part(parts[3]);
    if (!c.time.empty() && c.date.empty()) c.date = xb::dtos(xb::today_jd());
    if (parts.size() > 4 && !parts[4].empty()) c.condition = engine::compile(parts[4], line);
    return c;
}

// One leading "\" dropped; "*" starts a complete path, anything else is taken in dir.
std::string file_in(const std::string& dir, std::string name) {
    if (!name.empty() && name[0] == '\\') name.erase(0, 1);
    if (!name.empty() && name[0] == '*') return name.substr(1);
    return dir + name;
}

// The company table of the to-directory while per-company mode is on.
class CompanyTable {
public:
    ~CompanyTable() { close(); }
    bool open() const { return area_ > 0; }
    // Opens PRZEDS.DBF of dir: false when there is none (the line then goes on as a copy line);
    // a table that cannot be opened raises a ScriptFault.
    bool open(const std::string& dir, const ScriptLine& where) {
        std::string path = dir + "PRZEDS.DBF";
        if (!xb::file_exists(path)) return false;
        xb::UseOptions o;
        o.alias = "PRZEDS";
        o.shared = false;
        o.new_area = true;
        int before = xb::current_area_number();
        bool ok;
        try {
            ok = xb::use_table(path, o);
        } catch (const xb::Error& e) {
            xb::select_area(before);
            throw engine::ScriptFault(where, "Wystapil problem z otwarciem bazy: " + path);
        }
        if (!ok) {
            xb::select_area(before);
            throw engine::ScriptFault(where, engine::open_problem(path));
        }
        area_ = xb::current_area_number();
        xb::select_area(before);
        return true;
    }
    void close() {
        if (area_ <= 0) return;
        int before = xb::select_area(area_);
        xb::close_area();
        xb::select_area(before == area_ ? 1 : before);
        area_ = 0;
    }
    // The company directories (to-directory + "PRZEDS\<code>\") that exist, in record order;
    // nullopt after a message when a code would leave the company tree.
    std::optional<std::vector<std::string>> directories(const std::string& dir,
                                                         const ScriptLine& where) {
        std::vector<std::string> dirs;
        xb::WorkArea& w = xb::area_at(area_);
        for (w.go_top(); !w.eof(); w.skip(1)) {
            if (w.deleted()) continue;
            std::string code = w.get("przeds").as_text();
            if (trim(code).empty()) continue;
            std::string sub = engine::company_dir(code, where);
            if (sub.empty()) return std::nullopt;
            if (!xb::dir_exists(dir + sub)) continue;
            dirs.push_back(dir + sub);
        }
        return dirs;
    }

private:
    int area_ = 0;
};

// One file a line copies: from, to (as the line named them) and its line.
struct OneCopy {
    std::string source, target;
    const CopyLine* line;
    ScriptLine where;
};

// Date, time and attributes of a copied file.
void stamp(const std::string& file, const CopyLine& c) {
    if (!c.date.empty() && !c.time.empty()) E_SETFDATI(file, c.date, c.time);
    if (c.attributes) E_SETFATTR(file, *c.attributes);
}

// The table (upper-case host path of its .dbf) a copy's target belongs to; "" for other files.
std::string table_key(const std::string& target) {
    return xb::upper_ascii(engine::table_of(xb::host_path(target)));
}

// An index file whose base name has no table of its own in its directory.
bool index_apart(const std::string& target) {
    std::string host = xb::host_path(target);
    if (xb::upper_ascii(std::filesystem::path(host).extension().string()) != ".CDX") return false;
    std::error_code ec;
    return !std::filesystem::exists(engine::table_of(host), ec);
}

bool same_dir(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).parent_path() == std::filesystem::path(b).parent_path();
}

// The consecutive lines of a section that copy onto one table (per company: each line's
// targets in the same company order).
class Pending {
public:
    // True when a line with these targets belongs to the copies pending: files of the same
    // table, or an index file without a table of its own copied after a table's files into
    // their directory (the script ties it to that table).
    bool joins(const std::vector<OneCopy>& copies) const {
        if (lines_.empty() || copies.size() != lines_.front().size()) return false;
        for (size_t i = 0; i < copies.size(); ++i) {
            std::string k = table_key(copies[i].target), g = table_key(lines_.front()[i].target);
            if (k.empty() || g.empty()) return false;
            if (k != g && !(index_apart(copies[i].target) && same_dir(k, g))) return false;
        }
        return true;
    }
    void add(std::vector<OneCopy> copies) { lines_.push_back(std::move(copies)); }
    // Makes the pending copies: each directory's files of one table as one replacement, any
    // other file by itself; false after a message when one fails.
    bool flush() {
        std::vector<std::vector<OneCopy>> lines = std::move(lines_);
        lines_.clear();
        if (lines.empty()) return true;
        for (size_t i = 0; i < lines.front().size(); ++i) {
            std::vector<engine::PendingCopy> group;
            for (const auto& l : lines) {
                const OneCopy& c = l[i];
                const CopyLine* line = c.line;
                group.push_back({c.source, c.target, c.where,
                                 [line](const std::string& f) { stamp(f, *line); }});
            }
            if (!engine::copy_group(group)) return false;
        }
        return true;
    }

private:
    std::vector<std::vector<OneCopy>> lines_;
};

}  // namespace

namespace engine {

bool copy_group(const std::vector<PendingCopy>& group) {
    if (group.empty()) return true;
    std::string table = table_of(xb::host_path(group.front().target));
    if (table.empty()) {
        for (const auto& c : group) {
            int rc = COPYFILE(c.source, c.target, true);
            if (rc != 0) {
                show_copy_failure(rc, c.target, c.where);
                return false;
            }
            if (c.after) c.after(xb::host_path(c.target));
        }
        return true;
    }
    TableStage unit;
    if (!unit.hold(table)) {
        show({"Baza jest uzywana przez inny program, plik nie zostal skopiowany:",
              xb::shown_path(xb::host_path(group.front().target)), xb::shown_path(table),
              line_text(group.front().where)});
        return false;
    }
    for (const auto& c : group) {
        std::string target = xb::host_path(c.target), why;
        std::optional<std::string> staged = unit.new_file(target, &why);
        if (!staged) {
            show({"Blad kopiowania pliku:", xb::shown_path(target), why, line_text(c.where)});
            return false;
        }
        int rc = COPYFILE(c.source, *staged, true);
        if (rc != 0) {
            show_copy_failure(rc, target, c.where);
            return false;
        }
        if (c.after) c.after(*staged);
        if (xb::upper_ascii(table_of(target)) != xb::upper_ascii(table))
            unit.tie(existing_or_new(std::filesystem::path(target).parent_path().string(),
                                     std::filesystem::path(target).filename().string()),
                     table);
    }
    ReplaceFailure failed;
    std::vector<std::string> dropped;
    if (!unit.commit(&failed, &dropped)) {
        show_replace_failure(failed, group.front().where);
        return false;
    }
    for (const auto& d : dropped)
        show({"Usunieto plik indeksu, ktorego nie dalo sie odbudowac:", xb::shown_path(d),
              line_text(group.front().where)});
    return true;
}

}  // namespace engine

bool KOPIUJ_PLIKI(const ScriptLines& dane, const std::string& src_path,
                  const std::string& dst_path) {
    CompanyTable przeds;
    Pending pending;
    std::list<CopyLine> parsed;  // the lines of the pending copies
    for (const auto& line : dane) {
        std::string up = xb::upper_ascii(trim(line.text));
        if (up == "STATUS=+PRZEDS" && !przeds.open()) {
            if (!pending.flush()) return false;
            if (przeds.open(dst_path, line)) continue;
        } else if (up == "STATUS=-PRZEDS" && przeds.open()) {
            if (!pending.flush()) return false;
            przeds.close();
            continue;
        }
        parsed.push_back(parse(line));
        const CopyLine& c = parsed.back();
        std::string source = file_in(src_path, c.source);
        std::vector<OneCopy> copies;
        if (!przeds.open()) {
            copies.push_back({source, file_in(dst_path, c.target), &c, line});
        } else {
            std::string name = c.target;
            if (!name.empty() && name[0] == '\\') name.erase(0, 1);
            if (!name.empty() && name[0] == '*') name.erase(0, 1);
            auto dirs = przeds.directories(dst_path, line);
            if (!dirs) return false;
            for (const auto& dir : *dirs) copies.push_back({source, dir + name, &c, line});
        }
        if (!pending.joins(copies) && !pending.flush()) return false;
        if (!engine::file_there(source)) {
            engine::show({"Blad w okresleniu pliku zrodlowego:", source});
            return false;
        }
        if (!engine::inside(source, engine::Tree::Either, line)) return false;
        if (c.condition && !engine::holds(*c.condition)) continue;
        for (const auto& one : copies)
            if (!engine::inside_dir(one.target, dst_path, line)) return false;
        pending.add(std::move(copies));
    }
    return pending.flush();
}

}  // namespace patch
