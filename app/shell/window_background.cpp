#include "app/shell/window_background.h"

#include "core/stores/settings_store.h"

namespace carrowen::app {

std::string window_background(const std::string& theme, bool prefers_dark) {
    const bool dark = theme == "dark" || (theme != "light" && prefers_dark);
    return dark ? DARK_BACKGROUND : LIGHT_BACKGROUND;
}

std::string window_background() {
    std::string theme = "system";
    try {
        const auto general = core::get_settings("general");
        if (const auto it = general.find("theme"); it != general.end() && it->is_string()) {
            theme = it->get<std::string>();
        }
    } catch (...) {
        // Keep "system": the colour is cosmetic and must not stop the start-up.
    }
    // Only ask the system when the setting leaves the choice to it.
    if (theme == "dark" || theme == "light") return window_background(theme, false);
    return window_background(theme, system_prefers_dark());
}

}  // namespace carrowen::app
