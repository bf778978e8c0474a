// The database conversion end to end on an installation with two companies: a scrambled script
// adds a field to the companies' branch table through a table of the release, fills it by code
// blocks, builds two index files, copies the table and a file; and failures half way leave
// every table as it was.  Read back through the runtime and through python3-dbfread.
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "engine_fixture.h"
#include "processes.h"
#include "xb/path.h"

namespace {

using engine_test::read_file;
using engine_test::write_file;
using xb::Value;
namespace fs = std::filesystem;

const std::vector<xb::FieldSpec> kZaklad = {
    {"PRZEDS", 'C', 5}, {"ZAKLAD", 'C', 3}, {"NAZWA", 'C', 20}, {"MIASTO", 'C', 15},
    {"UWAGI", 'M', 10}};

// The conversion script: the release's ZAKLAD.DBF has the new field OPIS.
const char* kScript =
    "; Dodanie pola OPIS w bazie ZAKLAD kazdej firmy\n"
    "[dbase]\n"
    "STATUS=+PRZEDS\n"
    "src_base=ZAKLAD.DBF|nowy\n"
    "dst_base=ZAKLAD.DBF|stary|PRZEDS\n"
    "index=nowy|ZAK_NAZW|UPPER(nazwa)\n"
    "index=nowy|ZAK_MIAS|miasto+zaklad\n"
    "war_we={|| stary->(FIELDPOS('OPIS')) == 0}\n"
    "base_blok={|| AADD(trace, nowy->(ORDNAME())), nowy->(_DB_ZAP()), u_zm1 := 0}\n"
    "rek_pocz={|| DBSELECTAREA('stary'), DBGOTOP(), .T.}\n"
    "rek_blok={|| nowy->(DBAPPEND()), nowy->(WRITE_REKORD(stary->(READ_REKORD())))}\n"
    "rek_blok={|| u_zm1 := u_zm1 + 1, nowy->opis := TRIM(stary->nazwa) + '/' + "
    "ALLTRIM(PRZEDS->przeds) + '/' + LTRIM(STR(u_zm1))}\n"
    "kon_copy=ZAKLAD.DBF|ZAKLAD.DBF\n"
    "kon_copy=ZAKLAD.FPT|ZAKLAD.FPT\n"
    "kon_copy=ZAK_NAZW.CDX|ZAK_NAZW.CDX\n"
    "kon_copy=ZAK_MIAS.CDX|ZAK_MIAS.CDX\n"
    "kon_copy=INFO.TXT|INFO.TXT\n"
    "-\n";

struct Conversion : engine_test::Engine {
    std::string c1, c2;  // the company directories

    void SetUp() override {
        Engine::SetUp();
        xb::declare_public("trace", Value::array());
        xbtest::make_table(dst + "PRZEDS.DBF", {{"PRZEDS", 'C', 5}, {"NAZWA", 'C', 20}},
                           {{Value("    1"), Value("Pierwsza")},
                            {Value("   12"), Value("Druga")},
                            {Value("    3"), Value("Bez zakladow")}});
        c1 = dst + "PRZEDS/____1/";
        c2 = dst + "PRZEDS/___12/";
        fs::create_directories(c1);
        fs::create_directories(c2);
        fs::create_directories(dst + "PRZEDS/____3");  // no ZAKLAD.DBF: not a company directory
        xbtest::make_table(c1 + "ZAKLAD.DBF", kZaklad,
                           {{Value("    1"), Value("  1"), Value("Centrala"), Value("Warszawa"),
                             Value("pierwsza uwaga")},
                            {Value("    1"), Value("  2"), Value("Oddzial"), Value("Radom"),
                             Value("")},
                            {Value("    1"), Value("  3"), Value("Magazyn"), Value("Lodz"),
                             Value(std::string(300, 'u'))}});
        xbtest::make_table(c2 + "ZAKLAD.DBF", kZaklad,
                           {{Value("   12"), Value("  1"), Value("Biuro"), Value("Gdansk"),
                             Value("druga")},
                            {Value("   12"), Value("  2"), Value("Sklep"), Value("Sopot"),
                             Value("")}});
        std::vector<xb::FieldSpec> nowy = kZaklad;
        nowy.push_back({"OPIS", 'C', 40});
        xbtest::make_table(src + "ZAKLAD.DBF", nowy, {});
        write_file(src + "INFO.TXT", "informacja");
    }

