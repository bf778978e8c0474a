// An update stopped half way, the way of the demo's release (version 1.0 to 1.1, the branch
// table converted in the release and copied over the company's with two index files of names
// of their own): a program that opens the table before the update is run again reads it wholly
// old or wholly new and loses no edit; the rerun finishes what the first run began and stamps
// the installation, also when it finds nothing left to do; no temporary file of the stopped
// run stays.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "engine_fixture.h"
#include "processes.h"
#include "xb/memfile.h"
#include "xb/path.h"

namespace {

using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

const std::vector<xb::FieldSpec> kZaklad = {
    {"ZAKLAD", 'C', 3}, {"NAZWA", 'C', 20}, {"MIASTO", 'C', 15}, {"UWAGI", 'M', 10}};
const char* const kNames[] = {"Centrala", "Oddzial", "Magazyn"};

// The conversion renames every branch ("N-" before the name) and fills the new field OPIS.
const char* const kScript =
    "[wer]\n"
    "u_zm1=EXE\\wersja.mem|wersja\n"
    "warunek={|| u_zm1 == \"1.0\"}\n"
    "[dbase]\n"
    "src_base=ZAKLAD.DBF|nowy\n"
    "dst_base=FIRMA01\\ZAKLAD.DBF|stary\n"
    "index=nowy|ZAKL_NAZ|UPPER(nazwa)\n"
    "index=nowy|ZAKL_MIA|miasto+zaklad\n"
    "war_we={|| stary->(FIELDPOS(\"OPIS\")) == 0}\n"
    "base_blok={|| nowy->(_DB_ZAP()), .T.}\n"
    "rek_pocz={|| DBSELECTAREA(\"stary\"), DBGOTOP(), .T.}\n"
    "rek_blok={|| nowy->(DBAPPEND()), nowy->(WRITE_REKORD(stary->(READ_REKORD())))}\n"
    "rek_blok={|| nowy->nazwa := \"N-\" + TRIM(stary->nazwa), nowy->opis := stary->miasto}\n"
    "kon_copy=ZAKLAD.DBF|FIRMA01\\ZAKLAD.DBF\n"
    "kon_copy=ZAKL_NAZ.CDX|FIRMA01\\ZAKL_NAZ.CDX\n"
    "kon_copy=ZAKL_MIA.CDX|FIRMA01\\ZAKL_MIA.CDX\n"
    "-\n"
    "[wer]\n"
    "u_zm1=EXE\\wersja.mem|wersja|1.1\n"
    "[koniec]\n"
    "blad={|| KOM(\"Aktualizacja nie zostala wykonana.\")}\n";

struct Interrupted : engine_test::Engine {
    std::string firma;

    void SetUp() override {
        Engine::SetUp();
        firma = dst + "FIRMA01/";
        fs::create_directories(firma);
        xb::write_memory_file(dst + "exe/wersja.xpf", {{"WERSJA", Value("1.0")}});
        std::vector<xbtest::Row> rows;
        const char* towns[] = {"Warszawa", "Radom", "Lodz"};
        for (int i = 0; i < 3; ++i)
            rows.push_back({Value("  " + std::to_string(i + 1)), Value(kNames[i]), Value(towns[i]),
                            Value(std::string(size_t(50 * (i + 1)), 'u'))});
        xbtest::make_table(firma + "ZAKLAD.DBF", kZaklad, rows);
        xb::UseOptions o;
        o.new_area = true;
        o.shared = false;
        ASSERT_TRUE(xb::use_table(firma + "ZAKLAD.DBF", o));
        xb::OrderDef d;
        d.tag = "NAZWA";
        d.key = "UPPER(nazwa)";
        xb::current_area().order_create(d);
        xb::close_area();
        std::vector<xb::FieldSpec> nowy = kZaklad;
        nowy.push_back({"OPIS", 'C', 15});
        xbtest::make_table(src + "ZAKLAD.DBF", nowy, {});
        write_file(src + "update.ini", engine_test::crlf(kScript));
        ASSERT_TRUE(patch::KOD_DEKOD("-koduj", src + "update.ini", src + "update.dat"));
    }

