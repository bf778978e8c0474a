// The program-parameter screen (EDYC_PARAM) and the PPK-parameter screen (PAR_PPK) on the
// virtual console over the demo installation.
#include <map>
#include <string>

#include "screens_fixture.h"
#include "xb/expr.h"

namespace {

using scrtest::ScreenTest;

std::string canon(const char* expr) { return xb::canonical(xb::eval_text(expr)); }

// Blanks the dictionary code of the NFZ field, so that the screen has no NFZ row.
void drop_nfz_list(ScreenTest& t, const std::string& inst) {
    (void)t;
    xb::AreaGuard guard;
    xb::UseOptions o;
    o.alias = "t_kd";
    o.new_area = true;
    ASSERT_TRUE(xb::use_table(inst + "KEDUDANE.DBF", o));
    xb::WorkArea& w = xb::current_area();
    w.set_order(1);
    ASSERT_TRUE(w.seek(xb::Value("110001")));
    ASSERT_TRUE(w.rlock());
    w.put("kod_sl", xb::Value(""));
    w.unlock_all();
    xb::close_area();
}

// The screen's tests begin without a parameter store (the demo's holds its declarations folder).
class ParamScreen : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        std::filesystem::remove(store());
    }
};

TEST_F(ParamScreen, FileNameRules) {
    struct Case {
        const char* file;
        bool xml;
        const char* keys;
        const char* expected;
        bool xml_after;
    } cases[] = {
        // Left at once with Ctrl+W: the name as it was (cut to 8 + 3).
        {"kedu.kdu", true, "{Ctrl+W}", "kedu.kdu", true},
        {"bardzodluga.kdux", true, "{Ctrl+W}", "bardzodl.kdu", true},
        // XML switched off, name and extension typed.
        {"kedu.kdu", true, "{Down*5}{Space}{Down}{Ctrl+Y}{Enter}{Ctrl+Y}{Ctrl+W}", "KEDU.KDU", false},
        {"kedu.kdu", true, "{Down*5}{Space}{Down}{Ctrl+Y}dane{Enter}{Ctrl+Y}xml{Ctrl+W}", "dane.KDU", false},
        {"kedu.kdu", true, "{Down*5}{Space}{Down}{Ctrl+Y}dane{Enter}{Ctrl+Y}XmL{Ctrl+W}", "dane.KDU", false},
        {"kedu.kdu", true, "{Down*5}{Space}{Down}{Ctrl+Y}{Enter}{Ctrl+Y}abc{Ctrl+W}", "KEDU.abc", false},
        {"kedu.kdu", true, "{Down*5}{Space}{Down}{Ctrl+Y}dane{Enter}{Ctrl+Y}{Ctrl+W}", "dane", false},
        // XML already off: the name is edited after the switch.
        {"plik.txt", false, "{Down*6}{Ctrl+Y}nowy{Ctrl+W}", "nowy.txt", false},
        // Blanked with XML off, then XML on again: the defaults still apply.
        {"plik.txt", false, "{Down*6}{Ctrl+Y}{Enter}{Ctrl+Y}{Up}{Space}{Ctrl+W}", "KEDU.KDU", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.keys);
        // Each case from a start without a store, so that the values set here are this
        // station's as the store would hold them (a store holding others would be another
        // station's save, which the screen keeps and takes).
        std::filesystem::remove(store());
        xb::set_var("kdu_file", xb::Value(c.file));
        xb::set_var("kdu_xml", xb::Value(c.xml));
        vc.keys(c.keys);
        xb::call("EDYC_PARAM");
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(xb::get_var("kdu_file").as_text(), c.expected);
        EXPECT_EQ(xb::get_var("kdu_xml").as_logical(), c.xml_after);
    }
}

