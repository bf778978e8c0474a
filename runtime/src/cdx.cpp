// Compound index files: pages, the page caches, the B+ trees of the tags, building and the
// shared-use protocol.  The layout is described in xb/cdx.h.
//
// Decisions:
// - Pages are read with pread, not through a map of the file: opening a file and its first
//   look-ups then cost a few reads, nothing that grows with the file (the caches find pages
//   through hash tables, never through arrays as long as the file).  Raw pages are kept (at
//   most kRawBytes of memory, their buffers reused), a leaf decoded beside its bytes the first
//   time it is read; pages decoded for changes are kept apart (at most kCacheLimit).  Both
//   caches are trimmed at the start of an operation, never in the middle of one, so that
//   pointers into them hold for one operation.
// - Reading along the leaves (skips, counts) reads a few pages at once: a built tag's leaves
//   lie one after the other.
// - A tag remembers its last seeks and what they found, and the leaf its last seek ended in,
//   for as long as the epoch holds (every change of the tree moves it): programs seek the same
//   codes over and over, and the next code of a run mostly lies in the same leaf.
// - Another process's change does not empty the cache of raw pages: each page is checked
//   against the file when next used and decoded again only when it differs, so a catch-up costs
//   a read of the few pages the next look-up passes, not a rebuild of the cache.
// - A changed page stays decoded and dirty until it is written: at the end of a write in shared
//   use, at flush() in exclusive use (COMMIT, close) or when the cache drops it.
// - Leaves are packed with the fewest bytes per entry that hold their largest record number
//   (at least 3); a leaf split keeps the left page full when the new key went to the end (keys
//   appended in order fill their pages), and balances the two pages otherwise.  Empty pages are
//   unlinked and go to the free list; pages are not merged.
// - Builds write the leaves full and the interior levels above them, page after page, from the
//   end of the file; a tag built anew puts its old pages on the free list.
#include "byte_hash.h"
#include "fd_io.h"
#include "xb/cdx.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>

#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/path.h"
#include "xb/replace_journal.h"

