// The end of an update: the end section "[koniec]", which runs the script's blocks for success or
// failure and its final blocks, and the time stamp "exe\z_n_a_c_z.nik" of the target.
//
// The time stamp is two lines, each ended by CR LF:
//
//     [Parametry]
//     czas=YYYY-MM-DD HH:MM:SS
//
// Decisions taken here:
// - The program writes the stamp after every run of the script, whatever its result, as soon
//   as its work is over and before the end sections show the closing messages (update.cpp): a
//   stamp records when an update last ran, and a program stopped at a closing message has
//   written it.
// - The file is written whole or not at all (a new file beside it, "z_n_a_c_z.nik.<pid>.tmp"
//   under its writer's owner lock, synced and renamed over the old one), so a full disk or a
//   power cut leaves the previous stamp as it was.
// - Every update run first removes, in the target and the source tree, the temporary files of
//   this system's writers that are gone (a stamp, a memory file, a copied file stopped before
//   its rename): the owner-locked "<file>.<pid>.tmp" beside its file (or the stamp's) and the
//   kit's copies ".~aktual<pid>_<n>.kop" wherever they lie, when nobody holds their lock.  The
//   names are told by the runtime's one rule of every sweep (xb/durable.h: ".tmp" in small
//   letters, a number a process can have here).  No writer of these programs writes any other
//   temporary name: "<file>.~<n>" and "<file>.~<n>_<k>" are clerks' copies ("MAIN.DBF.~2023_12"
//   beside MAIN.DBF) and stay, and so do "ZAKLAD.DBF.123.TMP", "ZAKLAD.DBF.9999999999.tmp" and
//   every other name that only looks like a writer's.
//   Three writers keep a staged "<file>.<pid>.tmp" of their own past their process, for their
//   next run to settle: a declaration run stopped in its final step (the folder's list in its
//   "kedu.lck"), a PPK or NFZ run (its note "V<7 digits>P.!!!" in the installation folder,
//   which names the staged file) and a PPK registration stopped while its file went in place
//   (its journal "PPK_REJ.JRN" beside the company's MAIN, which names the staged file; the
//   file may lie beside a file of its name that appeared meanwhile).  After a stop inside the
//   exchange of two names such a staged name may hold the clerk's own file, and a registration
//   takes its staged file gone for its file sent away, so the sweep leaves the staged files of
//   a folder that holds "kedu.lck" and every staged file that a note in the tree's top folder
//   (where the runs keep their notes: only that folder's notes are read) or a registration's
//   journal in the folders the sweep walks (five deep) names: their own runs settle them.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "uaktualn.h"
#include "uaktualn_int.h"
#include "updkit/kolor.h"
#include "updkit/xpatch.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/path.h"

namespace patch {

void KOMUNIKAT(const ScriptLines& dane, bool czy_ok) {
    std::optional<ScriptCode> ok, blad;
    CodeList blocks;
    for (const auto& line : dane) {
        std::string t = trim(line.text);
        auto code = [&](size_t key) -> std::optional<ScriptCode> {
            std::string text = trim(t.substr(key));
            if (text.empty()) return std::nullopt;  // does nothing and yields true
            return engine::compile(text, line);
        };
        if (t.rfind("ok=", 0) == 0) {
            ok = code(3);
        } else if (t.rfind("blad=", 0) == 0) {
            blad = code(5);
        } else if (t.rfind("blok=", 0) == 0) {
            if (auto c = code(5)) blocks.push_back(std::move(*c));
        }
    }
    const std::optional<ScriptCode>& chosen = czy_ok ? ok : blad;
    if (chosen) engine::run(*chosen);
    for (const auto& b : blocks) engine::run(b);
}

namespace {

std::function<std::tm()>& clock_fn() {
    static std::function<std::tm()> f;
    return f;
}

std::tm now() {
    if (clock_fn()) return clock_fn()();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

void set_update_clock(std::function<std::tm()> clock) { clock_fn() = std::move(clock); }

bool ZNACZ_CZAS(std::string_view kat_docel) { return ZNACZ_CZAS(kat_docel, now()); }

namespace {

constexpr std::string_view kStampName = "z_n_a_c_z.nik";
// The journal of a PPK registration (viadur's PPK register), beside the company's MAIN.
constexpr std::string_view kRegistrationJournal = "PPK_REJ.JRN";

// The target's "exe" directory (a DOS or host path), "" when there is none.
std::string exe_dir(std::string_view kat_docel) {
    std::string exe = engine::with_slash(std::string(kat_docel)) + "exe";
    return xb::dir_exists(exe) ? exe : "";
}

}  // namespace

bool ZNACZ_CZAS(std::string_view kat_docel, const std::tm& czas) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "czas=%04d-%02d-%02d %02d:%02d:%02d",
                  czas.tm_year + 1900, czas.tm_mon + 1, czas.tm_mday, czas.tm_hour, czas.tm_min,
                  czas.tm_sec);
    const std::string text = "[Parametry]\r\n" + std::string(stamp) + "\r\n";
    const std::string head = "Plik znacznik czasu uzupel`nienia: " + std::string(kStampName);
    // The texts stored with backticks are shown as letters, and with the system's reason.
    auto tell = [&](const char* what, int err) {
        engine::show({display_text(head), display_text(what), std::strerror(err)}, 38);
    };
    std::string exe = exe_dir(kat_docel);
    std::unique_ptr<xb::OwnedTempFile> file;
    int err = ENOENT;  // no "exe" directory
    if (!exe.empty()) {
        try {
            file = std::make_unique<xb::OwnedTempFile>(
                xb::host_path(exe + "\\" + std::string(kStampName)));
        } catch (const std::system_error& e) {
            err = e.code().value();
        }
    }
    if (!file) {
        tell("Bl`a`d otwarcia pliku!", err);
        return false;
    }
    err = file->write(text) ? file->commit() : errno != 0 ? errno : EIO;
    if (err != 0) {
        file.reset();  // the temporary file goes with it
        tell("Bl`a`d w trakcie zapisu tablicy linii !", err);
    }
    return err == 0;
}

namespace {

bool digits_only(std::string_view s) {
    if (s.empty() || s.size() > 9) return false;  // more digits than a process number has
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether a name is a temporary name of this system's writers, all of them owner-locked while
// they write: "<file>.<pid>.tmp" (xb::OwnedTempFile: the time stamp, a memory file, an index
// file; the runtime's one rule of every sweep, xb/durable.h) or the kit's copy
// ".~aktual<pid>_<n>.kop", its number a process number too.  *file the name of the file it was
// to replace ("" for the kit's copy, which does not say).
bool temp_writer(std::string_view name, std::string* file) {
    const std::string_view prefix = kCopyPrefix, suffix = kCopySuffix;
    if (name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
        name.substr(name.size() - suffix.size()) == suffix) {
        std::string_view tail =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        size_t under = tail.find('_');
        if (under == std::string_view::npos || !xb::is_process_number(tail.substr(0, under)) ||
            !digits_only(tail.substr(under + 1)))
            return false;
        file->clear();
        return true;
    }
    *file = xb::OwnedTempFile::temp_target(name);
    return !file->empty();
}

// Whether a folder holds a declaration run's lock file "kedu.lck" (any case of the letters).
bool holds_declaration_lock(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (same_name(it->path().filename().string(), "kedu.lck")) return true;
    return ec.value() != 0;  // a folder that cannot be read keeps its files
}

// Whether a name is a PPK or NFZ run's note of its staged file: "V", seven digits, "P.!!!".
bool staged_note_name(std::string_view n) {
    if (n.size() != 13 || (n[0] != 'V' && n[0] != 'v') || (n[8] != 'P' && n[8] != 'p') ||
        n.substr(9) != ".!!!")
        return false;
    return digits_only(n.substr(1, 7));
}

// Appends a file's whole text and a line end to *all; nothing (all reset) when it cannot be read.
void add_text_of(const std::filesystem::path& path, std::optional<std::string>* all) {
    if (!*all) return;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        all->reset();
        return;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) (*all)->append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        all->reset();
    else
        **all += '\n';
}

// The text of every note of a staged PPK or NFZ file in a tree's top folder (the installation,
// where the runs keep them), one after another: a staged file whose name is in it is left to
// the runs.  Nothing when a note cannot be read: then no staged file of the tree is taken.
std::optional<std::string> staged_file_notes(const std::string& dir) {
    namespace fs = std::filesystem;
    std::optional<std::string> all = std::string();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && all; it.increment(ec))
        if (staged_note_name(it->path().filename().string())) add_text_of(it->path(), &all);
    if (ec) return std::nullopt;
    return all;
}

}  // namespace

