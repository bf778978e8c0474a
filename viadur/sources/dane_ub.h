// The form-field resolver and the insured person's identifiers.
//
// DAJ and DAJ_V01 turn a form-field id into its value through the form-field table KEDUDANE:
// the row's expression (a field function evaluated by name), a payroll datum of the archive
// month, or a field of a table, translated through the code dictionary when the row asks for
// it.  Field functions call them back for other ids.  TYP_ID_UB, NR_ID_UB and PRZEKROCZ give
// the identifier type, the identifier and the contribution-limit indicator of the insured.
//
//     xb::Value pesel = viadur::daj("030001");            // C++ callers
//     xb::eval_text("DAJ('030001')");                       // the form data, by name
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur {

// ---- the resolver ------------------------------------------------------------------------------
// The flags count as false unless they are logicals; an id that is not a text or is empty means
// the current kedudane row with both flags true.
xb::Value daj(const xb::Value& id, const xb::Value& no_seek = {}, const xb::Value& no_proc = {});
xb::Value daj_v01(const xb::Value& id, const xb::Value& no_seek = {},
                  const xb::Value& no_proc = {});
inline xb::Value daj(const char* id) { return daj(xb::Value(id)); }

// The archived value of a payroll datum (kod_danej) for the run's archive month kedu_m_arch: the
// current employee's record, or the payer's row "    0" for a payer-level datum ("&..."); 0
// when the archive has no such record.  Leaves archiw standing on what the seek found and
// archiw selected.
xb::Value archive_value(const std::string& kod);
// The run's archive month: kedu_m_arch (NIL when there is none).
xb::Value archive_month();
// Archived values kept within one insured person's document (suite::current_document) for the
// person (main->nr_prac) and the month: kept_archive_value gives the value kept under key and
// puts archiw on its record (found), as the seek that read it would; nullptr when nothing is
// kept (outside a document, another person or document, a reopened archiw).  keep_archive_value
// keeps a value read from the record archiw stands on, when the seek found it.
const xb::Value* kept_archive_value(const std::string& key, const xb::Value& month);
void keep_archive_value(const std::string& key, const xb::Value& month, const xb::Value& value);
// Whether a form field's source table (alias baza) is open and has the field pole; when not,
// one run-report line per field id and run names what is missing.  area is the table's area.
bool source_reachable(const std::string& id, const std::string& baza, const std::string& pole,
                      xb::WorkArea*& area);

xb::Value DAJ(xb::Args& a);
xb::Value DAJ_V01(xb::Args& a);

// ---- identifiers of the insured ----------------------------------------------------------------
xb::Value TYP_ID_UB(xb::Args& a);
xb::Value NR_ID_UB(xb::Args& a);
xb::Value PRZEKROCZ(xb::Args& a);

// ---- helpers shared by the field functions -----------------------------------------------------
std::string trim(std::string_view s);
std::string upper(std::string_view s);
// The work area in use under an alias (find_area), nullptr when none; the areas found last are
// remembered while their tables stay open.
xb::WorkArea* used_area(std::string_view alias);
// The work area of an alias that must be open; raises NoAlias (as evaluating alias->field
// would) when it is not.
xb::WorkArea& open_area(std::string_view alias);
// The text of a field of an area (trailing blanks kept), "" when the area is not open.
std::string field_text(std::string_view alias, std::string_view field);
// The work area in use under an alias, found once while the table opened in it stays open.
class AreaOf {
public:
    explicit AreaOf(const char* alias) : alias_(alias) {}
    xb::WorkArea* used() {
        if (area_ && area_->used() && area_->serial() == serial_) return area_;
        area_ = used_area(alias_);
        serial_ = area_ ? area_->serial() : 0;
        return area_;
    }
    // As open_area: raises NoAlias when no table is open under the alias.
    xb::WorkArea& open() {
        xb::WorkArea* w = used();
        return w ? *w : open_area(alias_);
    }

private:
    const char* alias_;
    xb::WorkArea* area_ = nullptr;
    uint64_t serial_ = 0;
};
// A field of a table read by its position, found once per opened table (a table opened again
// has a new serial); a table without the field is read by name, raising as that does.
class FieldByPos {
public:
    explicit FieldByPos(const char* name) : name_(name) {}
    xb::Value get(xb::WorkArea& w) {
        locate(w);
        return pos_ >= 0 ? w.get(pos_) : w.get(name_);
    }
    // NIL when the table lacks the field.
    xb::Value get_or_nil(xb::WorkArea& w) {
        locate(w);
        return pos_ >= 0 ? w.get(pos_) : xb::Value();
    }

private:
    void locate(xb::WorkArea& w) {
        if (w.serial() != serial_ || pos_ < 0) {
            pos_ = w.field_pos(name_) - 1;
            serial_ = w.serial();
        }
    }
    const char* name_;
    uint64_t serial_ = 0;
    int pos_ = -1;
};
// A variable read through its name bound once: its value, nullptr when it does not exist.
inline const xb::Value* bound_var(xb::Symbol* name) { return name->value(); }
// Seeks a form-field id in kedudane (standing in its controlling order) as kd.seek does; within
// a document the row found before is taken again while its bytes are unchanged (see DAJ).
bool seek_definition(xb::WorkArea& kd, const xb::Value& id);
// main->nr_prac of the current employee.
std::string employee_number();
// "Prac.nr: 12 Nowak J. " — the prefix of run-report lines about the current employee.
std::string employee_prefix();
// The run report, one line (see err.h).
void report(const std::string& line);

// True the first time a key is met in the current export run.  A run is the life of the writer's
// run variable kedu_mies: a new run (a new variable) forgets every key.  Outside a run every
// call is a first one.
bool first_in_run(const std::string& key);
// A remembered answer of the current run (asked once per run), or nothing.
int remembered_in_run(const std::string& key, int absent = -1);
void remember_in_run(const std::string& key, int value);
// A part of the current run could not be made (a work table, an output file): the writers stop
// (KEDU_BREAK is set) and the run replaces no file (viadur/kedu_common/kedu_pliki.h).
void fail_run();
bool run_failed();

// The current kedudane row's source: trimmed n_bazy + "->" + trimmed n_pola.  has_source() is
// false when both names are empty; readable when both are set.  source_value() evaluates the
// reference by name at the table's current record (no seek); "" when the row has no readable
// source.
bool has_source();
bool readable_source();
xb::Value source_value();
std::string source_text();

}  // namespace viadur
