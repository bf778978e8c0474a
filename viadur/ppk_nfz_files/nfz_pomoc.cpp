// The helpers of the PPK and NFZ export files (see nfz_pomoc.h): one module for both runs.
//
// They work on the current employee (the current record of main) and never move main; each
// that selects another area selects the caller's area again before it returns.
//
// Decisions:
//  - WARTOSC on a form field whose row names no payroll item no longer jumps out of its caller
//    by a bare break: it shows its message, writes a run-report line and raises ExportBreak,
//    which the export runs catch to end their walk cleanly (no file of wrong amounts);
//  - TEST_DISK asks "Dysk nie jest pusty. Wyczys`cic` ?" with "Rezygnacja" as the default
//    answer: Enter never wipes a drive;
//  - FORMAT_LICZBY widens a whole part wider than its positions instead of cutting it, so an
//    amount of a million or more is written whole.
#include "ppk_nfz_files/nfz_pomoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/ekrany.h"
#include "common/miejsce.h"
#include "common/tabele.h"
#include "fields/funkcje.h"
#include "sources/dane_ub.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

namespace fs = std::filesystem;

namespace {

namespace con = xb::con;

xb::Value fn(const char* name, std::initializer_list<xb::Value> args = {}) { return xb::call(name, args); }
const xb::Value& var(std::string_view name) {
    static const xb::Value nil;
    const xb::Value* v = xb::find_var(name);
    return v ? *v : nil;
}

void kom3(const xb::Value& text) { fn("KOM3", {text, xb::Value(0), xb::Value(0), xb::Value(3)}); }

std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

xb::WorkArea* open_or_null(const char* alias) {
    xb::WorkArea* w = xb::find_area(alias);
    return w && w->used() ? w : nullptr;
}

}  // namespace

std::string line_safe(std::string value, const std::string& who, const std::string& what, bool semicolon) {
    bool semicolons = false, breaks = false;
    for (char& c : value) {
        if (semicolon && c == ';') c = ',', semicolons = true;
        if (c == '\r' || c == '\n') c = ' ', breaks = true;
    }
    if (semicolons) report(who + what + ": znak ';' zasta`piono przecinkiem.");
    if (breaks) report(who + what + ": znak kon`ca wiersza zasta`piono spacja`.");
    return value;
}

// ---- values of the current employee --------------------------------------------------------------

double wartosc(const std::string& koddanej, const xb::Value& miesarch) {
    xb::AreaGuard selected;
    xb::WorkArea* kd = open_or_null("kedudane");
    if (!kd) {
        kom3(xb::Value("Brak otwartej bazy KEDUDANE !"));
        return 0;
    }
    xb::select_area(kd->number());
    if (!kd->seek(xb::Value(koddanej))) {
        kom3(xb::Value::array({xb::Value("Brak pozycji do podl`a`czenia w bazie kedudane!"),
                               xb::Value("Zainstaluj ponownie uzupel`nienie dla DUDUDER !")}));
        return 0;
    }
    std::string kod = text_of(kd->get("kod_danej"));
    bool table = !trim(text_of(kd->get("n_bazy"))).empty();
    if (trim(kod).empty()) {
        std::string line = "Brak podl`a`czenia dla danej:\"" + trim(text_of(kd->get("nazwa"))) + "\" !";
        kom3(xb::Value(line));
        report(line + " (pole " + koddanej + ") - generowanie przerwano.");
        throw ExportBreak(line);
    }
    if (table) return 0;
    xb::WorkArea* ar = open_or_null("archiw");
    if (!ar) return 0;
    xb::select_area(ar->number());
    if (!ar->seek(xb::Value(employee_number() + kod))) return 0;
    xb::Value v = fn("POB_AR", {miesarch, xb::Value(false)});
    return v.is_number() ? v.num() : 0;
}

xb::Value daj_kadrowa(const std::string& koddanej) {
    xb::AreaGuard guard;
    xb::WorkArea* kd = open_or_null("kedudane");
    if (!kd) return xb::Value("");
    uint32_t rec = kd->recno();
    xb::Value out("");
    if (kd->seek(xb::Value(koddanej)) && !trim(text_of(kd->get("n_bazy"))).empty()) {
        std::string base = trim(text_of(kd->get("n_bazy")));
        std::string field = trim(text_of(kd->get("n_pola")));
        std::string dict = kd->field_pos("slownik") ? trim(text_of(kd->get("slownik"))) : "";
        xb::WorkArea* t = xb::find_area(base);
        if (t && t->used() && !field.empty() && t->field_pos(field)) {
            if (upper(base) != "MAIN") t->seek(xb::Value(employee_number()));
            out = t->eof() ? xb::Value("") : t->get(field);
            if (!dict.empty()) out = daj_slowo(out, dict);
        }
    }
    kd->go_to(rec);
    return out;
}

std::string szuk_zam(int co) {
    static const char* const kFirst[] = {"120004", "120005", "120006", "120001", "120002"};
    static const char* const kNext[] = {"130004", "130005", "130006", "130001", "130002"};
    if (co < 1 || co > 5) return {};
    xb::WorkArea* m2 = open_or_null("main_2");
    if (!m2) return {};
    xb::AreaGuard keep("main_2");
    if (!m2->seek(xb::Value(employee_number()))) return {};
    xb::Value v = daj(xb::Value(kFirst[co - 1]), xb::Value(), xb::Value(true));
    if (v.empty()) v = daj(xb::Value(kNext[co - 1]), xb::Value(), xb::Value(true));
    return v.is_text() ? v.text() : (v.is_nil() ? std::string() : xb::alltrim(xb::str(v)));
}

// ---- texts -------------------------------------------------------------------------------------------

std::string nip_szablon(const std::string& nip, bool myslnik) {
    bool dashed = nip.find('-') != std::string::npos;
    if (myslnik) {
        if (dashed) return nip;
        std::string n = nip + std::string(10, ' ');
        return n.substr(0, 3) + "-" + n.substr(3, 3) + "-" + n.substr(6, 2) + "-" + n.substr(8, 2);
    }
    if (!dashed) return nip;
    std::string out;
    for (char c : nip)
        if (c != '-') out += c;
    return out;
}