    // The updater as it is started in the release, in a child process stopped after its k-th
    // move of a file (0: never); the child's exit status (86 when it was stopped).
    int updater(int k) {
        pid_t pid = xbtest::spawn([&] {
            if (k > 0) setenv("XB_UPDATER_STOP_AFTER_MOVE", std::to_string(k).c_str(), 1);
            return patch::MAIN("-katalog", dst, "") ? 0 : 1;
        });
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The installation and the release saved, to be made again before each run.
    void save() {
        fs::create_directories(root + "/saved");
        for (const char* d : {"/inst", "/release"})
            fs::copy(root + d, root + "/saved" + d, fs::copy_options::recursive);
    }
    void restore() {
        if (dst != root + "/inst/") move_installation(root + "/inst/");
        for (const char* d : {"/inst", "/release"}) {
            fs::remove_all(root + d);
            fs::copy(root + "/saved" + d, root + d, fs::copy_options::recursive);
        }
        fs::current_path(src);
    }
    // Moves the installation to another folder (a path ending in "/"): from then on it is
    // reached there only.
    void move_installation(const std::string& to) {
        fs::create_directories(fs::path(to).parent_path().parent_path());
        fs::rename(fs::path(dst).parent_path(), fs::path(to).parent_path());
        dst = to;
        firma = dst + "FIRMA01/";
    }
    // The updater's messages with the installation's folder written "<inst>".
    std::vector<std::string> messages_at(const std::string& inst) const {
        std::vector<std::string> out;
        const std::string bare = inst.substr(0, inst.size() - 1);
        for (std::string m : messages()) {
            for (const std::string& p : {xb::shown_path(inst), xb::shown_path(bare), inst, bare})
                for (size_t at; (at = m.find(p)) != std::string::npos;)
                    m.replace(at, p.size(), "<inst>");
            out.push_back(m);
        }
        return out;
    }
    bool stamped() const { return fs::exists(dst + "exe/z_n_a_c_z.nik"); }
    std::string version() const {
        for (const auto& e : xb::read_memory_file(dst + "exe/wersja.xpf"))
            if (e.name == "WERSJA") return e.value.as_text();
        return "";
    }
    std::string leftovers() const {
        std::string found;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().filename().string().rfind(".~", 0) == 0) found += e.path().string() + " ";
        return found;
    }

