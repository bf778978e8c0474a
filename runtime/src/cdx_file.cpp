// Compound index files: opening and creating a file, the production index's name, the tag
// headers and the tag directory.
//
//   file header = the tag directory's tag header, 1024 bytes at offset 0
//   tag header, 1024 bytes (two pages), one per tag
//     0   4  root page of the tag's tree
//     4   4  first page of the free list (file header only; 0 or -1 when the list is empty)
//     8   4  change counter (file header only): this runtime adds 2 after every change of the
//            file and holds it odd while a change is being written (cdx_shared.cpp)
//    12   2  key length in bytes (at most 240)
//    14   1  options: 0x01 unique, 0x08 FOR condition, 0x20 compact, 0x40 compound, 0x80 the
//            tag directory (written 0x60 | unique | FOR for a tag, 0xE0 for the directory)
//    15   1  signature, written 1
//    16   2  header length, written 1024
//    18   2  page length, written 512
//    20 480  reserved, written 0 (the file header: this runtime's change record, cdx_shared.cpp)
//   500   2  ignore case, written 0
//   502   2  descending: 0 ascending, 1 descending
//   504   2  position of the FOR expression in the pool
//   506   2  length of the FOR expression with its NUL (1 when there is none)
//   508   2  position of the key expression in the pool
//   510   2  length of the key expression with its NUL
//   512 512  expression pool: the key expression and the FOR expression, each ended by a NUL
//
// Tag directory: its keys are the tag names (10 bytes, blank padded, upper case) and the
// "record number" of each is the offset of the tag's header.  Tags are numbered in the order of
// their headers in the file, which is the order in which they were created.
#include "cdx_internal.h"
#include "fd_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xb/path.h"
#include "xb/replace_journal.h"

namespace xb {

// ---- paths ---------------------------------------------------------------------------------------------

std::string production_index_path(const std::string& table) {
    size_t slash = table.rfind('/');
    size_t dot = table.rfind('.');
    bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string base = has_ext ? table.substr(0, dot) : table;
    bool upper_ext = has_ext && dot + 1 < table.size() && table[dot + 1] >= 'A' && table[dot + 1] <= 'Z';
    std::string p = base + (upper_ext ? ".CDX" : ".cdx");
    if (::access(p.c_str(), F_OK) == 0) return p;
    std::string other = base + (upper_ext ? ".cdx" : ".CDX");
    if (::access(other.c_str(), F_OK) == 0) return other;
    std::string h = host_path(p);  // any other spelling of the name
    return h.empty() ? p : h;
}

// ---- opening ---------------------------------------------------------------------------------------------

CdxFile::~CdxFile() {
    if (undo_) --g_writes_under_way;  // a write never ended
    try {
        if (writable_ && !shared_) flush();
    } catch (...) {
    }
    drop_pages();
    if (head_map_) ::munmap(const_cast<uint8_t*>(head_map_), PAGE);
    if (fd_ >= 0) ::close(fd_);
}

void CdxFile::damaged(const std::string& what) const {
    throw Error(ErrCode::Corruption, "damaged index", path_ + ": " + what).with_filename(path_);
}

std::unique_ptr<CdxFile> CdxFile::open(const std::string& path, bool shared, bool readonly) {
    // An index file of an unfinished replacement (xb/replace_journal.h) is settled first.
    if (settle_replacement_of(path, -1) < 0)
        throw Error(ErrCode::Open, "index file is being replaced by an update", path)
            .with_filename(path);
    std::unique_ptr<CdxFile> f(new CdxFile);
    f->path_ = path;
    f->shared_ = shared;
    if (!readonly) f->fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (f->fd_ >= 0) {
        f->writable_ = true;
    } else {
        if (!readonly && errno != EACCES && errno != EROFS && errno != EPERM)
            io_error(ErrCode::Open, "open error", path, errno);
        f->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f->fd_ < 0) io_error(ErrCode::Open, "open error", path, errno);
    }
    struct stat st{};
    if (::fstat(f->fd_, &st) != 0) io_error(ErrCode::Open, "open error", path, errno);
    if (!S_ISREG(st.st_mode)) f->damaged("not a regular file");
    f->size_ = uint64_t(st.st_size);
    if (f->size_ < HEADER + PAGE) f->damaged("file shorter than an index header and its tag directory");
    if (f->size_ > 0xFFFFFE00ull) f->damaged("file larger than 4 GB");
    f->end_ = uint32_t((f->size_ + PAGE - 1) / PAGE * PAGE);
    if (shared) {
        void* m = ::mmap(nullptr, PAGE, PROT_READ, MAP_SHARED, f->fd_, 0);
        if (m != MAP_FAILED) f->head_map_ = static_cast<const uint8_t*>(m);
    }
    f->seen_counter_ = f->counter();
    f->load_directory();
    return f;
}

