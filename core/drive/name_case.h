#pragma once
// Lower-casing of item names for the picker's sort order.

#include <string>
#include <string_view>

namespace carrowen::core::drive {

// `name` lower-cased: ASCII and the bicameral scripts Drive names mostly use (Latin with
// its accented letters, Greek, Cyrillic, Armenian, full-width Latin). Other characters and
// stray bytes are kept as they are, so the result never fails.
std::string lower_name(std::string_view name);

}  // namespace carrowen::core::drive
