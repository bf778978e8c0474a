/*
 * Memory files hold variables as a run of 32-byte entry headers, each followed by its payload,
 * closed by the byte 0x1A. encode_memory_file and decode_memory_file convert between entries and
 * bytes; decoding checks every field and reports damage with its byte offset. write_memory_file
 * encodes everything before touching the disk, clears leftovers of earlier writers, then writes
 * through an owner-locked temporary file and commits it; read_memory_file reads the whole file
 * after size and type checks and decodes it. save_memory and restore_memory link files to the
 * variable table, and MVSAVE and MVRESTORE hand any error to raise.
 */
#include "xb/memfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "xb/durable.h"
#include "xb/error.h"
#include "xb/files.h"
#include "xb/memvar.h"
#include "xb/path.h"

namespace xb {

namespace {

constexpr size_t kHeader = 32;
constexpr size_t kNameLen = 10;
constexpr unsigned char kEnd = 0x1A;
// Type bytes are the letters C, N, D and L with the high bit set.
constexpr unsigned char kText = 'C' | 0x80, kNumber = 'N' | 0x80, kDate = 'D' | 0x80,
                        kLogical = 'L' | 0x80;
constexpr size_t kMaxText = 65534;  // the 16-bit length counts the closing NUL
// Decoding accepts dates between these Julian days, or 0.
const int32_t kMinJd = ymd_to_jd(1, 1, 1);
const int32_t kMaxJd = ymd_to_jd(9999, 12, 31);

// Bytes go out lowest first, so the file is little-endian whatever the host's order.
void put_double(std::string& out, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

double get_double(std::string_view s, size_t at) {
    uint64_t bits = 0;
    // Reads the same order back: the byte at at+7 ends up most significant.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(s[at + i]);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Names are cut to ten bytes and raised: "customer_name" is stored as "CUSTOMER_N".
std::string stored_name(std::string_view name) {
    std::string n(name.substr(0, kNameLen));
    for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

[[noreturn]] void damaged(const std::string& what, size_t offset) {
    throw Error(ErrCode::Corruption, "damaged memory file",
                what + " at offset " + std::to_string(offset));
}

// A letter or underscore first, then letters, digits or underscores; isalpha and isalnum follow
// the current locale.
bool valid_name(std::string_view n) {
    if (n.empty()) return false;
    auto c0 = static_cast<unsigned char>(n[0]);
    if (!(std::isalpha(c0) || c0 == '_')) return false;
    for (char c : n) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || u == '_')) return false;
    }
    return true;
}

// The largest memory file: a few thousand variables of full-length texts.  Anything larger is
// not a memory file (and is not read into memory).
constexpr uint64_t kMaxFile = uint64_t(64) << 20;

const char* kind_of(mode_t m) {
    if (S_ISDIR(m)) return "a directory";
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m)) return "a character device";
    if (S_ISBLK(m)) return "a block device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}

std::string read_whole(const std::string& host, std::string_view path) {
    auto fail = [&](ErrCode code, const char* what, const std::string& why, int err) {
        return Error(code, what, std::string(path) + (why.empty() ? "" : ": " + why))
            .with_os_code(err)
            .with_filename(std::string(path));
    };
    // O_NONBLOCK: a FIFO must not hold the restore up; it is refused below like every file that
    // is not a regular one (a device would be read without end).
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw fail(ErrCode::Open, "open error", "", errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        throw fail(ErrCode::Open, "open error", "", err);
    }
    // Directories are refused with EISDIR, other non-regular files with EINVAL.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fail(ErrCode::Open, "open error", std::string(kind_of(st.st_mode)) + ", not a memory file",
                   S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    auto too_large = [&](uint64_t n) {
        return Error(ErrCode::Corruption, "damaged memory file " + std::string(path),
                     std::to_string(n) + " bytes, more than a memory file can hold (" +
                         std::to_string(kMaxFile >> 20) + " MB)")
            .with_filename(std::string(path));
    };
    // The size from fstat is checked first, so an oversized file is never read at all.
    if (uint64_t(st.st_size) > kMaxFile) {
        ::close(fd);
        throw too_large(uint64_t(st.st_size));
    }
    std::string data;
    data.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw fail(ErrCode::Read, "read error", "", err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
        // Checked again while reading, for a file that grows after fstat.
        if (data.size() > kMaxFile) {  // grew while being read
            ::close(fd);
            throw too_large(data.size());
        }
    }
    ::close(fd);
    return data;
}

}  // namespace

