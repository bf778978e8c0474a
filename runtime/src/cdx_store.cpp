// Compound index files: the store of pages as read (found through a small hash table, buffers
// from blocks of memory made present at once), the cache of pages decoded for changes, and the
// writes to the file.
//
// Decisions:
// - Pages are read with pread, not through a map of the file: opening a file and its first
//   look-ups then cost a few reads, nothing that grows with the file (the caches find pages
//   through hash tables, never through arrays as long as the file).  Raw pages are kept (at
//   most kRawBytes of memory, their buffers reused), a leaf decoded beside its bytes the first
//   time it is read; pages decoded for changes are kept apart (at most kCacheLimit).  Both
//   caches are trimmed at the start of an operation, never in the middle of one, so that
//   pointers into them hold for one operation.
// - Another process's change does not empty the cache of raw pages: each page is checked
//   against the file when next used and decoded again only when it differs, so a catch-up costs
//   a read of the few pages the next look-up passes, not a rebuild of the cache.
// - A changed page stays decoded and dirty until it is written: at the end of a write in shared
//   use, at flush() in exclusive use (COMMIT, close) or when the cache drops it.
#include "cdx_internal.h"
#include "fd_io.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <new>

namespace xb {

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
    unsynced_ = true;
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

// Writes every changed page; true when there was one.  A page is clean only once its write
// succeeded.
bool CdxFile::write_dirty() {
    bool any = false;
    std::vector<Node*> list;
    list.swap(dirty_);
    std::erase_if(list, [](Node* n) { return !n->dirty; });
    // In the order of the file, neighbouring pages in one write.
    std::sort(list.begin(), list.end(), [](Node* a, Node* b) { return a->off < b->off; });
    constexpr size_t kRun = 16;
    uint8_t buf[PAGE * kRun];
    try {
        for (size_t i = 0; i < list.size();) {
            size_t j = i + 1;
            while (j < list.size() && j - i < kRun && list[j]->off == list[j - 1]->off + PAGE) ++j;
            for (size_t k = i; k < j; ++k) encode_node(*list[k], buf + (k - i) * PAGE);
            write_at(list[i]->off, buf, (j - i) * PAGE);
            for (size_t k = i; k < j; ++k) list[k]->dirty = false;
            any = true;
            i = j;
        }
    } catch (...) {
        // Pages whose write failed (a full disk) stay changed and listed: the next flush writes
        // them, and the mark stays until it has.
        for (Node* n : list)
            if (n->dirty) dirty_.push_back(n);
        throw;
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

}  // namespace xb