std::string format_liczby(double liczba, int dlugosc) {
    double r = xb::round_dec(std::fabs(liczba), 2);
    double whole = std::floor(r);
    int grosze = int(std::lround((r - whole) * 100));
    if (grosze == 100) {
        whole += 1;
        grosze = 0;
    }
    char b[64];
    std::snprintf(b, sizeof b, "%s%.0f", liczba < 0 && r != 0 ? "-" : "", whole);
    std::string w = b;
    int width = std::max(dlugosc - 3, 0);
    if (int(w.size()) < width) w = std::string(size_t(width) - w.size(), ' ') + w;
    return w + "," + two(grosze);
}

std::string nr_nfz_gus(const std::string& co_in) {
    static const char* const kBoth = "Kod NFZ i GUS gminy przedsie`biorstwa sa` puste !";
    std::string co = upper(co_in);
    xb::WorkArea* kz = open_or_null("keduzakl");
    if (!kz) {
        kom3(xb::Value(kBoth));
        return {};
    }
    xb::AreaGuard keep("keduzakl");
    kz->set_order(1);
    const xb::Value* firm = xb::find_var("p_przds");
    std::string key = "P" + (firm && firm->is_text() ? firm->text() : std::string());
    if (!kz->seek(xb::Value(key))) {
        kom3(xb::Value(kBoth));
        return {};
    }
    std::string nfz = text_of(kz->get("kod_nfz")), gus = text_of(kz->get("gus_gminy"));
    bool nfz_set = !trim(nfz).empty(), gus_set = !trim(gus).empty();
    if (co == "NFZ" && nfz_set) {
        std::string d = (nfz + "  ").substr(0, 2);
        int n = 0;
        for (char c : trim(d)) {
            if (c < '0' || c > '9') return "0";
            n = n * 10 + (c - '0');
        }
        return std::to_string(n);
    }
    if (co == "GUS" && gus_set) return gus;
    if (!nfz_set && !gus_set)
        kom3(xb::Value(kBoth));
    else if (co == "NFZ")
        kom3(xb::Value("Kod NFZ przedsie`biorstwa jest pusty !"));
    else if (co == "GUS")
        kom3(xb::Value("Nr GUS gminy przedsie`biorstwa jest pusty !"));
    return {};
}

// ---- the output file and its drive --------------------------------------------------------------

bool dopisz_pozycje(const std::function<bool(std::string_view)>& write, const std::string& tmp_file) {
    int in = xb::f_open(tmp_file, xb::FO_READ);
    if (in < 0) {
        kom3(xb::Value("Wysta`pil` problem podczas otwarcia pliku tymczasowego !"));
        return false;
    }
    bool ok = true;
    for (;;) {
        std::string buf = xb::f_read(in, 4096);
        if (buf.empty()) break;
        if (!write(buf)) {
            int e = errno;
            kom3(xb::Value("Podczas zapisywania danych wysta`pil` bl`a`d !"));
            errno = e;
            ok = false;
            break;
        }
    }
    xb::f_close(in);
    return ok;
}

bool dopisz_pozycje(int handle, const std::string& tmp_file) {
    return dopisz_pozycje(
        [handle](std::string_view b) {
            return handle >= 0 && xb::f_write(handle, b) == static_cast<long long>(b.size());
        },
        tmp_file);
}

bool fill_output(xb::OwnedTempFile& out, const std::string& head, const std::string& records_file) {
    return out.write(head) && dopisz_pozycje([&out](std::string_view b) { return out.write(b); }, records_file);
}

