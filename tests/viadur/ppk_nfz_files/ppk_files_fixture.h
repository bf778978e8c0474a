// The company of the PPK file-run tests: six employees in the PPK states with their second
// records (addresses, PESEL, a street with quotes and ";", a city with a Polish letter), the
// company row, the dialog script in place of the run's dialogs, and helpers to run IMEKPPK
// and read what it wrote.
//
//     class MyTest : public PpkFiles {};
//     TEST_F(MyTest, X) { open_run_tables(); std::string bytes = run(21, 17, {"n", "n", "ok", "ok", "ok"}); }
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dialog_script.h"
#include "ppk_fixture.h"
#include "ppk_nfz_files/imekppk.h"
#include "ppk_register/ppk.h"
#include "xb/path.h"

namespace ppk_test {

class PpkFiles : public PpkTest {
  protected:
    std::vector<Employee> employees() override {
        return {
            {1, "Nowak", "Jan", "W", jd(2019, 10, 1), 0, "D01", 1, jd(1980, 1, 2), jd(2015, 3, 1)},
            {2, "Lis", "Ewa", "Z", 0, 0, "D02", 1, jd(1990, 12, 31), 0},
            {3, "Kot", "Adam", "R", jd(2019, 10, 1), jd(2024, 3, 15), "D01"},
            {4, "Sowa", "Ola", "Z", 0, 0, "D02", 1, 0, jd(2020, 7, 15)},
            {5, "Kowal", "Piotr", "W", jd(2023, 4, 1), 0, "D01"},
            {12, "Kozak", "Marek", " ", 0, 0, "D01"},
        };
    }

    void SetUp() override {
        PpkTest::SetUp();
        std::string pol = xb::call("DAJ_POL", {xb::Value(1)}).as_text();
        lx_ = std::string(1, pol[12]);  // "ł" in the data's coding
        auto c = ctx();
        auto m2 = [&](int nr, const char* pesel, int32_t ur, std::string ulica, std::string miasto) {
            return Row{{"nr_prac", xb::Value(emp(nr))},  {"nr_pesel", xb::Value(pesel)},
                       {"kraj_kod", xb::Value("PL")},     {"data_ur", xb::Value::date(ur)},
                       {"ulica", xb::Value(ulica)},       {"nr_domu", xb::Value("12A")},
                       {"nr_mieszk", xb::Value("3")},     {"kod", xb::Value("00-950")},
                       {"poczta", xb::Value("Warszawa")}, {"miasto", xb::Value(miasto)}};
        };
        c.write("MAIN_2", {m2(1, "80010212345", jd(1980, 1, 2), "Dl" + lx_ + "uga", "Warszawa"),
                           m2(2, "9012311234", jd(1990, 12, 31), "Polna \"Mala\"; boczna", "Bia" + lx_ + "ystok"),
                           m2(3, "70050512345", 0, "Krotka", "Radom"),
                           m2(4, "85071512345", 0, "", "Kielce"),
                           m2(5, "75020212345", 0, "Lesna", "Opole"),
                           m2(12, "60010112345", 0, "", "")});
        c.write("PRZEDS", {{{"przeds", xb::Value("    1")},
                            {"nazwa", xb::Value("Firma")},
                            {"nip", xb::Value("526-000-12-46")},
                            {"regon", xb::Value(" 012345678 ")}}});
        script_ = std::make_unique<DialogScript>();
        xb::set_var("kdu_dirppk", xb::Value(""));
        xb::set_var("kdu_nrpppk", xb::Value(true));
        xb::set_var("qyroperator", xb::Value("ADMIN"));
    }
    void TearDown() override {
        script_.reset();
        PpkTest::TearDown();
    }

