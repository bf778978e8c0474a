// The version section "[wer]": reads installed values from the suite's memory files into the
// script's variables, runs the section's blocks, tests its condition and, when it holds, writes
// the new values into the memory files.  DOPUBLICA gives a value to one script variable.
//
// Decisions taken here:
// - A memory file that a line names and that does not exist stops the section with a message
//   naming the line: its blocks and its condition do not run on values that were never read
//   (the section's result is false in either case).
// - A memory-file name ending ".mem" names the file with the runtime's extension ".xpf"
//   (FMEMORXPF), as the suite keeps its memory files.
// - Memory files are named relative to the target directory and must lie inside it.
#include <algorithm>
#include <array>

#include "updkit/clipgenp.h"
#include "updkit/kolor.h"
#include "uaktualn.h"
#include "uaktualn_int.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "updkit/xpatch.h"

namespace patch {

namespace {

// The script variables in the order the section declares them (and DOPUBLICA looks for them).
constexpr std::array<const char*, 16> kScriptVars = {
    "u_zm1", "u_zm2", "u_zm3", "u_zm4", "u_zm5", "u_zm6", "u_zm7", "u_zm8",
    "u_zm9", "u_zm0", "u_zmA", "u_zmB", "u_zmC", "u_zmD", "u_zmE", "u_zmF"};

struct Entry {
    std::string variable, file, memvar;
    std::optional<std::string> value;
    ScriptLine where;
};

// A variable line: variable "=" memory file "|" memory variable ["|" new value]; nullopt for
// any other line.
std::optional<Entry> entry_of(const ScriptLine& line) {
    std::string t = trim(line.text);
    size_t eq = t.find('=');
    if (eq == std::string::npos) return std::nullopt;
    size_t bar1 = t.find('|', eq + 1);
    if (bar1 == std::string::npos) return std::nullopt;
    size_t bar2 = t.find('|', bar1 + 1);
    Entry e;
    e.variable = trim(t.substr(0, eq));
    e.file = trim(t.substr(eq + 1, bar1 - eq - 1));
    e.memvar = trim(bar2 == std::string::npos ? t.substr(bar1 + 1)
                                              : t.substr(bar1 + 1, bar2 - bar1 - 1));
    if (bar2 != std::string::npos) {
        std::string v = trim(t.substr(bar2 + 1));
        if (!v.empty()) e.value = v;
    }
    e.where = line;
    if (e.variable.empty() || e.file.empty() || e.memvar.empty()) return std::nullopt;
    return e;
}

}  // namespace

bool DOPUBLICA(std::string_view zmienna, const xb::Value& wartosc) {
    std::string name = xb::upper_ascii(trim(zmienna));
    for (const char* v : kScriptVars)
        if (name == xb::upper_ascii(v)) {
            xb::set_var(v, wartosc);
            return true;
        }
    return false;
}

bool USTAL_WERSJE(const ScriptLines& dane, const std::string& dst_path) {
    for (size_t i = 0; i < 9; ++i) xb::declare_public(kScriptVars[i], xb::Value(""));
    xb::declare_public("u_zm0", xb::Value(""));
    xb::declare_public("u_dst_path", xb::Value(dst_path));
    for (size_t i = 10; i < kScriptVars.size(); ++i)
        xb::declare_public(kScriptVars[i], xb::Value(""));

    std::vector<Entry> tab;
    CodeList blocks;
    std::optional<ScriptCode> condition;
    for (size_t i = 0; i < dane.size(); ++i) {
        const ScriptLine& line = dane[i];
        std::string t = trim(line.text);
        if (t.rfind("warunek", 0) == 0) {
            if (i + 1 == dane.size() && t.size() > 12 && t[7] == '=')
                condition = engine::compile(t.substr(8), line);
            continue;
        }
        if (t.rfind("blok=", 0) == 0) {
            std::string code = trim(t.substr(5));
            if (!code.empty()) blocks.push_back(engine::compile(code, line));
            continue;
        }
        std::optional<Entry> e = entry_of(line);
        if (!e) continue;
        tab.push_back(std::move(*e));
    }

    // The installed values.
    for (auto& e : tab) {
        e.file = dst_path + FMEMORXPF(e.file);
        if (!engine::inside(e.file, engine::Tree::Target, e.where)) return false;
        if (!xb::file_exists(e.file)) {
            engine::line_fault(e.where, "Brak pliku pamieci " + e.file);
            return false;
        }
        xb::Value v;
        try {
            v = READ_MEM(e.file, e.memvar);
        } catch (const xb::Error& err) {
            throw engine::ScriptFault(e.where, err.what());
        }
        DOPUBLICA(e.variable, v);
    }

    for (const auto& b : blocks) engine::run(b);
    if (condition && !engine::holds(*condition)) return false;

    for (const auto& e : tab) {
        if (!e.value) continue;
        try {
            WRITE_MEM(e.file, e.memvar, xb::Value(*e.value));
        } catch (const xb::Error& err) {
            throw engine::ScriptFault(e.where, err.what());
        }
    }
    return true;
}

namespace engine {

std::vector<std::string> already_at(const std::vector<ScriptSection>& sections,
                                    const std::string& dst_path) {
    std::vector<std::string> values;
    for (const auto& section : sections) {
        if (section.code != 1) continue;
        for (const auto& line : section.lines) {
            std::string t = trim(line.text);
            if (t.rfind("warunek", 0) == 0 || t.rfind("blok=", 0) == 0) continue;
            std::optional<Entry> e = entry_of(line);
            if (!e || !e->value) continue;
            std::string file = dst_path + FMEMORXPF(e->file);
            if (!path_within(file, dst_path) || !xb::file_exists(file)) return {};
            std::string installed;
            try {
                installed = trim(READ_MEM(file, e->memvar).as_text());
            } catch (const xb::Error&) {
                return {};
            }
            if (installed != *e->value) return {};
            if (std::find(values.begin(), values.end(), installed) == values.end())
                values.push_back(installed);
        }
    }
    if (values.empty()) return {};
    std::string joined;
    for (const auto& v : values) joined += (joined.empty() ? "" : ", ") + v;
    return {"Instalacja jest juz w wersji " + joined + ".", "Aktualizacja nie jest potrzebna."};
}

}  // namespace engine

}  // namespace patch
