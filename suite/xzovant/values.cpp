// Value services of the common library: the process-unique name, the memory-file extension,
// the Polish letters of each numbered coding, and small number and text helpers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "updkit/clipgenp.h"
#include "xb/codepage.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/stdfn.h"
#include "xb/value.h"
#include "xzovant.h"

namespace suite {

xb::cp::CodePage coding(int number) { return patch::numbered_coding(number); }

int data_coding_number() {
    const xb::Value* v = xb::find_var("p_pol");
    return v && v->is_number() ? int(v->num()) : 1;
}

// ---- the process name ---------------------------------------------------------------------------
//
// Work tables, run reports, record files and the other files a process makes for itself are
// named after it.  Stations that share an installation may run on other machines or in other
// pid namespaces, where two live processes can have one process number; the name therefore is
// not the number itself but a name claimed in the installation's name register "procesy.lck":
// name "V" + seven digits n is held by the process holding an open-file-description lock on byte
// n of the register.  A process claims the first free name from its own number on (n, n + 1, ...
// after 9999999 comes 0) and holds it until it ends, however it ends; the register is never
// removed, and no byte of it is ever written.
//
// A process that may write the register holds its name by a write lock, which no other lock on
// the byte lets it take.  One that may only read it (the register made by another user, with
// mode 644; an installation on a read-only share) holds its name by a read lock, which it keeps
// only when, with its lock in place, it sees no other process's lock on the byte: of two readers
// that took one byte at once at least one sees the other and moves on, so no two live processes
// ever hold one name, whoever may write the register.
//
// Decisions:
// - The register lies in the installation (`_path_inst`; the current folder when it is not set).
//   A name holds only in the register it was claimed in: a process whose register is another one
//   at a later call (its installation changed, or without one its current folder) gives its
//   claim up and claims a name in that register, as at its first call.  The program sets its
//   installation once, before its first call, so its name stays the same for the whole run.
// - A process that cannot open the register at all (neither written nor read, nor made), or
//   whose file system keeps no locks, gets no name: a name of its number alone could be another
//   station's too.  The program says so at its start (claim_process_name) and does not start;
//   process_name() then raises an error.
// - Readers that met on a byte go on from a few bytes further, each a random number of them, so
//   that two that keep meeting part.
// - A forked child claims a name of its own at its first call: the claim it inherits is its
//   parent's.
// - The leftovers of a process that is gone keep being found by their owner's lock (the open
//   byte of each work file); a name is reused only once its process has ended, as a process
//   number is.
// - A sweep of the files made under process names leaves every file whose name another process
//   holds now (process_name_held): a process makes a work table first and opens it with its
//   lock only after, and in between its name alone says the file is at work.  The look is the
//   claim's own test, made without taking the byte; a register that cannot be read or locked
//   counts as holding every name (nothing is removed on a doubt), a missing one as holding
//   none (no name was ever claimed in it).  This process's own name is not another's: its
//   files are in its own hands, and the owner's lock tells those of an earlier process of the
//   name from those it has at work.

namespace {

constexpr long kNames = 10000000L;  // "V" and seven digits
constexpr long kTries = 100000L;    // far more stations than an installation ever has

struct Claim {
    long pid = -1;      // the process that made the claim (a forked child makes its own)
    std::string where;  // the register the claim was made in, as an absolute path
    int fd = -1;        // the register, holding the claim's lock
    std::string name;
    std::string problem;  // why no name could be claimed ("" when one was)
};

Claim& claim() {
    static Claim c;
    return c;
}

std::function<long()>& number_source() {
    static std::function<long()> f;
    return f;
}

std::string name_of(long n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "V%07ld", ((n % kNames) + kNames) % kNames);
    return buf;
}

// The register as the installation names it (`_path_inst`).
std::string register_name() {
    const xb::Value* inst = xb::find_var("_path_inst");
    std::string dir = inst && inst->is_text() ? xb::rtrim(inst->text()) : "";
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + "procesy.lck";
}

void drop_claim() {
    Claim& c = claim();
    if (c.fd >= 0)
        ::close(c.fd);  // in a forked child the parent's lock stays: it shares the description
    c = Claim{};
}

int lock_byte(int fd, int cmd, short type, long n, struct flock* out = nullptr) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(n);
    fl.l_len = 1;
    int r = ::fcntl(fd, cmd, &fl);
    if (out) *out = fl;
    return r;
}

// Byte n of the register claimed: true when this process holds it now, alone.  `busy` is set
// when another process holds it; otherwise a false result is an error of the locks (errno).
bool claim_byte(int fd, bool writer, long n, bool& busy) {
    busy = false;
    if (writer) {
        if (lock_byte(fd, F_OFD_SETLK, F_WRLCK, n) == 0) return true;
        busy = errno == EAGAIN || errno == EACCES;
        return false;
    }
    if (lock_byte(fd, F_OFD_SETLK, F_RDLCK, n) != 0) {
        busy = errno == EAGAIN || errno == EACCES;  // a writer's name
        return false;
    }
    struct flock other {};
    if (lock_byte(fd, F_OFD_GETLK, F_WRLCK, n, &other) != 0) {
        const int err = errno;
        lock_byte(fd, F_OFD_SETLK, F_UNLCK, n);
        errno = err;
        return false;
    }
    if (other.l_type == F_UNLCK) return true;  // nobody else holds the byte: the name is ours
    lock_byte(fd, F_OFD_SETLK, F_UNLCK, n);    // another reader came with us: both may move on
    busy = true;
    return false;
}

