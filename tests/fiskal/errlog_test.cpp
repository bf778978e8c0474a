// Error texts, the error line, the error log and the recording of an error everywhere at once.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fiskal_support.h"
#include "processes.h"
#include "xb/codepage.h"
#include "xb/stdfn.h"

namespace fistest {
namespace {

xb::Value t(const std::string& s) { return xb::Value(s); }

// Each test runs in the scratch folder with the operator variable set and a FISK folder made, so
// log names such as "FISK\\ERRORZOV.DF3" passed to the libraries are read back here at
// FISK/ERRORZOV.DF3.
class ErrorLogTest : public FiscalTest {
protected:
    void SetUp() override {
        FiscalTest::SetUp();
        // The dated header ends with this name, with its trailing spaces dropped: the parse below
        // expects ", JAN KOWALSKI" followed directly by CR LF TAB.
        xb::declare_private("qyroperator", xb::Value("JAN KOWALSKI  "));
        std::filesystem::create_directory(path("FISK"));
    }
    // from_file false makes `what` the entry text; true makes it the name of a file whose first
    // line is copied. `dated` adds the header. `code` is passed through as is and is empty unless
    // a test supplies one.
    bool append(const Library& b, const std::string& what, const std::string& log, bool from_file,
                bool dated, xb::Value code = {}) {
        return b.call("WD_ERR2PLIK", {t(what), t(log), xb::Value(from_file), xb::Value(dated), code}).as_logical();
    }
    // The driver error array of a driver library: {code, group, detail}.
    static std::vector<std::string> error_array(const Library& driver, const char* prefix) {
        // Slots 1 and 2 go by reference and start as "?", so a slot PARMESSA leaves alone shows up
        // as "?" in the result.
        Vars v({xb::Value(), xb::Value("?"), xb::Value("?")}, {1, 2});
        // The code comes back as a number and is printed through int, so 2002 becomes "2002"
        // rather than a decimal form.
        double code = driver.call((std::string(prefix) + "ERROR").c_str()).as_num();
        driver.call((std::string(prefix) + "PARMESSA").c_str(), v.args());
        return {std::to_string(int(code)), v.var(1).as_text(), v.var(2).as_text()};
    }
};

TEST_F(ErrorLogTest, CodeTextsAndTheErrorLine) {
    const Library& b = df30();
    struct Row {
        xb::Value code;
        std::string text;
    } rows[] = {{xb::Value(1000), cp852("Błędny format opisów błędów")},
                {xb::Value(1001), cp852("Błąd odczytu/zapisu pliku z opisem błędu")},
                {xb::Value(1004), cp852("Błąd zapisu pozycji paragonu do pliku pomocniczego")},
                {xb::Value(1005), "Brak programu komunikacyjnego"},
                {xb::Value(1007), "Bl`e`dne urza`dzenie"},
                {xb::Value(1008), "Katalog urza`dzenia ux`ywany przez inne stanowisko"},
                {xb::Value(999), cp852("Inny Błąd")},
                {xb::Value(1009), cp852("Inny Błąd")},
                {xb::Value("1005"), cp852("Inny Błąd")}};
    for (const auto& r : rows) {
        // The code goes by reference so that WDERROPIS can rewrite it.
        Vars v({r.code}, {0});
        EXPECT_EQ(b.call("WDERROPIS", v.args()).as_text(), r.text) << xb::canonical(r.code);
        // Only numbers from 1000 to 1008 are known. 999 and 1009 fall just outside, and the text
        // "1005" is not a number, so all three get the fallback text and have their variable set
        // to 2000.
        bool known = r.code.is_number() && r.code.num() >= 1000 && r.code.num() <= 1008;
        EXPECT_EQ(xb::canonical(v.var(0)), known ? xb::canonical(r.code) : "N:2000");
    }
    // DOSERROPIS has texts of its own for 0, 19 and 33. Any other number, such as 1, 7 or 31,
    // gives "Inny błąd" with a lowercase b, unlike WDERROPIS's "Inny Błąd".
    EXPECT_EQ(b.call("DOSERROPIS", {t("a.txt"), xb::Value(0)}).as_text(), cp852("Pomyślnie"));
    EXPECT_EQ(b.call("DOSERROPIS", {t("a.txt"), xb::Value(19)}).as_text(),
              cp852("Próba zapisu na dysk z ochroną przed zapisem"));
    EXPECT_EQ(b.call("DOSERROPIS", {t("a.txt"), xb::Value(33)}).as_text(), cp852("Naruszenie blokady"));
    for (int other : {1, 7, 31})
        EXPECT_EQ(b.call("DOSERROPIS", {t(""), xb::Value(other)}).as_text(), cp852("Inny błąd")) << other;

    // The result is "#code:text;detail", with the detail trimmed on both sides (" x " becomes
    // "x"). An unknown code such as 42 keeps its number but takes the fallback text.
    EXPECT_EQ(b.call("WDERRTXT", {xb::Value(1005), t(" x ")}).as_text(), "#1005:Brak programu komunikacyjnego;x");
    EXPECT_EQ(b.call("WDERRTXT", {xb::Value(42), t("abc")}).as_text(), "#42:" + cp852("Inny Błąd") + ";abc");
}

TEST_F(ErrorLogTest, TextEntriesHaveADatedHeaderAndReachTheFamilysDriver) {
    ASSERT_TRUE(append(df30(), "#2001:Brak papieru;wymien rolke", "FISK\\ERRORZOV.DF3", false, true));
    // Undated, so this text is appended right after the first one with no separator, as the check
    // below shows.
    ASSERT_TRUE(append(df30(), "#2002:Pokrywa;zamknij", "FISK\\ERRORZOV.DF3", false, false));
    std::string log = xbtest::read_file(path("FISK/ERRORZOV.DF3"));
    ASSERT_EQ(log.rfind("\r\n==> ", 0), 0u) << log;
    size_t tab = log.find("\r\n\t");
    ASSERT_NE(tab, std::string::npos);
    // The header starts at offset 6, just past the six bytes of "\r\n==> ", and ends before CR LF
    // TAB.
    std::string header = log.substr(6, tab - 6);
    EXPECT_NE(header.find(", JAN KOWALSKI"), std::string::npos) << header;
    int y, m, d;
    xb::jd_to_ymd(xb::today_jd(), y, m, d);
    EXPECT_EQ(header.substr(0, header.find(", ")),
              xb::str(xb::Value::number(d, 0, 3)) + " " + xb::cmonth(xb::today_jd()) + " " + std::to_string(y));
    // tab + 3 skips CR LF TAB, leaving both entry texts run together.
    EXPECT_EQ(log.substr(tab + 3), "#2001:Brak papieru;wymien rolke#2002:Pokrywa;zamknij");
    // The Posnet family's error array holds the last text appended.
    EXPECT_EQ(error_array(posnet(), "DW"), (std::vector<std::string>{"2002", "Pokrywa", "zamknij"}));
}

// The limit is "more than 500000 bytes". FP6 at 500001 bytes is replaced by the new entry alone.
// DTS at exactly 500000 is kept and grows by the 6 bytes of "#1:a;b" to 500006.
TEST_F(ErrorLogTest, ALogPast500000BytesIsStartedAnew) {
    xbtest::write_file(path("FISK/ERRORZOV.FP6"), std::string(500001, 'x'));
    xbtest::write_file(path("FISK/ERRORZOV.DTS"), std::string(500000, 'x'));
    ASSERT_TRUE(append(fp60(), "#1:a;b", "FISK\\ERRORZOV.FP6", false, false));
    ASSERT_TRUE(append(fp60(), "#1:a;b", "FISK\\ERRORZOV.DTS", false, false, t("  2  6")));
    EXPECT_EQ(xbtest::read_file(path("FISK/ERRORZOV.FP6")), "#1:a;b");
    EXPECT_EQ(xbtest::read_file(path("FISK/ERRORZOV.DTS")).size(), 500006u);
}

// Programs appending at once: every entry whole (its dated header with its text) and once; a log
// past the limit is started anew once, and no entry written after that start is lost to it.
TEST_F(ErrorLogTest, ProgramsAppendingAtOnceKeepEveryEntryWhole) {
    constexpr int kWriters = 4, kEntries = 150;
    struct Row {
        const char* what;
        size_t filler;  // the log's size before the programs start (500001: past the limit)
    } rows[] = {{"a log within the limit", 1000}, {"a log past the limit", 500001}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // With an 'x' filler the test can tell afterwards whether the log was started anew: a
        // restarted log begins with the entry mark instead of 'x'.
        xbtest::write_file(path("FISK/ERRORZOV.DF3"), std::string(r.filler, 'x'));
        std::vector<std::unique_ptr<xbtest::Channel>> go;
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            go.push_back(std::make_unique<xbtest::Channel>());
            xbtest::Channel& ch = *go.back();
            // Each child reports that it is ready and then waits for the go signal, so all four
            // append at the same time. It exits with 1 as soon as any append fails.
            writers.push_back(xbtest::spawn([&, w] {
                ch.tell_parent();
                ch.wait_parent();
                for (int i = 0; i < kEntries; ++i)
                    if (!append(df30(), "#1:w" + std::to_string(w) + " e" + std::to_string(i) + ";" + std::string(60, 'd'),
                                "FISK\\ERRORZOV.DF3", false, true))
                        return 1;
                return 0;
            }));
        }
        // The parent releases no child until every child is ready, which makes the writers overlap
        // as much as possible.
        for (auto& ch : go) ch->wait_child();
        for (auto& ch : go) ch->tell_child();
        for (pid_t pid : writers) EXPECT_EQ(xbtest::join(pid), 0);

        std::string log = xbtest::read_file(path("FISK/ERRORZOV.DF3"));
        const bool restarted = log.empty() || log[0] != 'x';
        EXPECT_EQ(restarted, r.filler > 500000) << log.substr(0, 40);
        if (!restarted) {
            // A kept log must still hold its whole filler. The filler is cut off so that parsing
            // starts at the first entry mark.
            ASSERT_EQ(log.substr(0, r.filler), std::string(r.filler, 'x'));
            log.erase(0, r.filler);
        }
        // Entries: CR LF "==> " date ", " time ", JAN KOWALSKI" CR LF TAB "#1:w<k> e<i>;ddd...".
        std::vector<std::vector<int>> seen(kWriters);
        int garbled = 0;
        const std::string mark = "\r\n==> ";
        size_t at = 0;
        ASSERT_EQ(log.rfind(mark, 0), 0u);
        while (at < log.size()) {
            // The search starts past the current mark, so each entry runs up to the next mark, or
            // to the end of the log for the last one.
            size_t next = log.find(mark, at + mark.size());
            if (next == std::string::npos) next = log.size();
            const std::string entry = log.substr(at + mark.size(), next - at - mark.size());
            at = next;
            // An entry that lacks this lead gets an empty text and is counted as garbled.
            static const std::string lead = ", JAN KOWALSKI\r\n\t#1:w";
            const size_t body = entry.find(lead);
            int w = -1, i = -1;
            const std::string text = body == std::string::npos ? "" : entry.substr(body + lead.size());
            // Besides the sscanf parse, the text is rebuilt and compared in full, so a clipped
            // filler or bytes from another entry fail. For example, "2 e17;" must be followed by
            // exactly 60 'd's.
            if (std::sscanf(text.c_str(), "%d e%d;", &w, &i) != 2 || w < 0 || w >= kWriters ||
                text != std::to_string(w) + " e" + std::to_string(i) + ";" + std::string(60, 'd')) {
                ++garbled;
                continue;
            }
            // Indexes are kept in file order, so comparing them with 0 to 149 checks for loss,
            // duplicates and ordering all at once.
            seen[w].push_back(i);
        }
        EXPECT_EQ(garbled, 0);
        // Every program's entries, once each and in its order (past the limit, the log is started
        // anew before any entry goes in: the programs that find it so wait for its start).
        for (int w = 0; w < kWriters; ++w) {
            std::vector<int> all(kEntries);
            for (int i = 0; i < kEntries; ++i) all[i] = i;
            EXPECT_EQ(seen[w], all) << "program " << w;
        }
    }
}

// An entry that does not fit (here under a file-size limit, as on a full disk) is reported and
// leaves nothing of itself; the next entry, once there is room, follows the earlier ones whole.
TEST_F(ErrorLogTest, AnEntryThatDoesNotFitLeavesNothing) {
    const std::string earlier = "\r\n==> earlier entry";
    xbtest::write_file(path("FISK/ERRORZOV.DF3"), earlier);
    pid_t pid = xbtest::spawn([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {};
        if (::getrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
        const rlim_t unlimited = rl.rlim_cur;
        // Only 10 bytes beyond the existing log, too few for a dated header plus a 40-byte text.
        rl.rlim_cur = earlier.size() + 10;
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
        if (append(df30(), "#1:bez miejsca;" + std::string(40, 'b'), "FISK\\ERRORZOV.DF3", false,
                   true))
            return 3;
        // The log-access message, naming the log and the system's reason.
        if (g_messages.size() != 1) return 4;
        const std::string told = "Wpis bl`e`du nie zostal` zapisany w pliku FISK\\ERRORZOV.DF3 (" +
                                 std::string(std::strerror(EFBIG)) + ").";
        // Only the end of the message is checked: it must end with the log-access text that
        // carries strerror(EFBIG).
        if (g_messages[0].size() < told.size() ||
            g_messages[0].compare(g_messages[0].size() - told.size(), told.size(), told) != 0)
            return 7;
        rl.rlim_cur = unlimited;
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 5;
        // Undated, so the parent expects this text directly after the earlier content. Any
        // leftover of the failed entry would sit between the two.
        if (!append(df30(), "#2:nastepny;wpis", "FISK\\ERRORZOV.DF3", false, false)) return 6;
        return 0;
    });
    // Each numbered return marks the step that failed, and only 0 passes.
    ASSERT_EQ(xbtest::join(pid), 0);
    EXPECT_EQ(xbtest::read_file(path("FISK/ERRORZOV.DF3")), earlier + "#2:nastepny;wpis");
}

// Only a CR followed by LF ends the copied line. A lone CR is kept, as in "#5:a\rb;c", and a
// source that starts with CR LF copies nothing.
TEST_F(ErrorLogTest, FileEntriesCopyTheFirstLineOnly) {
    struct Row {
        const char* what;
        std::string file;
        std::string copied;
    } rows[] = {
        {"two lines", "#2001:Brak papieru;rolka\r\n#2:drugi;wiersz\r\n", "#2001:Brak papieru;rolka"},
        {"no line end, several blocks", "#3:" + std::string(120, 'g') + ";d", "#3:" + std::string(120, 'g') + ";d"},
        {"CR LF across two blocks", std::string(49, 'a') + "\r\n" + "rest", std::string(49, 'a')},
        {"CR LF at the start", "\r\n#4:a;b", ""},
        {"a lone CR stays", "#5:a\rb;c\r\n", "#5:a\rb;c"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        xbtest::write_file(path("FISK/ERROR.DF3"), r.file);
        // The log is removed and the entries are undated, so after each row the log holds exactly
        // the copied line.
        std::filesystem::remove(path("FISK/LOG.TXT"));
        EXPECT_TRUE(append(df30(), "FISK\\ERROR.DF3", "FISK\\LOG.TXT", true, false));
        EXPECT_EQ(xbtest::read_file(path("FISK/LOG.TXT")), r.copied);
    }
    // A source that cannot be opened leaves the header alone, and is no error.
    std::filesystem::remove(path("FISK/LOG.TXT"));
    EXPECT_TRUE(append(df30(), "FISK\\NONE.DF3", "FISK\\LOG.TXT", true, true));
    std::string log = xbtest::read_file(path("FISK/LOG.TXT"));
    // The dated header is still written, and the empty body leaves the log ending in CR LF TAB.
    EXPECT_EQ(log.substr(log.size() - 3), "\r\n\t");
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ErrorLogTest, ALogThatCannotBeOpenedIsKeptAndReported) {
    xbtest::write_file(path("FISK/ERRORZOV.DF3"), "earlier entries");
    ::chmod(path("FISK/ERRORZOV.DF3").c_str(), 0444);
    // The call reports false and leaves the read-only log's content as it was.
    EXPECT_FALSE(append(df30(), "#1:a;b", "FISK\\ERRORZOV.DF3", false, true));
    EXPECT_EQ(xbtest::read_file(path("FISK/ERRORZOV.DF3")), "earlier entries");
    ASSERT_EQ(g_messages.size(), 1u);
    // A single message joins three lines: the 1001 text with the system's reason, the reason
    // alone, and the log-access text naming the file.
    EXPECT_EQ(g_messages[0], "Bl`a`d: #1001:" + cp852("Błąd odczytu/zapisu pliku z opisem błędu") + ", | " +
                                 cp852("Brak praw dostępu") +
                                 " | Wpis bl`e`du nie zostal` zapisany w pliku FISK\\ERRORZOV.DF3 (" +
                                 cp852("Brak praw dostępu") + ").");
    // An empty log name (an unrecognised device) cannot be written either.
    EXPECT_FALSE(append(df30(), "#1:a;b", "FISK\\", false, true));
    EXPECT_EQ(g_messages.size(), 2u);
}

TEST_F(ErrorLogTest, RecordingAnErrorFillsTheDriverArrayAndTheLog) {
    // The detail " plik.df3 " is trimmed. The entry fills elzab's CW array and is logged in FISK
    // with the build's extension, FP6.
    EXPECT_TRUE(fp60().call("WDERRZAPIS", {xb::Value(1003), t(" plik.df3 ")}).as_logical());
    std::string text = cp852("Błąd odczytu wyjściowego pliku pomocniczego");
    EXPECT_EQ(error_array(elzab(), "CW"), (std::vector<std::string>{"1003", text, "plik.df3"}));
    std::string log = xbtest::read_file(path("FISK/ERRORZOV.FP6"));
    EXPECT_EQ(log.substr(log.find("\r\n\t") + 3), "#1003:" + text + ";plik.df3");

    // A collector's error goes to the collector library and to KOLEKTOR's log.
    std::filesystem::create_directory(path("KOLEKTOR"));
    // With this third argument, the df30 build writes into KOLEKTOR/ERRORZOV.SP2 instead of its
    // FISK log.
    EXPECT_TRUE(df30().call("WDERRZAPIS", {xb::Value(1005), t("brak"), t(" 10  2")}).as_logical());
    EXPECT_NE(xbtest::read_file(path("KOLEKTOR/ERRORZOV.SP2")).find("#1005:Brak programu komunikacyjnego;brak"),
              std::string::npos);
    EXPECT_EQ(error_array(elzab(), "CW")[0], "1003") << "the printer family's array is untouched";

    // The build without a family logs into ERRORZOV.
    EXPECT_TRUE(twrx().call("WDERRZAPIS", {xb::Value(1005), t("x")}).as_logical());
    EXPECT_TRUE(std::filesystem::exists(path("FISK/ERRORZOV")));
    // None of the recordings above produced a message.
    EXPECT_TRUE(g_messages.empty());
}

}  // namespace
}  // namespace fistest
