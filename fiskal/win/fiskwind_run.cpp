// The runner of the communication programs: the program of a device code, its command line,
// the run itself and the test of what the program left behind.
//
// A device is driven by an outside program (POSNETDR.EXE for the "DF301" family, ELZABDR.EXE for
// "FP600", a collector's program named by the collector library) in its program folder: FISK
// for printers, KOLEKTOR for collectors (codes " 10..."), below the current directory, with the
// sub-folder MERA30 for the program variant "MER30".  A command line is the program, the command
// code, the port (one character), the speed and the family's time-out field, then the command's
// own arguments:
//
//     POSNETDR.EXE 5 2 9600 1          ELZABDR.EXE 5 2 9600 25
//
// A run fails when the program cannot be started or leaves its error file (ERROR.<family
// extension> in the program folder, see fiskwind_urz.cpp); the file's first line is then
// appended to the error log and the file is deleted, so the next run starts clean.  Failures are
// shown, journalled under event 8527 and logged.
//
// One run at a time per program folder: the error file has one name for every station that
// shares the folder, so a run holds the folder's lock (the owner's lock of the runtime on the
// file RUNLINK.LCK in the folder, which a file share honours between machines) from just before
// its program starts until its error file has been read, logged and removed.  The program holds
// it too (it inherits the lock's descriptor), so the folder is free only once both the caller
// and its program have ended, killed or not.  Another station's run waits meanwhile, its status
// line saying that the device folder is in use by another station and that Esc gives up; Esc
// ends the wait without running anything (error 1008, nothing sent to the device).  An error
// file found under the lock before the program starts was left by a run whose caller was
// stopped (its program may have ended after it): it is logged as an earlier run's (not handed to
// the error parser) and removed first, so that a run is judged only by what it leaves itself.
// No message that waits for a key is shown while the folder is held: the messages and journal
// lines of that stretch are kept and shown once the folder is given back.
//
// Decisions:
// - The program is started directly, never through a command interpreter: the command line is
//   split into words (blanks separate them, double quotes group a word and are dropped) and the
//   first word is run from the program folder with the others as its arguments, so no text a
//   caller puts on the line can act as a command.  The child starts in the program folder; the
//   process's own current directory never changes, so nothing has to be put back.  Its standard
//   input and output are /dev/null: it speaks through its files, and cannot write over the
//   screen the caller restores.
// - A program that could not be started, or that died from a signal, is a failure (logged like a
//   start failure, resp. with the signal), also when it left no error file.  Ordinary exit codes
//   are not examined: their meaning is the program's.
// - A run that left no error file is a success in direct mode as well as in driver mode (the
//   error-file test of the printer "  1  1" no longer depends on the driver mode).
// - The SYS600 report is searched whole (up to 1 MB) for the first line after the first that
//   begins with "#", so a blank stretch or a line split across 200-byte chunks no longer hides
//   the result.  STRINGSEEK itself keeps its chunk-wise search for its outside callers.
// - A speed that does not fit five characters (115200) is written in full instead of as
//   asterisks, which no program could read; the port keeps its one character ("*" from 10 on),
//   as the programs know it.
// - A collector's program name is asked of the collector library with the `aplikacja` of the
//   open collector table kole_urz; an empty text when the table is not open.
// - A folder whose lock file cannot be made or locked (a read-only folder, a share without
//   record locks) runs nothing: the message names the file and the reason, and the run counts as
//   one that could not start (its log entry carries the same text).  So does an earlier run's
//   error file that cannot be removed (it would be taken for the run's own).
// - The lock's descriptor is the only one of the caller's that the program inherits (every other
//   stays close-on-exec).  A program that starts programs of its own hands it on to them, and
//   the folder stays held until the last of them has ended.  It never lies among the standard
//   descriptors, which the program gets on /dev/null: a caller started with one of them closed
//   would have the lock land there, so it is moved above them.
// - A lock file that is a symbolic link (a folder of shared locks) is opened through the link,
//   and made where the link points when it is not there.
// - The program's end is read whatever the caller does with SIGCHLD: ignored, it is the default
//   for the run; a handler of the caller's gets it once the end is read.  An end read elsewhere
//   all the same is no kill: the program is judged by what it left.
// - The lock file is made with read and write for everyone whatever the maker's umask, so that
//   a station running as another system user can open it wherever it can write the folder.  It
//   gets that mode before its name (an unnamed file linked in), so that no station ever finds it
//   with a narrower one; a file system without unnamed files gets it made under its name and
//   given the mode at once.  An existing lock file is left as it is.
// - A station waiting for the folder takes the keys typed meanwhile as the break test of the
//   suite does: Esc gives up, any other key is dropped.
// - A SYS600 report left from before a run is removed before it too; it is logged as an earlier
//   run's error only when it tells of one.
// - The program must lie in its program folder: a program name (from the device configuration
//   or the caller) or a first word of the command line that holds a path ("..\", "/", "\", a
//   drive) is not looked for elsewhere: the name counts as a missing program, the word as a
//   program that could not be started.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/api.h"
#include "common/fiscal.h"
#include "fiskwind.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/durable.h"
#include "xb/files.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

