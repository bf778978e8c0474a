// Durable files: syncing what was written, renames that survive a power cut, and the owner's lock
// of temporary and work files.
//
// Every path here is a host path (already through host_path).
//
// Owner's lock: a process that makes a file for a while (a work table, a work copy, a ".tmp"
// beside a file it replaces) holds an open-file-description write lock on byte LOCK_BASE of it
// (xb/dbf.h): the same "open byte" that every user of a table holds while it has the table open.
// The lock ends with the descriptor or with the process, however it ends, so a file whose byte
// nobody holds is a leftover of a process that is gone and may be removed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xb {

// fdatasync of an open file, retried on EINTR; false on error (errno kept).
bool sync_fd(int fd);
// Writes the bytes at the end of the file open as `fd` as one piece: 0 when all went in; else
// (a full disk, a file-size limit, another write error) the errno value, and what went in is cut
// away again, so that nothing of the piece stays and the next one starts where it began (*kept:
// the bytes that stayed, 0 unless the cut itself failed).  With `sync`, the piece is synced
// too, and one whose sync fails (a file share may tell of a full disk only then) is cut away
// likewise.  The caller keeps other writers out meanwhile (the append lock of a shared file, the
// semaphore of a journal).
int append_piece(int fd, std::string_view bytes, size_t* kept = nullptr, bool sync = false);
// fsync of a folder, so that a create, rename or unlink in it outlives a power cut.
bool sync_dir(std::string_view host_dir);
// fsync of the folder holding a path.
bool sync_parent(std::string_view host_path);
// rename(from, to), then the folder (both folders when they differ) synced.  0, or the errno
// value of the failed step (the rename done and only the sync failed also reports the error).
int durable_rename(std::string_view from_host, std::string_view to_host);

// rename(from, to) that never replaces a file: EEXIST when `to` exists (nothing is moved).  Where
// the file system has no such rename (renameat2 with RENAME_NOREPLACE refused: NFS), a second
// link under the new name and the unlink of the old one do it (a stop between them leaves the
// one file under both names).  Where it has neither that rename nor links (some FUSE file
// systems and shares: renameat2's flags refused with EINVAL, link with EPERM or ENOTSUP), the
// name is looked at just before a plain rename: that is the one window left, a file saved under
// the name in the instant between the look and the rename is replaced.  Then the folder (both
// folders when they differ) synced.  0, or the errno value of the failed step.
int durable_rename_new(std::string_view from_host, std::string_view to_host);
// The same rename without the folder sync (a caller that syncs the folder once for several).
int rename_new(std::string_view from_host, std::string_view to_host);

// ---- the identity of a file and the placement of a new one
//
// The identity of what lies under a name, the same seen from every station and path whatever
// the file's device, inode or times: "<size>:<hash>" for a plain file (its size in bytes and a
// 64-bit FNV-1a hash of its content, 16 hex digits), kNoFileIdentity for no file under the name,
// kOtherIdentity for a folder or anything else that is no plain file; "" when the file cannot be
// read (an identity equal to none).
inline constexpr const char* kNoFileIdentity = "brak";
inline constexpr const char* kOtherIdentity = "inny";
std::string file_identity(std::string_view host_path);
// Whether two identities name the same file ("" names none).
bool same_identity(std::string_view a, std::string_view b);

// The k-th name of its own beside a target (k = 1, 2, ...; a host path), for a file that came
// out from under the target's name and cannot go back under it.  An empty function: the
// runtime's own_beside_name.
using OwnNames = std::function<std::string(int k)>;
// "<folder>/DRA_<k>.XML" for "<folder>/DRA.XML" (the extension is what follows the last dot of
// the file's name; none: "<name>_<k>").
std::string own_beside_name(std::string_view target_host, int k);
// Puts a file under the first free name of a numbered series: for k = first .. last, the name
// name_of(k) (a host path; "" ends the series) is skipped where something lies under it, else
// `take` puts the file there (a rename or a write that never replaces: 0, EEXIST when the name
// was taken meanwhile, or another errno value, which ends the search).  0 with `taken` the name,
// or the last errno value (EEXIST when every name was taken).
int to_first_free_name(int first, int last, const std::function<std::string(int k)>& name_of,
                       const std::function<int(const std::string& name)>& take,
                       std::string* taken = nullptr);

