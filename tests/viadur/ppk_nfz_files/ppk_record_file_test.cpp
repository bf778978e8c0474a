// The temporary record file of the PPK file runs on a full disk (a file-size limit, in a child
// process): a record that cannot be written stops the run as a refused file (no file placed, no
// status changed, no PPK_RAP row, no journal entry), the message naming the record file and the
// system's reason; the records are said to stay in the record file only when it holds them all.
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "kom3_lines.h"
#include "ppk_files_fixture.h"
#include "ppk_nfz_files/nfz_pomoc.h"
#include "processes.h"

namespace ppk_test {
namespace {

// The registration with the re-send confirmed (Nowak, Lis, Sowa, Kowal), and a contribution file.
const std::vector<std::string> kRegistration = {"n", "y", "y", "ok", "05.04.2024", "ok"};
const std::vector<std::string> kContribution = {"03.2024", "04.2024", "1", "n", "ok", "ok", "ok"};

void limit_file_size(rlim_t limit) {
    struct rlimit r {};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

// Where the disk is full, against the walk over the employees (the run's own loop: its progress
// bar opens as the walk begins and closes as it ends).
enum class Full {
    RecordsFolder,  // full while the records are written; room for the file after the walk
    Both,           // full from the walk on
    FileFolder,     // room for the records; none for a file larger than they are
};

Full g_full = Full::Both;
bool g_walking = false;
xb::NativeFn g_initprogres, g_zwin;

xb::Value walk_begins(xb::Args& a) {
    g_walking = true;
    limit_file_size(g_full == Full::FileFolder ? RLIM_INFINITY : 0);
    return g_initprogres(a);
}
xb::Value window_closes(xb::Args& a) {
    if (g_walking) {  // the progress bar: the walk has ended
        g_walking = false;
        if (g_full == Full::RecordsFolder) limit_file_size(RLIM_INFINITY);
        if (g_full == Full::FileFolder)
            limit_file_size(rlim_t(fs::file_size(viadur::record_file_name())));
    }
    return g_zwin(a);
}

class PpkRecordFile : public PpkFiles {
  protected:
    // The files of the run left in the folder: output, staged and record files.
    std::vector<std::string> run_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (e.path().extension() == ".csv" || e.path().extension() == ".tmp" ||
                n.ends_with("Z.!!!") || n.ends_with("P.!!!") || n == "PPK_REJ.JRN")
                out.push_back(n);
        }
        return out;
    }
    int log_rows() {
        int n = 0;
        each_row("PPK_RAP", [&](xb::WorkArea&) { ++n; });
        return n;
    }
};

// The folder of the record file on a full disk, with the PPK folder on a disk with room (the
// issue's ordinary case: the program's folder full, the PPK folder on another drive), both full,
// or room for the records but not for the file: no file is placed, no status changes, no log row
// or journal entry is written; a record that did not fit is told with the record file and the
// system's reason and the record file goes; records are said to be kept only where they all are.
TEST_F(PpkRecordFile, ARecordThatDoesNotFitStopsTheRunAndNothingClaimsWhatIsNotThere) {
    const struct {
        int kind;
        const std::vector<std::string>* answers;
        size_t records;       // the records of the run
        std::string refused;  // the line of a run stopped by its record file
    } kinds[] = {
        {21, &kRegistration, 4, "Rejestracji nie wykonano: statusy pracowniko`w sa` bez zmian."},
        {22, &kContribution, 2, "Pliku SK2404_1.csv nie utworzono."},
    };
    const struct {
        const char* what;
        Full full;
    } cases[] = {
        {"the record file's folder full, the PPK folder with room", Full::RecordsFolder},
        {"both full", Full::Both},
        {"room for the records, none for the file", Full::FileFolder},
    };
    const std::string why = std::strerror(EFBIG);
    std::vector<State> before;
    for (const auto& e : employees()) before.push_back(state(e.nr));
    for (const auto& k : kinds)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(k.kind) + ": " + c.what);
            const pid_t child = xbtest::spawn([&] {
                std::signal(SIGXFSZ, SIG_IGN);
                open_run_tables();
                g_full = c.full;
                g_initprogres = xb::find_function("INITPROGRES");
                g_zwin = xb::find_function("ZWIN");
                xb::register_function("INITPROGRES", walk_begins);
                xb::register_function("ZWIN", window_closes);
                xb::register_function("KOM3", viadurtest::lines_kom3);
                viadurtest::g_kom3_lines.clear();
                const std::string bytes = run(k.kind, 17, *k.answers);
                limit_file_size(RLIM_INFINITY);
                EXPECT_EQ(bytes, "");
                EXPECT_FALSE(logged("S:")) << ::testing::PrintToString(g_log);
                const std::string tmp = viadur::record_file_name();
                std::vector<std::string> told;
                for (const auto& lines : viadurtest::g_kom3_lines)
                    if (!lines.empty() && lines[0].starts_with("Nie mox`na zapisac` "))
                        told = lines;
                if (c.full == Full::FileFolder) {
                    EXPECT_FALSE(told.empty())
                        << ::testing::PrintToString(viadurtest::g_kom3_lines);
                    const std::string all = ::testing::PrintToString(told);
                    EXPECT_NE(all.find("(" + why + ")"), std::string::npos) << all;
                    EXPECT_NE(all.find("rekordy pozostal`y w pliku " + tmp + "."),
                              std::string::npos)
                        << all;
                } else {
                    EXPECT_EQ(told, (std::vector<std::string>{
                                        "Nie mox`na zapisac` rekordu w pliku tymczasowym " + tmp +
                                            " (" + why + ").",
                                        k.refused,
                                        "Nic nie zapisano; uruchom zapis ponownie, gdy na dysku "
                                        "be`dzie miejsce."}));
                    for (const auto& lines : viadurtest::g_kom3_lines)
                        for (const auto& l : lines)
                            EXPECT_EQ(l.find("rekordy"), std::string::npos) << l;
                }
                xb::close_all_areas();
                return 0;
            });
            ASSERT_EQ(xbtest::join(child), 0) << "see the run's process output";
            std::vector<std::string> left = run_files();
            if (c.full == Full::FileFolder) {
                // The record file is kept, whole: every record, each line ending in CR LF.
                ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
                EXPECT_TRUE(left[0].ends_with("Z.!!!")) << left[0];
                const std::string kept = xbtest::read_file((dir_ / left[0]).string());
                size_t lines = 0;
                for (size_t at = 0; (at = kept.find("\r\n", at)) != std::string::npos; at += 2)
                    ++lines;
                EXPECT_EQ(lines, k.records);
                EXPECT_TRUE(kept.ends_with("\r\n"));
                fs::remove(dir_ / left[0]);
            } else {
                EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
            }
            std::vector<State> after;
            for (const auto& e : employees()) after.push_back(state(e.nr));
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(after[i].ppk, before[i].ppk) << employees()[i].nazwisko;
                EXPECT_EQ(after[i].z, before[i].z) << employees()[i].nazwisko;
            }
            EXPECT_EQ(log_rows(), 0);
            EXPECT_TRUE(journal().empty()) << ::testing::PrintToString(journal());
        }
}

