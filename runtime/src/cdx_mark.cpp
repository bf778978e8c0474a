// Compound index files: writers that died.  The mark of a change under way (the mark file beside
// the index in exclusive use, the flag of the change record in shared use), the rebuild of every
// tag by the next process that finds it, and the notices that say so.
#include "cdx_internal.h"
#include "fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "xb/dbf.h"

namespace xb {

long g_exit_at_write = 0;

void exit_at_write(long k) { g_exit_at_write = k; }

namespace {
std::vector<std::string>& notices() {
    static std::vector<std::string> n;
    return n;
}
struct PendingNotice {
    std::string path, text;
};
std::vector<PendingNotice>& pending_notices() {
    static std::vector<PendingNotice> n;
    return n;
}
NoticeHook& notice_hook() {
    static NoticeHook h;
    return h;
}
}  // namespace

void index_notice(const std::string& path, const std::string& text) {
    notices().push_back(text);
    pending_notices().push_back({path, text});
}

const std::vector<std::string>& index_notices() { return notices(); }

NoticeHook set_notice_hook(NoticeHook hook) {
    NoticeHook old = std::move(notice_hook());
    notice_hook() = std::move(hook);
    return old;
}

// Decisions: a notice is handed on only when the operation that made it has let go of the index
// lock, so that a program that shows it and waits for a key keeps no other process waiting.
int g_writes_under_way = 0;

void deliver_notices() {
    if (g_writes_under_way > 0) return;
    while (!pending_notices().empty()) {
        std::vector<PendingNotice> list;
        list.swap(pending_notices());
        for (const PendingNotice& n : list) {
            if (notice_hook()) {
                try {
                    notice_hook()(n.path, n.text);
                } catch (...) {
                }
            } else if (!::isatty(2)) {
                std::fprintf(stderr, "%s\n", n.text.c_str());
            }
        }
    }
}

// ---- writers that died -------------------------------------------------------------------------------------

std::string CdxFile::mark_path(const std::string& index_path) { return index_path + ".intent"; }

bool CdxFile::mark_exists() const { return ::access(mark_path(path_).c_str(), F_OK) == 0; }

// Written before the first write of a change (to the table or the index), removed when the
// change's pages are all written.
void CdxFile::make_mark() {
    if (marked_ || scratch_) return;
    std::string m = mark_path(path_);
    int fd = ::open(m.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) io_error(ErrCode::Write, "write error", m, errno);
    // The mark names its index by the name it has beside it, whatever path it was opened by.
    std::string name = path_.substr(path_.rfind('/') + 1);
    std::string text = "index " + name + " is being changed by process " +
                       std::to_string(::getpid()) +
                       "; its tags are built anew when this file is found\n";
    bool ok = pwrite_all(fd, text.data(), text.size(), 0);
    int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(m.c_str());
        io_error(ErrCode::Write, "write error", m, err);
    }
    marked_ = true;
}

void CdxFile::remove_mark() {
    if (!marked_) return;
    ::unlink(mark_path(path_).c_str());
    marked_ = false;
}

void CdxFile::set_repair(std::function<std::unique_ptr<CdxKeySource>(int tag)> keys_of) { repair_ = std::move(keys_of); }

void CdxFile::stopped_writer(bool file_mark) const {
    damaged(file_mark ? "a writer stopped in the middle of a change (" + mark_path(path_) +
                            " is there); the tags are built anew when the index is opened for writing"
                      : std::string("a writer stopped in the middle of a change (its mark is in the header); the "
                                    "tags are built anew when the index is opened for writing"));
}

bool CdxFile::recover() {
    if (marked_) return false;
    bool file_mark = mark_exists();
    if (!file_mark && !header_marked()) return false;
    if (shared_) {
        // A writer that holds the lock is alive and removes its own mark; one that dies is
        // found at the next lock or look-up.
        struct flock fl = index_lock(F_WRLCK);
        if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return false;
    }
    if (!writable_) stopped_writer(file_mark);
    repair_due_ = file_mark;
    size_t before = index_notices().size();
    if (!begin_write()) return false;
    try {
        if (shared_) {
            end_write();
        } else {
            end_write();
            flush();
        }
    } catch (...) {
        abort_write();
        deliver_notices();
        throw;
    }
    deliver_notices();
    return index_notices().size() > before;
}

// Every tag built anew from the table (a writer died in the middle of a change): the new trees
// go after the end of the file, then the roots; every page no tree uses goes on the free list.
// Runs under the index lock (shared use) before this process changes or reads anything.
void CdxFile::repair_now() {
    if (!repair_)
        damaged("a writer stopped in the middle of a change; REINDEX mends the index");
    dirty_.clear();
    nodes_.clear();
    node_count_ = 0;
    drop_pages();
    refresh_size();
    end_ = uint32_t((size_ + PAGE - 1) / PAGE * PAGE);
    ++writing_;
    try {
        for (size_t i = 0; i < tags_.size(); ++i) {
            Tree& t = *trees_[i + 1];
            std::unique_ptr<CdxKeySource> k = repair_(int(i));
            if (!k) damaged("tag " + t.name + ": no keys to build it from");
            if (k->key_len() && k->key_len() != t.klen)
                damaged("tag " + t.name + ": the key is " + std::to_string(k->key_len()) + " bytes long, the tag " + std::to_string(t.klen));
            uint32_t root = write_tree(t, *k, end_);
            t.root = root;
            t.root_gen = gen_;
            t.root_dirty = true;
        }
        write_dirty();
        free_unused_pages();
        write_free_head();
    } catch (...) {
        --writing_;
        throw;
    }
    --writing_;
    ++epoch_;
    // The mark goes: this process marks its own change anew (in shared use the header's mark
    // is cleared when the change under way ends).
    if (!shared_ && header_marked()) clear_header_mark();
    if (!shared_) sync();  // the new trees durable before the mark file goes
    ::unlink(mark_path(path_).c_str());
    marked_ = false;
    header_dirty_ = true;
    index_notice(path_, "index " + path_ + ": a writer stopped in the middle of a change; its tags were built anew from the table");
}

}  // namespace xb