// How a placement ended.
struct Placement {
    // 0: the staged file is under the target name; EEXIST: another file is under the name and
    // stays there, the staged file is still under its staged name; else the errno value of the
    // step that failed.
    int err = 0;
    // The file `expected` was under the name and is replaced (and removed).
    bool replaced = false;
    // A file that came out from under the name and could not go back under it (the name taken
    // meanwhile by yet another file, or it could not be given back) lies beside the target
    // under a name of its own now, this one (a host path): the caller tells the user.
    std::string aside;
    // err != 0 and such a file could not be moved beside the target either: it lies under the
    // staged name now (the staged file under the target, or, without the exchange, under its
    // side name) and must not be removed by the caller.
    bool displaced = false;
};
// Puts a whole staged file (synced by the caller) under the name `target`, replacing only the
// file whose identity is `expected` ("" or kNoFileIdentity: no file may be replaced), so that a
// file that appears under the name at any moment is never replaced:
//  - the name is looked at; anything but the expected file there (no file included): the
//    rename that never replaces a file (rename_new), EEXIST when the name is taken;
//  - the expected file there: the two names are exchanged in one step (renameat2 with
//    RENAME_EXCHANGE) and what came out from under the name is looked at: the expected file is
//    removed; any other goes back under its name by a second exchange (EEXIST).  The name freed
//    between the look and the exchange: the rename that never replaces a file.  What the second
//    exchange cannot give back (the name freed or taken again meanwhile) goes back by the rename
//    that never replaces, else beside the target under a name of its own (`own`; aside);
//  - where the file system cannot exchange two names (EINVAL: shares, exFAT, FUSE), the same by
//    renames that never replace, one name at a time: the staged file moves to its side name
//    (placement_side_name, owner-locked still when the caller holds it), what is under the name
//    moves to the staged name and is looked at there: the expected file stays set aside while
//    the staged file takes the freed name, and is then removed; any other goes back under its
//    name.  A file that takes the freed name in between stays: the staged file goes back under
//    its staged name (EEXIST) and the file set aside, which cannot go back, goes beside the
//    target under a name of its own (aside).  So no file is replaced here either, except where
//    rename_new itself has its window (no rename without replacing and no links).
// Neither folder is synced (the caller syncs the folder once for several).  A stop within a
// placement leaves each file whole under one of three names: the file that came out under the
// staged name, the staged file under the target, its staged name or its side name (an
// owner-locked temporary name that a sweep takes once its owner is gone).  A caller that keeps a
// list of its placements settles it by the identities: the staged file back from its side name
// while the staged name is free, what came out back under its name while that is free, else
// beside it, and the expected file, once the staged file is under the name, removed.
Placement place_file(std::string_view staged_host, std::string_view target_host,
                     std::string_view expected, const OwnNames& own = {});
// The side name of a staged file during a placement without the exchange: "<target>.0<n>.tmp"
// for a writer's "<target>.<n>.tmp" (of no process, as a process number has no leading zero, and
// still a writer's temporary name of the target: the sweeps take it once its owner is gone, see
// OwnedTempFile::temp_target), "<staged>.0.tmp" for any other.
std::string placement_side_name(std::string_view staged_host);
// Exchanges the files under two names in one step (renameat2 with RENAME_EXCHANGE): 0, or the
// errno value (ENOENT when either name is free, EINVAL where the file system cannot).
int exchange_names(std::string_view a_host, std::string_view b_host);
// The points of a placement where a test may act (set_placement_hook): after the look at the
// name, before the rename or the exchange; after the exchange (or, without the exchange, after
// the staged file took the name), before the look at what came out; without the exchange, after
// the staged file moved to its side name (SetAside) and after the expected file was taken out
// from under the name and looked at, before the staged file takes the freed name (Freed).
enum class PlacementPoint { Looked, Exchanged, SetAside, Freed };
// For tests: a function run at those points with the target's host path (an empty function: none).
void set_placement_hook(std::function<void(PlacementPoint, const std::string& target_host)> hook);