extern char** environ;

namespace fiskal::win {
namespace {

// A bare file name: no folder part, no drive, not "." or "..".
bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

// The words of a command line: blanks and tabs separate them, a double quote starts or ends a
// quoted stretch in which blanks belong to the word; the quotes themselves are dropped.
std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, in_word = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// The caller's way with SIGCHLD kept from taking the program's end away for one run: ignored
// (or SA_NOCLDWAIT, whose children the system reaps unasked) it is the default meanwhile; a
// handler of the caller's (which may reap every child) is held back meanwhile and gets the
// signal once the end is read.  All is put back afterwards, and the children of the caller's
// own that ended meanwhile, which it never waits for when it ignores SIGCHLD, are reaped as
// the system would have.
class ChildEndKept {
  public:
    ChildEndKept() {
        ::sigaction(SIGCHLD, nullptr, &old_);
        const bool handler = (old_.sa_flags & SA_SIGINFO) ||
                             (old_.sa_handler != SIG_IGN && old_.sa_handler != SIG_DFL);
        if ((!handler && old_.sa_handler == SIG_IGN) || (old_.sa_flags & SA_NOCLDWAIT)) {
            struct sigaction now = old_;
            if (!handler) now.sa_handler = SIG_DFL;
            now.sa_flags &= ~SA_NOCLDWAIT;
            changed_ = ::sigaction(SIGCHLD, &now, nullptr) == 0;
        }
        sigset_t chld;
        ::sigemptyset(&chld);
        if (handler) ::sigaddset(&chld, SIGCHLD);
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &chld, &mask_) == 0 && handler;
    }
    ~ChildEndKept() {
        if (changed_) {
            ::sigaction(SIGCHLD, &old_, nullptr);
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
        if (blocked_) ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }
    ChildEndKept(const ChildEndKept&) = delete;
    ChildEndKept& operator=(const ChildEndKept&) = delete;
    // The signal mask the caller had, for the program to start with.
    const sigset_t& caller_mask() const { return mask_; }

  private:
    struct sigaction old_ {};
    sigset_t mask_{};
    bool changed_ = false, blocked_ = false;
};

enum class Outcome { NotStarted, Ended, Killed };
struct RunResult {
    Outcome outcome = Outcome::NotStarted;
    int signal = 0;
};

// Starts the first word of the command line from the program folder (found without regard to
// case), with the folder as the program's working directory, and waits for it to end.  The
// descriptor `inherited` (close-on-exec here) stays open in the program.
RunResult spawn_in_folder(const std::string& folder, const std::string& command_line,
                          int inherited) {
    std::vector<std::string> words = split_command_line(command_line);
    if (words.empty() || !plain_file_name(words[0])) return {};
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(xb::host_path(folder), ec);
    std::filesystem::path program =
        std::filesystem::absolute(xb::host_path(folder + "\\" + words[0]), ec);
    if (ec) return {};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // A descriptor put onto itself loses its close-on-exec flag in the child alone.
    if (inherited > 2) posix_spawn_file_actions_adddup2(&actions, inherited, inherited);
    ChildEndKept kept;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &kept.caller_mask());
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};

