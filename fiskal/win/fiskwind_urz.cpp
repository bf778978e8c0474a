// Device models of the fiscal-printer library: the device-code tests, the file names of each
// device type, the PLU limits of a device (MAX_PLU), the Novitus model table, the fiscal device
// number and the device's tax letter for a VAT symbol.
//
// Device code: six characters, kind and number each right-aligned in three ("  2  7").  Codes
// compare as whole texts, exactly; only the kind prefix " 10" (collectors) and "  1" are tested
// alone.
//
// File names by device type (first match wins):
//
//   device type                 error file    error log
//   "  1  1", symbol "FP600"    ERROR.FP6     ERRORZOV.FP6
//   "  1  1", symbol "DF301"    ERROR.DF3     ERRORZOV.DF3
//   "  1  1", no family         ""            ERRORZOV
//   " 10  1" / " 10  2"         ERROR.CPT / ERROR.SP2    ERRORZOV.CPT / ERRORZOV.SP2
//   PS2000 ("  2  1", "  2  3") ERROR.BMC     ERRORZOV.BMC
//   ENTRY   ("  2  2")          ERROR.IBM     ERRORZOV.IBM
//   SYS600  ("  2  4")          RAPORT.TXT    ERRORZOV.S60
//   Sharp   ("  2  5")          ERROR.SHR     ERRORZOV.SHR
//   Datecs  ("  2  6")          ERROR.DTS     ERRORZOV.DTS
//   Posnet  ("  2  7")          ERROR.PSN     ERRORZOV.PSN
//   Novitus ("  2  8")          ERROR.NVS     ERRORZOV.NVS
//   "  3  1"                    ERROR.AXS     ERRORZOV.AXS
//   anything else               ""            ""
//
// Decisions:
// - The build without a family logs into "ERRORZOV" (the family extension is empty) instead of
//   having no log, so that its errors are recorded rather than each one showing a second message.
// - MAX_PLU takes the Datecs PLU count and the name lengths of Posnet driver-library models from
//   the device's own FISK_URZ record, found by its searches, instead of from whatever record
//   happened to be current; searches are exact whatever SET SOFTSEEK says.
// - Sharp and Datecs both keep the fiscal device number 6: it is the numbering the suite's
//   tax-letter function FISKI expects, and shifting the numbers would give other devices the
//   wrong letters.
// - LINESEEK with a condition that is not a code block moves nothing and answers false.
#include <functional>

#include "common/fiscal.h"
#include "fiskwind.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace fiskal::win {
namespace {

bool is_code(const xb::Value& v, std::string_view code) { return v.is_text() && v.text() == code; }

// The Polish letters in code page 852: ĄĆĘŁŃÓŚŹŻąćęłńóśźż.
const std::string kPolish852 =
    "\xA4\x8F\xA8\x9D\xE3\xE0\x97\x8D\xBD\xA5\x86\xA9\x88\xE4\xA2\x98\xAB\xBE";

std::string range(char from, char to) {
    std::string s;
    for (int c = (unsigned char)from; c <= (unsigned char)to; ++c) s += char(c);
    return s;
}

// The character sets the limits give (A to E).
const std::string& set_a() {
    static const std::string s = range('!', '&') + range('(', '_') + "'" + range('`', '~') + kPolish852;
    return s;
}
const std::string& set_b() {
    static const std::string s = " " + set_a();
    return s;
}
const std::string& set_c() {
    static const std::string s = " \"%()*,-./" + range('0', '9') + range('A', 'Z') + "'" +
                                 range('a', 'z') + kPolish852;
    return s;
}
const std::string& set_d() {
    static const std::string s = ": ,./" + range('0', '9') + range('A', 'Z') + range('a', 'z') + kPolish852;
    return s;
}
const std::string& set_e() {
    static const std::string s = ",./" + range('0', '9') + range('A', 'Z') + "\\" + range('a', 'z') +
                                 kPolish852.substr(0, 9) + "\x8C\x8F" + kPolish852.substr(9);
    return s;
}

// The Novitus models and their limits.
struct NovitusModel {
    const char* code;
    int name_length;
    int plu;
};
constexpr NovitusModel kNovitus[] = {{"frg", 18, 2300},  {"frg2", 18, 1000}, {"frg2+", 18, 2300},
                                     {"fsta", 18, 16000}, {"syst", 18, 22000}, {"ps300", 18, 16000}};

struct NovitusLimits {
    int name_length = 0, plu = 0;
    std::string charset;
};
NovitusLimits novitus_limits(const std::string& model) {
    std::string m = xb::alltrim(model);
    for (const auto& row : kNovitus)
        if (m == row.code) return {row.name_length, row.plu, set_e()};
    return {};
}

bool posnet_dll_model(const std::string& model) {
    return xb::contains(model, "combo;neo;neoej;neoxl;binhs;binhe;binxl;mobhs");
}

// Goes to the first record of the current area's order for which the condition holds; returns
// the condition's value where the search stopped (at the end: on the phantom record).
bool line_seek(const std::function<bool()>& condition) {
    xb::WorkArea& area = xb::current_area();
    area.go_top();
    while (!area.eof() && !condition()) area.skip();
    return condition();
}

int fiscal_device_number(const xb::Value& code) {
    std::string c = code.as_text();
    double kind = code.is_text() ? xb::val(xb::left(c, 3)).num() : 0;
    if (kind == 1) return 1;
    if (kind == 2) {
        double m = xb::val(xb::right(c, 3)).num();
        if (m > 0) return m < 6 ? int(m) + 1 : int(m);
    }
    fiskal::suite("KOM3", {xb::Value("Niepoprawna wartos`c` parametru \"cKodslo\" !")});
    return 0;
}

// A field of the record the area stands on (on the phantom record: the empty value).
xb::Value field(xb::WorkArea& area, const char* name) { return area.get(name); }

}  // namespace

