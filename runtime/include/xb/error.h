// Runtime errors.
//
// Every runtime error (a missing function, a wrong argument type, a table that is not open, a
// syntax error in a stored expression) raises xb::Error.  The default error system turns a
// division by zero into 0 and lets every other error unwind to the entry function's boundary,
// where it is shown and the menu comes back.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "xb/value.h"

namespace xb {

// Generic error codes, numbered like the runtime's.
enum class ErrCode : int {
    Arg = 1,        // argument error
    Bound = 2,      // array index out of bounds
    StrOverflow = 3,
    NumOverflow = 4,
    ZeroDiv = 5,
    NumErr = 6,
    Syntax = 7,
    CompTooComplex = 8,
    Mem = 11,
    NoFunc = 12,    // undefined function
    NoMethod = 13,
    NoVar = 14,     // variable does not exist
    NoAlias = 15,   // alias does not exist
    NoVarMethod = 16,
    BadAlias = 17,
    DupAlias = 18,
    Create = 20,
    Open = 21,
    Close = 22,
    Read = 23,
    Write = 24,
    Print = 25,
    Unsupported = 30,
    Limit = 31,
    Corruption = 32,
    DataType = 33,
    DataWidth = 34,
    NoTable = 35,   // work area not in use
    NoOrder = 36,
    Shared = 37,
    Unlocked = 38,
    Readonly = 39,
    AppendLock = 40,
    Lock = 41,
};

class Error : public std::runtime_error {
public:
    Error(ErrCode code, std::string description, std::string operation = {}, int position = -1)
        : std::runtime_error(compose(description, operation, position)),
          code_(code),
          description_(std::move(description)),
          operation_(std::move(operation)),
          position_(position) {}

    ErrCode code() const { return code_; }
    const std::string& description() const { return description_; }
    const std::string& operation() const { return operation_; }
    // Byte offset in the expression text, or -1.
    int position() const { return position_; }
    // OS error (errno) behind a file error, 0 when none.
    int os_code() const { return os_code_; }
    Error& with_os_code(int c) {
        os_code_ = c;
        return *this;
    }
    const std::string& filename() const { return filename_; }
    Error& with_filename(std::string f) {
        filename_ = std::move(f);
        return *this;
    }

private:
    static std::string compose(const std::string& d, const std::string& op, int pos) {
        std::string s = d;
        if (!op.empty()) s += ": " + op;
        if (pos >= 0) s += " (at " + std::to_string(pos + 1) + ")";
        return s;
    }
    ErrCode code_;
    std::string description_;
    std::string operation_;
    int position_;
    int os_code_ = 0;
    std::string filename_;
};

// The error system: asked before an error is raised.  It may return a substitute value (the
// default does so for a division by zero: 0) or nothing, and then the error is thrown.
using ErrorHandler = std::function<std::optional<Value>(const Error&)>;
ErrorHandler set_error_handler(ErrorHandler h);  // returns the previous one
// Consults the handler; returns its substitute or throws e.
Value raise(const Error& e);

}  // namespace xb
