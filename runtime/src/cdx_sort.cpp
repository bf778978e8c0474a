// Compound index files: sorting the keys of a tag being built in bounded memory.
#include "cdx_internal.h"
#include "fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace xb {

struct CdxSorter::Impl {
    int klen = 0;
    size_t L = 0, E = 0;  // key length, bytes of an entry (key, then record number)
    bool unique = false;
    std::string near;
    size_t per_run = 0;   // entries of a run
    size_t mem = 0;       // the bytes the sorter may hold
    size_t read_bytes = 0;  // a run's read buffer while merging (their sum within mem)
    uint32_t max_rec = 0;
    std::vector<uint8_t> buf;     // the run being gathered
    size_t count = 0;
    std::vector<uint32_t> order;  // the run sorted: entry numbers
    // The sorting's arrays, kept from run to run: memory touched once, not allocated (and
    // faulted in) again for every run.
    struct P {
        uint64_t pre;
        uint32_t i;
    };
    std::vector<P> pv, spare;
    std::vector<uint32_t> cnt;
    std::vector<uint8_t> out;
    int fd = -1;
    uint64_t file_end = 0;
    struct Run {
        uint64_t off, n;
    };
    std::vector<Run> runs;
    bool finished = false;
    // handing out
    size_t pos = 0;  // in order (one run in memory)
    struct Reader {
        uint64_t off = 0, left = 0;  // what is still in the file
        uint8_t* b = nullptr;        // its part of buf
        size_t room = 0;             // entries b holds
        size_t at = 0, n = 0;        // bytes handed out of b, entries in b
        const uint8_t* cur() const { return b + at; }
    };
    std::vector<Reader> rd;
    std::vector<int> heap;
    std::vector<uint8_t> cur, last;
    bool has_last = false;

    const uint8_t* entry(size_t i) const { return buf.data() + i * E; }
    static uint32_t rec_of(const uint8_t* e, size_t L) {
        uint32_t r;
        std::memcpy(&r, e + L, 4);
        return r;
    }
    bool less(const uint8_t* a, const uint8_t* b) const {
        int c = key_cmp(a, b, L);
        return c < 0 || (c == 0 && rec_of(a, L) < rec_of(b, L));
    }

    // Orders pv[lo, hi), entries that share their key bytes before `at`, by the rest of their
    // keys, keeping the order of the entry numbers among equal keys: by the next 8 bytes in
    // stable passes of 16 bits, then each run of equal bytes by the bytes after them (small
    // ranges by comparison).
    void sort_range(size_t lo, size_t hi, size_t at) {
        size_t n = hi - lo;
        if (n < 2 || at >= L) return;
        if (n <= 2048) {
            std::sort(pv.begin() + long(lo), pv.begin() + long(hi), [&](const P& a, const P& b) {
                int c = key_cmp(entry(a.i) + at, entry(b.i) + at, L - at);
                return c ? c < 0 : a.i < b.i;
            });
            return;
        }
        size_t take = std::min<size_t>(8, L - at);
        P* v = pv.data() + lo;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* k = entry(v[i].i) + at;
            uint64_t p = 0;
            for (size_t b = 0; b < 8; ++b) p = (p << 8) | (b < take ? k[b] : 0);
            v[i].pre = p;
        }
        spare.resize(std::max(spare.size(), n));
        P* from = v;
        P* to = spare.data();
        // digits of 16 bits for large ranges, of 8 where the counts would outweigh the range
        const int kBits = n >= (size_t(1) << 16) ? 16 : 8;
        const uint64_t kMask = (uint64_t(1) << kBits) - 1;
        cnt.resize(size_t(1) << kBits);
        for (int shift = 0; shift < 64; shift += kBits) {
            std::fill(cnt.begin(), cnt.begin() + long(kMask + 1), 0);
            for (size_t i = 0; i < n; ++i) ++cnt[(from[i].pre >> shift) & kMask];
            if (cnt[(from[0].pre >> shift) & kMask] == n) continue;  // one digit: in order
            uint32_t pos = 0;
            for (size_t c = 0; c <= kMask; ++c) {
                uint32_t k = cnt[c];
                cnt[c] = pos;
                pos += k;
            }
            for (size_t i = 0; i < n; ++i) to[cnt[(from[i].pre >> shift) & kMask]++] = from[i];
            std::swap(from, to);
        }
        if (from != v) std::copy(from, from + n, v);
        if (at + take >= L) return;
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && v[j].pre == v[i].pre) ++j;
            if (j - i > 1) sort_range(lo + i, lo + j, at + take);
            i = j;
        }
    }

    void sort_run() {
        pv.resize(count);
        for (size_t i = 0; i < count; ++i) pv[i] = {0, uint32_t(i)};
        sort_range(0, count, 0);
        order.resize(count);
        for (size_t i = 0; i < count; ++i) order[i] = pv[i].i;
    }

    void open_temp() {
        static unsigned serial = 0;
        std::string name = "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".keys";
        std::vector<std::string> tries{near + name};
        const char* td = std::getenv("TMPDIR");
        if (td && *td) tries.push_back(std::string(td) + "/xb" + name);
        tries.push_back("/tmp/xb" + name);
        int err = 0;
        for (auto& p : tries) {
            fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::unlink(p.c_str());
                return;
            }
            err = errno;
        }
        io_error(ErrCode::Create, "create error", "sorting keys: " + tries[0], err);
    }

    void spill() {
        sort_run();
        if (fd < 0) open_temp();
        const size_t chunk = std::clamp<size_t>(mem / 8, 16u << 10, 256u << 10);
        out.clear();
        out.reserve(chunk);
        uint64_t at = file_end;
        auto put = [&] {
            if (!pwrite_all(fd, out.data(), out.size(), off_t(at))) io_error(ErrCode::Write, "write error", "sorting keys", errno);
            at += out.size();
            out.clear();
        };
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = entry(order[i]);
            out.insert(out.end(), e, e + E);
            if (out.size() + E > chunk) put();
        }
        if (!out.empty()) put();
        runs.push_back({file_end, count});
        file_end = at;
        count = 0;
    }

    bool fill(Reader& r) {
        if (r.at < r.n * E) return true;
        if (!r.left) return false;
        size_t n = size_t(std::min<uint64_t>(r.left, r.room));
        if (!pread_all(fd, r.b, n * E, off_t(r.off))) io_error(ErrCode::Read, "read error", "sorting keys", errno ? errno : EIO);
        r.off += n * E;
        r.left -= n;
        r.at = 0;
        r.n = n;
        return true;
    }
};

