// The dispatch of the fiscal-printer library to the libraries it imports, through recording
// fakes of fiscal_posnet, fiscal_elzab and fiscal_kl (tests/fiskal/fake): per build and driver
// mode, which entry is called with which arguments, that results come back unchanged and that
// nothing the callee assigns reaches a caller's variable passed by value; the start of the
// device; and the direct-mode entries, which call nothing.
//
// The program loads the real builds; the fakes have the real libraries' file names and version
// nodes and stand in front of them on LD_LIBRARY_PATH, which main() sets before it starts again.
#include <unistd.h>

#include <fstream>

#include "fake_driver.h"
#include "fiskal_support.h"

namespace fistest {
namespace {

xb::Value t(const std::string& s) { return xb::Value(s); }

FakeDriver* fake(const char* library) {
    void* h = ::dlopen((std::string("lib") + library + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto get = h ? reinterpret_cast<FakeDriver* (*)()>(::dlsym(h, "fake_driver")) : nullptr;
    if (!get) throw std::runtime_error(std::string("the loaded ") + library + " is not the fake");
    return get();
}
FakeDriver& posnet_fake() { static FakeDriver* d = fake("fiscal_posnet"); return *d; }
FakeDriver& elzab_fake() { static FakeDriver* d = fake("fiscal_elzab"); return *d; }
FakeDriver& kl_fake() { static FakeDriver* d = fake("fiscal_kl"); return *d; }

// Every call the fakes recorded, as "library:ENTRY(arg, arg)", by-reference arguments with "@".
std::vector<std::string> recorded() {
    std::vector<std::string> out;
    for (auto [name, d] : {std::pair{"posnet", &posnet_fake()}, {"elzab", &elzab_fake()}, {"kl", &kl_fake()}})
        for (const FakeCall& c : d->calls) {
            std::string s = std::string(name) + ":" + c.entry + "(";
            for (size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + std::string(c.by_ref[i] ? "@" : "") + c.args[i];
            out.push_back(s + ")");
        }
    return out;
}

class DispatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        (void)builds();
        (void)posnet_fake(), (void)elzab_fake(), (void)kl_fake();
    }
    void SetUp() override {
        for (FakeDriver* d : {&posnet_fake(), &elzab_fake(), &kl_fake()}) *d = FakeDriver{};
        for (const Library* b : builds()) set_mode(*b, 1);
        dir_ = xbtest::scratch_dir();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        std::filesystem::create_directory(dir_ + "/FISK");
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static void set_mode(const Library& b, int mode) {
        b.call("DF_PARPORT", {xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(mode)})});
    }
    static std::string port_parameters(const Library& b) {
        return xb::canonical(b.call("DF_PARPORT", {xb::Value::array_of_size(4)}));
    }
    std::string dir_;
    std::filesystem::path old_;
    xb::con::VirtualConsole vc_;
    ScopedFunction kom3_{"KOM3", recorded_kom3};
};

TEST_F(DispatchTest, StartCallsTheFamilysStartAndStoresOnlyWhatItAccepts) {
    struct Row {
        const Library& build;
        xb::Value mode;
        xb::Value answer;  // of the driver's start
        std::string result;
        std::vector<std::string> calls;
        const char* parameters;
    } rows[] = {
        {df30(), xb::Value(2), xb::Value(0), "N:0", {"posnet:DWSTART(C:\"id\", N:2)"}, "A:{N:2, N:19200, N:10, N:2}"},
        {df30(), xb::Value(2), xb::Value(-2), "N:-2", {"posnet:DWSTART(C:\"id\", N:2)"}, "A:{N:7, N:1200, N:3, N:1}"},
        {df30(), xb::Value(2), t("0"), "C:\"0\"", {"posnet:DWSTART(C:\"id\", N:2)"}, "A:{N:7, N:1200, N:3, N:1}"},
        {fp60(), xb::Value(3), xb::Value(0), "N:0", {"elzab:CWSTART(C:\"id\", N:2)"}, "A:{N:2, N:19200, N:10, N:3}"},
        {twrx(), xb::Value(2), xb::Value(0), "N:-3", {}, "A:{N:7, N:1200, N:3, N:1}"},
        {df30(), xb::Value(1), xb::Value(0), "N:-3", {}, "A:{N:1, N:9600, N:5, N:1}"},
        {fp60(), xb::Value(), xb::Value(0), "N:-3", {}, "A:{N:1, N:9600, N:5, N:1}"},
        {fp60(), t("2"), xb::Value(0), "N:-3", {}, "A:{N:1, N:9600, N:5, N:1}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.build.name() + " mode " + xb::canonical(r.mode));
        SetUp();
        posnet_fake().answers["DWSTART"] = elzab_fake().answers["CWSTART"] = r.answer;
        r.build.call("DF_PARPORT", {xb::Value::array({xb::Value(7), xb::Value(1200), xb::Value(3), xb::Value(1)})});
        xb::Value result = r.build.call("FDSTART", {t("id"), xb::Value(2), xb::Value(19200), xb::Value(10), r.mode});
        EXPECT_EQ(xb::canonical(result), r.result);
        EXPECT_EQ(recorded(), r.calls);
        EXPECT_EQ(port_parameters(r.build), r.parameters);
        TearDown();
    }
}

TEST_F(DispatchTest, FootersCharactersAndErrorsGoToTheFamilyInEitherMode) {
    struct Row {
        const Library& build;
        std::vector<std::string> printer;    // WD_PISZERR, WD_ERRWPR, WD_FOOTLINE, WD_CHAR for "  1  1"
        std::vector<std::string> collector;  // WD_PISZERR, WD_ERRWPR for " 10  1"
        std::vector<std::string> results;    // the four results for the printer
    } rows[] = {
        {df30(),
         {"posnet:DW_PISZERR(C:\"#1:g;d\")", "posnet:DW_ERRWPR(N:1, C:\"g\", C:\"d\")", "posnet:DW_FOOTLINE()",
          "posnet:DW_CHAR()"},
         {"kl:KL_PISZERR(C:\"#1:g;d\")", "kl:KL_ERRWPR(N:1, C:\"g\", C:\"d\")"},
         {"C:\"DW_PISZERR\"", "C:\"DW_ERRWPR\"", "C:\"DW_FOOTLINE\"", "C:\"DW_CHAR\""}},
        {fp60(),
         {"elzab:CW_PISZERR(C:\"#1:g;d\")", "elzab:CW_ERRWPR(N:1, C:\"g\", C:\"d\")",
          "elzab:CW_FOOTLINE(C:\"FV/1\")", "elzab:CW_CHAR()"},
         {"kl:KL_PISZERR(C:\"#1:g;d\")", "kl:KL_ERRWPR(N:1, C:\"g\", C:\"d\")"},
         {"C:\"CW_PISZERR\"", "C:\"CW_ERRWPR\"", "C:\"CW_FOOTLINE\"", "C:\"CW_CHAR\""}},
        {twrx(),
         {},
         {"kl:KL_PISZERR(C:\"#1:g;d\")", "kl:KL_ERRWPR(N:1, C:\"g\", C:\"d\")"},
         {"N:-3", "N:-3", "A:{}", "C:\"\""}},
    };
    for (const auto& r : rows)
        for (int mode : {1, 2})
            for (const xb::Value& code : {t("  1  1"), xb::Value(), xb::Value(11), t(" 10  1")}) {
                bool collector = code.is_text() && code.text() == " 10  1";
                SCOPED_TRACE(r.build.name() + " mode " + std::to_string(mode) + " code " + xb::canonical(code));
                SetUp();
                set_mode(r.build, mode);
                // The caller passes its variables by reference; the callee must not reach them.
                Vars text({t("#1:g;d"), code}, {0});
                Vars error({xb::Value(1), t("g"), t("d"), code}, {0, 1, 2});
                Vars number({t("FV/1")}, {0});
                std::vector<std::string> results{xb::canonical(r.build.call("WD_PISZERR", text.args())),
                                                 xb::canonical(r.build.call("WD_ERRWPR", error.args()))};
                EXPECT_EQ(text.var(0).as_text(), "#1:g;d");
                EXPECT_EQ(error.var(2).as_text(), "d");
                if (collector) {
                    EXPECT_EQ(recorded(), r.collector);
                    EXPECT_EQ(results, (std::vector<std::string>{"C:\"KL_PISZERR\"", "C:\"KL_ERRWPR\""}));
                } else {
                    results.push_back(xb::canonical(r.build.call("WD_FOOTLINE", number.args())));
                    results.push_back(xb::canonical(r.build.call("WD_CHAR")));
                    EXPECT_EQ(recorded(), r.printer);
                    EXPECT_EQ(results, r.results);
                    EXPECT_EQ(number.var(0).as_text(), "FV/1");
                }
                TearDown();
            }
}

TEST_F(DispatchTest, TheErrorRecorderFillsTheFamilysArrayTwice) {
    EXPECT_TRUE(df30().call("WDERRZAPIS", {xb::Value(1005), t("x")}).as_logical());
    EXPECT_EQ(recorded(), (std::vector<std::string>{
                              "posnet:DW_ERRWPR(N:1005, C:\"Brak programu komunikacyjnego\", C:\"x\")",
                              "posnet:DW_PISZERR(C:\"#1005:Brak programu komunikacyjnego;x\")"}));
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(DispatchTest, DirectModeEntriesAnswerMinus3AndCallNothing) {
    std::vector<std::string> names;
    std::ifstream in(std::string(XB_SOURCE_DIR) + "/fiskal/win/exports.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DD", 0) == 0 || line.rfind("CF", 0) == 0) names.push_back(line);
    ASSERT_EQ(names.size(), 74u);
    for (const Library* b : builds())
        for (int mode : {1, 2}) {
            set_mode(*b, mode);
            for (const std::string& name : names) {
                std::vector<xb::Value> values;
                for (size_t i = 0; i < 15; ++i) values.push_back(xb::Value("v" + std::to_string(i)));
                xb::Args a(values);
                std::vector<xb::Cell> cells;
                for (size_t i = 0; i < values.size(); ++i) {
                    cells.push_back(std::make_shared<xb::Value>(values[i]));
                    xb::Ref r;
                    r.cell = cells.back();
                    a.set_ref_target(i, r);
                }
                EXPECT_EQ(xb::canonical(b->call(name.c_str(), a)), "N:-3") << b->name() << " " << name;
                for (size_t i = 0; i < cells.size(); ++i)
                    EXPECT_EQ(cells[i]->as_text(), "v" + std::to_string(i)) << name;
                EXPECT_EQ(xb::canonical(b->call(name.c_str())), "N:-3") << name;
            }
        }
    EXPECT_TRUE(recorded().empty());
}

}  // namespace
}  // namespace fistest

int main(int argc, char** argv) {
    // The builds must find the fakes before the real libraries: put their folder first on the
    // library path and start again.
    const std::string fakes = XB_FAKE_DIR;
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (!path || std::string(path).rfind(fakes, 0) != 0) {
        std::string value = fakes + (path && *path ? ":" + std::string(path) : "");
        ::setenv("LD_LIBRARY_PATH", value.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
