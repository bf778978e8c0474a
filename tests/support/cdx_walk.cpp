/*
 * Reads a whole compound index file into memory and checks its page structure from the raw bytes
 * alone. walk_cdx checks the size, then walks the directory tree, whose leaf entries give each
 * tag's name and header offset, and walks each tag's tree with the same Walker. Every page reached
 * goes into one shared set, so a page reached twice is reported and the final census can spot
 * pages that belong nowhere. Interior keys gathered per level are checked afterwards against the
 * rightmost leaf entry under each child, and the free list is followed last. Faults become text
 * lines; most of them do not stop the walk.
 */
#include "cdx_walk.h"

#include "reference.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace xbtest {

namespace {

// le16 and le32 read little-endian values, e.g. bytes 34 12 give 0x1234.
uint32_t le16(const std::string& d, size_t o) { return uint8_t(d[o]) | uint32_t(uint8_t(d[o + 1])) << 8; }
uint32_t le32(const std::string& d, size_t o) { return le16(d, o) | le16(d, o + 2) << 16; }
// Interior entries store their record number and child page big-endian.
uint32_t be32(const std::string& d, size_t o) {
    return uint32_t(uint8_t(d[o])) << 24 | uint32_t(uint8_t(d[o + 1])) << 16 | uint32_t(uint8_t(d[o + 2])) << 8 |
           uint8_t(d[o + 3]);
}

// Holds a reference to the file bytes, so the string must outlive the Walker; used is shared by
// every tree walked.
struct Walker {
    explicit Walker(const std::string& data) : d(data) {}
    const std::string& d;
    std::ostringstream problems;
    std::set<uint32_t> used;  // pages reached

    void fault(const std::string& s) { problems << s << "\n"; }

    // A page must lie on the 512-byte grid, at or past offset 1024, and end inside the file; e.g.
    // 1536 in a 2048-byte file passes, 1600 fails. Refusing a second visit also stops a cyclic
    // tree.
    bool page_ok(uint32_t off, const std::string& where) {
        if (off % 512 || off < 1024 || size_t(off) + 512 > d.size()) {
            fault(where + ": page " + std::to_string(off) + " outside the file or off the grid");
            return false;
        }
        if (!used.insert(off).second) {
            fault(where + ": page " + std::to_string(off) + " reached twice");
            return false;
        }
        return true;
    }