namespace {

// replaceable_identity of a host path.
std::string replaceable_identity_of_host(const std::string& host) {
    const std::string id = xb::file_identity(host);
    return id == xb::kNoFileIdentity || id == xb::kOtherIdentity ? std::string() : id;
}

// Where the plain file under a host path lies: "<device>:<inode>:<size>:<time of its last
// change>" ("" for no plain file there).  A file put under the name since has another inode, one
// changed in place another time or size.
std::string stamp_of_host(const std::string& host) {
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

constexpr const char* kPlaceKey = "miejsce";
constexpr const char* kPlacementKey = "umieszczenie";
// The last field of a place line whose entry the clerk let go (release_staged_folder).
constexpr const char* kLetGoKey = "bez_czekania";

// The name of a run's note of its staged output file, and of a note of any run: a process name
// ("V" and seven digits) and "P.!!!".
std::string staged_note_name() {
    xb::Value proc = xb::call("NAZWA_PROCESU", {});
    return (proc.is_text() ? proc.text() : std::string("viadur")) + "P.!!!";
}

// A name of the runs' own files in the current folder: "V", seven digits (the process name), the
// letter and ".!!!" (letters without regard to case).
bool is_run_file_name(std::string_view n, char letter) {
    if (n.size() != 13 || (n[0] != 'V' && n[0] != 'v') ||
        (n[8] != letter && n[8] != letter + ('a' - 'A')))
        return false;
    for (size_t i = 1; i < 8; ++i)
        if (n[i] < '0' || n[i] > '9') return false;
    return n.substr(9) == ".!!!";
}

// A staged output file's name: "<name>.<digits>.tmp".
bool is_staged_name(const std::string& name) {
    size_t dot = name.size() > 4 ? name.rfind('.', name.size() - 5) : std::string::npos;
    return dot != std::string::npos && dot > 0 &&
           xb::OwnedTempFile::is_temp_name(name, std::string_view(name).substr(0, dot));
}

// The note of a run's staged output file, in the current folder: the staged file's path
// (relative to the current folder, the installation's, where the run named it so), owned while
// the run lasts; a staged file named through the station's own drives (a PPK folder or the NFZ
// file's drive: "C:\\PPK\\...", "A:...", a path from the root) or outside the current folder gets
// its absolute path and a second line with the place of its folder as the run resolved it:
//     <path of the staged file>
//     miejsce <TAB> machine <TAB> device:inode <TAB> station      (FolderPlace, this_station)
// so that a station that does not see that folder leaves the note, and the file, for one that
// does, naming the folder and the station (a note of an earlier program has no station), until
// the clerk lets it go (release_staged_folder).  Just before the staged file goes in place the
// run adds the line
//     umieszczenie <TAB> identity of the staged file <TAB> identity of the file agreed to replace
// (xb::file_identity; "" when none): the placement exchanges the staged file with the one under
// the target name, so that after a stop in it the staged name may hold the file that came out,
// another's.  The sweep removes a staged file only when it is the run's own output (that
// identity, or no such line: the run had not begun to put it in place).  A note left so under
// this process's name by an earlier process keeps its entries: the run's entry goes after them
// while the run lasts, and goes again at its end.  A note that cannot be made leaves the staged
// file to the sweeps of its own name.
std::string note_entry(const std::string& staged_host, bool own_drive) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    fs::path abs = fs::absolute(staged_host, ec).lexically_normal();
    fs::path rel = abs.lexically_relative(cwd);
    bool under = !own_drive && !ec && !rel.empty() && *rel.begin() != "..";
    std::string text = (under ? rel : abs).string() + "\n";
    if (!under)
        if (auto place = folder_place(abs.parent_path().string()))
            text +=
                std::string(kPlaceKey) + "\t" + place->identity() + "\t" + this_station() + "\n";
    return text;
}

// Opens a note that nobody owns and takes its owner's lock; -1 when it is owned, gone or
// replaced meanwhile.  `size` receives its size.
int take_note(const std::string& name, off_t& size) {
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat held {};
    if (!xb::take_owner_lock_of(fd, name) || ::fstat(fd, &held) != 0) {
        ::close(fd);
        return -1;
    }
    size = held.st_size;
    return fd;
}

class StagedNote {
  public:
    // The run's record file was made before (RecordFile::create), and with it the folder swept.
    StagedNote(const std::string& staged_host, bool own_drive) {
        std::string name = staged_note_name();
        // A note made anew that a sweep took before its lock (the sweep removes it) is made
        // again; one left by an earlier process of this name keeps its entries.
        int fd = xb::make_and_hold(3, [&](int, std::string& path) {
            path = name;
            const int made = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return made >= 0 || errno != EEXIST ? made : ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        });
        struct stat held {};
        if (fd >= 0 && ::fstat(fd, &held) != 0) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) return;
        const off_t earlier = held.st_size;
        std::string text = note_entry(staged_host, own_drive);
        char last = '\n';
        if (earlier > 0 && ::pread(fd, &last, 1, earlier - 1) == 1 && last != '\n')
            text = "\n" + text;  // an earlier entry cut short by a stop stays apart
        if (::pwrite(fd, text.data(), text.size(), earlier) != ssize_t(text.size()) ||
            !xb::sync_fd(fd)) {
            if (earlier == 0) ::unlink(name.c_str());
            else (void)::ftruncate(fd, earlier);
            ::close(fd);
            return;
        }
        xb::sync_parent(name);
        name_ = name;
        fd_ = fd;
        earlier_ = earlier;
    }
    ~StagedNote() {
        // Removed (or cut back to the earlier entries) before its lock goes, so that no sweep
        // meets it unowned with this run's entry.
        if (fd_ < 0) return;
        if (earlier_ == 0) ::unlink(name_.c_str());
        else if (earlier_ > 0 && ::ftruncate(fd_, earlier_) == 0) xb::sync_fd(fd_);
        ::close(fd_);
    }
    StagedNote(const StagedNote&) = delete;
    StagedNote& operator=(const StagedNote&) = delete;

    // The placement line (see note_entry), synced; false when it cannot be written (the run then
    // puts its file in place only where nothing is replaced).
    bool note_placement(const std::string& staged_identity, const std::string& agreed) {
        if (fd_ < 0) return false;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return false;
        std::string line = std::string(kPlacementKey) + "\t" + staged_identity + "\t" + agreed + "\n";
        if (::pwrite(fd_, line.data(), line.size(), st.st_size) != ssize_t(line.size()) ||
            !xb::sync_fd(fd_)) {
            (void)::ftruncate(fd_, st.st_size);
            return false;
        }
        return true;
    }
    // The entry stays after the run for the sweep (a file of another lies under the staged name,
    // released): the note's lock goes with the object, its entries stay.
    void keep() { earlier_ = -1; }

  private:
    std::string name_;
    int fd_ = -1;
    off_t earlier_ = 0;
};

// Puts the staged file in place (see write_output_file).
int put_in_place(xb::OwnedTempFile& out, StagedNote& note, const std::string& path,
                 const ReplaceableFile& agreed, std::string& written) {
    const std::string target = out.target();
    registration_stop_point("plik_wyjsciowy");  // the staged file whole, not yet in place
    // The file under the name may be replaced only while it lies where it lay when the user was
    // asked: one put there since (even of the same content) is another's.
    const std::string expected =
        !agreed.identity.empty() && !agreed.stamp.empty() && stamp_of_host(target) == agreed.stamp
            ? agreed.identity
            : std::string();
    // Over the file the user agreed to replace, and only over that one (the runtime's placement:
    // the two exchanged, what came out looked at); a file of another there: EEXIST.  The note
    // says first which file is the run's own, so that a sweep after a stop in the exchange
    // removes no other.  Without that line, or without an identity of the run's own file (it
    // cannot be read back: a sweep could not tell it from another's), nothing is replaced (the
    // rename that never replaces).
    const std::string own = replaceable_identity_of_host(out.path());
    const bool noted = !own.empty() && note.note_placement(own, expected);
    int e = out.place(noted ? expected : std::string(),
                      [&](int k) { return numbered_name(target, k + 1); });
    // A file that came out from under the name and could not go back under it (the name taken
    // again meanwhile) lies beside it now under a name of its own: the user is told.
    if (!out.moved_aside().empty()) {
        const std::string text = "Plik przeniesiony spod nazwy " + xb::shown_path(target) +
                                 " w trakcie zapisu pliku PPK lub NFZ zapisano jako " +
                                 xb::shown_path(out.moved_aside()) + ".";
        kom3(xb::Value(text));
        report(text);
    }
    // Another's file came out from under the name and could not be moved at all: it lies released
    // under the staged name, and the note's entry stays for the sweep to settle.
    if (e != 0 && e != EEXIST && out.path().empty()) note.keep();
    if (e == EEXIST) {
        int at = 0;
        e = xb::to_first_free_name(
            2, 99, [&](int n) { return numbered_name(target, at = n); },
            [&](const std::string& host) {
                out.retarget(host);
                return out.commit_new();
            });
        if (e == 0) written = numbered_name(path, at);
    }
    return e;
}

}  // namespace

