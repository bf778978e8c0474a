// The update script: its reader (line ends, blocks, comments, headers), its stored form and the
// section driver's gating, with the end section and the time stamp.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>

#include "engine_fixture.h"
#include "xb/codepage.h"

namespace {

using engine_test::crlf;
using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

// A stored text as the updater shows it: its Polish letters as letters.
std::string shown(const char* stored) {
    return xb::cp::backtick_to(stored, xb::cp::screen_codepage());
}

// Fixture for script runs: adds a helper that runs a script text and reads back what its blocks
// appended, beside the base fixture's run_script, messages and lines_of.
struct Script : engine_test::Engine {
    // A trace the script's blocks append to: AADD(trace, "...").
    std::string trace_after(const std::string& text, bool* result = nullptr) {
        // A fresh empty public array before each run, so one case's entries never show up in the
        // next case's trace.
        xb::declare_public("trace", Value::array());
        // The result is kept so that the trace is still read when the run fails, as failing cases
        // expect their [koniec] entries.
        bool ok = run_script(text);
        if (result) *result = ok;
        std::string out;
        // Each entry is followed by one space, so one entry 'k' gives "k " and an empty trace
        // gives "".
        for (const auto& v : xb::get_var("trace").arr()->items) out += v.as_text() + " ";
        return out;
    }
};

// One reader case: the expected lines are "number:text", numbered by their place in the file with
// comments and blanks counted, so "[copy]" after four skipped lines is "5:[copy]".
struct ReaderCase {
    const char* name;
    std::string bytes;  // as stored on disk (plain)
    std::vector<std::string> lines;
};

TEST_F(Script, ReaderCutsLinesCommentsAndBlanks) {
    std::string long_line(10000, 'x');
    // With 4096-byte blocks (8192 bytes are two blocks below), 4095 letters put the CR at index
    // 4095 and the LF at 4096, so the pair is split across a block read.
    std::string at_boundary(4095, 'a');  // CR is byte 4095, the last of the first block
    const ReaderCase cases[] = {
        {"empty", "", {}},
        {"comments and blanks",
         "; comment\r\n   ; indented\r\n\t \r\n\r\n[copy]   ; header\r\nA|B\r\n",
         {"5:[copy]", "6:A|B"}},
        {"LF-only line ends", "[wer]\nblok={||.T.}\n", {"1:[wer]", "2:blok={||.T.}"}},
        {"a lone CR belongs to the line", "a\rb\r\n", {"1:a\rb"}},
        {"last line without an end is trimmed and cut", "[koniec]\r\n  ok={||.T.} ; c",
         {"1:[koniec]", "2:ok={||.T.}"}},
        {"last line a header", "x\r\n[koniec]", {"1:x", "2:[koniec]"}},
        {"CR LF across the block boundary", at_boundary + "\r\n[koniec]\r\n",
         {"1:" + at_boundary, "2:[koniec]"}},
        {"a line longer than a block", long_line + "\r\nb", {"1:" + long_line, "2:b"}},
    };
    for (const auto& c : cases) {
        // Mode 1 reads the stored form and mode 2 the plain text; each case must give the same
        // lines in both.
        for (int mode : {1, 2}) {
            std::string bytes = c.bytes;
            if (mode == 1) {
                std::string stored;
                // Encoding is done one kScriptBlock slice at a time, as the stored form is
                // written, so the 10000-byte line spans three encoded slices.
                for (size_t i = 0; i < bytes.size(); i += patch::kScriptBlock)
                    stored += patch::A_KODUJ(bytes.substr(i, patch::kScriptBlock), 2);
                bytes = stored;
            }
            write_file(src + "s.bin", bytes);
            EXPECT_EQ(lines_of(src + "s.bin", mode), c.lines) << c.name << " mode " << mode;
        }
    }
}

TEST_F(Script, StoredFormIsWrittenBlockByBlockAndReadsBack) {
    // 8192 bytes: two whole blocks, and a last read of nothing.
    std::string plain;
    // Lines are added until 8192 bytes are reached, then the text is cut to 8190 and closed by CR
    // LF, so it ends exactly on the second block's end and the next read returns nothing.
    int n = 0;
    while (plain.size() < 8192) plain += "blok={|| " + std::to_string(n++) + "}\r\n";
    plain.resize(8192 - 2);
    plain += "\r\n";
    write_file(src + "update.ini", plain);
    EXPECT_TRUE(patch::KOD_DEKOD("-koduj", src + "update.ini", src + "update.dat"));
    std::string stored = read_file(src + "update.dat");
    // The text, then its sum line ";crc=XXXXXXXX" CR LF.
    ASSERT_EQ(stored.size(), 8192u + 15u);
    for (size_t i = 0; i < 8192; ++i)
        ASSERT_EQ((unsigned char)stored[i], 255 - (unsigned char)plain[i]) << i;
    // The sum line is stored in the same inverted form as the text.
    EXPECT_EQ(patch::A_DEKODUJ(stored.substr(8192), 2).substr(0, 5), ";crc=");
    EXPECT_EQ(patch::script_sum(patch::A_DEKODUJ(stored, 2)), patch::ScriptSum::Good);
    // The stored file read in mode 1 and the plain file read in mode 2 must give identical lines.
    EXPECT_EQ(lines_of(src + "update.dat", 1), lines_of(src + "update.ini", 2));
    // A missing input writes nothing.
    EXPECT_FALSE(patch::KOD_DEKOD("-koduj", src + "none.ini", src + "none.dat"));
    // No output file is created when the input is missing.
    EXPECT_FALSE(fs::exists(src + "none.dat"));
}

TEST_F(Script, ReadErrorStopsTheRunWithAMessage) {
    // Handle 4242 cannot be read: next() returns false and failed() tells this apart from a plain
    // end of the script.
    patch::ScriptReader r(4242, 1);
    EXPECT_FALSE(r.next());
    EXPECT_TRUE(r.failed());
    // The same unreadable handle given to the whole update fails it with exactly one read-error
    // message.
    EXPECT_FALSE(patch::UAKTUALNIENIE(4242, src, dst, 1));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Blad odczytu skryptu"), std::string::npos);
}

TEST_F(Script, DriverRunsSectionsWhenTheyCloseAndGatesOnTheRunningResult) {
    struct Case {
        const char* name;
        std::string script;
        std::string trace;
        bool result;
    };
    // Traces follow the section order; e.g. the failed [wer] case traces "wer" from its block,
    // skips [copy] (so the missing BRAK.TXT gives no message), then [koniec] runs blad, not ok,
    // and its blok.
    const Case cases[] = {
        {"lines before the first header run nothing",
         "blok={|| AADD(trace, 'x')}\n[koniec]\nblok={|| AADD(trace, 'k')}\n", "k ", true},
        {"a failed [wer] skips [copy] and gives [koniec] false",
         "[wer]\nblok={|| AADD(trace, 'wer')}\nwarunek={|| .F.}\n[copy]\nBRAK.TXT|X.TXT\n"
         "[koniec]\nok={|| AADD(trace, 'ok')}\nblad={|| AADD(trace, 'blad')}\n"
         "blok={|| AADD(trace, 'koniec')}\n",
         "wer blad koniec ", false},
        {"a header followed by a header runs nothing, not even [koniec]",
         "[koniec]\n[wer]\nblok={|| AADD(trace, 'w')}\n", "w ", true},
        {"sections repeat and run in file order, each [koniec] with the result of its time",
         "[koniec]\nok={|| AADD(trace, 'ok1')}\n[wer]\nwarunek={|| .F.}\n[koniec]\n"
         "blad={|| AADD(trace, 'blad2')}\n",
         "ok1 blad2 ", false},
        {"[WER] in capitals is a data line of the current section",
         "[wer]\n[WER]\nblok={|| AADD(trace, 'w')}\n", "w ", true},
        {"a header with blanks and a comment after it",
         "[wer]  ; version\nblok={|| AADD(trace, 'w')}\n", "w ", true},
        {"two ok= lines: the later counts; OK= is no key",
         "[koniec]\nok={|| AADD(trace, 'a')}\nok={|| AADD(trace, 'b')}\nOK={|| AADD(trace, 'c')}\n",
         "b ", true},
        {"an empty ok= does nothing, the final blocks still run",
         "[koniec]\nok=\nblok={|| AADD(trace, 'f1')}\nblok={|| AADD(trace, 'f2')}\n", "f1 f2 ",
         true},
    };
    for (const auto& c : cases) {
        bool ok = true;
        EXPECT_EQ(trace_after(c.script, &ok), c.trace) << c.name;
        EXPECT_EQ(ok, c.result) << c.name;
    }
    // None of these cases writes a message, not even the one whose [wer] condition is false.
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// Scripts that are no update: nothing of them runs, not even the end section, and the run fails
// with a message naming the file.
TEST_F(Script, DamagedOrEmptyScriptsRunNothingAndFail) {
    // A good run copies A.TXT to B.TXT and traces two entries, ok and koniec, as checked below.
    const std::string good = crlf(
        "[copy]\nA.TXT|B.TXT\n[koniec]\nok={|| AADD(trace, 'ok')}\n"
        "blad={|| AADD(trace, 'blad')}\nblok={|| AADD(trace, 'koniec')}\n");
    write_file(src + "A.TXT", "a");
    std::string random;
    // A fixed seed gives the same 5000 bytes on every run, so a failing case can be repeated.
    unsigned x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        random += char(x >> 16);
    }
    std::string flipped = patch::stored_update_script(good);
    // Bit 0x04 is flipped at positions 3, 10, 17 up to 136; the modulus keeps off the last 16
    // bytes, so only the text changes and the sum line is left as written.
    for (size_t k = 0; k < 20; ++k) flipped[(k * 7 + 3) % (flipped.size() - 16)] ^= 0x04;
    std::string stored_old = patch::A_KODUJ(good, 2);  // stored without a sum line
    std::string cut_old = stored_old;
    // Byte 5 stored as 254 decodes as 255 - 254 = 1, a control character inside the text.
    cut_old[5] = char(255 - 1);  // a control character in an old stored script
    struct Case {
        const char* name;
        std::string bytes;
        int mode;
        const char* why;
    };
    const Case cases[] = {
        {"empty", "", 1, "brak sekcji"},
        {"empty plain", "", 2, "brak sekcji"},
        {"only comments and blanks", patch::A_KODUJ(crlf("; nic\n\n   \n"), 2), 1, "brak sekcji"},
        {"5000 random bytes", random, 1, "nie nalezy do tekstu"},
        {"5000 random bytes read plain", random, 2, "nie nalezy do tekstu"},
        {"a plain script not stored", good, 1, "brak sekcji"},
        {"a stored script read plain", patch::stored_update_script(good), 2, "brak sekcji"},
        {"junk text", crlf("to nie jest skrypt\nA.TXT|B.TXT\n[kopia]\n"), 2, "brak sekcji"},
        {"junk stored", patch::stored_update_script("x = 1\r\ny = 2\r\n"), 1, "brak sekcji"},
        {"20 flipped bytes", flipped, 1, "suma kontrolna"},
        {"a control character in a script stored without a sum", cut_old, 1,
         "nie nalezy do tekstu"},
    };
    // Each case starts from no messages, no B.TXT and an empty trace, so every check below sees
    // only this case.
    for (const auto& c : cases) {
        patch::clear_update_messages();
        fs::remove(dst + "B.TXT");
        xb::declare_public("trace", Value::array());
        write_file(src + "script.bin", c.bytes);
        int h = xb::f_open(src + "script.bin", xb::FO_READ);
        ASSERT_GE(h, 0);
        // The fifth argument is only the name shown in the message; the bytes come from the
        // handle.
        EXPECT_FALSE(patch::UAKTUALNIENIE(h, src, dst, c.mode, "C:\\REL\\update.dat")) << c.name;
        xb::f_close(h);
        // An empty trace shows that not even [koniec] ran.
        EXPECT_EQ(xb::get_var("trace").arr()->items.size(), 0u) << c.name;
        EXPECT_FALSE(fs::exists(dst + "B.TXT")) << c.name;
        ASSERT_EQ(messages().size(), 1u) << c.name;
        EXPECT_EQ(messages()[0].rfind(
                      "Plik aktualizacji jest uszkodzony lub pusty: | C:\\REL\\update.dat | ", 0),
                  0u)
            << c.name << ": " << messages()[0];
        // The reason text after the file name tells the cases apart: no section, a byte outside
        // text, or a bad sum.
        EXPECT_NE(messages()[0].find(c.why), std::string::npos) << c.name << ": " << messages()[0];
    }
    // The same script whole runs, stored with or without its sum line, and plain.
    for (const auto& [bytes, mode] : {std::pair{patch::stored_update_script(good), 1},
                                      std::pair{stored_old, 1}, std::pair{good, 2}}) {
        patch::clear_update_messages();
        fs::remove(dst + "B.TXT");
        xb::declare_public("trace", Value::array());
        write_file(src + "script.bin", bytes);
        int h = xb::f_open(src + "script.bin", xb::FO_READ);
        // Without a shown name the call still reads from the handle; a clean run here must leave
        // no message.
        EXPECT_TRUE(patch::UAKTUALNIENIE(h, src, dst, mode));
        xb::f_close(h);
        EXPECT_EQ(read_file(dst + "B.TXT"), "a");
        // Two entries: ok and koniec from [koniec], with no blad.
        EXPECT_EQ(xb::get_var("trace").arr()->items.size(), 2u);
        EXPECT_EQ(messages(), std::vector<std::string>{});
    }
}

// The sum line: read back from the stored form, a text whose last line has no end, a changed
// byte or a changed sum.
TEST_F(Script, SumLineOfTheStoredForm) {
    // An empty text, a last line with no line end, and a last line ended by LF only.
    for (std::string plain : {std::string(""), std::string("[wer]"), std::string("[wer]\r\nx\n")}) {
        std::string back = patch::A_DEKODUJ(patch::stored_update_script(plain), 2);
        EXPECT_EQ(patch::script_sum(back), patch::ScriptSum::Good) << plain;
        // The decoded text begins with the plain text unchanged, followed by its sum line.
        EXPECT_EQ(back.rfind(plain, 0), 0u);
        if (!plain.empty()) {
            std::string changed = back;
            // Flipping bit 0 of the first byte must make the sum Bad; an empty text has no byte to
            // change.
            changed[0] ^= 1;
            EXPECT_EQ(patch::script_sum(changed), patch::ScriptSum::Bad) << plain;
        }
        std::string sum_changed = back;
        // size - 3 is the last sum character before CR LF; swapping it between '0' and '1' always
        // changes the sum.
        sum_changed[sum_changed.size() - 3] = sum_changed[sum_changed.size() - 3] == '0' ? '1' : '0';
        EXPECT_EQ(patch::script_sum(sum_changed), patch::ScriptSum::Bad) << plain;
    }
    // No sum line, or one whose value is not hex, gives None, not Bad.
    EXPECT_EQ(patch::script_sum("[wer]\r\n"), patch::ScriptSum::None);
    EXPECT_EQ(patch::script_sum(";crc=XYZ\r\n"), patch::ScriptSum::None);
}

TEST_F(Script, ErrorsOfALineAreShownWithTheLineAndFailTheSection) {
    bool ok = true;
    std::string trace = trace_after(
        "[wer]\nblok={|| AADD(trace, 'w'), NOSUCHFUNCTION()}\n[copy]\nX|Y\n[koniec]\n"
        "blad={|| AADD(trace, 'blad')}\n",
        &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(trace, "w blad ");
    // One message only: the skipped [copy] line X|Y adds none.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Blad w linii 2 skryptu aktualizacji:"), std::string::npos)
        << messages()[0];
    EXPECT_NE(messages()[0].find("2: blok={|| AADD(trace, 'w'), NOSUCHFUNCTION()}"),
              std::string::npos)
        << messages()[0];
    // A text that is no code block, and one that does not compile.
    patch::clear_update_messages();
    EXPECT_FALSE(run_script("[wer]\nblok=12\n"));
    EXPECT_FALSE(run_script("[wer]\nblok={|| (}\n"));
    // Each of the two runs adds its own message.
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(Script, TimeStampHasItsTwoLinesWithLeadingZeros) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 0 is written "01"; day 5, hour 3, minute 4 and second 9 show the
    // zero padding.
    when.tm_mon = 0;
    when.tm_mday = 5;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 9;
    patch::set_update_clock([when] { return when; });
    // The target given without a closing "\".
    std::string target = dst.substr(0, dst.size() - 1);
    EXPECT_TRUE(patch::ZNACZ_CZAS(target));
    EXPECT_EQ(read_file(dst + "exe/z_n_a_c_z.nik"), "[Parametry]\r\nczas=2024-01-05 03:04:09\r\n");
    // Without an "exe" directory: the message, and no file.
    fs::remove_all(dst + "exe");
    // With no exe directory the open fails, and the message joins file, reason and
    // strerror(ENOENT) with " | ".
    EXPECT_FALSE(patch::ZNACZ_CZAS(dst));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], shown("Plik znacznik czasu uzupel`nienia: z_n_a_c_z.nik") + " | " +
                                 shown("Bl`a`d otwarcia pliku!") + " | " + std::strerror(ENOENT));
}

