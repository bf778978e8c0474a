// The stand-in of the suite's company-data library.
#pragma once

namespace suite {

// INI_FIRM(): the company context the programs read exists from here on: each of the public
// variables p_przds (company, 5 blanks), p_zkld (branch, 3 blanks), p_pdtnk (taxpayer,
// 5 blanks), p_nazwa_p and p_nazwa_z (names, "") and qyr_data (today) that the installation has
// not set is declared with that value; a value set before stays as it is.
void init_company();

}  // namespace suite
