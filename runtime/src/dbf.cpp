// DBF files: header and field descriptors, records through a shared map, memo file, values.
// The layout and the damaged-file policy are described in xb/dbf.h.
#include "fd_io.h"
#include "name_key.h"
#include "xb/dbf.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>

#include "xb/cdx.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/replace_journal.h"

namespace xb {

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[3]) | (uint32_t(p[2]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 24);
}
void put_le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put_be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = uint8_t(v >> (8 * i));
}

// Damage errors name the file in their text, so that every message shown to a user says which
// file is damaged.
[[noreturn]] void corrupt(const std::string& path, const std::string& what) {
    throw Error(ErrCode::Corruption, "damaged table", path + ": " + what).with_filename(path);
}

[[noreturn]] void memo_corrupt(const std::string& path, const std::string& what) {
    throw Error(ErrCode::Corruption, "damaged memo file", path + ": " + what).with_filename(path);
}

[[noreturn]] void io_error(ErrCode code, const char* what, const std::string& path, int err) {
    throw Error(code, what, path + ": " + std::strerror(err)).with_filename(path).with_os_code(err);
}


bool known_version(uint8_t v) {
    switch (v) {
        case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32:
        case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xF5:
        case 0xFB:
            return true;
        default:
            return false;
    }
}

constexpr uint64_t kMemoHeader = 512;
// How far past the end of the memo file its next free block may lie: a write killed after it
// reserved its blocks leaves a gap that the next write skips, never one this large.
constexpr uint64_t kMemoGapLimit = uint64_t(64) << 20;

// dBase III and IV tables with a memo field keep their memos in a .dbt file, which this runtime
// does not read (the suite's tables are of the FoxPro family, .fpt).
bool dbt_memo(uint8_t v) { return v == 0x83 || v == 0x8B || v == 0xCB; }

int64_t mtime_ns(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

size_t page_size() {
    static const size_t ps = size_t(sysconf(_SC_PAGESIZE));
    return ps;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

void today_bytes(uint8_t* p) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    p[0] = uint8_t(tm.tm_year);
    p[1] = uint8_t(tm.tm_mon + 1);
    p[2] = uint8_t(tm.tm_mday);
}

// The memo file beside a table: its base name and the extension (".fpt", or ".dbt" for the
// dBase kind), in capitals when the table's extension is.
std::string memo_path_for(const std::string& dbf, const char* ext = "fpt") {
    size_t slash = dbf.rfind('/');
    size_t dot = dbf.rfind('.');
    std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                           ? dbf.substr(0, dot)
                           : dbf;
    bool upper_ext = dot != std::string::npos && dot + 1 < dbf.size() && dbf[dot + 1] >= 'A' &&
                     dbf[dot + 1] <= 'Z';
    std::string e = ext;
    if (upper_ext)
        for (auto& c : e) c = char(c - 32);
    return base + "." + e;
}

std::string default_resolver(std::string_view path, std::string_view default_ext) {
    // Names from data are DOS-style: the files layer maps drives and separators and matches
    // names without regard to case; a name without an extension gets the table's.
    std::string p(path);
    while (!p.empty() && p.back() == ' ') p.pop_back();
    size_t sep = p.find_last_of("/\\:");
    std::string name = sep == std::string::npos ? p : p.substr(sep + 1);
    if (!default_ext.empty() && !name.empty() && name.find('.') == std::string::npos) p += default_ext;
    std::string h = host_path(p);
    return h.empty() ? p : h;
}

PathResolver g_resolver = default_resolver;

}  // namespace

void set_path_resolver(PathResolver r) { g_resolver = r ? r : default_resolver; }
std::string resolve_table_path(std::string_view path, std::string_view default_ext) {
    return g_resolver(path, default_ext);
}

// ---- structure ---------------------------------------------------------------------------------

