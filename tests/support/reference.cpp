#include "reference.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace xbtest {

std::string reference_dir() {
    if (const char* d = std::getenv("XB_SHARED_DIR"); d && *d) return d;
    return std::string(XB_SOURCE_ROOT) + "/../shared";
}

std::string reference_path(const std::string& relative) {
    std::string p = reference_dir() + "/" + relative;
    std::error_code ec;
    return std::filesystem::exists(p, ec) ? p : std::string();
}

namespace {
// The demo installations the tests make copy the insurer's KEDU schema from $XB_SHARED_DIR/kedu
// into their XML folder, so that the declarations the tests write are checked in the program as
// a clerk's are: the variable is set for the test program when the reference files are at hand.
[[maybe_unused]] const bool g_shared_for_demos = [] {
    const char* d = std::getenv("XB_SHARED_DIR");
    if ((!d || !*d) && !reference_path("kedu").empty())
        ::setenv("XB_SHARED_DIR", reference_dir().c_str(), 0);
    return true;
}();
}  // namespace

std::string kedu_schema() { return reference_path("kedu/kedu_5_6-offline.xsd"); }

std::string missing_reference(const std::string& relative) {
    return "reference file missing: " + reference_dir() + "/" + relative +
           " (the outside reference files; set XB_SHARED_DIR to their folder to run this test)";
}

std::string validate_kedu(const std::string& file) {
    std::string schema = kedu_schema();
    if (schema.empty()) {
        static bool told = false;
        if (!told) std::printf("%s\n", missing_reference("kedu/kedu_5_6-offline.xsd").c_str());
        told = true;
        return "";
    }
    std::string err = file + ".err";
    std::string cmd = "xmllint --noout --nonet --schema '" + schema + "' '" + file + "' 2>'" + err + "'";
    int rc = std::system(cmd.c_str());
    if (rc == 0) return "";
    std::ifstream in(err, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().empty() ? "xmllint exit " + std::to_string(rc) : ss.str();
}

}  // namespace xbtest
