// The update script: its reader (line ends, blocks, comments, headers), its stored form and the
// section driver's gating, with the end section and the time stamp.
#include <ctime>

#include "engine_fixture.h"

namespace {

using engine_test::crlf;
using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

struct Script : engine_test::Engine {
    // A trace the script's blocks append to: AADD(trace, "...").
    std::string trace_after(const std::string& text, bool* result = nullptr) {
        xb::declare_public("trace", Value::array());
        bool ok = run_script(text);
        if (result) *result = ok;
        std::string out;
        for (const auto& v : xb::get_var("trace").arr()->items) out += v.as_text() + " ";
        return out;
    }
};

struct ReaderCase {
    const char* name;
    std::string bytes;  // as stored on disk (plain)
    std::vector<std::string> lines;
};

TEST_F(Script, ReaderCutsLinesCommentsAndBlanks) {
    std::string long_line(10000, 'x');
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
        for (int mode : {1, 2}) {
            std::string bytes = c.bytes;
            if (mode == 1) {
                std::string stored;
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
    int n = 0;
    while (plain.size() < 8192) plain += "blok={|| " + std::to_string(n++) + "}\r\n";
    plain.resize(8192 - 2);
    plain += "\r\n";
    write_file(src + "update.ini", plain);
    patch::KOD_DEKOD("-koduj", src + "update.ini", src + "update.dat");
    std::string stored = read_file(src + "update.dat");
    ASSERT_EQ(stored.size(), 8192u);
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ((unsigned char)stored[i], 255 - (unsigned char)plain[i]) << i;
    EXPECT_EQ(lines_of(src + "update.dat", 1), lines_of(src + "update.ini", 2));
    // A missing input writes nothing.
    patch::KOD_DEKOD("-koduj", src + "none.ini", src + "none.dat");
    EXPECT_FALSE(fs::exists(src + "none.dat"));
}

TEST_F(Script, ReadErrorStopsTheRunWithAMessage) {
    patch::ScriptReader r(4242, 1);
    EXPECT_FALSE(r.next());
    EXPECT_TRUE(r.failed());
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
    const Case cases[] = {
        {"an empty script", "", "", true},
        {"lines before the first header run nothing", "blok={|| AADD(trace, 'x')}\n", "", true},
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
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(Script, ErrorsOfALineAreShownWithTheLineAndFailTheSection) {
    bool ok = true;
    std::string trace = trace_after(
        "[wer]\nblok={|| AADD(trace, 'w'), NOSUCHFUNCTION()}\n[copy]\nX|Y\n[koniec]\n"
        "blad={|| AADD(trace, 'blad')}\n",
        &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(trace, "w blad ");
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
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(Script, TimeStampHasItsTwoLinesWithLeadingZeros) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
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
    EXPECT_FALSE(patch::ZNACZ_CZAS(dst));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0],
              "Plik znacznik czasu uzupel`nienia: z_n_a_c_z.nik | Bl`a`d otwarcia pliku!");
}

}  // namespace
