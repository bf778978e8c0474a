/*
 * Maps DOS-style paths, with drive letters, backslashes, names in the program's code page and
 * case-insensitive names, to host paths under a root folder per letter, and maps host paths back.
 * drive_root takes a letter's root from set_drive_root, then from XB_DRIVE_<letter>, then from a
 * default folder that is made once. host_path splits a DOS path and converts its names to UTF-8;
 * when the exact path does not exist, it matches each existing component without regard to case.
 * dos_path_of and current_dir_dos go the other way, finding the known root that holds a host path.
 * A replaceable policy lets callers check paths that are given to functions by name.
 */
#include "xb/path.h"

#include "xb/codepage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace xb {

namespace {

// Shared by every thread under mu; both arrays are indexed 0..25 by drive letter.
struct Drives {
    std::mutex mu;
    std::string overrides[26];  // set_drive_root
    bool created[26] = {};      // default folder already made
};

Drives& drives() {
    // The object is never deleted, so it still exists while other statics are destroyed.
    static Drives* d = new Drives;  // used from destructors of other modules' statics too
    return *d;
}

// Letters of either case are accepted; anything else gives -1.
int drive_index(char letter) {
    int c = std::toupper(static_cast<unsigned char>(letter));
    return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_directory(const std::string& p) {
    struct stat st;
    return ::stat(p.empty() ? "." : p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

bool has_high_byte(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

// Names equal without regard to case: ASCII letters, and the accented letters of UTF-8 names.
bool name_iequal(std::string_view a, std::string_view b) {
    if (ascii_iequal(a, b)) return true;
    if (!has_high_byte(a) && !has_high_byte(b)) return false;
    // Reached only when the byte-wise comparison failed and a high byte is present; the names are
    // then compared by their UTF-8 upper-case forms.
    return cp::upper(a, cp::CodePage::UTF8) == cp::upper(b, cp::CodePage::UTF8);
}

// The entry of dir whose name equals name without regard to case (first in byte order).
std::optional<std::string> find_nocase(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        // Several entries can match on a case-sensitive file system (for example "ab" and "AB");
        // taking the smallest in byte order keeps the choice independent of readdir order.
        if (name_iequal(n, name) && (!best || n < *best)) best = std::string(n);
    }
    ::closedir(d);
    return best;
}

std::string default_root(int idx) {
    char lower = char('a' + idx);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/xb/drive_" + lower;
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/xb/drive_" + lower;
    return std::string("/tmp/xb/drive_") + lower;
}

// Each prefix ending before a slash is made in turn, and failures such as an existing folder are
// ignored. For "/a/b", the empty prefix is skipped, then "/a" and "/a/b" are made.
void make_dirs(const std::string& p) {
    std::string cur;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        cur = p.substr(0, j);
        if (!cur.empty()) ::mkdir(cur.c_str(), 0777);
        i = j + 1;
    }
}

std::string strip_trailing_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string cwd() {
    std::vector<char> buf(4096);
    // The buffer doubles on ERANGE; any other failure yields ".".
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// The path below root, or nullopt when p is not root itself or inside it.
std::optional<std::string> below(const std::string& root, const std::string& p) {
    if (root.empty()) return std::nullopt;
    if (p == root) return std::string();
    // The slash is added so that "/x/c" does not match "/x/cc"; a root of "/" already ends in one.
    std::string r = root == "/" ? root : root + "/";
    if (p.compare(0, r.size(), r) == 0) return p.substr(r.size());
    return std::nullopt;
}

// The mapped drive roots that are in play: C always, the others when configured.
std::vector<std::pair<char, std::string>> known_roots() {
    std::vector<std::pair<char, std::string>> out;
    for (int i = 0; i < 26; ++i) {
        char letter = char('A' + i);
        bool configured;
        {
            // The lock is released before drive_root is called below, since drive_root takes the
            // same non-recursive mutex.
            std::lock_guard lock(drives().mu);
            configured = !drives().overrides[i].empty();
        }
        std::string env = std::string("XB_DRIVE_") + letter;
        if (!configured && std::getenv(env.c_str())) configured = true;
        if (configured || letter == 'C') out.emplace_back(letter, drive_root(letter));
    }
    return out;
}

std::string real(const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    // A path that cannot be resolved, for example one that does not exist, is returned as given.
    if (!r) return p;
    std::string s = r;
    std::free(r);
    return s;
}

}  // namespace

std::string drive_root(char letter) {
    int idx = drive_index(letter);
    // A character that is not a letter falls back to drive C.
    if (idx < 0) idx = 'C' - 'A';
    std::string root;
    {
        std::lock_guard lock(drives().mu);
        root = drives().overrides[idx];
    }
    if (root.empty()) {
        std::string env = std::string("XB_DRIVE_") + char('A' + idx);
        if (const char* e = std::getenv(env.c_str()); e && *e) root = e;
    }
    if (root.empty()) {
        root = default_root(idx);
        std::lock_guard lock(drives().mu);
        // The default folder is made at most once per letter in this process.
        if (!drives().created[idx]) {
            make_dirs(root);
            drives().created[idx] = true;
        }
    }
    return strip_trailing_slash(root);
}

void set_drive_root(char letter, std::string host_dir) {
    int idx = drive_index(letter);
    // Letters outside A..Z are ignored. An empty host_dir clears the override, because drive_root
    // treats an empty override as unset.
    if (idx < 0) return;
    std::lock_guard lock(drives().mu);
    drives().overrides[idx] = std::move(host_dir);
}

char current_drive() {
    std::string here = real(cwd());
    // Both sides are resolved so that symlinked roots match; the first root in letter order that
    // holds the working folder wins, and drive C is the answer when none does.
    for (auto& [letter, root] : known_roots())
        if (below(real(root), here)) return letter;
    return 'C';
}

std::string current_dir_dos() {
    std::string here = real(cwd());
    for (auto& [letter, root] : known_roots())
        if (auto rest = below(real(root), here)) {
            std::string s = shown_path(*rest);
            for (auto& c : s)
                if (c == '/') c = '\\';
            return s;
        }
    // Outside every root, the host path without its leading slash is shown instead.
    std::string s = shown_path(here.substr(here.empty() || here[0] != '/' ? 0 : 1));
    for (auto& c : s)
        if (c == '/') c = '\\';
    return s;
}

bool is_drive_root(std::string_view host_dir) {
    std::string here = real(std::string(host_dir.empty() ? "." : host_dir));
    for (auto& [letter, root] : known_roots())
        if (real(root) == here) return true;
    return false;
}

std::string host_name(std::string_view name) {
    // ASCII names and names that are already valid UTF-8 pass unchanged; any other name is taken
    // as screen code page bytes.
    if (!has_high_byte(name) || cp::is_utf8(name)) return std::string(name);
    return cp::to_utf8(name, cp::screen_codepage());
}

std::string shown_path(std::string_view host) {
    if (!has_high_byte(host) || !cp::is_utf8(host)) return std::string(host);
    // Each component that the code page can hold whole is shown in it; one it cannot (a name
    // made by another program in a script the code page lacks) keeps its bytes.
    cp::CodePage page = cp::screen_codepage();
    std::string out;
    size_t i = 0;
    while (i <= host.size()) {
        size_t j = host.find('/', i);
        if (j == std::string_view::npos) j = host.size();
        std::string_view c = host.substr(i, j - i);
        if (has_high_byte(c)) {
            std::string mine = cp::from_utf8(c, page);
            // A component is shown in the code page only when converting it there and back gives
            // its exact bytes again.
            out += cp::to_utf8(mine, page) == c ? mine : std::string(c);
        } else {
            out += c;
        }
        // The separator is put back between components, and the loop bound of i <= size keeps a
        // final empty component.
        if (j < host.size()) out += '/';
        i = j + 1;
    }
    return out;
}

std::string dos_path_of(std::string_view host) {
    std::string h(host);
    for (auto& [letter, root] : known_roots()) {
        auto rest = below(root, h);
        // The host path is not resolved, so the root is tried as written and then resolved. For
        // example, root "/srv/c" with "/srv/c/data/x.dbf" gives "C:\data\x.dbf".
        if (!rest) rest = below(real(root), h);
        if (rest) {
            std::string s = std::string(1, letter) + ":\\" + shown_path(*rest);
            for (auto& c : s)
                if (c == '/') c = '\\';
            return s;
        }
    }
    h = shown_path(h);
    for (auto& c : h)
        if (c == '/') c = '\\';
    return h;
}

std::string host_path(std::string_view p) {
    while (!p.empty() && (p.back() == ' ')) p.remove_suffix(1);
    if (p.empty()) return {};

    std::string base;
    // "X:" starts from that drive's root, a leading "/" is absolute, and a leading "\" starts at
    // the current drive's root; anything else stays relative to the working folder, with an empty
    // base.
    if (p.size() >= 2 && p[1] == ':' && drive_index(p[0]) >= 0) {
        base = drive_root(p[0]);
        if (base.empty()) base = "/";
        p.remove_prefix(2);
    } else if (p[0] == '/') {
        base = "/";
    } else if (p[0] == '\\') {
        base = drive_root(current_drive());
    }
    bool trailing_sep = !p.empty() && is_sep(p.back());

    // Components, trailing blanks dropped, empty ones skipped; names in the program's code page
    // become the file system's UTF-8.
    std::vector<std::string> comps;
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && is_sep(p[i])) ++i;
        size_t j = i;
        while (j < p.size() && !is_sep(p[j])) ++j;
        std::string_view c = p.substr(i, j - i);
        while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
        if (!c.empty()) comps.push_back(host_name(c));
        i = j;
    }

    // Fast path: the path exists exactly as written.
    std::string direct = base;
    for (const auto& c : comps) direct = join(direct, c);
    // With no components, the base itself is the result, for example the drive root for "C:", or
    // "." when the base is empty too.
    if (comps.empty() || path_exists(direct)) {
        if (trailing_sep && !comps.empty() && direct.back() != '/') direct += '/';
        return direct.empty() ? std::string(".") : direct;
    }

    std::string out = base;
    bool found = true;  // everything so far exists
    for (const auto& c : comps) {
        // "." and ".." are joined as written, without any lookup.
        if (c == "." || c == "..") {
            out = join(out, c);
            continue;
        }
        // Once a component is missing, nothing below it can exist, so later components are joined
        // as written without scanning folders.
        if (found) {
            std::string exact = join(out, c);
            if (path_exists(exact)) {
                out = std::move(exact);
                continue;
            }
            if (is_directory(out)) {
                if (auto m = find_nocase(out, c)) {
                    out = join(out, *m);
                    continue;
                }
            }
            found = false;
        }
        out = join(out, c);
    }
    if (trailing_sep && !out.empty() && out.back() != '/') out += '/';
    return out;
}

// ---- names given to functions called by name ----------------------------------------------------

namespace {
PathPolicy& path_policy() {
    static PathPolicy* p = new PathPolicy;
    return *p;
}
}  // namespace

PathPolicy set_path_policy(PathPolicy policy) {
    // The previous policy is returned so that a caller can put it back.
    PathPolicy old = std::move(path_policy());
    path_policy() = std::move(policy);
    return old;
}

void check_path(std::string_view path, PathUse use, const char* fn, std::string_view default_ext) {
    const PathPolicy& p = path_policy();
    // Without a policy, or for a path that is empty or all blanks, nothing is checked.
    if (!p || path.find_first_not_of(' ') == std::string_view::npos) return;
    p(path, use, fn, default_ext);
}

bool path_exists(std::string_view host_path) {
    const std::string p(host_path);
    struct stat st;
    // lstat is used, so a dangling symlink counts as existing.
    return ::lstat(p.empty() ? "." : p.c_str(), &st) == 0;
}

}  // namespace xb
