// The output files of a declaration run (see kedu_pliki.h).
//
// Decisions:
//  - the lock file "kedu.lck" stays in the folder: removing it at the end would let a station
//    waiting on the old file and one making a new file both think they hold the folder;
//  - the list of steps lies in the lock file, written and synced before the first step and
//    emptied after the last; only the holder of the folder's lock reads or writes it.  Its first
//    line is "#3" (the list's version), its last "#koniec" (a list without it was never whole,
//    and no step of it is made); between them one line per step, naming files by their names
//    in the folder only, so that a run is finished from any station and path: a rename is the
//    staged name, a TAB, the target name, a TAB, the identity of the file it replaces, a TAB and
//    the identity of the new document; a removal is "-", a TAB, the name, a TAB and the old
//    file's identity as it was when the clerk agreed to replace it;
//  - an identity is the runtime's (xb::file_identity), what every station sees the same,
//    whatever its path, device or clock: the file's size and a hash of its content
//    ("<size>:<hash>"), "brak" for no file under the name, "inny" for a folder or anything else
//    that is no plain file;
//  - a document is put in place by the runtime's placement (xb::place_file), as the PPK and NFZ
//    files are: it replaces the file under its target only while that is the recorded one (the
//    two exchanged, what came out looked at) or takes a free name, so that a file that appears
//    under the name at any moment is never replaced; a file found there that is not the
//    recorded one stays, and the new document goes under a name of its own beside it
//    ("DRA_1.XML"), which the run report or the message names.  A removal removes only the
//    recorded file.  Files under a name that the question about older files did not list are
//    not the run's to replace: a run that asked records "brak" for them, so that a file put
//    there later stays;
//  - a rename counts as made only when its new document is under its name (or under a name of
//    its own beside it, which the message names); one whose staged document is gone while the
//    name holds something else can no longer be made: the new set cannot be whole, so nothing
//    more of it is put in place, no old file of the run is removed, and the message names the
//    forms whose new document is missing and the old files that stay.  A stop within a
//    placement (its exchange, or its renames where the file system has none) is settled by the
//    identities: with the new document under the name, the replaced file under the staged name
//    goes and another's goes back under its name; without it, what came out goes back under its
//    name while that is free, else beside it under a name of its own (as no old file goes
//    while the set is not whole, and a staged name is the sweep's); a new document under its
//    side name (xb::placement_side_name) goes back under its staged name;
//  - a file that came out from under a name and cannot go back under it is moved beside it
//    under a name of its own, and the run report or the message names it: it is not the run's
//    document, so the record below does not name it;
//  - a list of version 2 (no identity of the new documents) is finished as one of this version,
//    a rename whose staged file is gone counting as made only where a file other than the
//    replaced one is under the name; a list of the earliest version (without a version line,
//    its identities device, inode, size and time) is finished conservatively: its renames take
//    free names only (an existing file stays, the new document goes beside it), its removals are
//    not made;
//  - a chosen form that gave no new file loses its old file only when the clerk agreed to
//    replace it ("Tak" at the question about older files), as the question says; without that
//    question (no old file then) nothing is removed;
//  - a staged file is checked before it counts (the schema, the whole transfer file written);
//    the renames and removals of the commit are the only steps that touch the old files.
#include "kedu_common/kedu_pliki.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/tabele.h"
#include "fields/funkcje_pom.h"
#include "sources/dane_ub.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"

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

constexpr const char* kListVersion = "#3";   // the first line of a list of this version
constexpr const char* kListVersion2 = "#2";  // ... of the version before it
constexpr const char* kListEnd = "#koniec";  // the last line of a whole list of this version
constexpr const char* kNoFile = xb::kNoFileIdentity;  // the identity of a name without a file

