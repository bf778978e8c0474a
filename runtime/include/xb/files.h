// Low-level files, directory listings, directory and attribute operations.
//
// File names are DOS-style paths and go through host_path (xb/path.h).  Every operation sets the
// last file-error code that f_error() / FERROR() return: 0 on success, else a DOS error number
// (dos_error below maps the host's errno values):
//
//     2 file not found          3 path not found          4 too many open files
//     5 access denied           6 invalid handle          8 not enough memory
//    12 invalid access code    17 not the same device    19 write-protected (read-only file system)
//    31 general failure        32 sharing violation      33 lock violation
//    80 file exists            87 invalid parameter     112 disk full
//   145 directory not empty
//
// Attributes: R (read-only) is the absence of the owner's write bit, and a read-only file can be
// neither opened for writing, created over nor erased, whoever runs the program.  H (hidden),
// S (system) and A (archive) are kept in the extended attribute "user.xb.dosattr" where the file
// system keeps user extended attributes; without it a file reports A and nothing else.  D marks a
// directory.
//
// Functions callable by name: only those that cannot create, write, erase or rename anything are
// registered (FILE, DIRECTORY, FOPEN in read mode, FREAD, FREADSTR, FSEEK, FCLOSE, FERROR, CURDIR),
// so that an expression stored in the data cannot destroy files.  A program whose scripts need
// the others registers them itself: register_file_writers() does it for the whole set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace xb {

// FOPEN modes: access in the low two bits, sharing in bits 4..6.
enum : int {
    FO_READ = 0,
    FO_WRITE = 1,
    FO_READWRITE = 2,
    FO_COMPAT = 0x00,     // shared lock (as FO_DENYNONE)
    FO_EXCLUSIVE = 0x10,  // exclusive lock: a second open of the file fails with 32
    FO_DENYWRITE = 0x20,  // shared lock (other readers and writers that do not lock still pass)
    FO_DENYREAD = 0x30,   // exclusive lock
    FO_DENYNONE = 0x40,   // shared lock
    FO_SHARED = 0x40,
};
// FCREATE attributes (bit values).
enum : int { FC_NORMAL = 0, FC_READONLY = 1, FC_HIDDEN = 2, FC_SYSTEM = 4 };
// FSEEK origins.
enum : int { FS_SET = 0, FS_RELATIVE = 1, FS_END = 2 };

// The DOS error number of an errno value.
int dos_error(int errno_value);

// For a program's start (first thing in its main): a write past the process's file-size limit
// (ulimit -f, RLIMIT_FSIZE, a quota) then fails with EFBIG, which every writer reports like a
// full disk (112) through its own message, instead of the signal SIGXFSZ ending the program
// without a word.  A library loaded into another program leaves the signal to that program.
void ignore_file_size_signal();

// ---- low-level files (handles) -----------------------------------------------------------------
int f_open(std::string_view path, int mode = FO_READ);            // handle, or -1
int f_create(std::string_view path, int attributes = FC_NORMAL);  // handle (read/write), or -1
// An exclusive create, for a file that is only ever appended to: a handle (read/write) of a file
// made new, or -1 with f_error() 80 when a file of that name exists (it is left as it is).
int f_create_new(std::string_view path, int attributes = FC_NORMAL);
// A file that several programs append to (a journal, a log), on this machine or on others
// over a file share: a handle (read/write) for f_append, whose every piece lands whole at the
// file's end as it is at that moment, so that what programs append at once never mixes nor
// overwrites.  A file that is not there is made (by an open that never empties a file: one that
// another program made in between is opened as it is).  The sharing bits of `mode` take the
// handle's sharing lock, a record lock of its own that a file share honours between machines
// (f_open's lock is looked at when the file is opened, not kept): FO_SHARED for appending,
// FO_EXCLUSIVE to start a log anew; 32 when another program holds the file so, or by f_open's
// lock; a read-only file gives 5.
int f_open_append(std::string_view path, int mode = FO_SHARED);
// Appends the bytes to a file of f_open_append as one piece, under the file's append lock (a
// record lock that a file share honours between machines, held only for this piece): the end is
// found and the bytes written there while no other appender writes.  The result is the count of
// the bytes the file keeps: all of them, once they are synced to the disk; or 0 when a write or
// the sync reported that they did not all fit (a full disk, a file-size limit: f_error 112;
// another error: its code; errno keeps the system's reason), as what went in is cut back to
// where the piece began, so that the next one starts there (should the cut itself fail, the
// count that stayed); or 0 with f_error 33 when another program held the append lock for about
// two seconds (nothing written).
long long f_append(int handle, std::string_view data);
// Cuts the file to `size` bytes under its append lock (a log started anew: hold its exclusive
// sharing lock, FO_EXCLUSIVE, so that no other program has it open meanwhile); true when done.
bool f_truncate(int handle, long long size);
// Reads up to n bytes; returns the bytes read (fewer at the end of the file; "" on error).
std::string f_read(int handle, size_t n);
// Reads up to n bytes and stops before the first NUL byte (the NUL is consumed).
std::string f_read_str(int handle, size_t n);
// Writes the bytes; returns how many were written.
long long f_write(int handle, std::string_view data);
// Moves the file position; returns the new position, -1 on error.
long long f_seek(int handle, long long offset, int origin = FS_SET);
bool f_close(int handle);
int f_erase(std::string_view path);                        // 0, or -1 (see f_error)
int f_rename(std::string_view from, std::string_view to);  // 0, or -1 (see f_error)
int f_error();                                             // last file-error code