DeviceType device_type(const xb::Value& code) {
    if (is_code(code, "  2  1") || is_code(code, "  2  3")) return DeviceType::PS2000;
    if (is_code(code, "  2  2")) return DeviceType::Entry;
    if (is_code(code, "  2  4")) return DeviceType::SYS600;
    if (is_code(code, "  2  5")) return DeviceType::Sharp;
    if (is_code(code, "  2  6")) return DeviceType::Datecs;
    if (is_code(code, "  2  7")) return DeviceType::Posnet;
    if (is_code(code, "  2  8")) return DeviceType::Novitus;
    return DeviceType::Other;
}

DeviceFiles device_files(const xb::Value& code) {
    if (is_code(code, kPrinterCode)) {
        if (elzab_family()) return {"ERROR.FP6", "ERRORZOV.FP6"};
        if (posnet_family()) return {"ERROR.DF3", "ERRORZOV.DF3"};
        return {"", "ERRORZOV"};
    }
    if (is_code(code, " 10  1")) return {"ERROR.CPT", "ERRORZOV.CPT"};
    if (is_code(code, " 10  2")) return {"ERROR.SP2", "ERRORZOV.SP2"};
    switch (device_type(code)) {
        case DeviceType::PS2000: return {"ERROR.BMC", "ERRORZOV.BMC"};
        case DeviceType::Entry: return {"ERROR.IBM", "ERRORZOV.IBM"};
        case DeviceType::SYS600: return {"RAPORT.TXT", "ERRORZOV.S60"};
        case DeviceType::Sharp: return {"ERROR.SHR", "ERRORZOV.SHR"};
        case DeviceType::Datecs: return {"ERROR.DTS", "ERRORZOV.DTS"};
        case DeviceType::Posnet: return {"ERROR.PSN", "ERRORZOV.PSN"};
        case DeviceType::Novitus: return {"ERROR.NVS", "ERRORZOV.NVS"};
        case DeviceType::Other: break;
    }
    if (is_code(code, "  3  1")) return {"ERROR.AXS", "ERRORZOV.AXS"};
    return {};
}