namespace xb {

using namespace cdxfmt;

namespace {

constexpr size_t kCacheLimit = 4096;      // decoded pages kept per file (pages changed)
constexpr size_t kSharedCacheLimit = 512; // the same in shared use, where they are clean between changes
constexpr size_t kRawBytes = 1536 << 10;  // memory of the pages as read kept per file
constexpr size_t kPoolBytes = 512 << 10;  // memory of dropped page buffers kept for reuse
constexpr int kReadAhead = 8;             // pages read at once along the leaves
constexpr uint32_t kMemoAfter = 8;        // seeks of a tag before it remembers its seeks
// The change record in the file header's reserved bytes (this runtime's; other engines write
// them 0 and never read them):
//   20 4  signature "XBJ1"
//   24 4  flags: 1 = a change of a shared user is being written (the mark of a change)
//   28 4  from: the counter from which every change is listed
//   32 4  to: the counter after the last change listed
//   36 2  number of pages listed
//   38 2  0
//   40 4n the pages written by the changes from `from` to `to` (offsets), change after change
//         in order; the first page of each change carries 1 in its lowest bit (page offsets
//         are multiples of 512).  Each change moves the counter by 2, so the k-th change of the
//         list is the one from `from` + 2k: a reader that last looked at counter s checks only
//         the pages from change (s - from) / 2 on.
// Decisions: a page written by several changes is listed once per change, so that a reader
// skips whole changes; when the list is full the oldest changes leave it (`from` moves on).
// A record without the change marks (a runtime that listed every page once) is still read,
// as a list of every page since `from`; a runtime of that kind takes a marked entry for no page
// offset and checks all its pages instead.
constexpr uint32_t kJrSig = 20, kJrFlags = 24, kJrFrom = 28, kJrTo = 32, kJrCount = 36, kJrPages = 40;
constexpr size_t kJrMax = (500 - kJrPages) / 4;
constexpr uint8_t kJrSignature[4] = {'X', 'B', 'J', '1'};

// True when a record's list carries a change mark for each of its changes from `from` to `to`.
bool marked_record(const std::vector<uint32_t>& pages, uint32_t from, uint32_t to) {
    if (pages.empty() || !(pages[0] & 1) || (to - from) % 2) return false;
    size_t changes = 0;
    for (uint32_t v : pages) {
        if (v % PAGE > 1) return false;
        changes += v & 1;
    }
    return changes == (to - from) / 2;
}
constexpr int kMaxDepth = 32;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putbe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = uint8_t(v >> (8 * i));
}


[[noreturn]] void io_error(ErrCode code, const char* what, const std::string& path, int err) {
    throw Error(code, what, path + ": " + std::strerror(err)).with_filename(path).with_os_code(err);
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

// Bits of the duplicate and trailing counts for a key length.
int count_bits(int klen) { return std::max(1, int(std::bit_width(unsigned(klen)))); }

// Bytes per leaf entry that hold record numbers up to max_rec.
int entry_bytes(int klen, uint32_t max_rec) {
    int need = std::max(1, int(std::bit_width(max_rec))) + 2 * count_bits(klen);
    return std::max(3, (need + 7) / 8);
}

int max_inner(int klen) { return INNER_AREA / (klen + 8); }

// The slot of a page in the table of raw pages (the high bits of a multiplicative hash).
inline size_t page_hash(uint32_t off) { return size_t((uint64_t(off / PAGE) * 0x9E3779B97F4A7C15ull) >> 32); }

// memcmp for short keys, eight bytes at a time.
inline int key_cmp(const uint8_t* a, const uint8_t* b, size_t n) {
    while (n >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        a += 8;
        b += 8;
        n -= 8;
    }
    for (; n; --n, ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

}  // namespace

// ---- private structures ----------------------------------------------------------------------------

// The last seeks of a tag and what they found: a table by the sought bytes, each slot valid
// while the file's epoch is the one it was filled under (any change of the tree, this process's
// or another's, moves the epoch).
struct CdxFile::MemoSlot {
    static constexpr size_t kKey = 32;  // longest key (and sought text) remembered
    uint64_t epoch = 0;  // 0: empty
    uint32_t rec = 0;    // 0: nothing at or after the key
    uint32_t page = 0;
    int32_t slot = 0;
    uint8_t n = 0;       // bytes sought
    bool after = false;
    uint8_t s[kKey];
    uint8_t key[kKey];
};

struct CdxFile::SeekMemo {
    static constexpr size_t kSlots = 256;  // a power of two
    MemoSlot slots[kSlots];
};

struct CdxFile::Tree {
    uint32_t header = 0;  // offset of the tag header (0: the directory)
    uint32_t root = 0;
    uint32_t root_gen = 0;    // the catch-up under which root was read
    bool root_dirty = false;  // the root changed and is not written yet
    int id = 0;               // index + 1 into trees_ (the owner of its pages)
    int klen = 0;
    uint8_t fill = ' ';
    bool unique = false;
    std::string name;
    std::unique_ptr<SeekMemo> memo;  // made once the tag has been sought kMemoAfter times
    uint32_t seeks = 0;              // seeks before the memo was made
    uint32_t hint_leaf = 0;          // the leaf the last seek ended in, while the epoch is
    uint64_t hint_epoch = 0;         // hint_epoch
};

struct CdxFile::Node {
    uint32_t off = 0;
    Tree* tree = nullptr;
    uint16_t attr = 0;
    uint32_t left = NONE, right = NONE;
    std::vector<uint8_t> keys;   // n * klen
    std::vector<uint32_t> recs;
    std::vector<uint32_t> kids;  // interior nodes
    int used = 0;                // leaves: key bytes as stored (without the entries)
    uint32_t max_rec = 0;        // leaves: an upper bound of the record numbers
    bool dirty = false;
    bool freed = false;
    uint32_t next_free = 0;
    uint64_t tick = 0;
    uint64_t txn = 0;            // the change that saved it for undo

    Node() = default;
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

    bool leaf() const { return attr & ATTR_LEAF; }
    int n() const { return int(recs.size()); }
    const uint8_t* key(int i) const { return keys.data() + size_t(i) * size_t(tree->klen); }
    int bytes() const { return used + n() * entry_bytes(tree->klen, max_rec); }
};

struct CdxFile::Decoded {
    int klen = 0;
    uint8_t fill = ' ';
    std::vector<uint8_t> keys;
    std::vector<uint32_t> recs;
};

CdxFile::RawPage::~RawPage() = default;

// The buffers of pages as read come, after the first few (an open reads only those: a block
// would cost it more than the heap), from blocks of 16 KB mapped with their memory made present
// at once (one system call), not from the heap, where each new page of memory would cost a page
// fault at its first touch (tens of microseconds on a virtual machine) during the look-up that
// first reads a page.  Freed buffers of the blocks are kept for reuse, never given back (the
// stores are bounded, so are they); a buffer from the heap goes back to the heap, so that no heap
// memory is held only through the blocks (a leak checker, which does not look into them, would
// take it for lost).
namespace {
constexpr int kHeapPagesMax = 16;  // buffers taken from the heap before the first block
struct RawArena {
    std::mutex m;
    void* free = nullptr;
    char* cur = nullptr;
    size_t left = 0;
    int from_heap = 0;             // buffers ever taken from the heap (at most kHeapPagesMax)
    void* heap[kHeapPagesMax] = {};  // those in use
};
RawArena& raw_arena() {
    static RawArena* a = new RawArena;  // never destroyed: pages may be freed at exit
    return *a;
}
constexpr size_t kArenaBlock = 16 << 10;
}  // namespace

void* CdxFile::RawPage::operator new(size_t n) {
    size_t size = (n + 63) & ~size_t(63);
    RawArena& a = raw_arena();
    std::lock_guard<std::mutex> g(a.m);
    if (a.free) {
        void* p = a.free;
        a.free = *static_cast<void**>(p);
        return p;
    }
    if (a.from_heap < kHeapPagesMax) {
        void* p = ::operator new(size);
        a.heap[a.from_heap++] = p;
        return p;
    }
    if (a.left < size) {
        void* m = ::mmap(nullptr, kArenaBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        a.cur = static_cast<char*>(m);
        a.left = kArenaBlock;
    }
    void* p = a.cur;
    a.cur += size;
    a.left -= size;
    return p;
}

void CdxFile::RawPage::operator delete(void* p) noexcept {
    if (!p) return;
    RawArena& a = raw_arena();
    std::lock_guard<std::mutex> g(a.m);
    for (int i = 0; i < a.from_heap; ++i)
        if (a.heap[i] == p) {
            // its slot is taken by the last one, and the next buffer wanted comes from the heap
            a.heap[i] = a.heap[--a.from_heap];
            a.heap[a.from_heap] = nullptr;
            ::operator delete(p);
            return;
        }
    *static_cast<void**>(p) = a.free;
    a.free = p;
}

// What a change must put back: the pages it took (a copy of each one that was changed and not
// written before, nothing for one as it lies in the file), the free list, the end and the roots.
struct CdxFile::Undo {
    std::vector<std::pair<uint32_t, std::unique_ptr<Node>>> pages;
    uint32_t free_head = 0, end = 0;
    bool header_dirty = false;
    std::vector<std::pair<uint32_t, bool>> roots;
    bool owners_ready = false;
    std::vector<int> owners;  // when they were ready: as they were
};

long g_exit_at_write = 0;

void exit_at_write(long k) { g_exit_at_write = k; }

namespace {
std::vector<std::string>& notices() {
    static std::vector<std::string> n;
    return n;
}
}  // namespace

void index_notice(const std::string& text) {
    notices().push_back(text);
    if (!::isatty(2)) std::fprintf(stderr, "%s\n", text.c_str());
}

const std::vector<std::string>& index_notices() { return notices(); }

struct CdxFile::Path {
    struct Step {
        Node* node;
        int slot;
    };
    std::vector<Step> steps;
};

namespace {

// Stored bytes of key k after key prev (nullptr for the first key of a page).
int stored_bytes(const uint8_t* prev, const uint8_t* k, int klen, uint8_t fill) {
    int trail = 0;
    while (trail < klen && k[klen - 1 - trail] == fill) ++trail;
    int dup = 0;
    if (prev) {
        int lim = klen - trail;
        while (dup < lim && prev[dup] == k[dup]) ++dup;
    }
    return klen - dup - trail;
}

}  // namespace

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

void CdxFile::refresh_size() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) io_error(ErrCode::Read, "read error", path_, errno);
    size_ = uint64_t(st.st_size);
}

// ---- the store of raw pages ------------------------------------------------------------------------------
//
// Pages as read are found through a small open-addressing table keyed by offset (nothing in it
// grows with the file); their buffers come from a pool of buffers of pages dropped earlier, so
// that reading a page seldom allocates or touches fresh memory.  The store holds at most
// kRawBytes between operations (trim_cache drops the least recently used half).  A page read
// before another process changed the file is checked against the file when next used: read
// again, and decoded again only when its bytes differ.

CdxFile::RawPage* CdxFile::find_page(uint32_t off) const {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = page_hash(off) & mask;; i = (i + 1) & mask) {
        const PageSlot& s = slots_[i];
        if (!s.page) return nullptr;
        if (s.off == off) return s.page;
    }
}

void CdxFile::index_page(RawPage* p) {
    if ((raw_count_ + 1) * 2 > slots_.size()) {
        std::vector<PageSlot> old;
        old.swap(slots_);
        slots_.assign(std::max<size_t>(64, std::bit_ceil((raw_count_ + 1) * 4)), PageSlot{});
        raw_count_ = 0;
        for (const PageSlot& s : old)
            if (s.page) index_page(s.page);
    }
    size_t mask = slots_.size() - 1;
    size_t i = page_hash(p->off) & mask;
    while (slots_[i].page) i = (i + 1) & mask;
    slots_[i] = PageSlot{p->off, p};
    ++raw_count_;
}

// A buffer for the page at off, from the pool when there is one (its decoded keys keep their
// memory for the next leaf), indexed.
CdxFile::RawPage* CdxFile::new_page(uint32_t off) {
    std::unique_ptr<RawPage> pg;
    if (!pool_.empty()) {
        pg = std::move(pool_.back());
        pool_.pop_back();
        if (pg->dec) pg->dec->klen = 0;
    } else {
        pg = std::make_unique<RawPage>();
    }
    pg->off = off;
    RawPage* r = pg.release();
    index_page(r);
    account(r);
    return r;
}

// Notes the memory a page holds.
void CdxFile::account(RawPage* p) {
    size_t b = sizeof(RawPage) + (p->dec ? sizeof(Decoded) + p->dec->keys.capacity() + p->dec->recs.capacity() * 4 : 0);
    raw_bytes_ += b - p->bytes;
    p->bytes = b;
}

// A page leaves the store (already out of the table): its buffer goes to the pool while it has
// room.
void CdxFile::release_page(RawPage* p) {
    std::unique_ptr<RawPage> pg(p);
    raw_bytes_ -= p->bytes;
    p->bytes = 0;
    if (pool_.size() * 1024 < kPoolBytes) pool_.push_back(std::move(pg));
}

// A page of the file as it lies there, read once into the store of raw pages (pointers hold
// until the store is trimmed, which happens only between operations).  ahead: further pages
// after it that are read with it when they lie in the file (the leaves of a built tag follow
// each other).
const uint8_t* CdxFile::raw(uint32_t off, int ahead) { return raw_page(off, ahead)->b; }

CdxFile::RawPage* CdxFile::raw_page(uint32_t off, int ahead) {
    if (RawPage* p = find_page(off)) {
        p->tick = ++tick_;
        if (p->gen != gen_) {
            // read before another process's change: checked against the file
            uint8_t now[PAGE];
            if (uint64_t(off) + PAGE > size_) refresh_size();
            if (uint64_t(off) + PAGE > size_) damaged("page " + std::to_string(off) + " lies beyond the end of the file");
            if (!pread_all(fd_, now, PAGE, off_t(off))) io_error(ErrCode::Read, "read error", path_, errno ? errno : EIO);
            ++misses_;
            ++reads_;
            if (std::memcmp(now, p->b, PAGE) != 0) {
                std::memcpy(p->b, now, PAGE);
                if (p->dec) p->dec->klen = 0;
            }
            p->gen = gen_;
        }
        return p;
    }
    if (off % PAGE != 0) damaged("page pointer " + std::to_string(off) + " is not a page");
    if (uint64_t(off) + PAGE > size_) {
        refresh_size();
        if (uint64_t(off) + PAGE > size_) damaged("page " + std::to_string(off) + " lies beyond the end of the file");
    }
    // the run of pages to read: off and the ones after it not in the store, within the file
    int n = 1;
    while (n <= ahead && uint64_t(off) + uint64_t(n + 1) * PAGE <= size_ && !find_page(off + uint32_t(n) * PAGE)) ++n;
    if (n == 1) {
        RawPage* p = new_page(off);
        if (!pread_all(fd_, p->b, PAGE, off_t(off))) io_error(ErrCode::Read, "read error", path_, errno ? errno : EIO);
        p->gen = gen_;
        p->tick = ++tick_;
        ++misses_;
        ++reads_;
        return p;
    }
    uint8_t buf[PAGE * (kReadAhead + 1)];
    if (!pread_all(fd_, buf, size_t(n) * PAGE, off_t(off))) io_error(ErrCode::Read, "read error", path_, errno ? errno : EIO);
    ++misses_;
    ++reads_;
    RawPage* first = nullptr;
    for (int i = 0; i < n; ++i) {
        RawPage* p = new_page(off + uint32_t(i) * PAGE);
        std::memcpy(p->b, buf + size_t(i) * PAGE, PAGE);
        p->gen = gen_;
        p->tick = i ? tick_ : ++tick_;
        if (!i) first = p;
    }
    return first;
}

void CdxFile::drop_pages() {
    for (PageSlot& s : slots_)
        if (s.page) release_page(s.page);
    slots_.clear();
    raw_count_ = 0;
}

// Bytes written to the file: the raw pages cached follow.
void CdxFile::wrote(uint32_t off, const uint8_t* data, size_t n) {
    if (!raw_count_) return;
    for (uint32_t page = off / PAGE * PAGE; page < off + n; page += PAGE) {
        RawPage* p = find_page(page);
        if (!p) continue;
        size_t from = std::max<size_t>(off, page), to = std::min<size_t>(off + n, page + PAGE);
        std::memcpy(p->b + (from - page), data + (from - off), to - from);
        if (p->dec) p->dec->klen = 0;
    }
}

void CdxFile::write_at(uint32_t off, const void* data, size_t n) {
    if (recording_) note_written(off, n);
    if (!pwrite_all(fd_, data, n, off_t(off))) io_error(ErrCode::Write, "write error", path_, errno);
    wrote(off, static_cast<const uint8_t*>(data), n);
    if (uint64_t(off) + n > size_) size_ = uint64_t(off) + n;
}

uint32_t CdxFile::counter() {
    if (head_map_) {
        uint32_t v = __atomic_load_n(reinterpret_cast<const uint32_t*>(head_map_ + 8), __ATOMIC_ACQUIRE);
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        return le32(b);
    }
    uint8_t b[4];
    if (!pread_all(fd_, b, 4, 8)) io_error(ErrCode::Read, "read error", path_, errno ? errno : EIO);
    return le32(b);
}

void CdxFile::put_counter(uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    write_at(8, b, 4);
}

// ---- the change record in the file header ----------------------------------------------------------------
//
// In shared use a change marks itself in the file header (flag 1 at byte 24, written with the
// odd counter before anything else of the change) and, when its pages are written, lists them
// there beside the counter it ends with.  A reader whose last counter lies within the record's
// range checks only the pages listed (a catch-up that costs what changed); any other reader
// (the record overflowed, a change of an exclusive user or of another engine moved the counter)
// checks every page it holds.  A writer killed in the middle leaves the flag: the next process
// that opens the file, takes its lock or meets the odd counter builds the tags anew.

const uint8_t* CdxFile::head() { return head_map_ ? head_map_ : raw(0); }

bool CdxFile::header_marked() {
    const uint8_t* h = head();
    return std::memcmp(h + kJrSig, kJrSignature, 4) == 0 && (le32(h + kJrFlags) & 1);
}

// The record as the header holds it (under the lock: nobody else writes it).
void CdxFile::read_journal() {
    const uint8_t* h = head();
    jr_pages_.clear();
    jr_valid_ = std::memcmp(h + kJrSig, kJrSignature, 4) == 0 && !(le32(h + kJrFlags) & 1) &&
                le16(h + kJrCount) <= kJrMax;
    if (!jr_valid_) return;
    jr_from_ = le32(h + kJrFrom);
    jr_to_ = le32(h + kJrTo);
    for (size_t i = 0, n = le16(h + kJrCount); i < n; ++i) jr_pages_.push_back(le32(h + kJrPages + 4 * i));
}

// Bytes 8..39 of the header: the counter, the directory's own fields as they are, the signature,
// the flag and the record's range (as read at the start of the change, or none).
void CdxFile::write_head_state(uint32_t counter, bool mark) {
    uint8_t b[32];
    std::memcpy(b, head() + 8, 32);
    put32(b, counter);
    std::memcpy(b + (kJrSig - 8), kJrSignature, 4);
    put32(b + (kJrFlags - 8), mark ? 1 : 0);
    put32(b + (kJrFrom - 8), jr_valid_ ? jr_from_ : 0);
    put32(b + (kJrTo - 8), jr_valid_ ? jr_to_ : 0);
    put16(b + (kJrCount - 8), jr_valid_ ? uint32_t(jr_pages_.size()) : 0);
    put16(b + (kJrCount - 6), 0);
    bool was = recording_;
    recording_ = false;
    try {
        write_at(8, b, sizeof b);
    } catch (...) {
        recording_ = was;
        throw;
    }
    recording_ = was;
}

void CdxFile::note_written(uint32_t off, size_t n) {
    if (written_overflow_) return;
    for (uint32_t page = off / PAGE * PAGE; page < off + n; page += PAGE) {
        if (std::find(written_.begin(), written_.end(), page) != written_.end()) continue;
        if (written_.size() >= kJrMax) {
            written_overflow_ = true;
            return;
        }
        written_.push_back(page);
    }
}

// A catch-up by the record (counter c, even): the pages listed are checked against the file when
// next used, the others stay as they are.  False when the record does not cover every change
// since this process last looked.
bool CdxFile::catch_up_listed(uint32_t c) {
    if (!head_map_ || (c & 1) || (seen_counter_ & 1) || full_sync_) return false;
    uint8_t j[kJrPages + 4 * kJrMax];
    std::memcpy(j, head_map_, sizeof j);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (counter() != c) return false;  // a change began meanwhile
    if (std::memcmp(j + kJrSig, kJrSignature, 4) != 0 || (le32(j + kJrFlags) & 1)) return false;
    uint32_t from = le32(j + kJrFrom), to = le32(j + kJrTo);
    size_t n = le16(j + kJrCount);
    if (to != c || n > kJrMax || uint32_t(seen_counter_ - from) > uint32_t(to - from)) return false;
    // With the change marks: from the first change this process has not seen on.
    size_t start = 0;
    bool marked = n && (le32(j + kJrPages) & 1);
    if (marked) {
        size_t changes = 0, skip = (seen_counter_ - from) / 2;
        for (size_t i = 0; i < n; ++i) {
            uint32_t v = le32(j + kJrPages + 4 * i);
            if (v % PAGE > 1) return false;
            if (v & 1) {
                if (changes == skip) start = i;
                ++changes;
            }
        }
        if ((to - from) % 2 || changes != (to - from) / 2) return false;  // not this kind of record
        if (skip == changes) start = n;
    }
    for (size_t i = start; i < n; ++i) {
        uint32_t off = le32(j + kJrPages + 4 * i);
        if (marked) off &= ~1u;
        if (off % PAGE) return false;
        if (uint64_t(off) + PAGE > size_) size_ = uint64_t(off) + PAGE;  // the file holds it
        if (RawPage* p = find_page(off)) p->gen = 0;  // read again when next used
        for (auto& t : trees_)
            if (t->header / PAGE * PAGE == off) t->root_gen = 0;  // its root is read again
    }
    return true;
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
    int db = count_bits(TAG_NAME), nb = 3, rb = nb * 8 - 2 * db;
    put32(r + 14, uint32_t((1ull << rb) - 1));
    r[18] = uint8_t((1 << db) - 1);
    r[19] = uint8_t((1 << db) - 1);
    r[20] = uint8_t(rb);
    r[21] = uint8_t(db);
    r[22] = uint8_t(db);
    r[23] = uint8_t(nb);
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

// ---- the page cache ---------------------------------------------------------------------------------------

CdxFile::Node* CdxFile::node_at(uint32_t off) const {
    if (!node_count_) return nullptr;
    auto it = nodes_.find(off);
    return it == nodes_.end() ? nullptr : it->second.get();
}

void CdxFile::put_node(std::unique_ptr<Node> n) {
    auto& slot = nodes_[n->off];
    if (!slot) ++node_count_;
    slot = std::move(n);
}

void CdxFile::drop_node(uint32_t off) {
    if (nodes_.erase(off)) --node_count_;
}

// Marks a decoded page changed.
void CdxFile::touch(Node* n) {
    if (n->dirty) return;
    n->dirty = true;
    dirty_.push_back(n);
}

// Writes every changed page; true when there was one.
bool CdxFile::write_dirty() {
    bool any = false;
    std::vector<Node*> list;
    list.swap(dirty_);
    std::erase_if(list, [](Node* n) { return !n->dirty; });
    // In the order of the file, neighbouring pages in one write.
    std::sort(list.begin(), list.end(), [](Node* a, Node* b) { return a->off < b->off; });
    constexpr size_t kRun = 16;
    uint8_t buf[PAGE * kRun];
    for (size_t i = 0; i < list.size();) {
        size_t j = i + 1;
        while (j < list.size() && j - i < kRun && list[j]->off == list[j - 1]->off + PAGE) ++j;
        for (size_t k = i; k < j; ++k) encode_node(*list[k], buf + (k - i) * PAGE);
        write_at(list[i]->off, buf, (j - i) * PAGE);
        for (size_t k = i; k < j; ++k) list[k]->dirty = false;
        any = true;
        i = j;
    }
    // the roots after the pages they name
    for (auto& t : trees_)
        if (t->root_dirty) {
            uint8_t b[4];
            put32(b, t->root);
            write_at(t->header, b, 4);
            t->root_dirty = false;
            any = true;
        }
    return any;
}

void CdxFile::clear_cache() {
    // Changed pages are written first, so that nothing is lost (in shared use there are none
    // outside a write).
    if (writable_) write_dirty();
    dirty_.clear();
    nodes_.clear();
    node_count_ = 0;
    drop_pages();
}

void CdxFile::trim_cache() {
    // Never inside a change: its pages and the copies its undo needs stay.
    if (writing_ || undo_) return;
    if (node_count_ > (shared_ ? kSharedCacheLimit : kCacheLimit)) {
        write_dirty();
        // Only clean pages go (a page whose write failed stays changed and listed).
        std::vector<std::pair<uint64_t, uint32_t>> ages;
        ages.reserve(node_count_);
        for (auto& [off, n] : nodes_)
            if (!n->dirty) ages.emplace_back(n->tick, off);
        size_t drop = std::min(ages.size(), node_count_ / 2);
        std::nth_element(ages.begin(), ages.begin() + long(drop), ages.end());
        for (size_t i = 0; i < drop; ++i) nodes_.erase(ages[i].second);
        node_count_ = nodes_.size();
    }
    if (raw_bytes_ > kRawBytes) {
        // the least recently used pages go (to the pool) until half the budget is left
        std::vector<std::pair<uint64_t, RawPage*>> ages;
        ages.reserve(raw_count_);
        for (PageSlot& s : slots_)
            if (s.page) ages.emplace_back(s.page->tick, s.page);
        std::sort(ages.begin(), ages.end(), [](auto& a, auto& b) { return a.first > b.first; });
        slots_.clear();
        raw_count_ = 0;
        size_t kept = 0;
        for (auto& [tick, p] : ages) {
            if (kept + p->bytes <= kRawBytes / 2) {
                kept += p->bytes;
                index_page(p);
            } else {
                release_page(p);
            }
        }
    }
}

CdxFile::Node* CdxFile::get(Tree& t, uint32_t off) {
    if (owners_ready_) {
        // The page must be one of this tree's (another tag's page, a free page or one beyond
        // the file would be overwritten by the change).
        size_t i = off / PAGE;
        int ow = off % PAGE == 0 && i < owner_.size() ? owner_[i] : 0;
        if (ow != t.id) {
            if (ow == 0) damaged("tag " + t.name + " refers to page " + std::to_string(off) + ", which no tree holds");
            damaged("page " + std::to_string(off) + " belongs to two tags (" + t.name + " and " + owner_name(ow) + ")");
        }
    }
    if (Node* n = node_at(off)) {
        if (n->freed) damaged("tag " + t.name + " refers to the free page " + std::to_string(off));
        n->tick = ++tick_;
        if (n->tree != &t) {
            // A page read for another tag (a damaged file): decode it again for this one.
            if (n->dirty) damaged("page " + std::to_string(off) + " belongs to two tags (" + t.name + " and " + n->tree->name + ")");
            drop_node(off);
        } else {
            save_for_undo(n, off);
            return n;
        }
    }
    if (off % PAGE != 0 || off < HEADER) damaged("tag " + t.name + ": page pointer " + std::to_string(off) + " is not a page");
    const uint8_t* p = raw(off);
    auto n = std::make_unique<Node>();
    n->off = off;
    n->tree = &t;
    n->tick = ++tick_;
    n->attr = le16(p);
    int cnt = le16(p + 2);
    n->left = le32(p + 4);
    n->right = le32(p + 8);
    int klen = t.klen;
    std::string where = "tag " + t.name + ", page " + std::to_string(off);
    if (n->attr > 3) damaged(where + ": unknown node type " + std::to_string(n->attr));
    // room for the entries a change adds before the page splits
    size_t room = size_t(cnt) + (n->attr & ATTR_LEAF ? size_t(LEAF_AREA / (3 + std::max(1, klen / 4))) : 4);
    n->keys.reserve(room * size_t(klen));
    n->recs.reserve(room);
    n->keys.resize(size_t(cnt) * size_t(klen));
    n->recs.resize(size_t(cnt));
    if (n->leaf()) {
        uint32_t rmask = le32(p + 14);
        uint8_t dmask = p[18], tmask = p[19];
        int rbits = p[20], dbits = p[21];
        int nb = p[23];
        if (nb < 1 || nb > 8 || rbits + dbits >= 64 || 24 + cnt * nb > int(PAGE))
            damaged(where + ": entries do not fit the page");
        int pos = int(PAGE);
        const uint8_t* prev = nullptr;
        for (int i = 0; i < cnt; ++i) {
            uint64_t v = 0;
            for (int b = nb - 1; b >= 0; --b) v = (v << 8) | p[24 + i * nb + b];
            uint32_t rec = uint32_t(v & rmask);
            if (rec == 0) damaged(where + ": key " + std::to_string(i + 1) + " has record number 0");
            int dup = int((v >> rbits) & dmask);
            int trail = int((v >> (rbits + dbits)) & tmask);
            if (dup + trail > klen || (!prev && dup)) damaged(where + ": key " + std::to_string(i + 1) + " has bad counts");
            int len = klen - dup - trail;
            pos -= len;
            if (pos < 24 + cnt * nb) damaged(where + ": keys overrun the page");
            uint8_t* k = &n->keys[size_t(i) * size_t(klen)];
            if (dup) std::memcpy(k, prev, size_t(dup));
            std::memcpy(k + dup, p + pos, size_t(len));
            std::memset(k + dup + len, t.fill, size_t(trail));
            n->recs[size_t(i)] = rec;
            n->max_rec = std::max(n->max_rec, rec);
            n->used += len;
            prev = k;
        }
        if (le16(p + 12) != uint32_t(LEAF_AREA - cnt * nb - n->used))
            damaged(where + ": its key count " + std::to_string(cnt) + " does not agree with its free space");
    } else {
        if (cnt == 0) damaged(where + ": an interior node without keys");
        if (12 + cnt * (klen + 8) > int(PAGE)) damaged(where + ": keys overrun the page");
        n->kids.resize(size_t(cnt));
        for (int i = 0; i < cnt; ++i) {
            const uint8_t* e = p + 12 + i * (klen + 8);
            std::memcpy(&n->keys[size_t(i) * size_t(klen)], e, size_t(klen));
            n->recs[size_t(i)] = be32(e + klen);
            n->kids[size_t(i)] = be32(e + klen + 4);
        }
    }
    Node* r = n.get();
    put_node(std::move(n));
    save_for_undo(r, off);
    return r;
}

void CdxFile::encode_leaf(const Node& n, uint8_t* out) const {
    const Tree& t = *n.tree;
    int klen = t.klen;
    uint32_t mx = 0;
    for (uint32_t r : n.recs) mx = std::max(mx, r);
    int db = count_bits(klen), nb = entry_bytes(klen, mx), rb = nb * 8 - 2 * db;
    std::memset(out, 0, PAGE);
    put16(out, n.attr);
    put16(out + 2, uint32_t(n.n()));
    put32(out + 4, n.left);
    put32(out + 8, n.right);
    put32(out + 14, rb >= 32 ? 0xFFFFFFFFu : uint32_t((1ull << rb) - 1));
    out[18] = uint8_t((1 << db) - 1);
    out[19] = uint8_t((1 << db) - 1);
    out[20] = uint8_t(rb);
    out[21] = uint8_t(db);
    out[22] = uint8_t(db);
    out[23] = uint8_t(nb);
    int pos = int(PAGE);
    const uint8_t* prev = nullptr;
    for (int i = 0; i < n.n(); ++i) {
        const uint8_t* k = n.key(i);
        int trail = 0;
        while (trail < klen && k[klen - 1 - trail] == t.fill) ++trail;
        int dup = 0;
        if (prev) {
            int lim = klen - trail;
            while (dup < lim && prev[dup] == k[dup]) ++dup;
        }
        int len = klen - dup - trail;
        pos -= len;
        if (pos < 24 + (i + 1) * nb) damaged("a leaf of tag " + t.name + " overflows (internal error)");
        std::memcpy(out + pos, k + dup, size_t(len));
        uint64_t v = uint64_t(n.recs[size_t(i)]) | (uint64_t(dup) << rb) | (uint64_t(trail) << (rb + db));
        for (int b = 0; b < nb; ++b) out[24 + i * nb + b] = uint8_t(v >> (8 * b));
        prev = k;
    }
    put16(out + 12, uint32_t(pos - 24 - n.n() * nb));
}

void CdxFile::encode_node(const Node& n, uint8_t* page) const {
    if (n.freed) {
        std::memset(page, 0, PAGE);
        put32(page, n.next_free);
    } else if (n.leaf()) {
        encode_leaf(n, page);
    } else {
        int klen = n.tree->klen;
        std::memset(page, 0, PAGE);
        put16(page, n.attr);
        put16(page + 2, uint32_t(n.n()));
        put32(page + 4, n.left);
        put32(page + 8, n.right);
        for (int i = 0; i < n.n(); ++i) {
            uint8_t* e = page + 12 + i * (klen + 8);
            std::memcpy(e, n.key(i), size_t(klen));
            putbe32(e + klen, n.recs[size_t(i)]);
            putbe32(e + klen + 4, n.kids[size_t(i)]);
        }
    }
}

// A page for a change: the first of the free list, else a new one at the end.  The page is
// checked first: a free page that a tree holds, a list that leaves the file, a new page that a
// tree already points at is damage (the change fails and is put back).
uint32_t CdxFile::alloc_offset() {
    ensure_owners();
    auto owned = [&](uint32_t off) { return off / PAGE < owner_.size() ? owner_[off / PAGE] : 0; };
    if (free_head_) {
        uint32_t off = free_head_;
        std::string at = "the free list: page " + std::to_string(off);
        if (off % PAGE != 0 || off < HEADER) damaged(at + " is not a page");
        if (uint64_t(off) + PAGE > end_) damaged(at + " lies beyond the end of the file");
        if (int ow = owned(off)) damaged(at + " is in use by " + owner_name(ow));
        uint32_t next;
        Node* cached = node_at(off);
        if (cached && cached->freed) next = cached->next_free;
        else if (cached) damaged(at + " is in use by tag " + cached->tree->name);
        else next = le32(raw(off));
        if (next == NONE) next = 0;
        if (next) {
            std::string nx = at + " links to page " + std::to_string(next);
            if (next % PAGE != 0 || next < HEADER || next == off) damaged(nx + ", which is not a page");
            if (uint64_t(next) + PAGE > end_) damaged(nx + ", which lies beyond the end of the file");
            if (int ow = owned(next)) damaged(nx + ", which is in use by " + owner_name(ow));
        }
        free_head_ = next;
        header_dirty_ = true;
        return off;
    }
    uint32_t off = end_;
    if (uint64_t(end_) + PAGE > 0xFFFFFE00ull) throw Error(ErrCode::Write, "write error", path_ + ": index file full");
    if (int ow = owned(off)) damaged(owner_name(ow) + " refers to page " + std::to_string(off) + ", beyond the end of the file");
    end_ += PAGE;
    return off;
}

CdxFile::Node* CdxFile::fresh(Tree& t, uint16_t attr) {
    uint32_t off = alloc_offset();
    Node* n = node_at(off);
    save_for_undo(n, off);
    claim(off, t.id);
    if (n) {
        // a page freed earlier in this process: the same object, so that the list of changed
        // pages keeps holding it
        n->freed = false;
        n->keys.clear();
        n->recs.clear();
        n->kids.clear();
        n->used = 0;
        n->max_rec = 0;
    } else {
        auto u = std::make_unique<Node>();
        u->off = off;
        n = u.get();
        put_node(std::move(u));
        if (undo_) n->txn = txn_;
    }
    n->tree = &t;
    n->attr = attr;
    n->left = n->right = NONE;
    n->tick = ++tick_;
    touch(n);
    return n;
}

void CdxFile::free_page(Tree& t, Node* n) {
    (void)t;
    if (owners_ready_ && n->off / PAGE < owner_.size()) owner_[n->off / PAGE] = 0;
    n->freed = true;
    n->keys.clear();
    n->recs.clear();
    n->kids.clear();
    n->next_free = free_head_;
    touch(n);
    free_head_ = n->off;
    header_dirty_ = true;
}

// ---- shared use --------------------------------------------------------------------------------------------

bool CdxFile::lock_index() {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LOCK_BASE + 1;
    fl.l_len = 1;
    for (int i = 0; i < 400; ++i) {
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) io_error(ErrCode::Lock, "lock error", path_, errno);
        ::usleep(i < 20 ? 200 : 5000);
    }
    return false;
}

void CdxFile::unlock_index() {
    struct flock fl{};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LOCK_BASE + 1;
    fl.l_len = 1;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

// Catches up with the file when another process changed it: the pages decoded for changes go,
// the raw pages stay but are each checked against the file when next used (read again; decoded
// again only when they differ), the roots and the free list are read again.
void CdxFile::sync_read() {
    uint32_t c = counter();
    if ((c & 1) && c != stale_odd_) {
        // A change is being written: wait for it, unless nobody holds the lock (a writer died;
        // its odd counter is then taken as it stands).
        for (int i = 0; (c & 1) && i < 20000; ++i) {
            if (i == 0 || i > 200) {  // first: is anyone writing at all?
                struct flock fl{};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = LOCK_BASE + 1;
                fl.l_len = 1;
                if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK) {
                    stale_odd_ = c;
                    dead_writer_ = true;
                    break;
                }
                if (i) ::usleep(100);
            } else {
                sched_yield();
            }
            c = counter();
        }
    }
    if (c == seen_counter_ && !full_sync_) return;
    bool listed = catch_up_listed(c);
    seen_counter_ = c;
    full_sync_ = false;
    dirty_.clear();
    nodes_.clear();
    node_count_ = 0;
    ++epoch_;
    if (!listed) {
        ++gen_;
        refresh_size();
    }
    end_ = uint32_t(std::min<uint64_t>((size_ + PAGE - 1) / PAGE * PAGE, 0xFFFFFE00ull));
    // The file header from the shared map of its page when there is one (no read); a tag's
    // root is read again when the tag is next used (tree()).
    const uint8_t* h = head_map_ ? head_map_ : raw(0);
    uint32_t fh = le32(h + 4);
    free_head_ = fh == NONE ? 0 : fh;
    trees_[0]->root = le32(h);
    trees_[0]->root_gen = gen_;
    for (auto& t : trees_) t->root_dirty = false;
    owners_ready_ = false;
}

// Runs a look-up.  In shared use the counter is read first; the look-up is valid when it read
// only pages cached under that counter, or when the counter is the same afterwards (else it
// runs again: another process was writing).
template <class F>
auto CdxFile::reading(F&& f) {
    trim_cache();
    if (!shared_ || writing_) return f();
    for (int attempt = 0;; ++attempt) {
        sync_read();
        if (dead_writer_) {
            // A writer died in the middle of a change: when it left its mark, the tags are
            // built anew (under the lock) before they are read.
            dead_writer_ = false;
            if (writable_ && repair_ && (header_marked() || mark_exists())) {
                recover();
                continue;
            }
        }
        uint32_t c = seen_counter_;
        misses_ = 0;
        try {
            auto r = f();
            if (misses_ == 0 || counter() == c) return r;
        } catch (const Error& e) {
            if (e.code() != ErrCode::Corruption || counter() == c) throw;
        }
        full_sync_ = true;  // the caches go at the next try
        if (attempt > 1000) throw Error(ErrCode::Lock, "lock failure", path_ + ": the index keeps changing");
    }
}

bool CdxFile::begin_write() {
    if (!writable_) throw Error(ErrCode::Readonly, "index is read-only", path_);
    if (writing_++) return true;
    bool dead = false, head_written = false;
    if (shared_ && !lock_index()) {
        --writing_;
        return false;
    }
    try {
        if (shared_) {
            // Under the lock nothing changes but by this process: catch up, mark the change in
            // the header (with the odd counter, before anything else is written), mend what a
            // writer that died left (its mark is still there), check the trees.
            uint32_t before = seen_counter_;
            sync_read();
            // The file's size as this process left it unless another process changed it.
            if (seen_counter_ != before || (before & 1)) refresh_size();
            end_ = uint32_t((size_ + PAGE - 1) / PAGE * PAGE);
            dead = header_marked() || (repair_due_ && mark_exists());
            repair_due_ = false;
            read_journal();
            txn_base_ = (seen_counter_ + 1) & ~1u;
            written_.clear();
            written_overflow_ = false;
            std::memcpy(head_before_, head() + 8, sizeof head_before_);
            write_head_state(txn_base_ + 1, true);
            head_written = true;
            seen_counter_ = txn_base_ + 1;
            recording_ = true;
            if (dead) repair_now();
            ensure_owners();  // the trees are checked before a change (read again after others')
        } else {
            if (!marked_ && (mark_exists() || header_marked())) repair_now();
            ensure_owners();  // once per writer: the trees are checked before a change
            make_mark();      // until flush has written the pages
        }
    } catch (...) {
        --writing_;
        if (shared_) {
            recording_ = false;
            if (head_written) {
                try {
                    if (dead)
                        write_head_state(txn_base_, true);  // a repair that failed keeps the mark
                    else
                        write_at(8, head_before_, sizeof head_before_);  // as it was
                } catch (...) {
                }
                seen_counter_ = txn_base_;
                full_sync_ = true;
            }
            unlock_index();
        }
        throw;
    }
    undo_ = std::make_unique<Undo>();
    ++txn_;
    undo_->free_head = free_head_;
    undo_->end = end_;
    undo_->header_dirty = header_dirty_;
    for (auto& t : trees_) undo_->roots.emplace_back(t->root, t->root_dirty);
    undo_->owners_ready = owners_ready_;
    return true;
}

void CdxFile::end_write() {
    if (writing_ <= 0 || --writing_) return;
    undo_.reset();
    if (!shared_) return;
    std::exception_ptr err;
    bool any = header_dirty_;
    try {
        if (write_dirty()) any = true;
        write_free_head();
    } catch (...) {
        err = std::current_exception();
        any = true;
    }
    recording_ = false;
    // Nothing changed: the counter goes back, so that nobody drops a cache for it.
    uint32_t done = any ? txn_base_ + 2 : txn_base_;
    if (!err && any) {
        // The pages of this change join the record when it went up to this change and they
        // fit; else the record starts anew with them (or lists nothing, when there are too
        // many: every reader then checks all its pages).  Written while the counter is still
        // odd, so that a reader that sees the new counter sees the whole list.
        std::vector<uint32_t> list;
        uint32_t from = txn_base_;
        if (!written_overflow_) {
            list = written_;
            if (list.empty()) list.push_back(0);  // a change lists at least one page (its mark)
            list[0] |= 1;
            if (jr_valid_ && jr_to_ == txn_base_ && marked_record(jr_pages_, jr_from_, jr_to_)) {
                // The oldest changes leave the list until this one fits.
                size_t keep = 0;
                uint32_t keep_from = jr_from_;
                while (keep < jr_pages_.size() && jr_pages_.size() - keep + list.size() > kJrMax) {
                    ++keep;
                    while (keep < jr_pages_.size() && !(jr_pages_[keep] & 1)) ++keep;
                    keep_from += 2;
                }
                std::vector<uint32_t> all(jr_pages_.begin() + long(keep), jr_pages_.end());
                all.insert(all.end(), list.begin(), list.end());
                if (all.size() <= kJrMax) {
                    list.swap(all);
                    from = keep_from;
                }
            }
        } else {
            from = done;
        }
        std::vector<uint8_t> b(kJrPages - kJrFrom + 4 * list.size(), 0);
        put32(&b[0], from);
        put32(&b[4], done);
        put16(&b[8], uint32_t(list.size()));
        for (size_t i = 0; i < list.size(); ++i) put32(&b[kJrPages - kJrFrom + 4 * i], list[i]);
        try {
            write_at(kJrFrom, b.data(), b.size());
            jr_valid_ = true;
            jr_from_ = from;
            jr_to_ = done;
            jr_pages_.swap(list);
        } catch (...) {
            err = std::current_exception();
        }
    }
    // Pages that could not all be written keep the mark: the next writer builds the tags anew.
    try {
        write_head_state(done, bool(err));
    } catch (...) {
        if (!err) err = std::current_exception();
    }
    seen_counter_ = done;
    if (err) {
        // This process's pages go too (they hold the change that failed).
        dirty_.clear();
        nodes_.clear();
        node_count_ = 0;
        drop_pages();
        full_sync_ = true;  // the roots and the free list are read again
        ++epoch_;
    }
    unlock_index();
    if (err) std::rethrow_exception(err);
    // The pages decoded for the change are clean now: the cache is kept within its bound here
    // too, not only before look-ups (a run of appends does no look-up).
    trim_cache();
}

void CdxFile::abort_write() {
    if (writing_ <= 0) return;
    writing_ = 0;
    rollback();
    if (!shared_) {
        if (!pending()) remove_mark();
        return;
    }
    recording_ = false;
    bool repaired = !written_.empty() || written_overflow_;  // a rebuild before the change
    try {
        // Nothing of the change was written: the header as it was (after a rebuild, the counter
        // moves on).
        if (repaired)
            write_head_state(txn_base_ + 2, false);
        else
            write_at(8, head_before_, sizeof head_before_);
    } catch (...) {
    }
    seen_counter_ = repaired ? txn_base_ + 2 : txn_base_;
    unlock_index();
}

void CdxFile::mark_pending() {
    if (writable_ && !shared_) make_mark();
}

// A page a change takes: kept (a copy when it holds changes not written yet) so that the
// change can be put back.
void CdxFile::save_for_undo(Node* n, uint32_t off) {
    if (!undo_) return;
    if (n && n->txn == txn_) return;
    if (n) n->txn = txn_;
    undo_->pages.emplace_back(off, n && n->dirty ? std::make_unique<Node>(*n) : nullptr);
}

void CdxFile::rollback() {
    if (!undo_) return;
    std::unique_ptr<Undo> u = std::move(undo_);
    for (auto it = u->pages.rbegin(); it != u->pages.rend(); ++it) {
        uint32_t off = it->first;
        if (it->second) {
            if (Node* n = node_at(off)) *n = *it->second;
            else put_node(std::move(it->second));
        } else {
            drop_node(off);  // as it lies in the file
        }
    }
    dirty_.clear();
    for (auto& [off, n] : nodes_)
        if (n && n->dirty) dirty_.push_back(n.get());
    free_head_ = u->free_head;
    end_ = u->end;
    header_dirty_ = u->header_dirty;
    for (size_t i = 0; i < trees_.size() && i < u->roots.size(); ++i) {
        trees_[i]->root = u->roots[i].first;
        trees_[i]->root_dirty = u->roots[i].second;
    }
    owners_ready_ = false;  // read again at the next change
    ++epoch_;
}

bool CdxFile::pending() const {
    if (header_dirty_ || !dirty_.empty()) return true;
    for (auto& t : trees_)
        if (t->root_dirty) return true;
    return false;
}

std::string CdxFile::owner_name(int owner) const {
    if (owner < 0) return "a tag header";
    if (owner == 1) return "the tag directory";
    if (size_t(owner) <= trees_.size()) return "tag " + trees_[size_t(owner - 1)]->name;
    return "another tag";
}

// Notes that page off belongs to owner (a tree's id, -1 a header); a page that is another's
// already, or lies outside the file, is damage.
void CdxFile::claim(uint32_t off, int owner) {
    std::string who = owner < 0 ? std::string("a tag header") : owner_name(owner);
    if (off % PAGE != 0 || (owner > 0 && off < HEADER))
        damaged(who + ": page pointer " + std::to_string(off) + " is not a page");
    if (uint64_t(off) + PAGE > end_) damaged(who + ": page " + std::to_string(off) + " lies beyond the end of the file");
    size_t i = off / PAGE;
    if (i >= owner_.size()) owner_.resize(std::max(i + 1, size_t(end_ / PAGE) + 1), 0);
    if (owner_[i] && owner_[i] != owner)
        damaged("page " + std::to_string(off) + " belongs to two tags (" + owner_name(owner_[i]) + " and " + owner_name(owner) + ")");
    if (owner_[i] && owner > 0) damaged(who + ": page " + std::to_string(off) + " is reached twice");
    owner_[i] = owner;
}

// Which tree owns each page: the headers, then every tree from its root down to its leaves
// (the interior pages are read; the level under the last one is leaves).
void CdxFile::ensure_owners() {
    if (owners_ready_) return;
    // every root as the file holds it now (read lazily after another process's change)
    for (size_t i = 0; i < trees_.size(); ++i) tree(int(i) - 1);
    owner_.assign(size_t(end_ / PAGE) + 1, 0);
    claim(0, -1);
    claim(PAGE, -1);
    for (size_t ti = 1; ti < trees_.size(); ++ti) {
        claim(trees_[ti]->header, -1);
        claim(trees_[ti]->header + PAGE, -1);
    }
    for (auto& tp : trees_) {
        Tree& t = *tp;
        size_t L = size_t(t.klen);
        std::vector<uint32_t> level{t.root};
        for (int depth = 0; !level.empty(); ++depth) {
            if (depth > kMaxDepth) damaged("tag " + t.name + ": the tree loops or is deeper than " + std::to_string(kMaxDepth) + " levels");
            for (uint32_t off : level) claim(off, t.id);
            std::vector<uint32_t> below;
            for (size_t k = 0; k < level.size(); ++k) {
                uint32_t off = level[k];
                std::string where = "tag " + t.name + ", page " + std::to_string(off);
                Node* n = node_at(off);
                if (n && n->tree == &t && !n->freed) {
                    if (n->leaf()) {
                        if (k) damaged(where + ": a leaf among interior nodes");
                        break;
                    }
                    if (n->n() == 0) damaged(where + ": an interior node without keys");
                    below.insert(below.end(), n->kids.begin(), n->kids.end());
                    continue;
                }
                const uint8_t* p = raw(off);
                uint16_t attr = le16(p);
                if (attr > 3) damaged(where + ": unknown node type " + std::to_string(attr));
                if (attr & ATTR_LEAF) {
                    if (k) damaged(where + ": a leaf among interior nodes");
                    break;
                }
                int cnt = le16(p + 2);
                if (cnt == 0) damaged(where + ": an interior node without keys");
                if (12 + cnt * int(L + 8) > int(PAGE)) damaged(where + ": keys overrun the page");
                for (int i = 0; i < cnt; ++i) below.push_back(be32(p + 12 + size_t(i) * (L + 8) + L + 4));
            }
            level.swap(below);
        }
    }
    owners_ready_ = true;
}

// ---- writers that died -------------------------------------------------------------------------------------

std::string CdxFile::mark_path(const std::string& index_path) { return index_path + ".intent"; }

bool CdxFile::mark_exists() const { return ::access(mark_path(path_).c_str(), F_OK) == 0; }

// Written before the first write of a change (to the table or the index), removed when the
// change's pages are all written.
void CdxFile::make_mark() {
    if (marked_) return;
    std::string m = mark_path(path_);
    int fd = ::open(m.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) io_error(ErrCode::Write, "write error", m, errno);
    std::string text = "index " + path_ + " is being changed by process " + std::to_string(::getpid()) +
                       "; its tags are built anew when this file is found\n";
    bool ok = pwrite_all(fd, text.data(), text.size(), 0);
    int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(m.c_str());
        io_error(ErrCode::Write, "write error", m, err);
    }
    marked_ = true;
}

