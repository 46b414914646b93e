#pragma once
// The window's colour before the page paints, so a dark page does not flash white.

#include <string>

namespace carrowen::app {

inline constexpr const char* DARK_BACKGROUND = "#0c1320";
inline constexpr const char* LIGHT_BACKGROUND = "#fbfbfa";

// Dark for theme "dark", or for any theme other than "light" when the system prefers dark.
std::string window_background(const std::string& theme, bool prefers_dark);

// The same for the saved `general.theme` setting (default "system") and the system's
// preference; an unreadable setting counts as "system".
std::string window_background();

// Whether the system is set to dark mode; any failure gives false. Windows reads the
// registry, macOS asks `defaults`, other systems answer false.
bool system_prefers_dark();

}  // namespace carrowen::app