    // Walks a tree level by level; returns the leaf entries in order.
    std::vector<std::pair<std::string, uint32_t>> tree(uint32_t root, int klen, char fill, const std::string& tag) {
        std::vector<std::pair<std::string, uint32_t>> out;
        std::vector<uint32_t> level{root};
        // The depth cap of 40 bounds a corrupt tree; level lists the pages of one depth in the
        // order their parents named them.
        for (int depth = 0; depth < 40 && !level.empty(); ++depth) {
            std::vector<uint32_t> below;
            std::vector<std::pair<std::string, uint32_t>> maxima;  // interior keys of this level
            bool leaves = false;
            uint32_t prev_page = 0xFFFFFFFFu;
            for (size_t i = 0; i < level.size(); ++i) {
                uint32_t off = level[i];
                std::string where = tag + " page " + std::to_string(off);
                if (!page_ok(off, where)) return out;
                uint32_t attr = le16(d, off), n = le16(d, off + 2);
                // Attribute bit 0 marks the root, which must appear only at depth 0; bit 1 marks a
                // leaf.
                if ((attr & 1) != (depth == 0 ? 1u : 0u)) fault(where + ": root flag wrong");
                bool leaf = attr & 2;
                if (i && leaf != leaves) fault(where + ": leaves and interior nodes on one level");
                leaves = leaf;
                // Siblings must chain in parent order: the first left link and the last right link
                // are 0xFFFFFFFF.
                if (le32(d, off + 4) != prev_page) fault(where + ": left link wrong");
                uint32_t right = le32(d, off + 8);
                if (right != (i + 1 < level.size() ? level[i + 1] : 0xFFFFFFFFu)) fault(where + ": right link wrong");
                prev_page = off;
                if (!leaf) {
                    // An interior entry is the key plus two 4-byte numbers; with klen 10 each
                    // takes 18 bytes, so at most 27 fit after the 12-byte page header.
                    if (12 + n * uint32_t(klen + 8) > 512 || n == 0) {
                        fault(where + ": bad key count");
                        return out;
                    }
                    for (uint32_t k = 0; k < n; ++k) {
                        size_t e = off + 12 + k * size_t(klen + 8);
                        maxima.emplace_back(d.substr(e, size_t(klen)), be32(d, e + size_t(klen)));
                        below.push_back(be32(d, e + size_t(klen) + 4));
                    }
                    continue;
                }
                // The bit counts must fill the entry bytes exactly and each mask must match its
                // count; e.g. nb 3 with 16, 4 and 4 bits needs masks 0xFFFF, 0xF and 0xF, and klen
                // must stay below 16.
                uint32_t rmask = le32(d, off + 14);
                unsigned dmask = uint8_t(d[off + 18]), tmask = uint8_t(d[off + 19]);
                int rbits = uint8_t(d[off + 20]), dbits = uint8_t(d[off + 21]), tbits = uint8_t(d[off + 22]);
                int nb = uint8_t(d[off + 23]);
                if (rbits + dbits + tbits != nb * 8 || rmask != (rbits >= 32 ? 0xFFFFFFFFu : (1u << rbits) - 1) ||
                    dmask != (1u << dbits) - 1 || tmask != (1u << tbits) - 1 || (1 << dbits) <= klen ||
                    (1 << tbits) <= klen) {
                    fault(where + ": masks and bit counts disagree");
                    return out;
                }
                // Key bytes are packed downward from the page end while the fixed-width entries
                // grow upward from offset 24; pos is the lowest key byte so far.
                int pos = 512, stored = 0;
                std::string prev;
                for (uint32_t k = 0; k < n; ++k) {
                    uint64_t v = 0;
                    // Each entry is nb little-endian bytes, assembled from the highest byte down.
                    for (int b = nb - 1; b >= 0; --b) v = v << 8 | uint8_t(d[off + 24 + k * uint32_t(nb) + uint32_t(b)]);
                    uint32_t rec = uint32_t(v & rmask);
                    int dup = int(v >> rbits & dmask), trail = int(v >> (rbits + dbits) & tmask);
                    // dup counts leading bytes shared with the previous key and trail counts
                    // dropped fill bytes; the first key has nothing to share.
                    if (dup + trail > klen || (k == 0 && dup)) {
                        fault(where + ": bad counts");
                        return out;
                    }
                    int len = klen - dup - trail;
                    pos -= len;
                    stored += len;
                    if (pos < 24 + int(n) * nb) {
                        fault(where + ": keys overrun the entries");
                        return out;
                    }
                    // E.g. klen 10, previous key "SMALL" plus 5 blanks, dup 2, trail 5: len is 3,
                    // and "SM" plus stored "ITH" plus 5 fill bytes gives "SMITH" plus 5 blanks.
                    std::string key = prev.substr(0, size_t(dup)) + d.substr(size_t(off) + size_t(pos), size_t(len)) +
                                      std::string(size_t(trail), fill);
                    out.emplace_back(key, rec);
                    prev = key;
                }
                // Free space is the 488 bytes after the 24-byte leaf header, less key bytes and
                // entry bytes.
                if (le16(d, off + 12) != uint32_t(488 - stored - int(n) * nb)) fault(where + ": free space wrong");
            }
            if (!leaves) {
                // every interior key is the last entry under its child: checked after the leaves
                level_maxima.push_back(std::move(maxima));
                level_children.push_back(below);
            }
            if (leaves) break;
            // The children, in order, become the next level and so fix its expected sibling links.
            level = below;
        }
        // Pairs compare key first, then record, so equal keys pass only with rising record
        // numbers.
        for (size_t i = 1; i < out.size(); ++i)
            if (out[i] <= out[i - 1]) {
                fault(tag + ": entries out of order at " + std::to_string(i));
                break;
            }
        return out;
    }
    std::vector<std::vector<std::pair<std::string, uint32_t>>> level_maxima;
    std::vector<std::vector<uint32_t>> level_children;
};

// The last entry of the subtree under each child, by walking its rightmost path.
std::pair<std::string, uint32_t> last_under(const std::string& d, uint32_t off, int klen, char fill, int depth = 0) {
    // Any bad offset, depth or count yields an empty pair, which then differs from the stored
    // interior key and is reported.
    if (depth > 40 || off % 512 || size_t(off) + 512 > d.size()) return {};
    uint32_t attr = le16(d, off), n = le16(d, off + 2);
    if (n == 0) return {};
    if (!(attr & 2)) {
        size_t e = off + 12 + (n - 1) * size_t(klen + 8);
        return last_under(d, be32(d, e + size_t(klen) + 4), klen, fill, depth + 1);
    }
    // decode the leaf to its last key
    uint32_t rmask = le32(d, off + 14);
    int rbits = uint8_t(d[off + 20]), dbits = uint8_t(d[off + 21]);
    unsigned dmask = uint8_t(d[off + 18]), tmask = uint8_t(d[off + 19]);
    int nb = uint8_t(d[off + 23]);
    int pos = 512;
    std::string prev;
    uint32_t rec = 0;
    for (uint32_t k = 0; k < n; ++k) {
        uint64_t v = 0;
        for (int b = nb - 1; b >= 0; --b) v = v << 8 | uint8_t(d[off + 24 + k * uint32_t(nb) + uint32_t(b)]);
        rec = uint32_t(v & rmask);
        int dup = int(v >> rbits & dmask), trail = int(v >> (rbits + dbits) & tmask);
        if (dup + trail > klen) return {};
        int len = klen - dup - trail;
        pos -= len;
        if (pos < 0) return {};
        prev = prev.substr(0, size_t(dup)) + d.substr(size_t(off) + size_t(pos), size_t(len)) + std::string(size_t(trail), fill);
    }
    return {prev, rec};
}

}  // namespace