std::vector<FieldSpec> DbfFile::normalise(const std::vector<FieldSpec>& in) {
    if (in.empty()) throw Error(ErrCode::Arg, "argument error", "a table needs at least one field");
    std::vector<FieldSpec> out;
    std::set<std::string> names;
    long total = 1;
    for (const auto& f0 : in) {
        FieldSpec f = f0;
        f.name = upper(f.name);
        if (f.name.empty() || f.name.size() > 10)
            throw Error(ErrCode::Arg, "argument error", "field name '" + f.name + "' must have 1 to 10 characters");
        for (size_t i = 0; i < f.name.size(); ++i) {
            char c = f.name[i];
            bool ok = (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
            if (!ok) throw Error(ErrCode::Arg, "argument error", "bad field name '" + f.name + "'");
        }
        if (!names.insert(f.name).second)
            throw Error(ErrCode::Arg, "argument error", "duplicate field name '" + f.name + "'");
        f.type = char(std::toupper(static_cast<unsigned char>(f.type)));
        switch (f.type) {
            case 'C':
                if (f.len < 1 || f.len > 254)
                    throw Error(ErrCode::Arg, "argument error", "width of " + f.name + " must be 1 to 254");
                f.dec = 0;
                break;
            case 'N': case 'F':
                if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
                    throw Error(ErrCode::Arg, "argument error",
                                "width/decimals of " + f.name + " do not fit a number field");
                break;
            case 'L': f.len = 1; f.dec = 0; break;
            case 'D': f.len = 8; f.dec = 0; break;
            case 'I': f.len = 4; f.dec = 0; break;
            case 'M': f.len = 10; f.dec = 0; break;
            default:
                throw Error(ErrCode::Arg, "argument error",
                            std::string("field type '") + f.type + "' of " + f.name + " is not supported");
        }
        total += f.len;
        out.push_back(f);
    }
    if (total > 65535) throw Error(ErrCode::Arg, "argument error", "record longer than 65535 bytes");
    return out;
}

void DbfFile::create(const std::string& path0, const std::vector<FieldSpec>& in, uint8_t codepage) {
    auto fields = normalise(in);
    std::string path = resolve_table_path(path0);
    // A field type that dBase III lacks (I) makes the table one of the version that defines it
    // (Visual FoxPro), whose memo fields hold binary block numbers.
    bool vfp = std::any_of(fields.begin(), fields.end(), [](const FieldSpec& f) { return f.type == 'I'; });
    bool memo = false;
    int reclen = 1;
    for (auto& f : fields) {
        if (f.type == 'M' && vfp) f.len = 4;
        reclen += f.len;
        if (f.type == 'M') memo = true;
    }
    // Refuse to overwrite a table that someone has open.
    int old = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (old >= 0) {
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = LOCK_BASE;
        fl.l_len = 1;
        bool busy = ::fcntl(old, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        ::close(old);
        if (busy) throw Error(ErrCode::Create, "create error", path + ": the table is in use").with_filename(path);
    }
    // Visual FoxPro keeps a 263-byte database-container link after the field descriptors.
    size_t backlink = vfp ? 263 : 0;
    size_t hdrlen = 32 + 32 * fields.size() + 1 + backlink;
    std::vector<uint8_t> h(hdrlen + 1, 0);
    h[0] = vfp ? 0x30 : memo ? 0xF5 : 0x03;
    today_bytes(&h[1]);
    put_le32(&h[4], 0);
    put_le16(&h[8], uint32_t(hdrlen));
    put_le16(&h[10], uint32_t(reclen));
    h[28] = memo ? 0x02 : 0x00;
    h[29] = codepage;
    int off = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = &h[32 + 32 * i];
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[11] = uint8_t(fields[i].type);
        put_le32(d + 12, uint32_t(off));
        d[16] = uint8_t(fields[i].len);
        d[17] = uint8_t(fields[i].dec);
        off += fields[i].len;
    }
    h[32 + 32 * fields.size()] = 0x0D;
    h[hdrlen] = 0x1A;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) io_error(ErrCode::Create, "create error", path, errno);
    bool ok = pwrite_all(fd, h.data(), h.size(), 0);
    int err = errno;
    ::close(fd);
    if (!ok) io_error(ErrCode::Create, "create error", path, err);
    // An index file of the table this one replaces belongs to the records that are gone.
    std::string index = production_index_path(path);
    if (::access(index.c_str(), F_OK) == 0 && ::unlink(index.c_str()) != 0)
        io_error(ErrCode::Create, "create error", index, errno);
    if (memo) {
        std::string mp = memo_path_for(path);
        std::vector<uint8_t> mh(512, 0);
        put_be32(&mh[0], 512 / 64);
        mh[6] = 0;
        mh[7] = 64;
        int mfd = ::open(mp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (mfd < 0) io_error(ErrCode::Create, "create error", mp, errno);
        ok = pwrite_all(mfd, mh.data(), mh.size(), 0);
        err = errno;
        ::close(mfd);
        if (!ok) io_error(ErrCode::Create, "create error", mp, err);
    }
}

// ---- open / close ------------------------------------------------------------------------------

std::unique_ptr<DbfFile> DbfFile::open(const std::string& path0, bool shared, bool readonly,
                                       bool* refused) {
    if (refused) *refused = false;
    std::unique_ptr<DbfFile> f(new DbfFile);
    f->path_ = resolve_table_path(path0);
    f->shared_ = shared;
    f->readonly_ = readonly;
    // O_NONBLOCK: a FIFO in a table's place must not hold the open up (it is refused below as
    // not a regular file); on a regular file the flag changes nothing.
    f->fd_ = ::open(f->path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (f->fd_ < 0 && errno == ENOENT) {
        // A table whose name is missing because an update stopped between moving it aside and
        // putting the new one in (where the file system has no links) is put back, or its
        // replacement finished, by the update's journal first, as for a table that is there.
        if (int settled = settle_replacement_of(f->path_, -1)) {
            f.reset();
            if (settled > 0) return open(path0, shared, readonly, refused);
            if (refused) *refused = true;
            return nullptr;
        }
        errno = ENOENT;
    }
    if (f->fd_ >= 0) {
        f->writable_fd_ = true;
    } else if (errno == EACCES || errno == EROFS || errno == EPERM) {
        if (!readonly) io_error(ErrCode::Open, "open error", f->path_, errno);
        f->fd_ = ::open(f->path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    if (f->fd_ < 0) io_error(ErrCode::Open, "open error", f->path_, errno);
    struct stat kind{};
    if (::fstat(f->fd_, &kind) != 0) io_error(ErrCode::Open, "open error", f->path_, errno);
    if (!S_ISREG(kind.st_mode)) corrupt(f->path_, "not a regular file");
    // The open byte: a read lock for every shared user, a write lock for an exclusive one.
    short type = (shared || !f->writable_fd_) ? F_RDLCK : F_WRLCK;
    if (!f->setlk(type, LOCK_BASE, 1)) {
        if (refused) *refused = true;
        return nullptr;
    }
    // A replacement of the table's files that an update left unfinished is settled first
    // (xb/replace_journal.h); the table is then opened again as it stands.
    if (int settled = settle_replacement_of(f->path_, f->fd_)) {
        f.reset();
        if (settled > 0) return open(path0, shared, readonly, refused);
        if (refused) *refused = true;
        return nullptr;
    }
    struct stat st{};
    if (::fstat(f->fd_, &st) != 0) io_error(ErrCode::Open, "open error", f->path_, errno);
    if (!S_ISREG(st.st_mode)) corrupt(f->path_, "not a regular file");
    // The file opened may have been replaced by a rename (PACK, ZAP, an update) before its lock
    // could be taken: the lock is then on a file nobody else will see again, and the table is
    // opened anew under its name.
    {
        struct stat now{};
        if (::stat(f->path_.c_str(), &now) == 0 && (now.st_ino != st.st_ino || now.st_dev != st.st_dev)) {
            f.reset();
            return open(path0, shared, readonly, refused);
        }
    }
    uint64_t size = uint64_t(st.st_size);
    if (size < 32) corrupt(f->path_, "file shorter than a table header");
    f->map(size);
    // Decisions: the map's pages come by faults as they are first read, not all at the opening:
    // the kernel maps a whole neighbourhood per fault (a first pass over 200,000 records runs as
    // fast as with the page tables filled beforehand), and a process that opens a table for a
    // seek or two pays neither for the rest of the file nor for reading it from the disk.
    f->parse_header(size);
    f->seen_mtime_ns_ = mtime_ns(st);
    f->seen_size_ = size;
    f->seen_counter_ = le32(f->map_ + 16);
    f->seen_header_count_ = le32(f->map_ + 4);
    if (f->has_memo_) f->open_memo();
    return f;
}

DbfFile::~DbfFile() {
    try {
        if (header_dirty_ && writable_fd_ && !readonly_) write_header();
    } catch (...) {
    }
    trim_reserve();
    unmap();
    for (auto& fi : fields_)
        if (fi.sym) release_symbol(fi.sym);
    if (memo_fd_ >= 0) ::close(memo_fd_);
    if (fd_ >= 0) ::close(fd_);  // drops every lock of this descriptor
}

void DbfFile::map(uint64_t size) {
    size_t want = size_t(size + size / 2 + (1 << 20));
    want = (want + page_size() - 1) / page_size() * page_size();
    int prot = PROT_READ | (writable_fd_ ? PROT_WRITE : 0);
    void* p;
    if (map_) {
        p = ::mremap(map_, map_len_, want, MREMAP_MAYMOVE);
    } else {
        p = ::mmap(nullptr, want, prot, MAP_SHARED, fd_, 0);
    }
    if (p == MAP_FAILED) {
        map_ = nullptr;
        map_len_ = 0;
        io_error(ErrCode::Read, "read error", path_, errno);
    }
    map_ = static_cast<uint8_t*>(p);
    map_len_ = want;
    size_ = size;
}

// Fills in the page tables of the map's bytes [from, to) for writing in one call (a kernel
// without the advice refuses it; the pages are then made by faults as they are first written).
void DbfFile::populate_write(uint64_t from, uint64_t to) {
#ifdef MADV_POPULATE_WRITE
    to = std::min<uint64_t>(to, map_len_);
    if (map_ && from < to) ::madvise(map_ + from, size_t(to - from), MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

void DbfFile::unmap() {
    if (map_) ::munmap(map_, map_len_);
    map_ = nullptr;
    map_len_ = 0;
}

void DbfFile::parse_header(uint64_t size) {
    const uint8_t* b = map_;
    version_ = b[0];
    if (!known_version(version_)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "not a table (version byte 0x%02X)", version_);
        corrupt(path_, buf);
    }
    hdrlen_ = le16(b + 8);
    if (hdrlen_ < 33) corrupt(path_, "header length " + std::to_string(hdrlen_) + " too small");
    if (uint64_t(hdrlen_) > size) corrupt(path_, "file shorter than its header");
    codepage_ = b[29];
    flags_ = b[28];
    fields_.clear();
    std::set<std::string> names;
    int off = 1;
    size_t pos = 32;
    bool terminated = false;
    while (pos < size_t(hdrlen_)) {
        if (b[pos] == 0x0D) {
            terminated = true;
            break;
        }
        if (pos + 32 > size_t(hdrlen_)) break;
        const uint8_t* d = b + pos;
        FieldInfo fi;
        size_t n = 0;
        while (n < 11 && d[n]) ++n;
        fi.name = upper(std::string_view(reinterpret_cast<const char*>(d), n));
        while (!fi.name.empty() && fi.name.back() == ' ') fi.name.pop_back();
        std::string where = "field " + std::to_string(fields_.size() + 1);
        if (fi.name.empty()) corrupt(path_, where + " has no name");
        for (unsigned char c : fi.name)
            if (c < 0x21 || c > 0x7E) corrupt(path_, where + " has a bad name");
        if (!names.insert(fi.name).second) corrupt(path_, "field " + fi.name + " appears twice");
        fi.type = char(std::toupper(d[11]));
        fi.len = d[16];
        fi.dec = d[17];
        bool ok = true;
        switch (fi.type) {
            case 'C': ok = fi.len >= 1; fi.dec = 0; break;
            case 'N': case 'F': ok = fi.len >= 1 && fi.len <= 20 && fi.dec < fi.len; break;
            case 'L': ok = fi.len == 1; break;
            case 'D': ok = fi.len == 8; break;
            case 'I': ok = fi.len == 4; break;
            case 'M': ok = fi.len == 10 || fi.len == 4; has_memo_ = true; break;
            default:
                throw Error(ErrCode::Unsupported, "unsupported field type",
                            path_ + ": field " + fi.name + " has type '" + char(d[11]) + "'")
                    .with_filename(path_);
        }
        if (!ok)
            corrupt(path_, "field " + fi.name + " has width " + std::to_string(fi.len) + "." +
                               std::to_string(fi.dec) + " that does not fit type " + fi.type);
        fi.offset = off;
        off += fi.len;
        fields_.push_back(std::move(fi));
        pos += 32;
    }
    if (!terminated) corrupt(path_, "field descriptors are not terminated");
    if (fields_.empty()) corrupt(path_, "no fields");
    if (off > 65535) corrupt(path_, "record longer than 65535 bytes");
    // The header's record length must be the fields' widths and the deleted flag: a table whose
    // descriptors and record length disagree would be read (and appended to) at the wrong places.
    int stated = le16(b + 10);
    if (stated != off)
        corrupt(path_, "record length " + std::to_string(stated) + " in the header, but the fields take " +
                           std::to_string(off) + " bytes");
    // The header length is the descriptors and their terminator; other writers add one byte of
    // padding (a NUL), and the FoxPro family the 263-byte database-container link.  Any other
    // length would shift every record ("lpha" read for "alpha").
    size_t base = pos + 1;
    size_t h = size_t(hdrlen_);
    bool fits = h == base || h == base + 263 || h == base + 264 ||
                (h == base + 1 && (b[base] == 0x00 || b[base] == 0x0D));
    if (!fits)
        corrupt(path_, "header length " + std::to_string(hdrlen_) + " does not fit " +
                           std::to_string(fields_.size()) + " field descriptors");
    reclen_ = off;
    for (auto& fi : fields_) fi.sym = hold_symbol(fi.name);
    uint64_t body = size - uint64_t(hdrlen_);
    uint64_t n = body / uint64_t(reclen_);
    if (n > 0xFFFFFFF0u) n = 0xFFFFFFF0u;
    count_ = uint32_t(n);  // the file size decides; the header's count is advice
}

void DbfFile::open_memo() {
    if (dbt_memo(version_)) {
        // The header asks for a dBase memo file: name it, and say that it is not read.
        std::string dbt = resolve_table_path(memo_path_for(path_, "dbt"), "");
        throw Error(ErrCode::Unsupported, "unsupported memo file",
                    dbt + ": the table's memo file is a dBase .dbt file; .dbt memo files are not read")
            .with_filename(dbt);
    }
    memo_path_ = resolve_table_path(memo_path_for(path_), "");
    const std::string& mp = memo_path_;
    memo_fd_ = ::open(mp.c_str(), (writable_fd_ ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (memo_fd_ < 0) io_error(ErrCode::Open, "open error (memo file)", mp, errno);
    struct stat st{};
    if (::fstat(memo_fd_, &st) != 0) io_error(ErrCode::Open, "open error (memo file)", mp, errno);
    if (!S_ISREG(st.st_mode)) memo_corrupt(mp, "not a regular file");
    uint8_t h[8];
    if (uint64_t(st.st_size) < kMemoHeader || !pread_all(memo_fd_, h, 8, 0))
        memo_corrupt(mp, "file shorter than its 512-byte header");
    // Block sizes the format allows: 1 (allocation in single bytes) and 33 to 65535 bytes (32 and
    // below, other than 1, are written as multiples of 512).  A block size of 0 or of 2 to 32
    // would place every memo elsewhere than where its writer put it.
    uint32_t bs = (uint32_t(h[6]) << 8) | h[7];
    if (bs == 0 || (bs >= 2 && bs <= 32))
        memo_corrupt(mp, "block size " + std::to_string(bs) + " is not one the format allows");
    memo_block_ = bs;
}

namespace {
size_t slot_of(const void* key, size_t len) {
    return ((reinterpret_cast<uintptr_t>(key) >> 3) ^ len) & 31;
}
}  // namespace

int DbfFile::field_index(std::string_view name) const {
    // Field names are held in capitals; the name is compared as upper case without a copy.
    auto same = [&](const std::string& f) { return same_upper(name, f); };
    NameSlot& slot = name_slots_[slot_of(name.data(), name.size())];
    if (slot.key == name.data() && slot.len == name.size() && slot.index >= 0 &&
        size_t(slot.index) < fields_.size() && same(fields_[size_t(slot.index)].name))
        return slot.index;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (same(fields_[i].name)) {
            slot = {name.data(), name.size(), int(i)};
            return int(i);
        }
    return -1;
}

int DbfFile::field_index(const Symbol* sym) const {
    NameSlot& slot = symbol_slots_[slot_of(sym, 0)];
    if (slot.key == sym && slot.index >= 0 && size_t(slot.index) < fields_.size() &&
        fields_[size_t(slot.index)].sym == sym)
        return slot.index;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].sym == sym) {
            slot = {sym, 0, int(i)};
            return int(i);
        }
    return -1;
}

// ---- records -------------------------------------------------------------------------------------

bool DbfFile::refresh(bool ask_fs) {
    // A table in exclusive use (this process holds the write lock of its open byte) changes only
    // through this object: nothing to look at.  A reserved work table's length holds its reserve.
    if (reserve_ || (!shared_ && writable_fd_)) return false;
    // Every write of a process of this runtime adds to the change counter, and every append
    // writes the header's record count first (other programs keep that count too): while
    // neither moved there is nothing to ask the file system about.  Records rewritten in place
    // are read through the shared map in any case; a program that moves neither mark is seen
    // at the next lock (ask_fs).
    uint32_t header_count = __atomic_load_n(reinterpret_cast<uint32_t*>(map_ + 4), __ATOMIC_ACQUIRE);
    uint32_t counter0 = __atomic_load_n(reinterpret_cast<uint32_t*>(map_ + 16), __ATOMIC_ACQUIRE);
    if (!ask_fs && counter0 == seen_counter_ && header_count == seen_header_count_) return false;
    seen_header_count_ = header_count;
    struct stat st{};
    if (::fstat(fd_, &st) != 0) io_error(ErrCode::Read, "read error", path_, errno);
    uint64_t size = uint64_t(st.st_size);
    if (size != size_) {
        if (size > map_len_) map(size);
        size_ = size;
        uint64_t n = size >= uint64_t(hdrlen_) ? (size - uint64_t(hdrlen_)) / uint64_t(reclen_) : 0;
        count_ = uint32_t(std::min<uint64_t>(n, 0xFFFFFFF0u));
    }
    uint32_t counter = __atomic_load_n(reinterpret_cast<uint32_t*>(map_ + 16), __ATOMIC_ACQUIRE);
    int64_t mt = mtime_ns(st);
    bool changed = counter != seen_counter_ || mt != seen_mtime_ns_ || size != seen_size_;
    seen_counter_ = counter;
    seen_mtime_ns_ = mt;
    seen_size_ = size;
    return changed;
}

void DbfFile::mark_seen() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return;
    seen_mtime_ns_ = mtime_ns(st);
    seen_size_ = uint64_t(st.st_size);
}

const uint8_t* DbfFile::record(uint32_t n) {
    uint64_t off = uint64_t(hdrlen_) + uint64_t(n - 1) * uint64_t(reclen_);
    if (n == 0 || off + uint64_t(reclen_) > size_) return nullptr;
    const uint8_t* p = map_ + off;
    // Every record begins with its deleted flag; any other byte there means the records do not
    // lie where the header says (or the record is damaged), and its fields would be read wrong.
    if (p[0] != ' ' && p[0] != '*') bad_flag(n, p[0]);
    return p;
}

void DbfFile::read_records(uint32_t from, uint32_t n, uint8_t* out) {
    if (n == 0) return;
    uint64_t off = uint64_t(hdrlen_) + uint64_t(from - 1) * uint64_t(reclen_);
    size_t len = size_t(n) * size_t(reclen_);
    if (from == 0 || off + len > size_) corrupt(path_, "records " + std::to_string(from) + " to " + std::to_string(from + n - 1) + " lie beyond the end of the file");
    if (!pread_all(fd_, out, len, off_t(off))) io_error(ErrCode::Read, "read error", path_, errno ? errno : EIO);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t flag = out[size_t(i) * size_t(reclen_)];
        if (flag != ' ' && flag != '*') bad_flag(from + i, flag);
    }
}

void DbfFile::bad_flag(uint32_t n, uint8_t flag) const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "record %u has the deleted flag 0x%02X (neither ' ' nor '*')", n, flag);
    corrupt(path_, buf);
}

void DbfFile::write_record(uint32_t n, const uint8_t* data) {
    if (readonly_ || !writable_fd_) throw Error(ErrCode::Readonly, "table is read-only", path_);
    if (n == 0 || n > count_) throw Error(ErrCode::Write, "write error", "record " + std::to_string(n) + " out of range");
    off_t off = off_t(hdrlen_) + off_t(n - 1) * reclen_;
    if (map_ && uint64_t(off) + uint64_t(reclen_) <= size_) {
        // The record lies in the file: written through the shared map (the same page cache a
        // write goes to), without a system call.
        write_point();
        std::memcpy(map_ + off, data, size_t(reclen_));
    } else if (!pwrite_all(fd_, data, size_t(reclen_), off)) {
        io_error(ErrCode::Write, "write error", path_, errno);
    }
    header_dirty_ = true;
    unsynced_ = true;
    if (shared_) {
        bump_counter();
        mark_seen();
    }
}

uint32_t DbfFile::append_record(const uint8_t* data) {
    if (readonly_ || !writable_fd_) throw Error(ErrCode::Readonly, "table is read-only", path_);
    // In shared mode the caller holds the header lock and has refreshed the count.
    uint32_t n = count_ + 1;
    off_t off = off_t(hdrlen_) + off_t(count_) * reclen_;
    // Decisions: the record (with the end mark after it) is written before the header's count
    // (through the map: no system call), so that a process killed between the two leaves the
    // count one short of the records, never beyond them (a tool that trusts the header would
    // read a record that is not there); the next append, COMMIT or close writes it right.
    unsynced_ = true;
    if (reserve_ && !shared_) {
        uint64_t end = uint64_t(off) + uint64_t(reclen_) + 1;
        if (end > reserved_) {
            uint64_t want = std::max<uint64_t>(end, reserved_ * 2);
            want = std::max<uint64_t>(want, uint64_t(1) << 20);
            want = (want + page_size() - 1) / page_size() * page_size();
            if (::ftruncate(fd_, off_t(want)) != 0) io_error(ErrCode::Write, "write error", path_, errno);
            uint64_t from = reserved_ / page_size() * page_size();
            reserved_ = want;
            if (want > map_len_) map(want);
            // The new part's pages are made at once: touching them one by one costs a fault each.
            populate_write(from, want);
        }
        std::memcpy(map_ + off, data, size_t(reclen_));
        map_[uint64_t(off) + uint64_t(reclen_)] = 0x1A;
        put_le32(map_ + 4, n);
        size_ = end;
        count_ = n;
        header_dirty_ = true;
        return n;
    }
    std::vector<uint8_t> buf(data, data + reclen_);
    buf.push_back(0x1A);
    if (!pwrite_all(fd_, buf.data(), buf.size(), off)) {
        // A write that failed part way (a full disk) leaves the file as it was: its length,
        // and the end mark after the last record.
        int err = errno;
        if (::ftruncate(fd_, off_t(size_)) == 0 && size_ > uint64_t(off)) {
            uint8_t eof = 0x1A;
            (void)pwrite_all(fd_, &eof, 1, off);
        }
        io_error(ErrCode::Write, "write error", path_, err);
    }
    uint64_t size = uint64_t(off) + buf.size();
    if (size > map_len_) map(size);
    put_le32(map_ + 4, n);
    size_ = size;
    count_ = n;
    header_dirty_ = true;  // the date, at commit or close
    if (shared_) {
        bump_counter();
        mark_seen();
    }
    return n;
}

void DbfFile::write_header() {
    if (readonly_ || !writable_fd_) return;
    if (!shared_) {
        write_header_locked();
        return;
    }
    // Shared: other processes may have appended since this one last looked; the count written
    // is the file's, read under the header lock.
    if (!lock_header()) return;
    try {
        struct stat st{};
        if (::fstat(fd_, &st) == 0) {
            uint64_t size = uint64_t(st.st_size);
            uint64_t n = size >= uint64_t(hdrlen_) ? (size - uint64_t(hdrlen_)) / uint64_t(reclen_) : 0;
            uint32_t keep = count_;
            count_ = uint32_t(std::min<uint64_t>(n, 0xFFFFFFF0u));
            write_header_locked();
            count_ = keep;
        }
    } catch (...) {
        unlock_header();
        throw;
    }
    unlock_header();
}

void DbfFile::take_back_append(uint32_t n) {
    if (readonly_ || !writable_fd_ || n == 0 || n != count_) return;
    off_t end = off_t(hdrlen_) + off_t(n - 1) * reclen_;
    unsynced_ = true;
    put_le32(map_ + 4, n - 1);
    count_ = n - 1;
    size_ = uint64_t(end) + 1;
    if (reserve_ && !shared_) {
        map_[end] = 0x1A;  // the reserved length is cut back at flush and close
    } else {
        uint8_t eof = 0x1A;
        if (!pwrite_all(fd_, &eof, 1, end) || ::ftruncate(fd_, end + 1) != 0)
            io_error(ErrCode::Write, "write error", path_, errno);
        if (reserve_) reserved_ = size_;
    }
    if (shared_) {
        bump_counter();
        mark_seen();
    }
}

void DbfFile::write_header_locked() {
    uint8_t h[7];
    today_bytes(h);
    put_le32(h + 3, count_);
    header_dirty_ = false;
    // A header that already says this (a COMMIT of an unchanged table) is neither written nor
    // synced again.
    if (map_ && map_len_ >= 8 && std::memcmp(map_ + 1, h, 7) == 0) return;
    unsynced_ = true;
    if (!pwrite_all(fd_, h, 7, 1)) io_error(ErrCode::Write, "write error", path_, errno);
}

void DbfFile::reserve_appends() {
    if (shared_ || readonly_ || !writable_fd_ || reserve_) return;
    reserve_ = true;
    reserved_ = size_;
}

void DbfFile::trim_reserve() {
    if (!reserve_ || fd_ < 0 || reserved_ <= size_) return;
    if (::ftruncate(fd_, off_t(size_)) == 0) reserved_ = size_;
}

void DbfFile::flush() {
    if (readonly_ || !writable_fd_) return;
    trim_reserve();
    if (header_dirty_) write_header();
    sync();
}

void DbfFile::sync() {
    // A work table that reserves its file (one process's, emptied and dropped by it) is not
    // synced: nothing of it outlives the process.
    if (!unsynced_ || readonly_ || !writable_fd_ || reserve_) return;
    if (!sync_fd(fd_)) io_error(ErrCode::Write, "write error", path_, errno ? errno : EIO);
    if (memo_fd_ >= 0 && !sync_fd(memo_fd_)) io_error(ErrCode::Write, "write error", memo_path_, errno ? errno : EIO);
    unsynced_ = false;
}

void DbfFile::truncate_records(uint32_t n) {
    if (readonly_ || !writable_fd_) throw Error(ErrCode::Readonly, "table is read-only", path_);
    if (shared_) throw Error(ErrCode::Shared, "exclusive use required", path_);
    off_t end = off_t(hdrlen_) + off_t(n) * reclen_;
    if (reserve_ && map_ && uint64_t(end) + 1 <= reserved_ && uint64_t(end) + 1 <= map_len_) {
        // A work table that reserves its file keeps the reserve: the end marker and the header
        // are written through the map (no system call); the file is cut back when it is closed.
        map_[end] = 0x1A;
        size_ = uint64_t(end) + 1;
        count_ = n;
        uint8_t h[7];
        today_bytes(h);
        put_le32(h + 3, count_);
        std::memcpy(map_ + 1, h, 7);
        header_dirty_ = false;
        return;
    }
    if (::ftruncate(fd_, end + 1) != 0) io_error(ErrCode::Write, "write error", path_, errno);
    if (reserve_) reserved_ = uint64_t(end) + 1;
    uint8_t eof = 0x1A;
    if (!pwrite_all(fd_, &eof, 1, end)) io_error(ErrCode::Write, "write error", path_, errno);
    size_ = uint64_t(end) + 1;
    count_ = n;
    write_header_locked();
}

uint32_t DbfFile::rewrite_records(const std::function<bool(uint32_t n, const uint8_t* rec)>& keep) {
    if (readonly_ || !writable_fd_) throw Error(ErrCode::Readonly, "table is read-only", path_);
    if (shared_) throw Error(ErrCode::Shared, "exclusive use required", path_);
    if (reserve_) {
        // A work table of one process that reserves its file: its records are moved in place and
        // the file cut back, without a file made and synced (it is filled and emptied over and
        // over, and nothing of it outlives the process).
        uint32_t w = 0, n = count_;
        std::vector<uint8_t> copy(static_cast<size_t>(reclen_));
        for (uint32_t r = 1; r <= n; ++r) {
            const uint8_t* p = record(r);
            if (!p || !keep(r, p)) continue;
            if (++w != r) {
                std::memcpy(copy.data(), p, copy.size());
                write_record(w, copy.data());
            }
        }
        truncate_records(w);
        return w;
    }
    // Decisions: the records kept are written into a file beside the table, which is made
    // durable and renamed over it in one step: a process killed at any moment leaves either the
    // old table or the new one, never a record twice.  The new file carries the exclusive user's
    // lock of the open byte from its making (the owner lock of a temporary file): the next open
    // removes it when its writer was killed, and once renamed it is this process's table, with
    // nobody let in between.
    struct stat st{};
    if (::fstat(fd_, &st) != 0) io_error(ErrCode::Read, "read error", path_, errno);
    std::string tmp = path_ + "." + std::to_string(::getpid()) + ".tmp";
    // A file of that name nobody holds is left by a killed process of this number: it goes.
    int fd = create_owned(tmp, st.st_mode & 07777);
    if (fd < 0) io_error(ErrCode::Create, "create error", tmp, errno);
    uint32_t kept = 0;
    uint64_t end = uint64_t(hdrlen_);
    try {
        (void)::fchmod(fd, st.st_mode & 07777);  // as the table's, whatever the umask
        constexpr size_t kChunk = size_t(64) << 10;
        std::vector<uint8_t> buf;
        buf.reserve(kChunk + size_t(reclen_) + 1);
        auto put = [&] {
            if (!pwrite_all(fd, buf.data(), buf.size(), off_t(end))) io_error(ErrCode::Write, "write error", tmp, errno);
            end += buf.size();
            buf.clear();
        };
        for (uint32_t r = 1; r <= count_; ++r) {
            const uint8_t* p = record(r);
            if (!p || !keep(r, p)) continue;
            buf.insert(buf.end(), p, p + reclen_);
            ++kept;
            if (buf.size() >= kChunk) put();
        }
        buf.push_back(0x1A);
        put();
        std::vector<uint8_t> head(map_, map_ + hdrlen_);
        today_bytes(&head[1]);
        put_le32(&head[4], kept);
        put_le32(&head[16], le32(map_ + 16) + 1);
        if (!pwrite_all(fd, head.data(), head.size(), 0)) io_error(ErrCode::Write, "write error", tmp, errno);
        if (!sync_fd(fd)) io_error(ErrCode::Write, "write error", tmp, errno ? errno : EIO);
        write_point();  // (the rename is the step that puts the new table in place)
    } catch (...) {
        ::unlink(tmp.c_str());
        ::close(fd);
        throw;
    }
    int err = durable_rename(tmp, path_);
    if (err && ::access(tmp.c_str(), F_OK) == 0) {
        ::unlink(tmp.c_str());
        ::close(fd);
        io_error(ErrCode::Write, "write error", path_, err);
    }
    // The new file is the table now: this descriptor takes its place.
    unmap();
    ::close(fd_);
    fd_ = fd;
    uint64_t size = end;
    map(size);
    count_ = kept;
    size_ = size;
    header_dirty_ = false;
    unsynced_ = false;
    seen_counter_ = le32(map_ + 16);
    seen_header_count_ = kept;
    mark_seen();
    if (err) io_error(ErrCode::Write, "write error", path_, err);  // renamed, the folder not synced
    return kept;
}

void DbfFile::set_table_flags(uint8_t flags) {
    if (readonly_ || !writable_fd_) throw Error(ErrCode::Readonly, "table is read-only", path_);
    if (!pwrite_all(fd_, &flags, 1, 28)) io_error(ErrCode::Write, "write error", path_, errno);
    flags_ = flags;
    unsynced_ = true;
}

std::vector<uint8_t> DbfFile::blank_record() const {
    std::vector<uint8_t> r(size_t(reclen_), ' ');
    for (const auto& f : fields_)
        if (f.type == 'I' || (f.type == 'M' && f.len == 4)) std::memset(&r[size_t(f.offset)], 0, size_t(f.len));
    return r;
}

void DbfFile::bump_counter() {
    if (!writable_fd_ || !map_) return;
    uint32_t old = __atomic_fetch_add(reinterpret_cast<uint32_t*>(map_ + 16), 1u, __ATOMIC_ACQ_REL);
    // Only this process's own step is taken as seen; a step of another process stays visible.
    if (old == seen_counter_) seen_counter_ = old + 1;
}

// ---- memo file -----------------------------------------------------------------------------------

namespace {
uint32_t memo_block_of(const uint8_t* p, int len) {
    if (len == 4) return le32(p);
    uint64_t v = 0;
    for (int i = 0; i < len; ++i) {
        if (p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i] - '0');
        else if (p[i] != ' ' && p[i] != 0) break;
        if (v > 0xFFFFFFFFu) return 0;
    }
    return uint32_t(v);
}
}  // namespace

