#pragma once
// A yes/no entry of the "general" settings as it is now.

#include <string_view>

namespace carrowen::app {

// On unless the saved value is the boolean false: a missing, mistyped or unreadable
// entry leaves the switch on, as its default is.
bool general_switch_on(std::string_view key);

}  // namespace carrowen::app
