// Check digits of the Polish identifiers (PESEL, NIP, REGON), as the company-data library
// checks them.
#pragma once

#include <cstddef>
#include <string>

namespace suite {

// The digits of an identifier written with dashes or blanks between them; "" when it holds
// any other character.
std::string identifier_digits(const std::string& s);
// The sum of the first n digits each times its weight.
int weighted_sum(const std::string& digits, const int* weights, size_t n);

bool valid_pesel(const std::string& pesel);  // 11 digits
bool valid_nip(const std::string& nip);      // 10 digits, dashes allowed
bool valid_regon(const std::string& regon);  // 9 or 14 digits

}  // namespace suite