uint64_t DbfFile::memo_size() const {
    struct stat st{};
    if (::fstat(memo_fd_, &st) != 0) io_error(ErrCode::Read, "read error", memo_path_, errno);
    return uint64_t(st.st_size);
}

uint64_t DbfFile::memo_offset(uint32_t block, uint64_t size) const {
    uint64_t off = uint64_t(block) * memo_block_;
    if (off < kMemoHeader)
        memo_corrupt(memo_path_, "memo block " + std::to_string(block) + " of " +
                                     std::to_string(memo_block_) + " bytes lies inside the file's header");
    if (off + 8 > size)
        memo_corrupt(memo_path_, "memo block " + std::to_string(block) + " lies beyond the memo file");
    return off;
}

std::string DbfFile::read_memo(const uint8_t* p, int len) {
    uint32_t block = memo_block_of(p, len);
    if (block == 0 || memo_fd_ < 0) return {};
    uint64_t size = memo_size();
    uint64_t off = memo_offset(block, size);
    uint8_t h[8];
    if (!pread_all(memo_fd_, h, 8, off_t(off))) io_error(ErrCode::Read, "read error", memo_path_, errno);
    uint32_t n = be32(h + 4);
    if (off + 8 + n > size)
        memo_corrupt(memo_path_, "memo block " + std::to_string(block) + " runs past the memo file");
    std::string s(n, '\0');
    if (n && !pread_all(memo_fd_, s.data(), n, off_t(off + 8))) io_error(ErrCode::Read, "read error", memo_path_, errno);
    return s;
}

