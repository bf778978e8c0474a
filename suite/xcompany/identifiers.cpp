// Check digits of PESEL, NIP and REGON.
#include "identifiers.h"

namespace suite {

std::string identifier_digits(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
        else if (c != '-' && c != ' ') return {};
    return d;
}

int weighted_sum(const std::string& d, const int* w, size_t n) {
    int sum = 0;
    for (size_t i = 0; i < n; ++i) sum += (d[i] - '0') * w[i];
    return sum;
}

bool valid_pesel(const std::string& pesel) {
    if (pesel.size() != 11) return false;
    std::string d = identifier_digits(pesel);
    if (d.size() != 11) return false;
    static const int w[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    return (10 - weighted_sum(d, w, 10) % 10) % 10 == d[10] - '0';
}

bool valid_nip(const std::string& nip) {
    std::string d = identifier_digits(nip);
    if (d.size() != 10) return false;
    static const int w[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
    int c = weighted_sum(d, w, 9) % 11;
    return c != 10 && c == d[9] - '0';
}

bool valid_regon(const std::string& regon) {
    std::string d = identifier_digits(regon);
    if (d.size() == 9) {
        static const int w[] = {8, 9, 2, 3, 4, 5, 6, 7};
        return weighted_sum(d, w, 8) % 11 % 10 == d[8] - '0';
    }
    if (d.size() == 14) {
        static const int w[] = {2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8};
        return weighted_sum(d, w, 13) % 11 % 10 == d[13] - '0';
    }
    return false;
}

}  // namespace suite
