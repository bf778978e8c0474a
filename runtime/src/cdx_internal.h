// Compound index files: what the parts of the index engine (cdx_*.cpp) share: the byte helpers,
// the limits, and the private structures of CdxFile (its trees, its pages decoded for changes, the
// undo of a change).  The layout of the file is described beside the code that reads and writes
// each part: the file header and the tag headers in cdx_file.cpp, the pages of a tree in
// cdx_page.cpp, the change record in cdx_shared.cpp; xb/cdx.h gives the whole.
#pragma once

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

#include "xb/cdx.h"
#include "xb/dbf.h"
#include "xb/error.h"

namespace xb {

using namespace cdxfmt;

namespace {

constexpr size_t kCacheLimit = 4096;      // decoded pages kept per file (pages changed)
constexpr size_t kSharedCacheLimit = 512; // the same in shared use, where they are clean between changes
constexpr size_t kRawBytes = 1536 << 10;  // memory of the pages as read kept per file
constexpr size_t kPoolBytes = 512 << 10;  // memory of dropped page buffers kept for reuse
constexpr int kReadAhead = 8;             // pages read at once along the leaves
constexpr int kMaxDepth = 32;

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putbe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = uint8_t(v >> (8 * i));
}


[[noreturn]] inline void io_error(ErrCode code, const char* what, const std::string& path, int err) {
    throw Error(code, what, path + ": " + std::strerror(err)).with_filename(path).with_os_code(err);
}

inline std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

// Bits of the duplicate and trailing counts for a key length.
inline int count_bits(int klen) { return std::max(1, int(std::bit_width(unsigned(klen)))); }

// Bytes per leaf entry that hold record numbers up to max_rec.
inline int entry_bytes(int klen, uint32_t max_rec) {
    int need = std::max(1, int(std::bit_width(max_rec))) + 2 * count_bits(klen);
    return std::max(3, (need + 7) / 8);
}

// Bytes 14..23 of a leaf (cdx_page.cpp): the masks and bit counts of its entries of nb bytes for
// keys of klen bytes.
inline void put_leaf_masks(uint8_t* page, int klen, int nb) {
    int db = count_bits(klen), rb = nb * 8 - 2 * db;
    put32(page + 14, rb >= 32 ? 0xFFFFFFFFu : uint32_t((1ull << rb) - 1));
    page[18] = uint8_t((1 << db) - 1);
    page[19] = uint8_t((1 << db) - 1);
    page[20] = uint8_t(rb);
    page[21] = uint8_t(db);
    page[22] = uint8_t(db);
    page[23] = uint8_t(nb);
}

inline int max_inner(int klen) { return INNER_AREA / (klen + 8); }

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

// A request of the index lock (a write lock on byte LOCK_BASE + 1 of the index file) or of its
// release (F_UNLCK), for F_OFD_SETLK and F_OFD_GETLK.
inline struct flock index_lock(short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = LOCK_BASE + 1;
    fl.l_len = 1;
    return fl;
}

// Stored bytes of key k after key prev (nullptr for the first key of a page).
inline int stored_bytes(const uint8_t* prev, const uint8_t* k, int klen, uint8_t fill) {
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

struct CdxFile::Path {
    struct Step {
        Node* node;
        int slot;
    };
    std::vector<Step> steps;
};

// Hands the notices made so far to the program's hook (cdx_mark.cpp); called where an operation
// has let go of the index lock, it waits while any index file of the process is in a write (an
// area's change holds all its index files).
void deliver_notices();
extern int g_writes_under_way;  // begin_write .. end_write of every CdxFile

}  // namespace xb
