#include "xb/memfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "processes.h"
#include "table_builder.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"

namespace fs = std::filesystem;
using namespace xb;

namespace {

fs::path scratch(const std::string& name) {
    fs::path dir = xbtest::test_dir();
    fs::create_directories(dir);
    return dir / name;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes from hex text: "41 42 00".
std::string hex(std::string_view h) {
    std::string out;
    int hi = -1;
    for (char c : h) {
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out += static_cast<char>(hi * 16 + v);
            hi = -1;
        }
    }
    return out;
}

// A 32-byte entry header.
std::string header(std::string_view name, unsigned char type, unsigned char b16,
                   unsigned char b17) {
    std::string h(32, '\0');
    h.replace(0, name.size(), name);
    h[11] = static_cast<char>(type);
    h[16] = static_cast<char>(b16);
    h[17] = static_cast<char>(b17);
    return h;
}

std::string le_double(double d) {
    std::string s(8, '\0');
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return s;
}

// Runs f inside a function frame of its own, as a function of the program would.
template <class F>
void in_function(F&& f) {
    Frame frame;
    f();
}

TEST(MemFileLayout, BytesOfEachType) {
    std::vector<MemEntry> entries = {
        {"kdu_file", Value("kedu.kdu")},
        {"kdu_dni", Value::number(1.5, 2, 10)},
        {"kdu_data", Value::date(ymd_to_jd(2024, 1, 31))},
        {"kdu_xml", Value(true)},
        {"kdu_emptykod", Value(false)},
        {"kdu_arr", Value::array({Value(1)})},  // not kept
        {"kdu_nil", Value()},                   // not kept
    };
    std::string expected = header("KDU_FILE", 0xC3, 9, 0) + "kedu.kdu" + std::string(1, '\0') +
                           header("KDU_DNI", 0xCE, 10, 2) + hex("00 00 00 00 00 00 F8 3F") +
                           header("KDU_DATA", 0xC4, 8, 0) + le_double(2460341) +
                           header("KDU_XML", 0xCC, 1, 0) + hex("01") +
                           header("KDU_EMPTYK", 0xCC, 1, 0) + hex("00") + hex("1A");
    EXPECT_EQ(encode_memory_file(entries), expected);
    EXPECT_EQ(ymd_to_jd(2024, 1, 31), 2460341);
    EXPECT_EQ(encode_memory_file({}), hex("1A"));
}

TEST(MemFileLayout, DecodeIgnoresBytesAfterEndMark) {
    std::string bytes = header("A", 0xCC, 1, 0) + hex("01 1A 00 00 FF");
    auto e = decode_memory_file(bytes);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].name, "A");
    EXPECT_TRUE(e[0].value.logical());
}

// Round trip of every type through a file: saved from one set of variables, restored into a
// function that has none of them.
TEST(MemFileRoundTrip, EveryType) {
    struct Case {
        const char* name;
        Value value;
        const char* restored_as;
    };
    std::string long_text(65534, 'x');
    long_text[0] = 'A';
    long_text[65533] = 'Z';
    const Case cases[] = {
        {"RT_TEXT",
         Value("Bl\xA5"
               "d"),
         "RT_TEXT"},
        {"RT_EMPTY", Value(""), "RT_EMPTY"},
        {"RT_BLANKS", Value("   "), "RT_BLANKS"},
        {"RT_NUL", Value(std::string("a\0b", 3)), "RT_NUL"},
        {"RT_LONG", Value(long_text), "RT_LONG"},
        {"RT_INT", Value(42), "RT_INT"},
        {"RT_DEC", Value::number(-1234.56, 2, 12), "RT_DEC"},
        {"RT_ZERO", Value::number(0), "RT_ZERO"},
        {"RT_BIG", Value::number(123456789012345.0), "RT_BIG"},
        {"RT_DATE", Value::date(ymd_to_jd(2024, 2, 29)), "RT_DATE"},
        {"RT_NODATE", Value::date(0), "RT_NODATE"},
        {"RT_TRUE", Value(true), "RT_TRUE"},
        {"RT_FALSE", Value(false), "RT_FALSE"},
        {"rt_longname_x", Value(7), "RT_LONGNAM"},  // cut to 10 characters
        {"kdu_emptykod", Value(true), "KDU_EMPTYK"},
    };
    auto file = scratch("roundtrip.xpf");
    in_function([&] {
        for (const auto& c : cases) declare_private(c.name, c.value);
        EXPECT_EQ(save_memory(file.string(), "*", false) >= std::size(cases), true);
    });
    for (const auto& c : cases) ASSERT_FALSE(var_exists(c.restored_as)) << c.restored_as;
    in_function([&] {
        restore_memory(file.string(), true);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(var_exists(c.restored_as));
            const Value& v = get_var(c.restored_as);
            EXPECT_EQ(canonical(v), canonical(c.value));
            EXPECT_TRUE(exact_equal(v, c.value));
            if (c.value.is_number()) {
                EXPECT_EQ(v.number_info().dec, c.value.number_info().dec);
                EXPECT_EQ(v.number_info().width, c.value.number_info().width);
            }
        }
        EXPECT_FALSE(var_exists("kdu_emptykod"));  // only the short name comes back
        EXPECT_FALSE(var_exists("rt_longname_x"));
    });
    // the restored names were privates of the restoring function
    for (const auto& c : cases) EXPECT_FALSE(var_exists(c.restored_as)) << c.restored_as;
}