    // A program whose end was read elsewhere all the same (ECHILD) has ended, and nothing says
    // how: it is judged by what it left.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return {Outcome::Ended, 0};
    if (WIFSIGNALED(status)) return {Outcome::Killed, WTERMSIG(status)};
    return {Outcome::Ended, 0};
}

std::string folder_of(const std::string& device_code, const xb::Value& variant) {
    std::string folder = is_collector(device_code) ? "KOLEKTOR" : "FISK";
    if (variant.is_text() && variant.text() == "MER30") folder += "\\MERA30";
    return folder;
}

// The SYS600 report: the number after the "#" of the first line (after the file's first line)
// that begins with "#", up to a tab or the line's end; an error unless it is 0.
bool sys600_report_failed(const std::string& path) {
    int h = xb::f_open(path, xb::FO_READ | xb::FO_SHARED);
    if (h < 0) return true;
    std::string text = xb::f_read(h, 1 << 20);
    xb::f_close(h);
    size_t at = text.find("\r\n#");
    if (at == std::string::npos) return true;
    std::string rest = text.substr(at + 3);
    size_t end = rest.find_first_of("\t\n");
    return xb::val(rest.substr(0, end)).num() != 0;
}

void journal(const std::string& text) { fiskal::suite("RAPORT", {xb::Value(8527), xb::Value(text)}); }

void message(const std::string& text) {
    fiskal::suite("KOM3", {xb::Value(text), xb::Value(0), xb::Value(0), xb::Value(3)});
}

// The status line of a station waiting for a program folder: what it waits for, then the way
// out, whole, within the 80 columns of the clerk's screen (every program folder fits; a text
// that did not would lose its end before the way out, never the way out).
std::string waiting_line(const std::string& folder) {
    constexpr size_t kWidth = 80;
    const std::string way_out = ", Esc-Rezygnacja";
    auto shown = [](const std::string& text) {
        return xb::cp::backtick_to(text, xb::cp::CodePage::CP852).size();
    };
    std::string text = "Inne stanowisko ux`ywa katalogu " + folder + " - oczekiwanie ...";
    if (shown(text) + way_out.size() > kWidth) {
        // A letter with its backtick goes whole: without the backtick it is as wide.
        while (!text.empty() && shown(text) + 3 + way_out.size() > kWidth) text.pop_back();
        text = xb::rtrim(text) + "...";
    }
    return text + way_out;
}

// The lock file of a program folder.  It stays in the folder: removing it would let a station
// waiting on the old file and one making a new file both think they hold the folder.
constexpr const char* kFolderLock = "RUNLINK.LCK";

// The mode of a lock file made here: read and write for everyone who can reach the folder.
constexpr mode_t kLockFileMode = 0666;

// The name a lock file is made under: the name itself, or where it points when it is a
// symbolic link (followed link by link, a relative one from its own folder).
std::string lock_file_target(const std::string& host) {
    std::string name = host;
    for (int hop = 0; hop < 40; ++hop) {
        char to[4096];
        const ssize_t n = ::readlink(name.c_str(), to, sizeof to);
        if (n < 0 || size_t(n) == sizeof to) break;  // not a link (or not there)
        const std::filesystem::path link(std::string(to, size_t(n)));
        name = link.is_absolute() ? link.string()
                                  : (std::filesystem::path(name).parent_path() / link).string();
    }
    return name;
}

// A descriptor moved above the standard ones (0 to 2), close-on-exec: a program started with
// them on /dev/null must not lose it.  -1 with errno when it cannot be moved.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    ::close(fd);
    errno = err;
    return moved;
}

