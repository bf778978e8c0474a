// Compound index files in shared use: the index lock, catching up with other processes'
// changes, the change record in the file header, and the bracket of a change (begin_write,
// end_write, abort_write).
#include "cdx_internal.h"
#include "fd_io.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "xb/dbf.h"

namespace xb {

namespace {

// The change record in the file header's reserved bytes (this runtime's; other engines write
// them 0 and never read them):
//   20 4  signature "XBJ1"
//   24 4  flags: 1 = a change of a shared user is being written (the mark of a change)
//   28 4  from: the counter from which every change is listed
//   32 4  to: the counter after the last change listed
//   36 2  number of pages listed
//   38 2  0
//   40 4n the pages written by the changes from `from` to `to` (offsets), change after change
//         in order; the first page of each change carries 1 in its lowest bit (page offsets
//         are multiples of 512).  Each change moves the counter by 2, so the k-th change of the
//         list is the one from `from` + 2k: a reader that last looked at counter s checks only
//         the pages from change (s - from) / 2 on.
// Decisions: a page written by several changes is listed once per change, so that a reader
// skips whole changes; when the list is full the oldest changes leave it (`from` moves on).
// A record without the change marks (a runtime that listed every page once) is still read,
// as a list of every page since `from`; a runtime of that kind takes a marked entry for no page
// offset and checks all its pages instead.
constexpr uint32_t kJrSig = 20, kJrFlags = 24, kJrFrom = 28, kJrTo = 32, kJrCount = 36, kJrPages = 40;
constexpr size_t kJrMax = (500 - kJrPages) / 4;
constexpr uint8_t kJrSignature[4] = {'X', 'B', 'J', '1'};

// True when a record's list carries a change mark for each of its changes from `from` to `to`.
bool marked_record(const std::vector<uint32_t>& pages, uint32_t from, uint32_t to) {
    if (pages.empty() || !(pages[0] & 1) || (to - from) % 2) return false;
    size_t changes = 0;
    for (uint32_t v : pages) {
        if (v % PAGE > 1) return false;
        changes += v & 1;
    }
    return changes == (to - from) / 2;
}

}  // namespace

// ---- the change record in the file header ----------------------------------------------------------------
//
// In shared use a change marks itself in the file header (flag 1 at byte 24, written with the
// odd counter before anything else of the change) and, when its pages are written, lists them
// there beside the counter it ends with.  A reader whose last counter lies within the record's
// range checks only the pages listed (a catch-up that costs what changed); any other reader
// (the record overflowed, a change of an exclusive user or of another engine moved the counter)
// checks every page it holds.  A writer killed in the middle leaves the flag: the next process
// that opens the file, takes its lock or meets the odd counter builds the tags anew.

const uint8_t* CdxFile::head() { return head_map_ ? head_map_ : raw(0); }

bool CdxFile::header_marked() {
    const uint8_t* h = head();
    return std::memcmp(h + kJrSig, kJrSignature, 4) == 0 && (le32(h + kJrFlags) & 1);
}

// The record as the header holds it (under the lock: nobody else writes it).
void CdxFile::read_journal() {
    const uint8_t* h = head();
    jr_pages_.clear();
    jr_valid_ = std::memcmp(h + kJrSig, kJrSignature, 4) == 0 && !(le32(h + kJrFlags) & 1) &&
                le16(h + kJrCount) <= kJrMax;
    if (!jr_valid_) return;
    jr_from_ = le32(h + kJrFrom);
    jr_to_ = le32(h + kJrTo);
    for (size_t i = 0, n = le16(h + kJrCount); i < n; ++i) jr_pages_.push_back(le32(h + kJrPages + 4 * i));
}

// Bytes 8..39 of the header: the counter, the directory's own fields as they are, the signature,
// the flag and the record's range (as read at the start of the change, or none).
void CdxFile::write_head_state(uint32_t counter, bool mark) {
    uint8_t b[32];
    std::memcpy(b, head() + 8, 32);
    put32(b, counter);
    std::memcpy(b + (kJrSig - 8), kJrSignature, 4);
    put32(b + (kJrFlags - 8), mark ? 1 : 0);
    put32(b + (kJrFrom - 8), jr_valid_ ? jr_from_ : 0);
    put32(b + (kJrTo - 8), jr_valid_ ? jr_to_ : 0);
    put16(b + (kJrCount - 8), jr_valid_ ? uint32_t(jr_pages_.size()) : 0);
    put16(b + (kJrCount - 6), 0);
    bool was = recording_;
    recording_ = false;
    try {
        write_at(8, b, sizeof b);
    } catch (...) {
        recording_ = was;
        throw;
    }
    recording_ = was;
}

// The flag of the change record cleared alone (a rebuild in exclusive use).
void CdxFile::clear_header_mark() {
    uint8_t z[4] = {0, 0, 0, 0};
    write_at(kJrFlags, z, 4);
}

void CdxFile::note_written(uint32_t off, size_t n) {
    if (written_overflow_) return;
    for (uint32_t page = off / PAGE * PAGE; page < off + n; page += PAGE) {
        if (std::find(written_.begin(), written_.end(), page) != written_.end()) continue;
        if (written_.size() >= kJrMax) {
            written_overflow_ = true;
            return;
        }
        written_.push_back(page);
    }
}

// A catch-up by the record (counter c, even): the pages listed are checked against the file when
// next used, the others stay as they are.  False when the record does not cover every change
// since this process last looked.
bool CdxFile::catch_up_listed(uint32_t c) {
    if (!head_map_ || (c & 1) || (seen_counter_ & 1) || full_sync_) return false;
    uint8_t j[kJrPages + 4 * kJrMax];
    std::memcpy(j, head_map_, sizeof j);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (counter() != c) return false;  // a change began meanwhile
    if (std::memcmp(j + kJrSig, kJrSignature, 4) != 0 || (le32(j + kJrFlags) & 1)) return false;
    uint32_t from = le32(j + kJrFrom), to = le32(j + kJrTo);
    size_t n = le16(j + kJrCount);
    if (to != c || n > kJrMax || uint32_t(seen_counter_ - from) > uint32_t(to - from)) return false;
    // With the change marks: from the first change this process has not seen on.
    size_t start = 0;
    bool marked = n && (le32(j + kJrPages) & 1);
    if (marked) {
        size_t changes = 0, skip = (seen_counter_ - from) / 2;
        for (size_t i = 0; i < n; ++i) {
            uint32_t v = le32(j + kJrPages + 4 * i);
            if (v % PAGE > 1) return false;
            if (v & 1) {
                if (changes == skip) start = i;
                ++changes;
            }
        }
        if ((to - from) % 2 || changes != (to - from) / 2) return false;  // not this kind of record
        if (skip == changes) start = n;
    }
    for (size_t i = start; i < n; ++i) {
        uint32_t off = le32(j + kJrPages + 4 * i);
        if (marked) off &= ~1u;
        if (off % PAGE) return false;
        if (uint64_t(off) + PAGE > size_) size_ = uint64_t(off) + PAGE;  // the file holds it
        if (RawPage* p = find_page(off)) p->gen = 0;  // read again when next used
        for (auto& t : trees_)
            if (t->header / PAGE * PAGE == off) t->root_gen = 0;  // its root is read again
    }
    return true;
}

// ---- shared use --------------------------------------------------------------------------------------------

bool CdxFile::lock_index() {
    struct flock fl = index_lock(F_WRLCK);
    for (int i = 0; i < 400; ++i) {
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) io_error(ErrCode::Lock, "lock error", path_, errno);
        ::usleep(i < 20 ? 200 : 5000);
    }
    return false;
}