TEST(MemFileSave, MasksLikeAndExcept) {
    auto file = scratch("masks.xpf");
    in_function([&] {
        declare_private("mk_kdu_a", 1);
        declare_private("mk_kdu_b", "b");
        declare_private("mk_other", true);
        declare_private("mk_arr", Value::array({}));
        EXPECT_EQ(save_memory(file.string(), "mk_kdu*", false), 2u);
        auto like = decode_memory_file(slurp(file));
        ASSERT_EQ(like.size(), 2u);
        EXPECT_EQ(like[0].name, "MK_KDU_A");
        EXPECT_EQ(like[1].name, "MK_KDU_B");

        EXPECT_EQ(save_memory(file.string(), "mk_kdu*", true) >= 1u, true);
        bool other = false;
        for (const auto& e : decode_memory_file(slurp(file))) {
            EXPECT_NE(e.name.rfind("MK_KDU", 0), 0u) << e.name;
            EXPECT_NE(e.name, "MK_ARR");
            if (e.name == "MK_OTHER") other = true;
        }
        EXPECT_TRUE(other);
    });
}

TEST(MemFileSave, TooLongTextWritesNothing) {
    auto file = scratch("toolong.xpf");
    in_function([&] {
        declare_private("tl_a", "old");
        save_memory(file.string(), "tl_*");
    });
    std::string before = slurp(file);
    in_function([&] {
        declare_private("tl_a", std::string(65535, 'y'));
        try {
            save_memory(file.string(), "tl_*");
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrCode::StrOverflow);
        }
    });
    EXPECT_EQ(slurp(file), before);
}

TEST(MemFileSave, ReadOnlyTargetIsAnError) {
    auto file = scratch("readonly.xpf");
    spit(file, hex("1A"));
    ::chmod(file.c_str(), 0444);
    in_function([&] {
        declare_private("ro_a", 1);
        EXPECT_THROW(save_memory(file.string(), "ro_*"), Error);
    });
    EXPECT_EQ(slurp(file), hex("1A"));
    ::chmod(file.c_str(), 0644);
    in_function([&] {
        declare_private("ro_a", 1);
        try {
            save_memory(scratch("no_such_dir/x.xpf").string(), "ro_*");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrCode::Create);
            EXPECT_EQ(e.os_code(), ENOENT);
        }
    });
    // nothing is left beside the target
    for (auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind("readonly.xpf.", 0), 0u) << entry.path();
}