    // Opens the company's branch table as a clerk's program does (shared, with its production
    // index); every record is found under its own name through the index.  "old", "new" or
    // what is wrong.
    std::string open_and_check() {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "z";
        o.order = "NAZWA";
        if (!xb::use_table(firma + "ZAKLAD.DBF", o)) return "refused";
        bool converted = xb::eval_text("FIELDPOS('OPIS')").num() > 0;
        std::string wrong;
        for (int i = 0; i < 3; ++i) {
            std::string name = (converted ? "N-" : "") + std::string(kNames[i]);
            std::string other = (converted ? "" : "N-") + std::string(kNames[i]);
            if (!xb::eval_text("DBSEEK(UPPER('" + name + "'))").logical() ||
                xb::eval_text("RECNO()").num() != i + 1)
                wrong += " no " + name;
            if (xb::eval_text("DBSEEK(UPPER('" + other + "'))").logical())
                wrong += " stale " + other;
        }
        return wrong.empty() ? (converted ? "new" : "old") : wrong;
    }
    // Edits record 2 and appends branch 777 in the table opened by open_and_check, with the
    // index files of the new version when they are there (as a program that uses them does).
    void edit() {
        for (const char* f : {"ZAKL_NAZ", "ZAKL_MIA"})
            if (engine_test::file_in(firma, std::string(f) + ".CDX"))
                xb::call("ORDLISTADD", {Value(firma + f)});
        ASSERT_TRUE(xb::eval_text("(DBGOTO(2), RLOCK())").logical());
        xb::eval_text("z->nazwa := 'Zmiana'");
        xb::eval_text("DBAPPEND()");
        xb::eval_text("(z->zaklad := '777', z->nazwa := 'Nowy', z->miasto := 'Opole')");
        xb::eval_text("DBUNLOCK()");
        xb::close_area();
    }
    // The company's table after an update that was carried out: converted, every record found
    // through each of its three index files.
    void expect_whole(const std::string& names, const std::string& where) {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "z";
        ASSERT_TRUE(xb::use_table(firma + "ZAKLAD.DBF", o)) << where;
        EXPECT_GT(xb::eval_text("FIELDPOS('OPIS')").num(), 0) << where;
        std::string got;
        for (xb::eval_text("DBGOTO(1)"); !xb::eval_text("EOF()").logical();
             xb::eval_text("DBSKIP()"))
            got += xb::rtrim(xb::eval_text("z->nazwa").as_text()) + " ";
        EXPECT_EQ(got, names) << where;
        for (const char* f : {"ZAKL_NAZ", "ZAKL_MIA"}) {
            EXPECT_TRUE(engine_test::file_in(firma, std::string(f) + ".CDX")) << where << f;
            xb::call("ORDLISTADD", {Value(firma + f)});
        }
        int n = int(xb::eval_text("RECCOUNT()").num());
        for (const char* tag : {"NAZWA", "ZAKL_NAZ", "ZAKL_MIA"})
            EXPECT_EQ(
                xb::eval_text("(ORDSETFOCUS('" + std::string(tag) + "'), ORDKEYCOUNT())").num(), n)
                << where << tag;
        xb::eval_text("ORDSETFOCUS('ZAKL_MIA')");
        if (names.find("Nowy") != std::string::npos) {  // the branch a program added
            EXPECT_TRUE(xb::eval_text("DBSEEK(PADR('Opole', 15) + '777')").logical()) << where;
        }
        xb::close_area();
        EXPECT_EQ(version(), "1.1") << where;
        EXPECT_TRUE(stamped()) << where;
        EXPECT_EQ(leftovers(), "") << where;
    }
};

// The update stopped after each of its moves of files in turn; a program then opens the table
// (never a mix of old and new: every name is found, no stale one), edits a record and appends
// one; the update run again finishes, and nothing the program did is lost.
TEST_F(Interrupted, StoppedAtEveryMoveAProgramInBetweenLosesNoEdit) {
    const std::string saved = root + "/saved";
    fs::create_directories(saved);
    for (const char* d : {"/inst", "/release"})
        fs::copy(root + d, saved + d, fs::copy_options::recursive);
    int stopped = 0;
    for (int k = 1; k < 60; ++k) {
        for (const char* d : {"/inst", "/release"}) {
            fs::remove_all(root + d);
            fs::copy(saved + d, root + d, fs::copy_options::recursive);
        }
        fs::current_path(src);
        int status = updater(k);
        if (status == 0) break;
        ASSERT_EQ(status, 86) << k;
        ++stopped;
        EXPECT_FALSE(stamped()) << k;
        std::string state = open_and_check();
        EXPECT_TRUE(state == "old" || state == "new")
            << "stopped after move " << k << ": " << state;
        if (state != "old" && state != "new") {
            xb::close_all_areas();
            continue;
        }
        edit();
        vc.keys("{Enter*20}");
        EXPECT_TRUE(patch::MAIN("-katalog", dst, "")) << k;
        std::string edited = state == "new" ? "Zmiana" : "N-Zmiana";
        std::string added = state == "new" ? "Nowy" : "N-Nowy";
        expect_whole("N-Centrala " + edited + " N-Magazyn " + added + " ",
                     "stopped after move " + std::to_string(k));
    }
    EXPECT_GE(stopped, 8);
}

// A run stopped by an older updater between the table's copy and the copies of its index
// files: the table is converted and the version still 1.0.  The rerun finds the conversion
// done (its entry condition is false) and makes the missing index files, built from the table
// as it is now; only then is the stamp written.  A further run says the installation is at 1.1.
TEST_F(Interrupted, RerunMakesTheMissingFilesOfAConversionDoneBefore) {
    ASSERT_TRUE(patch::MAIN("-katalog", dst, ""));
    fs::remove(firma + "ZAKL_MIA.CDX");
    fs::remove(firma + "ZAKL_NAZ.CDX");
    fs::remove(dst + "exe/z_n_a_c_z.nik");
    xb::write_memory_file(dst + "exe/wersja.xpf", {{"WERSJA", Value("1.0")}});
    ASSERT_EQ(open_and_check(), "new");
    edit();
    patch::clear_update_messages();
    ASSERT_TRUE(patch::MAIN("-katalog", dst, ""));
    EXPECT_EQ(messages(), std::vector<std::string>{});
    expect_whole("N-Centrala Zmiana N-Magazyn Nowy ", "rerun");

    patch::clear_update_messages();
    fs::remove(dst + "exe/z_n_a_c_z.nik");
    EXPECT_FALSE(patch::MAIN("-katalog", dst, ""));
    EXPECT_EQ(messages(),
              std::vector<std::string>{
                  "Instalacja jest juz w wersji 1.1. | Aktualizacja nie jest potrzebna."});
    EXPECT_TRUE(stamped());  // a refused run is stamped too
}

// Armed only in a child process: ZAPIS_DO(n) limits the size of the files it writes to n
// bytes, so that its next longer write ends it (the limit's signal at its default).
bool g_limit_armed = false;
Value ZAPIS_DO(xb::Args& a) {
    if (g_limit_armed) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlim_t n = rlim_t(a[0].as_num(0));
        struct rlimit limit = {};
        limit.rlim_cur = limit.rlim_max = n;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    return Value(true);
}

// The updater stopped at the write of the new version (the version section's memory file,
// ended by a file-size limit in the middle of writing it) and between that write and the time
// stamp: the next run finishes the update or finds it done (refused: the installation is at
// 1.1 already), stamps the installation either way, and leaves no temporary file of the
// stopped run beside the version file.
TEST_F(Interrupted, ARerunAfterAStopAroundTheVersionWriteStampsAndLeavesNoTemporaryFile) {
    xb::register_function("ZAPIS_DO", ZAPIS_DO);
    std::string script = kScript;
    const std::string last = "u_zm1=EXE\\wersja.mem|wersja|1.1\n";
    script.replace(script.find(last), last.size(), last + "blok={|| ZAPIS_DO(8)}\n");
    write_file(src + "update.ini", engine_test::crlf(script));
    ASSERT_TRUE(patch::KOD_DEKOD("-koduj", src + "update.ini", src + "update.dat"));
    const std::string saved = root + "/saved";
    fs::copy(root + "/inst", saved, fs::copy_options::recursive);
    auto temporaries = [&] {
        std::string found;
        for (const auto& e : fs::directory_iterator(dst + "exe")) {
            std::string n = e.path().filename().string();
            if (n != "wersja.xpf" && n != "z_n_a_c_z.nik") found += n + " ";
        }
        return found;
    };
    const struct {
        const char* name;
        bool at_write;  // else just before the stamp
        int status;     // the stopped child's: its exit status, or 128 + its signal
        const char* version;
        bool rerun_done;
    } stops[] = {
        {"at the version write", true, 128 + SIGXFSZ, "1.0", true},
        {"between the version write and the stamp", false, 86, "1.1", false},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        fs::remove_all(root + "/inst");
        fs::copy(saved, root + "/inst", fs::copy_options::recursive);
        pid_t pid = xbtest::spawn([&] {
            if (stop.at_write)
                g_limit_armed = true;
            else
                patch::set_update_clock([]() -> std::tm { _exit(86); });
            return patch::MAIN("-katalog", dst, "") ? 0 : 1;
        });
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), stop.status);
        EXPECT_FALSE(stamped());
        EXPECT_EQ(version(), stop.version);
        // The stopped write left its file beside the version file.
        if (stop.at_write) {
            EXPECT_NE(temporaries().find("wersja.xpf."), std::string::npos);
        }