namespace {

// The limits MAX_PLU gives.
struct PluLimits {
    xb::Value plu{0}, name_length{0};
    std::string charset;
    std::string separator = ":";
    xb::Value packaging;  // NIL: not set here
};

// Seeks a key in fisk_urz's order 5 with its state kept; calls `use` with the area standing on
// the record found (or on the phantom record) and whether it was found.
void with_device_record(const std::string& key, const std::function<void(xb::WorkArea&, bool)>& use) {
    xb::Value saved = xb::Value::array();
    fiskal::suite("ZAP_OBSZAR", {saved, xb::Value("FISK_URZ"), xb::Value(5)});
    xb::WorkArea* urz = xb::find_area("fisk_urz");
    bool found = urz->seek(xb::Value(key));
    use(*urz, found);
    fiskal::suite("ODTW_OBSZAR", {saved});
}

void device_limits(PluLimits& out, xb::WorkArea& slo, const xb::Value& code, DeviceType type,
                   const std::string& poseprom, const std::string& cnvseprom, const xb::Value& cut_csf,
                   bool make_names) {
    const xb::Value* przds = xb::find_var("p_przds");
    const xb::Value* zkld = xb::find_var("p_zkld");
    std::string device = (przds ? przds->as_text() : "") + (zkld ? zkld->as_text() : "") + code.as_text();
    bool dll_model = type == DeviceType::Posnet && posnet_dll_model(poseprom);
    xb::Value dict_plu = field(slo, "maxplu"), dict_name = field(slo, "maxnazwa");
    switch (type) {
        case DeviceType::Datecs:
            with_device_record(device, [&](xb::WorkArea& urz, bool) { out.plu = field(urz, "maxplu"); });
            out.charset = set_a();
            break;
        case DeviceType::Posnet:
            if (dll_model) {
                with_device_record(device + poseprom, [&](xb::WorkArea& urz, bool found) {
                    if (found) out.charset = set_c();
                    auto take = [&](xb::WorkArea& rec) {
                        out.plu = field(rec, "maxplu");
                        out.name_length = field(rec, "maxnazwa");
                        out.packaging = field(rec, "maxnazopak");
                    };
                    if (found)
                        take(urz);
                    else
                        with_device_record(device + "prfkt", [&](xb::WorkArea& rec, bool prfkt) {
                            if (prfkt) out.charset = set_a();
                            take(rec);
                        });
                });
            } else {
                with_device_record(device + "prfkt",
                                   [&](xb::WorkArea& urz, bool) { out.plu = field(urz, "maxplu"); });
                out.charset = set_b();
            }
            break;
        case DeviceType::Novitus:
            with_device_record(device, [&](xb::WorkArea& urz, bool found) {
                NovitusLimits n = novitus_limits(cnvseprom);
                out.plu = xb::Value(n.plu);
                out.name_length = xb::Value(n.name_length);
                out.charset = n.charset;
                if (found) {
                    std::string sep = urz.get("rodz_wybie").as_text();
                    out.separator = xb::contains(sep, out.charset) ? sep : ".";
                }
            });
            return;  // the name length is the model's
        case DeviceType::SYS600:
            out.plu = make_names ? xb::Value(18) : dict_plu;
            out.charset = set_d();
            break;
        default:
            out.plu = dict_plu;
            out.charset = set_a();
            break;
    }
    // Name lengths.
    if (xb::left(slo.get("kodslo").as_text(), 3) == "  1" && elzab_family()) {
        double cut = cut_csf.is_number() ? cut_csf.num() : 0;
        out.name_length = xb::Value(cut == 13 ? 40 : cut == 12 ? 18 : 28);
    } else if (type == DeviceType::SYS600 && make_names) {
        out.name_length = cut_csf.is_number() && cut_csf.num() == 15
                              ? xb::Value(34)
                              : xb::Value::number(dict_name.as_num() - 1);
    } else if (!dll_model) {
        out.name_length = dict_name;
    }
}

}  // namespace
}  // namespace fiskal::win

using namespace fiskal::win;

// The device-type tests: exact comparison of the device code.
FISCAL_ENTRY(K_PS2000) { return xb::Value(device_type(a[0]) == DeviceType::PS2000); }
FISCAL_ENTRY(K_ENTRY) { return xb::Value(device_type(a[0]) == DeviceType::Entry); }
FISCAL_ENTRY(K_SYS600) { return xb::Value(device_type(a[0]) == DeviceType::SYS600); }
FISCAL_ENTRY(K_SHARP) { return xb::Value(device_type(a[0]) == DeviceType::Sharp); }
FISCAL_ENTRY(K_DATECS) { return xb::Value(device_type(a[0]) == DeviceType::Datecs); }
FISCAL_ENTRY(K_POSNET) { return xb::Value(device_type(a[0]) == DeviceType::Posnet); }
FISCAL_ENTRY(K_NOVITUS) { return xb::Value(device_type(a[0]) == DeviceType::Novitus); }