    // Every file of the installation and of the release with its bytes.
    // Every file of the installation (and of the release but the script) with its size and a
    // hash of its bytes.
    std::map<std::string, std::string> snapshot(bool with_release = true) {
        std::map<std::string, std::string> out;
        std::vector<std::string> bases{root + "/inst"};
        if (with_release) bases.push_back(root + "/release");
        for (const auto& base : bases)
            for (const auto& e : fs::recursive_directory_iterator(base))
                if (e.is_regular_file() && e.path().filename() != "script.bin") {
                    std::string bytes = read_file(e.path().string());
                    out[e.path().string()] = std::to_string(bytes.size()) + ":" +
                                             std::to_string(std::hash<std::string>{}(bytes));
                }
        return out;
    }

    // The rows of a table as "ZAKLAD NAZWA OPIS UWAGI-length" through the runtime.
    std::vector<std::string> rows(const std::string& path) {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "spr";
        EXPECT_TRUE(xb::use_table(path, o));
        xb::WorkArea& w = xb::current_area();
        std::vector<std::string> out;
        for (w.go_top(); !w.eof(); w.skip(1)) {
            std::string opis = w.field_pos("OPIS") ? xb::rtrim(w.get("OPIS").as_text()) : "-";
            out.push_back(xb::alltrim(w.get("ZAKLAD").as_text()) + " " +
                          xb::rtrim(w.get("NAZWA").as_text()) + " " + opis + " " +
                          std::to_string(w.get("UWAGI").as_text().size()));
        }
        xb::close_area();
        return out;
    }

    std::string work_dirs() {
        std::string found;
        for (const auto& base : {root + "/inst", root + "/release"})
            for (const auto& e : fs::recursive_directory_iterator(base))
                if (e.path().filename().string().rfind(".~", 0) == 0) found += e.path().string();
        return found;
    }