namespace {

// A file header with an empty tag directory: the header at 0, the directory's root leaf at 1024.
std::vector<uint8_t> empty_file() {
    std::vector<uint8_t> b(HEADER + PAGE, 0);
    put32(&b[0], HEADER);
    put16(&b[12], TAG_NAME);
    b[14] = OPT_COMPACT | OPT_COMPOUND | OPT_DIRECTORY;
    b[15] = 1;
    put16(&b[16], HEADER);
    put16(&b[18], PAGE);
    put16(&b[504], 1);  // FOR expression: position 1, length 1 (the NUL)
    put16(&b[506], 1);
    put16(&b[508], 0);  // key expression: position 0, length 1
    put16(&b[510], 1);
    uint8_t* r = &b[HEADER];
    put16(r, ATTR_ROOT | ATTR_LEAF);
    put32(r + 4, NONE);
    put32(r + 8, NONE);
    put16(r + 12, LEAF_AREA);
    put_leaf_masks(r, TAG_NAME, 3);
    return b;
}

}  // namespace

std::unique_ptr<CdxFile> CdxFile::create(const std::string& path, bool shared) {
    std::vector<uint8_t> b = empty_file();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) io_error(ErrCode::Create, "create error", path, errno);
    bool ok = pwrite_all(fd, b.data(), b.size(), 0);
    int err = errno;
    ::close(fd);
    if (!ok) io_error(ErrCode::Create, "create error", path, err);
    return open(path, shared, false);
}

CdxTag CdxFile::read_tag_header(uint32_t off, const std::string& name) {
    std::string where = name.empty() ? std::string("the tag directory") : "tag " + name;
    if (off % PAGE != 0 || (off != 0 && off < HEADER) || uint64_t(off) + HEADER > size_)
        damaged(where + ": header at " + std::to_string(off) + " lies outside the file");
    const uint8_t* h = raw(off);
    const uint8_t* pool = raw(off + PAGE);
    CdxTag t;
    t.name = name;
    t.header = off;
    t.key_len = le16(h + 12);
    if (t.key_len < 1 || t.key_len > MAX_KEY)
        damaged(where + ": key length " + std::to_string(t.key_len) + " does not fit a page");
    t.unique = h[14] & OPT_UNIQUE;
    t.descending = le16(h + 502) != 0;
    auto expr = [&](int pos_at, int len_at, const char* what) {
        uint32_t pos = le16(h + pos_at), len = le16(h + len_at);
        if (pos + len > PAGE) damaged(where + ": the " + std::string(what) + " expression overruns its pool");
        const char* p = reinterpret_cast<const char*>(pool + pos);
        size_t n = 0;
        while (n < len && p[n]) ++n;
        std::string s(p, n);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        return s;
    };
    t.key = expr(508, 510, "key");
    t.for_cond = expr(504, 506, "FOR");
    if (off != 0 && t.key.empty()) damaged(where + ": no key expression");
    return t;
}