// The folder's lock file opened for reading and writing (close-on-exec, above the standard
// descriptors, through a symbolic link); made when missing (where a link points), with
// kLockFileMode whatever the umask.  -1 with errno when it can be neither opened nor made.
int open_lock_file(const std::string& host) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return above_standard(fd);
        const std::string made = lock_file_target(host);
        // Made unnamed, given its mode, then linked in under its name: whoever finds the name
        // finds the mode.
        const std::string dir = std::filesystem::path(made).parent_path().string();
        fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kLockFileMode);
        if (fd >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (::fchmod(fd, kLockFileMode) == 0 &&
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, made.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return above_standard(fd);
            const int err = errno;
            ::close(fd);
            if (err == EEXIST) continue;  // another station made it meanwhile
        }
        // No unnamed files here (or no way to link one in): made under its name.
        fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kLockFileMode);
        if (fd >= 0) {
            (void)::fchmod(fd, kLockFileMode);
            return above_standard(fd);
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// A program folder held by one run: the owner's lock of the runtime (an open-file-description
// record lock, which a file share honours between machines) on the folder's lock file, given
// back when the run and its program have both closed it or ended, killed or not.  Another
// station's run is waited for, with the status line saying so, until it ends or the clerk gives
// up with Esc; a run in this process never holds the folder while another is asked for, so no
// station waits for itself.
class FolderLock {
  public:
    enum class Taken { Yes, GaveUp, Failed };

    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits until the folder is this run's (Yes), or the clerk gives up (GaveUp), or the lock
    // file cannot be opened or locked (Failed; `why` says why: no run without the folder's lock).
    Taken take(const std::string& folder, std::string& why) {
        const std::string name = folder + "\\" + kFolderLock;
        fd_ = open_lock_file(xb::host_path(name));
        if (fd_ < 0) {
            why = "Nie mox`na otworzyc` pliku " + name + " (" + std::strerror(errno) + ").";
            return Taken::Failed;
        }
        bool told = false;
        Taken taken = Taken::Yes;
        auto pause = std::chrono::milliseconds(1);
        while (!xb::take_owner_lock(fd_)) {
            if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
                why = "Nie mox`na zablokowac` pliku " + name + " (" + std::strerror(errno) + ").";
                taken = Taken::Failed;
                break;
            }
            if (!told) {
                fiskal::suite("STATLINE", {xb::Value(waiting_line(folder))});
                told = true;
            }
            if (xb::con::inkey() == xb::con::K_ESC) {
                taken = Taken::GaveUp;
                break;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(5));
        }
        if (told) fiskal::suite("STATLINE", {xb::Value(-1)});
        if (taken != Taken::Yes) release();
        return taken;
    }
    // The descriptor of the held lock, for the program to inherit.
    int fd() const { return fd_; }
    // Gives the folder back (the program's copy of the descriptor keeps it while it runs).
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Appends an entry of the runner's own to the error log, with a note window while it writes.
void log_runner_entry(const std::string& group, const std::string& detail, const std::string& log) {
    xb::Value note = fiskal::suite("KOM4", {xb::Value("Zapis bl`e`du do pliku..."), xb::Value(0),
                                            xb::Value(0), xb::Value(false)});
    append_to_log("#1001: " + group + "\r\n" + std::string(12, ' ') + ";" + detail, log, false,
                  true, std::string(kPrinterCode));
    fiskal::suite("ZWIN", {note});
}

// An error file found in the program folder before a run starts (under the folder's lock, so
// no run owns it) was left by a run whose caller was stopped: its first line goes to the log
// marked as an earlier run's (when it tells of an error: a SYS600 report of success is only
// removed), and it is removed, so that the run is judged by what it leaves itself.  "" once it
// is gone, else why the run cannot start.
std::string remove_earlier_error(const xb::Value& err_code, const std::string& error_file,
                                 const std::string& log, const std::string& name) {
    if (run_left_error(err_code, error_file)) {
        journal("Blad wczesniejszego uruchomienia linka: " + name);
        append_earlier_error(error_file, log);
    }
    if (xb::f_erase(error_file) == 0 || !xb::file_exists(error_file)) return "";
    return "Nie mox`na usuna`c` pliku " + error_file + " (" +
           file_error_text(xb::Value(xb::f_error())) + ").";
}

// The console state a run changes: cursor shape, the whole screen, the status line.
class ScreenState {
public:
    ScreenState() : cursor_(xb::con::set_cursor(1)), screen_(xb::con::save_screen()) {}
    void restore() const {
        xb::con::set_cursor(cursor_);
        xb::con::rest_screen(0, 0, xb::con::max_row(), xb::con::max_col(), screen_);
    }

private:
    int cursor_;
    std::string screen_;
};

}  // namespace

