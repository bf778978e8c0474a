// Compound index files (".cdx", FoxPro family): several tags in one file of 512-byte pages.
//
// A CdxFile is one open descriptor of an index file.  Look-ups read pages with pread into a
// bounded cache of raw pages (a leaf is decoded once into its keys and records, which binary
// searches use); changes decode the pages they touch into a second bounded cache and write them
// back with pwrite.  Every tag is a B+ tree of its keys; the file's own tag directory is one more
// such tree whose keys are the tag names.  The orders of a work area use it through CdxOrder
// (order.h); the work area keeps it current under the table's locks.
//
// On-disk layout (all integers little-endian unless noted; offsets are byte offsets in the file):
// a file header (the tag directory's tag header, 1024 bytes at offset 0), a tag header of 1024
// bytes per tag, and pages of 512 bytes: the nodes of the trees and free pages.  The offsets of
// each part are given beside the code that reads and writes it: the file header and the tag
// headers in runtime/src/cdx_file.cpp, the node pages in cdx_page.cpp, this runtime's change
// record (in the file header's reserved bytes 20..499) in cdx_shared.cpp.
//
// Keys (bytes that sort unsigned in the tag's order): character keys as their bytes padded with
// blanks; numbers and dates as an 8-byte big-endian IEEE double (dates as their Julian day
// number, the empty date as 0) with the sign bit set for values >= 0 and every bit inverted for
// negative values; logicals as "T" or "F".  Entries sort by key, then by record number.  A
// descending tag is stored ascending and read from its end.  A unique tag holds one entry per
// key: the first record with that key.
//
// Shared use (this runtime's protocol): a process changing the file holds a write lock on byte
// LOCK_BASE + 1 of the index file; it makes the change counter odd, writes the pages, and makes
// the counter even and 2 higher.  A reader notes the counter before and after each look-up and
// looks again when it changed; a change it did not make since its last look-up drops its cache
// of decoded pages.  An odd counter that nobody holds the lock for is what a writer that died
// left behind and is not waited for.  The file header's reserved bytes 20..499 hold the change
// record (cdx_shared.cpp): the mark of a change under way (written with the odd counter) and the pages
// the last changes wrote, so that a reader checks only those pages again.
//
// Damaged files: a page pointer outside the file or off the page grid, a tree deeper than 32
// levels or looping through its siblings, a key length of 0 or above 240, an entry that does not
// fit its page, a leaf whose key count disagrees with its free space, neighbours that do not
// link back to each other, or a tag header whose expressions overrun the pool is
// Error(Corruption) naming the file; nothing is read outside the file.  Before a page is given
// to a change it is checked against the trees (read once per writer, kept up to date by its own
// changes): a free-list page that a tag uses, a page another tag owns, a new page that a tree
// already points at (beyond the file's end) is damage, never overwritten.
//
// Changes are whole or absent: a change (begin_write .. end_write) is made in the decoded pages
// only; abort_write puts them back as they were (nothing of the change has reached the file).
// A writer of this runtime that dies in the middle of a change leaves its mark, written before
// its first write to the table or the index and taken away when its pages are all written: in
// shared use the flag of the change record in the file header (with the odd counter), in
// exclusive use the mark file beside the index (mark_path: the index's name with ".intent"
// added; until flush, for INDEX ON until the new tag is whole, and for PACK, ZAP and REINDEX
// until the file is written anew).  The next process that takes the index's lock (or opens it,
// recover(), or meets the dead writer's odd counter at a look-up) finds it and builds every tag
// anew from the table under the lock; pages the new trees do not use go on the free list.  A
// process that cannot build them (read-only) gets an error naming the file at every look-up
// while the mark is there, never an answer from half-changed tags.  Other engines never write
// the mark, so their changes set off no rebuild.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xb {

namespace cdxfmt {
inline constexpr uint32_t PAGE = 512;
inline constexpr uint32_t HEADER = 1024;  // a tag header with its expression pool
inline constexpr int MAX_KEY = 240;
inline constexpr int TAG_NAME = 10;
inline constexpr uint32_t NONE = 0xFFFFFFFFu;
inline constexpr int LEAF_AREA = 488;      // bytes 24..511 of a leaf
inline constexpr int INNER_AREA = 500;     // bytes 12..511 of an interior node
inline constexpr uint8_t OPT_UNIQUE = 0x01, OPT_FOR = 0x08, OPT_COMPACT = 0x20,
                         OPT_COMPOUND = 0x40, OPT_DIRECTORY = 0x80;
inline constexpr uint16_t ATTR_ROOT = 1, ATTR_LEAF = 2;
}  // namespace cdxfmt