// Reads the file whole; an unreadable path gives an empty string and so a size problem.
CdxWalk walk_cdx(const std::string& path, const std::map<std::string, char>& fills) {
    CdxWalk out;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string d = s.str();
    // At least the 1024-byte header plus one 512-byte page, and whole pages only.
    if (d.size() < 1536 || d.size() % 512) {
        out.problems = "file size " + std::to_string(d.size()) + " is not a header and whole pages\n";
        return out;
    }
    Walker w(d);
    if (le16(d, 12) != 10 || uint8_t(d[14]) != 0xE0) w.fault("file header: not a tag directory");
    // The directory root offset is at 0; its keys are 10-byte blank-filled tag names.
    auto dir = w.tree(le32(d, 0), 10, ' ', "directory");
    std::set<uint32_t> headers;
    for (auto& [name0, hdr] : dir) {
        // Trailing blanks are cut; an all-blank name becomes empty, since npos plus 1 wraps to 0.
        std::string name = name0.substr(0, name0.find_last_not_of(' ') + 1);
        if (hdr % 512 || size_t(hdr) + 1024 > d.size()) {
            w.fault(name + ": header outside the file");
            continue;
        }
        // A tag header spans two pages, both counted as used.
        w.used.insert(hdr);
        w.used.insert(hdr + 512);
        headers.insert(hdr);
        auto f = fills.find(name);
        if (f == fills.end()) {
            w.fault("tag " + name + " was not expected");
            continue;
        }
        int klen = int(le16(d, hdr + 12));
        // Cleared per tag so that one tag's interior keys are not checked against another's pages.
        w.level_maxima.clear();
        w.level_children.clear();
        out.tags[name] = w.tree(le32(d, hdr), klen, f->second, name);
        for (size_t lv = 0; lv < w.level_maxima.size(); ++lv)
            for (size_t i = 0; i < w.level_maxima[lv].size(); ++i)
                if (last_under(d, w.level_children[lv][i], klen, f->second) != w.level_maxima[lv][i])
                    w.fault(name + ": an interior key is not the last entry under its child");
        // The descending flag is read at header offset 502, the unique bit from byte 14.
        out.descending[name] = le16(d, hdr + 502) != 0;
        out.unique[name] = uint8_t(d[hdr + 14]) & 1;
        if (out.unique[name]) {
            auto& v = out.tags[name];
            for (size_t i = 1; i < v.size(); ++i)
                if (v[i].first == v[i - 1].first) w.fault(name + ": a unique tag holds a key twice");
        }
    }
    for (auto& [name, fill] : fills)
        if (!out.tags.count(name)) w.fault("tag " + name + " is missing");
    // Every page is a header, a node reached once, or on the free list.
    uint32_t free = le32(d, 4);
    // The guard bounds the loop, and a page already used or seen ends it with a fault.
    for (int guard = 0; free && free != 0xFFFFFFFFu && guard < 1000000; ++guard) {
        if (free % 512 || size_t(free) + 512 > d.size() || !w.used.insert(free).second) {
            w.fault("free list: bad page " + std::to_string(free));
            break;
        }
        free = le32(d, free);
    }
    // Only the first unaccounted page is reported.
    for (uint32_t off = 1024; off < d.size(); off += 512)
        if (!w.used.count(off)) {
            w.fault("page " + std::to_string(off) + " is neither used nor free");
            break;
        }
    out.problems = w.problems.str();
    return out;
}

// Joins the reference folder with the fixture's name; the file is not checked to exist.
std::string cdx_fixture(const std::string& name) {
    return reference_dir() + "/fixtures/cdx/" + name;
}

}  // namespace xbtest
