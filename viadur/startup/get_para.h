// GET_PARA: the program-parameter screen and its lists.
#pragma once

#include <string>
#include <vector>

#include "xb/function.h"

namespace viadur {

// EDYC_PARAM: the program-parameter screen (menu entry); returns true.
xb::Value EDYC_PARAM(xb::Args& a);
// DAJ_TAB_KAS: the NFZ branches of the dictionary (the entries after the dictionary code of
// the form field "110001"): display texts and codes; true when there are any.
bool daj_tab_kas(std::vector<std::string>& texts, std::vector<std::string>& codes);
// GENTAB: the payroll items of a class marked czy_zapis, sorted by display text (the short
// name, 11 characters), followed by the empty entry; the codes are appended to kody.
std::vector<std::string> gentab(std::vector<std::string>& kody, const std::string& symbol);
// OK_BEZ_KROPKI: false (after the message) when the text holds a ".".
bool ok_bez_kropki(const std::string& tekst);

}  // namespace viadur