// ---- what the writers leave: the one rule of every sweep
//
// A temporary file of this system's writers is named "<target>.<pid>.tmp" (OwnedTempFile, the
// writers' own staged files), or, while a placement without the exchange has it set aside,
// "<target>.0<pid>.tmp" (placement_side_name): ".tmp" in small letters, <pid> a number a process
// can have (is_process_number).  Every sweep takes only such names of the files it looks
// after (OwnedTempFile::is_temp_name) and only those whose owner's lock nobody holds
// (remove_orphan, remove_orphans).  Anything else is a clerk's and stays: "ZAKLAD.DBF.123.TMP",
// "ZAKLAD.DBF.9999999999.tmp", "RCA.XML.20240315.TMP", "DRA.XML.2024a.tmp", "X.0.tmp".
//
// Whether the digits are a number a process can have: no leading zero, 1 to the limit of any
// machine that may share the folder (the kernel's ceiling, 4194304, or this system's
// /proc/sys/kernel/pid_max where it is higher).
bool is_process_number(std::string_view digits);

// A check that nobody holds a file and the removal of its name cannot be one step: a writer that
// made its file under the name in between (open with O_EXCL, then its lock) would lose it.  So
// the two sides keep to this, and no save fails because another process swept at that moment:
//  - a sweep removes a file only while it holds the file's owner's lock itself, and only while
//    the name still leads to the very file it locked (remove_orphan);
//  - a writer, once it holds the lock of the file it made, looks whether its name still leads
//    to that file, and otherwise makes a new one (create_owned); it removes its own file only
//    while it holds the lock (OwnedTempFile::discard).
// A leftover that this process may not write is held by a read lock on the owner's byte for its
// removal (no writer's lock shares it either).

// Takes the owner's lock on an open file (non-blocking); false when another open description
// holds a lock there (errno EAGAIN/EACCES) or the call fails.
bool take_owner_lock(int fd);
// The writer's side of the rule for a file it has just made or opened under a name: takes the
// file's owner's lock and looks whether the name still leads to that very file.  False when the
// lock is another's (errno EAGAIN/EACCES: a sweep holds it) or the name leads elsewhere (errno
// ENOENT: swept meanwhile); the caller then makes its file anew, and never removes the name
// without the lock.
bool take_owner_lock_of(int fd, std::string_view host_path);
// True when some open description (of any process, this one included) holds a lock on the
// file's owner byte, and also when the file cannot be opened or checked (nothing is removed on a
// doubt).  False only for a file that exists and nobody holds.  A look only: a sweep removes by
// remove_orphan.
bool has_owner(std::string_view host_path);
// A sweep's own reason to leave a file that nobody owns, asked with the file held (its owner's
// lock taken, the name still leading to it) just before the removal: true keeps the file.  What
// the caller knows of the file's maker (a live process whose name it bears) is thus looked at
// after any lock of a writer that came meanwhile.
using KeepOrphan = std::function<bool(std::string_view host_path)>;
// Removes the plain file under a name when nobody owns it, by the rule above: its owner's lock
// taken by this call, the name unlinked while it still leads to the file locked (and `keep`
// does not keep it), the lock let go after.  True when it was removed; false when it is owned,
// kept, gone, replaced meanwhile, not a plain file, or cannot be opened.  The folder is not
// synced.
bool remove_orphan(std::string_view host_path, const KeepOrphan& keep = {});
// Removes the plain files of a folder whose names match and which nobody owns (remove_orphan,
// with `keep`); returns the names removed (in the order met), the folder synced when any was.
// A folder that cannot be read removes nothing.
std::vector<std::string> remove_orphans(std::string_view host_dir,
                                        const std::function<bool(std::string_view name)>& match,
                                        const KeepOrphan& keep = {});
// The writer's side of the rule as the one loop of every writer that makes a file (or opens one
// it takes over) under a name and holds it: `make` makes it and sets `path` to its name (its
// descriptor; or -1 with errno, which ends the loop; or kMakeAgain: nothing made this time, the
// next attempt follows), then the file's owner's lock is taken with the look at that name
// (take_owner_lock_of).  A file a sweep took in between (the lock another's, or the name
// leading elsewhere) is let go (`drop`, else closed), its name untouched, and made again; up to
// `tries` attempts, `make` called with the attempt's number (0, 1, ...).  The descriptor that
// holds the lock, or -1 with errno (make's own error, a lock that failed otherwise, EEXIST when
// no attempt was left).
inline constexpr int kMakeAgain = -2;
int make_and_hold(int tries, const std::function<int(int attempt, std::string& path)>& make,
                  const std::function<void(int fd)>& drop = {});
