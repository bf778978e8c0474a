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
