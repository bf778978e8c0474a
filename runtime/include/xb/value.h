// Dynamically typed values of the runtime.
//
// A Value is NIL, a logical, a number (a double with a display width and decimals hint), a
// text (a byte string in the suite's code page, never re-encoded here), a date (a day number,
// 0 for the empty date), an array (shared by reference), a code block or an object handle.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace xb {

class Value;

enum class Type : uint8_t { Nil, Logical, Number, Text, Date, Array, Block, Object };

// The elements of an array; arrays are shared by reference like the runtime's.
struct ArrayData {
    std::vector<Value> items;
};
using ArrayRef = std::shared_ptr<ArrayData>;

// A code block: something that can be evaluated with arguments.
class Block {
public:
    virtual ~Block() = default;
    virtual Value eval(std::span<const Value> args) const = 0;
    // The source text, as "{|a| ...}", for display.
    virtual std::string text() const = 0;
};
using BlockRef = std::shared_ptr<const Block>;

// An object handle (browses, GET objects, screen objects of the suite).
class Object {
public:
    virtual ~Object() = default;
    virtual std::string class_name() const = 0;
    // Sends a message (method or access variable) with arguments; unknown messages raise.
    virtual Value send(std::string_view message, std::span<const Value> args);
};
using ObjectRef = std::shared_ptr<Object>;

// A number with its display hints.  width 0 means "the default rule" (10 integer digits, 20
// when the value is too large for 10); a field value carries its field width, and a few
// functions give theirs (VAL, MONTH, YEAR, RECNO).
struct Number {
    double v = 0;
    int16_t width = 0;  // total width as STR shows it without a length; 0 = default
    int16_t dec = 0;    // decimals shown
};

struct DateValue {
    int32_t jd = 0;  // Julian day number; 0 is the empty date
};

class Value {
public:
    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int n) : v_(Number{double(n), 0, 0}) {}
    Value(long n) : v_(Number{double(n), 0, 0}) {}
    Value(long long n) : v_(Number{double(n), 0, 0}) {}
    Value(double d, int dec) : v_(Number{d, 0, int16_t(dec)}) {}
    Value(Number n) : v_(n) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(DateValue d) : v_(d) {}
    Value(ArrayRef a) : v_(std::move(a)) {}
    Value(BlockRef b) : v_(std::move(b)) {}
    Value(ObjectRef o) : v_(std::move(o)) {}

    static Value number(double d, int dec = 0, int width = 0) {
        return Value(Number{d, int16_t(width), int16_t(dec)});
    }
    static Value date(int32_t jd) { return Value(DateValue{jd}); }
    static Value array(std::vector<Value> items = {});
    static Value array_of_size(size_t n);

    Type type() const { return Type(v_.index()); }
    // The runtime's VALTYPE letter: U L N C D A B O.
    char type_letter() const;

    bool is_nil() const { return type() == Type::Nil; }
    bool is_logical() const { return type() == Type::Logical; }
    bool is_number() const { return type() == Type::Number; }
    bool is_text() const { return type() == Type::Text; }
    bool is_date() const { return type() == Type::Date; }
    bool is_array() const { return type() == Type::Array; }
    bool is_block() const { return type() == Type::Block; }
    bool is_object() const { return type() == Type::Object; }

    // Typed access; the caller has checked the type (a wrong type raises a runtime error).
    bool logical() const;
    double num() const;
    const Number& number_info() const;
    const std::string& text() const;
    std::string& text_mut();
    int32_t jd() const;
    const ArrayRef& arr() const;
    const BlockRef& block() const;
    const ObjectRef& object() const;

    // Lenient access for optional arguments: a default when the type differs.
    bool as_logical(bool def = false) const { return is_logical() ? std::get<bool>(v_) : def; }
    double as_num(double def = 0) const { return is_number() ? std::get<Number>(v_).v : def; }
    long long as_int(long long def = 0) const;
    std::string as_text(std::string_view def = {}) const {
        return is_text() ? std::get<std::string>(v_) : std::string(def);
    }

    // The runtime's EMPTY(): NIL, .F., 0, blank-only text, empty date, empty array.
    bool empty() const;

private:
    std::variant<std::monostate, bool, Number, std::string, DateValue, ArrayRef, BlockRef,
                 ObjectRef>
        v_;
};

// ---- comparisons --------------------------------------------------------------------------
// Texts: `=` compares as far as the right side goes (an empty right side matches anything,
// exact comparison being off), `==` compares the whole of both.  Bytes compare unsigned.
// Returns <0, 0, >0.  Mixed types raise a runtime error (the runtime's argument error).
int compare_text(std::string_view a, std::string_view b, bool exact);
// `=`, `!=`, `<`, ... of the runtime, for two values of one type.
int compare(const Value& a, const Value& b, bool exact);
bool equal(const Value& a, const Value& b);        // `=`
bool exact_equal(const Value& a, const Value& b);  // `==` (for arrays and blocks: same one)
// `$`: a inside b; an empty a is contained in nothing.
bool contains(std::string_view a, std::string_view b);

// ---- dates ----------------------------------------------------------------------------------
int32_t ymd_to_jd(int y, int m, int d);  // 0 when the date does not exist
void jd_to_ymd(int32_t jd, int& y, int& m, int& d);
int32_t today_jd();

// ---- number display ---------------------------------------------------------------------------
// Formats like STR(n, width, dec): right-aligned, rounded half away from zero, asterisks when
// it does not fit.  width < 0 / dec < 0 take the value's own hints.
std::string str_number(const Value& n, int width = -1, int dec = -1);
std::string format_number(double v, int width, int dec);
// The runtime's rounding of a double to dec decimals (half away from zero, robust to the
// binary representation: 2.675 rounds to 2.68).
double round_dec(double v, int dec);

// The canonical one-line form of a value, as xbeval prints it: C:"text", N:12.50 (as STR shows
// it, trimmed), D:2024-01-31 (D: when empty), L:.T., U:NIL, A:{N:1, C:"a"}, B:{||...}, O:class.
std::string canonical(const Value& v);

// SET DECIMALS (2 by default): decimals of the results of /, %, ** and some functions.
int set_decimals();
void set_decimals(int n);

}  // namespace xb