// The next save of a file removes the temporary files that stopped writers of the same file
// left beside it (killed processes: nobody holds their owner's lock); a writer at work keeps its
// file, and the temporary files of other files stay.
TEST(MemFileSave, TheNextSaveRemovesWhatStoppedWritersOfTheFileLeft) {
    auto file = scratch("kedupar.xpf");
    spit(file, hex("1A"));
    // Two writers of the file: one killed in the middle of its write, one still at it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    auto writer = [&] {
        return xbtest::spawn([&] {
            OwnedTempFile t(file.string());
            t.write(hex("4B 44 55"));
            char c = 1;
            if (::write(ready[1], &c, 1) != 1) return 2;
            ::pause();
            return 0;
        });
    };
    char c;
    pid_t killed = writer();
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    pid_t alive = writer();
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    auto temp = [&](pid_t p) { return fs::path(file.string() + "." + std::to_string(p) + ".tmp"); };
    const fs::path other = scratch("tarvel.xpf.1.tmp");
    spit(other, "another file's");
    ASSERT_TRUE(fs::exists(temp(killed)));
    in_function([&] {
        declare_private("kd_a", 1);
        EXPECT_EQ(save_memory(file.string(), "kd_*"), 1u);
    });
    EXPECT_FALSE(fs::exists(temp(killed)));
    EXPECT_TRUE(fs::exists(temp(alive)));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(decode_memory_file(slurp(file)).size(), 1u);
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
    // The next writer takes that one too (write_memory_file is the same save).
    write_memory_file(file.string(), {{"KD_B", Value(2)}});
    EXPECT_FALSE(fs::exists(temp(alive)));
    fs::remove(other);
    fs::remove(file);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Three processes saving one file, guarded by no lock of its own, again and again at the same
// moments: each save sweeps what stopped writers of the file left while the others make and
// fill their temporary files, and no save fails for it; nothing stays beside the file.
TEST(MemFileSave, SavesOfOneFileByThreeProcessesAtOnceAllSucceed) {
    auto file = scratch("par_zppk.xpf");
    constexpr int kProcesses = 3, kSaves = 3000;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; ++p)
        pids.push_back(xbtest::spawn([&, p] {
            ::close(gate[1]);
            char c;
            (void)!::read(gate[0], &c, 1);  // all start together, when the gate closes
            int failed = 0;
            for (int i = 0; i < kSaves; ++i) {
                try {
                    write_memory_file(file.string(),
                                      {{"ZPPK_KTO", Value(p)}, {"ZPPK_NR", Value(i)}});
                } catch (const Error& e) {
                    if (++failed == 1) std::fprintf(stderr, "save %d: %s\n", i, e.what());
                }
            }
            return failed == 0 ? 0 : 1;
        }));
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : pids) EXPECT_EQ(xbtest::join(pid), 0) << "a save failed";
    const auto saved = decode_memory_file(slurp(file));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].value.num(), kSaves - 1);
    std::string beside;
    for (auto& entry : fs::directory_iterator(file.parent_path()))
        if (const std::string n = entry.path().filename().string();
            n.rfind("par_zppk.xpf.", 0) == 0)
            beside.append(n).push_back(' ');
    EXPECT_EQ(beside, "");
    fs::remove(file);
}

// Additive restore: existing variables are updated where they live; unknown names become
// privates of the restoring function.
TEST(MemFileRestore, AdditiveUpdatesAndHides) {
    auto file = scratch("additive.xpf");
    spit(file, encode_memory_file(
                   {{"AD_PUB", Value(2)}, {"AD_OUTER", Value("new")}, {"AD_NEW", Value(true)}}));
    declare_public("ad_pub", Value(1));
    in_function([&] {  // the caller, with a private the restoring function sees
        declare_private("ad_outer", "old");
        in_function([&] {
            EXPECT_EQ(restore_memory(file.string(), true), 3u);
            EXPECT_EQ(get_var("ad_new").logical(), true);
            EXPECT_EQ(get_var("ad_outer").text(), "new");
        });
        EXPECT_EQ(get_var("ad_outer").text(), "new");  // the caller's own variable was updated
        EXPECT_FALSE(var_exists("ad_new"));            // the restoring function's private is gone
    });
    EXPECT_EQ(get_var("ad_pub").num(), 2);  // the public was updated and stays
}