bool plain_file(const std::string& host_path) {
    struct stat st;
    return ::lstat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What became of one step of the list.
struct Settled {
    enum How { Done, Before, Diverted, Kept, Failed, Displaced } how;
    std::string alt;  // Diverted: the name the new document took
    int err;          // Failed, Displaced: the errno value
    std::string moved;  // the name of its own a file that came out from under the name took
    Settled(How h, std::string a = {}, int e = 0) : how(h), alt(std::move(a)), err(e) {}
};

// The names of its own a new document takes beside its target: "DRA.XML" gives "DRA_1.XML",
// "DRA_2.XML" ... (the runtime's names beside a file, as a placement gives them).
std::string own_name(const std::string& to_name, int k) {
    return xb::own_beside_name(to_name, k);
}
constexpr int kOwnNames = 1000;

// The file under `from` to the first free name of its own beside the target `to_name` (`alt`):
// 0, or the errno value (EEXIST when every name is taken).
int to_own_name(const std::string& host, const std::string& from, const std::string& to_name,
                std::string& alt) {
    std::string taken;
    const int err = xb::to_first_free_name(
        1, kOwnNames - 1, [&](int k) { return host + own_name(to_name, k); },
        [&](const std::string& to) { return xb::rename_new(from, to); }, &taken);
    alt = err == 0 ? taken.substr(host.size()) : std::string();
    return err;
}

// The staged file `from` under a name of its own beside its target.
Settled divert(const std::string& host, const std::string& from, const std::string& to_name) {
    std::string alt;
    const int err = to_own_name(host, from, to_name, alt);
    return err == 0 ? Settled{Settled::Diverted, alt} : Settled{Settled::Failed, {}, err};
}

// A file that came out from under a name in a placement (under the staged name `from` now) and
// cannot go back under it: beside it under a name of its own; that name, or "" when it could not
// be moved.
std::string move_beside(const std::string& host, const std::string& from,
                        const std::string& to_name) {
    std::string alt;
    to_own_name(host, from, to_name, alt);
    return alt;
}

// The name of its own beside the target that holds the new document (`fresh`); "" for none.
std::string diverted_before(const std::string& host, const std::string& to_name,
                            const std::string& fresh) {
    const size_t colon = fresh.find(':');
    if (colon == std::string::npos) return {};
    for (int k = 1; k < kOwnNames; ++k) {
        const std::string alt = own_name(to_name, k);
        struct stat st;
        if (::lstat((host + alt).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (std::to_string(st.st_size) != fresh.substr(0, colon)) continue;  // no hash needed
        if (xb::same_identity(xb::file_identity(host + alt), fresh)) return alt;
    }
    return {};
}

// A rename step: the staged file onto its target by the runtime's placement, which replaces
// only the recorded file (`expected`) and takes a free name otherwise; another file there
// stays and the staged one is diverted.
// A file that came out from under the name and could not go back goes beside it under a name of
// its own (Settled::moved, told by the caller).
Settled settle_rename(const std::string& host, const std::string& from_name,
                      const std::string& to_name, const std::string& expected) {
    const std::string from = host + from_name;
    const xb::Placement p = xb::place_file(from, host + to_name, expected);
    Settled r = p.err == 0        ? Settled{Settled::Done}
                : p.displaced     ? Settled{Settled::Displaced, {}, p.err}
                : p.err != EEXIST ? Settled{Settled::Failed, {}, p.err}
                                  : divert(host, from, to_name);
    if (!p.aside.empty()) r.moved = p.aside.substr(p.aside.rfind('/') + 1);
    return r;
}

// A removal step: only the recorded file.  Before: nothing is under the name any more.
Settled settle_removal(const std::string& path, const std::string& expected) {
    const std::string now = xb::file_identity(path);
    if (now == kNoFile) return {Settled::Before};
    if (!xb::same_identity(now, expected)) return {Settled::Kept};
    if (::unlink(path.c_str()) == 0) return {Settled::Done};
    return {Settled::Failed, {}, errno};
}

// The words of a diverted rename: the file under the name stays, the new one took `alt`.
std::string diverted_words(const std::string& name, const std::string& alt) {
    return "plik " + name + " w katalogu nie jest tym, kto`ry mial` byc` zasta`piony: " +
           "pozostal` bez zmian, nowy plik zapisano jako " + alt;
}
// The words of a file that came out from under a name and went beside it; `stopped`: by the
// placement of a run that was stopped.
std::string moved_words(const std::string& name, const std::string& alt, bool stopped) {
    return "plik przeniesiony spod nazwy " + name +
           (stopped ? " przez przerwany zapis" : " w trakcie zapisu") + " zapisano jako " + alt;
}
std::string kept_words(const std::string& name) {
    return "plik " + name + " w katalogu nie jest tym, kto`ry mial` byc` usunie`ty: " +
           "pozostal` bez zmian";
}

// The names a run writes into its folder: the forms' XML files and the transfer file.
constexpr const char* kTargets[] = {"DRA.XML", "RCA.XML", "RSA.XML",  "RPA.XML",
                                    "RZA.XML", "RNA.XML", "ZWUA.XML", "ZIUA.XML",
                                    "ZUA.XML", "ZZA.XML", "ZCNA.XML"};

std::string transfer_name() {
    const xb::Value v = var_or_nil("kdu_file");
    return v.is_text() ? trim(v.text()) : std::string();
}

// Whether a name of the folder is one of a run's outputs (its case as the disk has it).
bool is_output_name(std::string_view name) {
    const std::string up = upper(name);
    for (const char* t : kTargets)
        if (up == t) return true;
    const std::string kdu_file = transfer_name();
    return !kdu_file.empty() && up == upper(xb::host_name(kdu_file));
}

// Whether a name of the folder is one of the names of its own a run's output takes beside it
// ("DRA_1.XML", "kedu_2.kdu").
bool is_own_output_name(std::string_view name) {
    const size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
    const size_t mark = stem.rfind('_');
    if (mark == std::string_view::npos || mark + 1 >= stem.size()) return false;
    for (char c : stem.substr(mark + 1))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return is_output_name(std::string(stem.substr(0, mark)) + std::string(ext));
}

// What a file of the folder holds (the list in the lock file, the record below).
std::string read_list(int fd) {
    std::string list;
    char buf[4096];
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, off_t(list.size()))) > 0;)
        list.append(buf, size_t(n));
    return list;
}

