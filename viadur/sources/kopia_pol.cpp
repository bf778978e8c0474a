// The copy of another branch's payroll-component links as one step (see kopia_pol.h).
//
// The journal ("KEDUPLAC.KOP" beside the table), written whole under a temporary name of its
// own and renamed into place, then marked once:
//
//     kopia-pol 1
//     Z <TAB> przeds <TAB> zaklad <TAB> the table's record count before the copies
//     S <TAB> record <TAB> link          an old link of the branch, deleted once all copies are in
//     N <TAB> link                       a copy
//     .                                  the end of the plan
//     DOPISANE                           the mark: every copy appended and durable
//
// where a link is kod_pl <TAB> kod_okr <TAB> kod_kedu <TAB> czy_kor (T or F) <TAB> rodz_kod and
// every text is written in hexadecimal (a period code holds any byte).
//
// Decisions:
// - The copy holds the table's file lock from before the journal is written until it is
//   removed, so a journal found by one who holds the file lock is of a copy that stopped (or of
//   this process's copy that failed): it is settled by its own contents alone.  Marked: the old
//   links still there are deleted.  Not marked: the copies are deleted, that is the records
//   after the recorded count that are of the branch and equal to a copy not yet matched.  Both
//   take a record only when it still holds what the journal says (a record number alone could
//   name another record after the table was packed), so a settling that stops is settled again.
// - The tables' replacement journal does not fit here: it replaces a table's files under the
//   table's exclusive lock, and the link table is open shared by the editor and by the
//   declaration runs of other stations.
// - The RNA components try the file lock once (a declaration run goes on and tells it once); the
//   editor tries it as the suite's _FILE_LOCK does.
#include "sources/kopia_pol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/ekrany.h"
#include "common/miejsce.h"
#include "xb/durable.h"
#include "xb/path.h"
#include "xb/stdfn.h"

namespace viadur {

namespace {

constexpr std::string_view kHeader = "kopia-pol 1";
constexpr std::string_view kMark = "DOPISANE";

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view h) {
    if (h.size() % 2) return std::nullopt;
    auto val = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < h.size(); i += 2) {
        int a = val(h[i]), b = val(h[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out += char(a * 16 + b);
    }
    return out;
}

std::string text(xb::WorkArea& k, const char* field) {
    xb::Value v = k.get(field);
    return v.is_text() ? v.text() : std::string();
}

// A link as the journal holds it: the texts as stored, czy_kor as "T" or "F".
struct Link {
    std::string kod_pl, kod_okr, kod_kedu, czy_kor, rodz_kod;
    bool operator==(const Link&) const = default;
};

Link link_of(const LinkFields& l) {
    auto t = [](const xb::Value& v) { return v.is_text() ? v.text() : std::string(); };
    return {t(l.kod_pl), t(l.kod_okr), t(l.kod_kedu), l.czy_kor.as_logical(false) ? "T" : "F", t(l.rodz_kod)};
}

Link link_at(xb::WorkArea& k) {
    return {text(k, "kod_pl"), text(k, "kod_okr"), text(k, "kod_kedu"),
            k.get("czy_kor").as_logical(false) ? "T" : "F", text(k, "rodz_kod")};
}

std::string line_of(const Link& l) {
    return hex(l.kod_pl) + "\t" + hex(l.kod_okr) + "\t" + hex(l.kod_kedu) + "\t" + l.czy_kor + "\t" + hex(l.rodz_kod);
}

// The link of fields [at, at + 5) of a journal line.
std::optional<Link> parse_link(const std::vector<std::string>& f, size_t at) {
    if (f.size() != at + 5 || (f[at + 3] != "T" && f[at + 3] != "F")) return std::nullopt;
    auto pl = unhex(f[at]), okr = unhex(f[at + 1]), kedu = unhex(f[at + 2]), rodz = unhex(f[at + 4]);
    if (!pl || !okr || !kedu || !rodz) return std::nullopt;
    return Link{*pl, *okr, *kedu, f[at + 3], *rodz};
}

struct Journal {
    std::string przeds, zaklad;
    uint32_t count = 0;
    std::vector<std::pair<uint32_t, Link>> old;
    std::vector<Link> copies;
    bool marked = false;
};

std::string plan_text(const Journal& j) {
    std::string t = std::string(kHeader) + "\n";
    t += "Z\t" + hex(j.przeds) + "\t" + hex(j.zaklad) + "\t" + std::to_string(j.count) + "\n";
    for (const auto& [rec, l] : j.old) t += "S\t" + std::to_string(rec) + "\t" + line_of(l) + "\n";
    for (const Link& l : j.copies) t += "N\t" + line_of(l) + "\n";
    return t + ".\n";
}

bool number(const std::string& s, uint32_t& out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = uint32_t(std::stoul(s));
    return true;
}

// The journal as written; nullopt when it is not one this program wrote whole.
std::optional<Journal> read_journal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The plan, up to its end line, went in place whole; what follows it is the mark or a mark
    // that a power cut left cut short (or with bytes the disk never held), which is no mark.
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < all.size() && (lines.empty() || lines.back() != ".")) {
        size_t q = all.find('\n', p);
        if (q == std::string::npos) return std::nullopt;  // a line of the plan without its end
        lines.push_back(all.substr(p, q - p));
        p = q + 1;
    }
    if (lines.size() < 3 || lines[0] != kHeader) return std::nullopt;
    Journal j;
    auto z = xb::split_at(lines[1], '\t');
    if (z.size() != 4 || z[0] != "Z") return std::nullopt;
    auto przeds = unhex(z[1]), zaklad = unhex(z[2]);
    if (!przeds || !zaklad || !number(z[3], j.count)) return std::nullopt;
    j.przeds = *przeds;
    j.zaklad = *zaklad;
    size_t i = 2;
    for (; i < lines.size() && lines[i] != "."; ++i) {
        auto f = xb::split_at(lines[i], '\t');
        uint32_t rec = 0;
        if (f[0] == "S" && f.size() > 1 && number(f[1], rec)) {
            auto l = parse_link(f, 2);
            if (!l) return std::nullopt;
            j.old.emplace_back(rec, *l);
        } else if (f[0] == "N") {
            auto l = parse_link(f, 1);
            if (!l) return std::nullopt;
            j.copies.push_back(*l);
        } else {
            return std::nullopt;
        }
    }
    if (i == lines.size()) return std::nullopt;  // no end of the plan
    j.marked = std::string_view(all).substr(p).starts_with(std::string(kMark) + "\n");
    return j;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash ? path.substr(0, slash) : "/";
}
std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_plan(const std::string& path, const Journal& j) {
    // Plans of copies that stopped while they were written: nobody's now.
    xb::remove_orphans(folder_of(path), [&](std::string_view n) {
        return xb::OwnedTempFile::is_temp_name(n, name_of(path));
    });
    try {
        xb::OwnedTempFile f(path);
        if (!f.write(plan_text(j))) return false;
        return f.commit() == 0;
    } catch (const std::system_error&) {
        return false;
    }
}