void CdxFile::remove_mark() {
    if (!marked_) return;
    ::unlink(mark_path(path_).c_str());
    marked_ = false;
}

void CdxFile::set_repair(std::function<std::unique_ptr<CdxKeySource>(int tag)> keys_of) { repair_ = std::move(keys_of); }

bool CdxFile::recover() {
    if (marked_) return false;
    bool file_mark = mark_exists();
    if (!file_mark && !header_marked()) return false;
    if (shared_) {
        // A writer that holds the lock is alive and removes its own mark; one that dies is
        // found at the next lock or look-up.
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = LOCK_BASE + 1;
        fl.l_len = 1;
        if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return false;
    }
    if (!writable_)
        damaged(file_mark ? "a writer stopped in the middle of a change (" + mark_path(path_) +
                                " is there); the tags are built anew when the index is opened for writing"
                          : std::string("a writer stopped in the middle of a change (its mark is in the header); the "
                                        "tags are built anew when the index is opened for writing"));
    repair_due_ = file_mark;
    size_t before = index_notices().size();
    if (!begin_write()) return false;
    try {
        if (shared_) {
            end_write();
        } else {
            end_write();
            flush();
        }
    } catch (...) {
        abort_write();
        throw;
    }
    return index_notices().size() > before;
}

// Every tag built anew from the table (a writer died in the middle of a change): the new trees
// go after the end of the file, then the roots; every page no tree uses goes on the free list.
// Runs under the index lock (shared use) before this process changes or reads anything.
void CdxFile::repair_now() {
    if (!repair_)
        damaged("a writer stopped in the middle of a change; REINDEX mends the index");
    dirty_.clear();
    nodes_.clear();
    node_count_ = 0;
    drop_pages();
    refresh_size();
    end_ = uint32_t((size_ + PAGE - 1) / PAGE * PAGE);
    ++writing_;
    try {
        for (size_t i = 0; i < tags_.size(); ++i) {
            Tree& t = *trees_[i + 1];
            std::unique_ptr<CdxKeySource> k = repair_(int(i));
            if (!k) damaged("tag " + t.name + ": no keys to build it from");
            if (k->key_len() && k->key_len() != t.klen)
                damaged("tag " + t.name + ": the key is " + std::to_string(k->key_len()) + " bytes long, the tag " + std::to_string(t.klen));
            uint32_t root = write_tree(t, *k, end_);
            t.root = root;
            t.root_gen = gen_;
            t.root_dirty = true;
        }
        write_dirty();
        free_unused_pages();
        write_free_head();
    } catch (...) {
        --writing_;
        throw;
    }
    --writing_;
    ++epoch_;
    // The mark goes: this process marks its own change anew (in shared use the header's mark
    // is cleared when the change under way ends).
    if (!shared_ && header_marked()) {
        uint8_t z[4] = {0, 0, 0, 0};
        write_at(kJrFlags, z, 4);
    }
    ::unlink(mark_path(path_).c_str());
    marked_ = false;
    header_dirty_ = true;
    index_notice("index " + path_ + ": a writer stopped in the middle of a change; its tags were built anew from the table");
}