// Replacing restore: every visible variable is released, the stored names become privates of
// the restoring function.
TEST(MemFileRestore, ReplacingReleasesAndHides) {
    auto file = scratch("replacing.xpf");
    spit(file, encode_memory_file({{"RP_SHARED", Value("file")}, {"RP_ONLY", Value(5)}}));
    declare_public("rp_pub", Value("kept?"));
    in_function([&] {
        declare_private("rp_shared", "caller");
        declare_private("rp_other", 9);
        in_function([&] {
            EXPECT_EQ(restore_memory(file.string(), false), 2u);
            EXPECT_EQ(get_var("rp_shared").text(), "file");
            EXPECT_EQ(get_var("rp_only").num(), 5);
            EXPECT_TRUE(get_var("rp_other").is_nil());
            EXPECT_TRUE(get_var("rp_pub").is_nil());
        });
        // The caller's variable was hidden, not overwritten, but released by the restore.
        ASSERT_TRUE(var_exists("rp_shared"));
        EXPECT_TRUE(get_var("rp_shared").is_nil());
        EXPECT_FALSE(var_exists("rp_only"));
    });
    EXPECT_TRUE(get_var("rp_pub").is_nil());
}

TEST(MemFileRestore, ParameterStoreShortNames) {
    // kedupar saved with "kdu*" and read back: the three long names come back short.
    auto file = scratch("kedupar.xpf");
    in_function([&] {
        declare_private("kdu_emptykod", true);
        declare_private("kdu_lszczwar", 3);
        declare_private("kdu_rzaempty", "!l");
        declare_private("kdu_xml", false);
        save_memory(file.string(), "kdu*");
    });
    in_function([&] {
        declare_private("kdu_emptykod", false);
        restore_memory(file.string(), true);
        EXPECT_EQ(get_var("kdu_emptykod").logical(), false);  // not touched
        EXPECT_EQ(get_var("kdu_emptyk").logical(), true);
        EXPECT_EQ(get_var("kdu_lszczw").num(), 3);
        EXPECT_EQ(get_var("kdu_rzaemp").text(), "!l");
    });
}

// Damaged files: one expected error each, and no variable changes.
TEST(MemFileRestore, DamagedFilesChangeNothing) {
    const std::string good = header("DM_OK", 0xCC, 1, 0) + hex("01");
    struct Case {
        const char* label;
        std::string bytes;
        const char* error;  // part of the error's operation text
    };
    const Case cases[] = {
        {"empty file", "", "end mark"},
        {"no end mark", good, "end mark"},
        {"header cut", good + hex("44 4D 5F 58 00 00"), "header cut short"},
        {"name without NUL", header("ABCDEFGHIJK", 0xCC, 1, 0) + hex("01 1A"), "closing NUL"},
        {"empty name", header("", 0xCC, 1, 0) + hex("01 1A"), "invalid variable name"},
        {"name with blank", header("A B", 0xCC, 1, 0) + hex("01 1A"), "invalid variable name"},
        {"name starts with digit", header("1AB", 0xCC, 1, 0) + hex("01 1A"),
         "invalid variable name"},
        {"unknown type", header("DM_X", 0xC1, 1, 0) + hex("01 1A"), "unknown type byte"},
        {"type without high bit", header("DM_X", 'C', 2, 0) + hex("41 00 1A"), "unknown type byte"},
        {"text length 0", header("DM_X", 0xC3, 0, 0) + hex("1A"), "length 0"},
        {"text cut", header("DM_X", 0xC3, 10, 0) + hex("41 42 43"), "text cut short"},
        {"text length too big", header("DM_X", 0xC3, 0xFF, 0xFF) + hex("41 00 1A"),
         "text cut short"},
        {"text without NUL", header("DM_X", 0xC3, 3, 0) + hex("41 42 43 1A"),
         "without its closing NUL"},
        {"number cut", header("DM_X", 0xCE, 10, 0) + hex("00 00 00 00"), "number cut short"},
        {"number NaN", header("DM_X", 0xCE, 10, 0) + hex("00 00 00 00 00 00 F8 7F 1A"),
         "not finite"},
        {"number infinite", header("DM_X", 0xCE, 10, 0) + hex("00 00 00 00 00 00 F0 7F 1A"),
         "not finite"},
        {"date cut", header("DM_X", 0xC4, 8, 0) + hex("00 00"), "date cut short"},
        {"date negative", header("DM_X", 0xC4, 8, 0) + le_double(-5) + hex("1A"),
         "date out of range"},
        {"date fraction", header("DM_X", 0xC4, 8, 0) + le_double(2460341.5) + hex("1A"),
         "date out of range"},
        {"date too large", header("DM_X", 0xC4, 8, 0) + le_double(1e12) + hex("1A"),
         "date out of range"},
        {"logical cut", header("DM_X", 0xCC, 1, 0), "logical cut short"},
        {"logical 2", header("DM_X", 0xCC, 1, 0) + hex("02 1A"), "neither 0 nor 1"},
    };
    auto file = scratch("damaged.xpf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        spit(file, good + c.bytes);
        for (bool additive : {true, false}) {
            in_function([&] {
                declare_private("dm_keep", "still here");
                try {
                    restore_memory(file.string(), additive);
                    ADD_FAILURE() << "no error";
                } catch (const Error& e) {
                    EXPECT_EQ(e.code(), ErrCode::Corruption);
                    EXPECT_NE(e.operation().find(c.error), std::string::npos) << e.what();
                    EXPECT_NE(std::string(e.what()).find("damaged.xpf"), std::string::npos)
                        << e.what();
                    EXPECT_EQ(e.filename(), file.string());
                }
                EXPECT_FALSE(
                    var_exists("dm_ok"));  // the good entry before the fault is not applied
                EXPECT_EQ(get_var("dm_keep").text(), "still here");
            });
        }
    }
}