// CZY_POSDLL(ceprom): whether a Posnet model code is one the driver library serves (a plain
// substring test of the model list).
FISCAL_ENTRY(CZY_POSDLL) { return xb::Value(posnet_dll_model(a[0].as_text())); }

// GET_PL_NVS(cEprom, @nNazwa, @nPLU, @cZnaki): the limits of a Novitus model; always true.
FISCAL_ENTRY(GET_PL_NVS) {
    if (!a[0].is_text()) a.set_ref(0, xb::Value("frg2"));
    NovitusLimits n = novitus_limits(a[0].text());
    a.set_ref(1, xb::Value(n.name_length));
    a.set_ref(2, xb::Value(n.plu));
    a.set_ref(3, xb::Value(n.charset));
    return xb::Value(true);
}

// GETNRURZFISK(cKodslo): the fiscal device number that FISKI expects (0, after a message, for a
// code that has none).
FISCAL_ENTRY(GETNRURZFISK) { return xb::Value(fiscal_device_number(a[0])); }

// STAWKA_FIS(ckod, @cvat, czy_na_fis): the device's tax letter for a VAT symbol.
FISCAL_ENTRY(STAWKA_FIS) {
    int nr = fiscal_device_number(a[0]);
    if (nr == 0) return xb::Value(false);
    bool trimmed = a[2].as_logical(true);
    xb::Value letter = fiskal::suite("FISKI", {xb::Value(nr), a[1], xb::Value(), xb::Value(trimmed)});
    // Without a letter the caller's variable holds FISKI's empty answer (a code without a device
    // number leaves it as it was): callers tell the two refusals apart by it.
    bool found = !letter.empty();
    a.set_ref(1, found && trimmed ? xb::Value(xb::alltrim(letter.as_text())) : letter);
    return xb::Value(found);
}

// LINESEEK(co): the first record of the current order for which the block gives true.
FISCAL_ENTRY(LINESEEK) {
    if (!a[0].is_block()) return xb::Value(false);
    const xb::BlockRef& block = a[0].block();
    return xb::Value(line_seek([&] { return block->eval({}).as_logical(); }));
}

// MAX_PLU(ckod, @nPLU, @nNazwa, @cZnaki, @dwukropek, cnvseprom, cut_csf, lTworzNazwy, poseprom,
// @nNazOpak): the limits for programming goods into a device, from the device dictionary
// FISK_SLO and the company's devices FISK_URZ (opened shared when closed, closed again after).
FISCAL_ENTRY(MAX_PLU) {
    xb::AreaGuard keep_selected;
    if (!a[8].is_text()) a.set_ref(8, xb::Value("     "));
    if (!a[5].is_text()) a.set_ref(5, xb::Value("frg2"));
    if (!a[7].is_logical()) a.set_ref(7, xb::Value(false));
    std::string code = a[0].as_text();
    PluLimits limits;
    bool slo_closed = !fiskal::suite("_TEST_OPEN", {xb::Value("FISK_SLO")}).as_logical();
    bool urz_closed = !fiskal::suite("_TEST_OPEN", {xb::Value("FISK_URZ")}).as_logical();
    bool opened = fiskal::suite("_OPEN_SET", {xb::Value("FISK_URZ | FISK_SLO"), xb::Value("SS"),
                                              xb::Value(true)}).as_logical();
    if (opened) {
        xb::select_area("fisk_slo");
        xb::WorkArea& slo = xb::current_area();
        bool found = line_seek([&] { return xb::left(slo.get("kodslo").as_text(), (long long)code.size()) == code; });
        if (found)
            device_limits(limits, slo, a[0], device_type(a[0]), a[8].text(), a[5].text(), a[6],
                          a[7].logical());
        if (!limits.packaging.is_nil())
            a.set_ref(9, limits.packaging);
        else if (!a[9].is_number())
            a.set_ref(9, limits.name_length);
        if (slo_closed) fiskal::suite("_CLOSE_ONLY", {xb::Value("FISK_SLO")});
        if (urz_closed) fiskal::suite("_CLOSE_ONLY", {xb::Value("FISK_URZ")});
    }
    a.set_ref(1, limits.plu);
    a.set_ref(2, limits.name_length);
    a.set_ref(3, xb::Value(limits.charset));
    a.set_ref(4, xb::Value(limits.separator));
    return {};
}