CdxSorter::CdxSorter(int key_len, bool unique, std::string near, size_t mem) : d_(std::make_unique<Impl>()) {
    d_->klen = key_len;
    d_->L = size_t(std::max(1, key_len));
    d_->E = d_->L + 4;
    d_->unique = unique;
    d_->near = std::move(near);
    // an entry, its place in the sort (two arrays of prefixes) and in the sorted order
    d_->mem = mem;
    d_->per_run = std::max<size_t>(1024, mem / (d_->E + 2 * 16 + 4));
}

CdxSorter::~CdxSorter() {
    if (d_ && d_->fd >= 0) ::close(d_->fd);
}

void CdxSorter::add(const uint8_t* key, uint32_t rec) {
    Impl& d = *d_;
    if (d.count == d.per_run) d.spill();
    if (d.buf.size() < (d.count + 1) * d.E) {
        // the run's room reserved once (not touched until used), filled as keys come
        if (d.buf.capacity() < d.per_run * d.E) d.buf.reserve(d.per_run * d.E);
        d.buf.resize(std::min(d.per_run, std::max<size_t>(d.count * 2, 4096)) * d.E);
    }
    uint8_t* e = d.buf.data() + d.count * d.E;
    std::memcpy(e, key, d.L);
    std::memcpy(e + d.L, &rec, 4);
    ++d.count;
    d.max_rec = std::max(d.max_rec, rec);
}

void CdxSorter::finish() {
    Impl& d = *d_;
    if (d.finished) return;
    d.finished = true;
    if (d.runs.empty()) {
        d.sort_run();
        return;
    }
    if (d.count) d.spill();
    std::vector<uint32_t>().swap(d.order);
    std::vector<Impl::P>().swap(d.pv);
    std::vector<Impl::P>().swap(d.spare);
    std::vector<uint32_t>().swap(d.cnt);
    std::vector<uint8_t>().swap(d.out);
    // The merge's read buffers share the budget (64 KB each while they fit, 4 KB at least) and
    // take the room of the runs' buffer, already in memory.
    d.read_bytes = std::clamp<size_t>(d.mem / d.runs.size(), 4u << 10, 64u << 10);
    const size_t room = std::max<size_t>(1, d.read_bytes / d.E);
    d.buf.resize(std::max(d.buf.size(), d.runs.size() * room * d.E));
    d.rd.resize(d.runs.size());
    for (size_t i = 0; i < d.runs.size(); ++i) {
        d.rd[i].b = d.buf.data() + i * room * d.E;
        d.rd[i].room = room;
        d.rd[i].off = d.runs[i].off;
        d.rd[i].left = d.runs[i].n;
        if (d.fill(d.rd[i])) d.heap.push_back(int(i));
    }
    auto greater = [&d](int a, int b) { return d.less(d.rd[size_t(b)].cur(), d.rd[size_t(a)].cur()); };
    std::make_heap(d.heap.begin(), d.heap.end(), greater);
}

size_t CdxSorter::runs() const { return d_->runs.size(); }
int CdxSorter::key_len() const { return d_->klen; }
uint32_t CdxSorter::max_rec() const { return d_->max_rec; }

bool CdxSorter::next(const uint8_t*& key, uint32_t& rec) {
    Impl& d = *d_;
    if (!d.finished) finish();
    for (;;) {
        const uint8_t* e;
        if (d.runs.empty()) {
            if (d.pos >= d.order.size()) return false;
            e = d.entry(d.order[d.pos++]);
        } else {
            if (d.heap.empty()) return false;
            auto greater = [&d](int a, int b) { return d.less(d.rd[size_t(b)].cur(), d.rd[size_t(a)].cur()); };
            std::pop_heap(d.heap.begin(), d.heap.end(), greater);
            Impl::Reader& r = d.rd[size_t(d.heap.back())];
            d.cur.assign(r.cur(), r.cur() + d.E);
            r.at += d.E;
            if (d.fill(r)) std::push_heap(d.heap.begin(), d.heap.end(), greater);
            else d.heap.pop_back();
            e = d.cur.data();
        }
        if (d.unique) {
            if (d.has_last && std::memcmp(d.last.data(), e, d.L) == 0) continue;
            d.last.assign(e, e + d.L);
            d.has_last = true;
        }
        key = e;
        rec = Impl::rec_of(e, d.L);
        return true;
    }
}

}  // namespace xb