std::string program_name(const std::string& device_code, const xb::Value& nprogram) {
    if (is_collector(device_code)) {
        xb::Value app("");
        if (xb::WorkArea* kol = xb::find_area("kole_urz"); kol && kol->used() && kol->field_pos("aplikacja"))
            app = kol->get("aplikacja");
        xb::Args a{xb::Value(), xb::Value(7), app, nprogram.is_logical() ? nprogram : xb::Value(1)};
        return KL_SLODAN(a).as_text();
    }
    if (elzab_family()) return "ELZABDR.EXE";
    if (posnet_family()) return "POSNETDR.EXE";
    return "";
}

std::string command_line(const xb::Value& command) {
    const PortParameters& p = port_parameters();
    std::string last = posnet_family() ? (p[2].num() == 0 ? "0" : "1") : elzab_family() ? "25" : "0";
    std::string speed = xb::str(p[1], 5);
    if (speed.find('*') != std::string::npos) speed = xb::str(p[1], 20);
    return program_name(std::string(kPrinterCode), xb::Value()) + " " + xb::pad_text(command) + " " +
           xb::str(p[0], 1) + " " + xb::alltrim(speed) + " " + last;
}

bool run_left_error(const xb::Value& device_code, const std::string& path) {
    if (!device_code.is_text()) return true;
    const std::string& code = device_code.text();
    switch (device_type(device_code)) {
        case DeviceType::SYS600: return sys600_report_failed(path);
        case DeviceType::Other:
            if (code != kPrinterCode && !is_collector(code) && code != "  3  1") return true;
            break;
        default: break;
    }
    return xb::file_exists(path);
}

}  // namespace fiskal::win

using namespace fiskal::win;

// GETPROGNAME(ckod, nprogram): the communication program of a device code.
FISCAL_ENTRY(GETPROGNAME) { return xb::Value(program_name(fiskal::device_code(a[0]), a[1])); }

// WD_GETPROG(cCo): the command line of a command code, to which the caller appends the
// command's arguments after a blank.
FISCAL_ENTRY(WD_GETPROG) { return xb::Value(command_line(a[0])); }

// GETERRNAME(kod): the error-file name of a device code.
FISCAL_ENTRY(GETERRNAME) { return xb::Value(device_files(a[0]).error_file); }

// BYL_ERROR(ckod, plik): whether the last run of the device left an error.
FISCAL_ENTRY(BYL_ERROR) { return xb::Value(run_left_error(a[0], a[1].as_text())); }

// STRINGSEEK(handle, co, @il_stron, @pos): the first 200-byte chunk of the open file, from its
// current position, that holds `co` (chunks do not overlap); reading stops at the first chunk
// that is empty or blank, which is returned.  il_stron: chunks read before it; pos: where `co`
// stands in it.
FISCAL_ENTRY(STRINGSEEK) {
    int handle = int(a[0].as_int(-1));
    std::string co = a[1].as_text();
    long long pages = 0;
    a.set_ref(2, xb::Value(0));
    std::string chunk;
    for (;;) {
        chunk = xb::f_read(handle, 200);
        if (xb::Value(chunk).empty()) break;
        size_t pos = xb::at(co, chunk);
        a.set_ref(3, xb::Value((long long)pos));
        if (pos != 0) break;
        a.set_ref(2, xb::Value(++pages));
    }
    return xb::Value(chunk);
}

