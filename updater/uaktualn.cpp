// The update engine's core: the script's reader and stored form, the section driver, the
// sandbox a script runs in, and the helpers its sections share (messages naming a line,
// compiling and running a line's code, the checks of paths and company codes).
//
// Decisions taken here:
// - A line ends with LF, and a CR before the LF belongs to the end: a script saved with LF-only
//   line ends reads like one with CR LF, instead of being one long line that runs no section
//   and reports success.  A lone CR stays part of its line.
// - The last line of a file needs no line end: it is cut at its comment and trimmed like every
//   other line.
// - A failing read of the script is not taken for its end: the run stops with a message and the
//   result false, and the section being read is not run.
// - The writer of the stored form ("-koduj") also stops with a console line when its input
//   cannot be read, instead of ending as if the input were complete.
// - "-koduj" given a script in the stored form (its decoded text ends in a matching sum line)
//   writes its plain text back, without the sum line: method 2 is its own inverse, and so is
//   the option, which reads a stored script back for a change.  A file whose decoded text ends
//   in a sum line that does not match is a damaged stored script: it is named as damaged and
//   nothing is written (its "plain text" would hold the damage, and scrambled again the damage
//   would get a sum that matches).  Any other input is taken for a plain script and gets its
//   sum line.
// - Errors of a line's code (compiling or running it) are caught and shown with the line's
//   number and text; the section fails and the update goes on to its end section as for any
//   failed section.  They never end the program.
// - The sandbox: while a script runs, the kit's script trees are the target and the source
//   directory, and the runtime asks the kit's rule about every file name one of its functions
//   called by name receives (DBUSEAREA, DBCREATE, ORDCREATE, __DBCOPY, FOPEN, FERASE, ...), so
//   that no line reaches outside the update's directories through the runtime either.
#include "uaktualn.h"

#include <cstring>
#include <filesystem>
#include <iostream>

#include "updkit/kolor.h"
#include "updkit/szyfruj.h"
#include "uaktualn_int.h"
#include "uaktualn_swap.h"
#include "xb/con/console.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "updkit/xpatch.h"
#include "updkit/zastepcz.h"

namespace patch {

// ---- the reader ---------------------------------------------------------------------------------

bool ScriptReader::fill() {
    if (at_end_) return false;
    std::string block = xb::f_read(handle_, kScriptBlock);
    if (xb::f_error() != 0) {
        failed_ = at_end_ = true;
        return false;
    }
    // A block shorter than a whole one is the last; a whole one may be followed by nothing, which
    // the next read finds.
    if (block.size() < kScriptBlock) at_end_ = true;
    if (block.empty()) return false;
    if (mode_ == 1) block = A_DEKODUJ(block, 2);
    bufor_.erase(0, pos_);
    pos_ = 0;
    bufor_ += block;
    return true;
}

namespace {

// The significant text of a raw line (its end already cut off): cut at ";" and trimmed; nullopt
// for a line left blank.
std::optional<std::string> significant(std::string line) {
    size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) line.erase(semicolon);
    line = trim(line);
    if (line.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    return line;
}

}  // namespace

std::optional<ScriptLine> ScriptReader::next() {
    for (;;) {
        size_t lf = bufor_.find('\n', pos_);
        while (lf == std::string::npos && fill()) lf = bufor_.find('\n', pos_);
        if (failed_) return std::nullopt;
        bool ended = lf != std::string::npos;
        if (!ended) {
            if (pos_ >= bufor_.size()) return std::nullopt;
            lf = bufor_.size();
        }
        std::string line = bufor_.substr(pos_, lf - pos_);
        pos_ = ended ? lf + 1 : lf;
        ++line_;
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        if (auto text = significant(std::move(line))) return ScriptLine{std::move(*text), line_};
    }
}

namespace {

int header_code(const std::string& line) {
    static const char* const headers[] = {"[wer]",   "[copy]",        "[dbase]",
                                          "[koniec]", "[copy_in_src]", "[copy_in_dst]"};
    for (int i = 0; i < 6; ++i)
        if (line == headers[i]) return i + 1;
    return 0;
}

// The first byte that text lines do not hold: a control character other than TAB, LF, FF and
// CR, or an end-of-file mark (26) with anything but more marks after it; npos when none.
size_t not_text_at(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\x1A') --end;
    for (size_t i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 && c != '\t' && c != '\n' && c != '\f' && c != '\r') return i;
    }
    return std::string_view::npos;
}

}  // namespace

