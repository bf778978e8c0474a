// MAIN and TOTAL_VIA: the program-wide variables, the memory files "tarvel" and "kedupar", the
// suite's context, and the hand-over to the suite's main screen.
//
// Calls into the suite's libraries go by name, as the program is bound to them.
#include "startup/viadur.h"

#include <string>

#include "demo/demo.h"
#include "xzovant/xzovant.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/files.h"
#include "xb/memfile.h"
#include "xb/memvar.h"

namespace viadur {

namespace {

std::string memory_ext() {
    xb::Value e = xb::call("MEMORXPF");
    return e.is_text() ? e.text() : std::string(".mem");
}

// Restores a memory file additively.  A file that cannot be read or is damaged changes
// nothing: the user is told, the values in memory stay in force and the program goes on (the
// parameter store is shared by every workstation, so a damaged one must not stop them all).
// Without `tell` the error goes to the caller (tools without a screen report it themselves).
void restore_additive(const std::string& file, bool tell = true) {
    try {
        xb::restore_memory(file, true);
    } catch (const xb::Error&) {
        if (!tell) throw;
        suite::FileInMessage f = suite::file_in_message(file);
        xb::call("KOM3", {xb::Value("Nie mox`na odczytac` pliku " + f.name +
                                    " - obowia`zuja` dotychczasowe wartos`ci" + f.folder_note() + ".")});
    }
}

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

}  // namespace

void declare_program_variables() {
    // Suite settings, declared empty here and given their values by TOTAL_VIA.
    for (const char* n : {"poz", "p_numer", "qyr_pic_na", "qyr_pic_n2", "qyr_pic_im", "qyr_numer",
                          "pustykod", "qyr_zestaw", "main_menu", "ky_zakres", "ky_tab",
                          "ky_index"})
        xb::declare_private(n);
    // The program parameters with their defaults.
    const std::string blanks10(10, ' '), blanks3(3, ' '), blanks20(20, ' ');
    xb::declare_private("kdu_dok1", blanks10);
    xb::declare_private("kdu_kod1", blanks3);
    xb::declare_private("kdu_dok2", blanks10);
    xb::declare_private("kdu_kod2", blanks3);
    xb::declare_private("kdu_dok3", blanks10);
    xb::declare_private("kdu_kod3", blanks3);
    xb::declare_private("kdu_dok4", blanks10);
    xb::declare_private("kdu_kod4", blanks3);
    xb::declare_private("kdu_dat1", blanks20);
    xb::declare_private("kdu_kdat1", blanks3);
    xb::declare_private("kdu_dat2", blanks20);
    xb::declare_private("kdu_kdat2", blanks3);
    xb::declare_private("KDU_BANKI", false);
    xb::declare_private("KDU_ADR", false);
    xb::declare_private("KDU_REJ", false);
    xb::declare_private("KDU_KASA", "");
    xb::declare_private("kdu_file", "kedu.kdu");
    xb::declare_private("kdu_xml", true);
    xb::declare_private("kdu_dir", "");
    xb::declare_private("kdu_s_data", true);
    xb::declare_private("kdu_meld", true);
    xb::declare_private("kdu_dni", 1);
    xb::declare_private("kdu_empty", "!`");
    xb::declare_private("kdu_rzaempty", "!l");
    xb::declare_private("kdu_kod140", false);
    xb::declare_private("kdu_zuadok", true);
    xb::declare_private("kdu_emptykod", true);
    xb::declare_private("kdu_lszczwar", 0);
    xb::declare_private("kdu_zuanip", false);
    xb::declare_private("kdu_dirppk", "");
    xb::declare_private("kdu_at", 1);
    xb::declare_private("kdu_nrpppk", true);
}

std::string parameter_store() { return text_var("_path_inst") + "kedupar" + memory_ext(); }

void map_short_parameter_names() {
    // The memory file keeps 10 characters of a name: three parameters come back short.
    static const struct {
        const char* full;
        const char* shortname;
    } kShort[] = {{"kdu_emptykod", "kdu_emptyk"},
                  {"kdu_lszczwar", "kdu_lszczw"},
                  {"kdu_rzaempty", "kdu_rzaemp"}};
    for (const auto& s : kShort) {
        const xb::Value* v = xb::find_var(s.shortname);
        if (!v || v->is_nil()) continue;
        xb::set_var(s.full, *v);
        xb::release_var(s.shortname);
    }
}

void restore_parameters(bool tell_damaged) {
    std::string file = parameter_store();
    if (xb::file_exists(file)) restore_additive(file, tell_damaged);
    map_short_parameter_names();
}

bool save_parameters() {
    std::string file = parameter_store();
    try {
        xb::save_memory(file, "kdu*");
        return true;
    } catch (const xb::Error& e) {
        xb::call("KOM3", {xb::Value::array({xb::Value("Nie mox`na zapisac` parametro`w do pliku " + file),
                                            xb::Value(std::string(e.what()))})});
        return false;
    }
}

xb::Value TOTAL_VIA(xb::Args&) {
    xb::Frame frame;  // names it assigns without declaring them are its own
    xb::set_var("p_numer", 1);
    xb::set_var("qyr_pic_na", std::string(20, '!'));
    xb::set_var("qyr_pic_n2", text_var("qyr_pic_na").substr(1, 15));
    xb::set_var("qyr_pic_im", std::string(12, '!'));
    xb::set_var("qyr_numer", 1);
    xb::set_var("ky_zakres", 1);
    xb::set_var("ky_tab", false);
    xb::set_var("ky_index", "");
    xb::call("CLS");
    xb::set_var("getList", xb::Value::array());
    xb::call("MAIN_SCR", {xb::Value(true)});
    xb::Value okno = xb::call("LAD_SCR");
    xb::call("INI_FIRM");
    xb::Value siec = xb::call("FILE_SIEC");
    xb::call("INICJUJ", {xb::Value(!(siec.is_logical() && siec.logical()))});
    xb::set_var("qyr_zestaw", 0);
    xb::set_var("pustykod", std::string(3, char(255)));
    const xb::Value* on = xb::find_var("dev_b_on");
    const xb::Value* off = xb::find_var("dev_b_off");
    xb::set_var("wyr_on", on ? *on : xb::Value());
    xb::set_var("wyr_off", off ? *off : xb::Value());
    xb::call("ZWIN", {okno});
    // The company directory is the suite's variable: when there is none it is made public, so
    // that it outlives this function (an assignment would make it a private of this frame).
    const xb::Value* firma = xb::find_var("_path_firma");
    if (!firma)
        xb::declare_public("_path_firma", xb::Value(""));
    else if (!firma->is_text() || firma->text() == "\\")
        xb::set_var("_path_firma", "");
    restore_parameters();
    xb::set_var("kdu_kod140", false);
    return xb::Value(true);
}

xb::Value MAIN(xb::Args&) {
    declare_program_variables();
    xb::call("K_ZMIEN_PALETE");
    xb::call("E_POLZNAK", {xb::Value(false)});
    xb::declare_private("tar_vel", false);
    std::string tarvel = "tarvel" + memory_ext();
    if (xb::file_exists(tarvel)) {
        restore_additive(tarvel);
    } else {
        xb::set_var("kdu_empty", "");
        xb::set_var("kdu_rzaempty", "");
    }
    xb::declare_private("czy_jest_mem", true);
    xb::Args none;
    if (TOTAL_VIA(none).as_logical()) {
        xb::call("E_CRC_TBL");
        xb::call("FEKRAN", {xb::Value("viadur"), xb::Value(xb::compile_block("{|| FORMATKA()}"))});
    }
    xb::call("MFKONIEC");
    return xb::Value(0);
}

namespace {
const xb::Registrar reg{{{"MAIN", MAIN}, {"TOTAL_VIA", TOTAL_VIA}}};
}  // namespace

}  // namespace viadur

// For tools that evaluate stored expressions by hand (xbeval --inst): opens the installation
// in dir (making the demo installation there when asked and missing), declares the program
// parameters with the stored ones, and sets up the company and payroll context as start-up
// does, without the screens.  Returns 0, or 1 when dir is not an installation.
extern "C" int viadur_open_installation(const char* dir, int create_demo) {
    std::string d = dir ? dir : "";
    if (!suite::is_installation(d)) {
        if (!create_demo) return 1;
        suite::create_demo_installation(d);
    }
    suite::set_installation_paths(d);
    viadur::declare_program_variables();
    xb::call("INI_FIRM");
    xb::call("INICJUJ", {xb::Value(true)});
    xb::call("E_POLZNAK", {xb::Value(false)});
    viadur::restore_parameters(false);  // a damaged store is reported by the tool
    xb::set_var("kdu_kod140", false);
    return 0;
}