ReplaceableFile replaceable_file(const std::string& path) {
    const std::string host = xb::host_path(path);
    // The place first: a file that takes the name between the two looks differs in either.
    std::string stamp = stamp_of_host(host);
    std::string identity = replaceable_identity_of_host(host);
    if (identity.empty() || stamp.empty() || stamp_of_host(host) != stamp) return {};
    return {identity, stamp};
}

int write_output_file(const std::string& path, const std::string& head,
                      const std::string& records_file, const ReplaceableFile& agreed,
                      std::string& written) {
    written = path;
    std::string target = xb::host_path(path);
    fs::path p(target);
    std::string name = p.filename().string();
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    // A staged name that a note names is left to the sweep of the notes: it may hold another's
    // file that came out from under the name in a placement (see note_entry).
    const std::vector<std::string> noted = noted_staged_files();
    auto is_noted = [&](const std::string& host) {
        std::error_code ec;
        return std::find(noted.begin(), noted.end(),
                         fs::absolute(host, ec).lexically_normal().string()) != noted.end();
    };
    xb::remove_orphans(folder, [&](std::string_view n) {
        return xb::OwnedTempFile::is_temp_name(n, name) && !is_noted((fs::path(folder) / n).string());
    });
    // This process's own staged name held so (a leftover of an earlier process with the same
    // number): the run does not make its file there.
    if (const std::string own = target + "." + std::to_string(::getpid()) + ".tmp";
        xb::path_exists(own) && is_noted(own))
        return EBUSY;
    try {
        StagedNote note(target + "." + std::to_string(::getpid()) + ".tmp",
                        through_own_drives(path));
        xb::OwnedTempFile out(target);
        errno = 0;
        if (!fill_output(out, head, records_file)) return errno ? errno : EIO;
        return put_in_place(out, note, path, agreed, written);
    } catch (const std::system_error& e) {
        return e.code().value() ? e.code().value() : EIO;
    }
}

namespace {

// A note's entries: a staged file's path, then its folder's place and its placement line.
struct NoteEntry {
    std::string staged, place, placement;
};

// An entry as the note holds it, each of its lines whole.
std::string entry_text(const NoteEntry& e) {
    return e.staged + "\n" + (e.place.empty() ? "" : e.place + "\n") +
           (e.placement.empty() ? "" : e.placement + "\n");
}

std::vector<NoteEntry> note_entries(const std::string& all) {
    std::vector<NoteEntry> entries;
    size_t pos = 0;
    for (size_t nl; (nl = all.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        std::string line = all.substr(pos, nl - pos);
        if (line.rfind(std::string(kPlaceKey) + "\t", 0) == 0 && !entries.empty())
            entries.back().place = line;
        else if (line.rfind(std::string(kPlacementKey) + "\t", 0) == 0 && !entries.empty())
            entries.back().placement = xb::split_at(line, '\t').size() == 3 ? line : std::string();
        else
            entries.push_back({line, std::string(), std::string()});
    }
    return entries;
}

// What the sweeps left to tell the user: files of others moved from a staged name.
std::vector<std::string>& settled_messages() {
    static std::vector<std::string> messages;
    return messages;
}

// The staged file of a run stopped while putting its file in place (its placement line: the
// identity of its output and of the file agreed to replace), nobody's now.  True when nothing is
// left under the staged name:
//  - the run's own output there: removed (not in place; the file under the target untouched);
//  - another file there and the run's output under the target: the exchange was made and the
//    run stopped before it looked at what came out.  The agreed file: removed (the replacement
//    the user agreed to, whole).  A file put under the name meanwhile: the two exchanged back
//    (that file under its name again) and the run's output removed: the run had told nobody of
//    its file (its journal and report come after the placement), so the state before the run
//    is the one the user knows;
//  - another file there and the run's output not under the target: that file goes to a free
//    name beside the target (its own name when free, else "-2" ... "-99"), never replacing one,
//    and the user is told (tell_settled_staged_files).
bool settle_placed(const std::string& staged, const std::vector<std::string>& line) {
    const std::string& own = line[1];
    const std::string& agreed = line[2];
    const std::string here = xb::file_identity(staged);
    if (!own.empty() && xb::same_identity(here, own)) return ::unlink(staged.c_str()) == 0;
    const std::string target = staged.substr(0, staged.rfind('.', staged.size() - 5));
    if (!own.empty() && xb::same_identity(xb::file_identity(target), own)) {
        if (!agreed.empty() && xb::same_identity(here, agreed)) return ::unlink(staged.c_str()) == 0;
        if (xb::exchange_names(staged, target) != 0) return false;
        xb::sync_parent(target);
        // What came out must be the run's output; anything else stays for a later sweep.
        return xb::same_identity(xb::file_identity(staged), own) && ::unlink(staged.c_str()) == 0;
    }
    std::string to;
    if (xb::to_first_free_name(
            1, 99, [&](int n) { return n == 1 ? target : numbered_name(target, n); },
            [&](const std::string& name) { return xb::rename_new(staged, name); }, &to) != 0)
        return false;
    settled_messages().push_back(
        "Plik " + xb::shown_path(staged) + ", przeniesiony spod nazwy " + xb::shown_path(target) +
        " przez przerwany zapis pliku PPK lub NFZ, zapisano jako " + xb::shown_path(to) + ".");
    return true;
}

// settle_placed of a staged file that nobody owns, done while this sweep holds its owner's lock
// (xb/durable.h: no writer's file made under the name meanwhile is taken for it).
bool settle_orphan_placed(const std::string& staged, const std::vector<std::string>& line) {
    const int fd = ::open(staged.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool settled = xb::take_owner_lock_of(fd, staged) && settle_placed(staged, line);
    ::close(fd);
    return settled;
}

}  // namespace

std::vector<std::string> noted_staged_files() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(".", ec)) {
        std::string n = e.path().filename().string();
        if (!is_run_file_name(n, 'P')) continue;
        std::ifstream in(n, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& entry : note_entries(all))
            if (!entry.staged.empty())
                files.push_back(fs::absolute(entry.staged, ec).lexically_normal().string());
    }
    return files;
}

