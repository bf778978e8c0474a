// The updater's file utilities: the trees update-script lines may reach, the line writer, the file
// copy with its progress window, directory tests, attributes, date and time, and the variables of
// memory files.
//
// Decisions taken here:
// - Update scripts come with the update: what their lines ask by name is checked against the
//   trees the engine set (set_script_trees) and the directories it grants (ScriptWriteGrant).
//   A path is resolved the way the runtime opens it (drive mapping, case, "..", symbolic
//   links, the extension a table or index name gets) before the check, so no spelling leads
//   outside.  The C++ functions, which the engine calls
//   with paths it built itself, do not check.
// - COPYFILE and ARRAY2FILE write into a new file beside the target (named as the updater's
//   work files are, kCopyPrefix) and rename it over the
//   target only when everything was written: a failed copy leaves the old target as it was
//   (attributes included) and no half-written file.  The new file keeps the old one's
//   permissions; its writer holds its owner's lock (xb/durable.h) until it has the target's
//   name, so the updater's next start removes it only when its writer is gone.  The result codes
//   stay those of the copy: 0, 2, 255, 256 or the operating-system error.
// - E_SETFDATI sets the date and time it is given; it reports false for a missing file or a
//   date or time that is not valid (the engine does not read the result).
// - READ_MEM and WRITE_MEM read the memory file's entries and evaluate or change them in a frame
//   of their own: no variable outside that frame is released or replaced, so the script's
//   variables (and every other) come out as they went in, and no temporary memory file is
//   needed.  WRITE_MEM rewrites the file with all its variables; a mask limits which variable
//   may be written (a name outside it leaves the file unchanged) instead of dropping every other
//   variable from the file.  A long name matches the stored name cut to 10 characters.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "kolor.h"
#include "xb/con/console.h"
#include "xb/dbf.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xpatch.h"
#include "zastepcz.h"