void DbfFile::write_memo(uint8_t* p, int len, std::string_view text) {
    if (memo_fd_ < 0) throw Error(ErrCode::Write, "write error", path_ + ": no memo file").with_filename(path_);
    auto set_ref = [&](uint32_t block) {
        if (len == 4) {
            put_le32(p, block);
        } else {
            std::memset(p, ' ', size_t(len));
            if (block) {
                std::string s = std::to_string(block);
                std::memcpy(p + len - int(s.size()), s.data(), s.size());
            }
        }
    };
    if (text.empty()) {
        set_ref(0);
        return;
    }
    bool locked = false;
    if (shared_) {
        if (!lock_header())
            throw Error(ErrCode::Lock, "lock failure", memo_path_ + ": memo file is busy").with_filename(memo_path_);
        locked = true;
    }
    try {
        // The header is checked before anything is written, whether the memo moves or not: a
        // memo file whose header does not add up is damaged, and writing into it could overwrite
        // other records' memos.
        const uint64_t bs = memo_block_;
        const uint64_t size = memo_size();
        uint8_t mh[4];
        if (!pread_all(memo_fd_, mh, 4, 0)) io_error(ErrCode::Read, "read error", memo_path_, errno);
        const uint32_t next = be32(mh);
        const uint64_t next_off = uint64_t(next) * bs;
        const uint64_t data_end = (size + bs - 1) / bs * bs;  // the blocks the file already holds
        if (next_off < kMemoHeader)
            memo_corrupt(memo_path_, "next free block " + std::to_string(next) + " lies inside the file's header");
        if (next_off < data_end)
            memo_corrupt(memo_path_, "next free block " + std::to_string(next) +
                                         " lies inside the memo data (the file holds " +
                                         std::to_string(data_end / bs) + " blocks)");
        if (next_off - data_end > kMemoGapLimit)
            memo_corrupt(memo_path_, "next free block " + std::to_string(next) + " lies far past the end of the file");
        const uint64_t need = (8 + uint64_t(text.size()) + bs - 1) / bs;
        if (uint64_t(next) + need > 0xFFFFFFFFu)
            memo_corrupt(memo_path_, "next free block " + std::to_string(next) + " leaves no room for " +
                                         std::to_string(need) + " blocks");
        // A memo that fits the blocks of the old one stays in place; the old one must lie whole
        // within the data written before the next free block.
        uint32_t block = 0;
        if (uint32_t old = memo_block_of(p, len)) {
            uint64_t off = memo_offset(old, size);
            uint8_t h[8];
            if (!pread_all(memo_fd_, h, 8, off_t(off))) io_error(ErrCode::Read, "read error", memo_path_, errno);
            uint64_t have = (8 + uint64_t(be32(h + 4)) + bs - 1) / bs;
            if (have >= need && off + have * bs <= next_off) block = old;
        }
        std::vector<uint8_t> buf(8 + text.size());
        put_be32(&buf[0], 1);
        put_be32(&buf[4], uint32_t(text.size()));
        std::memcpy(&buf[8], text.data(), text.size());
        // pad to whole blocks so that the file always ends on a block boundary
        buf.resize(size_t(need * bs), 0);
        bool reserved = false;
        if (!block) {
            // Decisions: the blocks are reserved in the header before the memo is written, so that
            // a process killed in between leaves a gap at the end (skipped by the next write),
            // never a header whose next free block lies inside written data.
            block = next;
            put_be32(mh, uint32_t(next + need));
            if (!pwrite_all(memo_fd_, mh, 4, 0)) io_error(ErrCode::Write, "write error", memo_path_, errno);
            reserved = true;
        }
        if (!pwrite_all(memo_fd_, buf.data(), buf.size(), off_t(uint64_t(block) * bs))) {
            int err = errno;
            if (reserved) {  // a failed write (a full disk) gives the blocks back
                put_be32(mh, next);
                bool restored = pwrite_all(memo_fd_, mh, 4, 0) && ::ftruncate(memo_fd_, off_t(size)) == 0;
                (void)restored;  // the write's own error is the one reported
            }
            io_error(ErrCode::Write, "write error", memo_path_, err);
        }
        set_ref(block);
        unsynced_ = true;
    } catch (...) {
        if (locked) unlock_header();
        throw;
    }
    if (locked) unlock_header();
}

