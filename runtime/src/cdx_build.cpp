// Compound index files: building tags (INDEX ON, an order the production index lacks) and
// writing a file anew with its tags (REINDEX, PACK, ZAP).
//
// Decisions: builds write the leaves full and the interior levels above them, page after page,
// from the end of the file; a tag built anew puts its old pages on the free list.
#include "cdx_internal.h"
#include "fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <system_error>

#include "xb/durable.h"

namespace xb {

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
            put_leaf_masks(page, t.klen, nb);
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
    write_pending();
    // Decisions: the new tag is written under the mark (a kill on the way leaves the old tags as
    // they were; the next writer finds the mark, builds every tag anew and puts the pages of the
    // half-built one on the free list).  Its tree goes after the end of the file, then its
    // header names the tree's root, and only then does the directory name the tag (or, replacing
    // a tag, do the old tree's pages go to the free list).
    make_mark();
    int idx = tag_index(def.name);
    if (idx >= 0) {
        // Replacing a tag: its header stays where it is.
        Tree& old = tree(idx);
        clear_cache();
        std::vector<uint32_t> old_pages = tree_pages(old, old.root);
        def.header = tags_[size_t(idx)].header;
        Tree built;
        built.header = def.header;
        built.id = old.id;
        built.klen = def.key_len;
        built.fill = character ? ' ' : 0;
        built.unique = def.unique;
        built.name = old.name;
        uint32_t root = write_tree(built, keys, end_);
        write_tag_header(def, def.header, root);
        free_pages(old_pages);
        old.klen = built.klen;
        old.fill = built.fill;
        old.unique = built.unique;
        old.root = root;
        old.root_dirty = false;
        tags_[size_t(idx)] = def;
        owners_ready_ = false;
        flush();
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
    t->root = write_tree(*t, keys, end_);
    write_tag_header(def, def.header, t->root);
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
    bool was_marked = marked_;  // the table changed ahead of this file (PACK, ZAP)
    write_pending();
    // The new file is written beside the old one (a temporary file that carries its owner's
    // lock, so that the next open removes it when its writer was killed) and takes its place
    // only when it is whole and durable, so that an error on the way (a key that fails on some
    // record) leaves the old file as it was.  The mark covers the run: a writer killed in it
    // leaves it, and the next one builds the tags anew.
    make_mark();
    std::vector<uint8_t> fills;
    for (size_t i = 0; i < tags_.size(); ++i) fills.push_back(trees_[i + 1]->fill);
    int synced = 0;  // the rename done, only the folder's sync failed: its error
    try {
        std::unique_ptr<OwnedTempFile> tmp;
        try {
            tmp = std::make_unique<OwnedTempFile>(path_);
        } catch (const std::system_error& e) {
            io_error(ErrCode::Create, "create error", path_ + "." + std::to_string(::getpid()) + ".tmp", e.code().value());
        }
        {
            auto t = create(tmp->path(), false);
            t->scratch_ = true;
            for (size_t i = 0; i < tags_.size(); ++i) {
                std::unique_ptr<CdxKeySource> k = keys_of(int(i));
                CdxTag d = tags_[i];
                if (k->key_len()) d.key_len = k->key_len();
                t->add_tag(d, fills[i] == ' ', *k);
            }
            t->flush();
        }
        write_point();  // (the rename is the step that puts the new file in place)
        if (int err = tmp->commit()) io_error(ErrCode::Write, "write error", path_, err);
        synced = tmp->folder_sync_error();
    } catch (...) {
        if (was_marked) behind_ = true;  // the mark stays: the next open builds the tags anew
        else remove_mark();
        throw;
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
    if (synced) io_error(ErrCode::Write, "write error", path_, synced);
}

}  // namespace xb