// A stamp that does not fit on the disk (a file-size limit) leaves the old one, and nothing
// beside it, and its message shows the stored Polish letters as letters, with the system's
// reason.
TEST_F(Script, AStampThatDoesNotFitIsToldInLettersWithItsReason) {
    write_file(dst + "exe/z_n_a_c_z.nik", "[Parametry]\r\nczas=2023-12-31 23:59:59\r\n");
    std::string said;
    const int status = in_child(
        [&] {
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
            // child.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small {};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 10;  // the hard limit kept: the child frees it again
            ::setrlimit(RLIMIT_FSIZE, &small);
            return patch::ZNACZ_CZAS(dst);
        },
        &said);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, shown("Plik znacznik czasu uzupel`nienia: z_n_a_c_z.nik") + " | " +
                        shown("Bl`a`d w trakcie zapisu tablicy linii !") + " | " +
                        std::strerror(EFBIG) + "\n");
    // No backtick must be left: the stored Polish letters are shown as letters.
    EXPECT_EQ(said.find('`'), std::string::npos) << said;
    EXPECT_EQ(read_file(dst + "exe/z_n_a_c_z.nik"), "[Parametry]\r\nczas=2023-12-31 23:59:59\r\n");
    // Exactly one entry in exe: the failed write leaves no extra file beside the old stamp.
    EXPECT_EQ(std::distance(fs::directory_iterator(dst + "exe"), fs::directory_iterator()), 1);
}

}  // namespace