// A record file that a line did not wholly fit holds part of the records only: short, not empty,
// it is not said to hold the records, and it goes with the message that nothing was written.
TEST_F(PpkRecordFile, AShortRecordFileIsNeverSaidToHoldTheRecords) {
    const pid_t child = xbtest::spawn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        xb::register_function("KOM3", viadurtest::lines_kom3);
        viadurtest::g_kom3_lines.clear();
        const std::string name = viadur::record_file_name();
        viadur::RecordFile records;
        EXPECT_TRUE(records.create(name));
        EXPECT_TRUE(viadur::append_line(name, "\"1\";\"Nowak\""));
        EXPECT_TRUE(records.holds_all());
        limit_file_size(rlim_t(fs::file_size(name)) + 3);
        EXPECT_FALSE(viadur::append_line(name, "\"2\";\"Kowal\""));
        limit_file_size(RLIM_INFINITY);
        EXPECT_GT(fs::file_size(name), 14u);  // the first line and a piece of the second
        EXPECT_FALSE(records.holds_all());
        viadur::tell_output_not_written(records, "SK2404_1.csv", "SK2404_1.csv", ENOSPC, "rekordy");
        EXPECT_EQ(
            viadurtest::g_kom3_lines,
            (std::vector<std::vector<std::string>>{
                {"Nie mox`na zapisac` pliku SK2404_1.csv (" + std::string(std::strerror(ENOSPC)) +
                 ") - nic nie zapisano; uruchom zapis ponownie, gdy na dysku be`dzie miejsce."}}));
        EXPECT_FALSE(fs::exists(name));
        return 0;
    });
    ASSERT_EQ(xbtest::join(child), 0) << "see the child's output";
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_FALSE(e.path().filename().string().ends_with("Z.!!!")) << e.path();
}

}  // namespace
}  // namespace ppk_test