        patch::clear_update_messages();
        vc.keys("{Enter*20}");
        EXPECT_EQ(patch::MAIN("-katalog", dst, ""), stop.rerun_done);
        EXPECT_TRUE(stamped());
        EXPECT_EQ(version(), "1.1");
        EXPECT_EQ(temporaries(), "");
        EXPECT_EQ(open_and_check(), "new");
        xb::close_all_areas();
    }
}

// The update stopped after each of its moves in turn, then the installation reached by another
// path only (the folder moved): a program that opens the table there finds it as a program on
// the first path does (the replacement undone or finished alike), and what it commits is kept
// when the first path is back and the table is opened there, and through the rerun.
TEST_F(Interrupted, StoppedAtEveryMoveASecondPathSettlesAsTheFirst) {
    save();
    const std::string first = dst, second = root + "/moved/";
    int stopped = 0;
    for (int k = 1; k < 60; ++k) {
        restore();
        int status = updater(k);
        if (status == 0) break;
        ASSERT_EQ(status, 86) << k;
        ++stopped;
        const std::string on_first = open_and_check();
        xb::close_all_areas();
        restore();
        ASSERT_EQ(updater(k), 86) << k;
        move_installation(second);
        const std::string on_second = open_and_check();
        EXPECT_EQ(on_second, on_first) << "stopped after move " << k;
        if (on_second != "old" && on_second != "new") {
            xb::close_all_areas();
            continue;
        }
        edit();  // committed through the second path
        move_installation(first);
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "z";
        ASSERT_TRUE(xb::use_table(firma + "ZAKLAD.DBF", o)) << k;
        EXPECT_EQ(xb::rtrim(xb::eval_text("(DBGOTO(2), z->nazwa)").as_text()), "Zmiana") << k;
        EXPECT_EQ(xb::eval_text("RECCOUNT()").num(), 4) << k;
        EXPECT_EQ(xb::eval_text("FIELDPOS('OPIS') > 0").logical(), on_first == "new") << k;
        xb::close_area();
        vc.keys("{Enter*20}");
        EXPECT_TRUE(patch::MAIN("-katalog", dst, "")) << k;
        std::string edited = on_second == "new" ? "Zmiana" : "N-Zmiana";
        std::string added = on_second == "new" ? "Nowy" : "N-Nowy";
        expect_whole("N-Centrala " + edited + " N-Magazyn " + added + " ",
                     "stopped after move " + std::to_string(k));
    }
    EXPECT_GE(stopped, 8);
}