ScriptText read_script_text(std::string_view bytes, int mode) {
    ScriptText out;
    std::string plain = mode == 1 ? A_DEKODUJ(bytes, 2) : std::string(bytes);
    if (size_t at = not_text_at(plain); at != std::string_view::npos) {
        out.damage = "bajt " + std::to_string(at + 1) + " nie nalezy do tekstu";
        return out;
    }
    switch (script_sum(plain)) {
        case ScriptSum::Bad: out.damage = "suma kontrolna sie nie zgadza"; return out;
        case ScriptSum::Good: out.summed = true; break;
        case ScriptSum::None: break;
    }
    size_t end = plain.size();
    while (end > 0 && plain[end - 1] == '\x1A') --end;
    std::string_view rest(plain.data(), end);
    int number = 0;
    bool any_header = false;
    while (!rest.empty()) {
        size_t lf = rest.find('\n');
        bool ended = lf != std::string_view::npos;
        std::string line(rest.substr(0, ended ? lf : rest.size()));
        rest.remove_prefix(ended ? lf + 1 : rest.size());
        ++number;
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        auto text = significant(std::move(line));
        if (!text) continue;
        if (int code = header_code(*text)) {
            any_header = true;
            out.sections.push_back({code, {}});
        } else if (!out.sections.empty()) {
            out.sections.back().lines.push_back({std::move(*text), number});
        }
    }
    if (!any_header) {
        out.sections.clear();
        out.damage = "brak sekcji skryptu";
    }
    return out;
}

// ---- the stored form ----------------------------------------------------------------------------

namespace {

// A line on the console: the screen when one is there, else the standard output (the "-koduj"
// run opens no screen).
void console_line(const std::string& text) {
    if (xb::con::backend()) {
        xb::Value v[] = {xb::Value(text)};
        xb::con::qout(v);
    } else {
        std::cout << text << std::endl;
    }
}

}  // namespace

bool KOD_DEKOD(std::string_view, std::string_view plik1, std::string_view plik2) {
    if (trim(plik1).empty() || !xb::file_exists(plik1)) {
        console_line("Brak pliku " + std::string(plik1));
        return false;
    }
    int in = xb::f_open(plik1, xb::FO_READ);
    if (in < 0) {
        console_line("Brak mozliwosci otwarcia pliku " + std::string(plik1));
        return false;
    }
    std::string input;
    bool ok = true;
    for (;;) {
        std::string block = xb::f_read(in, kScriptBlock);
        if (xb::f_error() != 0) {
            console_line("Blad odczytu pliku " + std::string(plik1));
            ok = false;
            break;
        }
        input += block;
        if (block.size() < kScriptBlock) break;
    }
    xb::f_close(in);
    if (!ok) return false;
    // A stored script whose sum line does not match is damaged: its plain text would carry the
    // damage (and scrambled again it would get a sum that matches).
    if (script_sum(A_DEKODUJ(input, 2)) == ScriptSum::Bad) {
        console_line("Plik " + std::string(plik1) +
                     " jest uszkodzony: suma kontrolna sie nie zgadza");
        return false;
    }
    int out = xb::f_create(plik2);
    if (out < 0) {
        console_line("Brak mozliwosci utworzenia pliku " + std::string(plik2));
        return false;
    }
    std::optional<std::string> text = stored_script_text(input);
    std::string output = text ? std::move(*text) : stored_update_script(input);
    long long written = xb::f_write(out, output);
    if (written < (long long)output.size()) {
        console_line("Brak miejsca na dysku");
        ok = false;
    }
    xb::f_close(out);
    return ok;
}

// ---- the driver ---------------------------------------------------------------------------------

namespace {

// Runs the section of the given code; zwrot is the running result.
void run_section(int code, const ScriptLines& dane, const std::string& src,
                 const std::string& dst, bool& zwrot) {
    if (code == 0 || (code != 4 && !zwrot)) return;
    try {
        switch (code) {
            case 1: zwrot = USTAL_WERSJE(dane, dst); break;
            case 2: zwrot = KOPIUJ_PLIKI(dane, src, dst); break;
            case 3: zwrot = PRZETW_BAZY(dane, src, dst); break;
            case 4: KOMUNIKAT(dane, zwrot); break;
            case 5: zwrot = KOPIUJ_PLIKI(dane, src, src); break;
            case 6: zwrot = KOPIUJ_PLIKI(dane, dst, dst); break;
        }
    } catch (const engine::ScriptFault& f) {
        engine::line_fault(f.where, f.what());
        if (code != 4) zwrot = false;
    } catch (const xb::Error& e) {
        engine::show({"Blad aktualizacji:", e.what()});
        if (code != 4) zwrot = false;
    }
}

}  // namespace

