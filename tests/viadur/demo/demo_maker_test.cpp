// The demo maker writes only where it cannot overwrite anything: a folder that does not exist or
// is empty, or the program's own demo folder holding an earlier demo.  Everything else (a folder
// with a company's tables, an installation, a plain file, "/") is refused before the first file
// is written, by the maker and by `xbeval --inst`; and `xbeval --inst DIR --open` of a table that
// is missing prints the opener's message as text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "demo/demo.h"
#include "table_builder.h"
#include "xb/error.h"

namespace {

namespace fs = std::filesystem;

// Every file under a folder with its bytes: what "nothing was written" is checked against.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[e.path().string()] = e.is_regular_file() ? xbtest::read_file(e.path().string()) : "<dir>";
    return files;
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) out += "(exit " + std::to_string(WEXITSTATUS(rc)) + ")";
    return out;
}

std::string xbeval() { return std::string(XB_BIN_DIR) + "/xbeval"; }

suite::DemoOptions small() {
    suite::DemoOptions o;
    o.today = xb::ymd_to_jd(2026, 12, 13);
    return o;
}

// XDG_DATA_HOME set for one test (the program's own demo folder lies under it).
class DataHome {
public:
    explicit DataHome(const std::string& dir) {
        const char* old = std::getenv("XDG_DATA_HOME");
        had_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~DataHome() {
        if (had_) ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(DemoMaker, RefusesEveryFolderThatHoldsSomething) {
    fs::path root = xbtest::scratch_dir();
    // A company's folder with a real table of its own.
    fs::path company = root / "company";
    fs::create_directories(company);
    xbtest::make_table((company / "MAIN.DBF").string(), {{"NR_EWID", 'C', 5}, {"NAZWISKO", 'C', 20}},
                       {{xb::Value("    1"), xb::Value("Kowalski")}});
    // A plain file where the folder should be.
    fs::path plain = root / "plain.txt";
    xbtest::write_file(plain.string(), "not a folder\n");
    // An installation (made by the maker itself first, into an empty folder).
    fs::path inst = root / "inst";
    suite::create_demo_installation(inst.string(), small());
    ASSERT_TRUE(suite::is_installation(inst.string()));
    // A folder holding only a hidden file is not empty either.
    fs::path hidden = root / "hidden";
    fs::create_directories(hidden);
    xbtest::write_file((hidden / ".keep").string(), "");

    struct Case {
        fs::path dir;
        const char* why;
    };
    const Case cases[] = {
        {company, "not empty"}, {plain, "not a folder"}, {inst, "holds an installation"},
        {hidden, "not empty"},  {"/", "not empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.string());
        auto before = c.dir == "/" ? std::map<std::string, std::string>{} : snapshot(c.dir);
        std::string plain_before = fs::is_regular_file(c.dir) ? xbtest::read_file(c.dir.string()) : "";
        try {
            suite::create_demo_installation(c.dir.string(), small());
            ADD_FAILURE() << "the demo was made";
        } catch (const xb::Error& e) {
            EXPECT_EQ(e.code(), xb::ErrCode::Create);
            EXPECT_EQ(std::string(e.what()).find("create error: " + c.dir.string() + ": "), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("nothing was written"), std::string::npos) << e.what();
        }
        if (c.dir != "/") {
            EXPECT_TRUE(snapshot(c.dir) == before) << "something was written";
        }
        if (fs::is_regular_file(c.dir)) {
            EXPECT_EQ(xbtest::read_file(c.dir.string()), plain_before);
        }
    }
    EXPECT_FALSE(fs::exists("/PRZEDS.DBF"));
    EXPECT_FALSE(fs::exists("/FIRMA01"));
}

TEST(DemoMaker, MakesTheDemoWhereNothingIsLost) {
    fs::path root = xbtest::scratch_dir();
    // A folder that does not exist (with its parents), and an empty one.
    for (fs::path dir : {root / "new" / "demo", root / "empty"}) {
        SCOPED_TRACE(dir.string());
        if (dir.filename() == "empty") fs::create_directories(dir);
        suite::create_demo_installation(dir.string(), small());
        EXPECT_TRUE(suite::demo_is_current(dir.string()));
    }
    // The program's own demo folder: an earlier demo there is made again; a folder there that
    // holds anything else is refused like any other.
    DataHome home(root.string());
    fs::path own = suite::user_demo_dir();
    EXPECT_EQ(own, root / "viadur" / "demo");
    suite::create_demo_installation(own.string(), small());
    std::ofstream(own / "DEMO.VER") << (suite::kDemoVersion - 1) << "\n";
    ASSERT_FALSE(suite::demo_is_current(own.string()));
    suite::create_demo_installation(own.string(), small());
    EXPECT_TRUE(suite::demo_is_current(own.string()));
    fs::remove(own / "DEMO.VER");  // an installation there that no demo maker made
    auto before = snapshot(own);
    EXPECT_THROW(suite::create_demo_installation(own.string(), small()), xb::Error);
    EXPECT_TRUE(snapshot(own) == before);
}

TEST(DemoMaker, XbevalInstNeverWritesOverAFolder) {
    fs::path root = xbtest::scratch_dir();
    fs::path company = root / "company";
    fs::create_directories(company);
    xbtest::make_table((company / "MAIN.DBF").string(), {{"NR_EWID", 'C', 5}}, {{xb::Value("    1")}});
    for (const fs::path& dir : {company, fs::path("/")}) {
        SCOPED_TRACE(dir.string());
        auto before = dir == "/" ? std::map<std::string, std::string>{} : snapshot(dir);
        std::string out = run(xbeval() + " --inst '" + dir.string() + "' 1 2>&1");
        EXPECT_NE(out.find("xbeval: create error: " + dir.string() + ": "), std::string::npos) << out;
        EXPECT_NE(out.find("nothing was written"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - 8), "(exit 2)") << out;
        if (dir != "/") {
            EXPECT_TRUE(snapshot(dir) == before) << "something was written";
        }
    }
    EXPECT_FALSE(fs::exists("/PRZEDS.DBF"));
    // An empty folder gets the demo, and an installation is opened as it is.
    fs::path inst = root / "inst";
    EXPECT_EQ(run(xbeval() + " --inst '" + inst.string() + "' 'FILE(_path_inst + \"PRZEDS.DBF\")'"), "L:.T.\n");
    auto made = snapshot(inst);
    EXPECT_EQ(run(xbeval() + " --inst '" + inst.string() + "' 1"), "N:1\n");
    EXPECT_TRUE(snapshot(inst) == made);
}

TEST(DemoMaker, XbevalOpenOfAMissingTablePrintsTheOpenersMessage) {
    fs::path inst = fs::path(xbtest::scratch_dir()) / "inst";
    suite::create_demo_installation(inst.string(), small());
    fs::remove(inst / "FIRMA01" / "MAIN.DBF");
    std::string out = run(xbeval() + " --inst '" + inst.string() + "' --open 'MAIN | SLOWNIK' 1 2>&1");
    EXPECT_EQ(out.rfind("xbeval: cannot open MAIN | SLOWNIK: Brak zbioru FIRMA01/MAIN.DBF", 0), 0u) << out;
    EXPECT_EQ(out.find("keyboard"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 8), "(exit 2)") << out;
}

}  // namespace