// A tag as the file describes it.
struct CdxTag {
    std::string name;      // upper case
    std::string key;       // key expression
    std::string for_cond;  // FOR condition, empty for none
    int key_len = 0;
    bool unique = false;
    bool descending = false;
    uint32_t header = 0;   // offset of the tag header
};

// Sorted keys for building a tag: entry i is key(i) and recs[i].  The keys are either in
// `keys` one after the other, or (by_record set) at by_record + recs[i] * key_len.
struct CdxKeys {
    int key_len = 0;
    std::vector<uint8_t> keys;
    std::vector<uint32_t> recs;
    const uint8_t* by_record = nullptr;
    size_t size() const { return recs.size(); }
    const uint8_t* key(size_t i) const {
        return by_record ? by_record + size_t(recs[i]) * size_t(key_len) : keys.data() + i * size_t(key_len);
    }
};

// Keys for building a tag, handed out in their order (by key, then record number).  A key handed
// out stays valid until the next call of next().
class CdxKeySource {
public:
    virtual ~CdxKeySource() = default;
    virtual int key_len() const = 0;
    virtual uint32_t max_rec() const = 0;  // at least the largest record number that comes
    virtual bool next(const uint8_t*& key, uint32_t& rec) = 0;
};

// Sorts the keys of a tag being built in bounded memory.  Keys come in rising record order;
// they are gathered in runs of at most `mem` bytes (with the sorting's own arrays), each run
// sorted; when there is more than one, the runs go to a temporary file (made beside the file
// `near`, or in TMPDIR or /tmp when that fails, and removed at once, so that nothing is left
// behind) and are merged as the keys are handed out, through read buffers that share `mem`
// (4 KB each at least).  Unique: the first record of each key only.
class CdxSorter : public CdxKeySource {
public:
    static constexpr size_t kDefaultMem = size_t(1) << 20;
    CdxSorter(int key_len, bool unique, std::string near, size_t mem = kDefaultMem);
    ~CdxSorter() override;
    CdxSorter(const CdxSorter&) = delete;
    CdxSorter& operator=(const CdxSorter&) = delete;
    void add(const uint8_t* key, uint32_t rec);
    void finish();  // after the last add(), before the first next()
    size_t runs() const;  // runs written to the temporary file (0: sorted in memory)
    int key_len() const override;
    uint32_t max_rec() const override;
    bool next(const uint8_t*& key, uint32_t& rec) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// One entry found in a tag, and where it was found.
struct CdxEntry {
    std::string key;
    uint32_t rec = 0;      // 0: none
    uint32_t page = 0;     // leaf page and slot of the entry, valid while the epoch holds
    int slot = 0;
    uint64_t epoch = 0;
};

class CdxFile {
public:
    ~CdxFile();
    CdxFile(const CdxFile&) = delete;
    CdxFile& operator=(const CdxFile&) = delete;

    // Opens an existing index file.  Raises Error(Open) for a missing or unreadable file and
    // Error(Corruption) for a damaged header or tag directory.
    static std::unique_ptr<CdxFile> open(const std::string& path, bool shared, bool readonly);
    // Creates (replaces) an index file without tags and opens it.
    static std::unique_ptr<CdxFile> create(const std::string& path, bool shared);

    const std::string& path() const { return path_; }
    bool shared() const { return shared_; }
    bool writable() const { return writable_; }
    // The tags in the order they were created.
    const std::vector<CdxTag>& tags() const { return tags_; }
    int tag_index(std::string_view name) const;  // -1 when none
    // The fill byte of a tag's keys: blank for character keys (the default), NUL otherwise.
    void set_character(int tag, bool character);

