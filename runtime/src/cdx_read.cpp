// Compound index files: look-ups (first, last, seek, find, steps, counts) through the pages as
// read, in shared use checked against the change counter.
//
// Decisions:
// - Reading along the leaves (skips, counts) reads a few pages at once: a built tag's leaves
//   lie one after the other.
// - A tag remembers its last seeks and what they found, and the leaf its last seek ended in,
//   for as long as the epoch holds (every change of the tree moves it): programs seek the same
//   codes over and over, and the next code of a run mostly lies in the same leaf.
#include "cdx_internal.h"
#include "byte_hash.h"

namespace xb {

namespace {

constexpr uint32_t kMemoAfter = 8;        // seeks of a tag before it remembers its seeks

}  // namespace

// Runs a look-up.  In shared use the counter is read first; the look-up is valid when it read
// only pages cached under that counter, or when the counter is the same afterwards (else it
// runs again: another process was writing).
template <class F>
auto CdxFile::reading(F&& f) {
    trim_cache();
    if (behind_) damaged("the table was changed (PACK or ZAP) and the tags could not be written anew; they are "
                         "built anew when the index is opened again");
    if (!shared_ || writing_) return f();
    for (int attempt = 0;; ++attempt) {
        sync_read();
        if (!reading_directory_ && (dead_writer_ || ((seen_counter_ & 1) && seen_counter_ == stale_odd_))) {
            // A writer died in the middle of a change: when it left its mark, the tags are
            // built anew (under the lock) before they are read; a process that cannot build
            // them (read-only) gets an error at every look-up until another one has, never an
            // answer from the half-changed tags.
            dead_writer_ = false;
            if (header_marked() || mark_exists()) {
                if (!writable_ || !repair_) stopped_writer(false);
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

uint64_t CdxFile::epoch() {
    if (shared_ && !writing_) sync_read();
    return epoch_;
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

}  // namespace xb