TEST_F(ParamScreen, DotInTheNameIsRefusedUntilItIsGone) {
    xb::set_var("kdu_xml", xb::Value(false));
    // "a.b" is refused (a message, then the field again); two {Del} after "a" leave "a".
    vc.keys("{Down*6}{Ctrl+Y}a.b{Enter}{Enter}{Home}{Right}{Del}{Del}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(xb::get_var("kdu_file").as_text(), "a.kdu");
}

TEST_F(ParamScreen, LayoutStaysInsideTheWindowAndValuesShowAtOnce) {
    EXPECT_THROW(xb::call("EDYC_PARAM"), xb::con::KeysExhausted);  // stopped on the first option
    // The window and every label with its value (NFZ row present: 17 options).
    EXPECT_NE(row(1).find("Parametry programu VIADUR"), std::string::npos) << row(1);
    EXPECT_NE(row(10).find("5.Domyślny  kod  NFZ:"), std::string::npos);
    EXPECT_NE(row(11).find("6.Czy plik w formacie XML?: Tak"), std::string::npos);
    EXPECT_NE(row(20).find("13.Przesyłać NIP na ZUA,ZWUA,ZZA,ZCNA,ZIUA,RCA,RSA,RZA:  Nie"), std::string::npos)
        << row(20);
    for (int r = 2; r <= 20; ++r) EXPECT_EQ(vc.cells_text(r, 72, 72), "\xBA") << r;  // the right frame
    EXPECT_NE(vc.row_text(24).find("SPACE-Zmiana,Ctrl_W/Esc-Wyj"), std::string::npos);
}

TEST_F(ParamScreen, OptionsMoveDownWithTheNfzList) {
    // Seven moves from the first option reach the RCA list (option 9) without the NFZ list and
    // the filling date (option 9) with it, the RCA list being option 10.  (With XML on, the
    // extension option passes the key on.)
    for (bool nfz : {true, false}) {
        SCOPED_TRACE(nfz ? "with NFZ" : "without NFZ");
        if (!nfz) drop_nfz_list(*this, inst());
        std::filesystem::remove(store());  // the values set here are this station's
        xb::set_var("kdu_empty", xb::Value("!`"));
        xb::set_var("kdu_s_data", xb::Value(true));
        vc.keys("{Down*7}{Space}{Ctrl+W}");
        xb::call("EDYC_PARAM");
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(xb::get_var("kdu_empty").as_text(), nfz ? "!`" : "");
        EXPECT_EQ(xb::get_var("kdu_s_data").as_logical(), !nfz);
    }
}

TEST_F(ParamScreen, ItemListsAndTheNfzChoice) {
    xb::set_var("kdu_empty", xb::Value("!`"));
    xb::set_var("kdu_rzaempty", xb::Value("!x"));  // not in the list (czy_zapis false): list 1, empty
    xb::set_var("KDU_KASA", xb::Value("F07"));
    // NFZ: one further (F08); RCA: list 2 (its empty entry); RZA position: left once from the
    // empty entry to the last item of list 1 ("Zero RZA", "!l").
    vc.keys("{Down*4}{Space}{Down*4}{Space}{Down*3}{Left}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(xb::get_var("KDU_KASA").as_text(), "F08");
    EXPECT_EQ(xb::get_var("kdu_empty").as_text(), "");
    EXPECT_EQ(xb::get_var("kdu_rzaempty").as_text(), "!l");

    // The F2 list of the NFZ option: the third branch.
    vc.keys("{Down*4}{F2}{Home}{Down*2}{Enter}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(xb::get_var("KDU_KASA").as_text(), "F03");
}

TEST_F(ParamScreen, EscWritesNothingAndOtherExitsSaveForTheNextStart) {
    xb::set_var("kdu_kod140", xb::Value(true));
    xb::set_var("kdu_dni", xb::Value(3));
    // Every switch changed, then Esc: nothing changes, no store is written.
    vc.keys("{Space}{Down}{Space}{Down}{Space}{Down*4}{Ctrl+Y}C:\\X{Down*7}{Space}{Esc}");
    xb::call("EDYC_PARAM");
    EXPECT_FALSE(std::filesystem::exists(store()));
    EXPECT_EQ(canon("KDU_BANKI"), "L:.F.");
    EXPECT_EQ(canon("kdu_dir"), "C:\"\"");
    EXPECT_EQ(canon("kdu_kod140"), "L:.T.");

    // The same and Ctrl+W: stored, saved, and restored by the next start.
    vc.keys("{Space}{Down}{Space}{Down}{Space}{Down*4}{Ctrl+Y}C:\\X{Down*6}{Ctrl+Y}12{Down}{Space}{Ctrl+W}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(canon("KDU_BANKI"), "L:.T.");
    EXPECT_EQ(canon("kdu_dir"), "C:\"C:\\X\"");
    EXPECT_EQ(canon("kdu_kod140"), "L:.F.");  // saved false whatever it was
    ASSERT_TRUE(std::filesystem::exists(store()));
    std::string saved = file_bytes(store());

    // Esc now leaves the store's bytes as they are.
    vc.keys("{Space}{Esc}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(file_bytes(store()), saved);

    xb::Frame next;
    viadur::declare_program_variables();
    viadur::restore_parameters();
    EXPECT_EQ(canon("KDU_BANKI"), "L:.T.");
    EXPECT_EQ(canon("KDU_ADR"), "L:.T.");
    EXPECT_EQ(canon("KDU_REJ"), "L:.T.");
    EXPECT_EQ(canon("kdu_dir"), "C:\"C:\\X\"");
    EXPECT_EQ(canon("kdu_lszczwar"), "N:12");
    EXPECT_EQ(canon("kdu_zuadok"), "L:.F.");
    EXPECT_EQ(canon("kdu_dni"), "N:3");  // saved as it was
    EXPECT_EQ(canon("TYPE('kdu_lszczw')"), "C:\"U\"");
}

// ---- the PPK-parameter screen -------------------------------------------------------------------

class PpkScreen : public ScreenTest {
protected:
    void write_store(std::initializer_list<std::pair<const char*, xb::Value>> vars) {
        xb::Frame f;
        for (auto& [n, v] : vars) xb::declare_private(n, v);
        xb::save_memory(store(), "kdu*");
    }
};

// The screen starts from the whole store restored additively: a parameter changed in this run
// but not saved takes its stored value, kdu_kod140 comes back true from a store that holds it;
// the names the store cut come back only as the screen's own variables.
TEST_F(PpkScreen, StartsFromTheWholeStoreRestoredAdditively) {
    write_store({{"kdu_dirppk", xb::Value("D:\\PPK")},
                 {"kdu_nrpppk", xb::Value(false)},
                 {"kdu_kod140", xb::Value(true)},
                 {"kdu_empty", xb::Value("A1")},
                 {"kdu_emptykod", xb::Value(false)}});
    xb::set_var("kdu_dirppk", xb::Value("C:\\STARY"));
    xb::set_var("kdu_empty", xb::Value("!l"));  // changed in this run, not saved
    EXPECT_THROW(xb::call("PAR_PPK"), xb::con::KeysExhausted);
    EXPECT_EQ(vc.cells_text(15, 5, 45), data("1. Katalog plików PPK:             D:\\PPK"));
    EXPECT_EQ(vc.cells_text(16, 5, 42), data("2. Czy przesyłać numer pracownika: Nie"));
    // The key help says what Esc does here.
    EXPECT_NE(vc.row_text(24).find("F10,Esc-zapis i wyj"), std::string::npos) << vc.row_text(24);
    EXPECT_EQ(vc.row_text(24).find("rezygnacja"), std::string::npos) << vc.row_text(24);
    xb::set_var("kdu_empty", xb::Value("!l"));
    xb::set_var("kdu_kod140", xb::Value(false));
    vc.keys("{F10}");
    xb::call("PAR_PPK");
    EXPECT_EQ(canon("kdu_dirppk"), "C:\"D:\\PPK\"");
    EXPECT_EQ(canon("kdu_nrpppk"), "L:.F.");
    EXPECT_EQ(canon("kdu_empty"), "C:\"A1\"");
    EXPECT_EQ(canon("kdu_kod140"), "L:.T.");
    EXPECT_EQ(canon("kdu_emptykod"), "L:.T.");  // stored as KDU_EMPTYK: not mapped back here
    for (const char* s : {"kdu_emptyk", "kdu_lszczw", "kdu_rzaemp"})
        EXPECT_EQ(canon((std::string("TYPE('") + s + "')").c_str()), "C:\"U\"") << s;
    // Nothing was changed on the screen: the store keeps what it held, each name once.
    std::map<std::string, int> names;
    for (const auto& e : xb::decode_memory_file(file_bytes(store()))) {
        ++names[e.name];
        if (e.name == "KDU_EMPTY") {
            EXPECT_EQ(e.value.text(), "A1");
        }
        if (e.name == "KDU_EMPTYK") {
            EXPECT_FALSE(e.value.logical());
        }
    }
    EXPECT_EQ(names["KDU_EMPTY"], 1);
    EXPECT_EQ(names["KDU_EMPTYK"], 1);
}

// Every exit saves, Esc included; the program-parameter screen left with Esc after it still
// writes nothing.
TEST_F(PpkScreen, EditsAreTrimmedAndSavedOnEveryExitEscIncluded) {
    struct Case {
        const char* keys;
        const char* dir;
        const char* nr;
    } cases[] = {
        {"{Ctrl+Y}  C:\\PPK\\  {Enter}{Space}{Enter}", "C:\"C:\\PPK\\\"", "L:.F."},
        {"{Down}{Space}{F10}", "C:\"\"", "L:.F."},
        {"{Ctrl+Y}C:\\INNY{Down}{Space}{Esc}", "C:\"C:\\INNY\"", "L:.F."},
        {"{Ctrl+Y}/tmp/x{Esc}", "C:\"/tmp/x\"", "L:.T."},
        {"{Esc}", "C:\"\"", "L:.T."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(store());
        xb::set_var("kdu_dirppk", xb::Value(""));
        xb::set_var("kdu_nrpppk", xb::Value(true));
        vc.keys(c.keys);
        xb::call("PAR_PPK");
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(canon("kdu_dirppk"), c.dir);
        EXPECT_EQ(canon("kdu_nrpppk"), c.nr);
        // Saved for the next start.
        ASSERT_TRUE(std::filesystem::exists(store()));
        xb::Frame next;
        viadur::declare_program_variables();
        viadur::restore_parameters();
        EXPECT_EQ(canon("kdu_dirppk"), c.dir);
        EXPECT_EQ(canon("kdu_nrpppk"), c.nr);
    }
    // The screen opened again shows the folder left with Esc.
    vc.keys("{Ctrl+Y}/tmp/x{Esc}");
    xb::call("PAR_PPK");
    EXPECT_THROW(xb::call("PAR_PPK"), xb::con::KeysExhausted);
    EXPECT_EQ(vc.cells_text(15, 40, 45), "/tmp/x");
    const std::string saved = file_bytes(store());
    vc.keys("{Space}{Down}{Space}{Esc}");
    xb::call("EDYC_PARAM");
    EXPECT_EQ(file_bytes(store()), saved);

    // A stored switch that is not a logical is taken as true ("Tak") and stored as a logical.
    write_store({{"kdu_nrpppk", xb::Value("x")}});
    vc.keys("{F10}");
    xb::call("PAR_PPK");
    EXPECT_EQ(canon("kdu_nrpppk"), "L:.T.");
    for (const auto& e : xb::decode_memory_file(file_bytes(store())))
        if (e.name == "KDU_NRPPPK") {
            EXPECT_TRUE(e.value.is_logical() && e.value.logical());
        }
    vc.keys("{Down}{Space}{F10}");
    xb::call("PAR_PPK");
    EXPECT_EQ(canon("kdu_nrpppk"), "L:.F.");
}

}  // namespace
