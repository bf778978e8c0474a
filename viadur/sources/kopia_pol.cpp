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
// - The RNA components try the file lock once (a declaration run goes on and tells it); the
//   editor tries it as the suite's _FILE_LOCK does.
// - F8 reads its source links under the file lock its copy takes, after the settling: a copy of
//   another station into the source branch is then either over (or settled now, when it
//   stopped) or has not begun, and one at work holds the lock, which _FILE_LOCK waits for a
//   moment and then refuses with its own message.  The source is thus one state of its branch.
// - A copy whose append or mark fails (a full disk) is undone by the settling's own undo
//   (apply, not marked), and its old links deleted by the settling's finish (marked): one way
//   for both, so the two cannot drift apart.
// - The settling sweeps the plans that copies stopped while they wrote them left
//   ("KEDUPLAC.KOP.<pid>.tmp" whose owner is gone); the journal's writing, marks, removal and
//   setting aside are the shared journal helpers' (common/dziennik.h).
// - Readers of the links without a lock (the RNA components) look at the journal and at the
//   table's header before and after they read (look_at_links): the copy writes its journal
//   before its first change and removes it after its last, and every write moves the header's
//   change counter, so equal looks without a journal mean the reading saw one state.
#include "sources/kopia_pol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/dziennik.h"
#include "common/ekrany.h"
#include "common/miejsce.h"
#include "xb/error.h"
#include "xb/path.h"
#include "xb/stdfn.h"

