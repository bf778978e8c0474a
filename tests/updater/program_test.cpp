// The updater program on the virtual console: its command line, the missing script, the
// target-directory dialog, "-koduj" both ways, and a whole run with the time stamp written
// whatever the script's result, before its closing messages.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine_fixture.h"
#include "processes.h"
#include "test_guards.h"
#include "tmux_session.h"
#include "updkit/clipgenp.h"
#include "xb/cdx.h"
#include "xb/codepage.h"
#include "xb/durable.h"
#include "xb/memfile.h"
#include "xb/path.h"

namespace {

using engine_test::crlf;
using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

struct Program : engine_test::Engine {
    void SetUp() override {
        Engine::SetUp();
        vc.clear_keys();
        xb::set_drive_root('C', root + "/c");
        fs::create_directories(root + "/c/HALVORN");
        std::tm when{};
        when.tm_year = 2025 - 1900;
        when.tm_mon = 10;
        when.tm_mday = 30;
        when.tm_hour = 23;
        when.tm_min = 59;
        when.tm_sec = 58;
        patch::set_update_clock([when] { return when; });
    }
    void TearDown() override {
        xb::set_drive_root('C', "");
        Engine::TearDown();
    }
    void stored_script(const std::string& text) {
        write_file(src + "update.ini", crlf(text));
        patch::KOD_DEKOD("-koduj", src + "update.ini", src + "update.dat");
    }
    // Runs MAIN until it waits for a key that the script does not give; the screen then.
    std::string screen_when_waiting(const std::string& a, const std::string& b = "",
                                    const std::string& c = "") {
        try {
            patch::MAIN(a, b, c);
        } catch (const xb::con::KeysExhausted&) {
        }
        return vc.text();
    }
    std::string stamp() {
        return fs::exists(dst + "exe/z_n_a_c_z.nik") ? read_file(dst + "exe/z_n_a_c_z.nik") : "";
    }
    const std::string kStamp = "[Parametry]\r\nczas=2025-11-30 23:59:58\r\n";
};

TEST_F(Program, WithoutTheScriptTheMessageNamesIt) {
    for (const char* a : {"", "-koduj", "-KODUJ"}) {
        std::string screen = screen_when_waiting(a, "update.ini");
        EXPECT_NE(screen.find("Brak pliku update.dat !"), std::string::npos) << a << "\n"
                                                                              << screen;
    }
}

TEST_F(Program, KodujWritesTheStoredFormAndNothingElse) {
    write_file(src + "plain.ini", "[wer]\r\n");
    EXPECT_TRUE(patch::MAIN("-koduj", "plain.ini", "stored.dat"));
    // The text and its sum line, scrambled.
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08X", unsigned(patch::E_CRC(0, "[wer]\r\n")));
    EXPECT_EQ(read_file(src + "stored.dat"),
              patch::A_KODUJ("[wer]\r\n;crc=" + std::string(sum) + "\r\n", 2));
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// "-koduj" of a stored script gives its plain text back without the sum line, so the option
// applied twice gives the script's bytes back; a plain script gets its sum line, and a stored
// script with a changed byte (its sum line no longer matching) is named as damaged, with
// nothing written.
TEST_F(Program, KodujReadsAStoredScriptBackByteForByte) {
    std::string two_blocks;
    for (int n = 0; two_blocks.size() < 8192 - 20; ++n)
        two_blocks += "blok={|| " + std::to_string(n) + "}\r\n";
    two_blocks += std::string(8192 - 2 - two_blocks.size(), ';') + "\r\n";
    const struct {
        const char* name;
        std::string plain, back;  // back: the plain text the stored form gives back
    } cases[] = {
        {"empty", "", ""},
        {"one line", "[wer]\r\n", "[wer]\r\n"},
        {"two whole blocks", two_blocks, two_blocks},
        {"Polish letters and a lone CR", "[koniec]\r\nok={|| KOM('\xA5\x86\r')}\r\n",
         "[koniec]\r\nok={|| KOM('\xA5\x86\r')}\r\n"},
        // The stored form ends every line, the sum line's neighbour included, and drops
        // end-of-file marks.
        {"a last line without an end", "[wer]\r\nx", "[wer]\r\nx\r\n"},
        {"an end-of-file mark", "[wer]\r\n\x1A", "[wer]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(src + "plain.ini", c.plain);
        ASSERT_TRUE(patch::MAIN("-koduj", "plain.ini", "stored.dat"));
        const std::string stored = read_file(src + "stored.dat");
        EXPECT_EQ(stored, patch::stored_update_script(c.plain));
        ASSERT_TRUE(patch::MAIN("-koduj", "stored.dat", "back.ini"));
        EXPECT_EQ(read_file(src + "back.ini"), c.back);
        ASSERT_TRUE(patch::MAIN("-koduj", "back.ini", "again.dat"));
        EXPECT_EQ(read_file(src + "again.dat"), stored);
    }
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// A stored script with one byte changed (in its text, in its sum line, or the last byte) is
// refused by "-koduj": a line on the console names the file as damaged, no file is written.
TEST_F(Program, KodujRefusesADamagedStoredScript) {
    std::string plain;
    for (int n = 0; n < 20; ++n) plain += "blok={|| KOM('" + std::to_string(n) + "')}\r\n";
    const std::string stored = patch::stored_update_script(plain);
    for (size_t at : {size_t(0), size_t(200), stored.size() - 5, stored.size() - 3}) {
        SCOPED_TRACE(at);
        std::string changed = stored;
        changed[at] ^= 0x04;
        write_file(src + "changed.dat", changed);
        fs::remove(src + "back.ini");
        xb::con::cls();
        EXPECT_FALSE(patch::KOD_DEKOD("-koduj", "changed.dat", "back.ini"));
        EXPECT_NE(vc.text().find("Plik changed.dat jest uszkodzony: suma kontrolna sie nie zgadza"),
                  std::string::npos)
            << vc.text();
        EXPECT_FALSE(fs::exists(src + "back.ini"));
    }
}

// The stamp is written once the work is over, before the end sections that follow show the
// closing messages; an end section before later work runs before it; a failed section ends the
// work, so the stamp comes before every end section after it, also one before later work.
TEST_F(Program, TheStampIsWrittenBeforeTheClosingMessages) {
    write_file(src + "A.TXT", "a");
    const std::string seen = "AADD(trace, FILE('" + dst + "exe/z_n_a_c_z.nik'))";
    const struct {
        const char* name;
        std::string script;
        std::string trace;
        bool done;
    } cases[] = {
        {"work, then the end", "[copy]\nA.TXT|B.TXT\n[koniec]\nok={|| " + seen + "}\n", ".T.",
         true},
        {"an end section alone", "[koniec]\nok={|| " + seen + "}\nblok={|| " + seen + "}\n",
         ".T. .T.", true},
        {"an end section before the work",
         "[koniec]\nok={|| " + seen + "}\n[copy]\nA.TXT|B.TXT\n[koniec]\nok={|| " + seen + "}\n",
         ".F. .T.", true},
        {"failed work", "[copy]\nBRAK.TXT|B.TXT\n[koniec]\nblad={|| " + seen + "}\n", ".T.", false},
        {"a refused version",
         "[wer]\nwarunek={|| .F.}\n[copy]\nA.TXT|B.TXT\n[koniec]\nblad={|| " + seen + "}\n", ".T.",
         false},
        {"failed work before an end section and more work",
         "[copy]\nBRAK.TXT|B.TXT\n[koniec]\nblad={|| " + seen + "}\n[copy]\nA.TXT|B.TXT\n", ".T.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dst + "exe/z_n_a_c_z.nik");
        xb::declare_public("trace", Value::array());
        stored_script(c.script);
        vc.keys("{Enter*3}");
        EXPECT_EQ(patch::MAIN("-katalog", dst, ""), c.done);
        std::string trace;
        for (const auto& v : xb::get_var("trace").arr()->items)
            trace += (trace.empty() ? "" : " ") + xb::canonical(v).substr(2);
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(stamp(), kStamp);
    }
}

// Every update run first removes, in the target and the source tree, the temporary files of
// this system's writers that are gone (stamps, memory files, the kit's copies), whatever it does
// after: an update carried out, one that finds the installation at its version, one that fails.
// A file whose writer still holds it stays, and so does every name that only looks like a
// writer's: clerks' copies "<file>.~<n>" and "<file>.~<n>_<k>" beside the file they copy, also
// when no process of that number runs, and names the runtime's one rule of every sweep refuses
// (capital letters, a number no process can have).
TEST_F(Program, ARunRemovesTheTemporaryFilesOfStoppedWriters) {
    // A process number that no process has any more.
    const pid_t dead = xbtest::spawn([] { return 0; });
    ASSERT_EQ(xbtest::join(dead), 0);
    const std::string gone_pid = std::to_string(dead);
    const std::string beside[] = {
        dst + "exe/wersja.xpf",
        dst + "FIRMA01/ZAKLAD.DBF",
        dst + "FIRMA01/MAIN.DBF",
        dst + "ARCHIWUM/2024/03/DRA.XML",
        dst + "ARCHIWUM/2024/03/lista.xls",
        src + "stary.mem",
        dst + "XML/DRA.XML",
        dst + "XML/kedu.lck",
        dst + "PPK/SK2612.csv",
        dst + "PPK/ZGL2612.xml",
    };
    const std::string gone[] = {
        dst + "exe/Z_N_A_C_Z.NIK.4243.tmp",              // a stamp nobody holds
        dst + "exe/wersja.xpf.4245.tmp",                 // a version file nobody holds
        dst + "FIRMA01/.~aktual" + gone_pid + "_1.kop",  // the kit's copy (to a new file, say)
        dst + "ARCHIWUM/2024/03/.~aktual4246_2.kop",     // deeper, its writer gone too
        src + "stary.mem.4247.tmp",                      // in the source tree
        dst + "FIRMA01/ZAKLAD.DBF." + gone_pid + ".tmp",   // an index or table writer's
        dst + "FIRMA01/ZAKLAD.DBF.0" + gone_pid + ".tmp",  // a placement's side name
    };
    const std::string kept[] = {
        dst + "exe/wersja.xpf.4244.tmp",  // held by its writer (below)
        dst + "exe/raport.2024.tmp",      // no file "raport" beside it
        dst + "exe/z_n_a_c_z.nik.~x1",
        // Clerks' copies beside the files they copy: no writer of ours makes such names.
        dst + "FIRMA01/MAIN.DBF.~2023_12",
        dst + "ARCHIWUM/2024/03/DRA.XML.~2024_03",
        dst + "ARCHIWUM/2024/03/lista.xls.~1503",
        dst + "ARCHIWUM/2024/03/lista.xls.~" + gone_pid,
        dst + "ARCHIWUM/2024/03/DRA.XML." + gone_pid + ".TMP",  // no writer names it in capitals
        dst + "FIRMA01/ZAKLAD.DBF.123.TMP",
        // Numbers no process can have: too long, a date, more than a side name's one 0.
        dst + "FIRMA01/ZAKLAD.DBF.9999999999.tmp",
        dst + "FIRMA01/ZAKLAD.DBF.20240315.tmp",
        dst + "FIRMA01/ZAKLAD.DBF.00" + gone_pid + ".tmp",
        dst + "FIRMA01/.~aktual0" + gone_pid + "_1.kop",
        dst + "FIRMA01/ZAKLAD.DBF.~" + gone_pid + "_3",
        dst + "exe/wersja.xpf.~" + gone_pid,
        src + "stary.mem.~" + gone_pid,
        dst + "FIRMA01/ZAKLAD.DBF.~20240131999",
        // Names that only look like a writer's wherever they lie.
        dst + "RAPORT.~2024_03",
        dst + "FIRMA01/NOWY.TXT.~" + gone_pid + "_1",
        dst + "FIRMA01/.~aktual" + gone_pid + "_x.kop",  // not a process number
        dst + "ARCHIWUM/.~aktualne/plan.txt",            // not a work folder's name
        // Staged files that a run settles itself: what lies there after a stop inside the
        // exchange of two names may be the clerk's own file.
        dst + "XML/DRA.XML." + gone_pid + ".tmp",     // the declaration folder's (kedu.lck)
        dst + "PPK/SK2612.csv." + gone_pid + ".tmp",  // named by a PPK run's note
        // A PPK registration's file, named by its journal (stopped while it went in place).
        dst + "PPK/ZGL2612.xml." + gone_pid + ".tmp",
    };
    write_file(src + "NOWY.TXT", "nowy");
    const std::string version =
        "[wer]\nu_zm1=EXE\\wersja.mem|wersja\nwarunek={|| u_zm1 == '1.0'}\n";
    const struct {
        const char* what;
        const char* at;  // the version before the run
        std::string script;
        bool done;
    } runs[] = {
        {"an update carried out", "1.0",
         version + "[copy]\nNOWY.TXT|NOWY.TXT\n[wer]\nu_zm1=EXE\\wersja.mem|wersja|1.1\n", true},
        {"the installation at its version", "1.1",
         version + "[wer]\nu_zm1=EXE\\wersja.mem|wersja|1.1\n", false},
        {"a failed update", "1.0", "[copy]\nBRAK.TXT|B.TXT\n", false},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        patch::clear_update_messages();
        for (const auto& f : beside) write_file(f, "x");
        xb::write_memory_file(dst + "exe/wersja.xpf", {{"WERSJA", Value(r.at)}});
        for (const auto& f : gone) write_file(f, "[Parametry]\r\n");
        for (const auto& f : kept) write_file(f, "[Parametry]\r\n");
        write_file(dst + "V0000001P.!!!", "PPK/SK2612.csv." + gone_pid + ".tmp\n");
        write_file(dst + "FIRMA01/PPK_REJ.JRN",
                   "PPK_REJ 4\nplik\tP\tPPK\\ZGL2612.xml\ntymczasowy\tZGL2612.xml." + gone_pid +
                       ".tmp\nkoniec\nPLACING\n");
        // The writer of the first kept file is at work.
        xbtest::Channel ch;
        pid_t writer = xbtest::spawn([&] {
            int fd = ::open(kept[0].c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || !xb::take_owner_lock(fd)) return 1;
            ch.tell_parent();
            ch.wait_parent();
            return 0;
        });
        ch.wait_child();
        stored_script(r.script);
        vc.keys("{Enter*4}");
        EXPECT_EQ(patch::MAIN("-katalog", dst, ""), r.done);
        for (const auto& f : gone) EXPECT_FALSE(fs::exists(f)) << f;
        for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
        for (const auto& f : beside) EXPECT_TRUE(fs::exists(f)) << f;
        EXPECT_EQ(stamp(), kStamp);
        ch.tell_child();
        EXPECT_EQ(xbtest::join(writer), 0);
    }
    EXPECT_EQ(read_file(dst + "NOWY.TXT"), "nowy");
}

TEST_F(Program, RunWithKatalogCopiesAndStampsEveryRun) {
    write_file(src + "NOWY.TXT", "nowy");
    stored_script("[copy]\nNOWY.TXT|NOWY.TXT\n[koniec]\nok={|| KOM('Gotowe')}\n");
    vc.keys("{Enter}");
    patch::MAIN("-katalog", dst, "");
    EXPECT_EQ(read_file(dst + "NOWY.TXT"), "nowy");
    EXPECT_EQ(stamp(), kStamp);
    EXPECT_EQ(vc.pending(), 0u);  // the end section's message was shown

    fs::remove(dst + "exe/z_n_a_c_z.nik");
    stored_script("[copy]\nBRAK.TXT|BRAK.TXT\n");
    vc.keys("{Enter}");
    EXPECT_FALSE(patch::MAIN("-katalog", dst, ""));
    EXPECT_EQ(stamp(), kStamp);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Blad w okresleniu pliku zrodlowego:", 0), 0u);
}

// A script that does not run is refused with a message; the run is stamped all the same.
TEST_F(Program, DamagedOrEmptyScriptsAreRefusedAndTheRunStamped) {
    const std::string plain = crlf("[copy]\nNOWY.TXT|NOWY.TXT\n");
    write_file(src + "NOWY.TXT", "nowy");
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"bytes that decode to control characters", std::string(5000, '\xFC')},
        {"plain, not stored", plain},
        {"junk", patch::stored_update_script("abc\r\n")},
    };
    for (const auto& [name, bytes] : cases) {
        patch::clear_update_messages();
        fs::remove(dst + "exe/z_n_a_c_z.nik");
        write_file(src + "update.dat", bytes);
        vc.keys("{Enter}");
        EXPECT_FALSE(patch::MAIN("-katalog", dst, "")) << name;
        EXPECT_EQ(stamp(), kStamp) << name;
        EXPECT_FALSE(fs::exists(dst + "NOWY.TXT")) << name;
        ASSERT_EQ(messages().size(), 1u) << name;
        EXPECT_NE(messages()[0].find("uszkodzony lub pusty: | " + src + "update.dat | "),
                  std::string::npos)
            << messages()[0];
    }
    write_file(src + "update.ini", plain);
    EXPECT_TRUE(patch::MAIN("-koduj", src + "update.ini", src + "update.dat"));
    fs::remove(dst + "exe/z_n_a_c_z.nik");
    vc.keys("{Enter}");
    EXPECT_TRUE(patch::MAIN("-katalog", dst, ""));
    EXPECT_EQ(stamp(), kStamp);
}

// The program's exit status in a real terminal: 0 after an update that was carried out, 1
// after a damaged script (the message waits for a key) and for "-koduj" without its input.
TEST(UpdaterExit, StatusSaysWhetherTheUpdateWasCarriedOut) {
    std::string program = std::string(XB_BIN_DIR) + "/updater";
    if (!fs::exists(program)) GTEST_SKIP() << "the updater is not built";
    int rc = -1;
    xbtest::run_command(program + " -koduj /nonexistent/in.ini /tmp/none.dat", &rc);
    EXPECT_NE(rc, 0);
    {
        // A stored script with a changed byte: named as damaged, nothing written, status 1.
        fs::path dir = xbtest::scratch_dir();
        std::string stored = patch::stored_update_script(crlf("[copy]\nA.TXT|B.TXT\n"));
        stored[3] ^= 0x10;
        write_file((dir / "update.dat").string(), stored);
        std::string output;
        int status = xbtest::run_with_file_limit({program, "-koduj", "update.dat", "update.ini"},
                                                 RLIM_INFINITY, dir.string(), {}, &output);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(output, "Plik update.dat jest uszkodzony: suma kontrolna sie nie zgadza\n");
        EXPECT_FALSE(fs::exists(dir / "update.ini"));
        fs::remove_all(dir);
    }
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    fs::path root = xbtest::scratch_dir();
    fs::create_directories(root / "rel");
    fs::create_directories(root / "inst" / "exe");
    write_file((root / "rel" / "A.TXT").string(), "a");
    auto run = [&](const std::string& stored, const std::string& expect, std::string* screen) {
        write_file((root / "rel" / "update.dat").string(), stored);
        std::string done = (root / "rc").string();
        fs::remove(done);
        xbtest::TmuxSession s("env TERM=xterm-256color XDG_DATA_HOME=" + root.string() +
                                  " sh -c \"cd " + (root / "rel").string() + " && " + program +
                                  " -katalog " + (root / "inst").string() + "; echo \\$? > " +
                                  done + "\"",
                              "updexit");
        if (s.start_status() != 0) return std::string("tmux did not start");
        if (!s.wait_for(expect, screen, 400)) return "no \"" + expect + "\" on the screen";
        s.keys("Enter");
        if (!s.wait_end(400)) return std::string("the updater did not end");
        return xbtest::run_command("cat " + done);
    };
    std::string screen;
    EXPECT_EQ(run(std::string(300, '\x07'), "uszkodzony lub pusty", &screen), "1\n") << screen;
    EXPECT_TRUE(fs::exists(root / "inst" / "exe" / "z_n_a_c_z.nik"));  // stamped all the same
    fs::remove(root / "inst" / "exe" / "z_n_a_c_z.nik");
    EXPECT_EQ(run(patch::stored_update_script(crlf("[copy]\nA.TXT|B.TXT\n[koniec]\nok={|| KOM('Gotowe')}\n")),
                  "Gotowe", &screen),
              "0\n")
        << screen;
    EXPECT_TRUE(fs::exists(root / "inst" / "exe" / "z_n_a_c_z.nik"));
    fs::remove_all(root);
}

// A write past the file-size limit (ulimit -f) gives the message of a full disk and the exit
// status 1, not the end of the program by the limit's signal.
TEST(UpdaterExit, AFileSizeLimitGivesTheMessageOfAFullDisk) {
    std::string program = std::string(XB_BIN_DIR) + "/updater";
    if (!fs::exists(program)) GTEST_SKIP() << "the updater is not built";
    fs::path root = xbtest::scratch_dir();
    write_file((root / "update.ini").string(), crlf(std::string(9000, ';') + "\n[wer]\n"));
    std::string output;
    int status = xbtest::run_with_file_limit({program, "-koduj", "update.ini", "update.dat"}, 4096,
                                             root.string(), {}, &output);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "Brak miejsca na dysku\n");
    fs::remove_all(root);
}

// An index file the runtime built anew while the update ran (its writer's mark was left) is told
// on standard error once the screen is closed.
TEST(UpdaterExit, TellsOfAnIndexBuiltAnewAfterTheScreen) {
    std::string program = std::string(XB_BIN_DIR) + "/updater";
    if (!fs::exists(program)) GTEST_SKIP() << "the updater is not built";
    if (!xbtest::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    fs::path root = xbtest::scratch_dir();
    fs::create_directories(root / "rel");
    fs::create_directories(root / "inst" / "exe");
    const std::string table = (root / "inst" / "sl.dbf").string();
    xbtest::make_table(table, {{"KOD", 'C', 3}}, {{Value("002")}, {Value("001")}});
    xb::UseOptions o;
    o.shared = false;
    o.orders = std::vector<xb::OrderDef>{{"KOD", "KOD", "", false, false}};
    ASSERT_TRUE(xb::use_table(table, o));
    xb::close_all_areas();
    write_file(xb::CdxFile::mark_path((root / "inst" / "sl.cdx").string()), "cut short\n");
    write_file((root / "rel" / "update.dat").string(),
               patch::stored_update_script(crlf("[koniec]\nok={|| DBUSEAREA(.T.,, '" + table +
                                                "'), DBCLOSEAREA(), KOM('Gotowe')}\n")));
    const std::string err = (root / "err").string();
    xbtest::TmuxSession s("env TERM=xterm-256color XDG_DATA_HOME=" + root.string() + " sh -c \"cd " +
                              (root / "rel").string() + " && " + program + " -katalog " +
                              (root / "inst").string() + " 2> " + err + "\"",
                          "updnotice");
    ASSERT_EQ(s.start_status(), 0);
    std::string screen;
    ASSERT_TRUE(s.wait_for("Gotowe", &screen, 400)) << screen;
    EXPECT_EQ(read_file(err), "");  // nothing drawn over the screen
    s.keys("Enter");
    ASSERT_TRUE(s.wait_end(400)) << s.capture();
    EXPECT_EQ(read_file(err), "updater: index " + (root / "inst" / "sl.cdx").string() +
                                  ": a writer stopped in the middle of a change; its tags were built anew "
                                  "from the table\n");
    fs::remove_all(root);
}

TEST_F(Program, DialogOffersTheIniDirectoryWithABackslash) {
    // A folder of a short path: the dialog's field holds the first 64 characters of the INI's
    // value, whatever the depth of the folder the tests run in.
    // The temporary folder when its name is short enough, else /tmp; removed when the test ends.
    std::string made =
        (xbtest::temp_root().size() <= 24 ? xbtest::temp_root() : "/tmp") + "/updXXXXXX";
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    xbtest::remove_when_done(made);
    const std::string target = made;
    write_file(root + "/c/HALVORN/TARVEL.INI", "[Default]\r\nZOV_PATH=" + target + "\r\n");
    stored_script("[copy_in_dst]\nexe\\x|exe\\y\n");
    std::string screen = screen_when_waiting("-katalog", root + "/brak");
    EXPECT_NE(screen.find(xb::cp::from_utf8("Wprowadź katalog systemu Korvina", xb::cp::screen_codepage())),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Katalog:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Enter-Potwierdzenie, Esc-Rezygnacja"), std::string::npos) << screen;
    vc.clear_keys();
    vc.keys("{Enter}");
    EXPECT_EQ(patch::USTAL_DST(), target + "\\");
    fs::remove_all(target);
}

TEST_F(Program, DialogAnswersRelativeEmptyMissingAndEsc) {
    fs::create_directories(src + "NOWY");
    std::string base = src.substr(0, src.size() - 1);
    // An empty answer, then one that does not exist (asked again with it), then a relative one.
    vc.keys("{Ctrl+Y}{Enter}{Enter}brak{Enter}{Enter}{Ctrl+Y}nowy{Enter}");
    EXPECT_EQ(patch::USTAL_DST(), base + "\\NOWY");
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "Nie wprowadzono katalogu docelowego !");
    EXPECT_EQ(messages()[1], "Wprowadzony katalog nie istnieje ! | " + base + "\\BRAK");
    // An answer that begins with "\" is joined to the current directory too.
    vc.keys("{Ctrl+Y}\\nowy{Enter}");
    EXPECT_EQ(patch::USTAL_DST(), base + "\\NOWY");
    // Esc: nothing is run and no stamp is written.
    stored_script("[copy_in_dst]\nexe\\x|exe\\y\n");
    patch::clear_update_messages();
    vc.keys("{Esc}{Enter}");
    patch::MAIN("", "", "");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0],
              "Nie potwierdzono sciezki zrodlowej i(lub) docelowej ! | Instalacja zostanie "
              "przerwana.");
    EXPECT_EQ(stamp(), "");
}

}  // namespace
