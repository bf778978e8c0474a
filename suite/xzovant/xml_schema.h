// The check of a written KEDU file against the insurer's schema in the installation's XML folder
// (xml_schema.cpp).
#pragma once

#include <string>

#include "xml_builder.h"

namespace suite {

// The host path of the installation's schema (_path_inst + kKeduSchema).
std::string kedu_schema_path();
// Checks the file against the schema: check.schema tells whether there was one to check with,
// check.faults what it rejects.
void check_against_schema(const std::string& file, IeCheck& check);

}  // namespace suite