namespace viadur {

namespace fs = std::filesystem;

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

const char* const kBusy =
    "Pozycje skl`adniko`w pl`acowych kopiuje teraz inne stanowisko lub ich kopiowanie nie zostal`o "
    "dokon`czone - spro`buj ponownie.";
const char* const kUnreadable = "Nie mox`na odczytac` dziennika kopiowania pozycji: ";
const char* const kNotRemoved = "Nie mox`na usuna`c` dziennika kopiowania pozycji: ";

// A journal this program cannot read (damaged from outside: the plan goes in place whole and a
// mark cut short is no mark) would refuse the links for good: the clerk at the editor may keep
// it aside under the first free "<name>-<n>.KOP", after a question (default "Nie") that says the
// links stay as they are now and are to be checked.  True when it was set aside.
bool set_aside(const std::string& path, const std::function<void(const std::string&)>& tell) {
    return !set_journal_aside(path, "Czy odl`ox`yc` dziennik kopiowania pozycji?",
                              {"pozycje skl`adniko`w pl`acowych pozostana` takie, jakie sa` teraz:",
                               "nalex`y je sprawdzic` przed wyliczeniem deklaracji."},
                              tell)
                .empty();
}

// Settles the journal of `path` under the file lock the caller holds (the plans of copies that
// stopped while they wrote them swept first); `ask`: the clerk is at the editor and may set an
// unreadable journal aside.  *found: what was there and what became of it.
bool settle_locked(xb::WorkArea& k, const std::string& path, bool ask,
                   const std::function<void(const std::string&)>& tell, LeftCopy& found) {
    sweep_journal_plans(path);
    found = LeftCopy::None;
    if (::access(path.c_str(), F_OK) != 0) return true;
    std::optional<Journal> j = read_journal(path);
    if (!j) {
        found = LeftCopy::Unsettled;
        tell(kUnreadable + xb::shown_path(path) +
             (ask ? std::string() : " - pozycje ustali otwarcie \"Skl`adniki pl`acowe RNA\"."));
        if (!(ask && set_aside(path, tell))) return false;
        found = LeftCopy::SetAside;
        return true;
    }
    apply(k, *j);
    if (!remove_journal_file(path)) {
        found = LeftCopy::Unsettled;
        tell(kNotRemoved + xb::shown_path(path));
        return false;
    }
    found = j->marked ? LeftCopy::Finished : LeftCopy::Undone;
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

// Appends the copies of `j`; false when one cannot be (a full disk: the append's error is not
// raised, the caller undoes what went in).
bool append_copies(xb::WorkArea& k, const Journal& j, const std::vector<LinkFields>& source) {
    try {
        for (const LinkFields& l : source)
            if (!k.append_blank({{"przeds", xb::Value(j.przeds)},
                                 {"zaklad", xb::Value(j.zaklad)},
                                 {"kod_pl", l.kod_pl},
                                 {"kod_okr", l.kod_okr},
                                 {"kod_kedu", l.kod_kedu},
                                 {"czy_kor", l.czy_kor},
                                 {"rodz_kod", l.rodz_kod}}))
                return false;
        k.commit();
        return true;
    } catch (const xb::Error&) {
        return false;
    }
}

}  // namespace

std::string link_copy_journal(xb::WorkArea& k) {
    return fs::path(k.file().path()).replace_extension(".KOP").string();
}

LinksLook look_at_links(xb::WorkArea& k) {
    LinksLook look;
    look.journal = ::access(link_copy_journal(k).c_str(), F_OK) == 0;
    // The header as every process sees it (the table's own view is refreshed only by its moves):
    // the record count (bytes 4..7) and the change counter (16..19), xb/dbf.h.
    unsigned char head[20] = {};
    int fd = ::open(k.file().path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        look.readable = ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
        ::close(fd);
    }
    auto le32 = [&](int at) {
        return uint32_t(head[at]) | uint32_t(head[at + 1]) << 8 | uint32_t(head[at + 2]) << 16 |
               uint32_t(head[at + 3]) << 24;
    };
    look.count = le32(4);
    look.counter = le32(16);
    return look;
}

bool settle_link_copy(xb::WorkArea& k, const SettleWay& way,
                      const std::function<void(const std::string&)>& tell, LeftCopy* found) {
    LeftCopy none = LeftCopy::None;
    LeftCopy& what = found ? *found : none;
    what = LeftCopy::None;
    const std::string path = link_copy_journal(k);
    if (way.sweep_plans) sweep_journal_plans(path);
    if (::access(path.c_str(), F_OK) != 0) return true;
    xb::AreaGuard guard;
    xb::select_area(k.number());
    if (!(way.wait_for_lock ? lib_ok("_FILE_LOCK") : k.flock())) {
        what = LeftCopy::Locked;
        tell(kBusy);
        return false;
    }
    Unlock unlock{k};
    const uint32_t rec = k.recno();
    bool ok = settle_locked(k, path, way.clerk_may_set_aside, tell, what);
    if (rec >= 1 && rec <= k.reccount()) k.go_to(rec);
    return ok;
}

namespace {

// Replaces the links of a branch by copies of `source` under the file lock the caller holds,
// after the settling (see replace_links).
bool replace_locked(xb::WorkArea& k, const std::string& przeds, const std::string& zaklad,
                    const std::vector<LinkFields>& source) {
    const std::string path = link_copy_journal(k);
    Journal j;
    j.przeds = przeds;
    j.zaklad = zaklad;
    j.count = k.reccount();
    k.seek(xb::Value(przeds + zaklad));
    for (; !k.eof() && text(k, "przeds") == przeds && text(k, "zaklad") == zaklad; k.skip(1))
        j.old.emplace_back(k.recno(), link_at(k));
    for (const LinkFields& l : source) j.copies.push_back(link_of(l));
    if (!write_journal_plan(path, plan_text(j))) {
        kom3("Nie mox`na zapisac` dziennika kopiowania pozycji: " + xb::shown_path(path) +
             " - pozycje zakl`adu pozostal`y bez zmian.");
        return false;
    }
    if (!append_copies(k, j, source) || !mark_journal(path, kMark)) {
        // Undone as a settling undoes a copy that stopped before its mark.
        apply(k, j);
        if (!remove_journal_file(path)) kom3(kNotRemoved + xb::shown_path(path));
        kom3("Nie mox`na dopisac` pozycji - pozycje zakl`adu pozostal`y bez zmian.");
        return false;
    }
    j.marked = true;
    apply(k, j);
    if (!remove_journal_file(path)) kom3(kNotRemoved + xb::shown_path(path));
    return true;
}

// The file lock of the table taken as the editors take it and a copy left half-way settled
// under it; false when either cannot be (told).
bool lock_and_settle(xb::WorkArea& k) {
    if (!lib_ok("_FILE_LOCK")) return false;
    LeftCopy left;
    return settle_locked(k, link_copy_journal(k), true, kom3, left);
}

}  // namespace

bool replace_links(xb::WorkArea& k, const std::string& przeds, const std::string& zaklad,
                   const std::vector<LinkFields>& source) {
    Unlock unlock{k};
    return lock_and_settle(k) && replace_locked(k, przeds, zaklad, source);
}

bool copy_branch_links(xb::WorkArea& k, const std::string& przeds, const std::string& zaklad,
                       const std::string& from_przeds, const std::string& from_zaklad) {
    Unlock unlock{k};
    if (!lock_and_settle(k)) return false;
    std::vector<LinkFields> source;
    k.seek(xb::Value(from_przeds + from_zaklad));
    for (; !k.eof() && text(k, "przeds") == from_przeds && text(k, "zaklad") == from_zaklad;
         k.skip(1))
        source.push_back({k.get("kod_pl"), k.get("kod_okr"), k.get("kod_kedu"), k.get("czy_kor"),
                          k.get("rodz_kod")});
    return !source.empty() && replace_locked(k, przeds, zaklad, source);
}

}  // namespace viadur