    // ---- look-ups in the stored (ascending) order of a tag -----------------------------------
    bool first(int tag, CdxEntry& e);
    bool last(int tag, CdxEntry& e);
    bool next(int tag, CdxEntry& e);  // from e (found before) to the entry after it
    bool prev(int tag, CdxEntry& e);
    // The first entry whose key, compared over n bytes, is >= s (after: > s).
    bool seek(int tag, const uint8_t* s, size_t n, bool after, CdxEntry& e);
    // The entry (key, rec), or the first one after it; true when found exactly.
    bool find(int tag, const uint8_t* key, uint32_t rec, CdxEntry& e);
    // The number of entries of a tag.
    uint64_t count(int tag);
    // Changes whenever a cursor found earlier may have gone stale.
    uint64_t epoch();
    // How many times pages were read from the file (a run of pages read at once counts once),
    // checks of a page after another process's change included.
    uint64_t pages_read() const { return reads_; }

    // ---- changes ----------------------------------------------------------------------------
    // A write brackets the changes of one record (or one command): in shared use it takes the
    // index lock (false: another process holds it for too long) and catches up with the file.
    bool begin_write();
    void end_write();  // writes the changed pages (shared use) and releases the lock
    // Ends the write putting back every change made since begin_write (none of it has reached
    // the file): the pages, the free list and the roots are as they were.
    void abort_write();
    // Exclusive use: the table is about to change ahead of this file's pages (an appended record
    // whose keys go in later): the mark file says so until flush.
    void mark_pending();
    // Exclusive use: the table changed (PACK, ZAP) and this file was not written anew: the mark
    // stays past the close, so that the next open builds the tags from the table, and every
    // look-up until then is an error naming the file, never an answer from the old tags.
    void fell_behind();
    bool marked() const { return marked_; }  // this process's mark file is there

    // ---- writers that died -----------------------------------------------------------------
    // The keys of every tag as the table holds them, for a rebuild after a writer died.
    void set_repair(std::function<std::unique_ptr<CdxKeySource>(int tag)> keys_of);
    // When a writer died in the middle of a change (its mark file is there), builds every tag
    // anew under the index lock; true when it did.  Error(Corruption) when the tags cannot be
    // built (no keys given, a read-only file).
    bool recover();
    static std::string mark_path(const std::string& index_path);
    // Adds or removes one entry of a tag (inside begin_write/end_write).  A unique tag keeps the
    // entry with the lowest record number of each key: insert answers false when the key is
    // held by a lower record; erase answers true when the entry was there.
    bool insert(int tag, const uint8_t* key, uint32_t rec);
    bool erase(int tag, const uint8_t* key, uint32_t rec);
    // True when a unique tag holds the key (by any record).
    bool holds_key(int tag, const uint8_t* key);

