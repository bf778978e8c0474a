// Compound index files: the pages of a tree as they lie in the file, decoded for changes (get)
// and for look-ups (decode), and encoded again (encode_node).
//
//   node page, 512 bytes
//     0   2  attributes: 0 interior, 1 root, 2 leaf (1 | 2 = a root that is a leaf)
//     2   2  number of keys
//     4   4  left sibling on the same level (-1: none)
//     8   4  right sibling on the same level (-1: none)
//   interior node, from 12: per key, key length bytes of the key (padded), then the record
//            number (4, big-endian) and the child page (4, big-endian).  The key and record of
//            an entry are those of the last entry under its child.
//   leaf node (compact), from 12:
//    12   2  free bytes in the area from 24 to 511
//    14   4  record number mask
//    18   1  duplicate count mask
//    19   1  trailing count mask
//    20   1  bits of the record number
//    21   1  bits of the duplicate count
//    22   1  bits of the trailing count
//    23   1  bytes per entry (record number, duplicate and trailing counts packed, low bits
//            first: record, then duplicate count, then trailing count)
//    24 ...  the entries, one after the other; the key bytes are stored from the end of the
//            page downwards, each key without the bytes it shares with the key before it
//            (duplicate count) and without its trailing fill (trailing count): blanks for
//            character keys, NUL bytes for numeric and date keys.  The first key of a page
//            shares nothing.
//   free page: 0 4 the next free page (0: the last)
//
// Decisions: leaves are packed with the fewest bytes per entry that hold their largest record
// number (at least 3).
#include "cdx_internal.h"

namespace xb {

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
    put_leaf_masks(out, klen, nb);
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

}  // namespace xb
