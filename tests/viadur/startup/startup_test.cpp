// Start-up: the program parameters, their defaults and the parameter store "kedupar".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "scoped_function.h"
#include "startup/appsys_m.h"
#include "startup/viadur.h"
#include "table_builder.h"
#include "xb/con/virtual.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memfile.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace {

namespace fs = std::filesystem;

// Evaluates an expression in the interpreter and gives it in canonical form, a type letter and the
// value, such as "N:3", "L:.T." or "C:\"x\"", so one comparison checks both type and value.
std::string canon(const char* name) { return xb::canonical(xb::eval_text(name)); }

class Startup : public ::testing::Test {
protected:
    // Each test gets an empty folder, and _path_inst points to it with a trailing slash;
    // write_kedupar puts kedupar.xpf in that same folder.
    void SetUp() override {
        dir_ = fs::path(xbtest::scratch_dir()) / "startup";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        xb::declare_public("_path_inst", xb::Value(dir_.string() + "/"));
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes a kedupar memory file holding the given variables.
    void write_kedupar(std::initializer_list<std::pair<const char*, xb::Value>> vars) {
        // The variables live only in this Frame. Once they are saved under the "kdu*" mask they
        // are released on return, so the test itself starts without them.
        xb::Frame f;
        for (auto& [n, v] : vars) xb::declare_private(n, v);
        xb::save_memory(dir_.string() + "/kedupar.xpf", "kdu*");
    }
    fs::path dir_;
};

// The defaults come from declare_program_variables and restore_parameters when there is no store.
// TYPE('poz') being "U" shows that start-up leaves poz undeclared.
TEST_F(Startup, DefaultsWithoutAStore) {
    xb::Frame frame;
    viadur::declare_program_variables();
    viadur::restore_parameters();
    EXPECT_EQ(canon("kdu_file"), "C:\"kedu.kdu\"");
    EXPECT_EQ(canon("kdu_xml"), "L:.T.");
    EXPECT_EQ(canon("kdu_empty"), "C:\"!`\"");
    EXPECT_EQ(canon("kdu_rzaempty"), "C:\"!l\"");
    EXPECT_EQ(canon("kdu_lszczwar"), "N:0");
    EXPECT_EQ(canon("LEN(kdu_dat1)"), "N:20");
    EXPECT_EQ(canon("KDU_BANKI"), "L:.F.");
    EXPECT_EQ(canon("kdu_banki"), "L:.F.");  // names are case-insensitive
    EXPECT_EQ(canon("TYPE('poz')"), "C:\"U\"");
}

// The store holds the long names. The checks at the end expect the ten-character forms
// ("kdu_emptyk" from "kdu_emptykod") to be undefined after the restore, with each value found
// under its long name.
TEST_F(Startup, ShortNamesOfTheStoreAreMappedBackAndGone) {
    write_kedupar({{"kdu_emptykod", xb::Value(false)},
                   {"kdu_lszczwar", xb::Value(3)},
                   {"kdu_rzaempty", xb::Value("\"1")},
                   {"kdu_empty", xb::Value("A1")},
                   {"kdu_dir", xb::Value("C:\\KEDU\\")}});
    xb::Frame frame;
    viadur::declare_program_variables();
    viadur::restore_parameters();
    EXPECT_EQ(canon("kdu_emptykod"), "L:.F.");
    EXPECT_EQ(canon("kdu_lszczwar"), "N:3");
    EXPECT_EQ(canon("kdu_rzaempty"), "C:\"\"1\"");
    EXPECT_EQ(canon("kdu_empty"), "C:\"A1\"");
    EXPECT_EQ(canon("kdu_dir"), "C:\"C:\\KEDU\\\"");
    for (const char* s : {"kdu_emptyk", "kdu_lszczw", "kdu_rzaemp"})
        EXPECT_EQ(canon((std::string("TYPE('") + s + "')").c_str()), "C:\"U\"") << s;
}

// operator<< on a character array writes up to the first NUL, so the file holds "KDU_DNI". With
// restore_parameters(false) the damage is thrown as xb::Error, and kdu_dni keeps the 1 that
// declare_program_variables gave it.
TEST_F(Startup, ToolsWithoutAScreenGetTheDamagedStoreAsAnError) {
    { std::ofstream(dir_.string() + "/kedupar.xpf", std::ios::binary) << "KDU_DNI\0 damaged"; }
    xb::Frame frame;
    viadur::declare_program_variables();
    EXPECT_THROW(viadur::restore_parameters(false), xb::Error);
    EXPECT_EQ(canon("kdu_dni"), "N:1");
}

}  // namespace

