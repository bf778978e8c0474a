// The dispatch of the fiscal-printer library to the libraries it imports, through recording
// fakes of fiscal_posnet, fiscal_elzab and fiscal_kl (tests/fiskal/fake): per build and driver
// mode, which entry is called with which arguments, that results come back unchanged and that
// nothing the callee assigns reaches a caller's variable passed by value; the start of the
// device; and the direct-mode entries, which call nothing.
//
// The program loads the real builds; the fakes have the real libraries' file names and version
// nodes and stand in front of them on LD_LIBRARY_PATH, which main() sets before it starts again.
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "fake_driver.h"
#include "fiskal_support.h"
#include "test_guards.h"

namespace fistest {
namespace {

// Wraps a string as a text value.
xb::Value t(const std::string& s) {
    return xb::Value(s);
}

// Finds an already loaded library by its file name without loading it (RTLD_NOLOAD) and asks it
// for its fake_driver entry. It throws when no loaded library of that name has the entry, as
// happens with the real one.
FakeDriver* fake(const char* library) {
    void* h = ::dlopen((std::string("lib") + library + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto get = h ? reinterpret_cast<FakeDriver* (*)()>(::dlsym(h, "fake_driver")) : nullptr;
    if (!get) throw std::runtime_error(std::string("the loaded ") + library + " is not the fake");
    return get();
}
// Looked up once. The builds must already be loaded at the first call, which SetUpTestSuite
// ensures.
FakeDriver& posnet_fake() {
    static FakeDriver* d = fake("fiscal_posnet");
    return *d;
}
FakeDriver& elzab_fake() {
    static FakeDriver* d = fake("fiscal_elzab");
    return *d;
}
FakeDriver& kl_fake() {
    static FakeDriver* d = fake("fiscal_kl");
    return *d;
}

// Every call the fakes recorded, as "library:ENTRY(arg, arg)", by-reference arguments with "@".
std::vector<std::string> recorded() {
    std::vector<std::string> out;
    // Concatenated by library, posnet then elzab then kl, so the list follows call order only
    // within one fake.
    for (auto [name, d] :
         {std::pair{"posnet", &posnet_fake()}, {"elzab", &elzab_fake()}, {"kl", &kl_fake()}})
        for (const FakeCall& c : d->calls) {
            std::string s = std::string(name) + ":" + c.entry + "(";
            for (size_t i = 0; i < c.args.size(); ++i)
                s += (i ? ", " : "") + std::string(c.by_ref[i] ? "@" : "") + c.args[i];
            out.push_back(s + ")");
        }
    return out;
}

// Each test runs in a fresh scratch folder with a FISK sub-folder and emptied fakes, and every
// build starts in driver mode 1. The table-driven tests also call SetUp and TearDown for each row,
// so rows share no state.
class DispatchTest : public ::testing::Test {
  protected:
    // Loading the builds loads the libraries they import, here the fakes; only then can fake()
    // find them.
    static void SetUpTestSuite() {
        (void)builds();
        (void)posnet_fake(), (void)elzab_fake(), (void)kl_fake();
    }
    void SetUp() override {
        // Assigning a fresh FakeDriver clears both the recorded calls and any answers an earlier
        // row set.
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
    // The fourth element of DF_PARPORT's array is the driver mode; the first three stay at 1, 9600
    // and 5.
    static void set_mode(const Library& b, int mode) {
        b.call("DF_PARPORT",
               {xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(mode)})});
    }
    // An array of four empty elements; the call's result shows the stored parameters, such as
    // "A:{N:1, N:9600, N:5, N:1}".
    static std::string port_parameters(const Library& b) {
        return xb::canonical(b.call("DF_PARPORT", {xb::Value::array_of_size(4)}));
    }
    std::string dir_;
    std::filesystem::path old_;
    xb::con::VirtualConsole vc_;
    ScopedFunction kom3_{"KOM3", recorded_kom3};
};

// In mode 2 on df30, FDSTART calls the Posnet start, and in mode 3 on fp60 the Elzab start,
// passing on only the id and the port. The new parameters are stored only when that start answers
// the number 0; a -2 or the text "0" keeps the old ones. The answer is returned as it came.
TEST_F(DispatchTest, StartCallsTheFamilysStartAndStoresOnlyWhatItAccepts) {
    struct Row {
        const Library& build;
        xb::Value mode;
        xb::Value answer;  // of the driver's start
        std::string result;
        std::vector<std::string> calls;
        const char* parameters;
    } rows[] = {
        {df30(),
         xb::Value(2),
         xb::Value(0),
         "N:0",
         {"posnet:DWSTART(C:\"id\", N:2)"},
         "A:{N:2, N:19200, N:10, N:2}"},
        {df30(),
         xb::Value(2),
         xb::Value(-2),
         "N:-2",
         {"posnet:DWSTART(C:\"id\", N:2)"},
         "A:{N:7, N:1200, N:3, N:1}"},
        {df30(),
         xb::Value(2),
         t("0"),
         "C:\"0\"",
         {"posnet:DWSTART(C:\"id\", N:2)"},
         "A:{N:7, N:1200, N:3, N:1}"},
        {fp60(),
         xb::Value(3),
         xb::Value(0),
         "N:0",
         {"elzab:CWSTART(C:\"id\", N:2)"},
         "A:{N:2, N:19200, N:10, N:3}"},
        {twrx(), xb::Value(2), xb::Value(0), "N:-3", {}, "A:{N:7, N:1200, N:3, N:1}"},
        {df30(), xb::Value(1), xb::Value(0), "N:-3", {}, "A:{N:1, N:9600, N:5, N:1}"},
        {fp60(), xb::Value(), xb::Value(0), "N:-3", {}, "A:{N:1, N:9600, N:5, N:1}"},
        {fp60(), t("2"), xb::Value(0), "N:-3", {}, "A:{N:1, N:9600, N:5, N:1}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.build.name() + " mode " + xb::canonical(r.mode));
        // Per-row setup: the fakes are cleared, the modes go back to 1 and a new folder is made.
        SetUp();
        // Both fakes get the row's answer; only the build's own family is called.
        posnet_fake().answers["DWSTART"] = elzab_fake().answers["CWSTART"] = r.answer;
        // Known parameters before the start, to tell a stored start from a kept one.
        r.build.call(
            "DF_PARPORT",
            {xb::Value::array({xb::Value(7), xb::Value(1200), xb::Value(3), xb::Value(1)})});
        xb::Value result = r.build.call(
            "FDSTART", {t("id"), xb::Value(2), xb::Value(19200), xb::Value(10), r.mode});
        EXPECT_EQ(xb::canonical(result), r.result);
        EXPECT_EQ(recorded(), r.calls);
        // When nothing is called the result is -3. df30 and fp60 then show 1, 9600, 5, 1, while
        // twrx keeps 7, 1200, 3, 1.
        EXPECT_EQ(port_parameters(r.build), r.parameters);
        TearDown();
    }
}

// Error texts, footer lines and the character set go to the build's family in modes 1 and 2 alike.
// The collector code " 10  1" sends the two error entries to kl in any build, twrx included. For
// the other codes twrx calls nothing and answers -3.
TEST_F(DispatchTest, FootersCharactersAndErrorsGoToTheFamilyInEitherMode) {
    struct Row {
        const Library& build;
        std::vector<std::string>
            printer;  // WD_PISZERR, WD_ERRWPR, WD_FOOTLINE, WD_CHAR for "  1  1"
        std::vector<std::string> collector;  // WD_PISZERR, WD_ERRWPR for " 10  1"
        std::vector<std::string> results;    // the four results for the printer
    } rows[] = {
        {df30(),
         {"posnet:DW_PISZERR(C:\"#1:g;d\")", "posnet:DW_ERRWPR(N:1, C:\"g\", C:\"d\")",
          "posnet:DW_FOOTLINE()", "posnet:DW_CHAR()"},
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
         {"N:-3", "N:-3", "N:-3", "N:-3"}},
    };
    for (const auto& r : rows)
        for (int mode : {1, 2})
            for (const xb::Value& code : {t("  1  1"), xb::Value(), xb::Value(11), t(" 10  1")}) {
                // The collector is chosen by the exact text " 10  1". NIL, the number 11 and "  1
                // 1" go to the family.
                bool collector = code.is_text() && code.text() == " 10  1";
                SCOPED_TRACE(r.build.name() + " mode " + std::to_string(mode) + " code " +
                             xb::canonical(code));
                SetUp();
                set_mode(r.build, mode);
                // The caller passes its variables by reference; the callee must not reach them.
                Vars text({t("#1:g;d"), code}, {0});
                // The recorded calls carry no "@", so the callee gets copies.
                Vars error({xb::Value(1), t("g"), t("d"), code}, {0, 1, 2});
                // Only fp60 passes the number on, to CW_FOOTLINE; df30's DW_FOOTLINE gets no
                // arguments.
                Vars number({t("FV/1")}, {0});
                std::vector<std::string> results{
                    xb::canonical(r.build.call("WD_PISZERR", text.args())),
                    xb::canonical(r.build.call("WD_ERRWPR", error.args()))};
                EXPECT_EQ(text.var(0).as_text(), "#1:g;d");
                EXPECT_EQ(error.var(2).as_text(), "d");
                // As these expectations show, a fake with no answer set returns its entry's name,
                // so each result names the callee that answered.
                if (collector) {
                    EXPECT_EQ(recorded(), r.collector);
                    EXPECT_EQ(results,
                              (std::vector<std::string>{"C:\"KL_PISZERR\"", "C:\"KL_ERRWPR\""}));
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

// WDERRZAPIS(1005, "x") records the error in the Posnet family twice. First it sends code, message
// and detail, then one "#code:message;detail" text, with the message for 1005 filled in. The user
// is shown no message.
TEST_F(DispatchTest, TheErrorRecorderFillsTheFamilysArrayTwice) {
    EXPECT_TRUE(df30().call("WDERRZAPIS", {xb::Value(1005), t("x")}).as_logical());
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{
                  "posnet:DW_ERRWPR(N:1005, C:\"Brak programu komunikacyjnego\", C:\"x\")",
                  "posnet:DW_PISZERR(C:\"#1005:Brak programu komunikacyjnego;x\")"}));
    EXPECT_TRUE(g_messages.empty());
}

// The FD operations that follow the dispatch rule, with their parameters' count, the positions
// they pass by reference and what the Elzab driver gets more.
struct Operation {
    const char* entry;
    const char* suffix;
    size_t n;
    std::vector<size_t> by_ref;
    size_t n_elzab_driver;
};
const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops{
        {"FDDISPCONS", "DISPCONS", 2, {}, 2},
        {"FDBEGINTIC", "BEGINTIC", 1, {}, 1},
        {"FDENDTICKET", "ENDTICKE", 15, {}, 15},
        {"FDSTORNOTI", "STORNOTI", 0, {}, 0},
        {"FDBEGINSHI", "BEGINSHI", 1, {}, 1},
        {"FDPARMAXSH", "PARMAXSH", 1, {0}, 1},
        {"FDSHIFTEND", "SHIFTEND", 0, {}, 1},
        {"FDDEFDRAWE", "DEFDRAWE", 2, {}, 2},
        {"FDDRAWEROP", "DRAWEROP", 1, {}, 2},
        {"FDGETTIME", "GETTIME", 2, {0, 1}, 2},
        {"FDGETDATE", "GETDATE", 3, {0, 1, 2}, 3},
        {"FDGETVERSI", "GETVERSI", 2, {0, 1}, 2},
        {"FDGETCOEFF", "GETCOEFF", 2, {0, 1}, 2},
        {"FDGETLASTT", "GETLASTT", 1, {0}, 2},
        {"FDGETTAX", "GETTAX", 6, {0, 1, 2, 3, 4, 5}, 6},
        {"FDPARLIBVE", "PARLIBVE", 3, {0, 1, 2}, 3},
        {"FDPARPLU", "PARPLU", 3, {0, 1, 2}, 3},
        {"FDSTATMODE", "STATMODE", 1, {0}, 1},
        {"FDSTATSHIF", "STATSHIF", 1, {0}, 1},
        {"FDSTATRECE", "STATRECE", 1, {0}, 1},
        {"FDSTATNOPA", "STATNOPA", 1, {0}, 1},
        {"FDPARPOS", "PARPOS", 4, {0, 1, 2, 3}, 4},
        {"FDLINETICKET", "LINETICK", 7, {}, 7},
        {"FDDEFPOS", "DEFPOS", 3, {}, 3},
        {"FDPARDEFPL", "PARDEFPL", 0, {}, 0},
        {"FDBEDEFPLU", "BEDEFPLU", 0, {}, 0},
        {"FDENDDEFPL", "ENDDEFPL", 0, {}, 0},
        {"FDDEFPLU", "DEFPLU", 3, {}, 3},
        {"FDERROR", "ERROR", 0, {}, 0},
        {"FDPARMESSA", "PARMESSA", 3, {1, 2}, 3},
        {"FDPARFOOTE", "PARFOOTE", 3, {0, 1, 2}, 3},
        {"FDDEFFOOTE", "DEFFOOTE", 1, {}, 1},
        {"FDDISPCLOCK", "DISPCLOCK", 0, {}, 0},
    };
    return ops;
}

// A call of an entry with 16 arguments "v1" ... "v16", all of them the caller's variables passed
// by reference: what the fakes recorded, the result and the variables afterwards.
struct Outcome {
    std::vector<std::string> calls;
    std::string result;
    std::vector<std::string> vars;
};
// Sixteen arguments cover the longest list, FDENDTICKET's 15. Positions the callee does not take
// must come back unchanged.
Outcome call_with_variables(const Library& b, const char* entry) {
    std::vector<xb::Value> values;
    for (size_t i = 0; i < 16; ++i) values.push_back(t("v" + std::to_string(i + 1)));
    std::vector<xb::Cell> cells;
    // The Args hold copies. Each position is pointed at a cell owned here, so writes through
    // references can be seen.
    xb::Args a(values);
    for (size_t i = 0; i < values.size(); ++i) {
        cells.push_back(std::make_shared<xb::Value>(values[i]));
        xb::Ref r;
        r.cell = cells.back();
        a.set_ref_target(i, r);
    }
    Outcome o;
    o.result = xb::canonical(b.call(entry, a));
    o.calls = recorded();
    for (const auto& c : cells) o.vars.push_back(c->as_text());
    return o;
}

// The call a fake should have recorded and the caller's variables afterwards.
std::string expected_call(const char* library, const std::string& callee, size_t n,
                          const std::vector<size_t>& by_ref) {
    // For example, expected_call("posnet", "DWGETTIME", 2, {0, 1}) gives
    // "posnet:DWGETTIME(@C:\"v1\", @C:\"v2\")".
    std::string s = std::string(library) + ":" + callee + "(";
    for (size_t i = 0; i < n; ++i) {
        bool ref = std::find(by_ref.begin(), by_ref.end(), i) != by_ref.end();
        s += (i ? ", " : "") + std::string(ref ? "@" : "") + "C:\"v" + std::to_string(i + 1) + "\"";
    }
    return s + ")";
}
std::vector<std::string> expected_vars(const std::string& callee,
                                       const std::vector<size_t>& by_ref) {
    std::vector<std::string> vars;
    for (size_t i = 0; i < 16; ++i) vars.push_back("v" + std::to_string(i + 1));
    // A position passed by reference is expected to hold "<callee> set <position>", counted from
    // 1. DWGETTIME, for example, leaves "DWGETTIME set 1", "DWGETTIME set 2", then "v3" to "v16".
    // An empty callee with no positions gives the unchanged list.
    for (size_t i : by_ref) vars[i] = callee + " set " + std::to_string(i + 1);
    return vars;
}

// Every FD entry is run in each build and mode. df30 in mode 2 goes to "DW" plus the suffix. fp60
// in mode 2 goes to "CW" plus the suffix, with the Elzab count. Anything else answers -3 and calls
// nothing.
TEST_F(DispatchTest, FdOperationsReachTheCalleeOfTheBuildAndModeWithResultsByReference) {
    for (const Operation& op : operations())
        for (const Library* b : builds())
            for (int mode : {1, 2}) {
                SCOPED_TRACE(std::string(op.entry) + " " + b->name() + " mode " +
                             std::to_string(mode));
                SetUp();
                set_mode(*b, mode);
                Outcome o = call_with_variables(*b, op.entry);
                std::vector<std::string> unchanged = expected_vars("", {});
                if (mode == 2 && b == &df30()) {
                    std::string callee = std::string("DW") + op.suffix;
                    EXPECT_EQ(o.calls, (std::vector<std::string>{
                                           expected_call("posnet", callee, op.n, op.by_ref)}));
                    // The callee's answer, its entry name, comes back unchanged as the FD entry's
                    // result.
                    EXPECT_EQ(o.result, "C:\"" + callee + "\"");
                    EXPECT_EQ(o.vars, expected_vars(callee, op.by_ref));
                } else if (mode == 2 && b == &fp60()) {
                    std::string callee = std::string("CW") + op.suffix;
                    EXPECT_EQ(o.calls, (std::vector<std::string>{expected_call(
                                           "elzab", callee, op.n_elzab_driver, op.by_ref)}));
                    EXPECT_EQ(o.result, "C:\"" + callee + "\"");
                    EXPECT_EQ(o.vars, expected_vars(callee, op.by_ref));
                } else {
                    // Direct mode (the library's own entries, -3) or the build without a family.
                    EXPECT_TRUE(o.calls.empty());
                    EXPECT_EQ(o.result, "N:-3");
                    EXPECT_EQ(o.vars, unchanged);
                }
                TearDown();
            }
}

// FDPARDRAWE follows its own fourth argument, nSysOp, and not the stored mode. On df30 in mode 1
// it calls DWPARDRAWE for 2, 3 and 1.5. In mode 2 the values 0, 7, 1 and the text "2" give -3.
// fp60 calls CWPARDRAWE for 2, and twrx calls nothing.
TEST_F(DispatchTest, DrawerParametersGoByTheirOwnModeArgument) {
    struct Row {
        const Library& build;
        int mode;
        xb::Value sysop;
        std::string call;  // "" for the direct-mode entry (nothing recorded)
    } rows[] = {
        {df30(), 1, xb::Value(2), "posnet:DWPARDRAWE(C:\"v1\", @C:\"v2\", @C:\"v3\")"},
        {df30(), 1, xb::Value(3), "posnet:DWPARDRAWE(C:\"v1\", @C:\"v2\", @C:\"v3\")"},
        {df30(), 1, xb::Value::number(1.5, 1), "posnet:DWPARDRAWE(C:\"v1\", @C:\"v2\", @C:\"v3\")"},
        {df30(), 2, xb::Value(0), ""},
        {df30(), 2, xb::Value(7), ""},
        {df30(), 2, xb::Value(1), ""},
        {df30(), 2, t("2"), ""},
        {fp60(), 1, xb::Value(2), "elzab:CWPARDRAWE(C:\"v1\", @C:\"v2\", @C:\"v3\")"},
        {twrx(), 2, xb::Value(2), ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.build.name() + " mode " + std::to_string(r.mode) + " nSysOp " +
                     xb::canonical(r.sysop));
        SetUp();
        set_mode(r.build, r.mode);
        // nSysOp is not forwarded. The callee gets three arguments, and the second and third by
        // reference.
        Vars v({t("v1"), t("v2"), t("v3"), r.sysop}, {1, 2});
        xb::Value result = r.build.call("FDPARDRAWE", v.args());
        if (r.call.empty()) {
            EXPECT_TRUE(recorded().empty());
            EXPECT_EQ(xb::canonical(result), "N:-3");
            EXPECT_EQ(v.var(1).as_text(), "v2");
        } else {
            EXPECT_EQ(recorded(), (std::vector<std::string>{r.call}));
            // The callee wrote through the reference.
            EXPECT_NE(v.var(1).as_text(), "v2") << "the name comes back by reference";
        }
        TearDown();
    }
}

// The Posnet cash-box entries go to the Posnet library in mode 2, and all are passed by value.
// PSN_END does so on df30 alone, while PSN_KASA and PSN_GLOS also reach it from fp60 and twrx. In
// mode 1 they answer -3.
TEST_F(DispatchTest, PosnetCashBoxOperationsAndTheEntriesThatAreNotAvailable) {
    struct Row {
        const Library& build;
        int mode;
        const char* entry;
        std::vector<std::string> calls;
        std::string result;
    } rows[] = {
        {df30(), 2, "PSN_END", {"posnet:DW_PSN_END()"}, "C:\"DW_PSN_END\""},
        {df30(), 1, "PSN_END", {}, "N:-3"},
        {fp60(), 2, "PSN_END", {}, "N:-3"},
        {twrx(), 2, "PSN_END", {}, "N:-3"},
        {fp60(), 2, "PSN_KASA", {"posnet:DW_PSN_KASA(C:\"v1\")"}, "C:\"DW_PSN_KASA\""},
        {twrx(), 2, "PSN_GLOS", {"posnet:DW_PSN_GLOS(C:\"v1\")"}, "C:\"DW_PSN_GLOS\""},
        {df30(),
         2,
         "PSN_ZMIANA",
         {"posnet:DW_PSN_ZMIANA(C:\"v1\", C:\"v2\")"},
         "C:\"DW_PSN_ZMIANA\""},
        {twrx(), 1, "PSN_KASA", {}, "N:-3"},
        {fp60(), 1, "PSN_ZMIANA", {}, "N:-3"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.build.name() + " mode " + std::to_string(r.mode) + " " + r.entry);
        SetUp();
        set_mode(r.build, r.mode);
        Outcome o = call_with_variables(r.build, r.entry);
        EXPECT_EQ(o.calls, r.calls);
        EXPECT_EQ(o.result, r.result);
        EXPECT_EQ(o.vars, expected_vars("", {})) << "nothing comes back by reference";
        TearDown();
    }
    // The fakes are cleared without SetUp. The header entries then answer -3 and call nothing in
    // any build or mode.
    for (FakeDriver* d : {&posnet_fake(), &elzab_fake(), &kl_fake()}) *d = FakeDriver{};
    for (const Library* b : builds())
        for (int mode : {1, 2}) {
            set_mode(*b, mode);
            for (const char* entry : {"FDPARHEADE", "FDDEFHEADE", "WD_HEADLINE"}) {
                Outcome o = call_with_variables(*b, entry);
                EXPECT_EQ(o.result, "N:-3") << entry;
                EXPECT_TRUE(o.calls.empty()) << entry;
                EXPECT_EQ(o.vars, expected_vars("", {})) << entry;
            }
        }
}

// The entries listed in the export list with "DD" or "CF" are the direct-mode ones. Each answers
// -3, whether given 15 variables by reference or none, leaves the variables alone and calls no
// fake.
TEST_F(DispatchTest, DirectModeEntriesAnswerMinus3AndCallNothing) {
    std::vector<std::string> names;
    std::ifstream in(std::string(XB_SOURCE_DIR) + "/fiskal/win/exports.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DD", 0) == 0 || line.rfind("CF", 0) == 0) names.push_back(line);
    // A missing or changed export list fails here instead of passing with no names.
    ASSERT_EQ(names.size(), 74u);
    for (const Library* b : builds())
        for (int mode : {1, 2}) {
            set_mode(*b, mode);
            for (const std::string& name : names) {
                std::vector<xb::Value> values;
                for (size_t i = 0; i < 15; ++i)
                    values.push_back(xb::Value("v" + std::to_string(i)));
                xb::Args a(values);
                std::vector<xb::Cell> cells;
                for (size_t i = 0; i < values.size(); ++i) {
                    cells.push_back(std::make_shared<xb::Value>(values[i]));
                    xb::Ref r;
                    r.cell = cells.back();
                    a.set_ref_target(i, r);
                }
                EXPECT_EQ(xb::canonical(b->call(name.c_str(), a)), "N:-3")
                    << b->name() << " " << name;
                for (size_t i = 0; i < cells.size(); ++i)
                    EXPECT_EQ(cells[i]->as_text(), "v" + std::to_string(i)) << name;
                EXPECT_EQ(xb::canonical(b->call(name.c_str())), "N:-3") << name;
            }
        }
    // Nothing was recorded across all builds, modes and entries.
    EXPECT_TRUE(recorded().empty());
}

}  // namespace
}  // namespace fistest

// The dynamic loader reads LD_LIBRARY_PATH when the process starts. So main puts the fakes' folder
// first and runs the program again through /proc/self/exe with the same arguments. The second run
// finds the prefix and goes on to the tests.
int main(int argc, char** argv) {
    // The builds must find the fakes before the real libraries: put their folder first on the
    // library path and start again.
    const std::string fakes = XB_FAKE_DIR;
    const char* path = std::getenv("LD_LIBRARY_PATH");
    // rfind(fakes, 0) == 0 tests that the path starts with the fakes' folder. An empty or unset
    // path becomes just that folder, with no trailing ":".
    if (!path || std::string(path).rfind(fakes, 0) != 0) {
        std::string value = fakes + (path && *path ? ":" + std::string(path) : "");
        ::setenv("LD_LIBRARY_PATH", value.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        // execv returns only when it fails.
        std::perror("execv");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    xbtest::install_test_guards();
    return RUN_ALL_TESTS();
}