// The update stopped after each of its moves in turn and run again: from the installation moved
// to another folder (beside the release as it was, or deeper, so that the release is no longer
// where a path from the installation's folders leads) it says what it says on the
// installation's own path (the replacement restored or finished alike) and ends with the
// installation whole.
TEST_F(Interrupted, UpdateRestartedFromTheMovedInstallationGivesTheSameVerdict) {
    save();
    int stopped = 0;
    for (int k = 1; k < 60; ++k) {
        restore();
        int status = updater(k);
        if (status == 0) break;
        ASSERT_EQ(status, 86) << k;
        ++stopped;
        patch::clear_update_messages();
        vc.keys("{Enter*20}");
        EXPECT_TRUE(patch::MAIN("-katalog", dst, "")) << k;
        const std::vector<std::string> own = messages_at(dst);
        expect_whole("N-Centrala N-Oddzial N-Magazyn ", "own path, move " + std::to_string(k));
        for (const std::string& second : {root + "/moved/", root + "/stacja/moved/"}) {
            const std::string where = second + ", move " + std::to_string(k);
            restore();
            ASSERT_EQ(updater(k), 86) << where;
            move_installation(second);
            patch::clear_update_messages();
            vc.keys("{Enter*20}");
            EXPECT_TRUE(patch::MAIN("-katalog", dst, "")) << where;
            EXPECT_EQ(messages_at(dst), own) << where;
            expect_whole("N-Centrala N-Oddzial N-Magazyn ", where);
        }
    }
    EXPECT_GE(stopped, 8);
}