// Puts every page that no tree, header or free list entry holds on the free list (after a
// rebuild): the list is made anew, lowest page first.
void CdxFile::free_unused_pages() {
    owners_ready_ = false;
    ensure_owners();
    std::vector<uint32_t> unused;
    for (uint32_t off = HEADER; off + PAGE <= end_; off += PAGE)
        if (owner_[off / PAGE] == 0) unused.push_back(off);
    std::vector<uint8_t> page(PAGE, 0);
    for (size_t i = unused.size(); i-- > 0;) {
        put32(page.data(), i + 1 < unused.size() ? unused[i + 1] : 0);
        write_at(unused[i], page.data(), PAGE);
    }
    free_head_ = unused.empty() ? 0 : unused[0];
    header_dirty_ = true;
}

void CdxFile::write_free_head() {
    if (!header_dirty_) return;
    uint8_t b[4];
    put32(b, free_head_);
    write_at(4, b, 4);
    header_dirty_ = false;
}

void CdxFile::flush() {
    if (!writable_ || writing_) return;
    bool any = header_dirty_;
    if (write_dirty()) any = true;
    write_free_head();
    if (any && !shared_) {
        uint32_t c = (counter() + 2) & ~1u;
        put_counter(c);
        seen_counter_ = c;
    }
    if (!shared_ && !behind_) remove_mark();  // every page written
}

