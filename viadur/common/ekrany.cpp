// Helpers of the program's screens (see ekrany.h).
#include "common/ekrany.h"

#include <memory>

#include "xb/con/console.h"
#include "xb/con/get.h"

namespace viadur {

xb::Value lib(std::string_view name, std::initializer_list<xb::Value> args) { return xb::call(name, args); }

bool lib_ok(std::string_view name, std::initializer_list<xb::Value> args) {
    // A result that is not logical counts as false.
    return xb::call(name, args).as_logical(false);
}

std::string key_form(std::string_view text) { return lib("_PL", {xb::Value(text)}).as_text(); }

xb::Value call_with_ref(std::string_view name, std::vector<xb::Value> args, size_t ref, const xb::Cell& cell) {
    xb::Args a(std::move(args));
    // The argument at `ref` is filled from the cell and marked as a reference to it, so what the
    // called function stores there ends up in the cell.
    a.at(ref) = *cell;
    a.set_ref_target(ref, xb::Ref{cell, nullptr, 0});
    return xb::call(name, a);
}

bool wybor_op(int row, int col, xb::Value& var, const std::vector<std::string>& texts) {
    // `var` is copied into a shared cell for the call and copied back afterwards, so the caller
    // sees the value chosen.
    auto cell = std::make_shared<xb::Value>(var);
    std::vector<xb::Value> items;
    for (const auto& t : texts) items.emplace_back(t);
    std::vector<xb::Value> args{row, col, xb::Value()};
    // With no texts the fourth argument is left out instead of passing an empty array.
    if (!texts.empty()) args.push_back(xb::Value::array(std::move(items)));
    xb::Value r = call_with_ref("WYBOR_OP", std::move(args), 2, cell);
    var = *cell;
    return r.as_logical(false);
}

bool read_par(int row, int col, xb::Value& var, const std::string& picture,
              std::function<bool(const xb::Value&)> valid) {
    auto cell = std::make_shared<xb::Value>(var);
    std::vector<xb::Value> args{row, col, xb::Value(), xb::Value(picture)};
    if (valid)
        args.push_back(xb::Value(xb::con::make_block(
            [cell, valid](std::span<const xb::Value>) { return xb::Value(valid(*cell)); }, "{|| valid }")));
    xb::Value r = call_with_ref("READ_PAR", std::move(args), 2, cell);
    var = *cell;
    return r.as_logical(false);
}

bool inc_opcje(int& opcja, int count, int mode) {
    auto cell = std::make_shared<xb::Value>(opcja);
    std::vector<xb::Value> args{xb::Value(), count};
    if (mode) args.push_back(mode);
    // A result that is not logical means leave; `opcja` keeps its value when the cell holds no
    // number.
    bool leave = call_with_ref("INC_OPCJE", std::move(args), 0, cell).as_logical(true);
    opcja = int(cell->as_int(opcja));
    return leave;
}

std::string len_label(std::string_view label, int n, const xb::Value& were) {
    return xb::call("_LEN", {xb::Value(label), n, were}).as_text();
}

std::string disp(std::string_view text) { return xb::call("_P", {xb::Value(text)}).as_text(); }

void say_bytes(int row, int col, std::string_view bytes) {
    xb::con::put_text(row, col, bytes, xb::con::color_attr());
    xb::con::refresh();
}

void say_in(int row, int col, std::string_view bytes, const xb::Value& colour) {
    // A colour that is not text is passed as an empty string.
    xb::con::say(row, col, xb::Value(bytes), {}, colour.is_text() ? colour.text() : std::string());
}

// The text is turned into its display form through _P, then written in the current colour and the
// screen refreshed.
void say_text(int row, int col, std::string_view text) { say_bytes(row, col, disp(text)); }

void message(std::initializer_list<std::string> lines) {
    std::vector<xb::Value> items;
    for (const auto& l : lines) items.emplace_back(l);
    xb::call("KOM3", {xb::Value::array(std::move(items))});
}

std::string fit(std::string s, size_t width) {
    // Pads with blanks or cuts to exactly `width` bytes: fit("ab", 4) gives "ab  ", fit("abcdef",
    // 4) gives "abcd".
    s.resize(width, ' ');
    return s;
}

}  // namespace viadur