// ---- the documents written under a name of their own
//
// Decisions:
//  - a document the run put beside its form's file under a name of its own ("DRA_1.XML") is
//    that form's file as well for the later runs: the question about older files lists it
//    after the form's file, "Tak" removes it with the other old files of the chosen forms (the
//    form's new document replaces the form's file only), and the run report names it;
//  - the run knows such a document by its own record in the folder, "kedu.wls", not by its
//    name: a clerk's file of such a name, or the document changed since (its identity no
//    longer the recorded one), is never the run's.  The record's first line is "#1", then one
//    line per document: its name, a TAB, the form's file name, a TAB, its identity;
//  - the record is written by the holder of the folder's lock only, whole (a temporary file
//    renamed over it), before the list of steps is emptied, so that a stop leaves the list,
//    whose next settling writes the record again; a record that cannot be written leaves the
//    documents to the clerk (nothing is removed that the record does not name).
constexpr const char* kOwnRecord = "kedu.wls";
constexpr const char* kOwnVersion = "#1";

struct OwnDoc {
    std::string name, target, identity;  // the document, the form's file, its identity
};

std::vector<OwnDoc> read_own(const std::string& host) {
    std::vector<OwnDoc> docs;
    const int fd = ::open((host + kOwnRecord).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return docs;
    const std::string text = read_list(fd);
    ::close(fd);
    const std::string head = std::string(kOwnVersion) + "\n";
    if (text.compare(0, head.size(), head) != 0) return docs;  // another version: none known
    for (size_t at = head.size(), end; (end = text.find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::vector<std::string> f = xb::split_at(text.substr(at, end - at), '\t');
        if (f.size() != 3 || f[0].find('/') != std::string::npos ||
            f[1].find('/') != std::string::npos || !is_output_name(f[1]) ||
            !is_own_output_name(f[0]) || f[2].find(':') == std::string::npos)
            continue;
        docs.push_back(OwnDoc{f[0], f[1], f[2]});
    }
    return docs;
}

// The output folder as a host path ending in "/" ("" for the current folder), as the record is
// read there.
std::string output_dir_host() {
    const std::string dir = kedu_output_dir();
    std::string host = dir.empty() ? std::string() : xb::host_path(dir);
    if (!host.empty() && host.back() != '/') host += '/';
    return host;
}

// Writes the record anew: the documents it names that are still as written, and `added`.
void note_own(const std::string& host, const std::vector<OwnDoc>& added) {
    std::vector<OwnDoc> docs;
    for (const OwnDoc& d : read_own(host)) {
        bool again = false;
        for (const OwnDoc& a : added) again = again || upper(a.name) == upper(d.name);
        if (!again && xb::same_identity(xb::file_identity(host + d.name), d.identity)) docs.push_back(d);
    }
    docs.insert(docs.end(), added.begin(), added.end());
    const std::string path = host + kOwnRecord;
    const std::string dir = host.empty() ? "." : host.substr(0, host.size() - 1);
    if (docs.empty()) {
        if (::unlink(path.c_str()) == 0) xb::sync_dir(dir);
        return;
    }
    std::string text = std::string(kOwnVersion) + "\n";
    for (const OwnDoc& d : docs) text += d.name + "\t" + d.target + "\t" + d.identity + "\n";
    try {
        xb::OwnedTempFile file(path);
        if (file.write(text)) file.commit();
    } catch (const std::system_error&) {
        // The documents stay the clerk's.
    }
}

// The words of a run's closing line for a name that was not written: why.
constexpr const char* kNoData = "brak danych do zapisania";

// "usunie`to poprzedni plik RSA.XML", "usunie`to poprzednie pliki RCA.XML, RSA.XML".
std::string removed_words(const std::vector<std::string>& names) {
    return (names.size() == 1 ? "usunie`to poprzedni plik " : "usunie`to poprzednie pliki ") +
           lines_joined(names);
}

// "poprzedni plik RSA.XML", "poprzednie pliki RZA.XML, RSA.XML".
std::string old_files_words(const std::vector<std::string>& names) {
    return (names.size() == 1 ? "poprzedni plik " : "poprzednie pliki ") + lines_joined(names);
}

// The version of a list: 3 (this one), 2, or 1 (the earliest, without a version line); 0 for a
// list of this version that is not whole (its last line missing: it was never synced whole, and
// no step of it was made).
int list_version(const std::string& list) {
    auto starts = [&](const char* v) {
        const std::string head = std::string(v) + "\n";
        return list.compare(0, head.size(), head) == 0;
    };
    if (starts(kListVersion)) {
        const std::string end = std::string("\n") + kListEnd + "\n";
        return list.size() >= end.size() &&
                       list.compare(list.size() - end.size(), end.size(), end) == 0
                   ? 3
                   : 0;
    }
    return starts(kListVersion2) ? 2 : 1;
}

// One step of a list: a rename (staged name, target, the identity of the file it replaces and,
// from version 3 on, of the new document) or a removal (the name and the old file's identity).
struct Step {
    bool removal = false;
    std::string from, to, expected, fresh;
};

std::vector<Step> list_steps(const std::string& list, int version) {
    std::vector<Step> steps;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find('\n', at);
        if (end == std::string::npos) break;  // a line cut short was never whole: no step
        const std::string line = list.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = xb::split_at(line, '\t');
        if (f.size() < 2) continue;
        // Only names of this folder (a damaged list touches nothing elsewhere).
        bool plain = true;
        for (const auto& x : f) plain = plain && x.find('/') == std::string::npos;
        if (!plain || f[1].empty()) continue;
        Step st;
        st.to = f[1];
        if (f[0] == "-") {
            // An old file to remove: only an output of this folder, or a document a run wrote
            // beside one under a name of its own.
            if (!is_output_name(st.to) && !is_own_output_name(st.to)) continue;
            st.removal = true;
            st.expected = f.size() > 2 ? f[2] : std::string();
        } else {
            // Only a staged name of its own target.  The identity of an earlier version's
            // list is none: its renames take free names only.
            if (!xb::OwnedTempFile::is_temp_name(f[0], f[1])) continue;
            st.from = f[0];
            if (version >= 2 && f.size() > 2) st.expected = f[2];
            if (version >= 3 && f.size() > 3) st.fresh = f[3];
        }
        steps.push_back(std::move(st));
    }
    return steps;
}

// Settles the list of a run stopped in its final step (see the decisions above); false after
// one message when the steps cannot be made now (the list stays for a later run).
bool settle_list(int fd, const std::string& host, const std::string& list) {
    const int version = list_version(list);
    const std::vector<Step> steps = version ? list_steps(list, version) : std::vector<Step>{};
    const std::string dir = host.empty() ? "." : host.substr(0, host.size() - 1);
    // First what each rename is now: made (the new document under its name, or under a name
    // of its own beside it), still to make (its staged document whole under the staged name),
    // or missing (neither: it can no longer be made).
    enum State { ToMake, Made, Missing };
    std::vector<State> state(steps.size(), ToMake);
    std::vector<std::string> lies(steps.size());  // Made: the name the new document lies under
    std::vector<std::string> stuck, missing;
    std::vector<std::pair<std::string, std::string>> moved;  // came out: the name, where it lies
    bool touched = false;
    // What came out from under the name in a placement cannot go back: beside it.
    auto beside = [&](const std::string& from, const std::string& to_name) {
        const std::string alt = move_beside(host, from, to_name);
        if (alt.empty()) return false;
        moved.emplace_back(to_name, alt);
        touched = true;
        return true;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& st = steps[i];
        if (st.removal) continue;
        const std::string from = host + st.from, to = host + st.to;
        if (!st.fresh.empty()) {
            // A placement stopped in its steps (xb::place_file): what came out from under the
            // name lies under the staged name while the new document is not under the name; it
            // goes back under its name while that is free, else beside it (never left to the
            // sweep of staged names).  Then the new document, under its side name where the
            // file system has no exchange, back under its staged name.
            if (const std::string out = plain_file(from) ? xb::file_identity(from) : std::string();
                !out.empty() && !xb::same_identity(out, st.fresh) &&
                !xb::same_identity(xb::file_identity(to), st.fresh)) {
                if (xb::rename_new(from, to) == 0)
                    touched = true;
                else if (!beside(from, st.to))
                    stuck.push_back(st.to);  // stays listed: the staged name holds it still
            }
            if (const std::string side = xb::placement_side_name(from);
                !plain_file(from) && plain_file(side) &&
                xb::same_identity(xb::file_identity(side), st.fresh) && xb::rename_new(side, from) == 0)
                touched = true;
            if (xb::same_identity(xb::file_identity(to), st.fresh)) {
                state[i] = Made;
                lies[i] = st.to;
                if (plain_file(from)) {
                    // Stopped within the placement's exchange: what came out from under the
                    // name lies under the staged name.  The replaced file goes; another's goes
                    // back under its name, and the new document is still to place.
                    const std::string out = xb::file_identity(from);
                    if (xb::same_identity(out, st.expected) || xb::same_identity(out, st.fresh)) {
                        ::unlink(from.c_str());
                        touched = true;
                    } else if (xb::exchange_names(from, to) == 0) {
                        state[i] = ToMake;
                        touched = true;
                    } else if (!beside(from, st.to)) {
                        stuck.push_back(st.to);
                    }
                }
            } else if (plain_file(from) && xb::same_identity(xb::file_identity(from), st.fresh)) {
                state[i] = ToMake;
            } else if (std::string alt = diverted_before(host, st.to, st.fresh); !alt.empty()) {
                state[i] = Made;
                lies[i] = alt;
            } else {
                state[i] = Missing;
            }
        } else if (!plain_file(from)) {
            // A list of an earlier version names no new document: a rename whose staged file
            // is gone counts as made only where a file other than the replaced one is under
            // the name.
            const std::string now = xb::file_identity(to);
            const bool other =
                !now.empty() && now != kNoFile && now != xb::kOtherIdentity && now != st.expected;
            state[i] = other ? Made : Missing;
            lies[i] = st.to;
        }
        if (state[i] == Missing) missing.push_back(st.to);
    }
    if (touched) xb::sync_dir(dir);
    auto moved_lines = [&](std::vector<xb::Value>& lines) {
        for (const auto& [name, alt] : moved)
            lines.emplace_back(moved_words(name, alt, true) + ".");
    };
    auto refuse = [&](const std::vector<std::string>& left, const std::vector<std::string>& old) {
        // The set stays listed with its staged files until every step can be made: the folder
        // never keeps a mix of old and new files for good.
        std::vector<xb::Value> lines{
            xb::Value("Nie mox`na dokon`czyc` zapisu przerwanego przebiegu w katalogu " +
                      shown_output_dir() + ":")};
        moved_lines(lines);
        if (!left.empty()) lines.emplace_back("nie zasta`piono " + lines_joined(left) + ".");
        if (!old.empty()) lines.emplace_back("nie usunie`to " + lines_joined(old) + ".");
        lines.emplace_back("Deklaracje nie zostal`y zapisane.");
        by_name("KOM3", {xb::Value::array(std::move(lines))});
        return false;
    };
    if (!stuck.empty()) return refuse(stuck, {});
    // What was made before the stop, by the name it lies under.
    std::vector<std::string> before;
    std::vector<std::pair<std::string, std::string>> diverted;
    std::vector<OwnDoc> own;  // the new documents under a name of their own, for the record
    for (size_t i = 0; i < steps.size(); ++i)
        if (state[i] == Made) {
            if (lies[i] == steps[i].to) {
                before.push_back(lies[i]);
            } else {
                diverted.emplace_back(steps[i].to, lies[i]);
                own.push_back(OwnDoc{lies[i], steps[i].to, steps[i].fresh});
            }
        }
    // The list goes once the record names the documents under a name of their own (and no
    // longer those removed).
    auto empty_list = [&] {
        note_own(host, own);
        if (::ftruncate(fd, 0) == 0) xb::sync_fd(fd);
    };
    if (!missing.empty()) {
        // The new set cannot be made whole: nothing more of it is put in place and no old file
        // is removed; the staged documents not yet in place go with the list, and the clerk is
        // told which forms lack their new document and which old files stay.
        std::vector<std::string> old;
        for (size_t i = 0; i < steps.size(); ++i) {
            if (state[i] == ToMake && !steps[i].removal) ::unlink((host + steps[i].from).c_str());
            if ((state[i] != Made || steps[i].removal) && plain_file(host + steps[i].to))
                old.push_back(steps[i].to);
        }
        xb::sync_dir(dir);
        empty_list();
        std::vector<xb::Value> lines{
            xb::Value("Przebiegu przerwanego w trakcie zapisu nie mox`na dokon`czyc`:")};
        moved_lines(lines);
        lines.emplace_back((missing.size() == 1 ? "brak nowego pliku " : "brak nowych pliko`w ") +
                           lines_joined(missing) + ".");
        if (!before.empty())
            lines.emplace_back("przed przerwaniem zapisano " + lines_joined(before) + ".");
        for (const auto& [name, alt] : diverted)
            lines.emplace_back("przed przerwaniem " + diverted_words(name, alt) + ".");
        if (!old.empty())
            lines.emplace_back(old_files_words(old) + (old.size() == 1 ? " pozostal` bez zmian."
                                                                       : " pozostal`y bez zmian."));
        lines.emplace_back(before.empty() && diverted.empty()
                               ? "Zapisz deklaracje ponownie."
                               : "W katalogu sa` pliki dwo`ch przebiego`w: zapisz deklaracje "
                                 "ponownie.");
        by_name("KOM3", {xb::Value::array(std::move(lines))});
        return true;
    }
    // Every step can be made: the renames still to make, then (the new set whole) the removals.
    std::vector<std::string> done, gone, left, left_old, kept, kept_unknown;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].removal || state[i] != ToMake) continue;
        const Settled r = settle_rename(host, steps[i].from, steps[i].to, steps[i].expected);
        if (r.how == Settled::Done) done.push_back(steps[i].to);
        if (r.how == Settled::Diverted) {
            diverted.emplace_back(steps[i].to, r.alt);
            own.push_back(OwnDoc{r.alt, steps[i].to, steps[i].fresh});
        }
        if (r.how == Settled::Failed || r.how == Settled::Displaced) left.push_back(steps[i].to);
        if (!r.moved.empty()) moved.emplace_back(steps[i].to, r.moved);
    }
    for (const Step& st : steps) {
        if (!st.removal) continue;
        const std::string path = host + st.to;
        if (version < 2) {
            // A list of the earliest version removes nothing.
            if (xb::file_identity(path) != kNoFile) kept_unknown.push_back(st.to);
            continue;
        }
        if (!left.empty()) {
            left_old.push_back(st.to);
            continue;
        }
        const Settled r = settle_removal(path, st.expected);
        if (r.how == Settled::Done) gone.push_back(st.to);
        if (r.how == Settled::Kept) kept.push_back(st.to);
        if (r.how == Settled::Failed) left_old.push_back(st.to);
    }
    xb::sync_dir(dir);
    if (!left.empty() || !left_old.empty()) return refuse(left, left_old);
    empty_list();
    if (!done.empty() || !gone.empty() || !diverted.empty() || !kept.empty() ||
        !kept_unknown.empty() || !moved.empty()) {
        std::vector<xb::Value> lines{
            xb::Value("Przebieg przerwany w trakcie zapisu zostal` dokon`czony:")};
        moved_lines(lines);
        if (!done.empty()) lines.emplace_back("zapisano " + lines_joined(done) + ".");
        if (!before.empty())
            lines.emplace_back("przed przerwaniem zapisano " + lines_joined(before) + ".");
        for (const auto& [name, alt] : diverted)
            lines.emplace_back(diverted_words(name, alt) + ".");
        if (!gone.empty()) lines.emplace_back(removed_words(gone) + ".");
        for (const auto& name : kept) lines.emplace_back(kept_words(name) + ".");
        for (const auto& name : kept_unknown)
            lines.emplace_back("plik " + name + " pozostal` bez zmian (lista zapisu " +
                               "poprzedniej wersji programu).");
        by_name("KOM3", {xb::Value::array(std::move(lines))});
    }
    return true;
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
    // The steps of a run stopped between them: made now, before anything else.
    if (const std::string list = read_list(fd); !list.empty() && !settle_list(fd, host, list)) {
        ::close(fd);
        lock_fd_ = -1;
        return false;
    }
    // Staged files of stopped runs, by the runtime's one rule of every sweep (xb/durable.h):
    // only a writer's "<name>.<pid>.tmp" (or its placement's side name) that nobody owns; a
    // clerk's "RCA.XML.20240315.TMP" or "DRA.XML.2024.TMP" stays.
    // Decisions: the staged files of every output name of the folder are taken, not only those
    // of the forms chosen now: with the folder's lock held and the list of a stopped run settled
    // above, such a file nobody owns is a stopped run's document that was never put in place
    // (a run of other forms, say): it goes now rather than waiting for a run of its form.
    const std::string kdu_file = transfer_name();
    xb::remove_orphans(host.empty() ? "." : host.substr(0, host.size() - 1),
                       [&](std::string_view name) {
                           for (const char* t : kTargets)
                               if (xb::OwnedTempFile::is_temp_name(name, t)) return true;
                           if (xb::OwnedTempFile::is_temp_name(name, kOwnRecord)) return true;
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

void OutputRun::replace_old(const std::vector<std::string>& names) {
    asked_ = true;
    // A document under a name of its own was agreed as the one the record names (own_outputs):
    // only that very document is replaced, whatever came under its name since the question.
    const std::vector<OwnDoc> own = read_own(output_dir_host());
    for (const auto& n : names) {
        const std::string host = xb::host_path(kedu_output_path(n));  // as the disk has it
        std::string id = xb::file_identity(host);
        for (const OwnDoc& d : own)
            if (upper(d.name) == upper(n)) id = d.identity;
        if (!id.empty() && id != kNoFile && id != xb::kOtherIdentity)
            old_.push_back(Old{n, host, id});
    }
}

void OutputRun::not_written(const std::string& name, const std::string& why) {
    for (const auto& w : why_)
        if (w.first == name) return;
    why_.emplace_back(name, why);
}

std::string OutputRun::why_not_written(const std::string& name) const {
    for (const auto& w : why_)
        if (w.first == name) return w.second;
    return {};
}

std::vector<std::string> OutputRun::commit(const std::function<void(size_t)>& after_step) {
    std::vector<std::string> done;
    removed_.clear();
    left_.clear();
    diverted_.clear();
    // Every staged file whole on disk first, and its identity taken; then the list of steps;
    // then the steps.
    std::vector<std::string> fresh(files_.size());
    for (size_t i = 0; i < files_.size(); ++i) {
        const Staged& s = files_[i];
        if (!s.file) continue;
        errno = 0;
        if (xb::sync_fd(s.file->fd())) fresh[i] = xb::file_identity(s.file->path());
        if (fresh[i].empty() || fresh[i] == kNoFile || fresh[i] == xb::kOtherIdentity) {
            report("Nie zapisano pliku " + s.name + ": " + std::strerror(errno ? errno : EIO) +
                   ".");
            failed_ = true;
            discard();
            return done;
        }
    }
    // The old files agreed to that get no new one, while they are the files agreed to; one
    // changed since the question stays, and the report says so (a form's file, and a document
    // under a name of its own that the question listed too: "DRA_1.XML").
    std::vector<Old> remove;
    for (const Old& o : old_) {
        bool staged = false;
        for (const auto& s : files_) staged = staged || (s.file && s.name == o.name);
        if (staged) continue;
        const std::string now = xb::file_identity(o.host);
        if (xb::same_identity(now, o.identity)) {
            remove.push_back(o);
        } else if (now != kNoFile) {
            std::string line = kept_words(o.name);
            line[0] = 'P';
            report(line + ".");
        }
    }
    // What each rename replaces: the file the clerk agreed to; after the question, nothing under
    // a name it did not list; without a question, the file there now.
    auto replaces = [&](const Staged& s) {
        for (const Old& o : old_)
            if (o.name == s.name) return o.identity;
        return asked_ ? std::string(kNoFile) : xb::file_identity(s.file->target());
    };
    auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    std::vector<std::string> expected(files_.size());
    std::string list = std::string(kListVersion) + "\n";
    for (size_t i = 0; i < files_.size(); ++i) {
        const Staged& s = files_[i];
        if (!s.file) continue;
        expected[i] = replaces(s);
        list += base(s.file->path()) + "\t" + base(s.file->target()) + "\t" + expected[i] + "\t" +
                fresh[i] + "\n";
    }
    for (const Old& o : remove) list += "-\t" + base(o.host) + "\t" + o.identity + "\n";
    list += std::string(kListEnd) + "\n";
    std::vector<std::string> left_new, left_old;
    // Decisions: a final step given up before any step was made withdraws its list and its
    // staged files, so that no later run puts anything of it in place; a list that cannot be
    // withdrawn (the folder turned read-only) and is whole stays with its staged files, and the
    // run report says that the next run into the folder finishes it.
    auto withdraw = [&] {
        failed_ = true;
        if (lock_fd_ < 0 || ::ftruncate(lock_fd_, 0) == 0) {
            if (lock_fd_ >= 0) xb::sync_fd(lock_fd_);
            discard();
            return;
        }
        const int err = errno;
        if (list_version(read_list(lock_fd_)) != 3) {  // never whole: no step of it is made
            discard();
            return;
        }
        report("Nie mox`na wycofac` listy zapisu w katalogu " + shown_output_dir() + " (" +
               std::strerror(err) + ").");
        for (auto& s : files_)
            if (s.file) {
                s.file->release();
                left_new.push_back(s.name);
            }
        files_.clear();
        for (const Old& o : remove) left_old.push_back(o.name);
    };
    auto tell_left = [&] {
        static const std::string next_run = " przy naste`pnym zapisie deklaracji w tym katalogu.";
        if (!left_new.empty())
            report((left_new.size() == 1
                        ? "Plik " + left_new[0] + " zostanie zasta`piony"
                        : "Pliki " + lines_joined(left_new) + " zostana` zasta`pione") +
                   next_run);
        if (!left_old.empty())
            report((left_old.size() == 1
                        ? "Poprzedni plik " + left_old[0] + " zostanie usunie`ty"
                        : "Poprzednie pliki " + lines_joined(left_old) + " zostana` usunie`te") +
                   next_run);
        left_ = left_new;
        left_.insert(left_.end(), left_old.begin(), left_old.end());
    };
    if (lock_fd_ >= 0) {
        errno = 0;
        const bool ok = ::ftruncate(lock_fd_, 0) == 0 &&
                        ::pwrite(lock_fd_, list.data(), list.size(), 0) == ssize_t(list.size()) &&
                        xb::sync_fd(lock_fd_);
        if (!ok) {
            report("Nie zapisano pliko`w deklaracji: " +
                   std::string(std::strerror(errno ? errno : EIO)) + ".");
            withdraw();
            tell_left();
            return done;
        }
    }
    if (after_step) after_step(0);
    // Decisions: a step that fails before the folder was changed leaves the old set whole (the
    // list and the staged files are withdrawn); one that fails after others were made would
    // leave a mix, so every staged file not yet in place stays on disk with the list (and every
    // removal stays listed: no old file goes while the new set is not whole), and the next run
    // into the folder finishes the steps before anything else.
    const std::string dir = dir_host_.empty() ? "." : dir_host_.substr(0, dir_host_.size() - 1);
    size_t steps = 0;
    bool changed = false, stopped = false;
    std::vector<OwnDoc> own;  // the new documents under a name of their own, for the record
    for (size_t i = 0; i < files_.size(); ++i) {
        Staged& s = files_[i];
        if (!s.file) continue;
        const std::string target = base(s.file->target());
        const Settled r = settle_rename(dir_host_, base(s.file->path()), target, expected[i]);
        if (!r.moved.empty()) {
            std::string line = moved_words(target, r.moved, false);
            line[0] = 'P';
            report(line + ".");
        }
        if (r.how == Settled::Failed || r.how == Settled::Displaced) {
            report("Nie zasta`piono pliku " + s.name + ": " + std::strerror(r.err) + ".");
            if (!changed && r.how == Settled::Failed) {
                stopped = true;
                break;
            }
            // Stays staged (or, displaced, the other file under the staged name), listed for
            // the next run.
            changed = true;
            s.file->release();
            left_new.push_back(s.name);
            continue;
        }
        s.file->release();  // in place, or under a name of its own
        changed = true;
        if (r.how == Settled::Diverted) {
            std::string line = diverted_words(s.name, r.alt);
            line[0] = 'P';
            report(line + ".");
            diverted_.emplace_back(s.name, r.alt);
            own.push_back(OwnDoc{r.alt, target, fresh[i]});
        } else {
            done.push_back(s.name);
        }
        ++steps;
        if (after_step) after_step(steps);
    }
    if (stopped) {
        withdraw();
        tell_left();
        return done;
    }
    files_.clear();
    if (changed) xb::sync_dir(dir);
    for (const Old& o : remove) {
        if (!left_new.empty()) {
            left_old.push_back(o.name);
            continue;
        }
        const Settled r = settle_removal(o.host, o.identity);
        if (r.how == Settled::Failed) {
            report("Nie usunie`to pliku " + o.name + ": " + std::strerror(r.err) + ".");
            if (!changed) {
                withdraw();
                tell_left();
                return done;
            }
            left_old.push_back(o.name);
            continue;
        }
        if (r.how == Settled::Kept) {
            std::string line = kept_words(o.name);
            line[0] = 'P';
            report(line + ".");
        }
        if (r.how == Settled::Done) {
            removed_.push_back(o.name);
            changed = true;
        }
        ++steps;
        if (after_step) after_step(steps);
    }
    if (!removed_.empty()) xb::sync_dir(dir);
    if (!left_new.empty() || !left_old.empty()) {
        tell_left();
        return done;
    }
    // The record names the documents under a name of their own (and no longer those removed or
    // changed) before the list goes.
    if (lock_fd_ >= 0) note_own(dir_host_, own);
    if (lock_fd_ >= 0 && ::ftruncate(lock_fd_, 0) == 0) xb::sync_fd(lock_fd_);
    return done;
}

const std::vector<std::string>& OutputRun::removed() const {
    return removed_;
}

const std::vector<std::string>& OutputRun::left() const {
    return left_;
}

const std::vector<std::pair<std::string, std::string>>& OutputRun::diverted() const {
    return diverted_;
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

std::vector<std::string> own_outputs(const std::string& name) {
    const std::string host = output_dir_host();
    const std::string form = upper(xb::host_name(trim(name)));
    std::vector<std::string> out;
    for (const OwnDoc& d : read_own(host))
        if (upper(d.target) == form && xb::same_identity(xb::file_identity(host + d.name), d.identity))
            out.push_back(d.name);
    return out;
}

std::vector<std::string> existing_outputs(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) {
        if (xb::file_exists(kedu_output_path(n))) out.push_back(n);
        for (const auto& own : own_outputs(n)) out.push_back(own);
    }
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
    auto listed = [](const std::vector<std::string>& v, const std::string& n) {
        for (const auto& x : v)
            if (x == n) return true;
        return false;
    };
    std::vector<std::string> done;
    if (complete && !run.failed()) {
        done = run.commit();
        for (const auto& n : done) add_written_file(n);
        for (const auto& d : run.diverted()) {
            done.push_back(d.first);  // told by the commit
            add_written_file(d.second);
        }
    } else {
        run.discard();
    }
    const bool whole = complete && !run.failed();  // also false when the commit made no step
    // Each chosen name not written, once: why, and what became of its old file.
    for (const auto& n : names) {
        if (listed(done, n) || listed(run.left(), n)) continue;
        std::string why = run.why_not_written(n);
        if (why.empty()) why = whole ? kNoData : "zapis deklaracji przerwano";
        std::string line = "Nie zapisano pliku " + n;
        if (listed(run.removed(), n))
            line += ", poprzedni plik usunie`to";
        else if (xb::file_exists(kedu_output_path(n)))
            line += ", poprzedni plik pozostal` bez zmian";
        report(line + ": " + why + ".");
    }
    std::vector<std::string> others;
    for (const auto& r : run.removed())
        if (!listed(names, r)) others.push_back(r);
    if (!others.empty()) report("U" + removed_words(others).substr(1) + ".");
}

void tell_not_written(const std::string& name, const std::string& why) {
    if (OutputRun* run = current_output_run())
        run->not_written(name, why);
    else
        report("Nie zapisano pliku " + name + ": " + why + ".");
}

std::string missing_folder_line(const std::string& dir) {
    static const std::string before = "Kartoteka ", after = " nie istnieje.";
    return before + shown_file_path(dir, 74 - before.size() - after.size()) + after;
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

// Decisions: a file of a name another live process holds stays whatever its lock says (a work
// table is made before it is opened with its lock); the names nobody holds are left to the
// owner's lock (remove_orphan_process_files).
std::vector<std::string> remove_orphan_work_files() {
    return remove_orphan_process_files(".", [](std::string_view name) {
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
