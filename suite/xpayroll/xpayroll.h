// The stand-in of the suite's payroll library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xb/value.h"

namespace suite {

// closed_dat of the payroll's "closed" memory file in _path_plac (0 when there is none).  Read
// again when the file's time stamp, size or inode moved; inside a document (DocumentScope) the
// file is looked at no more than once per document.
int32_t closed_date();

// A declaration document being written: what cannot change while one document is written (the
// closed month's file, the installation's parameters) is looked at once per document.  Scopes
// nest; next_document() (inside a scope) begins the next document, as the writer moves to the
// next insured person.  Outside every scope each call looks again.
class DocumentScope {
public:
    DocumentScope();
    ~DocumentScope();
    DocumentScope(const DocumentScope&) = delete;
    DocumentScope& operator=(const DocumentScope&) = delete;

private:
    uint64_t outer_;
};
void next_document();
// The document being written (0: none); a serial never used twice.
uint64_t current_document();
// A month's value from an archive record's packed fields: the current month (and any later one)
// from mies_biez, closed months from wartosci (4 characters each, the last closed month first),
// older months 0.  With no closed month every month reads mies_biez.
double archive_value(int month, const std::string& mies_biez, const std::string& wartosci,
                     int decimals, int32_t closed);

// WYB_PRAC: the employee picker over the open table `main`; the chosen employee's number (main
// stands on that employee), or "" when the user gave up or there is none.  `start`: the number
// to start on; row, col: the window's top-left corner, negative values centre it.
std::string pick_employee(const std::string& start, int row, int col);

// The employee range that ZAKRES chose (see zakres.cpp): kind 1 all, 2 groups (keys: the group
// codes, order: the order of main that groups them), 3 one employee, 4 a payroll list (keys:
// the employee numbers).
struct ChosenRange {
    int kind = 0;
    std::vector<xb::Value> keys;
    std::string order;
};
// The range of the last ZAKRES while the caller's variable that received its kind lives and
// still holds that kind; nothing otherwise.
std::optional<ChosenRange> chosen_range();
// Drops the remembered range.
void forget_chosen_range();
// The range that ZAKRES's results describe: kind, the name of the array of group codes or
// employee numbers (or the one employee's number) and the order of the groups.
ChosenRange range_of(int kind, const xb::Value& tabl, const xb::Value& indeks);

}  // namespace suite