uint64_t CdxFile::epoch() {
    if (shared_ && !writing_) sync_read();
    return epoch_;
}

// ---- looking up ------------------------------------------------------------------------------------------------

// Descent for changes: through decoded pages of the cache, noting the path.
template <class Before>
CdxFile::Node* CdxFile::descend(Tree& t, Before&& before, Path* path, int& slot) {
    Node* n = get(t, t.root);
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) damaged("tag " + t.name + ": the tree loops or is deeper than " + std::to_string(kMaxDepth) + " levels");
        int cnt = n->n();
        // the first entry that is not before the target
        int lo = 0, hi = cnt;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (before(n->key(mid), n->recs[size_t(mid)])) lo = mid + 1;
            else hi = mid;
        }
        if (n->leaf()) {
            slot = lo;
            if (path) path->steps.push_back({n, lo});
            return n;
        }
        if (cnt == 0) damaged("tag " + t.name + ", page " + std::to_string(n->off) + ": an interior node without keys");
        if (lo == cnt) lo = cnt - 1;
        if (path) path->steps.push_back({n, lo});
        n = get(t, n->kids[size_t(lo)]);
    }
}

// Look-ups read the pages as they lie in the file (or, for pages this process changed and has
// not written yet, from the cache of decoded pages).  A leaf read is decoded once, beside its
// raw bytes in the page cache, into its keys and records, which binary searches then use.
struct CdxFile::Leaf {
    uint32_t off = 0;
    int n = 0;
    uint32_t left = NONE, right = NONE;
    const uint8_t* keys = nullptr;   // n keys of the tag's length
    const uint32_t* recs = nullptr;
    const uint8_t* key(int i, size_t klen) const { return keys + size_t(i) * klen; }
};

// A place in a leaf being read.
struct CdxFile::Cursor {
    Leaf leaf;
    int slot = -1;
    const uint8_t* key = nullptr;
    uint32_t rec = 0;
};

const CdxFile::Node* CdxFile::cached(Tree& t, uint32_t off) {
    Node* n = node_count_ ? node_at(off) : nullptr;
    if (!n) return nullptr;
    if (n->freed) damaged("tag " + t.name + " refers to the free page " + std::to_string(off));
    if (n->tree != &t) return nullptr;
    n->tick = ++tick_;
    return n;
}

// The keys and records of a raw leaf page, decoded once and kept with the page.
const CdxFile::Decoded& CdxFile::decode(Tree& t, RawPage& pg) {
    uint32_t off = pg.off;
    if (pg.dec && pg.dec->klen == t.klen && pg.dec->fill == t.fill) return *pg.dec;
    const uint8_t* p = pg.b;
    if (!pg.dec) pg.dec = std::make_unique<Decoded>();
    Decoded* d = pg.dec.get();
    d->klen = 0;  // until decoded whole
    d->fill = t.fill;
    int klen = t.klen;
    int cnt = le16(p + 2);
    uint32_t rmask = le32(p + 14);
    uint32_t dmask = p[18], tmask = p[19];
    int rbits = p[20], dbits = p[21], nb = p[23];
    auto where = [&] { return "tag " + t.name + ", page " + std::to_string(off); };
    if (nb < 1 || nb > 8 || rbits + dbits >= 64 || 24 + cnt * nb > int(PAGE)) damaged(where() + ": entries do not fit the page");
    d->keys.resize(size_t(cnt) * size_t(klen));
    d->recs.resize(size_t(cnt));
    int pos = int(PAGE), floor = 24 + cnt * nb;
    uint8_t* prev = nullptr;
    for (int i = 0; i < cnt; ++i) {
        const uint8_t* e = p + 24 + i * nb;
        uint64_t v = 0;
        for (int b = nb - 1; b >= 0; --b) v = (v << 8) | e[b];
        uint32_t rec = uint32_t(v & rmask);
        int dup = int((v >> rbits) & dmask);
        int trail = int((v >> (rbits + dbits)) & tmask);
        if (rec == 0 || dup + trail > klen || (!prev && dup)) damaged(where() + ": key " + std::to_string(i + 1) + " has bad counts");
        int len = klen - dup - trail;
        pos -= len;
        if (pos < floor) damaged(where() + ": keys overrun the page");
        uint8_t* k = d->keys.data() + size_t(i) * size_t(klen);
        if (dup) std::memcpy(k, prev, size_t(dup));
        std::memcpy(k + dup, p + pos, size_t(len));
        if (trail) std::memset(k + dup + len, t.fill, size_t(trail));
        d->recs[size_t(i)] = rec;
        prev = k;
    }
    if (le16(p + 12) != uint32_t(LEAF_AREA - cnt * nb - (int(PAGE) - pos)))
        damaged(where() + ": its key count " + std::to_string(cnt) + " does not agree with its free space");
    d->klen = t.klen;
    d->fill = t.fill;
    account(&pg);
    return *d;
}

// Reads the leaf at off into c (before its first entry); false when the page is an interior node.
bool CdxFile::load_leaf(Tree& t, uint32_t off, Cursor& c, int ahead) {
    Inner in;
    return load_page(t, off, c, in, ahead);
}

// Reads the page at off: a leaf into c (before its first entry; true), an interior node into
// `in` (false), each page found once in its cache.
bool CdxFile::load_page(Tree& t, uint32_t off, Cursor& c, Inner& in, int ahead) {
    Leaf& L = c.leaf;
    c.slot = -1;
    L.off = off;
    if (const Node* n = cached(t, off)) {
        if (!n->leaf()) {
            in.node = n;
            in.raw = nullptr;
            return false;
        }
        L.n = n->n();
        L.left = n->left;
        L.right = n->right;
        L.keys = n->keys.data();
        L.recs = n->recs.data();
        return true;
    }
    if (off % PAGE != 0 || off < HEADER) damaged("tag " + t.name + ": page pointer " + std::to_string(off) + " is not a page");
    RawPage* pg = raw_page(off, ahead);
    const uint8_t* p = pg->b;
    uint16_t attr = le16(p);
    if (attr > 3) damaged("tag " + t.name + ", page " + std::to_string(off) + ": unknown node type " + std::to_string(attr));
    if (!(attr & ATTR_LEAF)) {
        in.node = nullptr;
        in.raw = p;
        return false;
    }
    L.left = le32(p + 4);
    L.right = le32(p + 8);
    const Decoded& d = decode(t, *pg);
    L.n = int(d.recs.size());
    L.keys = d.keys.data();
    L.recs = d.recs.data();
    return true;
}

// Moves c to its next entry within its leaf; false at the end of the leaf.
bool CdxFile::advance(Tree& t, Cursor& c) {
    int i = c.slot + 1;
    if (i >= c.leaf.n) return false;
    c.slot = i;
    c.key = c.leaf.key(i, size_t(t.klen));
    c.rec = c.leaf.recs[i];
    return true;
}

// Places c on entry `slot` of its leaf.
void CdxFile::seek_slot(Tree& t, Cursor& c, int slot) {
    c.slot = slot - 1;
    advance(t, c);
}

// Moves c to the first entry of the next leaf that has one; false at the end of the tag.  The
// keys must go on rising (a loop or a damaged link would not).
bool CdxFile::next_leaf(Tree& t, Cursor& c) {
    uint64_t guard = size_ / PAGE + 2;
    size_t L = size_t(t.klen);
    bool had = c.slot >= 0;
    const uint8_t* last = c.key;
    uint32_t last_rec = c.rec;
    uint32_t from = c.leaf.off;
    uint32_t came = from;
    while (c.leaf.right != NONE) {
        if (guard-- == 0) damaged("tag " + t.name + ": the leaves loop");
        uint32_t off = c.leaf.right;
        if (!load_leaf(t, off, c, kReadAhead)) damaged("tag " + t.name + ": a leaf's neighbour is not a leaf");
        if (c.leaf.left != came)
            damaged("tag " + t.name + ": the leaves at " + std::to_string(came) + " and " + std::to_string(off) +
                    " do not link back to each other");
        came = off;
        if (!advance(t, c)) continue;
        if (had) {
            int cmp = std::memcmp(c.key, last, L);
            if (cmp < 0 || (cmp == 0 && c.rec <= last_rec))
                damaged("tag " + t.name + ": the leaves at " + std::to_string(from) + " and " + std::to_string(off) +
                        " are out of order");
        }
        return true;
    }
    return false;
}

// Moves c to the last entry of the previous leaf that has one; false at the start of the tag.
bool CdxFile::prev_leaf(Tree& t, Cursor& c) {
    uint64_t guard = size_ / PAGE + 2;
    size_t L = size_t(t.klen);
    bool had = c.slot >= 0;
    const uint8_t* first = c.key;
    uint32_t first_rec = c.rec;
    uint32_t from = c.leaf.off;
    uint32_t came = from;
    while (c.leaf.left != NONE) {
        if (guard-- == 0) damaged("tag " + t.name + ": the leaves loop");
        uint32_t off = c.leaf.left;
        if (!load_leaf(t, off, c)) damaged("tag " + t.name + ": a leaf's neighbour is not a leaf");
        if (c.leaf.right != came)
            damaged("tag " + t.name + ": the leaves at " + std::to_string(off) + " and " + std::to_string(came) +
                    " do not link back to each other");
        came = off;
        if (c.leaf.n == 0) continue;
        seek_slot(t, c, c.leaf.n - 1);
        if (had) {
            int cmp = std::memcmp(c.key, first, L);
            if (cmp > 0 || (cmp == 0 && c.rec >= first_rec))
                damaged("tag " + t.name + ": the leaves at " + std::to_string(off) + " and " + std::to_string(from) +
                        " are out of order");
        }
        return true;
    }
    return false;
}

void CdxFile::to_entry(Tree& t, const Cursor& c, CdxEntry& e) {
    e.key.assign(reinterpret_cast<const char*>(c.key), size_t(t.klen));
    e.rec = c.rec;
    e.page = c.leaf.off;
    e.slot = c.slot;
    e.epoch = epoch_;
}

// What a look-up seeks: the first entry whose key, compared over m bytes, is >= s (after: > s;
// exact: the entry (s, rec) or the first after it), or the last entry of the tag.
struct CdxFile::Target {
    const uint8_t* s = nullptr;
    size_t m = 0;
    bool after = false;
    bool exact = false;
    uint32_t rec = 0;
    bool last = false;
    // The order of an entry whose key compares as c (< 0, 0, > 0) with s.
    bool before_c(int c, uint32_t r) const {
        if (exact) return c < 0 || (c == 0 && r < rec);
        return after ? c <= 0 : c < 0;
    }
    bool before(const uint8_t* k, uint32_t r) const {
        if (last) return true;
        return before_c(key_cmp(k, s, m), r);
    }
};

// Places c on the first entry of its leaf that is not before the target.
bool CdxFile::scan(Tree& t, Cursor& c, const Target& tg) {
    const Leaf& L = c.leaf;
    size_t klen = size_t(t.klen);
    int lo = 0, hi = L.n;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (tg.before(L.key(mid, klen), L.recs[mid])) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= L.n) return false;
    seek_slot(t, c, lo);
    return true;
}

// Places c on the first entry not before the target when the leaf at off holds it between its
// first entry (before the target) and its last (not before it); false otherwise.
bool CdxFile::in_leaf(Tree& t, uint32_t off, const Target& tg, Cursor& c) {
    Inner in;
    if (tg.last || !load_page(t, off, c, in)) return false;
    const Leaf& L = c.leaf;
    size_t klen = size_t(t.klen);
    if (L.n < 2 || !tg.before(L.key(0, klen), L.recs[0]) || tg.before(L.key(L.n - 1, klen), L.recs[L.n - 1]))
        return false;
    return scan(t, c, tg);
}

// Places c on the first entry that is not before the target (going right past the leaf the
// descent reached when it holds none); false when there is none.
bool CdxFile::find_entry(Tree& t, const Target& tg, Cursor& c) {
    uint32_t off = t.root;
    size_t L = size_t(t.klen);
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) damaged("tag " + t.name + ": the tree loops or is deeper than " + std::to_string(kMaxDepth) + " levels");
        Inner in;
        if (load_page(t, off, c, in)) break;
        // an interior node: the first entry not before the target, else the last
        int cnt;
        uint32_t child;
        if (const Node* n = in.node) {
            cnt = n->n();
            if (cnt == 0) damaged("tag " + t.name + ", page " + std::to_string(off) + ": an interior node without keys");
            int lo = 0, hi = cnt;
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                if (tg.before(n->key(mid), n->recs[size_t(mid)])) lo = mid + 1;
                else hi = mid;
            }
            if (lo == cnt) lo = cnt - 1;
            child = n->kids[size_t(lo)];
        } else {
            const uint8_t* p = in.raw;
            cnt = le16(p + 2);
            if (cnt == 0) damaged("tag " + t.name + ", page " + std::to_string(off) + ": an interior node without keys");
            if (12 + cnt * int(L + 8) > int(PAGE)) damaged("tag " + t.name + ", page " + std::to_string(off) + ": keys overrun the page");
            int lo = 0, hi = cnt;
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                const uint8_t* e = p + 12 + size_t(mid) * (L + 8);
                if (tg.before(e, be32(e + L))) lo = mid + 1;
                else hi = mid;
            }
            if (lo == cnt) lo = cnt - 1;
            child = be32(p + 12 + size_t(lo) * (L + 8) + L + 4);
        }
        off = child;
    }
    if (tg.last) {
        if (c.leaf.n == 0) return prev_leaf(t, c);
        seek_slot(t, c, c.leaf.n - 1);
        return true;
    }
    if (scan(t, c, tg)) return true;
    if (c.leaf.n) seek_slot(t, c, c.leaf.n - 1);  // next_leaf checks the order from the last key
    return next_leaf(t, c);
}

bool CdxFile::first(int tag, CdxEntry& e) {
    return reading([&] {
        Tree& t = tree(tag);
        Cursor c;
        bool ok = find_entry(t, Target{}, c);
        if (ok) to_entry(t, c, e);
        else e.rec = 0;
        return ok;
    });
}

