// The database conversion: the "[dbase]" section's reader (PRZETW_BAZY), the runner of a list of
// code blocks (PRZETWARZAC), the conversion of one block once or per company directory
// (AKTUALIZUJ_BAZY) and the index orders of a converted table (OPEN_INDEKS).
//
// A block's table pass: open the source tables (from the source directory) and the target
// tables (from the target directory, or from the company directory for those marked PRZEDS),
// build the named index files, test the entry condition, run the table-level blocks, walk the
// records with the record-level blocks; then the tables are closed and the final copies made.
// Index files are built and opened again through the runtime's order functions by name
// (DBCREATEINDEX, ORDLISTCLEAR, ORDLISTADD), so they follow whatever the runtime keeps.
//
// Decisions taken here:
// - A pass never changes a table in place: every table it opens is a work copy beside the table
//   (uaktualn_stage.h), and the tables with their memo and index files are replaced only when
//   the pass succeeded.  A pass that fails (a missing or unopenable table, an error in a line's
//   code, start blocks that yield false, a code block that stops the conversion) leaves every
//   table of that pass as it was; in a per-company run the companies converted before stay
//   converted and the later ones are not touched.
// - The values of a block are reset after its "-" line: a second block of a section starts
//   from the defaults and does not repeat the first block's work.  "STATUS=+PRZEDS" stays on
//   for the later blocks of the section.
// - Final copies run only after a pass that converted (not after a failure, not when the entry
//   condition was false, not when a single run's target table is missing), and a copy that
//   fails fails the block with a message: copying a converted file over a table that was not
//   converted would lose its data.
// - A pass and its final copies are one replacement (uaktualn_stage.h): a stop leaves none of
//   the block's changes or all of them, never a converted table without its index files.
// - After a pass whose entry condition was false, the final copies of index files whose target
//   is missing are made when the table they go with has the form of the table the block copies
//   onto it: the conversion is in place and its follow-up was left undone (by an updater that
//   put the table and its index files in place one by one); they are built from the table.
// - Index files with names of their own that the block copies are tied to a table (by the
//   "index=" line that built them, else the one table the block copies into that directory),
//   locked with it and built again from it.
// - A table another program has open is named so ("Baza jest uzywana przez inny program").  A
//   write that fails anywhere in a conversion (a full disk, a file-size limit: the work copy,
//   the records, memo and index files the pass writes into it, the tables closed after the
//   pass, the final copies, the index files built for the replacement) is named as a failed
//   write of the table's work copy with the system's reason whole, not as a table that could
//   not be opened nor as an error of the script's line; the block fails and nothing of it is
//   replaced.  Tables are named by their host path, with one kind of separator, never by their
//   work file.
// - Every failure of a block shows a message: also a missing source table, a missing target
//   table of a company, and a per-company run without (or with an unopenable) company table.
//   A single run whose target table is missing returns true without converting, as before.
// - An index file named without a directory is kept beside the table it indexes; one named
//   with a directory must name that table's directory.  More than ten index files of one table
//   are all opened again.
// - Paths of the lines must lie inside the update's trees, and company codes inside the company
//   tree; a refusal names the line.
#include <filesystem>
#include <map>
#include <optional>

#include "updkit/clipgenp.h"
#include "updkit/kolor.h"
#include "updkit/rekord.h"
#include "uaktualn.h"
#include "uaktualn_int.h"
#include "uaktualn_stage.h"
#include "uaktualn_swap.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "updkit/xpatch.h"

namespace patch {

namespace fs = std::filesystem;

// ---- running code blocks ------------------------------------------------------------------------

xb::Value PRZETWARZAC(const CodeList& lista) {
    xb::Value last(true);
    for (const auto& c : lista) last = engine::run(c);
    return last;
}

namespace {

// PRZETWARZAC taken as a condition: its value must be logical.
bool truth(const CodeList& lista) {
    xb::Value v = PRZETWARZAC(lista);
    if (v.is_logical()) return v.logical();
    throw engine::ScriptFault(lista.empty() ? ScriptLine{} : lista.back().where,
                              "Blok nie daje wartosci logicznej");
}

}  // namespace

// ---- index orders -------------------------------------------------------------------------------

void OPEN_INDEKS(const std::vector<ConversionBlock::Index>& indexy) {
    std::vector<std::pair<std::string, std::vector<const ConversionBlock::Index*>>> groups;
    for (const auto& d : indexy) {
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& x) { return x.first == d.alias; });
        if (g == groups.end())
            groups.push_back({d.alias, {&d}});
        else
            g->second.push_back(&d);
    }
    for (const auto& [alias, files] : groups) {
        if (files.size() < 2) continue;
        const ScriptLine& where = files.front()->where;
        try {
            xb::select_area(std::string_view(alias));
            CLOSE_IND();
        } catch (const xb::Error& e) {
            throw engine::ScriptFault(where, e);
        }
        for (const auto* d : files) {
            try {
                add_index_file(d->file);
            } catch (const xb::Error& e) {
                throw engine::ScriptFault(d->where, e);
            }
        }
    }
}