TEST(MemFileRestore, MissingFileIsAnOpenError) {
    auto file = scratch("no_such_file.xpf");
    fs::remove(file);
    try {
        restore_memory(file.string(), true);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrCode::Open);
        EXPECT_EQ(e.os_code(), ENOENT);
    }
}

// What is not a regular file, or is larger than any memory file, is refused before it is read:
// no endless read of a device, no wait on a FIFO; the error names the file and no variable
// changes.
TEST(MemFileRestore, NonRegularAndOversizedFilesAreRefused) {
    auto dir = scratch("odd");
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    {
        std::ofstream big(dir / "big.xpf", std::ios::binary);
        big.seekp((std::streamoff(65) << 20) - 1);
        big.put('\x1A');  // sparse: 65 MB on paper
    }
    struct Case {
        std::string path;
        ErrCode code;
        const char* text;
    };
    const Case cases[] = {
        {"/dev/zero", ErrCode::Open, "a character device"},
        {(dir / "fifo").string(), ErrCode::Open, "a FIFO"},
        {(dir / "folder").string(), ErrCode::Open, "a directory"},
        {(dir / "big.xpf").string(), ErrCode::Corruption, "more than a memory file can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (bool by_name : {false, true}) {
            in_function([&] {
                declare_private("odd_keep", "still here");
                try {
                    if (by_name)
                        call("__MVRESTORE", {Value(c.path), Value(false)});
                    else
                        restore_memory(c.path, true);
                    ADD_FAILURE() << "no error";
                } catch (const Error& e) {
                    EXPECT_EQ(e.code(), c.code) << e.what();
                    EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
                    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
                    EXPECT_EQ(e.filename(), c.path);
                }
                EXPECT_EQ(get_var("odd_keep").text(), "still here");
            });
        }
    }
}

TEST(MemFileRestore, NameTakenWhole) {
    // The runtime appends no extension: "tarvel" and "tarvel.xpf" are two files.
    auto dir = scratch("");
    spit(dir / "tarvel.xpf", encode_memory_file({{"TV_A", Value(1)}}));
    fs::remove(dir / "tarvel");
    EXPECT_THROW(restore_memory((dir / "tarvel").string(), true), Error);
    in_function([&] { EXPECT_EQ(restore_memory((dir / "tarvel.xpf").string(), true), 1u); });
}

TEST(MemFileByName, RestoreActsOnTheCallersFrame) {
    auto file = scratch("byname.xpf");
    spit(file, encode_memory_file({{"BN_A", Value("a")}}));
    in_function([&] {
        call("__MVRESTORE", {Value(file.string()), Value(true)});
        ASSERT_TRUE(var_exists("bn_a"));  // a private of this function, not of the call
        EXPECT_EQ(get_var("bn_a").text(), "a");
    });
    EXPECT_FALSE(var_exists("bn_a"));
    spit(file, hex("41"));
    EXPECT_THROW(call("__MVRESTORE", {Value(file.string()), Value(true)}), Error);
    EXPECT_THROW(call("__MVRESTORE", {Value(1)}), Error);
}

}  // namespace
