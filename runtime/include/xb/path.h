// DOS-style paths.
//
// Every path that comes from data, parameters or scripts is written the DOS way.  host_path turns
// it into the path of the host file system; every function of the runtime that opens, creates,
// tests or lists files (tables, memory files, low-level files) passes its name through it.
//
// Rules (docs/runtime.md, "Memory files, files and paths, code pages"):
//   - "\" and "/" both separate components; doubled separators count as one.
//   - "X:" at the start names drive X, which maps to a host directory: the environment variable
//     XB_DRIVE_X when set (XB_DRIVE_C for drive C:), else the per-user folder
//     $XDG_DATA_HOME/xb/drive_x ($HOME/.local/share/xb/drive_x when XDG_DATA_HOME is not set;
//     /tmp/xb/drive_x without HOME).  set_drive_root overrides both.  "X:name" (no separator
//     after the colon) is taken as "X:\name": there is no current directory per drive.
//   - A path that starts with "\" starts at the root of the current drive (current_drive()).
//   - A path that starts with "/" is a host path (set by configuration, tests, the environment).
//   - Anything else is relative to the process's current directory.
//   - Each component that does not exist as written is looked up in its directory without
//     regard to ASCII case ("DRA.XML" finds "dra.xml", "main.dbf" finds "Main.dbf"); when several
//     names match, the first in byte order wins.  A component that matches nothing keeps the case
//     it was given (a new file is created as named), and so do all components after it.
//   - "." and ".." are allowed and kept (the file system resolves them).
//   - A component that is not UTF-8 is a name in the program's code page (cp::screen_codepage(),
//     a folder or file name typed with Polish letters) and is made and looked up on disk in the
//     file system's UTF-8 (host_name); a component that is UTF-8 already (a host path from the
//     environment) stays as it is.  The case of accented letters is matched like ASCII case.
//   - Trailing blanks of the whole path and of each component are dropped, as the DOS file
//     functions did (fields and parameters hold names padded with blanks).
//   - A trailing separator is kept ("C:\DIR\" gives ".../DIR/").
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xb {

// The host path of a DOS-style path ("" for an empty or all-blank path).
std::string host_path(std::string_view dos_path);

// One name (a path component) as the file system holds it: UTF-8 of a name in the program's
// code page; a name that is UTF-8 already is returned as it is.
std::string host_name(std::string_view name);

// A host path as messages show it, in the program's code page: the UTF-8 names turned back into
// code-page bytes (a name the code page cannot hold whole keeps its bytes), the case and the "/"
// separators kept as they are on disk.
std::string shown_path(std::string_view host_path);
// Whether anything is under a host path (a file, a folder, a link even when it leads nowhere);
// "" is the current folder.
bool path_exists(std::string_view host_path);

// The host directory of a drive letter (A..Z, either case), without a trailing "/".  The default
// folder of a drive is created when a path first uses it.
std::string drive_root(char letter);
// Maps a drive to a host directory (overrides XB_DRIVE_x and the default); "" restores them.
void set_drive_root(char letter, std::string host_dir);

// The current drive: the drive whose root holds the process's current directory, else 'C'.
char current_drive();
// The current directory the DOS way, without drive and leading backslash ("" at the root of
// the drive): "DANE\FIRMA1".  Outside every drive root: the host path without its leading "/",
// with "\" separators.
std::string current_dir_dos();

// True when a host directory is the root of a mapped drive (C: or a configured one).
bool is_drive_root(std::string_view host_dir);

// The DOS form of a host path: "C:\DIR\FILE" when it lies under a drive root, else the host
// path with "\" separators; names in the program's code page (shown_path).
std::string dos_path_of(std::string_view host_path);

// ---- names given to functions called by name ----------------------------------------------------
// A program that evaluates text from outside (the updater runs update scripts) installs a policy
// for the file and table names that the runtime's functions called by name receive: every such
// function that opens, creates, lists, erases or renames a file asks it first (DBUSEAREA,
// DBCREATE, ORDCREATE, DBCREATEINDEX, __DBCOPY, __DBAPP, FILE, DIRECTORY, FOPEN, FCREATE,
// FERASE, FRENAME, DIRMAKE, DIRCHANGE, DIRREMOVE, __MVSAVE, __MVRESTORE, SETPRINTFILE).  The
// policy raises the runtime's error to refuse a name.  The C++ functions never ask it, and
// without a policy (the main program) nothing is asked.
enum class PathUse { Read, Write };
// path as the function got it; fn the function's name; default_ext the extension the function
// adds to a name without one (".dbf" for tables), or "".
using PathPolicy = std::function<void(std::string_view path, PathUse use, const char* fn,
                                      std::string_view default_ext)>;
// Installs a policy (an empty one removes it); returns the one it replaces.
PathPolicy set_path_policy(PathPolicy policy);
// Asks the installed policy about a name; does nothing without one or for an empty name.
void check_path(std::string_view path, PathUse use, const char* fn,
                std::string_view default_ext = {});

}  // namespace xb