// Armed only in a child: LIMIT_AT(n) limits the size of the files it writes to n bytes from
// then on; a write past it fails (EFBIG), the signal ignored as the updater ignores it.
bool g_fsize_armed = false;
Value LIMIT_AT(xb::Args& a) {
    if (g_fsize_armed) {
        struct rlimit limit = {rlim_t(a[0].as_num(0)), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    return Value(true);
}

// A write that fails anywhere in the conversion under a file-size limit, set at the start or
// by the script at one of its points so that it hits each write in turn (the work copies, the
// rewrite of an emptied table and of its index file, the mark of a change, the records, the
// tables closed after the pass, the final copies, the index built again for the replacement,
// the journal), is told with the table by its host path and the table's own file with the
// system's reason: never a work file ("ZAKLAD.DBF.<pid>.tmp", "ZAKL_NAZ.cdx.intent", a work
// folder), a table that does not exist ("ZAKL_NAZ.dbf") nor the journal.  The tables stay as
// they were.
TEST_F(Interrupted, AWriteThatFailsAnywhereInTheConversionNamesItsTableAndReason) {
    xb::register_function("LIMIT_AT", LIMIT_AT);
    // 80 branches; the production index has a long key besides, larger than any file the pass
    // writes after its records.
    {
        xb::UseOptions o;
        o.new_area = true;
        o.shared = false;
        ASSERT_TRUE(xb::use_table(firma + "ZAKLAD.DBF", o));
        for (int n = 4; n <= 80; ++n) {
            const std::string no = std::to_string(n);
            xb::eval_text("DBAPPEND()");
            xb::eval_text("(FIELDPUT(1, STR(" + no + ", 3)), FIELDPUT(2, 'Oddzial " + no +
                          "'), FIELDPUT(3, 'Radom'), FIELDPUT(4, REPLICATE('u', 100)))");
        }
        xb::OrderDef d;
        d.tag = "DLUGI";
        d.key = "UPPER(nazwa) + REPLICATE('x', 200)";
        xb::current_area().order_create(d);
        xb::close_area();
    }
    // Deep enough that the journal's copies are larger than any file of the tables.
    std::string deep = root + "/";
    for (int i = 0; i < 14; ++i) deep += std::string(240, char('a' + i)) + "/";
    save();
    move_installation(deep + "inst/");
    auto size = [](const std::string& f) { return long(fs::file_size(f)); };
    const long dbf = size(firma + "ZAKLAD.DBF"), fpt = size(firma + "ZAKLAD.FPT"),
               cdx = size(firma + "ZAKLAD.CDX");
    ASSERT_LT(dbf, fpt);
    ASSERT_LT(fpt, cdx);
    const std::string release = src + "ZAKLAD.DBF", company = firma + "ZAKLAD.DBF";
    const std::string zap = "base_blok={|| nowy->(_DB_ZAP()), .T.}\n";
    const std::string kon = "kon_copy=ZAKLAD.DBF|FIRMA01\\ZAKLAD.DBF\n";
    enum Point { Start, BeforeZap, AfterZap, AfterRecords };
    const struct {
        const char* what;
        Point at;
        long limit;
        std::string table, file, line;  // "" file: the journal
    } cases[] = {
        {"the work copy", Start, dbf - 1, company, "ZAKLAD.DBF",
         "6: dst_base=FIRMA01\\ZAKLAD.DBF|stary"},
        {"the memo file's work copy", Start, fpt - 1, company, "ZAKLAD.FPT",
         "6: dst_base=FIRMA01\\ZAKLAD.DBF|stary"},
        {"an emptied table rewritten", BeforeZap, 128, release, "ZAKLAD.DBF",
         "10: base_blok={|| LIMIT_AT(128), nowy->(_DB_ZAP()), .T.}"},
        {"its index file rewritten", BeforeZap, 256, release, "ZAKL_NAZ.cdx",
         "10: base_blok={|| LIMIT_AT(256), nowy->(_DB_ZAP()), .T.}"},
        {"the mark of a change", AfterZap, 64, release, "ZAKL_NAZ.cdx",
         "12: rek_blok={|| nowy->(DBAPPEND()), nowy->(WRITE_REKORD(stary->(READ_REKORD())))}"},
        {"the records", AfterZap, 3072, release, "ZAKLAD.FPT",
         "12: rek_blok={|| nowy->(DBAPPEND()), nowy->(WRITE_REKORD(stary->(READ_REKORD())))}"},
        {"the tables closed", AfterRecords, 256, release, "ZAKL_NAZ.cdx", "18: -"},
        {"the final copies", AfterRecords, 3072, company, "ZAKLAD.DBF",
         "15: kon_copy=ZAKLAD.DBF|FIRMA01\\ZAKLAD.DBF"},
        {"the index built again", AfterRecords, cdx - 1, company, "ZAKLAD.CDX", "18: -"},
        {"the journal", AfterRecords, cdx + 4096, "", "", "18: -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restore();
        move_installation(deep + "inst/");
        std::string script = kScript;
        const std::string arm = "LIMIT_AT(" + std::to_string(c.limit) + ")";
        if (c.at == BeforeZap)
            script.replace(script.find(zap), zap.size(),
                           "base_blok={|| " + arm + ", nowy->(_DB_ZAP()), .T.}\n");
        else if (c.at == AfterZap)
            script.replace(script.find(zap), zap.size(),
                           "base_blok={|| nowy->(_DB_ZAP()), " + arm + ", .T.}\n");
        else if (c.at == AfterRecords)
            script.insert(script.find(kon), "rek_kon={|| " + arm + ", .T.}\n");
        write_file(src + "update.ini", engine_test::crlf(script));
        ASSERT_TRUE(patch::KOD_DEKOD("-koduj", src + "update.ini", src + "update.dat"));
        const std::string before_release = read_file(release), before_company = read_file(company);
        std::string told;
        const int status = in_child(
            [&] {
                ::signal(SIGXFSZ, SIG_IGN);
                g_fsize_armed = true;
                if (c.at == Start) {
                    struct rlimit limit = {rlim_t(c.limit), RLIM_INFINITY};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                }
                return patch::MAIN("-katalog", dst, "");
            },
            &told);
        EXPECT_EQ(status, 1);
        const std::string expected =
            c.file.empty()
                ? "Nie udalo sie zastapic bazy: | " + xb::shown_path(release) + " | " +
                      xb::shown_path(company) +
                      " | Blad zapisu dziennika aktualizacji: File too large"
                      " | Bazy pozostaly bez zmian. | " +
                      c.line
                : "Blad zapisu kopii roboczej bazy: | " + xb::shown_path(c.table) + " | " + c.file +
                      ": File too large | Baza pozostala bez zmian. | " + c.line;
        EXPECT_EQ(told.substr(0, told.find('\n')), expected);
        for (const char* work : {".tmp", ".intent", ".~aktual", ".jrn", "ZAKL_NAZ.dbf"})
            EXPECT_EQ(told.find(work), std::string::npos) << work << "\n" << told;
        EXPECT_TRUE(read_file(release) == before_release);
        EXPECT_TRUE(read_file(company) == before_company);
        EXPECT_EQ(version(), "1.0");
    }
}

}  // namespace
