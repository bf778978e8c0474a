// A step's journal written whole, marked, removed and set aside (see dziennik.h).
#include "common/dziennik.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/miejsce.h"
#include "xb/durable.h"

namespace viadur {

namespace fs = std::filesystem;

namespace {
constexpr int kLastAside = 99;
}  // namespace

void sweep_journal_plans(const std::string& journal_host) {
    const fs::path p(journal_host);
    const std::string folder = p.parent_path().string(), name = p.filename().string();
    xb::remove_orphans(folder.empty() ? "." : folder,
                       [&](std::string_view n) { return xb::OwnedTempFile::is_temp_name(n, name); });
}

bool write_journal_plan(const std::string& journal_host, std::string_view plan) {
    sweep_journal_plans(journal_host);
    try {
        xb::OwnedTempFile f(journal_host);
        if (!f.write(plan)) return false;
        return f.commit() == 0;
    } catch (const std::system_error&) {
        return false;
    }
}

bool mark_journal(const std::string& journal_host, std::string_view line) {
    int fd = ::open(journal_host.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = xb::append_piece(fd, std::string(line) + "\n", nullptr, true) == 0;
    ::close(fd);
    return ok;
}

bool remove_journal_file(const std::string& journal_host) {
    if (::unlink(journal_host.c_str()) != 0 && errno != ENOENT) return false;
    return xb::sync_parent(journal_host);
}

int set_journal_aside(const std::string& journal_host, const std::function<bool(const std::string& aside)>& agree,
                      std::string* aside) {
    int at = 0;  // the number of the name looked at last
    auto name_of = [&](int n) {
        at = n;
        return numbered_name(journal_host, n);
    };
    // The first free name, for the question; the rename then takes it, or the next free one.
    std::string offered;
    if (int e = xb::to_first_free_name(1, kLastAside, name_of, [](const std::string&) { return 0; }, &offered))
        return e;
    const int first = at;
    if (!agree(offered)) return ECANCELED;
    return xb::to_first_free_name(
        first, kLastAside, name_of,
        [&](const std::string& name) { return xb::durable_rename_new(journal_host, name); }, aside);
}

}  // namespace viadur