bool CdxFile::last(int tag, CdxEntry& e) {
    return reading([&] {
        Tree& t = tree(tag);
        Cursor c;
        Target tg;
        tg.last = true;
        bool ok = find_entry(t, tg, c);
        if (ok) to_entry(t, c, e);
        else e.rec = 0;
        return ok;
    });
}

// The slot of the seek memo for the bytes s[0..m) (after: > s); nullptr when the key or the
// text sought is too long to be remembered.
CdxFile::MemoSlot* CdxFile::memo_slot(Tree& t, const uint8_t* s, size_t m, bool after) {
    if (m > MemoSlot::kKey || size_t(t.klen) > MemoSlot::kKey) return nullptr;
    if (!t.memo) {
        // Decisions: a process that opens a table for a seek or two does not pay for the memo
        // (its 20 KB are new pages, each a page fault); it is made at the tag's 8th seek.
        if (++t.seeks < kMemoAfter) return nullptr;
        t.memo = std::make_unique<SeekMemo>();
    }
    uint64_t h = hash_bytes(s, m, (uint64_t(m) << 1) ^ uint64_t(after));
    h ^= h >> 29;
    return &t.memo->slots[h & (SeekMemo::kSlots - 1)];
}

bool CdxFile::seek(int tag, const uint8_t* s, size_t n, bool after, CdxEntry& e) {
    return reading([&] {
        Tree& t = tree(tag);
        size_t m = std::min(n, size_t(t.klen));
        // Decisions: the same seek again with the tree unchanged (lookups of the same codes
        // over and over) answers from the memo, without descending the tree.
        MemoSlot* ms = memo_slot(t, s, m, after);
        if (ms && ms->epoch == epoch_ && ms->n == m && ms->after == after && std::memcmp(ms->s, s, m) == 0) {
            if (!ms->rec) {
                e.rec = 0;
                return false;
            }
            e.key.assign(reinterpret_cast<const char*>(ms->key), size_t(t.klen));
            e.rec = ms->rec;
            e.page = ms->page;
            e.slot = ms->slot;
            e.epoch = epoch_;
            return true;
        }
        Cursor c;
        Target tg;
        tg.s = s;
        tg.m = m;
        tg.after = after;
        // Decisions: a seek near the last one (the next code of a run) looks in the leaf the
        // last one ended in before it descends the tree.
        bool ok = (t.hint_epoch == epoch_ && in_leaf(t, t.hint_leaf, tg, c)) || find_entry(t, tg, c);
        if (ok) {
            to_entry(t, c, e);
            t.hint_leaf = c.leaf.off;
            t.hint_epoch = epoch_;
        } else {
            e.rec = 0;
        }
        if (ms) {
            ms->epoch = epoch_;
            ms->n = uint8_t(m);
            ms->after = after;
            std::memcpy(ms->s, s, m);
            ms->rec = ok ? c.rec : 0;
            if (ok) {
                std::memcpy(ms->key, c.key, size_t(t.klen));
                ms->page = c.leaf.off;
                ms->slot = c.slot;
            }
        }
        return ok;
    });
}

bool CdxFile::find(int tag, const uint8_t* key, uint32_t rec, CdxEntry& e) {
    return reading([&] {
        Tree& t = tree(tag);
        size_t L = size_t(t.klen);
        Cursor c;
        Target tg;
        tg.s = key;
        tg.m = L;
        tg.exact = true;
        tg.rec = rec;
        bool ok = find_entry(t, tg, c);
        if (!ok) {
            e.rec = 0;
            return false;
        }
        to_entry(t, c, e);
        return c.rec == rec && std::memcmp(c.key, key, L) == 0;
    });
}

// out may be e itself: e is read whole before out is written.
bool CdxFile::step(Tree& t, const CdxEntry& e, CdxEntry& out, bool forward) {
    Cursor c;
    size_t L = size_t(t.klen);
    if (e.epoch == epoch_ && e.rec && e.slot >= 0 && load_leaf(t, e.page, c) && e.slot < c.leaf.n &&
        c.leaf.recs[e.slot] == e.rec) {
        // From where the entry was found.
        seek_slot(t, c, e.slot);
        bool ok;
        if (forward) ok = advance(t, c) || next_leaf(t, c);
        else if (e.slot > 0) {
            seek_slot(t, c, e.slot - 1);
            ok = true;
        } else {
            ok = prev_leaf(t, c);
        }
        if (ok) to_entry(t, c, out);
        return ok;
    }
    // The place was lost (the tree changed): find the entry again, or the one after it.
    std::string key = e.key;
    uint32_t rec = e.rec;
    key.resize(L, char(t.fill));
    Target tg;
    tg.s = reinterpret_cast<const uint8_t*>(key.data());
    tg.m = L;
    tg.exact = true;
    tg.rec = rec;
    bool at = find_entry(t, tg, c);
    bool exact = at && c.rec == rec && std::memcmp(c.key, key.data(), L) == 0;
    bool ok;
    if (forward) {
        ok = exact ? (advance(t, c) || next_leaf(t, c)) : at;
    } else if (!at) {
        Target tl;
        tl.last = true;
        ok = find_entry(t, tl, c);
    } else if (c.slot > 0) {
        seek_slot(t, c, c.slot - 1);
        ok = true;
    } else {
        ok = prev_leaf(t, c);
    }
    if (ok) to_entry(t, c, out);
    return ok;
}

// From e to the entry after it (forward) or before it.  Decisions: step() reads e whole before
// it writes the entry found, so e is its own output; only a look-up that may run again (shared
// use, outside a change) keeps a copy of the entry it starts from.
bool CdxFile::step_from(int tag, CdxEntry& e, bool forward) {
    bool ok;
    if (!shared_ || writing_) {
        ok = reading([&] { return step(tree(tag), e, e, forward); });
    } else {
        CdxEntry from = e;
        ok = reading([&] { return step(tree(tag), from, e, forward); });
        if (!ok) e = from;  // as given (an attempt that ran again may have written it)
    }
    if (!ok) e.rec = 0;
    return ok;
}

bool CdxFile::next(int tag, CdxEntry& e) { return step_from(tag, e, true); }

bool CdxFile::prev(int tag, CdxEntry& e) { return step_from(tag, e, false); }

uint64_t CdxFile::count(int tag) {
    return reading([&] {
        Tree& t = tree(tag);
        Cursor c;
        uint64_t n = 0, guard = size_ / PAGE + 2;
        // down the left edge to the first leaf, then along the leaves reading their counts
        uint32_t off = t.root;
        for (int depth = 0; !load_leaf(t, off, c); ++depth) {
            if (depth > kMaxDepth) damaged("tag " + t.name + ": the tree loops");
            if (const Node* nd = cached(t, off)) off = nd->kids.empty() ? NONE : nd->kids[0];
            else {
                const uint8_t* p = raw(off);
                if (le16(p + 2) == 0) damaged("tag " + t.name + ", page " + std::to_string(off) + ": an interior node without keys");
                off = be32(p + 12 + size_t(t.klen) + 4);
            }
            if (off == NONE) damaged("tag " + t.name + ": an interior node without keys");
        }
        for (;;) {
            n += uint64_t(c.leaf.n);
            if (c.leaf.right == NONE) break;
            if (guard-- == 0) damaged("tag " + t.name + ": the leaves loop");
            uint32_t came = c.leaf.off, off = c.leaf.right;
            if (!load_leaf(t, off, c, kReadAhead)) damaged("tag " + t.name + ": a leaf's neighbour is not a leaf");
            if (c.leaf.left != came)
                damaged("tag " + t.name + ": the leaves at " + std::to_string(came) + " and " + std::to_string(off) +
                        " do not link back to each other");
        }
        return n;
    });
}

bool CdxFile::holds_key(int tag, const uint8_t* key) {
    CdxEntry e;
    Tree& t = tree(tag);
    if (!seek(tag, key, size_t(t.klen), false, e)) return false;
    return std::memcmp(e.key.data(), key, size_t(t.klen)) == 0;
}

// ---- changing a tree ----------------------------------------------------------------------------------------

// The node at path level `level` has a new last entry: its parents' keys follow.
void CdxFile::fix_max(Tree& t, Path& path, int level) {
    size_t L = size_t(t.klen);
    for (int lv = level - 1; lv >= 0; --lv) {
        Node* child = path.steps[size_t(lv + 1)].node;
        Node* p = path.steps[size_t(lv)].node;
        int s = path.steps[size_t(lv)].slot;
        if (child->n() == 0) break;
        const uint8_t* k = child->key(child->n() - 1);
        uint32_t r = child->recs.back();
        uint8_t* pk = p->keys.data() + size_t(s) * L;
        if (std::memcmp(pk, k, L) == 0 && p->recs[size_t(s)] == r) break;
        std::memcpy(pk, k, L);
        p->recs[size_t(s)] = r;
        touch(p);
        if (s != p->n() - 1) break;
    }
}

void CdxFile::split(Tree& t, Path& path, int level) {
    Node* a = path.steps[size_t(level)].node;
    int inserted = path.steps[size_t(level)].slot;
    size_t L = size_t(t.klen);
    int n = a->n();
    int m;
    if (a->leaf()) {
        // Sizes of each key as it stands after its neighbour, and as the first of a page.
        std::vector<int> sz(static_cast<size_t>(n)), full(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            sz[size_t(i)] = stored_bytes(i ? a->key(i - 1) : nullptr, a->key(i), t.klen, t.fill);
            full[size_t(i)] = stored_bytes(nullptr, a->key(i), t.klen, t.fill);
        }
        int nb = entry_bytes(t.klen, a->max_rec);
        std::vector<int> pre(size_t(n) + 1, 0);
        for (int i = 0; i < n; ++i) pre[size_t(i) + 1] = pre[size_t(i)] + sz[size_t(i)] + nb;
        auto left = [&](int k) { return pre[size_t(k)]; };
        auto right = [&](int k) { return full[size_t(k)] + nb + pre[size_t(n)] - pre[size_t(k) + 1]; };
        auto fits = [&](int k) { return k > 0 && k < n && left(k) <= LEAF_AREA && right(k) <= LEAF_AREA; };
        m = -1;
        if (inserted == n - 1 && fits(n - 1)) m = n - 1;
        if (m < 0) {
            int best = -1, best_max = 1 << 30;
            for (int k = 1; k < n; ++k) {
                int mx = std::max(left(k), right(k));
                if (mx < best_max) best_max = mx, best = k;
            }
            m = best;
        }
        if (m <= 0) damaged("tag " + t.name + ": a key does not fit a page");
    } else {
        m = inserted == n - 1 ? n - 1 : n / 2;
        if (m <= 0) m = 1;
    }
    Node* b = fresh(t, uint16_t(a->attr & ATTR_LEAF));
    a = path.steps[size_t(level)].node;  // (no cache drop happens inside an operation)
    b->keys.assign(a->keys.begin() + long(size_t(m) * L), a->keys.end());
    b->recs.assign(a->recs.begin() + m, a->recs.end());
    a->keys.resize(size_t(m) * L);
    a->recs.resize(size_t(m));
    if (!a->leaf()) {
        b->kids.assign(a->kids.begin() + m, a->kids.end());
        a->kids.resize(size_t(m));
    } else {
        auto recount = [&](Node* x) {
            x->used = 0;
            x->max_rec = 0;
            for (int i = 0; i < x->n(); ++i) {
                x->used += stored_bytes(i ? x->key(i - 1) : nullptr, x->key(i), t.klen, t.fill);
                x->max_rec = std::max(x->max_rec, x->recs[size_t(i)]);
            }
        };
        recount(a);
        recount(b);
    }
    b->left = a->off;
    b->right = a->right;
    if (a->right != NONE) {
        Node* r = get(t, a->right);
        r->left = b->off;
        touch(r);
    }
    a->right = b->off;
    touch(a);
    if (level == 0) {
        // The root splits: a new root above the two halves.
        a->attr = uint16_t(a->attr & ~ATTR_ROOT);
        Node* root = fresh(t, ATTR_ROOT);
        for (Node* x : {a, b}) {
            root->keys.insert(root->keys.end(), x->keys.end() - long(L), x->keys.end());
            root->recs.push_back(x->recs.back());
            root->kids.push_back(x->off);
        }
        put_root(t, root->off);
        return;
    }
    Node* p = path.steps[size_t(level - 1)].node;
    int s = path.steps[size_t(level - 1)].slot;
    std::memcpy(p->keys.data() + size_t(s) * L, a->key(a->n() - 1), L);
    p->recs[size_t(s)] = a->recs.back();
    p->keys.insert(p->keys.begin() + long(size_t(s + 1) * L), b->keys.end() - long(L), b->keys.end());
    p->recs.insert(p->recs.begin() + s + 1, b->recs.back());
    p->kids.insert(p->kids.begin() + s + 1, b->off);
    touch(p);
    if (p->n() > max_inner(t.klen)) {
        path.steps[size_t(level - 1)].slot = s + 1;
        split(t, path, level - 1);
    }
}

// A new root: written with the changed pages (write_dirty).
void CdxFile::put_root(Tree& t, uint32_t root) {
    t.root = root;
    t.root_dirty = true;
}

bool CdxFile::insert_in(Tree& t, const uint8_t* key, uint32_t rec) {
    size_t L = size_t(t.klen);
    Path path;
    int slot;
    Node* leaf = descend(t, [&](const uint8_t* k, uint32_t r) {
        int c = std::memcmp(k, key, L);
        return c < 0 || (c == 0 && r < rec);
    }, &path, slot);
    if (slot < leaf->n() && leaf->recs[size_t(slot)] == rec && std::memcmp(leaf->key(slot), key, L) == 0)
        return false;  // there already
    const uint8_t* prev = slot > 0 ? leaf->key(slot - 1) : nullptr;
    int delta = stored_bytes(prev, key, t.klen, t.fill);
    if (slot < leaf->n()) {
        const uint8_t* nx = leaf->key(slot);
        delta += stored_bytes(key, nx, t.klen, t.fill) - stored_bytes(prev, nx, t.klen, t.fill);
    }
    leaf->keys.insert(leaf->keys.begin() + long(size_t(slot) * L), key, key + L);
    leaf->recs.insert(leaf->recs.begin() + slot, rec);
    leaf->used += delta;
    leaf->max_rec = std::max(leaf->max_rec, rec);
    touch(leaf);
    int level = int(path.steps.size()) - 1;
    if (slot == leaf->n() - 1) fix_max(t, path, level);
    if (leaf->bytes() > LEAF_AREA) split(t, path, level);
    ++epoch_;
    return true;
}