bool UAKTUALNIENIE(int we, std::string src_path, std::string dst_path, int co,
                   std::string_view nazwa, const std::function<void()>& work_done) {
    src_path = engine::with_slash(std::move(src_path));
    dst_path = engine::with_slash(std::move(dst_path));
    std::optional<ScriptSandbox> own;
    if (!ScriptSandbox::active()) own.emplace(dst_path, src_path);
    std::string name(nazwa.empty() ? (co == 2 ? "update.ini" : "update.dat") : nazwa);

    bool blocked = false;
    engine::recover_trees({dst_path, src_path}, &blocked);
    if (blocked) return false;
    engine::remove_write_leftovers({dst_path, src_path});

    std::string bytes;
    for (;;) {
        std::string block = xb::f_read(we, kScriptBlock);
        if (xb::f_error() != 0) {
            engine::show({"Blad odczytu skryptu aktualizacji !", name,
                          "Aktualizacja zostala przerwana."});
            return false;
        }
        bytes += block;
        if (block.size() < kScriptBlock) break;
    }
    ScriptText script = read_script_text(bytes, co);
    if (!script.damage.empty()) {
        engine::show({"Plik aktualizacji jest uszkodzony lub pusty:", name, script.damage,
                      "Aktualizacja zostala przerwana."});
        return false;
    }
    // The work is done after the last section other than an end section; the end sections after
    // it only show the closing messages.
    const auto& sections = script.sections;
    size_t work_end = 0;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].code != 4 && !sections[i].lines.empty()) work_end = i + 1;
    // A failed section ends the work as well: only end sections run after it.
    bool zwrot = true, over = false;
    auto work_over = [&] {
        if (over) return;
        over = true;
        if (work_done) work_done();
    };
    for (size_t i = 0; i <= sections.size(); ++i) {
        if (i == work_end) work_over();
        if (i == sections.size()) break;
        const ScriptSection& section = sections[i];
        if (section.lines.empty()) continue;
        bool before = zwrot;
        run_section(section.code, section.lines, src_path, dst_path, zwrot);
        if (before && !zwrot) {
            work_over();
            if (section.code == 1) {
                std::vector<std::string> at = engine::already_at(sections, dst_path);
                if (!at.empty()) engine::show(at);
            }
        }
    }
    return zwrot;
}

// ---- the sandbox --------------------------------------------------------------------------------

namespace {

int g_sandboxes = 0;
std::string g_target, g_source;
xb::PathPolicy g_previous_policy;

void runtime_policy(std::string_view path, xb::PathUse use, const char* fn,
                    std::string_view default_ext) {
    Reach reach = use == xb::PathUse::Read ? Reach::Read : Reach::Write;
    if (!script_may_reach(xb::Value(path), reach, fn, default_ext))
        throw xb::Error(xb::ErrCode::Open, "path outside the update's directories",
                        std::string(fn) + ": " + std::string(path));
}

std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
}

}  // namespace

ScriptSandbox::ScriptSandbox(std::string_view target, std::string_view source) {
    g_target = engine::with_slash(std::string(target));
    g_source = engine::with_slash(std::string(source));
    set_script_trees(g_target, g_source);
    g_previous_policy = xb::set_path_policy(runtime_policy);
    ++g_sandboxes;
}

ScriptSandbox::~ScriptSandbox() {
    --g_sandboxes;
    xb::set_path_policy(std::move(g_previous_policy));
    g_previous_policy = nullptr;
    set_script_trees({}, {});
    g_target.clear();
    g_source.clear();
}

bool ScriptSandbox::active() { return g_sandboxes > 0; }

const std::vector<std::string>& update_messages() { return messages(); }
void clear_update_messages() { messages().clear(); }

// ---- the shared helpers -------------------------------------------------------------------------