// ---- existence and listings ---------------------------------------------------------------------
// FILE(): true when a file (not a directory, not hidden or system) matches the name or mask
// (wildcards * and ? in the last component).
bool file_exists(std::string_view mask);

struct DirEntry {
    std::string name;  // as on disk
    long long size = 0;
    int32_t date = 0;        // day number of the modification date
    std::string time;        // "hh:mm:ss"
    std::string attributes;  // letters of R H S D A in that order, e.g. "A", "RA", "D"
};
// DIRECTORY(mask, attributes): entries of the mask's directory whose names match its last
// component (DOS rules: "*.*" and "*" match every name, "name.*" also matches "name", "*."
// matches names without an extension; case does not matter), sorted by name.  Plain files are
// always listed; directories only when attributes hold "D", hidden ones only with "H", system
// ones only with "S".  With "D", "." and ".." are listed too, except at the root of a drive.
std::vector<DirEntry> directory(std::string_view mask = "*.*", std::string_view attributes = "");

// ---- directories
// ---------------------------------------------------------------------------------
bool dir_exists(std::string_view path);
int dir_make(std::string_view path);    // one level; 0 or a DOS error
int dir_change(std::string_view path);  // 0 or a DOS error
int dir_remove(std::string_view path);  // 0 or a DOS error
std::string cur_dir();                  // current_dir_dos()

// ---- attributes
// ------------------------------------------------------------------------------------ The
// attribute letters of a file or directory (as DirEntry::attributes), nullopt when it does not
// exist.
std::optional<std::string> file_attributes(std::string_view path);
// Applies an attribute text: a letter R, H, S or A sets that attribute, the letter after "-"
// clears it, attributes not named stay ("-R-H-S", "RHS-A").  Returns 0 or a DOS error.
int set_file_attributes(std::string_view path, std::string_view text);

// ---- functions by name
// ------------------------------------------------------------------------------- Registered at
// load: FILE, DIRECTORY, FREAD, FREADSTR, FSEEK, FCLOSE, FERROR, CURDIR, and FOPEN restricted to
// the read access (a write mode gives -1 with FERROR() 5).
Value FILE(Args& a);       // FILE(cMask) -> lFound
Value DIRECTORY(Args& a);  // DIRECTORY(cMask, cAttr) -> {{name, size, date, time, attr}, ...}
Value FOPEN(Args& a);      // FOPEN(cFile, nMode) -> nHandle (any mode; not registered)
Value FREAD(Args& a);      // FREAD(nHandle, @cBuffer, nBytes) -> nRead
Value FREADSTR(Args& a);   // FREADSTR(nHandle, nBytes) -> cText
Value FSEEK(Args& a);      // FSEEK(nHandle, nOffset, nOrigin) -> nPosition
Value FCLOSE(Args& a);     // FCLOSE(nHandle) -> lClosed
Value FERROR(Args& a);     // FERROR() -> nCode
Value CURDIR(Args& a);     // CURDIR() -> cDirectory
// Not registered: they create, write, erase or rename.
Value FCREATE(Args& a);    // FCREATE(cFile, nAttr) -> nHandle
Value FWRITE(Args& a);     // FWRITE(nHandle, cBuffer, nBytes) -> nWritten
Value FERASE(Args& a);     // FERASE(cFile) -> 0 / -1
Value FRENAME(Args& a);    // FRENAME(cOld, cNew) -> 0 / -1
Value DIRMAKE(Args& a);    // DIRMAKE(cDir) -> 0 / DOS error
Value DIRCHANGE(Args& a);  // DIRCHANGE(cDir) -> 0 / DOS error
Value DIRREMOVE(Args& a);  // DIRREMOVE(cDir) -> 0 / DOS error
// Registers FOPEN (every mode), FCREATE, FWRITE, FERASE, FRENAME, DIRMAKE, DIRCHANGE, DIRREMOVE
// and __MVSAVE (xb/memfile.h).
void register_file_writers();

}  // namespace xb