// The mark, synced; a mark that does not go in whole leaves nothing of itself.
bool mark(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = xb::append_piece(fd, std::string(kMark) + "\n", nullptr, true) == 0;
    ::close(fd);
    return ok;
}

bool remove_journal(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    return xb::sync_parent(path);
}

bool of_branch(xb::WorkArea& k, const Journal& j) {
    return text(k, "przeds") == j.przeds && text(k, "zaklad") == j.zaklad;
}

// Finishes (marked) or undoes (not marked) the copy of a journal; the caller holds the file lock.
void apply(xb::WorkArea& k, const Journal& j) {
    const uint32_t count = k.reccount();
    if (j.marked) {
        for (const auto& [rec, l] : j.old) {
            if (rec < 1 || rec > count) continue;
            k.go_to(rec);
            if (!k.deleted() && of_branch(k, j) && link_at(k) == l) k.delete_record();
        }
    } else {
        std::vector<bool> taken(j.copies.size(), false);
        for (uint32_t rec = j.count + 1; rec <= count; ++rec) {
            k.go_to(rec);
            if (k.deleted() || !of_branch(k, j)) continue;
            const Link l = link_at(k);
            for (size_t i = 0; i < j.copies.size(); ++i)
                if (!taken[i] && j.copies[i] == l) {
                    taken[i] = true;
                    k.delete_record();
                    break;
                }
        }
    }
    k.commit();
}

const char* const kUnreadable = "Nie mox`na odczytac` dziennika kopiowania pozycji: ";
const char* const kNotRemoved = "Nie mox`na usuna`c` dziennika kopiowania pozycji: ";

// A journal this program cannot read (damaged from outside: the plan goes in place whole and a
// mark cut short is no mark) would refuse the links for good: the clerk at the editor may keep
// it aside under the first free "<name>-<n>.KOP", after a question (default "Nie") that says the
// links stay as they are now and are to be checked.  True when it was set aside.
bool set_aside(const std::string& path, const std::function<void(const std::string&)>& tell) {
    std::string aside;
    const std::string stem = path.substr(0, path.size() - 4);  // without ".KOP"
    for (int n = 1; n <= 99 && aside.empty(); ++n)
        if (std::string c = stem + "-" + std::to_string(n) + ".KOP"; !xb::path_exists(c)) aside = c;
    if (aside.empty() ||
        !confirmed("Czy odl`ox`yc` dziennik kopiowania pozycji?",
                   {"Dziennik zostanie zachowany jako " + name_of(aside) + ";",
                    "pozycje skl`adniko`w pl`acowych pozostana` takie, jakie sa` teraz:",
                    "nalex`y je sprawdzic` przed wyliczeniem deklaracji."}))
        return false;
    if (int e = xb::durable_rename_new(path, aside); e != 0) {
        tell("Nie mox`na przenies`c` dziennika " + xb::shown_path(path) + " (" + std::strerror(e) + ").");
        return false;
    }
    return true;
}

