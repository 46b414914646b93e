#pragma once
// Base of the program's own error kinds. It remembers where it was raised, which the
// log shows as the "stack trace" of the error (the C++ runtime keeps no trace of a
// thrown exception's origin).

#include <source_location>
#include <stdexcept>
#include <string>

namespace carrowen {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message,
                   std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}

    const std::source_location& where() const noexcept { return where_; }
    // The short name of the error kind, as log texts show it.
    virtual const char* kind() const noexcept { return "Error"; }

private:
    std::source_location where_;
};

}  // namespace carrowen