// Header layout: the name in bytes 0 to 10, zero-padded (byte 10 stays 0 since names are at most
// ten bytes), the type at 11, and size, width or decimals in bytes 16 and 17.
std::string encode_memory_file(const std::vector<MemEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        const Value& v = e.value;
        unsigned char type;
        switch (v.type()) {
            case Type::Text:
                type = kText;
                break;
            case Type::Number:
                type = kNumber;
                break;
            case Type::Date:
                type = kDate;
                break;
            case Type::Logical:
                type = kLogical;
                break;
            default:
                // Other types are skipped silently, which is why write_memory_file counts only
                // these four.
                continue;  // not kept in memory files
        }
        std::string name = stored_name(e.name);
        char header[kHeader] = {};
        std::memcpy(header, name.data(), name.size());
        header[11] = static_cast<char>(type);
        std::string payload;
        switch (type) {
            case kText: {
                const std::string& t = v.text();
                if (t.size() > kMaxText)
                    throw Error(ErrCode::StrOverflow, "text too long for a memory file",
                                name + " (" + std::to_string(t.size()) + " bytes)");
                // The stored length includes the NUL: a 5-byte text records 6, low byte 6 and high
                // byte 0; the longest text, 65534 bytes, records 65535.
                size_t len = t.size() + 1;
                header[16] = static_cast<char>(len & 0xFF);
                header[17] = static_cast<char>((len >> 8) & 0xFF);
                payload = t;
                payload += '\0';
                break;
            }
            case kNumber: {
                const Number& n = v.number_info();
                // Width and decimals outside 1 to 255 are stored as 0.
                header[16] = static_cast<char>(n.width > 0 && n.width < 256 ? n.width : 0);
                header[17] = static_cast<char>(n.dec > 0 && n.dec < 256 ? n.dec : 0);
                put_double(payload, n.v);
                break;
            }
            case kDate:
                header[16] = 8;
                // A date is stored as its Julian day number in a double.
                put_double(payload, double(v.jd()));
                break;
            default:
                header[16] = 1;
                payload += static_cast<char>(v.logical() ? 1 : 0);
                break;
        }
        out.append(header, kHeader);
        out += payload;
    }
    // The end mark is written even for no entries, giving the single byte 0x1A.
    out += static_cast<char>(kEnd);
    return out;
}

std::vector<MemEntry> decode_memory_file(std::string_view s) {
    std::vector<MemEntry> out;
    size_t at = 0;
    for (;;) {
        if (at >= s.size()) damaged("file ends without the end mark 0x1A", at);
        // The mark is tested before the header length, so a file may end right after it.
        if (static_cast<unsigned char>(s[at]) == kEnd) break;  // what follows the mark is ignored
        if (s.size() - at < kHeader) damaged("entry header cut short", at);
        std::string_view h = s.substr(at, kHeader);
        size_t nlen = 0;
        while (nlen < 11 && h[nlen] != '\0') ++nlen;
        // The scan stops at eleven bytes; eleven non-NUL bytes mean the name has no terminator.
        if (nlen > kNameLen) damaged("variable name without its closing NUL", at);
        std::string_view raw = h.substr(0, nlen);
        if (!valid_name(raw)) damaged("invalid variable name", at);
        auto type = static_cast<unsigned char>(h[11]);
        auto len_lo = static_cast<unsigned char>(h[16]);
        auto len_hi = static_cast<unsigned char>(h[17]);
        size_t body = at + kHeader;
        // The name is raised again, so lower-case names in a file load as upper case.
        MemEntry e{stored_name(raw), Value()};
        size_t plen;
        switch (type) {
            case kText: {
                plen = len_lo | (size_t(len_hi) << 8);
                // A length of 0 would leave no room for the closing NUL.
                if (plen == 0) damaged("text of length 0 (no closing NUL)", at + 16);
                // Subtracting is safe: the header check keeps body within the data.
                if (s.size() - body < plen) damaged("text cut short", body);
                if (s[body + plen - 1] != '\0')
                    damaged("text without its closing NUL", body + plen - 1);
                e.value = Value(std::string(s.substr(body, plen - 1)));
                break;
            }
            case kNumber: {
                plen = 8;
                if (s.size() - body < plen) damaged("number cut short", body);
                double d = get_double(s, body);
                if (!std::isfinite(d)) damaged("number is not finite", body);
                // The header's byte 17 and byte 16 are passed in that order; encoding writes width
                // to 16 and decimals to 17.
                e.value = Value::number(d, len_hi, len_lo);
                break;
            }
            case kDate: {
                plen = 8;
                if (s.size() - body < plen) damaged("date cut short", body);
                double d = get_double(s, body);
                // Only 0 or a whole number within range passes; NaN fails both comparisons and is
                // refused too.
                if (!(d == 0 || (d >= kMinJd && d <= kMaxJd)) || d != std::floor(d))
                    damaged("date out of range", body);
                e.value = Value::date(static_cast<int32_t>(d));
                break;
            }
            case kLogical: {
                plen = 1;
                if (s.size() - body < plen) damaged("logical cut short", body);
                auto b = static_cast<unsigned char>(s[body]);
                if (b > 1) damaged("logical is neither 0 nor 1", body);
                e.value = Value(b == 1);
                break;
            }
            default:
                // damaged never returns, so plen is always set when it is used below.
                damaged("unknown type byte", at + 11);
        }
        out.push_back(std::move(e));
        // The next header starts right after the payload, with no padding.
        at = body + plen;
    }
    return out;
}