    // The register's tables and code tables, as the PPK entry leaves them for the run.
    void open_run_tables() {
        open_register();
        ASSERT_TRUE(suite::open_set("PRZEDS | PPK_RAP | BAZY_KD", "SSS"));
        xb::declare_private("t_proc_ppk", viadur::ppk_processes());
        xb::declare_private("t_inst_ppk", viadur::ppk_institutions());
        xb::declare_private("t_typ_tran", viadur::ppk_transfer_kinds("ZOVANT"));
        xb::declare_private("t_typ_anon", viadur::ppk_anonymisation_kinds());
        xb::declare_private("t_typ_dekl", viadur::ppk_declaration_kinds());
        xb::set_var("kedu_m_arch", xb::Value(suite::month_value(2024, 3)));
    }

    // Runs the file run with the answers given; the file's bytes ("" when none was written).
    // `keys`: the screen's keys (the payroll generator's range dialog, a real month picker).
    std::string run(int kind, int format, std::vector<std::string> answers, const std::string& keys = "") {
        g_answers.assign(answers.begin(), answers.end());
        vc.keys(keys);
        xb::call("IMEKPPK", {xb::Value(kind), xb::Value(format)});
        EXPECT_TRUE(g_answers.empty()) << "answers left: " << g_answers.size();
        EXPECT_EQ(vc.pending(), 0u) << "keys left";
        if (!logged("S:W pliku ")) return {};
        std::ifstream in(output_path(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The file the last run named in its dialog.
    fs::path output_path() const {
        std::string folder = g_folder_given;
        for (char& ch : folder)
            if (ch == '\\') ch = '/';
        return dir_ / (folder + g_name_returned);
    }

    bool logged(const std::string& prefix) const {
        for (const auto& l : g_log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // PPK_RAP's rows: kind, count, format.
    std::vector<std::tuple<int, int, int>> log_rows() {
        std::vector<std::tuple<int, int, int>> out;
        xb::WorkArea* r = xb::find_area("ppk_rap");
        for (r->go_top(); !r->eof(); r->skip(1))
            out.emplace_back(int(r->get("rodz_proc").num()), int(r->get("lp_z_dok").num()),
                             int(r->get("nr_instytu").num()));
        return out;
    }

    std::string lx_;
    std::unique_ptr<DialogScript> script_;
};

// Two stations of one installation, each with a drive C: of its own (XB_DRIVE_C), "C:\\PPK" a
// folder on each.  How station B sees the folder of station A's C: (View):
//   OneMachine     B's C: is another folder of the same machine: A's folder is there for B too,
//                  under the path A resolved it to;
//   SameNameOther  C: is the same path on both stations, as on two machines, and there B has a
//                  folder of its own (made here by a link that points to the station's folder);
//   NotThere       the same path, with no PPK folder under it for B.
enum class View { OneMachine, SameNameOther, NotThere };
inline const char* view_name(View v) {
    return v == View::OneMachine ? "OneMachine" : v == View::SameNameOther ? "SameNameOther" : "NotThere";
}

struct Stations {
    fs::path root;
    View view;
    fs::path folder_a() const { return root / "stacja_a" / "PPK"; }
    fs::path folder_b() const { return root / (view == View::NotThere ? "stacja_pusta" : "stacja_b") / "PPK"; }
    // The folders are made; the PPK folder parameter names C:.
    void make() const {
        fs::create_directories(root / "stacja_a" / "PPK");
        fs::create_directories(root / "stacja_b" / "PPK");
        fs::create_directories(root / "stacja_pusta");
        xb::set_var("kdu_dirppk", xb::Value("C:\\PPK\\"));
    }
    // This process works as station A, or B, from now on.
    void as_a() const { be(root / "stacja_a"); }
    void as_b() const { be(root / (view == View::NotThere ? "stacja_pusta" : "stacja_b")); }
    // The folder of C: the stations share by name.
    fs::path shared_c() const { return root / "dysk_c"; }

  private:
    void be(const fs::path& own) const {
        if (view == View::OneMachine) {
            xb::set_drive_root('C', own.string());
            return;
        }
        fs::remove(shared_c());
        fs::create_directory_symlink(own, shared_c());
        xb::set_drive_root('C', shared_c().string());
    }
};

}  // namespace ppk_test