// ---- one conversion block -----------------------------------------------------------------------

namespace {

enum class Outcome { Done, Skipped, NoTarget, Failed };

class Pass {
public:
    Pass(ConversionBlock& b, const std::string& src, const std::string& dst,
         const std::string& kat_prz, bool per_company)
        : b_(b), src_(src), dst_(dst), kat_prz_(kat_prz), per_company_(per_company) {}

    Outcome run() {
        try {
            return steps();
        } catch (const engine::ScriptFault& f) {
            if (!failed_write(f.write, f.where)) engine::line_fault(f.where, f.what());
        } catch (const xb::Error& e) {
            if (!failed_write(engine::write_failure(e), b_.end))
                engine::line_fault(b_.end, e.what());
        }
        return Outcome::Failed;
    }

    // Closes the block's tables, sources first, and with all every other table too; false when
    // a table could not be closed (a write it still owed failed), after a message when report.
    // The pass cannot be put in place then.
    bool close(bool all, bool report) {
        std::optional<xb::Error> first;
        for (const auto* list : {&b_.baza_src, &b_.baza_dst})
            for (const auto& t : *list)
                if (int n = xb::area_number(t.alias)) {
                    int before = xb::select_area(n);
                    try {
                        xb::close_area();  // closed also when it raises
                    } catch (const xb::Error& e) {
                        if (!first) first = e;
                    }
                    xb::select_area(before == n ? 1 : before);
                }
        if (all) {
            try {
                xb::close_all_areas();  // every area closed, also when one raises
            } catch (const xb::Error& e) {
                if (!first) first = e;
            }
        }
        if (!first) return true;
        if (report && !failed_write(engine::write_failure(*first), b_.end))
            engine::line_fault(b_.end, first->what());
        return false;
    }

    // Puts the pass in place as one replacement with its final copies into dir: all of them
    // after a conversion, the missing index files of a table converted before after a pass
    // whose entry condition was false.  False after a message; nothing is replaced then.
    bool commit(const std::string& dir, Outcome o) {
        if (!final_copies(dir, o == Outcome::Skipped)) {
            stage_.discard();
            return false;
        }
        engine::ReplaceFailure failed;
        std::vector<std::string> dropped;
        if (stage_.commit(&failed, &dropped)) {
            for (const auto& d : dropped)
                engine::show({"Usunieto plik indeksu, ktorego nie dalo sie odbudowac:",
                              xb::shown_path(d), engine::line_text(b_.end)});
            return true;
        }
        engine::show_replace_failure(failed, b_.end);
        return false;
    }

