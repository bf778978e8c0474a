// Run services of the declaration exports: the declaration identifier (DAJ_NUMER, kept in the
// run variable kedu_ident), the replacing of old output files before a run writes new ones
// (USUN_DEKL) and the page number of the forms (NUMER_STRONY).  Both writers call DAJ_NUMER and
// USUN_DEKL directly before the first document; form data may name DAJ_NUMER and NUMER_STRONY.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- the output folder -------------------------------------------------------------------------
// The declarations' folder, DOS-style: kdu_dir trimmed; a relative one is taken in the
// installation folder (_path_inst), so that a copied or moved installation writes into its own
// folder; "" for an empty kdu_dir (the current folder).
std::string kedu_output_dir();
// A file of the output folder: the folder, "\" unless it is empty or ends with a separator, the
// name.
std::string kedu_output_path(const std::string& name);
// The output folder as messages show it: as it is on disk (its case and its "/" separators, in
// the program's code page), the current folder for an empty kdu_dir, no trailing "/".
std::string shown_output_dir();
// A DOS-style path as messages show it (see shown_output_dir).
std::string shown_file_path(const std::string& dos_path);
// The same in at most `width` characters: a longer path shows its end after "...", from a
// separator when one falls within it, so that the folder's own name stays whole.
std::string shown_file_path(const std::string& dos_path, size_t width);

// ---- C++ entries -------------------------------------------------------------------------------
// DAJ_NUMER(czy_wprowadzanie, _rap, czy_roczna, czesc): with the dialog when the first argument is
// .T.; the identifier as a number (czesc 0), two digits (1) or the settlement's "yyyy-mm" (2).
xb::Value daj_numer(const xb::Value& czy_wprowadzanie, const xb::Value& rap = {},
                    const xb::Value& czy_roczna = {}, const xb::Value& czesc = {});

// The old output files that the last USUN_DEKL listed and the user agreed to replace (bare
// names, as listed), handed over once; empty when nothing was listed or the user declined.
std::vector<std::string> take_agreed_replacements();

// ---- by name -----------------------------------------------------------------------------------
xb::Value DAJ_NUMER(xb::Args& a);
xb::Value USUN_DEKL(xb::Args& a);
xb::Value NUMER_STRONY(xb::Args& a);

}  // namespace viadur