// Makes a new file under a name (open with O_EXCL, `mode`) and takes its owner's lock, by the
// rule above: a leftover under the name that nobody owns is removed first (remove_orphan); a
// file a sweep took between the making and the lock is made anew; a file another holds under
// the name is waited for a moment (a sweep removing it holds it that long).  The descriptor
// (read and write), or -1 with errno (EEXIST: the name stays held by another).
int create_owned(std::string_view host_path, mode_t mode);

// A temporary file beside the file it will replace: "<target>.<pid>.tmp", created anew by
// create_owned (a leftover of that name whose owner is gone is removed first), owner-locked
// while it lives, with the target's permissions.  commit() syncs its data, closes it and renames
// it over the target (durable_rename); the destructor removes it when it was not committed.
// Errors of the constructor raise std::system_error.
class OwnedTempFile {
public:
    explicit OwnedTempFile(std::string target_host);
    ~OwnedTempFile();
    OwnedTempFile(const OwnedTempFile&) = delete;
    OwnedTempFile& operator=(const OwnedTempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    // Writes all bytes at the file's position; false on error (errno kept).
    bool write(std::string_view bytes);
    // Sync, close, rename over the target: 0 once the file is in place, or the errno value of
    // the failed step before that (the temporary file is removed then).  The rename done, the
    // file is the target's whatever follows: a folder that cannot be synced after it is only
    // kept for folder_sync_error(), so that no caller takes a file in place for one that is not.
    int commit() { return commit(false); }
    // The same; keep: a file whose rename fails stays on disk under its temporary name (no
    // longer owned, nor removed by the destructor), for a caller that has listed it to be
    // renamed later.
    int commit(bool keep);
    // As commit(keep), but the rename never replaces a file (durable_rename_new): a target name
    // taken meanwhile gives EEXIST and leaves the file as it was (open, owned, under its
    // temporary name), for another commit_new() after retarget().
    int commit_new(bool keep = false);
    // Syncs the file and puts it in place by place_file, replacing only the file whose identity
    // is `expected` (file_identity; "" or kNoFileIdentity: none), then syncs the folder: 0 once
    // the file is in place (closed, no longer this object's); EEXIST leaves it as it was (open,
    // owned, under its temporary name), for another name after retarget(); any other error
    // leaves the file staged and owned, or, when the staged file no longer lies under its
    // temporary name (a file of another came out from under the name and could not go back:
    // Placement::displaced; or it is gone), released.  A file that came out from under the name
    // and lies beside it now under a name of its own (`own`) is named by moved_aside().
    int place(std::string_view expected, const OwnNames& own = {});
    // The host path of the file the last place() moved beside the target (Placement::aside;
    // "" for none): the caller tells the user.
    const std::string& moved_aside() const { return moved_aside_; }
    // Another name (in the same folder) for the file to go in place under.
    void retarget(std::string target_host) { target_ = std::move(target_host); }
    // The errno value of the folder's sync after the rename of the last commit (0: synced).
    int folder_sync_error() const { return folder_sync_error_; }
    // Removes the temporary file now (the destructor's work).
    void discard();
    // Closes the file and forgets it without removing it: it stays on disk under its temporary
    // name (or under the name a caller has moved it to while it was owned), no longer owned.
    void release();

    // The name of the file a writer's temporary name is for ("RCA.XML" for "RCA.XML.<pid>.tmp"
    // and for its side name "RCA.XML.0<pid>.tmp"); "" for any other name (see the rule above).
    static std::string_view temp_target(std::string_view name);
    // Whether a file name is a writer's temporary name of a target name (temp_target).
    // Decisions: the target's part is compared without regard to ASCII case, the rest is not.
    // The callers name their files the DOS way ("RCA.XML", a table's name), and host_path finds
    // an existing file in whatever case the disk has it ("rca.xml"), so a temporary name takes
    // the disk's case of the target, not the caller's; ".tmp" and the number are the writer's
    // own and are made in one form only.
    static bool is_temp_name(std::string_view name, std::string_view target_name);

private:
    int commit_impl(bool keep, bool replace);

    std::string target_;
    std::string path_;
    int fd_ = -1;
    int folder_sync_error_ = 0;
    std::string moved_aside_;
};

}  // namespace xb
