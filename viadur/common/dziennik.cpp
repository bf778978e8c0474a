// A step's journal written whole, marked, removed and set aside (see dziennik.h).
#include "common/dziennik.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/miejsce.h"
#include "xb/durable.h"
#include "xb/path.h"

namespace viadur {

namespace fs = std::filesystem;

namespace {
// The highest number tried for a set-aside name: to_first_free_name walks the numbers 1 to 99 in
// order.
constexpr int kLastAside = 99;
}  // namespace

void sweep_journal_plans(const std::string& journal_host) {
    const fs::path p(journal_host);
    const std::string folder = p.parent_path().string(), name = p.filename().string();
    // A bare file name has an empty parent path, so the current folder is swept then; only names
    // that is_temp_name ties to this journal's file name are offered for removal.
    xb::remove_orphans(folder.empty() ? "." : folder, [&](std::string_view n) {
        return xb::OwnedTempFile::is_temp_name(n, name);
    });
}

bool write_journal_plan(const std::string& journal_host, std::string_view plan, int* error) {
    // The sweep runs before the new plan is written, so a leftover temporary file of a stopped
    // writer is gone first.
    sweep_journal_plans(journal_host);
    int e = 0;
    try {
        xb::OwnedTempFile f(journal_host);
        // errno is cleared so that a failed write that sets no errno is reported as EIO rather
        // than an older value.
        errno = 0;
        if (!f.write(plan))
            e = errno ? errno : EIO;
        else
            e = f.commit();
    } catch (const std::system_error& x) {
        // A system_error with code 0 would read as success, so it is turned into EIO.
        e = x.code().value() ? x.code().value() : EIO;
    }
    if (error) *error = e;
    return e == 0;
}

bool mark_journal(const std::string& journal_host, std::string_view line) {
    // Opened without O_CREAT, so a journal that is not there is not created and the mark fails.
    int fd = ::open(journal_host.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = xb::append_piece(fd, std::string(line) + "\n", nullptr, true) == 0;
    ::close(fd);
    return ok;
}

bool remove_journal_file(const std::string& journal_host) {
    // A journal already gone (ENOENT) counts as removed; the folder is synced in both cases.
    if (::unlink(journal_host.c_str()) != 0 && errno != ENOENT) return false;
    return xb::sync_parent(journal_host);
}

std::string set_journal_aside(const std::string& journal_host, const std::string& question,
                              const std::vector<std::string>& consequences,
                              const std::function<void(const std::string&)>& tell) {
    // `at` records the number name_of was last asked for, so right after the first search it holds
    // the number of the offered name.
    int at = 0;  // the number of the name looked at last
    auto name_of = [&](int n) {
        at = n;
        return numbered_name(journal_host, n);
    };
    // The first free name, for the question; the rename then takes it, or the next free one.
    std::string offered, aside;
    // This first search renames nothing: its action returns 0 at once, so it stops at the first
    // free name and stores it in `offered`.
    if (xb::to_first_free_name(
            1, kLastAside, name_of, [](const std::string&) { return 0; }, &offered) != 0)
        return "";
    const int first = at;
    std::vector<std::string> comment{"Dziennik zostanie zachowany jako " +
                                     fs::path(offered).filename().string() + ";"};
    comment.insert(comment.end(), consequences.begin(), consequences.end());
    if (!confirmed(question, comment)) return "";
    // The second search starts at `first`, so if the offered name was taken after the question, a
    // later number is tried.
    const int e = xb::to_first_free_name(
        first, kLastAside, name_of,
        [&](const std::string& name) { return xb::durable_rename_new(journal_host, name); },
        &aside);
    if (e != 0) {
        // `e` is the errno value the rename search returned, shown through strerror.
        tell("Nie mox`na przenies`c` dziennika " + xb::shown_path(journal_host) + " (" +
             std::strerror(e) + ").");
        return "";
    }
    return aside;
}

}  // namespace viadur
