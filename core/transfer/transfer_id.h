#pragma once
// Names a transfer in log lines and thread names, e.g. "D-091533-7c0e".

#include <string>
#include <string_view>

namespace carrowen::core {

// "<prefix>-<HHMMSS>-<hex4>": local time of day now and two random bytes.
std::string new_transfer_id(std::string_view prefix);

}  // namespace carrowen::core
