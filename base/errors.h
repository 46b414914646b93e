#pragma once
// Base of the program's own error kinds. It remembers where it was raised, which the
// log shows as the "stack trace" of the error (the C++ runtime keeps no trace of a
// thrown exception's origin).

#include "base/source_location.h"
#include <stdexcept>
#include <string>

namespace carrowen {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message,
                   SourceLocation where = SourceLocation::current())
        : std::runtime_error(message), where_(where) {}

    const SourceLocation& where() const noexcept { return where_; }
    // The short name of the error kind, as log texts show it.
    virtual const char* kind() const noexcept { return "Error"; }

private:
    SourceLocation where_;
};

}  // namespace carrowen