namespace patch {

namespace {

namespace fs = std::filesystem;

// ---- the trees of the script -------------------------------------------------------------------

std::string g_target, g_source;  // resolved host paths; "" when not set
std::vector<std::string> g_granted;  // resolved host paths of ScriptWriteGrant

// The host path as the file system resolves it: symbolic links and ".." of the part that
// exists, without a trailing "/".
std::string resolved(std::string_view dos_or_host) {
    std::string host = xb::host_path(dos_or_host);
    if (host.empty()) return {};
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(host), ec);
    if (ec) return {};
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A path strictly inside the root: the root itself is no file (and a name that is the root
// would become a sibling once an extension is added to it).
bool within(const std::string& path, const std::string& root) {
    if (root.empty() || path.empty()) return false;
    if (root == "/") return path != "/";
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// ---- writing a file whole or not at all ---------------------------------------------------------

// The system's error number of the new file of the last COPYFILE or ARRAY2FILE that could not
// be made or written (copy_write_error), and of whatever step of it failed (copy_error).
int g_write_error = 0;
int g_copy_error = 0;

// Records the reason of a failed step (errno, or EIO when the call left none).
void copy_failed(int err) { g_copy_error = err ? err : EIO; }

// The folder part of a host path, with its "/" ("" for a name alone).
std::string dir_of(const std::string& host) {
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
}

// A new file beside the target (".~aktual<pid>_<n>.kop", a name of the updater's own, which no
// clerk's file has: the updater's next start may remove it wherever it lies once its writer is
// gone, also when the target did not exist), renamed over it by commit(); removed when not
// committed.
class Replacement {
public:
    explicit Replacement(std::string_view target) : target_(xb::host_path(target)) {
        if (target_.empty()) {
            error_ = 3;
            copy_failed(ENOENT);
            return;
        }
        struct stat st;
        if (::stat(target_.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                error_ = 5;
                copy_failed(EISDIR);
                return;
            }
            // The new file keeps the old one's permissions, writable by its owner.
            mode_ = (st.st_mode & 07777) | S_IWUSR;
        }
        static unsigned counter = 0;
        // Held by its writer while it lives (xb/durable.h): a sweep of stopped writers' files at
        // the next start leaves it alone; one that took it before its lock removes it, and the
        // copy takes the next name, as it does when the name is taken.
        fd_ = xb::make_and_hold(100, [&](int, std::string& path) {
            tmp_ = dir_of(target_) + std::string(kCopyPrefix) + std::to_string(::getpid()) + "_" +
                   std::to_string(++counter) + std::string(kCopySuffix);
            path = tmp_;
            const int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd < 0 && errno == EEXIST ? xb::kMakeAgain : fd;
        });
        if (fd_ < 0) {
            int err = errno;
            g_write_error = err;
            copy_failed(err);
            // A missing directory is "path not found", as the creation of the target says it.
            error_ = err == ENOENT ? 3 : xb::dos_error(err);
            tmp_.clear();
        }
    }
    ~Replacement() {
        // Removed while its lock holds: once the lock is gone, the name may be another's.
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
        if (fd_ >= 0) ::close(fd_);
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool ok() const { return fd_ >= 0 && error_ == 0; }
    int error() const { return error_; }
    const std::string& host_target() const { return target_; }

    // Writes the bytes; returns how many were written (fewer after an error, see error()).
    size_t write(std::string_view data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t w = ::write(fd_, data.data() + done, data.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                g_write_error = errno;
                copy_failed(errno);
                error_ = xb::dos_error(errno);
                break;
            }
            if (w == 0) {
                copy_failed(EIO);
                break;
            }
            done += size_t(w);
        }
        return done;
    }

    // Puts the new file in the target's place: 0 or the DOS error.
    // The rename comes before the close, so that the owner's lock covers the file until it has
    // its final name.
    int commit() {
        if (mode_) ::fchmod(fd_, *mode_);
        int err = ::fsync(fd_) != 0 || ::rename(tmp_.c_str(), target_.c_str()) != 0 ? errno : 0;
        if (err) ::unlink(tmp_.c_str());  // while its lock holds
        tmp_.clear();
        ::close(fd_);
        fd_ = -1;
        if (err) {
            g_write_error = err;
            copy_failed(err);
            return error_ = xb::dos_error(err);
        }
        return 0;
    }

private:
    std::string target_, tmp_;
    std::optional<mode_t> mode_;
    int fd_ = -1;
    int error_ = 0;
};

// A name in a message or the copy window: the last `keep` characters after "..." when it is
// longer than `limit`.
std::string shown_name(std::string_view s, size_t limit, size_t keep) {
    if (s.size() <= limit) return std::string(s);
    return "..." + std::string(s.substr(s.size() - keep));
}

// The cursor's place and shape, given back on every way out.
struct CursorKeeper {
    int row = xb::con::row(), col = xb::con::col();
    int shape = xb::con::set_cursor(0);
    ~CursorKeeper() {
        xb::con::set_pos(row, col);
        xb::con::set_cursor(shape);
    }
};

}  // namespace

void set_script_trees(std::string_view target, std::string_view source) {
    g_target = target.empty() ? std::string() : resolved(target);
    g_source = source.empty() ? std::string() : resolved(source);
}

bool script_may_reach(const xb::Value& path, Reach reach, const char* fn,
                      std::string_view default_ext) {
    if (!path.is_text() || trim(path.text()).empty()) return true;
    auto inside = [&](const std::string& p) {
        if (within(p, g_target) || (reach == Reach::Read && within(p, g_source))) return true;
        for (const auto& g : g_granted)
            if (within(p, g)) return true;
        return false;
    };
    // The file the runtime opens: with the default extension when the name has none.
    bool ok = inside(resolved(path.text()));
    if (ok && !default_ext.empty())
        ok = inside(resolved(xb::resolve_table_path(path.text(), default_ext)));
    if (ok) return true;
    xb::raise(xb::Error(xb::ErrCode::Open, "path outside the update's directories",
                        std::string(fn) + ": " + path.text())
                  .with_filename(path.text()));
    return false;
}

bool path_within(std::string_view path, std::string_view root) {
    return within(resolved(path), resolved(root));
}

ScriptWriteGrant::ScriptWriteGrant(std::string_view dir) : dir_(resolved(dir)) {
    if (!dir_.empty()) g_granted.push_back(dir_);
}

ScriptWriteGrant::~ScriptWriteGrant() {
    if (dir_.empty()) return;
    auto it = std::find(g_granted.rbegin(), g_granted.rend(), dir_);
    if (it != g_granted.rend()) g_granted.erase(std::next(it).base());
}

// ---- the line writer ----------------------------------------------------------------------------

bool ARRAY2FILE(std::string_view nazwa, const std::vector<std::string>& linie) {
    g_write_error = 0;
    g_copy_error = 0;
    std::string shown = "Plik: " + shown_name(trim(nazwa), 50, 47);
    auto attrs = xb::file_attributes(nazwa);
    if (attrs && attrs->find('R') != std::string::npos) {
        copy_failed(EACCES);
        warn_lines({shown, "Bl`a`d otwarcia pliku do zapisu tablicy linii !"});
        return false;
    }
    Replacement out(nazwa);
    if (!out.ok()) {
        warn_lines({shown, "Bl`a`d otwarcia pliku do zapisu tablicy linii !"});
        return false;
    }
    for (const auto& l : linie) {
        std::string text = l.rfind("\r\n", 0) == 0 ? l : l + "\r\n";
        if (out.write(text) < text.size()) {
            warn_lines({shown, "Bl`a`d w trakcie zapisu tablicy linii !"});
            return false;
        }
    }
    if (out.commit() != 0) {
        warn_lines({shown, "Bl`a`d w trakcie zapisu tablicy linii !"});
        return false;
    }
    return true;
}

// ---- the file copy ------------------------------------------------------------------------------

int copy_write_error() { return g_write_error; }
int copy_error() { return g_copy_error; }

int COPYFILE(std::string_view coldfile, std::string_view cnewfile, bool progres) {
    g_write_error = 0;
    g_copy_error = 0;
    namespace con = xb::con;
    CursorKeeper cursor;
    if (trim(coldfile).empty() || trim(cnewfile).empty()) {
        KOM(xb::Value("Bl`e`dne przekazanie parametro`w !"), 37, true);
        return 256;
    }
    if (!xb::file_exists(coldfile)) {
        copy_failed(ENOENT);
        return 2;
    }
    errno = 0;
    int src = xb::f_open(coldfile, xb::FO_READ | xb::FO_DENYNONE);
    if (src < 0) {
        copy_failed(errno);
        return xb::f_error();
    }

    Replacement out(cnewfile);
    if (!out.ok()) {
        xb::f_close(src);
        return out.error();
    }

    constexpr size_t kBlock = 16384;
    constexpr int kBar = 57;
    std::string okno, percent_colour;
    double size = 1, total = 0;
    if (progres) {
        size = double(xb::f_seek(src, 0, xb::FS_END));
        if (size <= 0) size = 1;
        xb::f_seek(src, 0, xb::FS_SET);
        okno = ROZWIN(-2, 19, 10, 22, 70, "", 39);
        percent_colour = K_SET_KOLOR(0, 39, 11);
        con::dev_pos(19, 11);
        con::dev_out_pict(xb::Value(0), "999 %  ", percent_colour);
        con::dev_out(xb::Value(display_text("Kopiuje ") + shown_name(coldfile, 20, 17) + " do " +
                               shown_name(cnewfile, 20, 17)),
                     percent_colour);
        con::dev_pos(21, 12);
        con::dev_out(xb::Value(std::string(kBar, '-')), K_SET_KOLOR(0, 39, 1));
    }

    int result = 0;
    for (;;) {
        errno = 0;
        std::string block = xb::f_read(src, kBlock);
        if (int err = xb::f_error(); err > 0) {
            copy_failed(errno);
            result = err;
            break;
        }
        if (block.empty()) break;
        size_t written = out.write(block);
        if (written < block.size()) {
            // A full disk is the short write; any other failure gives its own code.
            result = out.error() > 0 && out.error() != 112 ? out.error() : 255;
            break;
        }
        if (progres) {
            total += double(written);
            // A source that grew while it was copied fills the bar and no more.
            double pct = std::min(std::trunc(total * 100 / size), 100.0);
            double dashes = std::min(std::trunc(total * kBar / size), double(kBar));
            con::dev_pos(19, 11);
            con::dev_out_pict(xb::Value(pct, 0), "999 %  ", percent_colour);
            con::dev_pos(21, 12);
            con::dev_out(xb::Value(std::string(size_t(dashes), '-')), K_BOLD(0, 39));
        }
    }
    xb::f_close(src);
    // The complete copy takes the target's place with normal attributes, also over a read-only,
    // hidden or system target.
    if (result == 0) result = out.commit();
    if (progres) ZWIN(okno);
    return result;
}

// ---- directories, attributes, date and time -----------------------------------------------------

std::string DIRNAME(bool full) {
    std::string dir = xb::cur_dir();
    if (!full) return dir;
    return std::string(1, xb::current_drive()) + ":\\" + dir;
}

std::string DISKNAME() { return std::string(1, xb::current_drive()); }

bool ISDIR(std::string_view katalog) { return xb::dir_exists(katalog); }

bool N_ISDIR(std::string_view path) {
    std::string p = trim(path);
    if (p.empty() || p.back() != '\\') p += '\\';
    return !xb::directory(p + "*.*", "HSD").empty();
}

std::string attribute_text(double n_attr) {
    if (n_attr == 0) return "-R-H-S";
    std::string bits = BIC_I2UL(n_attr);
    std::string low = bits.substr(bits.size() - 6);  // bit values 32 16 8 4 2 1
    std::string text;
    if (low[5] == '1') text += 'R';
    if (low[4] == '1') text += 'H';
    if (low[3] == '1') text += 'S';
    if (low[0] == '1') text += "-A";
    return text;
}

int E_SETFATTR(std::string_view plik, double n_attr) {
    std::string text = attribute_text(n_attr);
    if (!text.empty()) xb::set_file_attributes(plik, text);
    return 0;
}

bool E_SETFDATI(std::string_view plik, std::string_view data, std::string_view czas) {
    int32_t jd = STOD(xb::Value(data));
    if (jd == 0 || czas.size() != 8 || czas[2] != ':' || czas[5] != ':') return false;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (czas[i] < '0' || czas[i] > '9') return false;
    int hh = (czas[0] - '0') * 10 + czas[1] - '0', mi = (czas[3] - '0') * 10 + czas[4] - '0',
        ss = (czas[6] - '0') * 10 + czas[7] - '0';
    if (hh > 23 || mi > 59 || ss > 59) return false;
    std::string host = xb::host_path(plik);
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return false;
    int y, m, d;
    xb::jd_to_ymd(jd, y, m, d);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = hh;
    tm.tm_min = mi;
    tm.tm_sec = ss;
    tm.tm_isdst = -1;
    std::time_t when = std::mktime(&tm);
    if (when == std::time_t(-1)) return false;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
}

// ---- memory-file variables ----------------------------------------------------------------------

namespace {

// The script's variables, public for a whole script run; made (as "") when missing.
void declare_script_variables() {
    static const char* const names[] = {"u_zm1", "u_zm2", "u_zm3", "u_zm4", "u_zm5", "u_zm6",
                                        "u_zm7", "u_zm8", "u_zm9", "u_zm0", "u_dst_path",
                                        "u_zmA", "u_zmB", "u_zmC", "u_zmD", "u_zmE", "u_zmF"};
    for (const char* n : names)
        if (!xb::var_exists(n)) xb::declare_public(n, xb::Value(""));
}

bool is_name(std::string_view s) {
    if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

// The value written for a variable of the given type (VALTYPE letter; 'U' when the file has
// no variable of that name).
xb::Value converted(const xb::Value& wartosc, char type) {
    if (!wartosc.is_text()) {
        if (wartosc.is_number() || wartosc.is_date() || wartosc.is_logical()) return wartosc;
        throw xb::Error(xb::ErrCode::Arg, "argument error", "WRITE_MEM: value");
    }
    const std::string& t = wartosc.text();
    switch (type) {
        case 'N': return xb::val(t);
        case 'L': return xb::Value(xb::upper_ascii(t) == ".T.");
        case 'D': return xb::Value::date(STOD(wartosc));
        default: return wartosc;
    }
}

}  // namespace

xb::Value READ_MEM(std::string_view plik, std::string_view zmienna) {
    if (!xb::file_exists(plik)) return xb::Value("");
    std::vector<xb::MemEntry> entries = xb::read_memory_file(plik);
    xb::Value result;
    {
        xb::Frame frame;
        for (auto& e : entries) xb::declare_private(e.name, std::move(e.value));
        result = xb::eval_text(zmienna);
    }
    declare_script_variables();
    return result;
}

void WRITE_MEM(std::string_view plik, std::string_view zmienna, const xb::Value& wartosc,
               std::string_view szablon) {
    if (!xb::file_exists(plik)) return;
    std::string name = xb::alltrim(zmienna);
    if (!is_name(name))
        throw xb::Error(xb::ErrCode::Arg, "argument error", "WRITE_MEM: variable " + name);
    std::vector<xb::MemEntry> entries = xb::read_memory_file(plik);
    std::string stored = xb::upper_ascii(name.substr(0, 10));
    xb::MemEntry* entry = nullptr;
    for (auto& e : entries)
        if (e.name == stored) entry = &e;
    xb::Value value = converted(wartosc, entry ? entry->value.type_letter() : 'U');
    std::string mask = trim(szablon);
    if (mask.empty() || xb::like(mask, name)) {
        if (entry)
            entry->value = std::move(value);
        else
            entries.push_back({stored, std::move(value)});
        xb::write_memory_file(plik, entries);
    }
    declare_script_variables();
}

// ---- the registered forms -----------------------------------------------------------------------

xb::Value ARRAY2FILE(xb::Args& a) {
    if (!script_may_reach(a[0], Reach::Write, "ARRAY2FILE")) return xb::Value(false);
    std::vector<std::string> lines;
    if (a[1].is_array())
        for (const auto& v : a[1].arr()->items) {
            if (!v.is_text())
                throw xb::Error(xb::ErrCode::Arg, "argument error", "ARRAY2FILE: line");
            lines.push_back(v.text());
        }
    return xb::Value(ARRAY2FILE(a[0].as_text(), lines));
}

xb::Value COPYFILE(xb::Args& a) {
    if (!script_may_reach(a[0], Reach::Read, "COPYFILE") ||
        !script_may_reach(a[1], Reach::Write, "COPYFILE"))
        return xb::Value(5);
    return xb::Value(
        COPYFILE(a[0].as_text(), a[1].as_text(), a[2].is_logical() && a[2].logical()));
}

xb::Value DIRNAME(xb::Args& a) { return xb::Value(DIRNAME(a[0].is_logical() && a[0].logical())); }
xb::Value DISKNAME(xb::Args&) { return xb::Value(DISKNAME()); }
xb::Value ISDIR(xb::Args& a) { return xb::Value(a[0].is_text() && ISDIR(a[0].text())); }
xb::Value N_ISDIR(xb::Args& a) { return xb::Value(N_ISDIR(a[0].as_text())); }

xb::Value E_SETFATTR(xb::Args& a) {
    if (a[1].is_number() && script_may_reach(a[0], Reach::Write, "E_SETFATTR"))
        E_SETFATTR(a[0].as_text(), a[1].num());
    return xb::Value(0);
}

xb::Value E_SETFDATI(xb::Args& a) {
    if (!script_may_reach(a[0], Reach::Write, "E_SETFDATI")) return xb::Value(false);
    return xb::Value(E_SETFDATI(a[0].as_text(), a[1].as_text(), a[2].as_text()));
}

xb::Value READ_MEM(xb::Args& a) {
    if (!script_may_reach(a[0], Reach::Read, "READ_MEM")) return xb::Value("");
    return READ_MEM(a[0].as_text(), a.text(1));
}

xb::Value WRITE_MEM(xb::Args& a) {
    if (script_may_reach(a[0], Reach::Write, "WRITE_MEM"))
        WRITE_MEM(a[0].as_text(), a.text(1), a[2], a[3].as_text());
    return {};
}

void register_xpatch_file_functions() {
    xb::register_functions({
        {"ARRAY2FILE", ARRAY2FILE},
        {"COPYFILE", COPYFILE},
        {"DIRNAME", DIRNAME},
        {"DISKNAME", DISKNAME},
        {"ISDIR", ISDIR},
        {"N_ISDIR", N_ISDIR},
        {"E_SETFATTR", E_SETFATTR},
        {"E_SETFDATI", E_SETFDATI},
        {"READ_MEM", READ_MEM},
        {"WRITE_MEM", WRITE_MEM},
    });
}

}  // namespace patch
