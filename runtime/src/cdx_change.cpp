// Compound index files: changes whole or absent (what a change takes is kept to be put back),
// the check of the pages a change takes against the trees that own them, and flush.
#include "cdx_internal.h"

#include "xb/durable.h"

namespace xb {

void CdxFile::mark_pending() {
    if (writable_ && !shared_) make_mark();
}

void CdxFile::fell_behind() {
    if (!writable_ || shared_) return;
    if (!marked_) make_mark();
    behind_ = true;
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

void CdxFile::flush(bool durable) {
    if (!writable_ || writing_) return;
    write_pending();
    if (durable) sync();
    if (!shared_ && !behind_) remove_mark();  // every page written
}

// Writes every changed page and the header, the mark left as it is.
void CdxFile::write_pending() {
    bool any = header_dirty_;
    if (write_dirty()) any = true;
    write_free_head();
    if (any && !shared_) {
        uint32_t c = (counter() + 2) & ~1u;
        put_counter(c);
        seen_counter_ = c;
    }
}

// What this descriptor wrote made durable (fdatasync), once per batch of writes.
void CdxFile::sync() {
    if (!unsynced_ || fd_ < 0) return;
    if (!sync_fd(fd_)) io_error(ErrCode::Write, "write error", path_, errno ? errno : EIO);
    unsynced_ = false;
}

}  // namespace xb