    std::string trace() {
        std::string out;
        for (const auto& v : xb::get_var("trace").arr()->items) out += v.as_text() + " ";
        return out;
    }
};

TEST_F(Conversion, ScrambledScriptConvertsEveryCompanyTable) {
    ASSERT_TRUE(run_script(kScript, 1));
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(rows(c1 + "ZAKLAD.DBF"),
              (std::vector<std::string>{"1 Centrala Centrala/1/1 14", "2 Oddzial Oddzial/1/2 0",
                                        "3 Magazyn Magazyn/1/3 300"}));
    EXPECT_EQ(rows(c2 + "ZAKLAD.DBF"),
              (std::vector<std::string>{"1 Biuro Biuro/12/1 5", "2 Sklep Sklep/12/2 0"}));
    EXPECT_EQ(read_file(c1 + "INFO.TXT"), "informacja");
    EXPECT_EQ(read_file(c2 + "INFO.TXT"), "informacja");
    EXPECT_FALSE(fs::exists(dst + "PRZEDS/____3/INFO.TXT"));
    // The index files were opened again together: the first one controls the record stage.
    EXPECT_EQ(trace(), "ZAK_NAZW ZAK_NAZW ");
    EXPECT_EQ(work_dirs(), "");
    // Run again: the entry condition is false now, nothing is converted or copied.
    fs::remove(c1 + "INFO.TXT");
    auto before = snapshot(false);
    ASSERT_TRUE(run_script(kScript, 1));
    EXPECT_EQ(snapshot(false), before);
}

TEST_F(Conversion, IndexFilesAreCopiedWithTheTableAndGiveTheirOrders) {
    if (!xb::function_exists("ORDLISTADD"))
        GTEST_SKIP() << "the runtime keeps orders in memory only: no index files are made";
    ASSERT_TRUE(run_script(kScript, 1));
    for (const std::string& dir : {c1, c2}) {
        xb::UseOptions o;
        o.new_area = true;
        o.alias = "spr";
        ASSERT_TRUE(xb::use_table(dir + "ZAKLAD.DBF", o));
        for (const char* f : {"ZAK_NAZW", "ZAK_MIAS"}) {
            EXPECT_TRUE(engine_test::file_in(dir, std::string(f) + ".CDX")) << dir << f;
            xb::call("ORDLISTADD", {Value(dir + f)});
        }
        auto walk = [](const char* tag, const char* field) {
            xb::call("ORDSETFOCUS", {Value(tag)});
            std::string out;
            xb::WorkArea& w = xb::current_area();
            for (w.go_top(); !w.eof(); w.skip(1)) out += xb::rtrim(w.get(field).as_text()) + " ";
            return out;
        };
        if (dir == c1) {
            EXPECT_EQ(walk("ZAK_NAZW", "NAZWA"), "Centrala Magazyn Oddzial ");
            EXPECT_EQ(walk("ZAK_MIAS", "MIASTO"), "Lodz Radom Warszawa ");
        } else {
            EXPECT_EQ(walk("ZAK_NAZW", "NAZWA"), "Biuro Sklep ");
            EXPECT_EQ(walk("ZAK_MIAS", "MIASTO"), "Gdansk Sopot ");
        }
        xb::close_area();
    }
}

TEST_F(Conversion, DbfreadReadsTheConvertedTable) {
    const char* python = "/usr/bin/python3";
    if (std::system((std::string(python) + " -c 'import dbfread' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    ASSERT_TRUE(run_script(kScript, 1));
    std::string py = root + "/read.py";
    write_file(py,
               "import sys, dbfread\n"
               "t = dbfread.DBF(sys.argv[1], encoding='cp852', load=True)\n"
               "print(','.join(f.name for f in t.fields))\n"
               "for r in t.records:\n"
               "    print(r['ZAKLAD'].strip(), r['OPIS'].strip(), len(r['UWAGI'] or ''))\n");
    std::string out;
    FILE* p = ::popen((std::string(python) + " " + py + " " + c1 + "ZAKLAD.DBF").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(out,
              "PRZEDS,ZAKLAD,NAZWA,MIASTO,UWAGI,OPIS\n1 Centrala/1/1 14\n2 Oddzial/1/2 0\n"
              "3 Magazyn/1/3 300\n");
}

TEST_F(Conversion, FailureHalfWayLeavesEveryTableAsItWas) {
    auto before = snapshot();
    std::string failing = kScript;
    // The second record of the first company raises an error in the record stage.
    failing.insert(failing.find("kon_copy="),
                   "rek_blok={|| IIF(stary->zaklad == '  2', NIEMA(), .T.)}\n");
    EXPECT_FALSE(run_script(failing, 1));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Blad w linii 13 skryptu aktualizacji:"), std::string::npos)
        << messages()[0];
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(work_dirs(), "");
}

TEST_F(Conversion, FailureInTheSecondCompanyKeepsTheFirstConverted) {
    std::string table = read_file(c2 + "ZAKLAD.DBF"), memo = read_file(c2 + "ZAKLAD.FPT");
    std::string failing = kScript;
    failing.insert(failing.find("kon_copy="),
                   "rek_blok={|| IIF(PRZEDS->przeds == '   12', NIEMA(), .T.)}\n");
    EXPECT_FALSE(run_script(failing, 1));
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_EQ(rows(c1 + "ZAKLAD.DBF").size(), 3u);
    EXPECT_EQ(rows(c1 + "ZAKLAD.DBF")[0], "1 Centrala Centrala/1/1 14");
    EXPECT_TRUE(read_file(c2 + "ZAKLAD.DBF") == table);
    EXPECT_TRUE(read_file(c2 + "ZAKLAD.FPT") == memo);
    EXPECT_FALSE(fs::exists(c2 + "INFO.TXT"));
    EXPECT_EQ(work_dirs(), "");
}

TEST_F(Conversion, TableHeldByAnotherUserIsNotConverted) {
    auto before = snapshot();
    xb::UseOptions o;
    o.new_area = true;
    o.alias = "inny";
    ASSERT_TRUE(xb::use_table(c1 + "ZAKLAD.DBF", o));  // shared, as another program holds it
    EXPECT_FALSE(run_script(kScript, 1));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind(
                  "Baza jest uzywana przez inny program: " + dst + "PRZEDS/____1/ZAKLAD.DBF", 0),
              0u)
        << messages()[0];
    xb::close_all_areas();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Conversion, OutcomesOfSingleRunsAndPerCompanyRuns) {
    struct Case {
        const char* name;
        std::string script;
        bool result;
        std::string trace;
        bool copied;  // INFO.TXT copied into the installation
        const char* message;
    };
    const std::string head = "[dbase]\nsrc_base=ZAKLAD.DBF|nowy\n";
    const std::string copy = "kon_copy=INFO.TXT|INFO.TXT\n-\n";
    const Case cases[] = {
        {"a block without rek_blok runs the table level only",
         head + "dst_base=PRZEDS.DBF|f\nbase_blok={|| AADD(trace, ALIAS())}\n" + copy, true,
         "F ", true, nullptr},
        {"a missing target table of a single run converts and copies nothing",
         head + "dst_base=BRAK.DBF|b\nbase_blok={|| AADD(trace, 'b')}\n" + copy, true, "", false,
         nullptr},
        {"a false entry condition skips the table level and the copies",
         head + "dst_base=PRZEDS.DBF|f\nwar_we={|| .F.}\nbase_blok={|| AADD(trace, 'b')}\n" +
             copy,
         true, "", false, nullptr},
        {"start blocks that yield false fail the block; the end blocks run",
         head + "dst_base=PRZEDS.DBF|f\nrek_pocz={|| .F.}\nrek_blok={|| AADD(trace, 'r')}\n"
                "rek_kon={|| AADD(trace, 'kon')}\n" +
             copy,
         false, "kon ", false, "Konwersja baz przerwana przez skrypt"},
        {"the default record stage walks the last opened table",
         head + "dst_base=PRZEDS.DBF|f\nrek_blok={|| AADD(trace, ALLTRIM(f->przeds))}\n" + copy,
         true, "1 12 3 ", true, nullptr},
        {"a missing source table fails with a message",
         "[dbase]\nsrc_base=BRAK.DBF|b\n" + copy, false, "", false, "Blad w linii 2"},
        {"a missing target table of a company fails",
         "[dbase]\nSTATUS=+PRZEDS\ndst_base=BRAK.DBF|b|PRZEDS\n" + copy, false, "", false,
         "Blad w linii 3"},
        {"blocks see empty script variables and the target directory",
         "[wer]\nblok={|| u_zm1 := 'x'}\n" + head +
             "dst_base=PRZEDS.DBF|f\nbase_blok={|| AADD(trace, '[' + u_zm1 + ']'), "
             "AADD(trace, u_dst_path)}\n" + copy +
             "[koniec]\nblok={|| AADD(trace, u_zm1)}\n",
         true, "[] " + dst + " x ", true, nullptr},
        {"the second block starts from the defaults",
         head + "dst_base=PRZEDS.DBF|f\nbase_blok={|| AADD(trace, '1')}\n-\n"
                "base_blok={|| AADD(trace, '2')}\n-\n",
         true, "1 2 ", false, nullptr},
        {"an index file named with the directory of its table",
         head + "dst_base=PRZEDS.DBF|f\nindex=f|" + dst + "FIRMY|przeds\n" + copy, true, "",
         true, nullptr},
        {"an index file named with another directory is refused",
         head + "dst_base=PRZEDS.DBF|f\nindex=f|PRZEDS\\FIRMY|przeds\n" + copy, false, "",
         false, "Plik indeksu musi lezec obok swojej bazy"},
        {"a table outside the trees is refused", "[dbase]\nsrc_base=..\\..\\ZAKLAD.DBF|z\n-\n",
         false, "", false, "Sciezka poza katalogami aktualizacji"},
    };
    for (const auto& c : cases) {
        xb::declare_public("trace", Value::array());
        patch::clear_update_messages();
        fs::remove(dst + "INFO.TXT");
        auto zaklady = read_file(c1 + "ZAKLAD.DBF");
        EXPECT_EQ(run_script(c.script), c.result) << c.name;
        EXPECT_EQ(trace(), c.trace) << c.name;
        EXPECT_EQ(fs::exists(dst + "INFO.TXT"), c.copied) << c.name;
        if (c.message) {
            ASSERT_EQ(messages().size(), 1u) << c.name;
            EXPECT_NE(messages()[0].find(c.message), std::string::npos) << messages()[0];
        } else {
            EXPECT_EQ(messages(), std::vector<std::string>{}) << c.name;
        }
        EXPECT_TRUE(read_file(c1 + "ZAKLAD.DBF") == zaklady) << c.name;
        EXPECT_EQ(xb::area_number("f"), 0) << c.name;
    }
}

TEST_F(Conversion, PerCompanyRunWithoutCompanyTableFails) {
    fs::remove(dst + "PRZEDS.DBF");
    EXPECT_FALSE(run_script("[dbase]\nSTATUS=+PRZEDS\ndst_base=ZAKLAD.DBF|z|PRZEDS\n-\n"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Brak bazy firm"), std::string::npos) << messages()[0];
}

TEST_F(Conversion, ScriptsReachNoFileOutsideThroughTheRuntimesFunctions) {
    const std::string outside = root + "/poza";
    write_file(outside + ".dbf", "x");
    const std::string calls[] = {
        "DBCREATE('" + outside + "2', {{'A', 'C', 1, 0}})",
        "DBUSEAREA(.T., , '" + outside + "')",
        "FERASE('" + outside + ".dbf')",
        "FRENAME('" + outside + ".dbf', u_dst_path + 'x.dbf')",
        "f->(__DBCOPY('" + outside + "3'))",
        "f->(DBCREATEINDEX('" + outside + "4', 'przeds'))",
        "__MVSAVE('" + outside + "5', '*', .T.)",
        "FCREATE('" + outside + "6')",
        "SETPRINTFILE('" + outside + "7')",
        "FILE('" + outside + ".dbf')",
        // A name without a directory is the runtime's: the current directory, the release.
        "f->(DBCREATEINDEX('FIRMY_K', 'przeds'))",
        "f->(DBINDEX('FIRMY_N', 'nazwa'))",
    };
    std::vector<std::string> all(std::begin(calls), std::end(calls));
    // Adding an index file to a table's orders writes to it with every change of the table.
    if (xb::function_exists("ORDLISTADD"))
        for (const char* fn : {"ORDLISTADD", "DBSETINDEX"})
            all.push_back("f->(" + std::string(fn) + "('" + outside + "8'))");
    for (const auto& call : all) {
        patch::clear_update_messages();
        EXPECT_FALSE(run_script("[dbase]\ndst_base=PRZEDS.DBF|f\nbase_blok={|| " + call + "}\n-\n"))
            << call;
        ASSERT_EQ(messages().size(), 1u) << call;
        EXPECT_NE(messages()[0].find("path outside the update's directories"), std::string::npos)
            << messages()[0];
    }
    EXPECT_EQ(read_file(outside + ".dbf"), "x");
    for (const char* n : {"2.dbf", "3.dbf", "4.cdx", "5", "6", "7"})
        EXPECT_FALSE(fs::exists(outside + n)) << n;
    // Inside the target they work.
    EXPECT_TRUE(run_script("[wer]\nblok={|| .T.}\n[koniec]\nblok={|| DBCREATE(u_dst_path + 'NOWA', {{'A', 'C', 1, 0}})}\n"));
    EXPECT_TRUE(fs::exists(dst + "NOWA.dbf") || fs::exists(dst + "NOWA.DBF"));
    // Index files named in the target tree are built, for the release's table too (the
    // conversion's work copy).
    patch::clear_update_messages();
    EXPECT_TRUE(run_script("[dbase]\nsrc_base=ZAKLAD.DBF|z\ndst_base=PRZEDS.DBF|f\n"
                           "base_blok={|| f->(DBCREATEINDEX(u_dst_path + 'FIRMY_K', 'przeds')), "
                           "f->(DBINDEX(u_dst_path + 'FIRMY_N', 'nazwa')), "
                           "z->(DBINDEX(u_dst_path + 'ZAK_K', 'zaklad'))}\n-\n"));
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

}  // namespace

namespace {

xb::OrderDef order(const char* tag, const char* key) {
    xb::OrderDef d;
    d.tag = tag;
    d.key = key;
    return d;
}

// The whole conversion of both companies, the process stopped after each of its renames of
// files in turn (the work copies put in place, the final copies of the table with its memo
// file): after the next start each company's table reads whole, entirely old or entirely
// converted, and no work folder or journal is left.
TEST_F(Conversion, StoppedAtEveryRenameEachTableIsOldOrConvertedAfterTheNextStart) {
    const std::string saved = root + "/saved";
    fs::create_directories(saved);
    fs::copy(root + "/inst", saved + "/inst", fs::copy_options::recursive);
    fs::copy(root + "/release", saved + "/release", fs::copy_options::recursive);
    auto restore = [&] {
        for (const char* d : {"/inst", "/release"}) {
            fs::remove_all(root + d);
            fs::copy(saved + d, root + d, fs::copy_options::recursive);
        }
        fs::current_path(src);  // the release, made again
    };
    auto run_child = [&](int k) {
        pid_t pid = xbtest::spawn([&] {
            if (k > 0) setenv("XB_UPDATER_STOP_AFTER_MOVE", std::to_string(k).c_str(), 1);
            return run_script(kScript, 1) ? 0 : 1;
        });
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto old1 = rows(c1 + "ZAKLAD.DBF"), old2 = rows(c2 + "ZAKLAD.DBF");
    ASSERT_EQ(run_child(0), 0);
    const auto new1 = rows(c1 + "ZAKLAD.DBF"), new2 = rows(c2 + "ZAKLAD.DBF");
    ASSERT_NE(old1, new1);
    int stopped = 0;
    for (int k = 1; k < 100; ++k) {
        restore();
        int status = run_child(k);
        if (status == 0) break;
        ASSERT_EQ(status, 86) << k;
        ++stopped;
        vc.keys("{Enter*4}");
        // The next start: a script that changes nothing.
        EXPECT_TRUE(run_script("[koniec]\nblok={|| .T.}\n")) << k;
        std::vector<std::string> r1, r2;
        try {
            r1 = rows(c1 + "ZAKLAD.DBF");
            r2 = rows(c2 + "ZAKLAD.DBF");
        } catch (const xb::Error& e) {
            ADD_FAILURE() << "stopped after rename " << k << ": " << e.what();
            xb::close_all_areas();
        }
        EXPECT_TRUE(r1 == old1 || r1 == new1) << "stopped after rename " << k;
        EXPECT_TRUE(r2 == old2 || r2 == new2) << "stopped after rename " << k;
        // Company 2 is converted only after company 1.
        EXPECT_FALSE(r2 == new2 && r1 == old1) << k;
        EXPECT_EQ(work_dirs(), "") << k;
    }
    EXPECT_GE(stopped, 10);
}

// A conversion done by copying a new table over the old one (the way of the demo): the table's
// production index, which the new table does not bring, is built again from it.  The record
// the conversion dropped is not found, the others are, there are as many keys as records, and
// the key with the suite's _PL works in the updater.
TEST_F(Conversion, ProductionIndexIsBuiltAgainForTheCopiedTable) {
    const std::vector<xb::FieldSpec> f = {{"ID", 'N', 6}, {"SKROT", 'C', 10}};
    std::vector<xbtest::Row> rows_in;
    for (int i = 1; i <= 50; ++i)
        rows_in.push_back({Value(double(i), 0), Value("n" + std::to_string(i))});
    xbtest::make_table(dst + "T.DBF", f, rows_in, {9});  // ID 10 deleted
    xbtest::make_table(src + "T.DBF", f, {});
    {
        xb::UseOptions o;
        o.new_area = true;
        o.shared = false;
        ASSERT_TRUE(xb::use_table(dst + "T.DBF", o));
        xb::current_area().order_create(order("ID", "STR(id,6)"));
        xb::current_area().order_create(order("SKROT", "_PL(skrot)"));
        xb::close_area();
    }
    ASSERT_TRUE(engine_test::file_in(dst, "T.CDX"));
    const char* script =
        "[dbase]\n"
        "src_base=T.DBF|nowy\n"
        "dst_base=T.DBF|stary\n"
        "rek_pocz={|| DBSELECTAREA('stary'), DBGOTOP(), .T.}\n"
        // Writing a key field of the table whose index has the tag _PL(skrot).
        "rek_blok={|| stary->skrot := 'k' + LTRIM(STR(stary->id))}\n"
        "rek_blok={|| nowy->(DBAPPEND()), nowy->id := stary->id, nowy->skrot := stary->skrot}\n"
        "kon_copy=T.DBF|T.DBF\n"
        "-\n";
    ASSERT_TRUE(run_script(script, 1)) << (messages().empty() ? "" : messages()[0]);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    xb::UseOptions o;
    o.new_area = true;
    o.alias = "t";
    ASSERT_TRUE(xb::use_table(dst + "T.DBF", o));
    EXPECT_EQ(xb::eval_text("RECCOUNT()").num(), 49);
    EXPECT_EQ(xb::eval_text("(ORDSETFOCUS('ID'), ORDKEYCOUNT())").num(), 49);
    xb::set_softseek(false);
    EXPECT_FALSE(xb::eval_text("DBSEEK(STR(10,6))").logical());
    for (int id : {9, 11, 50}) {
        EXPECT_TRUE(xb::eval_text("DBSEEK(STR(" + std::to_string(id) + ",6))").logical()) << id;
        EXPECT_EQ(xb::eval_text("t->id").num(), id);
    }
    EXPECT_EQ(xb::eval_text("(ORDSETFOCUS('SKROT'), ORDKEYCOUNT())").num(), 49);
    EXPECT_TRUE(xb::eval_text("DBSEEK(_PL('k11'))").logical());
    EXPECT_EQ(xb::eval_text("t->id").num(), 11);
    xb::close_area();
    EXPECT_EQ(work_dirs(), "");
}

// An index that cannot be built again for the new table (its key names a field the table no
// longer has) is removed with the replacement, never left beside the table.
TEST_F(Conversion, IndexThatCannotBeBuiltIsRemoved) {
    xbtest::make_table(dst + "T.DBF", {{"ID", 'N', 6}, {"STARE", 'C', 4}},
                       {{Value(1.0, 0), Value("a")}});
    xbtest::make_table(src + "T.DBF", {{"ID", 'N', 6}}, {{Value(2.0, 0)}});
    {
        xb::UseOptions o;
        o.new_area = true;
        o.shared = false;
        ASSERT_TRUE(xb::use_table(dst + "T.DBF", o));
        xb::current_area().order_create(order("STARE", "stare"));
        xb::close_area();
    }
    ASSERT_TRUE(engine_test::file_in(dst, "T.CDX"));
    ASSERT_TRUE(run_script("[copy]\nT.DBF|T.DBF\n"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Usunieto plik indeksu", 0), 0u) << messages()[0];
    EXPECT_FALSE(engine_test::file_in(dst, "T.CDX"));
    EXPECT_EQ(read_file(dst + "T.DBF"), read_file(src + "T.DBF"));
    EXPECT_EQ(work_dirs(), "");
}

// The production index of a table the release replaces cannot be copied for its rebuild (a full
// disk, here the file size limit): the table and its index stay as they were, together.
TEST_F(Conversion, AnIndexThatCannotBeCopiedKeepsTheOldTableWithIt) {
    std::vector<xbtest::Row> rows;
    for (int i = 1; i <= 9000; ++i) rows.push_back({Value(double(i), 0)});
    xbtest::make_table(dst + "T.DBF", {{"ID", 'N', 6}}, rows);
    xbtest::make_table(src + "T.DBF", {{"ID", 'N', 6}}, {{Value(2.0, 0)}});
    {
        xb::UseOptions o;
        o.new_area = true;
        o.shared = false;
        ASSERT_TRUE(xb::use_table(dst + "T.DBF", o));
        xb::current_area().order_create(order("ID", "STR(id,6)"));
        xb::close_area();
    }
    const std::string dbf_before = read_file(dst + "T.DBF"), cdx_before = read_file(dst + "T.CDX");
    ASSERT_GT(cdx_before.size(), 16384u);
    const pid_t child = xbtest::spawn([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{16384, 16384};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
        return run_script("[copy]\nT.DBF|T.DBF\n") ? 0 : 1;
    });
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(dst + "T.DBF"), dbf_before);
    EXPECT_EQ(read_file(dst + "T.CDX"), cdx_before);
}

// A write that fails anywhere in a conversion (here a file-size limit: while the records are
// written into the release table's work copy, while an index file is built beside a work copy)
// is told as a failed work copy is: the table, the file's name with the system's reason whole,
// and that the table stayed as it was; no work file is named and every table stays as it was.
TEST_F(Conversion, AWriteThatFailsInThePassIsToldWholeAndChangesNothing) {
    std::vector<xbtest::Row> rows;
    for (int i = 1; i <= 80; ++i)
        rows.push_back({Value(double(i), 0), Value("Oddzial nr " + std::to_string(i))});
    xbtest::make_table(dst + "T.DBF", {{"ID", 'N', 6}, {"NAZWA", 'C', 20}}, rows);
    xbtest::make_table(src + "N.DBF", {{"ID", 'N', 6}, {"OPIS", 'C', 60}}, {});
    const std::string head =
        "[dbase]\n"
        "src_base=N.DBF|nowy\n"
        "dst_base=T.DBF|stary\n";
    const std::string rek_blok =
        "rek_blok={|| nowy->(DBAPPEND()), nowy->id := stary->id, nowy->opis := "
        "REPLICATE(stary->nazwa, 3)}";
    const std::string index = "index=stary|T_OPIS|REPLICATE(nazwa,3)";
    const std::string tail = "rek_pocz={|| DBSELECTAREA('stary'), DBGOTOP(), .T.}\n" +
                             rek_blok + "\nkon_copy=N.DBF|T.DBF\n-\n";
    const struct {
        const char* what;
        std::string script;
        std::string table, reason, line;  // the table and the line as the message names them
    } cases[] = {
        {"the records", head + tail, src + "N.DBF", "N.DBF: File too large", "5: " + rek_blok},
        {"an index file", head + index + "\n" + tail, dst + "T.DBF",
         "T_OPIS.cdx: File too large", "4: " + index},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dbf = read_file(dst + "T.DBF"), release = read_file(src + "N.DBF");
        const std::string said = root + "/said.txt";
        vc.keys("{Enter*6}");
        const pid_t child = xbtest::spawn([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl{4000, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
            bool ok = run_script(c.script);
            std::string all;
            for (const auto& m : messages()) all += m + "\n";
            struct rlimit free_again{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &free_again);
            write_file(said, all);
            return ok ? 0 : 1;
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(read_file(said), "Blad zapisu kopii roboczej bazy: | " +
                                       xb::shown_path(c.table) + " | " + c.reason +
                                       " | Baza pozostala bez zmian. | " + c.line + "\n");
        EXPECT_TRUE(read_file(dst + "T.DBF") == dbf);
        EXPECT_TRUE(read_file(src + "N.DBF") == release);
        EXPECT_FALSE(engine_test::file_in(dst, "T_OPIS.CDX"));
        EXPECT_EQ(work_dirs(), "");
    }
}

}  // namespace