namespace engine {

void show(const std::vector<std::string>& lines, int colour) {
    std::string joined;
    for (const auto& l : lines) {
        if (!joined.empty()) joined += " | ";
        joined += l;
    }
    // The message window cuts a line longer than it holds; a path deep in the folders (the
    // table's, the script's) is the line the clerk needs whole, so long lines are wrapped first.
    std::vector<xb::Value> items;
    for (auto& l : patch::wrap_lines(lines, patch::kWindowLine)) items.emplace_back(std::move(l));
    messages().push_back(joined);
    KOM(xb::Value::array(std::move(items)), colour, true);
}

std::string line_text(const ScriptLine& where) {
    return where.number > 0 ? std::to_string(where.number) + ": " + where.text : where.text;
}

void line_fault(const ScriptLine& where, std::string_view problem) {
    std::string head = where.number > 0 ? "Blad w linii " + std::to_string(where.number) +
                                              " skryptu aktualizacji:"
                                        : std::string("Blad w skrypcie aktualizacji:");
    show({head, std::string(problem), line_text(where)});
}

std::string write_reason(const WriteFailure& w) {
    std::string reason = std::strerror(w.error);
    if (w.file.find('/') == std::string::npos) return reason;  // no file's path: sorting, say
    return std::filesystem::path(written_file(w.file)).filename().string() + ": " + reason;
}

void show_write_failure(const std::string& table, const std::string& reason,
                        const ScriptLine& where) {
    show({"Blad zapisu kopii roboczej bazy:", xb::shown_path(table), reason,
          "Baza pozostala bez zmian.", line_text(where)});
}

void show_replace_failure(const ReplaceFailure& f, const ScriptLine& where) {
    if (f.write) {
        show_write_failure(f.tables.empty() ? f.file : f.tables.front(),
                           write_reason({f.file, f.error}), where);
        return;
    }
    std::vector<std::string> lines{"Nie udalo sie zastapic bazy:"};
    for (const auto& t : f.tables) lines.push_back(xb::shown_path(t));
    lines.push_back(f.file.empty() ? "Blad zapisu dziennika aktualizacji: " +
                                         std::string(std::strerror(f.error))
                                   : write_reason({f.file, f.error}));
    lines.push_back("Bazy pozostaly bez zmian.");
    lines.push_back(line_text(where));
    show(lines);
}

void show_copy_failure(int rc, const std::string& target, const ScriptLine& where) {
    std::vector<std::string> lines{"Blad kopiowania pliku (kod " + std::to_string(rc) + "):",
                                   xb::shown_path(xb::host_path(target))};
    if (int err = copy_error()) lines.push_back(std::strerror(err));
    lines.push_back(line_text(where));
    show(lines);
}

ScriptCode compile(std::string_view text, const ScriptLine& where) {
    xb::Value v;
    try {
        v = xb::eval_text(text);
    } catch (const xb::Error& e) {
        throw ScriptFault(where, e.what());
    }
    if (!v.is_block()) throw ScriptFault(where, "Wyrazenie nie jest blokiem kodu");
    return ScriptCode{std::move(v), where};
}

xb::Value run(const ScriptCode& code) {
    try {
        return xb::eval_block(code.block);
    } catch (const xb::Error& e) {
        throw ScriptFault(code.where, e);
    }
}

bool holds(const ScriptCode& code) {
    xb::Value v = run(code);
    if (!v.is_logical()) throw ScriptFault(code.where, "Blok nie daje wartosci logicznej");
    return v.logical();
}

const std::string& target_tree() { return g_target; }
const std::string& source_tree() { return g_source; }

bool inside(const std::string& path, Tree tree, const ScriptLine& where,
            std::string_view default_ext) {
    auto ok = [&](const std::string& p) {
        bool t = path_within(p, g_target), s = path_within(p, g_source);
        return tree == Tree::Target ? t : tree == Tree::Source ? s : (t || s);
    };
    if (ok(path) && (default_ext.empty() || ok(xb::resolve_table_path(path, default_ext))))
        return true;
    show({"Sciezka poza katalogami aktualizacji:", path, line_text(where)});
    return false;
}

bool inside_dir(const std::string& path, const std::string& dir, const ScriptLine& where,
                std::string_view default_ext) {
    if (path_within(path, dir) &&
        (default_ext.empty() || path_within(xb::resolve_table_path(path, default_ext), dir)))
        return true;
    show({"Sciezka poza katalogami aktualizacji:", path, line_text(where)});
    return false;
}

std::string open_problem(const std::string& path) {
    return xb::neterr() ? "Baza jest uzywana przez inny program: " + path
                        : "Wystapil problem z otwarciem bazy: " + path;
}

bool file_there(const std::string& path) {
    size_t name = path.find_last_of("\\/:");
    name = name == std::string::npos ? 0 : name + 1;
    if (name >= path.size() || path.find_first_of("*?", name) != std::string::npos) return false;
    return xb::file_exists(path) && !xb::dir_exists(path);
}

std::string with_slash(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

std::string company_dir(const std::string& code, const ScriptLine& where) {
    std::string name = code;
    for (auto& c : name)
        if (c == ' ') c = '_';
    bool bad = name == "." || name == "..";
    for (unsigned char c : name)
        if (c < 32 || c == '\\' || c == '/' || c == ':') bad = true;
    if (bad) {
        show({"Niedozwolony kod firmy w bazie PRZEDS:", "\"" + code + "\"", line_text(where)});
        return {};
    }
    return "PRZEDS\\" + name + "\\";
}

}  // namespace engine

}  // namespace patch