// Settles the journal of `path` under the file lock the caller holds; `ask`: the clerk is at
// the editor and may set an unreadable journal aside.
bool settle_locked(xb::WorkArea& k, const std::string& path, bool ask,
                   const std::function<void(const std::string&)>& tell) {
    if (::access(path.c_str(), F_OK) != 0) return true;
    std::optional<Journal> j = read_journal(path);
    if (!j) {
        tell(kUnreadable + xb::shown_path(path) +
             (ask ? std::string() : " - pozycje ustali otwarcie \"Skl`adniki pl`acowe RNA\"."));
        return ask && set_aside(path, tell);
    }
    apply(k, *j);
    if (!remove_journal(path)) {
        tell(kNotRemoved + xb::shown_path(path));
        return false;
    }
    return true;
}

void kom3(const std::string& t) { lib("KOM3", {xb::Value(t), 0, 0, 3}); }

// The area's locks released (and its changes written) however the scope ends.
struct Unlock {
    xb::WorkArea& k;
    ~Unlock() {
        try {
            k.unlock_all();
        } catch (...) {
        }
    }
};

}  // namespace

std::string link_copy_journal(xb::WorkArea& k) {
    const std::string& table = k.file().path();
    std::string name = name_of(table);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    std::string folder = folder_of(table);
    return (folder == "/" ? "" : folder) + "/" + name + ".KOP";
}

bool settle_link_copy(xb::WorkArea& k, bool wait, const std::function<void(const std::string&)>& tell) {
    const std::string path = link_copy_journal(k);
    if (::access(path.c_str(), F_OK) != 0) return true;
    xb::AreaGuard guard;
    xb::select_area(k.number());
    if (!(wait ? lib_ok("_FILE_LOCK") : k.flock())) {
        tell("Pozycje skl`adniko`w pl`acowych kopiuje teraz inne stanowisko lub ich kopiowanie "
             "nie zostal`o dokon`czone - spro`buj ponownie.");
        return false;
    }
    Unlock unlock{k};
    const uint32_t rec = k.recno();
    bool ok = settle_locked(k, path, wait, tell);
    if (rec >= 1 && rec <= k.reccount()) k.go_to(rec);
    return ok;
}

bool replace_links(xb::WorkArea& k, const std::string& przeds, const std::string& zaklad,
                   const std::vector<LinkFields>& source) {
    if (!lib_ok("_FILE_LOCK")) return false;
    Unlock unlock{k};
    const std::string path = link_copy_journal(k);
    if (!settle_locked(k, path, true, kom3)) return false;
    Journal j;
    j.przeds = przeds;
    j.zaklad = zaklad;
    j.count = k.reccount();
    k.seek(xb::Value(przeds + zaklad));
    for (; !k.eof() && text(k, "przeds") == przeds && text(k, "zaklad") == zaklad; k.skip(1))
        j.old.emplace_back(k.recno(), link_at(k));
    for (const LinkFields& l : source) j.copies.push_back(link_of(l));
    if (!write_plan(path, j)) {
        kom3("Nie mox`na zapisac` dziennika kopiowania pozycji: " + xb::shown_path(path) +
             " - pozycje zakl`adu pozostal`y bez zmian.");
        return false;
    }
    bool ok = true;
    std::vector<uint32_t> added;
    for (const LinkFields& l : source) {
        if (!k.append_blank({{"przeds", xb::Value(przeds)},
                             {"zaklad", xb::Value(zaklad)},
                             {"kod_pl", l.kod_pl},
                             {"kod_okr", l.kod_okr},
                             {"kod_kedu", l.kod_kedu},
                             {"czy_kor", l.czy_kor},
                             {"rodz_kod", l.rodz_kod}})) {
            ok = false;
            break;
        }
        added.push_back(k.recno());
    }
    if (ok) {
        k.commit();
        ok = mark(path);
    }
    if (!ok) {
        for (uint32_t r : added) {
            k.go_to(r);
            k.delete_record();
        }
        k.commit();
        if (!remove_journal(path)) kom3(kNotRemoved + xb::shown_path(path));
        kom3("Nie mox`na dopisac` pozycji - pozycje zakl`adu pozostal`y bez zmian.");
        return false;
    }
    for (const auto& [rec, l] : j.old) {
        k.go_to(rec);
        k.delete_record();
    }
    k.commit();
    if (!remove_journal(path)) kom3(kNotRemoved + xb::shown_path(path));
    return true;
}

}  // namespace viadur