    // Drops the work copies; the tables stay as they were.
    void discard() { stage_.discard(); }

private:
    Outcome steps() {
        for (const auto& t : b_.baza_src)
            if (!open(t, src_ + t.file, engine::Tree::Either)) return Outcome::Failed;
        for (const auto& t : b_.baza_dst) {
            std::string path = dst_ + (per_company_ && t.in_company ? kat_prz_ : "") + t.file;
            if (!engine::inside(path, engine::Tree::Target, t.where, ".dbf"))
                return Outcome::Failed;
            if (!engine::file_there(xb::resolve_table_path(path))) {
                if (!per_company_) return Outcome::NoTarget;
                engine::line_fault(t.where, "Brak bazy " + path);
                return Outcome::Failed;
            }
            if (!open(t, path, engine::Tree::Target)) return Outcome::Failed;
        }
        if (!build_indexes()) return Outcome::Failed;

        bool pomin = b_.war_we && !engine::holds(*b_.war_we);
        if (pomin) return Outcome::Skipped;
        for (const auto& c : b_.base_blok) engine::run(c);
        if (b_.rek_blok.empty()) return Outcome::Done;

        add_default(b_.rek_pocz, "{|| DBGOTOP(), .T.}");
        add_default(b_.rek_war, "{|| .T.}");
        add_default(b_.rek_przetw, "{|| !EOF()}");
        add_default(b_.rek_mov, "{|| DBSKIP()}");
        add_default(b_.rek_kon, "{|| .T.}");
        bool zwrot = truth(b_.rek_pocz);
        if (zwrot) {
            while (truth(b_.rek_przetw)) {
                if (truth(b_.rek_war)) PRZETWARZAC(b_.rek_blok);
                PRZETWARZAC(b_.rek_mov);
            }
        }
        PRZETWARZAC(b_.rek_kon);
        if (!zwrot) {
            engine::show({"Konwersja baz przerwana przez skrypt (blok rek_pocz).",
                          engine::line_text(b_.rek_pocz.back().where),
                          "Bazy pozostaly bez zmian."});
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // Decisions: a write that fails anywhere in the pass (a work copy's record, memo or index
    // file on a full disk or under a file-size limit) is told as a failed work copy is: the
    // table (not its work file), the file's name with the system's reason whole, and that the
    // table stayed as it was.  False for an error that is no failed write.
    bool failed_write(const engine::WriteFailure& w, const ScriptLine& where) const {
        if (!w.error) return false;
        engine::show_write_failure(table_written(w.file), engine::write_reason(w), where);
        return true;
    }

    // The table whose file a failed write was: the table a work copy's file stands for, the
    // runtime's work files ("ZAKLAD.DBF.<pid>.tmp", "ZAKL_NAZ.cdx.intent") taken for the file
    // they were written for.  An index file of a name of its own belongs to the table its
    // "index=" line built it on, else to the table of the current work area; so does a write
    // of no named file (a sort).
    std::string table_written(const std::string& file) const {
        auto real = [&](const std::string& path) {
            std::string dir = stage_.table_dir_of(path);
            return dir.empty() ? path : dir + "/" + name_of(path);
        };
        std::string current;
        try {
            if (xb::current_area().used()) current = real(xb::current_area().file().path());
        } catch (const xb::Error&) {
        }
        if (current.empty() && !opened_.empty()) current = opened_.begin()->second;
        if (file.find('/') == std::string::npos) return current.empty() ? file : current;
        std::string path = real(engine::written_file(file)), table = engine::table_of(path);
        if (ext_of(path) == ".CDX" && !is_file(table)) {
            const std::string stem = xb::upper_ascii(fs::path(path).stem().string());
            for (const auto& ix : b_.indexy) {
                std::string named = ix.file.substr(ix.file.find_last_of("\\/:") + 1);
                if (xb::upper_ascii(fs::path(named).stem().string()) != stem) continue;
                auto it = opened_.find(xb::upper_ascii(ix.alias));
                if (it != opened_.end()) return it->second;
            }
            if (!current.empty()) return current;
        }
        return table.empty() ? path : table;
    }

    void add_default(CodeList& list, const char* code) {
        if (list.empty()) list.push_back(engine::compile(code, b_.end));
    }

    // Opens a work copy of a table in a new work area under its alias.
    bool open(const ConversionBlock::Table& t, const std::string& path, engine::Tree tree) {
        if (!engine::inside(path, tree, t.where, ".dbf")) return false;
        std::string host = xb::resolve_table_path(path);
        if (!engine::file_there(host)) {
            engine::line_fault(t.where, "Brak bazy " + path);
            return false;
        }
        bool in_use = false, write_failed = false;
        std::string why;
        std::optional<std::string> copy = stage_.stage(host, &why, &in_use, &write_failed);
        bool ok = false;
        if (copy) {
            xb::UseOptions o;
            o.alias = t.alias;
            o.shared = false;
            o.new_area = true;
            try {
                ok = xb::use_table(*copy, o) && xb::area_number(t.alias) != 0;
            } catch (const xb::Error&) {
                ok = false;
            }
        }
        const std::string shown = xb::shown_path(host);
        if (in_use)
            engine::show({"Baza jest uzywana przez inny program: " + shown, engine::kCloseAndRerun,
                          engine::line_text(t.where)});
        else if (write_failed)
            engine::show_write_failure(host, why, t.where);
        else if (!ok)
            engine::show(
                {"Wystapil problem z otwarciem bazy: " + shown, engine::line_text(t.where)});
        if (ok) opened_[xb::upper_ascii(t.alias)] = host;
        return ok;
    }

    // Builds each index file beside the table it indexes and opens them again together.
    bool build_indexes() {
        std::vector<ConversionBlock::Index> built;
        for (const auto& d : b_.indexy) {
            try {
                xb::select_area(std::string_view(d.alias));
            } catch (const xb::Error& e) {
                throw engine::ScriptFault(d.where, e);
            }
            xb::WorkArea& w = xb::current_area();
            if (!w.used()) throw engine::ScriptFault(d.where, "work area not in use");
            std::string table = w.file().path();
            std::string dir = stage_.table_dir_of(table);
            std::string work = fs::path(table).parent_path().string();
            if (dir.empty()) dir = work;  // a table the block did not open: no work copy
            size_t sep = d.file.find_last_of("\\/:");
            std::string name = sep == std::string::npos ? d.file : d.file.substr(sep + 1);
            if (sep != std::string::npos) {
                std::error_code ec;
                fs::path named = fs::weakly_canonical(xb::host_path(d.file.substr(0, sep + 1)), ec);
                fs::path own = fs::weakly_canonical(dir, ec);
                if (named.lexically_normal() != own.lexically_normal() &&
                    named.lexically_normal() != (own / "").lexically_normal()) {
                    engine::line_fault(d.where, "Plik indeksu musi lezec obok swojej bazy");
                    return false;
                }
            }
            ConversionBlock::Index copy = d;
            copy.file = work + "/" + name;
            try {
                DBINDEX(copy.file, d.key);
            } catch (const xb::Error& e) {
                throw engine::ScriptFault(d.where, e);
            }
            built.push_back(std::move(copy));
        }
        OPEN_INDEKS(built);
        return true;
    }

    // The block's final copies into dir, added to the unit; false after a message when one
    // fails or is refused.  follow_up: only the missing index files of a table that has the
    // form of the table the block copies onto it (the conversion was done by an earlier run).
    bool final_copies(const std::string& dir, bool follow_up) {
        struct Copy {
            std::string named, source, final;  // the source as named and as it is now
            ScriptLine where;
            std::string table;  // the table the file goes with ("" for other files)
            bool tied = false;  // an index file of that table with a name of its own
        };
        std::vector<Copy> copies;
        for (const auto& c : b_.kon_copy) {
            // A source the pass made or changed is read from its work copy, which lies in the
            // work folder of a table the pass opened inside the trees.
            std::string now = stage_.current(xb::host_path(c.source));
            bool pending = now != xb::host_path(c.source);
            if (!pending && !engine::file_there(c.source)) continue;
            if (!pending && !engine::inside(c.source, engine::Tree::Either, c.condition.where))
                return false;
            std::string target = dir + c.target;
            if (!engine::holds(c.condition)) continue;
            if (!engine::inside(target, engine::Tree::Target, c.condition.where)) return false;
            std::string host = xb::host_path(target);
            std::string final = engine::existing_or_new(parent_of(host), name_of(host));
            copies.push_back({c.source, now, final, c.condition.where, {}, false});
        }
        for (auto& c : copies) {
            std::string ext = ext_of(c.final);
            if (ext == ".DBF" || ext == ".FPT" || ext == ".DBT") {
                c.table = engine::table_of(c.final);
            } else if (ext == ".CDX") {
                std::string own = engine::table_of(c.final);
                if (is_file(own) || copied_table(copies, own)) {
                    c.table = own;
                } else {
                    c.table = tied_table(copies, c);
                    c.tied = !c.table.empty();
                }
            }
        }
        if (follow_up) {
            copies.erase(std::remove_if(copies.begin(), copies.end(),
                                        [&](const Copy& c) {
                                            return ext_of(c.final) != ".CDX" || c.table.empty() ||
                                                   is_file(c.final) || !converted(copies, c.table);
                                        }),
                         copies.end());
        }
        for (const auto& c : copies)
            if (!c.table.empty() && !stage_.hold(c.table)) {
                engine::show({"Baza jest uzywana przez inny program, plik nie zostal skopiowany:",
                              xb::shown_path(c.final), xb::shown_path(c.table),
                              engine::line_text(c.where)});
                return false;
            }
        for (const auto& c : copies) {
            std::string why;
            std::optional<std::string> staged = stage_.new_file(c.final, &why);
            if (!staged) {
                engine::show({"Blad kopiowania pliku:", xb::shown_path(c.final), why,
                              engine::line_text(c.where)});
                return false;
            }
            int rc = COPYFILE(c.source, *staged, true);
            if (rc != 0 && copy_write_error() != 0) {
                // The copy into the work folder could not be written.
                engine::show_write_failure(c.table.empty() ? c.final : c.table,
                                           engine::write_reason({c.final, copy_write_error()}),
                                           c.where);
                return false;
            }
            if (rc != 0) {
                engine::show_copy_failure(rc, c.final, c.where);
                return false;
            }
            if (c.tied) stage_.tie(c.final, c.table);
        }
        return true;
    }

    template <class Copies>
    static bool copied_table(const Copies& copies, const std::string& dbf) {
        return std::any_of(copies.begin(), copies.end(), [&](const auto& c) {
            return ext_of(c.final) == ".DBF" && same_file_name(c.final, dbf);
        });
    }

    // The table an index file with a name of its own goes with: the table of the alias its
    // "index=" line built it on, by that table's name in the target's directory, else the one
    // table the block copies into that directory; "" when there is none.
    template <class Copies, class Copy>
    std::string tied_table(const Copies& copies, const Copy& c) const {
        std::string dir = parent_of(c.final);
        for (const auto& ix : b_.indexy) {
            if (!built_by(ix, c.named)) continue;
            for (const auto* list : {&b_.baza_src, &b_.baza_dst})
                for (const auto& t : *list)
                    if (xb::upper_ascii(t.alias) == xb::upper_ascii(ix.alias)) {
                        std::string name = t.file.substr(t.file.find_last_of("\\/:") + 1);
                        if (fs::path(name).extension().empty()) name += ".DBF";
                        std::string table = engine::existing_or_new(dir, name);
                        if (is_file(table) || copied_table(copies, table)) return table;
                    }
        }
        std::string only;
        for (const auto& o : copies)
            if (ext_of(o.final) == ".DBF" && parent_of(o.final) == dir) {
                if (!only.empty() && !same_file_name(only, o.final)) return {};
                only = o.final;
            }
        return only;
    }

    // Whether a table of the target has the fields of the table the block copies onto it (or
    // of the table its tied index files were built on): the block's conversion is in place.
    template <class Copies>
    bool converted(const Copies& copies, const std::string& table) const {
        std::string model;
        for (const auto& c : copies)
            if (ext_of(c.final) == ".DBF" && same_file_name(c.final, table)) model = c.source;
        if (model.empty())
            for (const auto& c : copies)
                if (c.tied && same_file_name(c.table, table))
                    for (const auto& ix : b_.indexy) {
                        if (!built_by(ix, c.named)) continue;
                        auto it = opened_.find(xb::upper_ascii(ix.alias));
                        if (it != opened_.end()) model = stage_.current(it->second);
                    }
        if (model.empty() || !is_file(table)) return false;
        auto fields = [](const std::string& path) {
            std::vector<std::string> out;
            try {
                bool refused = false;
                auto f = xb::DbfFile::open(path, true, true, &refused);
                if (f)
                    for (const auto& fi : f->fields())
                        out.push_back(fi.name + " " + fi.type + std::to_string(fi.len) + "." +
                                      std::to_string(fi.dec));
            } catch (const xb::Error&) {
            }
            return out;
        };
        std::vector<std::string> want = fields(model);
        return !want.empty() && fields(stage_.current(table)) == want;
    }

    // Whether the index file a line names (a copy's source) is the one an "index=" line built.
    static bool built_by(const ConversionBlock::Index& ix, const std::string& named) {
        std::string file = ix.file.substr(ix.file.find_last_of("\\/:") + 1);
        return xb::upper_ascii(fs::path(file).stem().string()) ==
               xb::upper_ascii(fs::path(xb::host_path(named)).stem().string());
    }

    static std::string parent_of(const std::string& p) {
        return fs::path(p).parent_path().string();
    }
    static std::string name_of(const std::string& p) { return fs::path(p).filename().string(); }
    static std::string ext_of(const std::string& p) {
        return xb::upper_ascii(fs::path(p).extension().string());
    }
    static bool is_file(const std::string& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec);
    }
    static bool same_file_name(const std::string& a, const std::string& b) {
        return parent_of(a) == parent_of(b) &&
               xb::upper_ascii(name_of(a)) == xb::upper_ascii(name_of(b));
    }

    ConversionBlock& b_;
    const std::string &src_, &dst_, &kat_prz_;
    bool per_company_;
    engine::TableStage stage_;
    std::map<std::string, std::string> opened_;  // alias (upper case) -> host path of its table
};

// The private script variables of one block: empty texts and the target directory.
void declare_block_variables(const std::string& dst) {
    for (const char* n : {"u_zm0", "u_zm1", "u_zm2", "u_zm3", "u_zm4", "u_zm5", "u_zm6", "u_zm7",
                          "u_zm8", "u_zm9", "u_zmA", "u_zmB", "u_zmC", "u_zmD", "u_zmE",
                          "u_zmF"})
        xb::declare_private(n, xb::Value(""));
    xb::declare_private("u_dst_path", xb::Value(dst));
}

bool single_run(ConversionBlock& b, const std::string& src, const std::string& dst) {
    Pass pass(b, src, dst, "", false);
    Outcome o = pass.run();
    if (!pass.close(true, o != Outcome::Failed)) o = Outcome::Failed;
    xb::select_area(1);
    if (o == Outcome::Failed || o == Outcome::NoTarget) {
        pass.discard();
        return o == Outcome::NoTarget;
    }
    return pass.commit(dst, o);
}

void walk_companies(ConversionBlock& b, const std::string& src, const std::string& dst,
                    xb::WorkArea& w, int przeds, bool& result);

bool per_company_run(ConversionBlock& b, const std::string& src, const std::string& dst) {
    std::string path = dst + "PRZEDS.DBF";
    if (!engine::file_there(path)) {
        engine::line_fault(b.end, "Brak bazy firm " + path);
        return false;
    }
    xb::UseOptions o;
    o.alias = "PRZEDS";
    o.shared = false;
    o.new_area = true;
    bool opened = false;
    try {
        opened = xb::use_table(path, o) && xb::area_number("PRZEDS") != 0;
    } catch (const xb::Error&) {
    }
    if (!opened) {
        engine::show({engine::open_problem(path), engine::line_text(b.end)});
        xb::close_all_areas();
        xb::select_area(1);
        return false;
    }
    int przeds = xb::area_number("PRZEDS");
    bool result = true;
    xb::WorkArea& w = xb::area_at(przeds);
    try {
        walk_companies(b, src, dst, w, przeds, result);
    } catch (const xb::Error& e) {
        // The company table itself failed (a script closed or damaged it).
        engine::line_fault(b.end, e.what());
        result = false;
    }
    xb::close_all_areas();
    xb::select_area(1);
    return result;
}

void walk_companies(ConversionBlock& b, const std::string& src, const std::string& dst,
                    xb::WorkArea& w, int przeds, bool& result) {
    for (w.go_top(); !w.eof(); w.skip(1)) {
        if (w.deleted()) continue;
        std::string code = w.get("przeds").as_text();
        if (trim(code).empty()) continue;
        std::string kat_prz = engine::company_dir(code, b.end);
        if (kat_prz.empty()) {
            result = false;
            break;
        }
        if (!engine::file_there(dst + kat_prz + "ZAKLAD.DBF")) continue;
        Pass pass(b, src, dst, kat_prz, true);
        Outcome out = pass.run();
        if (!pass.close(false, out != Outcome::Failed)) out = Outcome::Failed;
        if (out == Outcome::Failed) {
            pass.discard();
            result = false;
            break;
        }
        if (!pass.commit(dst + kat_prz, out)) {
            result = false;
            break;
        }
        xb::select_area(przeds);
    }
}

}  // namespace

bool AKTUALIZUJ_BAZY(ConversionBlock& blok, const std::string& src_path,
                     const std::string& dst_path) {
    xb::Frame frame;
    declare_block_variables(dst_path);
    return blok.czy_przeds ? per_company_run(blok, src_path, dst_path)
                           : single_run(blok, src_path, dst_path);
}

// ---- the section --------------------------------------------------------------------------------

namespace {

bool starts(const std::string& s, std::string_view key) { return s.rfind(key, 0) == 0; }

}  // namespace

bool PRZETW_BAZY(const ScriptLines& dane, const std::string& src_path,
                 const std::string& dst_path) {
    return PRZETW_BAZY(dane, [&](ConversionBlock& b) {
        return AKTUALIZUJ_BAZY(b, src_path, dst_path);
    });
}

bool PRZETW_BAZY(const ScriptLines& dane, const std::function<bool(ConversionBlock&)>& runner) {
    ConversionBlock b;
    bool przeds = false;
    for (const auto& line : dane) {
        std::string t = trim(line.text);
        auto value = [&](std::string_view key) { return trim(t.substr(key.size())); };
        auto code = [&](std::string_view key) -> std::optional<ScriptCode> {
            std::string v = value(key);
            if (v.empty()) return std::nullopt;
            return engine::compile(v, line);
        };
        auto add = [&](CodeList& list, std::string_view key) {
            if (auto c = code(key)) list.push_back(std::move(*c));
        };
        if (starts(xb::upper_ascii(t), "STATUS=+PRZEDS")) {
            przeds = true;
        } else if (starts(t, "src_base=")) {
            std::string v = t.substr(9);
            size_t bar = v.find('|');
            if (bar == std::string::npos) continue;
            ConversionBlock::Table tab{trim(v.substr(0, bar)), trim(v.substr(bar + 1)), false,
                                       line};
            if (!tab.file.empty() && !tab.alias.empty()) b.baza_src.push_back(std::move(tab));
        } else if (starts(t, "dst_base=")) {
            std::string v = t.substr(9);
            size_t bar = v.find('|');
            if (bar == std::string::npos) continue;
            ConversionBlock::Table tab{trim(v.substr(0, bar)), "", false, line};
            std::string rest = trim(v.substr(bar + 1));
            size_t bar2 = rest.find('|');
            if (bar2 == std::string::npos) {
                tab.alias = rest;
            } else {
                tab.alias = trim(rest.substr(0, bar2));
                tab.in_company = xb::upper_ascii(trim(rest.substr(bar2 + 1))) == "PRZEDS";
            }
            if (!tab.file.empty() && !tab.alias.empty()) b.baza_dst.push_back(std::move(tab));
        } else if (starts(t, "index=")) {
            std::string v = t.substr(6);
            size_t bar = v.find('|');
            if (bar == std::string::npos || bar == 0) continue;
            std::string rest = v.substr(bar + 1);
            size_t bar2 = rest.find('|');
            if (bar2 == std::string::npos) continue;
            ConversionBlock::Index ix{trim(v.substr(0, bar)), trim(rest.substr(0, bar2)),
                                      trim(rest.substr(bar2 + 1)), line};
            if (!ix.alias.empty() && !ix.file.empty() && !ix.key.empty())
                b.indexy.push_back(std::move(ix));
        } else if (starts(t, "war_we=")) {
            if (auto c = code("war_we=")) b.war_we = std::move(*c);
        } else if (starts(t, "base_blok=")) {
            add(b.base_blok, "base_blok=");
        } else if (starts(t, "rek_pocz=")) {
            add(b.rek_pocz, "rek_pocz=");
        } else if (starts(t, "rek_war=")) {
            add(b.rek_war, "rek_war=");
        } else if (starts(t, "rek_blok=")) {
            add(b.rek_blok, "rek_blok=");
        } else if (starts(t, "rek_przetw=")) {
            add(b.rek_przetw, "rek_przetw=");
        } else if (starts(t, "rek_mov=")) {
            add(b.rek_mov, "rek_mov=");
        } else if (starts(t, "rek_kon=")) {
            add(b.rek_kon, "rek_kon=");
        } else if (starts(t, "kon_copy=")) {
            std::string v = value("kon_copy=");
            size_t bar = v.find('|');
            if (bar == std::string::npos) continue;
            std::string source = trim(v.substr(0, bar)), rest = v.substr(bar + 1);
            size_t bar2 = rest.find('|');
            std::string target = trim(rest.substr(0, bar2));
            std::string cond = bar2 == std::string::npos ? "{||.t.}" : trim(rest.substr(bar2 + 1));
            if (source.empty() || target.empty()) continue;
            b.kon_copy.push_back({source, target, engine::compile(cond, line)});
        } else if (starts(t, "-")) {
            b.czy_przeds = przeds;
            b.end = line;
            if (!runner(b)) return false;
            b = ConversionBlock{};
        }
    }
    return true;
}

}  // namespace patch
