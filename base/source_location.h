#pragma once
// Where an error was raised. std::source_location where the standard library has it; clang 14
// with libstdc++ 12 (the fuzz build) lacks it, so there the same interface comes from the
// compiler's builtins, which also take the caller's position when used as default arguments.

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
namespace carrowen {
using SourceLocation = std::source_location;
}  // namespace carrowen
#else
#include <cstdint>
namespace carrowen {
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourceLocation here;
        here.file_ = file;
        here.function_ = function;
        here.line_ = line;
        here.column_ = column;
        return here;
    }
    constexpr SourceLocation() noexcept = default;
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};
}  // namespace carrowen
#endif
