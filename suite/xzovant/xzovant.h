// The stand-in of the suite's common library: what the programs call in it.
#pragma once

#include <string>

#include "xb/codepage.h"

namespace suite {

// The code page of a numbered Polish coding (1 Mazovia, 2 CP852, 3 ISO 8859-2, 4 Windows-1250).
xb::cp::CodePage coding(int number);
// The number of the data's coding (the public p_pol; 1 when it is not set).
int data_coding_number();
// The base name unique to this process.
std::string process_name();
// The extension of memory files, with its dot.
std::string memory_extension();

}  // namespace suite