// Removes the empty node at path level `level` from its parent and its row of siblings.
void CdxFile::unlink(Tree& t, Path& path, int level) {
    Node* n = path.steps[size_t(level)].node;
    if (n->left != NONE) {
        Node* l = get(t, n->left);
        l->right = n->right;
        touch(l);
    }
    if (n->right != NONE) {
        Node* r = get(t, n->right);
        r->left = n->left;
        touch(r);
    }
    free_page(t, n);
    Node* p = path.steps[size_t(level - 1)].node;
    int s = path.steps[size_t(level - 1)].slot;
    size_t L = size_t(t.klen);
    p->keys.erase(p->keys.begin() + long(size_t(s) * L), p->keys.begin() + long(size_t(s + 1) * L));
    p->recs.erase(p->recs.begin() + s);
    p->kids.erase(p->kids.begin() + s);
    touch(p);
    if (p->n() == 0) {
        if (level - 1 == 0) {
            p->attr = ATTR_ROOT | ATTR_LEAF;  // the tree is empty
            p->used = 0;
            p->max_rec = 0;
        } else {
            unlink(t, path, level - 1);
        }
    } else if (s == p->n()) {
        fix_max(t, path, level - 1);
    }
}

bool CdxFile::erase_in(Tree& t, const uint8_t* key, uint32_t rec) {
    size_t L = size_t(t.klen);
    Path path;
    int slot;
    Node* leaf = descend(t, [&](const uint8_t* k, uint32_t r) {
        int c = std::memcmp(k, key, L);
        return c < 0 || (c == 0 && r < rec);
    }, &path, slot);
    if (slot >= leaf->n() || leaf->recs[size_t(slot)] != rec || std::memcmp(leaf->key(slot), key, L) != 0)
        return false;
    const uint8_t* prev = slot > 0 ? leaf->key(slot - 1) : nullptr;
    int delta = -stored_bytes(prev, key, t.klen, t.fill);
    if (slot + 1 < leaf->n()) {
        const uint8_t* nx = leaf->key(slot + 1);
        delta += stored_bytes(prev, nx, t.klen, t.fill) - stored_bytes(key, nx, t.klen, t.fill);
    }
    leaf->keys.erase(leaf->keys.begin() + long(size_t(slot) * L), leaf->keys.begin() + long(size_t(slot + 1) * L));
    leaf->recs.erase(leaf->recs.begin() + slot);
    leaf->used += delta;
    touch(leaf);
    int level = int(path.steps.size()) - 1;
    if (leaf->n() == 0 && level > 0) unlink(t, path, level);
    else if (slot == leaf->n() && slot > 0) fix_max(t, path, level);
    ++epoch_;
    return true;
}

bool CdxFile::insert(int tag, const uint8_t* key, uint32_t rec) {
    if (!writing_) throw Error(ErrCode::Write, "write error", path_ + ": a change outside a write");
    Tree& t = tree(tag);
    if (t.unique) {
        CdxEntry e;
        if (seek(tag, key, size_t(t.klen), false, e) && std::memcmp(e.key.data(), key, size_t(t.klen)) == 0) {
            if (e.rec <= rec) return false;
            erase_in(t, key, e.rec);
        }
    }
    return insert_in(t, key, rec);
}

bool CdxFile::erase(int tag, const uint8_t* key, uint32_t rec) {
    if (!writing_) throw Error(ErrCode::Write, "write error", path_ + ": a change outside a write");
    return erase_in(tree(tag), key, rec);
}

// ---- building ----------------------------------------------------------------------------------------------------

// ---- sorting keys in bounded memory ---------------------------------------------------------------------------

namespace {

// The keys of a CdxKeys, handed out in order.
class VectorKeys : public CdxKeySource {
public:
    explicit VectorKeys(const CdxKeys& k) : k_(k) {
        for (uint32_t r : k.recs) max_ = std::max(max_, r);
    }
    int key_len() const override { return k_.key_len; }
    uint32_t max_rec() const override { return max_; }
    bool next(const uint8_t*& key, uint32_t& rec) override {
        if (i_ >= k_.size()) return false;
        key = k_.key(i_);
        rec = k_.recs[i_++];
        return true;
    }

private:
    const CdxKeys& k_;
    size_t i_ = 0;
    uint32_t max_ = 0;
};

}  // namespace

struct CdxSorter::Impl {
    int klen = 0;
    size_t L = 0, E = 0;  // key length, bytes of an entry (key, then record number)
    bool unique = false;
    std::string near;
    size_t per_run = 0;   // entries of a run
    size_t mem = 0;       // the bytes the sorter may hold
    size_t read_bytes = 0;  // a run's read buffer while merging (their sum within mem)
    uint32_t max_rec = 0;
    std::vector<uint8_t> buf;     // the run being gathered
    size_t count = 0;
    std::vector<uint32_t> order;  // the run sorted: entry numbers
    // The sorting's arrays, kept from run to run: memory touched once, not allocated (and
    // faulted in) again for every run.
    struct P {
        uint64_t pre;
        uint32_t i;
    };
    std::vector<P> pv, spare;
    std::vector<uint32_t> cnt;
    std::vector<uint8_t> out;
    int fd = -1;
    uint64_t file_end = 0;
    struct Run {
        uint64_t off, n;
    };
    std::vector<Run> runs;
    bool finished = false;
    // handing out
    size_t pos = 0;  // in order (one run in memory)
    struct Reader {
        uint64_t off = 0, left = 0;  // what is still in the file
        uint8_t* b = nullptr;        // its part of buf
        size_t room = 0;             // entries b holds
        size_t at = 0, n = 0;        // bytes handed out of b, entries in b
        const uint8_t* cur() const { return b + at; }
    };
    std::vector<Reader> rd;
    std::vector<int> heap;
    std::vector<uint8_t> cur, last;
    bool has_last = false;

    const uint8_t* entry(size_t i) const { return buf.data() + i * E; }
    static uint32_t rec_of(const uint8_t* e, size_t L) {
        uint32_t r;
        std::memcpy(&r, e + L, 4);
        return r;
    }
    bool less(const uint8_t* a, const uint8_t* b) const {
        int c = key_cmp(a, b, L);
        return c < 0 || (c == 0 && rec_of(a, L) < rec_of(b, L));
    }

    // Orders pv[lo, hi), entries that share their key bytes before `at`, by the rest of their
    // keys, keeping the order of the entry numbers among equal keys: by the next 8 bytes in
    // stable passes of 16 bits, then each run of equal bytes by the bytes after them (small
    // ranges by comparison).
    void sort_range(size_t lo, size_t hi, size_t at) {
        size_t n = hi - lo;
        if (n < 2 || at >= L) return;
        if (n <= 2048) {
            std::sort(pv.begin() + long(lo), pv.begin() + long(hi), [&](const P& a, const P& b) {
                int c = key_cmp(entry(a.i) + at, entry(b.i) + at, L - at);
                return c ? c < 0 : a.i < b.i;
            });
            return;
        }
        size_t take = std::min<size_t>(8, L - at);
        P* v = pv.data() + lo;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* k = entry(v[i].i) + at;
            uint64_t p = 0;
            for (size_t b = 0; b < 8; ++b) p = (p << 8) | (b < take ? k[b] : 0);
            v[i].pre = p;
        }
        spare.resize(std::max(spare.size(), n));
        P* from = v;
        P* to = spare.data();
        // digits of 16 bits for large ranges, of 8 where the counts would outweigh the range
        const int kBits = n >= (size_t(1) << 16) ? 16 : 8;
        const uint64_t kMask = (uint64_t(1) << kBits) - 1;
        cnt.resize(size_t(1) << kBits);
        for (int shift = 0; shift < 64; shift += kBits) {
            std::fill(cnt.begin(), cnt.begin() + long(kMask + 1), 0);
            for (size_t i = 0; i < n; ++i) ++cnt[(from[i].pre >> shift) & kMask];
            if (cnt[(from[0].pre >> shift) & kMask] == n) continue;  // one digit: in order
            uint32_t pos = 0;
            for (size_t c = 0; c <= kMask; ++c) {
                uint32_t k = cnt[c];
                cnt[c] = pos;
                pos += k;
            }
            for (size_t i = 0; i < n; ++i) to[cnt[(from[i].pre >> shift) & kMask]++] = from[i];
            std::swap(from, to);
        }
        if (from != v) std::copy(from, from + n, v);
        if (at + take >= L) return;
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && v[j].pre == v[i].pre) ++j;
            if (j - i > 1) sort_range(lo + i, lo + j, at + take);
            i = j;
        }
    }

    void sort_run() {
        pv.resize(count);
        for (size_t i = 0; i < count; ++i) pv[i] = {0, uint32_t(i)};
        sort_range(0, count, 0);
        order.resize(count);
        for (size_t i = 0; i < count; ++i) order[i] = pv[i].i;
    }

    void open_temp() {
        static unsigned serial = 0;
        std::string name = "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".keys";
        std::vector<std::string> tries{near + name};
        const char* td = std::getenv("TMPDIR");
        if (td && *td) tries.push_back(std::string(td) + "/xb" + name);
        tries.push_back("/tmp/xb" + name);
        int err = 0;
        for (auto& p : tries) {
            fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::unlink(p.c_str());
                return;
            }
            err = errno;
        }
        io_error(ErrCode::Create, "create error", "sorting keys: " + tries[0], err);
    }

    void spill() {
        sort_run();
        if (fd < 0) open_temp();
        const size_t chunk = std::clamp<size_t>(mem / 8, 16u << 10, 256u << 10);
        out.clear();
        out.reserve(chunk);
        uint64_t at = file_end;
        auto put = [&] {
            if (!pwrite_all(fd, out.data(), out.size(), off_t(at))) io_error(ErrCode::Write, "write error", "sorting keys", errno);
            at += out.size();
            out.clear();
        };
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = entry(order[i]);
            out.insert(out.end(), e, e + E);
            if (out.size() + E > chunk) put();
        }
        if (!out.empty()) put();
        runs.push_back({file_end, count});
        file_end = at;
        count = 0;
    }

    bool fill(Reader& r) {
        if (r.at < r.n * E) return true;
        if (!r.left) return false;
        size_t n = size_t(std::min<uint64_t>(r.left, r.room));
        if (!pread_all(fd, r.b, n * E, off_t(r.off))) io_error(ErrCode::Read, "read error", "sorting keys", errno ? errno : EIO);
        r.off += n * E;
        r.left -= n;
        r.at = 0;
        r.n = n;
        return true;
    }
};

CdxSorter::CdxSorter(int key_len, bool unique, std::string near, size_t mem) : d_(std::make_unique<Impl>()) {
    d_->klen = key_len;
    d_->L = size_t(std::max(1, key_len));
    d_->E = d_->L + 4;
    d_->unique = unique;
    d_->near = std::move(near);
    // an entry, its place in the sort (two arrays of prefixes) and in the sorted order
    d_->mem = mem;
    d_->per_run = std::max<size_t>(1024, mem / (d_->E + 2 * 16 + 4));
}

CdxSorter::~CdxSorter() {
    if (d_ && d_->fd >= 0) ::close(d_->fd);
}

void CdxSorter::add(const uint8_t* key, uint32_t rec) {
    Impl& d = *d_;
    if (d.count == d.per_run) d.spill();
    if (d.buf.size() < (d.count + 1) * d.E) {
        // the run's room reserved once (not touched until used), filled as keys come
        if (d.buf.capacity() < d.per_run * d.E) d.buf.reserve(d.per_run * d.E);
        d.buf.resize(std::min(d.per_run, std::max<size_t>(d.count * 2, 4096)) * d.E);
    }
    uint8_t* e = d.buf.data() + d.count * d.E;
    std::memcpy(e, key, d.L);
    std::memcpy(e + d.L, &rec, 4);
    ++d.count;
    d.max_rec = std::max(d.max_rec, rec);
}

void CdxSorter::finish() {
    Impl& d = *d_;
    if (d.finished) return;
    d.finished = true;
    if (d.runs.empty()) {
        d.sort_run();
        return;
    }
    if (d.count) d.spill();
    std::vector<uint32_t>().swap(d.order);
    std::vector<Impl::P>().swap(d.pv);
    std::vector<Impl::P>().swap(d.spare);
    std::vector<uint32_t>().swap(d.cnt);
    std::vector<uint8_t>().swap(d.out);
    // The merge's read buffers share the budget (64 KB each while they fit, 4 KB at least) and
    // take the room of the runs' buffer, already in memory.
    d.read_bytes = std::clamp<size_t>(d.mem / d.runs.size(), 4u << 10, 64u << 10);
    const size_t room = std::max<size_t>(1, d.read_bytes / d.E);
    d.buf.resize(std::max(d.buf.size(), d.runs.size() * room * d.E));
    d.rd.resize(d.runs.size());
    for (size_t i = 0; i < d.runs.size(); ++i) {
        d.rd[i].b = d.buf.data() + i * room * d.E;
        d.rd[i].room = room;
        d.rd[i].off = d.runs[i].off;
        d.rd[i].left = d.runs[i].n;
        if (d.fill(d.rd[i])) d.heap.push_back(int(i));
    }
    auto greater = [&d](int a, int b) { return d.less(d.rd[size_t(b)].cur(), d.rd[size_t(a)].cur()); };
    std::make_heap(d.heap.begin(), d.heap.end(), greater);
}

size_t CdxSorter::runs() const { return d_->runs.size(); }
int CdxSorter::key_len() const { return d_->klen; }
uint32_t CdxSorter::max_rec() const { return d_->max_rec; }

bool CdxSorter::next(const uint8_t*& key, uint32_t& rec) {
    Impl& d = *d_;
    if (!d.finished) finish();
    for (;;) {
        const uint8_t* e;
        if (d.runs.empty()) {
            if (d.pos >= d.order.size()) return false;
            e = d.entry(d.order[d.pos++]);
        } else {
            if (d.heap.empty()) return false;
            auto greater = [&d](int a, int b) { return d.less(d.rd[size_t(b)].cur(), d.rd[size_t(a)].cur()); };
            std::pop_heap(d.heap.begin(), d.heap.end(), greater);
            Impl::Reader& r = d.rd[size_t(d.heap.back())];
            d.cur.assign(r.cur(), r.cur() + d.E);
            r.at += d.E;
            if (d.fill(r)) std::push_heap(d.heap.begin(), d.heap.end(), greater);
            else d.heap.pop_back();
            e = d.cur.data();
        }
        if (d.unique) {
            if (d.has_last && std::memcmp(d.last.data(), e, d.L) == 0) continue;
            d.last.assign(e, e + d.L);
            d.has_last = true;
        }
        key = e;
        rec = Impl::rec_of(e, d.L);
        return true;
    }
}