    // Adds a tag built from sorted keys (replacing a tag of the same name); returns its index.
    // Exclusive use.  The tree is written bottom-up as the keys come, one open page per level.
    int add_tag(const CdxTag& def, bool character, CdxKeySource& keys);
    int add_tag(const CdxTag& def, bool character, const CdxKeys& keys);
    // Rewrites the whole file with its tags (REINDEX, PACK, ZAP); exclusive use.  keys_of(i)
    // gives the sorted keys of tags()[i]; the tags keep their order and definitions.
    void rewrite(const std::function<std::unique_ptr<CdxKeySource>(int tag)>& keys_of);
    // Writes every changed page and the header (exclusive use keeps them until then) and takes
    // the mark away; durable: makes what this descriptor wrote durable first (COMMIT, close).
    // Pages whose write fails stay changed, and the mark stays, until a flush has written them.
    void flush(bool durable = false);
    // Makes what this descriptor wrote durable (fdatasync); nothing when it wrote nothing since.
    void sync();

private:
    struct Node;
    struct Undo;
    struct Tree;
    struct Path;
    CdxFile() = default;
    struct Decoded;
    struct RawPage {
        uint8_t b[cdxfmt::PAGE];
        uint32_t off = 0;
        uint32_t gen = 0;              // the catch-up under which the bytes were read or checked
        uint64_t tick = 0;
        size_t bytes = 0;              // memory held, with the decoded keys
        std::unique_ptr<Decoded> dec;  // a leaf's keys, once read (valid while dec->klen)
        ~RawPage();
        // From blocks of memory made present in one step (cdx_store.cpp).
        static void* operator new(size_t n);
        static void operator delete(void* p) noexcept;
    };
    // Pages as read, found by their offset (open addressing; emptied and rebuilt, never deleted
    // from one by one), and buffers of pages dropped kept for reuse.
    struct PageSlot {
        uint32_t off = 0;
        RawPage* page = nullptr;
    };
    void refresh_size();
    const uint8_t* raw(uint32_t off, int ahead = 0);
    RawPage* raw_page(uint32_t off, int ahead = 0);
    RawPage* find_page(uint32_t off) const;
    RawPage* new_page(uint32_t off);
    void index_page(RawPage* p);
    void release_page(RawPage* p);
    void account(RawPage* p);
    void wrote(uint32_t off, const uint8_t* data, size_t n);
    void drop_pages();
    void write_at(uint32_t off, const void* data, size_t n);
    void put_counter(uint32_t v);
    // The change record in the file header (shared use): the mark of a change being written
    // and the pages the last changes wrote.
    const uint8_t* head();
    bool header_marked();
    void read_journal();
    void clear_header_mark();
    void write_head_state(uint32_t counter, bool mark);
    void note_written(uint32_t off, size_t n);
    bool catch_up_listed(uint32_t c);
    [[noreturn]] void damaged(const std::string& what) const;
    void load_directory();
    CdxTag read_tag_header(uint32_t off, const std::string& name);
    Tree& tree(int tag);  // -1: the directory
    Node* get(Tree& t, uint32_t off);
    Node* node_at(uint32_t off) const;
    void put_node(std::unique_ptr<Node> n);
    void drop_node(uint32_t off);
    void touch(Node* n);
    bool write_dirty();
    Node* fresh(Tree& t, uint16_t attr);
    void free_page(Tree& t, Node* n);
    uint32_t alloc_offset();
    void encode_node(const Node& n, uint8_t* page) const;
    void encode_leaf(const Node& n, uint8_t* out) const;
    void clear_cache();
    void trim_cache();
    uint32_t counter();
    void sync_read();
    template <class F> auto reading(F&& f);
    template <class Before> Node* descend(Tree& t, Before&& before, Path* path, int& slot);
    struct Leaf;
    struct Cursor;
    const Node* cached(Tree& t, uint32_t off);
    const Decoded& decode(Tree& t, RawPage& pg);
    struct Inner {
        const Node* node = nullptr;     // an interior node decoded for changes, or
        const uint8_t* raw = nullptr;   // its bytes as read
    };
    bool load_leaf(Tree& t, uint32_t off, Cursor& c, int ahead = 0);
    bool load_page(Tree& t, uint32_t off, Cursor& c, Inner& in, int ahead = 0);
    bool advance(Tree& t, Cursor& c);
    bool next_leaf(Tree& t, Cursor& c);
    bool prev_leaf(Tree& t, Cursor& c);
    void seek_slot(Tree& t, Cursor& c, int slot);
    void to_entry(Tree& t, const Cursor& c, CdxEntry& e);
    struct Target;
    struct SeekMemo;
    struct MemoSlot;
    MemoSlot* memo_slot(Tree& t, const uint8_t* s, size_t m, bool after);
    bool scan(Tree& t, Cursor& c, const Target& tg);
    bool find_entry(Tree& t, const Target& tg, Cursor& c);
    bool in_leaf(Tree& t, uint32_t off, const Target& tg, Cursor& c);
    bool step(Tree& t, const CdxEntry& e, CdxEntry& out, bool forward);
    bool step_from(int tag, CdxEntry& e, bool forward);
    Node* leaf_for(Tree& t, const uint8_t* key, uint32_t rec, Path& path, int& slot);
    bool insert_in(Tree& t, const uint8_t* key, uint32_t rec);
    bool erase_in(Tree& t, const uint8_t* key, uint32_t rec);
    void fix_max(Tree& t, Path& path, int level);
    void split(Tree& t, Path& path, int level);
    void unlink(Tree& t, Path& path, int level);
    uint32_t write_tree(Tree& t, CdxKeySource& keys, uint32_t at);
    void write_tag_header(const CdxTag& def, uint32_t off, uint32_t root);
    void write_free_head();
    void write_pending();
    void put_root(Tree& t, uint32_t root);
    std::vector<uint32_t> tree_pages(Tree& t, uint32_t root);
    void free_pages(const std::vector<uint32_t>& pages);
    bool lock_index();
    void unlock_index();
    // changes whole or absent, checks of the pages a change takes
    void save_for_undo(Node* n, uint32_t off);
    void rollback();
    void ensure_owners();
    void claim(uint32_t off, int owner);
    std::string owner_name(int owner) const;
    // the mark file
    void make_mark();
    void remove_mark();
    bool mark_exists() const;
    void repair_now();
    [[noreturn]] void stopped_writer(bool file_mark) const;
    void free_unused_pages();
    bool pending() const;

