// Compound index files: the free list.  A change takes its new pages from the list before the
// end of the file; emptied pages, the pages of a replaced tree and, after a rebuild, every page
// no tree holds go on it.
#include "cdx_internal.h"
#include "fd_io.h"

namespace xb {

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

// The pages of a tree as the file holds them (exclusive use, nothing of it cached), lowest
// first.  Only the interior pages are read: the tree is as deep everywhere, so the level under
// the last interior level is leaves.
std::vector<uint32_t> CdxFile::tree_pages(Tree& t, uint32_t root) {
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
    return all;
}

// Puts pages (sorted, each once) on the free list.  They are written in runs of neighbouring
// pages.
void CdxFile::free_pages(const std::vector<uint32_t>& all) {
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

}  // namespace xb