// ---- building ----------------------------------------------------------------------------------------------------

// Writes a tree of the sorted keys page after page from offset `at`; returns the root.  The
// tree is built bottom-up as the keys come, with one open page per level: the memory it holds
// does not grow with the number of keys.  A page's place in the file is taken when the page is
// begun, so that the page before it on its level knows its right neighbour; leaves and the
// interior pages above them therefore lie interleaved, each level in key order.  Pages go out
// through a window of 128 KB; a page still open when the window is written goes out by itself
// when it is done.
uint32_t CdxFile::write_tree(Tree& t, CdxKeySource& keys, uint32_t at) {
    const size_t L = size_t(t.klen);
    const int nb = entry_bytes(t.klen, keys.max_rec());
    const int per = max_inner(t.klen);
    constexpr size_t kOut = size_t(128) << 10;
    std::vector<uint8_t> win;  // the pages from win_at up to next
    win.reserve(kOut);
    uint32_t win_at = at, next = at;
    auto take_page = [&] {
        uint32_t off = next;
        next += PAGE;
        win.resize(win.size() + PAGE, 0);  // its place, filled when the page is done
        return off;
    };
    auto put_page = [&](uint32_t off, const uint8_t* page) {
        if (off >= win_at) std::memcpy(win.data() + (off - win_at), page, PAGE);
        else write_at(off, page, PAGE);
    };
    auto put_out = [&] {
        if (win.size() < kOut) return;
        write_at(win_at, win.data(), win.size());
        win_at = next;
        win.clear();
    };

    // The interior levels, lv[0] right above the leaves.  A level comes into being when the level
    // below begins its second page; a level of one page is the root.
    struct Level {
        uint32_t off = 0, left = NONE;
        int cnt = 0, pages = 0;
        uint8_t page[PAGE];
    };
    std::deque<Level> lv;
    auto last_entry = [&](const Level& v) { return v.page + 12 + size_t(v.cnt - 1) * (L + 8); };
    auto close_page = [&](Level& v, uint32_t right, bool root) {
        put16(v.page, root ? ATTR_ROOT : 0);
        put16(v.page + 2, uint32_t(v.cnt));
        put32(v.page + 4, v.left);
        put32(v.page + 8, right);
        put_page(v.off, v.page);
    };
    std::function<void(size_t, const uint8_t*, uint32_t, uint32_t)> push =
        [&](size_t d, const uint8_t* k, uint32_t rec, uint32_t child) {
            if (d > size_t(kMaxDepth)) damaged("tag " + t.name + ": more than " + std::to_string(kMaxDepth) + " levels");
            if (d == lv.size()) lv.emplace_back();
            Level& v = lv[d];
            if (v.pages == 0 || v.cnt == per) {
                uint32_t off = take_page();
                if (v.pages) {  // the full page is done, and its last key goes up
                    close_page(v, off, false);
                    const uint8_t* e = last_entry(v);
                    push(d + 1, e, be32(e + L), v.off);
                    v.left = v.off;
                }
                v.off = off;
                v.cnt = 0;
                ++v.pages;
                std::memset(v.page, 0, PAGE);
            }
            uint8_t* e = v.page + 12 + size_t(v.cnt) * (L + 8);
            std::memcpy(e, k, L);
            putbe32(e + L, rec);
            putbe32(e + L + 4, child);
            ++v.cnt;
        };

    // Leaves: as many keys as fit each page, encoded as they come (every leaf with the entry size
    // the largest record number needs).
    uint32_t root = NONE;
    {
        int db = count_bits(t.klen), rb = nb * 8 - 2 * db;
        uint64_t rmask = rb >= 32 ? 0xFFFFFFFFu : (uint64_t(1) << rb) - 1;
        size_t count_leaves = 0;
        std::vector<uint8_t> prev(L);
        std::vector<uint8_t> leaf(PAGE);
        const uint8_t* k = nullptr;
        uint32_t rec = 0, left = NONE;
        bool have = keys.next(k, rec);
        uint32_t off = take_page();
        do {
            uint8_t* page = leaf.data();
            std::memset(page, 0, PAGE);
            int cnt = 0, pos = int(PAGE);
            uint32_t last_rec = 0;
            while (have) {
                int trail = 0;
                while (trail < t.klen && k[L - 1 - size_t(trail)] == t.fill) ++trail;
                int dup = 0;
                if (cnt) {
                    int lim = t.klen - trail;
                    while (dup < lim && prev[size_t(dup)] == k[dup]) ++dup;
                }
                int len = t.klen - dup - trail;
                if (pos - len < 24 + (cnt + 1) * nb) break;
                pos -= len;
                std::memcpy(page + pos, k + dup, size_t(len));
                uint64_t v = (uint64_t(rec) & rmask) | (uint64_t(dup) << rb) | (uint64_t(trail) << (rb + db));
                for (int b = 0; b < nb; ++b) page[24 + cnt * nb + b] = uint8_t(v >> (8 * b));
                std::memcpy(prev.data(), k, L);
                last_rec = rec;
                ++cnt;
                have = keys.next(k, rec);
            }
            if (cnt == 0 && have) damaged("tag " + t.name + ": a key does not fit a page");
            bool only = !have && count_leaves == 0;
            uint32_t right = have ? take_page() : NONE;
            put16(page, ATTR_LEAF | (only ? ATTR_ROOT : 0));
            put16(page + 2, uint32_t(cnt));
            put32(page + 4, left);
            put32(page + 8, right);
            put16(page + 12, uint32_t(pos - 24 - cnt * nb));
            put32(page + 14, uint32_t(rmask));
            page[18] = uint8_t((1 << db) - 1);
            page[19] = uint8_t((1 << db) - 1);
            page[20] = uint8_t(rb);
            page[21] = uint8_t(db);
            page[22] = uint8_t(db);
            page[23] = uint8_t(nb);
            put_page(off, page);
            ++count_leaves;
            if (only) root = off;
            else if (cnt) push(0, prev.data(), last_rec, off);
            else {
                std::vector<uint8_t> blank(L, t.fill);
                push(0, blank.data(), 0, off);
            }
            put_out();
            left = off;
            off = right;
        } while (have);
    }
    // The open pages, from the bottom up: each but the root hands its last key to the level above.
    for (size_t d = 0; root == NONE && d < lv.size(); ++d) {
        Level& v = lv[d];
        bool top = v.pages == 1;
        close_page(v, NONE, top);
        if (top) root = v.off;
        else {
            const uint8_t* e = last_entry(v);
            push(d + 1, e, be32(e + L), v.off);
        }
    }
    if (!win.empty()) write_at(win_at, win.data(), win.size());
    end_ = std::max(end_, next);
    owners_ready_ = false;
    return root;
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

// Puts every page of a tree on the free list (exclusive use, nothing of it cached).  Only the
// interior pages are read: the tree is as deep everywhere, so the level under the last
// interior level is leaves.  The free pages are written in runs of neighbouring pages.
void CdxFile::drop_tree_pages(Tree& t, uint32_t root) {
    std::vector<uint32_t> all{root}, level{root};
    uint64_t guard = size_ / PAGE + 2;
    size_t L = size_t(t.klen);
    // read past the page store: the pages are on their way out and would only crowd it
    uint8_t page[PAGE];
    auto read = [&](uint32_t off) {
        if (uint64_t(off) + PAGE > size_) damaged("page " + std::to_string(off) + " lies beyond the end of the file");
        if (!pread_all(fd_, page, PAGE, off_t(off))) io_error(ErrCode::Read, "read error", path_, errno ? errno : EIO);
        return static_cast<const uint8_t*>(page);
    };
    for (int depth = 0; !level.empty(); ++depth) {
        if (depth > kMaxDepth) damaged("tag " + t.name + ": the tree loops or is deeper than " + std::to_string(kMaxDepth) + " levels");
        if (le16(read(level[0])) & ATTR_LEAF) break;
        std::vector<uint32_t> below;
        for (uint32_t off : level) {
            const uint8_t* p = read(off);
            int cnt = le16(p + 2);
            if (le16(p) & ATTR_LEAF || 12 + cnt * int(L + 8) > int(PAGE)) damaged("tag " + t.name + ": the tree is not even");
            for (int i = 0; i < cnt; ++i) {
                uint32_t k = be32(p + 12 + size_t(i) * (L + 8) + L + 4);
                if (k % PAGE || k < HEADER || uint64_t(k) + PAGE > size_ || guard-- == 0)
                    damaged("tag " + t.name + ": page pointer " + std::to_string(k) + " outside the file or looping");
                below.push_back(k);
            }
        }
        all.insert(all.end(), below.begin(), below.end());
        level.swap(below);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (uint32_t off : all) drop_node(off);
    // chained from the highest page down, so that the list hands out the lowest first; written
    // in runs of neighbouring pages of at most 64 KB (a built tag's pages all neighbour)
    constexpr size_t kRunPages = 128;
    std::vector<uint8_t> run;
    size_t i = all.size();
    while (i > 0) {
        size_t j = i;  // the run [j, i) of neighbouring pages
        while (j > 1 && i - j + 1 < kRunPages && all[j - 2] + PAGE == all[j - 1]) --j;
        --j;
        run.assign((i - j) * PAGE, 0);
        for (size_t k = j; k < i; ++k) {
            uint32_t next = k + 1 < all.size() ? all[k + 1] : free_head_;
            put32(run.data() + (k - j) * PAGE, next);
        }
        write_at(all[j], run.data(), run.size());
        i = j;
    }
    if (!all.empty()) {
        free_head_ = all[0];
        header_dirty_ = true;
    }
}

int CdxFile::add_tag(const CdxTag& def, bool character, const CdxKeys& keys) {
    VectorKeys src(keys);
    return add_tag(def, character, src);
}

int CdxFile::add_tag(const CdxTag& def0, bool character, CdxKeySource& keys) {
    if (!writable_) throw Error(ErrCode::Readonly, "index is read-only", path_);
    if (shared_) throw Error(ErrCode::Shared, "exclusive use required", path_);
    CdxTag def = def0;
    def.name = upper(def.name);
    if (def.name.size() > size_t(TAG_NAME)) def.name.resize(TAG_NAME);
    if (def.key_len < 1 || def.key_len > MAX_KEY)
        throw Error(ErrCode::Arg, "argument error", "tag " + def.name + ": key length " + std::to_string(def.key_len));
    flush();
    int idx = tag_index(def.name);
    if (idx >= 0) {
        // Replacing a tag: its pages go to the free list, its header stays where it is.
        Tree& old = tree(idx);
        clear_cache();
        drop_tree_pages(old, old.root);
        flush();
        def.header = tags_[size_t(idx)].header;
        old.klen = def.key_len;
        old.fill = character ? ' ' : 0;
        old.unique = def.unique;
        uint32_t root = write_tree(old, keys, end_);
        write_tag_header(def, def.header, root);
        old.root = root;
        tags_[size_t(idx)] = def;
        owners_ready_ = false;
        ++epoch_;
        return idx;
    }
    def.header = end_;
    end_ += HEADER;
    auto t = std::make_unique<Tree>();
    t->root_gen = gen_;
    t->header = def.header;
    t->klen = def.key_len;
    t->fill = character ? ' ' : 0;
    t->unique = def.unique;
    t->name = def.name;
    t->id = int(trees_.size()) + 1;
    write_tag_header(def, def.header, 0);
    uint32_t root = write_tree(*t, keys, end_);
    put_root(*t, root);
    // The tag's name goes into the directory.
    std::string name = def.name;
    name.resize(size_t(trees_[0]->klen), ' ');
    ++writing_;
    try {
        insert_in(*trees_[0], reinterpret_cast<const uint8_t*>(name.data()), def.header);
    } catch (...) {
        --writing_;
        throw;
    }
    --writing_;
    trees_.push_back(std::move(t));
    tags_.push_back(def);
    owners_ready_ = false;
    flush();
    ++epoch_;
    return int(tags_.size()) - 1;
}

void CdxFile::rewrite(const std::function<std::unique_ptr<CdxKeySource>(int tag)>& keys_of) {
    if (!writable_) throw Error(ErrCode::Readonly, "index is read-only", path_);
    if (shared_) throw Error(ErrCode::Shared, "exclusive use required", path_);
    bool was_marked = marked_;
    flush();
    if (was_marked) make_mark();  // the table changed ahead of this file (PACK, ZAP)
    // The new file is written beside the old one and takes its place only when it is whole, so
    // that an error on the way (a key that fails on some record) leaves the old file as it was.
    std::string tmp = path_ + "." + std::to_string(::getpid()) + ".tmp";
    std::vector<uint8_t> fills;
    for (size_t i = 0; i < tags_.size(); ++i) fills.push_back(trees_[i + 1]->fill);
    try {
        auto t = create(tmp, false);
        for (size_t i = 0; i < tags_.size(); ++i) {
            std::unique_ptr<CdxKeySource> k = keys_of(int(i));
            CdxTag d = tags_[i];
            if (k->key_len()) d.key_len = k->key_len();
            t->add_tag(d, fills[i] == ' ', *k);
        }
        t->flush();
    } catch (...) {
        ::unlink(tmp.c_str());
        if (was_marked) behind_ = true;  // the mark stays: the next open builds the tags anew
        throw;
    }
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        io_error(ErrCode::Write, "write error", path_, err);
    }
    // Take the new file.
    dirty_.clear();
    nodes_.clear();
    node_count_ = 0;
    drop_pages();
    ::close(fd_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) io_error(ErrCode::Open, "open error", path_, errno);
    struct stat st{};
    if (::fstat(fd_, &st) != 0) io_error(ErrCode::Open, "open error", path_, errno);
    size_ = uint64_t(st.st_size);
    end_ = uint32_t((size_ + PAGE - 1) / PAGE * PAGE);
    seen_counter_ = counter();
    header_dirty_ = false;
    load_directory();
    for (size_t i = 0; i < tags_.size() && i < fills.size(); ++i) trees_[i + 1]->fill = fills[i];
    remove_mark();
    ++epoch_;
}

}  // namespace xb
