#pragma once
// The number of parallel workers taken from the settings, whatever the settings hold.

#include <nlohmann/json.hpp>

namespace carrowen::core {

// Whole numbers stay, fractions are cut towards zero, texts must be a (signed) decimal
// integer with optional surrounding white space, true/false count as 1/0; anything else
// gives `fallback`. The result (also `fallback`) is bounded to 1..upper.
int clamp_workers(const nlohmann::json& value, int fallback, int upper = 8);

}  // namespace carrowen::core
