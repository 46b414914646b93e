/*
 * Turns a JSON setting of unknown type into a usable worker count. The value is first reduced to
 * an optional 64-bit integer, where empty means unusable and selects the fallback; the bounds are
 * applied last, to either one.
 */
#include "core/transfer/clamp_workers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace carrowen::core {
namespace {

// Wide enough for any setting; larger magnitudes saturate, which the bound hides anyway.
constexpr std::int64_t SATURATED = std::int64_t{1} << 40;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches blank text as well as a lone sign.
    if (text.empty()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping at every digit keeps the next multiplication by ten far inside 64 bits, however
        // long the text is.
        magnitude = std::min(SATURATED, magnitude * 10 + (c - '0'));
    }
    return negative ? -magnitude : magnitude;
}

std::optional<std::int64_t> to_whole_number(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Must come before the integer test, which is also true for unsigned values; a huge one would
    // turn negative when read as signed.
    if (value.is_number_unsigned()) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), SATURATED));
    }
    if (value.is_number_integer()) return std::clamp<std::int64_t>(value.get<std::int64_t>(), -SATURATED, SATURATED);
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        // Clamped before the cast, because converting a double outside the target range is
        // undefined behaviour.
        return static_cast<std::int64_t>(
            std::clamp(std::trunc(number), -static_cast<double>(SATURATED), static_cast<double>(SATURATED)));
    }
    if (value.is_string()) return parse_integer_text(value.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace

int clamp_workers(const nlohmann::json& value, int fallback, int upper) {
    const std::int64_t number = to_whole_number(value).value_or(fallback);
    // The lower bound is applied last, so the result is at least 1 even for an `upper` below 1.
    // With upper 8, "12" gives 8, 2.9 gives 2 and -3 gives 1.
    return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(upper, number)));
}

}  // namespace carrowen::core