// ---- locks ---------------------------------------------------------------------------------------

bool DbfFile::setlk(short type, int64_t start, int64_t len, bool wait) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        if (errno == EBADF && type == F_WRLCK) return false;  // read-only descriptor
        io_error(ErrCode::Lock, "lock error", path_, errno);
    }
}

bool DbfFile::lock_record(uint32_t n) {
    if (!shared_) return true;
    return setlk(F_WRLCK, LOCK_BASE + 16 + int64_t(n), 1);
}
void DbfFile::unlock_record(uint32_t n) {
    if (!shared_) return;
    setlk(F_UNLCK, LOCK_BASE + 16 + int64_t(n), 1);
}
bool DbfFile::lock_file() {
    if (!shared_) return true;
    return setlk(F_WRLCK, LOCK_BASE + 16, int64_t(1) << 33);
}
void DbfFile::unlock_file() {
    if (!shared_) return;
    setlk(F_UNLCK, LOCK_BASE + 16, int64_t(1) << 33);
}
bool DbfFile::lock_header(int tries) {
    if (!shared_) return true;
    for (int i = 0; i < tries; ++i) {
        if (setlk(F_WRLCK, LOCK_BASE + 1, 1)) return true;
        ::usleep(10000);
    }
    return false;
}
void DbfFile::unlock_header() {
    if (!shared_) return;
    setlk(F_UNLCK, LOCK_BASE + 1, 1);
}

