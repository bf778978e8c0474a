// Compound index files: changing a tree (an entry inserted or erased, pages split and unlinked)
// in the pages decoded for changes.
//
// Decisions: a leaf split keeps the left page full when the new key went to the end (keys
// appended in order fill their pages), and balances the two pages otherwise.  Empty pages are
// unlinked and go to the free list; pages are not merged.
#include "cdx_internal.h"

namespace xb {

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

// The leaf where the entry (key, rec) is or would go, and its slot there, the path noted.
CdxFile::Node* CdxFile::leaf_for(Tree& t, const uint8_t* key, uint32_t rec, Path& path, int& slot) {
    size_t L = size_t(t.klen);
    return descend(t, [&](const uint8_t* k, uint32_t r) {
        int c = std::memcmp(k, key, L);
        return c < 0 || (c == 0 && r < rec);
    }, &path, slot);
}

bool CdxFile::insert_in(Tree& t, const uint8_t* key, uint32_t rec) {
    size_t L = size_t(t.klen);
    Path path;
    int slot;
    Node* leaf = leaf_for(t, key, rec, path, slot);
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
    Node* leaf = leaf_for(t, key, rec, path, slot);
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

}  // namespace xb