size_t save_memory(std::string_view path, std::string_view mask, bool except) {
    std::vector<MemEntry> entries;
    // visible_vars lists names in creation order, so the file keeps that order.
    for (auto& v : visible_vars(mask, except)) entries.push_back(MemEntry{v.name, v.value});
    return write_memory_file(path, entries);
}

size_t write_memory_file(std::string_view path, const std::vector<MemEntry>& entries) {
    std::string bytes = encode_memory_file(entries);  // may raise before anything is written
    size_t saved = 0;
    // Counts only the types encode_memory_file keeps, so the result matches the entries written.
    for (const auto& e : entries) {
        Type t = e.value.type();
        if (t == Type::Text || t == Type::Number || t == Type::Date || t == Type::Logical) ++saved;
    }

    std::string host = host_path(path);
    if (host.empty()) throw Error(ErrCode::Create, "create error", "empty file name");
    auto fail = [&](ErrCode code, const char* what, int err) {
        return Error(code, what, std::string(path))
            .with_os_code(err)
            .with_filename(std::string(path));
    };
    struct stat st;
    // An existing target that is a directory, or lacks the owner's write bit, is refused before
    // any temporary file is made.
    if (::stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw fail(ErrCode::Create, "create error", EISDIR);
        if ((st.st_mode & S_IWUSR) == 0) throw fail(ErrCode::Create, "create error", EACCES);
    }
    // The new file is owner-locked while it is written (xb/durable.h), so that the next start
    // of a program that sweeps stopped writers' files can tell a leftover from a file at work.
    // Decisions: the next writer of the file removes what stopped writers of it left beside it
    // (their temporary names, nobody's lock): a file saved again and again gathers none.
    {
        size_t slash = host.rfind('/');
        // "a/b" gives directory "a" and name "b", "/b" gives "/", and a bare "b" gives ".".
        const std::string dir = slash == std::string::npos ? "." : slash ? host.substr(0, slash) : "/";
        const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
        remove_orphans(dir, [&](std::string_view n) { return OwnedTempFile::is_temp_name(n, name); });
    }
    std::unique_ptr<OwnedTempFile> tmp;
    try {
        tmp = std::make_unique<OwnedTempFile>(host);
    } catch (const std::system_error& e) {
        // The system_error's code becomes the error's OS code.
        throw fail(ErrCode::Create, "create error", e.code().value());
    }
    if (!tmp->write(bytes)) throw fail(ErrCode::Write, "write error", errno);
    if (int err = tmp->commit()) throw fail(ErrCode::Write, "write error", err);
    return saved;
}

std::vector<MemEntry> read_memory_file(std::string_view path) {
    std::string host = host_path(path);
    if (host.empty())
        throw Error(ErrCode::Open, "open error", "empty file name").with_os_code(ENOENT);
    try {
        return decode_memory_file(read_whole(host, path));
    } catch (const Error& e) {
        // Only corruption is rewrapped, so the message names the path while keeping the offset
        // detail; other errors pass unchanged.
        if (e.code() != ErrCode::Corruption) throw;
        throw Error(ErrCode::Corruption, "damaged memory file " + std::string(path), e.operation())
            .with_filename(std::string(path));
    }
}

size_t restore_memory(std::string_view path, bool additive) {
    std::vector<MemEntry> entries = read_memory_file(path);
    // Nothing has changed so far; from here on nothing can fail.
    if (additive) {
        // set_var assigns to the variable already visible under the name, or creates a private one
        // in the current frame.
        for (auto& e : entries) set_var(e.name, std::move(e.value));
    } else {
        // Every visible variable is emptied (release_var keeps the binding), then each entry is
        // declared private.
        for (const auto& v : visible_vars("*")) release_var(v.name);
        for (auto& e : entries) declare_private(e.name, std::move(e.value));
    }
    // The count covers every decoded entry, including names that appear twice.
    return entries.size();
}

Value MVRESTORE(Args& a) {
    // The path check comes before the try, so its error is not passed to raise here.
    check_path(a.text(0), PathUse::Read, "__MVRESTORE");
    try {
        restore_memory(a.text(0), a.logical_or(1, false));
    } catch (const Error& e) {
        return raise(e);
    }
    return {};
}

Value MVSAVE(Args& a) {
    try {
        check_path(a.text(0), PathUse::Write, "__MVSAVE");
        // The mask defaults to "*" and an empty mask means "*" too; a third argument of false
        // saves the names that do not match.
        std::string mask = a.text_or(1, "*");
        bool like = a.logical_or(2, true);
        save_memory(a.text(0), mask.empty() ? "*" : mask, !like);
    } catch (const Error& e) {
        return raise(e);
    }
    return {};
}

namespace {
// FN_NOFRAME makes restored privates land in the caller's frame instead of vanishing with a frame
// of their own.
const Registrar reg{{{"__MVRESTORE", MVRESTORE, FN_BUILTIN | FN_NOFRAME}}};
}  // namespace

}  // namespace xb