void tell_settled_staged_files() {
    for (const auto& text : settled_messages()) kom3(xb::Value(text));
    settled_messages().clear();
}

namespace {

// The sweep of the notes (remove_orphan_staged_files).  With `release`, the entries of staged
// files in that folder, written by that station, that this station does not see are let go
// instead of being kept (release_staged_folder), counted in `released`.
std::vector<std::string> sweep_notes(std::vector<UnseenFolder>* unseen, const UnseenFolder* release,
                                     int* released) {
    std::vector<std::string> removed;
    std::error_code ec;
    // A note written anew by a sweep that was stopped: its temporary file goes, the note stays
    // as it was.
    remove_orphan_process_files(".", [](std::string_view n) {
        return n.size() > 13 && is_run_file_name(n.substr(0, 13), 'P') &&
               xb::OwnedTempFile::is_temp_name(n, n.substr(0, 13));
    });
    std::vector<std::string> notes;
    for (const auto& e : fs::directory_iterator(".", ec)) {
        std::string n = e.path().filename().string();
        if (is_run_file_name(n, 'P')) notes.push_back(n);
    }
    std::sort(notes.begin(), notes.end());
    for (const auto& note : notes) {
        // A note of a live run is owned; one nobody owns is this sweep's while it holds it,
        // unless another live process holds its name (its run may have made it and not yet
        // locked it, or may be about to take it up as its own).
        off_t size = 0;
        int fd = take_note(note, size);
        if (fd < 0) continue;
        if (process_file_at_work(note)) {
            ::close(fd);
            continue;
        }
        std::string all(size_t(size), '\0');
        all.resize(size_t(std::max<ssize_t>(0, ::pread(fd, all.data(), all.size(), 0))));
        // A line cut short by a stop names nothing: its run had made no staged file yet (or had
        // not begun to put it in place).
        std::string kept;
        for (const NoteEntry& entry : note_entries(all)) {
            const auto& [staged, place, placement] = entry;
            if (staged.empty() || !is_staged_name(fs::path(staged).filename().string())) continue;
            // A staged file in a folder of another station's view stays, with its note (its
            // placement line too: what lies under the staged name may be another's file), for a
            // station that sees that folder (the run's own station, at its next start), unless
            // the clerk lets it go.
            std::vector<std::string> f = xb::split_at(place, '\t');
            // An entry the clerk let go: nobody waits for it nor asks about it any more, but one
            // whose staged name may hold another's file (its placement line) stays named, so that
            // no sweep of temporary files takes that file while its folder is out of sight.
            const bool let_go = f.size() == 5 && f[4] == kLetGoKey;
            // The staged file itself under its name (with the writer's process number) is the
            // writer's, also where the folder's device number changed since (a new mount).
            if ((f.size() == 3 || f.size() == 4 || let_go) && !xb::path_exists(staged)) {
                FolderPlace recorded{fs::path(staged).parent_path().string(), f[1], f[2]};
                if (!sees_place(recorded, recorded.folder)) {
                    const UnseenFolder folder{recorded.folder,
                                              f.size() >= 4 ? f[3] : std::string(), f[1]};
                    if (let_go) {
                        kept += entry_text(entry);
                        continue;
                    }
                    if (release && folder == *release) {
                        ++*released;
                        if (!placement.empty())
                            kept += entry_text({staged,
                                                place + (f.size() == 3 ? "\t\t" : "\t") + kLetGoKey,
                                                placement});
                        continue;
                    }
                    if (unseen &&
                        std::find(unseen->begin(), unseen->end(), folder) == unseen->end())
                        unseen->push_back(folder);
                    kept += entry_text(entry);
                    continue;
                }
            }
            struct stat st {};
            if (::lstat(staged.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                (placement.empty() ? xb::remove_orphan(staged)
                                   : settle_orphan_placed(staged, xb::split_at(placement, '\t')))) {
                removed.push_back(staged);
                xb::sync_parent(staged);
            }
            // A staged file that cannot be removed now keeps its note for a later sweep.
            if (xb::path_exists(staged)) kept += entry_text(entry);
        }
        if (kept.empty()) {
            ::unlink(note.c_str());
        } else if (kept != all) {
            // The entries left replace the note whole (a stop leaves the old note or the new).
            try {
                xb::OwnedTempFile rest(note);
                if (rest.write(kept)) rest.commit();
            } catch (const std::system_error&) {
            }
        }
        ::close(fd);
    }
    if (!removed.empty()) xb::sync_dir(".");
    return removed;
}

}  // namespace

std::vector<std::string> remove_orphan_staged_files(std::vector<UnseenFolder>* unseen) {
    return sweep_notes(unseen, nullptr, nullptr);
}

int release_staged_folder(const UnseenFolder& folder) {
    int released = 0;
    sweep_notes(nullptr, &folder, &released);
    return released;
}

void settle_unseen_staged_folders(const std::vector<UnseenFolder>& folders) {
    for (const UnseenFolder& unseen : folders) {
        const auto& [folder, station, machine] = unseen;
        const xb::Value where("Plik tymczasowy przerwanego zapisu pliku PPK lub NFZ lex`y w kartotece " +
                              xb::shown_path(folder) + ",");
        // Decisions: the station that wrote the file is never told to wait for itself: its own
        // note says what happens when the folder's drive is back.
        if (machine == this_machine())
            kom3(xb::Value::array(
                {where, xb::Value("kto`rej to stanowisko, choc` go zapisal`o, teraz nie widzi (dysk"),
                 xb::Value("odl`a`czony albo kartoteka nieobecna). Pozostawiono go: gdy dysk tej"),
                 xb::Value("kartoteki zostanie zno`w podl`a`czony, plik zostanie usunie`ty przy"),
                 xb::Value("wejs`ciu do rejestru PPK.")}));
        else
            kom3(xb::Value::array(
                {where, xb::Value("kto`rej to stanowisko nie widzi (kartoteka innego stanowiska"),
                 xb::Value("albo nieobecna). Pozostawiono go: usunie go stanowisko" +
                           (station.empty() ? std::string() : " " + station) + ","),
                 xb::Value("kto`re go zapisal`o (przy wejs`ciu do rejestru PPK).")}));
        if (confirmed("Czy przestac` czekac` na ten plik tymczasowy?",
                      {"To, co pozostawiono w tej kartotece, zostanie tam:",
                       "x`adne stanowisko nie be`dzie jux` na to czekac`."}))
            release_staged_folder(unseen);
    }
}

void tell_taken_name(const std::string& chosen, const std::string& written, bool asked) {
    const std::string what = asked ? " nie jest jux` tym, kto`rego zasta`pienie potwierdzono"
                                   : " pojawil` sie` w trakcie zapisu";
    kom3(xb::Value("Plik " + chosen + what + (asked ? "," : "") +
                   " i nie zostal` zasta`piony - dane zapisano w pliku " + written + "."));
    report("Plik " + chosen + what + "; dane zapisano w pliku " + written + ".");
}

std::string shown_file(const std::string& path) { return xb::shown_path(xb::host_path(path)); }

namespace {

// The lines that append_line could not write since the last record file was made.
int& unwritten_lines() {
    static int n = 0;
    return n;
}
// The system's reason of the last line append_line could not write.
int& unwritten_error() {
    static int e = 0;
    return e;
}

}  // namespace

bool append_line(const std::string& file, const std::string& line) {
    auto refused = [] {
        unwritten_error() = errno ? errno : EIO;
        ++unwritten_lines();
        return false;
    };
    errno = 0;
    int h = xb::f_open(file, xb::FO_WRITE);
    if (h < 0) return refused();
    xb::f_seek(h, 0, xb::FS_END);
    std::string data = line + "\r\n";
    errno = 0;
    if (xb::f_write(h, data) != static_cast<long long>(data.size())) {
        const int e = errno;
        xb::f_close(h);
        errno = e;
        return refused();
    }
    errno = 0;
    if (!xb::f_close(h)) return refused();
    return true;
}

RecordNotWritten::RecordNotWritten(const std::string& file)
    : xb::Error(xb::ErrCode::Write, std::strerror(unwritten_error()), file),
      error_(unwritten_error()) {}

void append_record_line(const std::string& file, const std::string& line, const std::string& what) {
    if (append_line(file, line)) return;
    RecordNotWritten e(file);
    report(employee_prefix() + what + " nie zostal` zapisany w pliku tymczasowym.");
    throw e;
}

// ---- the temporary record file -----------------------------------------------------------------

namespace {

// The handle that keeps a kept record file owned until the program ends.
int& kept_record_handle() {
    static int handle = -1;
    return handle;
}

void drop_kept_record_file() {
    if (kept_record_handle() >= 0) xb::f_close(kept_record_handle());
    kept_record_handle() = -1;
}

// A record file's name: "V", seven digits (NAZWA_PROCESU), "Z.!!!" (letters without regard to case).
bool is_record_file_name(std::string_view n) {
    return is_run_file_name(n, 'Z');
}

}  // namespace

std::string record_file_name() {
    xb::Value proc = fn("NAZWA_PROCESU");
    return (proc.is_text() ? proc.text() : std::string("viadur")) + "Z.!!!";
}

std::vector<std::string> remove_orphan_record_files() {
    // A run's record file stays while its note of a staged file does (left for the station that
    // sees the staged file): the two go together.
    return remove_orphan_process_files(".", [](std::string_view n) {
        if (!is_record_file_name(n)) return false;
        std::string note(n);
        note[8] = note[8] == 'Z' ? 'P' : 'p';
        return !xb::path_exists(note);
    });
}

bool RecordFile::create(const std::string& name) {
    remove();
    remove_orphan_staged_files();
    remove_orphan_record_files();
    // A file kept by an earlier run of this program is made anew.
    drop_kept_record_file();
    const std::string host = xb::host_path(name);
    if (xb::has_owner(host)) return false;
    // Made anew when a sweep of record files took it before its lock (the sweep removes it).
    const int handle = xb::make_and_hold(
        3,
        [&](int, std::string& path) {
            path = host;
            return xb::f_create(name);
        },
        [](int h) { xb::f_close(h); });
    if (handle < 0) return false;
    name_ = name;
    handle_ = handle;
    unwritten_lines() = 0;
    return true;
}

bool RecordFile::holds_all() const {
    struct stat st {};
    return !name_.empty() && unwritten_lines() == 0 &&
           ::stat(xb::host_path(name_).c_str(), &st) == 0 && st.st_size > 0;
}

void tell_output_not_written(RecordFile& records, const std::string& shown,
                             const std::string& reported, int err, const std::string& what) {
    const std::string why = std::strerror(err);
    const std::string tmp = records.name();
    if (records.holds_all()) {
        kom3(xb::Value("Nie mox`na zapisac` pliku " + shown + " (" + why + ") - " + what +
                       " pozostal`y w pliku " + shown_file(tmp) + "."));
        report("Plik " + reported + " nie zostal` zapisany; " + what + " sa` w pliku " + tmp + ".");
        records.keep();
        return;
    }
    // Decisions: a record file that a full disk left empty or short holds no whole set of
    // records to speak of: it goes, and the clerk makes the file again.
    records.remove();
    const bool no_room = err == ENOSPC || err == EDQUOT || err == EFBIG;
    kom3(xb::Value("Nie mox`na zapisac` pliku " + shown + " (" + why +
                   ") - nic nie zapisano; uruchom zapis ponownie" +
                   (no_room ? ", gdy na dysku be`dzie miejsce." : ".")));
    report("Plik " + reported + " nie zostal` zapisany (" + why + "); nic nie zapisano.");
}

void tell_record_not_written(RecordFile& records, const RecordNotWritten& e,
                             const std::string& refused) {
    const std::string tmp = records.name();
    const std::string why = std::strerror(e.error());
    const std::string host = xb::host_path(tmp);
    records.remove();
    // Decisions: a record file that cannot be removed holds some records only: it stays for the
    // sweep of its folder, and the clerk is told it is incomplete.
    const bool left = !tmp.empty() && xb::path_exists(host);
    const bool no_room = e.error() == ENOSPC || e.error() == EDQUOT || e.error() == EFBIG;
    std::vector<xb::Value> lines{
        xb::Value("Nie mox`na zapisac` rekordu w pliku tymczasowym " + shown_file(tmp) + " (" +
                  why + ")."),
        xb::Value(refused),
        xb::Value("Nic nie zapisano; uruchom zapis ponownie" +
                  std::string(no_room ? ", gdy na dysku be`dzie miejsce." : "."))};
    if (left) lines.emplace_back("Plik " + shown_file(tmp) + " jest niekompletny.");
    kom3(xb::Value::array(std::move(lines)));
    report("Generowanie przerwano (plik tymczasowy " + tmp + ": " + why + ") - nic nie zapisano.");
}

void RecordFile::keep() {
    if (handle_ >= 0) {
        drop_kept_record_file();
        kept_record_handle() = handle_;
    }
    handle_ = -1;
    name_.clear();
}

void RecordFile::remove() {
    if (!name_.empty()) xb::f_erase(name_);
    if (handle_ >= 0) xb::f_close(handle_);
    handle_ = -1;
    name_.clear();
}

void zobacz(const std::string& flop) {
    xb::Value note = fn("KOM4", {xb::Value("odczyt zawartos`ci kartoteki ...")});
    xb::Value list = fn("DIRECTORY", {xb::Value(flop), xb::Value("HSD")});
    std::vector<xb::Value> lines;
    if (list.is_array()) {
        for (const auto& e : list.arr()->items) {
            if (!e.is_array() || e.arr()->items.size() < 5) continue;
            const auto& f = e.arr()->items;
            std::string name = f[0].as_text();
            if (name != "." && name != "..") name = name.substr(0, name.find('.'));
            name.resize(8, ' ');
            std::string attr = f[4].as_text();
            std::string line = " " + name + " \xB3";
            if (!attr.empty() && (attr[0] == 'D' || attr[0] == 'd'))
                line += std::string(9, ' ') + "DIR";
            else
                line += " " + fn("E_TRANSFOR", {f[1], xb::Value("999 999 999")}).as_text();
            line += " \xB3 " + xb::dtoc(f[2].is_date() ? f[2].jd() : 0) + " \xB3 " + f[3].as_text() + " ";
            lines.emplace_back(line);
        }
    }
    fn("ZWIN", {note});
    if (lines.empty()) return;
    fn("MENU", {xb::Value::array(std::move(lines))});
}

bool test_disk(const std::string& stacja) {
    const xb::Value drive_note = xb::Value("Dysk: " + stacja);
    for (;;) {
        if (!fn("CHECKDRIVE", {xb::Value(stacja)}).as_logical(false)) {
            fn("CLEAR_KEYBOARD");
            int c = int(fn("_ALERT", {xb::Value("Dysk nie jest gotowy !"),
                                      xb::Value::array({xb::Value("Powto`rz test"), xb::Value("Rezygnacja")}),
                                      xb::Value(1), xb::Value(true), drive_note, xb::Value(false), drive_note})
                            .as_num(0));
            if (c == 1) continue;
            return false;
        }
        xb::Value list = fn("DIRECTORY", {xb::Value(stacja + "*.*"), xb::Value("HSD")});
        if (fn("EMPTY_DIR", {list}).as_logical(false)) return true;
        fn("CLEAR_KEYBOARD");
        int c = int(fn("_ALERT", {xb::Value("Dysk nie jest pusty. Wyczys`cic` ?"),
                                  xb::Value::array({xb::Value("Tak"), xb::Value("Powto`rz sprawdzanie"),
                                                    xb::Value("Zobacz"), xb::Value("Rezygnacja")}),
                                  xb::Value(4), xb::Value(true), drive_note, xb::Value(false), drive_note})
                        .as_num(0));
        if (c == 1) {
            xb::Value note = fn("KOM4", {xb::Value("usuwanie zawartos`ci dysku ..."), xb::Value(17), xb::Value(0)});
            fn("STATLINE", {xb::Value("Usuwanie zawartos`ci dysku ...")});
            fn("DELSTRUCT", {xb::Value(stacja)});
            fn("STATLINE", {xb::Value(-1)});
            fn("ZWIN", {note});
        } else if (c == 3) {
            zobacz(stacja + "*.*");
        } else if (c != 2) {
            return false;
        }
    }
}

RunTables::~RunTables() {
    try {
        int selected = xb::current_area_number();
        if (relation)
            if (xb::WorkArea* m = xb::find_area("main"); m && m->used()) m->clear_relations();
        for (auto it = aliases.rbegin(); it != aliases.rend(); ++it)
            if (int n = xb::area_number(*it); n > 0) {
                xb::select_area(n);
                xb::close_area();
            }
        if (xb::area_at(selected).used()) xb::select_area(selected);
    } catch (...) {
    }
}

bool RunTables::open(const std::string& list, const std::string& modes) {
    std::vector<std::string> names;
    for (size_t p = 0; p <= list.size();) {
        size_t q = list.find('|', p);
        if (q == std::string::npos) q = list.size();
        std::string n = trim(list.substr(p, q - p));
        if (!n.empty()) names.push_back(n);
        p = q + 1;
    }
    std::vector<std::string> fresh;
    for (const auto& n : names)
        if (!fn("_TEST_OPEN", {xb::Value(n)}).as_logical(false)) fresh.push_back(n);
    if (!fn("_OPEN", {xb::Value(list), xb::Value(modes)}).as_logical(false)) return false;
    aliases.insert(aliases.end(), fresh.begin(), fresh.end());
    return true;
}

// ---- dialogs and windows of the export runs --------------------------------------------------

ProgressBar::ProgressBar() : saved(fn("INITPROGRES")) {}

ProgressBar::~ProgressBar() {
    try {
        fn("ZWIN", {saved});
    } catch (...) {  // the screen is drawn anew by the next window
    }
}

void NoteWindow::show(const std::string& text) {
    saved = fn("KOM4", {xb::Value(text), xb::Value(6), xb::Value(0), xb::Value(true), xb::Value(true)});
    open = true;
}
void NoteWindow::close() {
    if (open) fn("ZWIN", {saved});
    open = false;
}
NoteWindow::~NoteWindow() {
    try {
        close();
    } catch (...) {
    }
}

bool choose_month(int top, int left, int right, const std::string& text, int pick_row, const char* month_var) {
    // A question longer than its window ("... [KOREKTA]") widens the window on both sides, so that
    // it stays inside the frame and leaves nothing behind when the window closes.
    int shown = int(xb::cp::backtick_to(text, xb::cp::screen_codepage()).size());
    if (int grow = left + shown + 3 - right; grow > 0) {
        left = std::max(0, left - (grow + 1) / 2);
        right = std::min(con::max_col() - 2, std::max(right + grow / 2, left + shown + 3));
    }
    xb::Value ekr = fn("_ROZWIN", {xb::Value(-1), xb::Value(top), xb::Value(left), xb::Value(top + 2),
                                   xb::Value(right), xb::Value(), xb::Value(38)});
    std::string bold = fn("K_BOLD", {xb::Value(0), xb::Value(38)}).as_text();
    std::string old = con::set_color(bold);
    say_text(top + 1, left + 2, text);
    con::set_color(old);
    auto cell = std::make_shared<xb::Value>(var(month_var));
    bool ok = call_with_ref("WYB_OKRESU", {xb::Value(pick_row), xb::Value(0), xb::Value()}, 2, cell)
                  .as_logical(false);
    fn("ZWIN", {ekr});
    if (ok) xb::set_var(month_var, *cell);
    return ok;
}


bool open_personnel_tables(std::vector<std::string>* opened) {
    xb::WorkArea* b = xb::find_area("bazy_kd");
    if (!b || !b->used()) return true;
    xb::select_area(b->number());
    b->set_order(3);
    for (b->go_top(); !b->eof(); b->skip(1)) {
        if (!b->field_pos("wiele") || !b->field_pos("baza")) break;
        xb::Value wiele = b->get("wiele");
        std::string baza = trim(text_of(b->get("baza")));
        if (!(wiele.is_logical() && wiele.logical()) || baza.rfind("KDR_", 0) != 0) continue;
        if (fn("_TEST_OPEN", {xb::Value(baza)}).as_logical(false)) continue;
        if (!fn("_OPEN_SET", {xb::Value(baza), xb::Value("S")}).as_logical(false)) return false;
        if (opened) opened->push_back(baza);
        xb::select_area(b->number());
    }
    return true;
}


bool ask_export_number(std::string& number) {
    xb::Value ekr = fn("_ROZWIN", {xb::Value(-2), xb::Value(11), xb::Value(16), xb::Value(14),
                                   xb::Value(60), xb::Value("Wprowadz` numer eksportu (pliku w miesia`cu):"),
                                   xb::Value(38)});
    xb::Value old = fn("K_SET_ZESTAW", {xb::Value(38)});
    xb::Value nr(1);
    read_par(13, 38, nr, "9");
    bool ok = con::last_key() != con::K_ESC;
    fn("K_SET_ZESTAW", {old});
    fn("ZWIN", {ekr});
    if (xb::var_exists("getList")) xb::set_var("getList", xb::Value::array());
    number = std::to_string(nr.is_number() ? int(nr.num()) % 10 : 1);
    return ok;
}


bool ask_generation_date(bool required) {
    xb::set_var("data_gen", xb::Value::date(xb::today_jd()));
    xb::Value ekr = fn("_ROZWIN", {xb::Value(-2), xb::Value(11), xb::Value(16), xb::Value(14),
                                   xb::Value(60), xb::Value("Wprowadz` date` generacji pliku:"),
                                   xb::Value(38)});
    xb::Value old = fn("K_SET_ZESTAW", {xb::Value(38)});
    std::string label = disp("Data generacji pliku: ");
    say_bytes(13, 22, label);
    xb::Value d = var("data_gen");
    if (required)
        read_par(13, 22 + int(label.size()), d, "", [](const xb::Value& v) { return !v.empty(); });
    else
        read_par(13, 22 + int(label.size()), d, "");
    bool ok = con::last_key() != con::K_ESC && (!required || !d.empty());
    fn("K_SET_ZESTAW", {old});
    fn("ZWIN", {ekr});
    if (xb::var_exists("getList")) xb::set_var("getList", xb::Value::array());
    if (ok) xb::set_var("data_gen", d);
    return ok;
}


// ---- the registered forms --------------------------------------------------------------------------

xb::Value WARTOSC(xb::Args& a) { return xb::Value(wartosc(a.text_or(0, ""), a[1]), 2); }

xb::Value DAJ_KADROWA(xb::Args& a) {
    if (!a[0].is_text()) return xb::Value("");
    return daj_kadrowa(a[0].text());
}

xb::Value NIP_SZABLON(xb::Args& a) {
    return xb::Value(nip_szablon(a.text_or(0, ""), a[1].is_logical() ? a[1].logical() : true));
}

xb::Value FORMAT_LICZBY(xb::Args& a) { return xb::Value(format_liczby(a.num_or(0, 0), int(a.num_or(1, 9)))); }

xb::Value NR_NFZ_GUS(xb::Args& a) { return xb::Value(nr_nfz_gus(a.text_or(0, ""))); }

xb::Value SZUK_ZAM(xb::Args& a) { return xb::Value(szuk_zam(int(a.num_or(0, 0)))); }

// DOPISZ_POZYCJE(handle, tmp_file): true when every byte was copied.
xb::Value DOPISZ_POZYCJE(xb::Args& a) {
    return xb::Value(dopisz_pozycje(int(a.num_or(0, -1)), a.text_or(1, "")));
}

xb::Value TEST_DISK(xb::Args& a) { return xb::Value(test_disk(a.text_or(0, ""))); }

xb::Value ZOBACZ(xb::Args& a) {
    zobacz(a.text_or(0, ""));
    return {};
}

namespace {
const xb::Registrar reg{{
    {"WARTOSC", WARTOSC},
    {"DAJ_KADROWA", DAJ_KADROWA},
    {"NIP_SZABLON", NIP_SZABLON},
    {"FORMAT_LICZBY", FORMAT_LICZBY},
    {"NR_NFZ_GUS", NR_NFZ_GUS},
    {"SZUK_ZAM", SZUK_ZAM},
    {"DOPISZ_POZYCJE", DOPISZ_POZYCJE},
    {"TEST_DISK", TEST_DISK},
    {"ZOBACZ", ZOBACZ},
}};
}  // namespace

}  // namespace viadur