namespace {

// TOTAL_VIA over a demo installation, on the virtual console.
class TotalVia : public ::testing::Test {
protected:
    // The folder is removed first so no store is left from an earlier run. The demo installation
    // is built with a fixed "today" so its dated contents are the same on every run.
    void SetUp() override {
        dir_ = fs::path(xbtest::scratch_dir()) / "totalvia";
        fs::remove_all(dir_);
        suite::DemoOptions o;
        o.today = xb::ymd_to_jd(2026, 12, 13);
        suite::create_demo_installation(dir_.string(), o);
        suite::set_installation_paths(dir_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write_kedupar(std::initializer_list<std::pair<const char*, xb::Value>> vars) {
        xb::Frame f;
        for (auto& [n, v] : vars) xb::declare_private(n, v);
        xb::save_memory(dir_.string() + "/kedupar.xpf", "kdu*");
    }
    xb::con::VirtualConsole vc_;
    fs::path dir_;
};

// The store says kdu_kod140 is true, yet it ends false after TOTAL_VIA, while kdu_dni keeps the
// stored 3. The daneplac area is open afterwards, and wyr_on, declared by TOTAL_VIA, is undefined
// once it returns.
TEST_F(TotalVia, Kod140IsFalseAfterStartWhateverTheStoreHolds) {
    write_kedupar({{"kdu_kod140", xb::Value(true)}, {"kdu_dni", xb::Value(3)}});
    xb::Frame frame;
    viadur::declare_program_variables();
    xb::Args none;
    EXPECT_TRUE(viadur::TOTAL_VIA(none).logical());
    EXPECT_EQ(canon("kdu_kod140"), "L:.F.");
    EXPECT_EQ(canon("kdu_dni"), "N:3");  // the rest of the store is in force
    EXPECT_EQ(canon("LEN(qyr_pic_n2)"), "N:15");
    EXPECT_EQ(canon("qyr_pic_im"), "C:\"!!!!!!!!!!!!\"");
    EXPECT_EQ(canon("pustykod"), "C:\"\xff\xff\xff\"");
    EXPECT_EQ(canon("ALIAS(SELECT(\"daneplac\"))"), "C:\"DANEPLAC\"");  // payroll context
    EXPECT_EQ(canon("TYPE('wyr_on')"), "C:\"U\"");  // TOTAL_VIA's own, gone with it
}

int g_kom3 = 0;
std::string g_kom3_text;
// Stands in for KOM3: counts the calls, keeps the text of the first argument and returns NIL, so
// the message is recorded without showing anything.
xb::Value COUNT_KOM3(xb::Args& a) {
    ++g_kom3;
    g_kom3_text = a[0].as_text();
    return {};
}

// The damaged store and an empty file are run in turn. In each round KOM3 must be called exactly
// once, kdu_dni and kdu_emptykod must keep their defaults, and the file must stay byte for byte as
// written.
TEST_F(TotalVia, DamagedStoreIsToldAndTheDefaultsStay) {
    const std::string file = dir_.string() + "/kedupar.xpf";
    const std::string damaged = "KDU_DNI\0\0\0N garbage";
    for (const std::string& bytes : {damaged, std::string()}) {
        SCOPED_TRACE(bytes.size());
        { std::ofstream(file, std::ios::binary) << bytes; }
        // The real KOM3 is kept and registered again after the Frame closes, so later tests do not
        // call the counter.
        xb::NativeFn real = xb::find_function("KOM3");
        xb::register_function("KOM3", COUNT_KOM3);
        g_kom3 = 0;
        {
            xb::Frame frame;
            viadur::declare_program_variables();
            xb::Args none;
            EXPECT_TRUE(viadur::TOTAL_VIA(none).logical());
            EXPECT_EQ(canon("kdu_dni"), "N:1");
            EXPECT_EQ(canon("kdu_emptykod"), "L:.T.");
        }
        xb::register_function("KOM3", real);
        // Closes the areas TOTAL_VIA opened, so the next round opens them afresh.
        xb::call("DBCLOSEALL");
        EXPECT_EQ(g_kom3, 1);
        // The file's name comes first, the folder last (a long path may be cut off).
        EXPECT_EQ(g_kom3_text.rfind("Nie mox`na odczytac` pliku kedupar.xpf - ", 0), 0u) << g_kom3_text;
        EXPECT_NE(g_kom3_text.find("(" + dir_.string() + "/)."), std::string::npos) << g_kom3_text;
        // The file is left as it was.
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
}

// A lone backslash, NIL or a number in _path_firma all come out as an empty text after start-up; a
// real folder path is kept as given.
TEST_F(TotalVia, CompanyPathRules) {
    struct {
        xb::Value path;
        const char* expected;
    } cases[] = {
        {xb::Value("\\"), "C:\"\""},
        {xb::Value(), "C:\"\""},
        {xb::Value(5), "C:\"\""},
        {xb::Value("C:\\FIRMY\\01\\"), "C:\"C:\\FIRMY\\01\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        xb::Frame frame;
        viadur::declare_program_variables();
        xb::declare_public("_path_firma", c.path);
        xb::Args none;
        viadur::TOTAL_VIA(none);
        EXPECT_EQ(canon("_path_firma"), c.expected);
        xb::call("DBCLOSEALL");
    }
    // No _path_firma at all: there is one holding "" after start-up has returned.
    xb::Symbol* firma = xb::intern("_path_firma");
    // Clearing the symbol's stack removes every binding of _path_firma, so start-up must create
    // one itself. The saved stack is put back at the end so later tests see the variable as
    // before.
    auto saved = firma->stack_;
    firma->stack_.clear();
    {
        xb::Frame frame;
        viadur::declare_program_variables();
        xb::Args none;
        viadur::TOTAL_VIA(none);
        xb::call("DBCLOSEALL");
    }
    EXPECT_EQ(canon("_path_firma"), "C:\"\"");
    firma->stack_ = saved;
}

}  // namespace

namespace {

// Stand-ins that record what start-up asks of the suite's libraries.
struct Calls {
    int memorxpf = 0, fekran = 0, mfkoniec = 0;
    std::string module;
    bool block = false;
    std::string during_menu;  // program parameters as the menu sees them
    xb::NativeFn real_memorxpf = nullptr;
};
Calls g_calls;

// Forwards to the real MEMORXPF that Main::SetUp stores in g_calls.real_memorxpf before
// registering this counter.
xb::Value COUNT_MEMORXPF(xb::Args& a) {
    ++g_calls.memorxpf;
    return g_calls.real_memorxpf(a);
}
// The parameters are read while the menu would be running, joined by single spaces in a fixed
// order that the tests' during_menu strings follow.
xb::Value FAKE_FEKRAN(xb::Args& a) {
    ++g_calls.fekran;
    g_calls.module = a[0].as_text();
    g_calls.block = a[1].is_block();
    g_calls.during_menu = canon("kdu_empty") + " " + canon("kdu_rzaempty") + " " +
                          canon("kdu_kod140") + " " + canon("tar_vel") + " " +
                          canon("czy_jest_mem") + " " + canon("kdu_dni");
    return {};
}
xb::Value FAKE_MFKONIEC(xb::Args&) {
    ++g_calls.mfkoniec;
    return {};
}

class Main : public TotalVia {
protected:
    // The three originals are saved before being replaced, and TearDown registers only those that
    // were found. The working folder is moved to dir_, where no tarvel file exists, so a test can
    // write "tarvel.xpf" there by a relative name.
    void SetUp() override {
        TotalVia::SetUp();
        g_calls = Calls{};
        for (const char* n : {"MEMORXPF", "FEKRAN", "MFKONIEC"}) saved_.emplace_back(n, xb::find_function(n));
        g_calls.real_memorxpf = xb::find_function("MEMORXPF");
        xb::register_function("MEMORXPF", COUNT_MEMORXPF);
        xb::register_function("FEKRAN", FAKE_FEKRAN);
        xb::register_function("MFKONIEC", FAKE_MFKONIEC);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);  // no "tarvel" memory file here
    }
    void TearDown() override {
        // The working folder is restored before the base TearDown removes dir_, which is the
        // current folder until then.
        fs::current_path(old_cwd_);
        for (auto& [n, fn] : saved_)
            if (fn) xb::register_function(n, fn);
        xb::call("DBCLOSEALL");
        TotalVia::TearDown();
    }
    std::vector<std::pair<std::string, xb::NativeFn>> saved_;
    fs::path old_cwd_;
};

// MAIN returns 0 after calling FEKRAN once with "viadur" and a block, then MFKONIEC once. During
// the menu, kdu_empty and kdu_rzaempty are empty, kdu_kod140 is false although stored true,
// tar_vel is false, czy_jest_mem is true and kdu_dni is the stored 2.
TEST_F(Main, RunsTheMenuOverTheStoredParametersAndReturnsZero) {
    write_kedupar({{"kdu_kod140", xb::Value(true)}, {"kdu_dni", xb::Value(2)}});
    xb::Args none;
    xb::Value r = viadur::MAIN(none);
    EXPECT_EQ(xb::canonical(r), "N:0");
    EXPECT_EQ(g_calls.fekran, 1);
    EXPECT_EQ(g_calls.module, "viadur");
    EXPECT_TRUE(g_calls.block);
    EXPECT_EQ(g_calls.mfkoniec, 1);
    // Without "tarvel" the zero-data items start empty; the store is in force, kod140 is not.
    EXPECT_EQ(g_calls.during_menu, "C:\"\" C:\"\" L:.F. L:.F. L:.T. N:2");
    // The memory-file extension is asked once for "tarvel" and once for "kedupar".
    EXPECT_EQ(g_calls.memorxpf, 2);
}

// The damaged tarvel.xpf in the working folder gives one KOM3 message naming it, and start-up
// still reaches the menu. With no kedupar written, kdu_dni is its default 1.
TEST_F(Main, DamagedPayrollEditionFileIsToldAndStartUpGoesOn) {
    { std::ofstream("tarvel.xpf", std::ios::binary) << "TAR_VEL\0 damaged"; }
    g_kom3 = 0;
    xb::Value r;
    {
        // ScopedFunction puts the previous KOM3 back at the end of this block.
        xbtest::ScopedFunction kom3("KOM3", COUNT_KOM3);
        xb::Args none;
        r = viadur::MAIN(none);
    }
    EXPECT_EQ(xb::canonical(r), "N:0");
    EXPECT_EQ(g_kom3, 1);
    EXPECT_NE(g_kom3_text.find("tarvel"), std::string::npos);
    EXPECT_EQ(g_calls.fekran, 1);
    // The file is there, so the zero-data items keep their defaults.
    EXPECT_EQ(g_calls.during_menu, "C:\"!`\" C:\"!l\" L:.F. L:.F. L:.T. N:1");
}

// A screen class that records the messages its objects get; NEW gives a second object.
struct ScreenLog {
    std::vector<std::string> messages;
    std::string title;
};
ScreenLog g_screen;

class RecordingScreen : public xb::Object {
public:
    explicit RecordingScreen(int id) : id_(id) {}
    std::string class_name() const override { return "TFONTEKRAN"; }
    // Every message is logged as "id:NAME". NEW answers with a new object whose id is one higher,
    // OKNOSTART keeps its first argument as the title, and ID answers with the id.
    xb::Value send(std::string_view m, std::span<const xb::Value> args) override {
        g_screen.messages.push_back(std::to_string(id_) + ":" + std::string(m));
        if (m == "NEW") return xb::Value(xb::ObjectRef(std::make_shared<RecordingScreen>(id_ + 1)));
        if (m == "OKNOSTART" && !args.empty()) g_screen.title = args[0].as_text();
        if (m == "ID") return xb::Value(id_);
        return {};
    }

private:
    int id_;
};

xb::Value FAKE_TFONTEKRAN(xb::Args&) {
    return xb::Value(xb::ObjectRef(std::make_shared<RecordingScreen>(1)));
}

// The log "1:NEW", "2:OKNOSTART" shows that APPSYS opens the window on the object NEW returned (id
// 2), not on the one TFONTEKRAN gave (id 1). ZovEkran holds that second object.
TEST(Appsys, MakesTheScreenObjectWithNewAndOpensTheProgramWindow) {
    {
        xbtest::ScopedFunction screen("TFONTEKRAN", FAKE_TFONTEKRAN);
        g_screen = {};
        xb::Args none;
        EXPECT_TRUE(viadur::APPSYS(none).is_nil());
    }
    EXPECT_EQ(g_screen.messages, (std::vector<std::string>{"1:NEW", "2:OKNOSTART"}));
    EXPECT_EQ(g_screen.title, "System Korvina - program VIADUR");
    const xb::Value* z = xb::find_var("ZovEkran");
    ASSERT_TRUE(z && z->is_object());
    xb::Value id = z->object()->send("ID", {});
    EXPECT_EQ(xb::canonical(id), "N:2");  // the object New gave
}

}  // namespace

namespace {

// The box characters: the code-page byte with p_graf true, the plain character without.
TEST(SuiteHooks, BoxCharactersFollowPGraf) {
    struct Box {
        const char* name;
        int graf;
        char plain;
    } boxes[] = {
        {"zn_pd1", 204, '|'},   {"zn_pd2", 185, '|'},   {"zn_lg", 209, '='},
        {"zn_lzg", 194, '-'},   {"zn_lzd", 193, '-'},   {"zn_ld", 207, '='},
        {"zn_l1", 197, '+'},    {"zn_l2", 216, '+'},    {"zn_poz2", 205, '='},
        {"zn_poz1", 196, '-'},  {"zn_pion", 179, '|'},  {"zn_rlg", 201, '/'},
        {"zn_rlz", 218, '/'},   {"zn_rpg", 187, '\\'},  {"zn_rpz1", 191, '\\'},
        {"zn_rld", 200, '\\'},  {"zn_rlz2", 192, '\\'}, {"zn_rpd", 188, '/'},
        {"zn_rpz", 217, '/'},   {"zn_pocz0", 186, '|'}, {"zn_pocz1", 199, '|'},
        {"zn_pocz2", 198, '|'}, {"zn_kon1", 182, '|'},  {"zn_kon2", 181, '|'},
        {"zn_dz1", 180, '|'},   {"zn_dz2", 195, '|'},   {"zn_lgr", 213, '='},
        {"zn_pgr", 184, '='},   {"zn_ldr", 212, '='},   {"zn_pdr", 190, '='},
    };
    // The box variables are declared private in the Frame first so that INI_ZNAKI assigns into
    // them. It is run once with p_graf true and once with it false, and must return .T. both
    // times.
    for (bool graf : {true, false}) {
        SCOPED_TRACE(graf);
        xb::Frame frame;
        xb::declare_private("p_graf", xb::Value(graf));
        for (const auto& b : boxes) xb::declare_private(b.name);
        EXPECT_EQ(xb::canonical(xb::call("INI_ZNAKI")), "L:.T.");
        for (const auto& b : boxes) {
            const xb::Value* v = xb::find_var(b.name);
            ASSERT_TRUE(v && v->is_text()) << b.name;
            EXPECT_EQ(v->text(), std::string(1, graf ? char(b.graf) : b.plain)) << b.name;
        }
    }
}

// Each hook must give the same fixed result on both rounds. SLEPA also returns NIL when given four
// arguments.
TEST(SuiteHooks, FixedResultsAnyNumberOfTimes) {
    struct Hook {
        const char* name;
        const char* result;
    } hooks[] = {{"SUMA_READ", "N:0"}, {"AGREG_READ", "N:0"}, {"PION_PAS", "U:NIL"},
                 {"SPRARCH", "U:NIL"}, {"ROB_PAS", "U:NIL"},   {"SLEPA", "U:NIL"}};
    for (int round = 0; round < 2; ++round)
        for (const auto& h : hooks) {
            SCOPED_TRACE(h.name);
            EXPECT_EQ(xb::canonical(xb::call(h.name)), h.result);
        }
    xb::Value four[] = {xb::Value("pn"), xb::Value(1), xb::Value("vn"), xb::Value()};
    xb::Args args(std::vector<xb::Value>(std::begin(four), std::end(four)));
    EXPECT_TRUE(xb::call("SLEPA", args).is_nil());
}

}  // namespace