namespace engine {

void remove_write_leftovers(const std::vector<std::string>& trees) {
    namespace fs = std::filesystem;
    for (const auto& tree : trees) {
        std::string dir = xb::host_path(tree);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::error_code ec;
        if (dir.empty() || !fs::is_directory(dir, ec)) continue;
        // The journals of PPK registrations stopped while their file went in place, in the
        // folders walked: each names its staged file, kept for its own settlement.
        std::optional<std::string> registrations = std::string();
        std::vector<fs::path> gone, staged;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
            end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            std::string name = path.filename().string();
            std::error_code entry;  // an entry that cannot be looked at is passed by
            if (it->is_symlink(entry)) continue;
            if (it->is_directory(entry)) {
                // Work and journal folders are the replacements' (recover_trees).
                if (name.rfind(".~", 0) == 0 || it.depth() >= 5) it.disable_recursion_pending();
                continue;
            }
            if (same_name(name, kRegistrationJournal) && it->is_regular_file(entry)) {
                add_text_of(path, &registrations);
                continue;
            }
            std::string file;
            if (!temp_writer(name, &file) || !it->is_regular_file(entry)) continue;
            // Decisions: a "<file>.<pid>.tmp" counts only beside the file it replaces (or as the
            // stamp's): a clerk's file of such a name elsewhere ("raport.2024.tmp" with no
            // raport, say) is not ours.  The kit's copy has a name of the updater's own and
            // counts wherever it lies (a copy to a file that did not exist has none beside it).
            // Either is a leftover only when nobody holds its owner's lock.
            const bool kit_copy = file.empty();
            if (!kit_copy && !same_name(file, kStampName) &&
                !fs::is_regular_file(path.parent_path() / file, entry))
                continue;
            if (!kit_copy && !same_name(file, kStampName) &&
                holds_declaration_lock(path.parent_path()))
                continue;
            if (xb::has_owner(path.string())) continue;
            (kit_copy || same_name(file, kStampName) ? gone : staged).push_back(path);
        }
        // The runs' notes are read once the staged files were found: a run writes its note
        // before its staged file, so every staged file found is named by a note read now, also
        // one of a run that began (and stopped) during the walk.
        const std::optional<std::string> notes = staged.empty() ? std::nullopt : staged_file_notes(dir);
        for (const auto& p : staged) {
            const std::string name = p.filename().string();
            if (notes && notes->find(name) == std::string::npos && registrations &&
                registrations->find(name) == std::string::npos)
                gone.push_back(p);
        }
        // Each removed while this sweep holds its owner's lock (the one rule, xb/durable.h).
        for (const auto& p : gone)
            if (xb::remove_orphan(p.string())) xb::sync_parent(p.string());
    }
}

}  // namespace engine

}  // namespace patch