    std::string path_;
    int fd_ = -1;
    // The file's first page mapped shared: the change counter is read from it without a system
    // call (the page cache holds other processes' writes).  Null when the mapping failed.
    const uint8_t* head_map_ = nullptr;
    bool shared_ = false;
    bool writable_ = false;
    uint64_t size_ = 0;      // file size as last seen
    uint32_t end_ = 0;       // where the next new page goes
    uint32_t free_head_ = 0; // first free page (0: none)
    bool header_dirty_ = false;
    std::vector<CdxTag> tags_;
    std::vector<std::unique_ptr<Tree>> trees_;  // [0] the directory, [i + 1] tag i
    std::unordered_map<uint32_t, std::unique_ptr<Node>> nodes_;  // pages decoded for changes
    size_t node_count_ = 0;
    std::vector<Node*> dirty_;                  // changed pages not written yet
    std::vector<PageSlot> slots_;               // pages as read, by offset
    size_t raw_count_ = 0;
    size_t raw_bytes_ = 0;
    std::vector<std::unique_ptr<RawPage>> pool_;  // buffers of dropped pages, for reuse
    uint32_t gen_ = 1;       // advances when another process changed the file
    int misses_ = 0;         // pages read from the file during a look-up
    uint64_t reads_ = 0;     // reads of pages from the file, ever
    uint32_t stale_odd_ = 0; // an odd counter a dead writer left
    uint32_t txn_base_ = 0;  // the counter before the write under way
    uint64_t tick_ = 0;
    uint64_t epoch_ = 1;
    uint32_t seen_counter_ = 0;
    int writing_ = 0;        // nesting of begin_write
    std::unique_ptr<Undo> undo_;  // the change under way, to put back
    uint64_t txn_ = 0;       // number of the change under way
    // The tree that owns each page (index + 1 into trees_, -1 a header, 0 none), read once per
    // writer from the interior pages and kept by its own changes; ready when owners_ready_.
    std::vector<int> owner_;
    bool owners_ready_ = false;
    bool marked_ = false;    // this process's mark file is there
    bool dead_writer_ = false;  // an odd counter nobody holds the lock for was seen
    bool behind_ = false;       // the table changed and the tags could not follow (PACK failed)
    std::function<std::unique_ptr<CdxKeySource>(int)> repair_;
    // The change record as read at the start of this process's change, and the pages the
    // change has written so far (recording_ while a shared change is under way).
    uint32_t jr_from_ = 0, jr_to_ = 0;
    std::vector<uint32_t> jr_pages_;
    bool jr_valid_ = false;
    std::vector<uint32_t> written_;
    bool written_overflow_ = false;
    bool recording_ = false;
    bool full_sync_ = false;
    bool unsynced_ = false;  // written since the last sync()
    bool reading_directory_ = false;  // load_directory walks the directory
    bool scratch_ = false;   // a file being written beside the one it replaces: no mark
    uint8_t head_before_[32] = {};  // header bytes 8..39 before the change under way
    bool repair_due_ = false; // a mark file was found at open (shared use): mended under the lock  // the next catch-up drops everything (not only the pages listed)
};

// Tests of killed writers: the process ends (_exit(77)) just before its k-th write to a table or
// index file from now on (0: never).
void exit_at_write(long k);

// Notices of the index engine to the user (an index whose tags were built anew after a writer
// died): each is kept for index_notices() and handed to the program's notice hook, with the path
// of the file it is about, once the operation that made it has let go of the index's lock (a
// program may show it and wait for a key); without a hook it is written to stderr when that is
// not a terminal.  Programs install a hook that shows them (viadur: a message window or the run
// report; the tools: their standard error).
using NoticeHook = std::function<void(const std::string& path, const std::string& text)>;
NoticeHook set_notice_hook(NoticeHook hook);  // returns the hook installed before
void index_notice(const std::string& path, const std::string& text);
const std::vector<std::string>& index_notices();

// The production index of a table: the file beside it with the same base name and ".cdx"
// (".CDX" when the table's extension is in capitals; an existing file of that name in any
// case is found).
std::string production_index_path(const std::string& table_path);

}  // namespace xb