void CdxFile::unlock_index() {
    struct flock fl = index_lock(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

// Catches up with the file when another process changed it: the pages decoded for changes go,
// the raw pages stay but are each checked against the file when next used (read again; decoded
// again only when they differ), the roots and the free list are read again.
void CdxFile::sync_read() {
    uint32_t c = counter();
    if ((c & 1) && c != stale_odd_) {
        // A change is being written: wait for it, unless nobody holds the lock (a writer died;
        // its odd counter is then taken as it stands).
        for (int i = 0; (c & 1) && i < 20000; ++i) {
            if (i == 0 || i > 200) {  // first: is anyone writing at all?
                struct flock fl = index_lock(F_WRLCK);
                if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK) {
                    stale_odd_ = c;
                    dead_writer_ = true;
                    break;
                }
                if (i) ::usleep(100);
            } else {
                sched_yield();
            }
            c = counter();
        }
    }
    if (c == seen_counter_ && !full_sync_) return;
    bool listed = catch_up_listed(c);
    seen_counter_ = c;
    full_sync_ = false;
    dirty_.clear();
    nodes_.clear();
    node_count_ = 0;
    ++epoch_;
    if (!listed) {
        ++gen_;
        refresh_size();
    }
    end_ = uint32_t(std::min<uint64_t>((size_ + PAGE - 1) / PAGE * PAGE, 0xFFFFFE00ull));
    // The file header from the shared map of its page when there is one (no read); a tag's
    // root is read again when the tag is next used (tree()).
    const uint8_t* h = head_map_ ? head_map_ : raw(0);
    uint32_t fh = le32(h + 4);
    free_head_ = fh == NONE ? 0 : fh;
    trees_[0]->root = le32(h);
    trees_[0]->root_gen = gen_;
    for (auto& t : trees_) t->root_dirty = false;
    owners_ready_ = false;
}

bool CdxFile::begin_write() {
    if (!writable_) throw Error(ErrCode::Readonly, "index is read-only", path_);
    if (writing_++) return true;
    bool dead = false, head_written = false;
    if (shared_ && !lock_index()) {
        --writing_;
        return false;
    }
    try {
        if (shared_) {
            // Under the lock nothing changes but by this process: catch up, mark the change in
            // the header (with the odd counter, before anything else is written), mend what a
            // writer that died left (its mark is still there), check the trees.
            uint32_t before = seen_counter_;
            sync_read();
            // The file's size as this process left it unless another process changed it.
            if (seen_counter_ != before || (before & 1)) refresh_size();
            end_ = uint32_t((size_ + PAGE - 1) / PAGE * PAGE);
            dead = header_marked() || (repair_due_ && mark_exists());
            repair_due_ = false;
            read_journal();
            txn_base_ = (seen_counter_ + 1) & ~1u;
            written_.clear();
            written_overflow_ = false;
            std::memcpy(head_before_, head() + 8, sizeof head_before_);
            write_head_state(txn_base_ + 1, true);
            head_written = true;
            seen_counter_ = txn_base_ + 1;
            recording_ = true;
            if (dead) repair_now();
            ensure_owners();  // the trees are checked before a change (read again after others')
        } else {
            if (!marked_ && (mark_exists() || header_marked())) repair_now();
            ensure_owners();  // once per writer: the trees are checked before a change
            make_mark();      // until flush has written the pages
        }
    } catch (...) {
        --writing_;
        if (shared_) {
            recording_ = false;
            if (head_written) {
                try {
                    if (dead)
                        write_head_state(txn_base_, true);  // a repair that failed keeps the mark
                    else
                        write_at(8, head_before_, sizeof head_before_);  // as it was
                } catch (...) {
                }
                seen_counter_ = txn_base_;
                full_sync_ = true;
            }
            unlock_index();
        }
        deliver_notices();
        throw;
    }
    undo_ = std::make_unique<Undo>();
    ++txn_;
    undo_->free_head = free_head_;
    undo_->end = end_;
    undo_->header_dirty = header_dirty_;
    for (auto& t : trees_) undo_->roots.emplace_back(t->root, t->root_dirty);
    undo_->owners_ready = owners_ready_;
    ++g_writes_under_way;
    return true;
}

void CdxFile::end_write() {
    if (writing_ <= 0 || --writing_) return;
    --g_writes_under_way;
    undo_.reset();
    if (!shared_) {
        deliver_notices();
        return;
    }
    std::exception_ptr err;
    bool any = header_dirty_;
    try {
        if (write_dirty()) any = true;
        write_free_head();
    } catch (...) {
        err = std::current_exception();
        any = true;
    }
    recording_ = false;
    // Nothing changed: the counter goes back, so that nobody drops a cache for it.
    uint32_t done = any ? txn_base_ + 2 : txn_base_;
    if (!err && any) {
        // The pages of this change join the record when it went up to this change and they
        // fit; else the record starts anew with them (or lists nothing, when there are too
        // many: every reader then checks all its pages).  Written while the counter is still
        // odd, so that a reader that sees the new counter sees the whole list.
        std::vector<uint32_t> list;
        uint32_t from = txn_base_;
        if (!written_overflow_) {
            list = written_;
            if (list.empty()) list.push_back(0);  // a change lists at least one page (its mark)
            list[0] |= 1;
            if (jr_valid_ && jr_to_ == txn_base_ && marked_record(jr_pages_, jr_from_, jr_to_)) {
                // The oldest changes leave the list until this one fits.
                size_t keep = 0;
                uint32_t keep_from = jr_from_;
                while (keep < jr_pages_.size() && jr_pages_.size() - keep + list.size() > kJrMax) {
                    ++keep;
                    while (keep < jr_pages_.size() && !(jr_pages_[keep] & 1)) ++keep;
                    keep_from += 2;
                }
                std::vector<uint32_t> all(jr_pages_.begin() + long(keep), jr_pages_.end());
                all.insert(all.end(), list.begin(), list.end());
                if (all.size() <= kJrMax) {
                    list.swap(all);
                    from = keep_from;
                }
            }
        } else {
            from = done;
        }
        std::vector<uint8_t> b(kJrPages - kJrFrom + 4 * list.size(), 0);
        put32(&b[0], from);
        put32(&b[4], done);
        put16(&b[8], uint32_t(list.size()));
        for (size_t i = 0; i < list.size(); ++i) put32(&b[kJrPages - kJrFrom + 4 * i], list[i]);
        try {
            write_at(kJrFrom, b.data(), b.size());
            jr_valid_ = true;
            jr_from_ = from;
            jr_to_ = done;
            jr_pages_.swap(list);
        } catch (...) {
            err = std::current_exception();
        }
    }
    // Pages that could not all be written keep the mark: the next writer builds the tags anew.
    try {
        write_head_state(done, bool(err));
    } catch (...) {
        if (!err) err = std::current_exception();
    }
    seen_counter_ = done;
    if (err) {
        // This process's pages go too (they hold the change that failed).
        dirty_.clear();
        nodes_.clear();
        node_count_ = 0;
        drop_pages();
        full_sync_ = true;  // the roots and the free list are read again
        ++epoch_;
    }
    unlock_index();
    deliver_notices();
    if (err) std::rethrow_exception(err);
    // The pages decoded for the change are clean now: the cache is kept within its bound here
    // too, not only before look-ups (a run of appends does no look-up).
    trim_cache();
}

void CdxFile::abort_write() {
    if (writing_ <= 0) return;
    writing_ = 0;
    --g_writes_under_way;
    rollback();
    if (!shared_) {
        if (!pending()) remove_mark();
        deliver_notices();
        return;
    }
    recording_ = false;
    bool repaired = !written_.empty() || written_overflow_;  // a rebuild before the change
    try {
        // Nothing of the change was written: the header as it was (after a rebuild, the counter
        // moves on).
        if (repaired)
            write_head_state(txn_base_ + 2, false);
        else
            write_at(8, head_before_, sizeof head_before_);
    } catch (...) {
    }
    seen_counter_ = repaired ? txn_base_ + 2 : txn_base_;
    unlock_index();
    deliver_notices();
}

}  // namespace xb