// ---- values ----------------------------------------------------------------------------------------

double parse_number(const char* p, size_t n) {
    static const double p10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    bool neg = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
    uint64_t mant = 0;
    int digits = 0, frac = 0, drop = 0;
    bool point = false;
    for (; i < n; ++i) {
        char c = p[i];
        if (c >= '0' && c <= '9') {
            if (digits < 18) {
                mant = mant * 10 + uint64_t(c - '0');
                if (mant) ++digits;
                if (point) ++frac;
            } else if (!point) {
                ++drop;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    double v = double(mant);
    if (frac) v /= p10[frac];
    if (drop) v *= std::pow(10.0, drop);
    return neg ? -v : v;
}

Value empty_field_value(const FieldInfo& fi) {
    switch (fi.type) {
        case 'C': return Value(std::string(size_t(fi.len), ' '));
        case 'N': case 'F': return Value::number(0, fi.dec, fi.len);
        case 'I': return Value::number(0, 0, 10);
        case 'L': return Value(false);
        case 'D': return Value::date(0);
        case 'M': return Value(std::string());
    }
    return {};
}

Value field_value(DbfFile& f, const FieldInfo& fi, const uint8_t* rec) {
    const uint8_t* p = rec + fi.offset;
    switch (fi.type) {
        case 'C': return Value(std::string(reinterpret_cast<const char*>(p), size_t(fi.len)));
        case 'N': case 'F':
            return Value::number(parse_number(reinterpret_cast<const char*>(p), size_t(fi.len)), fi.dec, fi.len);
        case 'I': return Value::number(double(int32_t(le32(p))), 0, 10);
        case 'L': return Value(p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y');
        case 'D': {
            int v[8];
            for (int i = 0; i < 8; ++i) {
                if (p[i] < '0' || p[i] > '9') return Value::date(0);
                v[i] = p[i] - '0';
            }
            int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
            int m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
            return Value::date(ymd_to_jd(y, m, d));
        }
        case 'M': return Value(f.read_memo(p, fi.len));
    }
    return {};
}

namespace {
[[noreturn]] void type_mismatch(const FieldInfo& fi, const Value& v) {
    throw Error(ErrCode::DataType, "data type error",
                std::string("field ") + fi.name + " (" + fi.type + ") cannot take a value of type " + v.type_letter());
}
}  // namespace

void store_field(DbfFile& f, const FieldInfo& fi, uint8_t* rec, const Value& v) {
    uint8_t* p = rec + fi.offset;
    switch (fi.type) {
        case 'C': {
            if (!v.is_text()) type_mismatch(fi, v);
            const std::string& s = v.text();
            size_t n = std::min(s.size(), size_t(fi.len));
            std::memcpy(p, s.data(), n);
            std::memset(p + n, ' ', size_t(fi.len) - n);
            return;
        }
        case 'N': case 'F': {
            if (!v.is_number()) type_mismatch(fi, v);
            double d = v.num();
            if (!std::isfinite(d))
                throw Error(ErrCode::DataWidth, "data width error", "field " + fi.name + ": not a finite number");
            std::string s = format_number(round_dec(d, fi.dec), fi.len, fi.dec);
            if (s.size() != size_t(fi.len) || s.find('*') != std::string::npos)
                throw Error(ErrCode::DataWidth, "data width error",
                            "field " + fi.name + ": " + format_number(d, 0, fi.dec) + " does not fit N(" +
                                std::to_string(fi.len) + "," + std::to_string(fi.dec) + ")");
            std::memcpy(p, s.data(), s.size());
            return;
        }
        case 'I': {
            if (!v.is_number()) type_mismatch(fi, v);
            double d = round_dec(v.num(), 0);
            if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0)
                throw Error(ErrCode::DataWidth, "data width error", "field " + fi.name + ": value out of the integer range");
            put_le32(p, uint32_t(int32_t(d)));
            return;
        }
        case 'L':
            if (!v.is_logical()) type_mismatch(fi, v);
            p[0] = v.logical() ? 'T' : 'F';
            return;
        case 'D': {
            if (!v.is_date()) type_mismatch(fi, v);
            if (v.jd() == 0) {
                std::memset(p, ' ', 8);
            } else {
                int y, m, d;
                jd_to_ymd(v.jd(), y, m, d);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
                std::memcpy(p, buf, 8);
            }
            return;
        }
        case 'M':
            if (!v.is_text()) type_mismatch(fi, v);
            f.write_memo(p, fi.len, v.text());
            return;
    }
}

}  // namespace xb