// WD_RUNLINK(link, name_link, num_err, ckod, nprogram, eprdrelzab): runs a command line from
// the program folder and tells whether the program ran and left no error.
FISCAL_ENTRY(WD_RUNLINK) {
    std::string link = a[0].as_text();
    std::string code = fiskal::device_code(a[3]);
    xb::Value nprogram = a[4].is_logical() ? a[4] : xb::Value(1);
    std::string folder = folder_of(code, a[5]);
    std::string name = a[1].is_text() && !a[1].empty() ? a[1].text() : program_name(code, nprogram);
    xb::Value err_code = a[2].is_text() && !a[2].empty() ? a[2] : xb::Value(code);
    DeviceFiles files = device_files(err_code);
    std::string log = folder + "\\" + files.error_log;
    std::string error_file = folder + "\\" + files.error_file;

    ScreenState screen;
    fiskal::suite("STATLINE", {xb::Value("Uruchamianie programu komunikacyjnego ...")});
    journal("Uruchomienie linka:" + name);

    std::error_code ec;
    if (!plain_file_name(name) || !std::filesystem::is_regular_file(xb::host_path(folder + "\\" + name), ec)) {
        message("Nie znaleziono programu komunikacyjnego: \"" + name + "\"!");
        if (fiskal::is_collector(code)) {
            record_error(xb::Value(1005),
                         xb::Value("Nie znaleziono programu komunikacyjnego dla kolektora: \"" + name + "\""),
                         code);
            journal("Brak link'a kolektora: " + name);
        } else {
            record_error(xb::Value(1005),
                         xb::Value("Nie znaleziono programu komunikacyjnego dla drukarki: \"" + name + "\""),
                         std::string(fiskal::kPrinterCode));
            journal("Brak link'a drukarki: " + name);
        }
        screen.restore();
        return xb::Value(false);
    }

    xb::con::dev_pos(24, 0);
    RunResult run;
    // Made before the folder's lock, so that the lock is given back before what it kept is shown.
    fiskal::HeldNotices notices;
    // The folder is this run's (and its program's) from before the program starts until its
    // error file has been read, logged and removed, so that the error file a run finds is its own.
    FolderLock held;
    std::string not_started = "Bl`a`d RunShell`a.";
    bool gave_up = false;
    std::string why;
    if (!xb::dir_exists(folder)) {
        message("Nie powiodl`a sie` zmiana katalogu na " + folder + "!");
    } else if (FolderLock::Taken taken = held.take(folder, why);
               taken == FolderLock::Taken::GaveUp) {
        gave_up = true;
    } else if (taken == FolderLock::Taken::Failed) {
        message(why);
        not_started = why;
    } else {
        notices.hold();
        if (!files.error_file.empty() && xb::file_exists(error_file) &&
            !(why = remove_earlier_error(err_code, error_file, log, name)).empty()) {
            message(why);
            not_started = why;
        } else {
            run = spawn_in_folder(folder, link, held.fd());
        }
    }

    fiskal::suite("NOWY_GEN", {xb::Value(true)});
    screen.restore();
    xb::con::set_cursor(0);
    fiskal::suite("STATLINE", {xb::Value(-1)});

    bool ok = false;
    if (gave_up) {
        journal("Nie uruchomiono linka (katalog " + folder +
                " uzywany przez inne stanowisko): " + name);
        append_to_log(
            error_line(xb::Value(kFolderInUse),
                       xb::Value("Program " + name + " nie zostal` uruchomiony: katalog " + folder +
                                 " jest ux`ywany przez inne stanowisko (Esc).")),
            log, false, true, code);
    } else if (run.outcome == Outcome::NotStarted) {
        journal("Blad uruchomienia linka: " + name);
        log_runner_entry("Bl`a`d uruchomienia programu komunikacyjnego", not_started, log);
    } else {
        journal("Koniec pracy linka: " + name);
        bool left_error = run_left_error(err_code, error_file);
        ok = !left_error && run.outcome == Outcome::Ended;
        if (!ok) journal("Blad pracy linka: " + name);
        if (left_error) {
            xb::Value note =
                fiskal::suite("KOM4", {xb::Value("kopiowanie zbioru z zawartos`cia` bl`e`du ..."),
                                       xb::Value(0), xb::Value(0), xb::Value(false)});
            append_to_log(error_file, log, true, true, code);
            fiskal::suite("E_FILEDELETE", {xb::Value(error_file)});
            fiskal::suite("ZWIN", {note});
        } else if (run.outcome == Outcome::Killed) {
            log_runner_entry("Bl`a`d pracy programu komunikacyjnego",
                             "Program przerwany sygnal`em " + std::to_string(run.signal) + ".",
                             log);
        }
    }
    // The folder goes back before any message is shown.
    held.release();
    notices.show();
    return xb::Value(ok);
}