// What tells registers apart: the installation's name for the register, a relative one taken
// in the current folder (the path itself when the current folder cannot be told).  Not where the
// host finds it at the moment: the same register found anew (a share back after a moment, a
// letter case resolved otherwise) keeps the name held in it for the whole run.
std::string register_key(const std::string& named) {
    const bool rooted = !named.empty() && (named[0] == '/' || named[0] == '\\' ||
                                           (named.size() > 1 && named[1] == ':'));
    if (rooted) return named;
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(named, ec);
    return ec ? named : abs.lexically_normal().string();
}

void make_claim(const std::string& path, const std::string& where) {
    drop_claim();
    Claim& c = claim();
    c.pid = long(::getpid());
    c.where = where;
    const long start = number_source() ? number_source()() : c.pid;
    bool writer = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int write_error = errno;
        writer = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            c.problem = "the register of process names " + path + " can be neither written nor read (" +
                        std::strerror(write_error) + ")";
            return;
        }
    }
    std::minstd_rand parting(std::random_device{}());
    long n = start;
    for (long i = 0; i < kTries; ++i) {
        n = (n % kNames + kNames) % kNames;
        bool busy = false;
        if (claim_byte(fd, writer, n, busy)) {
            c.fd = fd;
            c.name = name_of(n);
            return;
        }
        if (!busy) {
            c.problem = "the register of process names " + path + " cannot be locked (" +
                        std::strerror(errno) + ")";
            ::close(fd);
            return;
        }
        n += writer ? 1 : 1 + long(parting() % 8);
    }
    ::close(fd);
    c.problem = "the register of process names " + path + " has no free name";
}

void claim_if_needed() {
    const std::string named = register_name();
    const std::string where = register_key(named);
    if (claim().pid != long(::getpid()) || claim().where != where)
        make_claim(xb::host_path(named), where);
}

}  // namespace

std::string process_name() {
    claim_if_needed();
    if (claim().name.empty())
        throw xb::Error(xb::ErrCode::Open, "no process name: " + claim().problem, "NAZWA_PROCESU");
    return claim().name;
}

bool claim_process_name(std::string* why) {
    claim_if_needed();
    if (why) *why = claim().problem;
    return !claim().name.empty();
}

bool process_name_held(std::string_view name) {
    if (name.size() != 8 || (name[0] != 'V' && name[0] != 'v')) return false;
    long n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    const std::string named = register_name();
    const Claim& c = claim();
    if (c.pid == long(::getpid()) && c.fd >= 0 && c.name == name_of(n) &&
        c.where == register_key(named))
        return false;  // this process's own
    const int fd = ::open(xb::host_path(named).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    struct flock other {};
    const bool held =
        lock_byte(fd, F_OFD_GETLK, F_WRLCK, n, &other) != 0 || other.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void set_process_number_source(std::function<long()> source) {
    number_source() = std::move(source);
    drop_claim();
}

std::string memory_extension() { return ".xpf"; }

namespace {

// NAZWA_PROCESU(): the base name unique to this process among the live processes of every
// station of the installation (work tables, the run report), the same for the whole run.
xb::Value NAZWA_PROCESU(xb::Args&) { return xb::Value(process_name()); }

// MEMORXPF(): the extension of memory files, with its dot.
xb::Value MEMORXPF(xb::Args&) { return xb::Value(memory_extension()); }

// DAJ_POL(coding): the 18 Polish letters of a numbered coding in the order
// ĄĆĘŁŃÓŚŹŻąćęłńóśźż (1 Mazovia, 2 CP852, 3 ISO 8859-2, 4 Windows-1250; another number is 1).
xb::Value DAJ_POL(xb::Args& a) {
    int n = a[0].is_number() ? int(a[0].num()) : data_coding_number();
    return xb::Value(xb::cp::polish_letters(coding(n)));
}

// STRZER(number, width): the number with leading zeros.
xb::Value STRZER(xb::Args& a) {
    int width = int(a.int_or(1, 10));
    double v = a[0].as_num();
    std::string s = xb::format_number(std::fabs(v), width, 0);
    for (auto& c : s)
        if (c == ' ') c = '0';
    if (v < 0 && !s.empty()) s[0] = '-';
    return xb::Value(s);
}

// E_POLZNAK(lOn): the suite's Polish-letter handling: the screen shows the data's coding.
xb::Value E_POLZNAK(xb::Args&) {
    xb::cp::set_screen_codepage(coding(data_coding_number()));
    return {};
}

// FILE_SIEC(): whether the installation runs on a network (the stand-in: never).
xb::Value FILE_SIEC(xb::Args&) { return xb::Value(false); }

const xb::Registrar reg{{
    {"NAZWA_PROCESU", NAZWA_PROCESU},
    {"MEMORXPF", MEMORXPF},
    {"DAJ_POL", DAJ_POL},
    {"STRZER", STRZER},
    {"E_POLZNAK", E_POLZNAK},
    {"FILE_SIEC", FILE_SIEC},
}};

}  // namespace
}  // namespace suite
