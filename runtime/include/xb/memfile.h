// Memory files: memory variables saved by a name mask and restored by file name.
//
//     xb::save_memory(path_inst + "kedupar.xpf", "kdu*");        // SAVE TO ... ALL LIKE kdu*
//     xb::restore_memory(path_inst + "kedupar.xpf", true);       // RESTORE FROM ... ADDITIVE
//
// The name is taken whole (the caller appends the suite's extension) and goes through host_path.
//
// Layout (the classic one; docs/runtime.md has the same table).  A file is a run of
// entries followed by one byte 0x1A; each entry is a 32-byte header and its payload:
//
//   offset  size  contents
//   0       11    name, upper case, cut to 10 characters, NUL-padded (byte 10 is always NUL)
//   11      1     type: 0xC3 text, 0xCE number, 0xC4 date, 0xCC logical ('C','N','D','L' | 0x80)
//   12      4     0
//   16      1     text: length low byte | number: display width (0 = default) | date: 8 | logical:
//   1 17      1     text: length high byte | number: decimals                      | others: 0 18
//   14    0 32      ...   payload: text: its bytes and a NUL (length counts the NUL, at most
//   65535);
//                 number: 8-byte IEEE double, little-endian; date: 8-byte double holding the
//                 day number (0 for the empty date); logical: one byte 1 or 0
//
// Only texts, numbers, dates and logicals are saved; variables of other types (NIL, arrays,
// code blocks, objects) are left out.  A text longer than 65534 bytes cannot be saved: the
// save raises xb::Error and writes nothing.
//
// Restore rules:
//   - The file is read and checked whole before any variable changes: a missing, truncated or
//     damaged file raises xb::Error (Open, or Corruption naming the offset) and changes nothing.
//     What is not a regular file (a directory, a device, a FIFO) is Open, and a file over 64 MB
//     Corruption, both before anything is read; every error's text names the file.
//   - Additive: each stored name updates the visible variable of that name (public or private);
//     a name that no visible variable bears becomes a private of the innermost frame (the
//     restoring function), so it vanishes when that function returns.
//   - Replacing (not additive): first every visible public and private variable is released (it
//     becomes NIL, as RELEASE does), then every stored name is declared private in the innermost
//     frame with its stored value, hiding any outer variable of that name until the restoring
//     function returns.
//   - Names come back as stored: cut to 10 characters ("kdu_emptykod" returns as "KDU_EMPTYK").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace xb {

struct MemEntry {
    std::string name;  // as stored: upper case, at most 10 characters
    Value value;       // text, number, date or logical
};

// The bytes of a memory file holding the entries (names are upper-cased and cut to 10).
// Entries of other types are skipped; a text over 65534 bytes raises xb::Error (StrOverflow).
std::string encode_memory_file(const std::vector<MemEntry>& entries);
// The entries of a memory file's bytes; raises xb::Error (Corruption) with the offset of the
// first fault when the bytes are truncated or damaged.
std::vector<MemEntry> decode_memory_file(std::string_view bytes);

// SAVE TO path ALL [LIKE mask | EXCEPT mask]: the visible variables whose (full) names match
// the mask.  The file is written to a temporary name beside it ("<file>.<pid>.tmp", held by
// its writer's owner lock, xb/durable.h) and then renamed over the old one, so a failed save
// leaves the previous file intact and a stopped one a file that nobody holds, which the next
// save of the same file removes (as it removes every such leftover beside it).  Returns the
// number of variables saved; raises xb::Error (Create/Write) when the file cannot be written.
size_t save_memory(std::string_view path, std::string_view mask = "*", bool except = false);

// RESTORE FROM path [ADDITIVE]; returns the number of variables restored.
size_t restore_memory(std::string_view path, bool additive);

// The entries of a memory file, read and checked whole (raises as restore_memory does; no
// variable changes).
std::vector<MemEntry> read_memory_file(std::string_view path);
// Writes the entries as a memory file, the way save_memory writes (temporary name beside the
// file, then renamed over it); returns the number of entries written.
size_t write_memory_file(std::string_view path, const std::vector<MemEntry>& entries);

// The statements by name, acting on the caller's frame (FN_NOFRAME):
//   __MVRESTORE(cFile, lAdditive) -> NIL             registered at load
//   __MVSAVE(cFile, cMask, lLike) -> NIL             not registered: it writes a file (a stored
//       expression must not be able to overwrite files); register_file_writers() registers it.
// Errors go through the error system (xb::raise).
Value MVRESTORE(Args& a);
Value MVSAVE(Args& a);

}  // namespace xb
