// The common library's suite variant (OKRESL_SYSTEM) and company-kind test (SPOLKA).
#pragma once

namespace suite {

// The suite variant OKRESL_SYSTEM() returns: 1 unless the environment's KORVINA_SYSTEM names
// another, or set_system_variant() was called (variants 2 and 3 bring the PPK archive month into
// the declarations).
int system_variant();
void set_system_variant(int variant);

}  // namespace suite