void CdxFile::load_directory() {
    tags_.clear();
    trees_.clear();
    clear_cache();
    CdxTag dir = read_tag_header(0, "");
    auto d = std::make_unique<Tree>();
    d->header = 0;
    d->root = le32(raw(0));
    d->root_gen = gen_;
    d->klen = dir.key_len;
    d->name = "(directory)";
    d->id = 1;
    owners_ready_ = false;
    trees_.push_back(std::move(d));
    uint32_t fh = le32(raw(0) + 4);
    free_head_ = fh == NONE ? 0 : fh;
    std::vector<std::pair<uint32_t, std::string>> found;
    CdxEntry e;
    Tree& t = *trees_[0];
    uint64_t guard = size_ / PAGE + 1;
    // The directory changes only in exclusive use, never in a shared change: it is read even
    // while a shared writer's mark is there (the tags' trees are not).
    struct Reading {
        bool& flag;
        explicit Reading(bool& f) : flag(f) { flag = true; }
        ~Reading() { flag = false; }
    } reading_directory(reading_directory_);
    for (bool ok = first(-1, e); ok; ok = next(-1, e)) {
        if (found.size() > guard) damaged("the tag directory loops");
        std::string name = e.key;
        while (!name.empty() && (name.back() == ' ' || name.back() == 0)) name.pop_back();
        if (name.empty()) damaged("a tag without a name");
        found.emplace_back(e.rec, upper(name));
    }
    (void)t;
    std::sort(found.begin(), found.end());
    for (auto& [off, name] : found) {
        if (!tags_.empty() && tags_.back().header == off) damaged("two tags share the header at " + std::to_string(off));
        CdxTag tag = read_tag_header(off, name);
        auto tr = std::make_unique<Tree>();
        tr->header = off;
        tr->root = le32(raw(off));
        tr->root_gen = gen_;
        tr->klen = tag.key_len;
        tr->unique = tag.unique;
        tr->name = name;
        tr->id = int(trees_.size()) + 1;
        tags_.push_back(std::move(tag));
        trees_.push_back(std::move(tr));
    }
}

int CdxFile::tag_index(std::string_view name) const {
    std::string u = upper(name);
    while (!u.empty() && u.back() == ' ') u.pop_back();
    if (u.size() > size_t(TAG_NAME)) u.resize(TAG_NAME);
    for (size_t i = 0; i < tags_.size(); ++i)
        if (tags_[i].name == u) return int(i);
    return -1;
}

void CdxFile::set_character(int tag, bool character) {
    Tree& t = tree(tag);
    uint8_t f = character ? ' ' : 0;
    if (t.fill != f) {
        t.fill = f;
        clear_cache();
        ++epoch_;
    }
}

CdxFile::Tree& CdxFile::tree(int tag) {
    size_t i = size_t(tag + 1);
    if (tag < -1 || i >= trees_.size()) throw Error(ErrCode::NoOrder, "order does not exist", path_);
    Tree& t = *trees_[i];
    if (t.root_gen != gen_) {
        // another process changed the file since the root was read
        t.root = le32(raw(t.header));
        t.root_gen = gen_;
    }
    return t;
}

void CdxFile::write_tag_header(const CdxTag& def, uint32_t off, uint32_t root) {
    std::vector<uint8_t> h(HEADER, 0);
    put32(&h[0], root);
    put16(&h[12], uint32_t(def.key_len));
    h[14] = uint8_t(OPT_COMPACT | OPT_COMPOUND | (def.unique ? OPT_UNIQUE : 0) | (def.for_cond.empty() ? 0 : OPT_FOR));
    h[15] = 1;
    put16(&h[16], HEADER);
    put16(&h[18], PAGE);
    put16(&h[502], def.descending ? 1 : 0);
    size_t klen = def.key.size() + 1, flen = def.for_cond.size() + 1;
    if (klen + flen > PAGE)
        throw Error(ErrCode::Arg, "argument error", "tag " + def.name + ": key and FOR expressions longer than 510 bytes");
    put16(&h[508], 0);
    put16(&h[510], uint32_t(klen));
    put16(&h[504], uint32_t(klen));
    put16(&h[506], uint32_t(flen));
    std::memcpy(&h[PAGE], def.key.data(), def.key.size());
    std::memcpy(&h[PAGE + klen], def.for_cond.data(), def.for_cond.size());
    write_at(off, h.data(), h.size());
}

}  // namespace xb
