/*
 * Asks the settings store on each call and keeps no copy.
 */
#include "app/shell/setting_switch.h"

#include <exception>
#include <string>

#include "core/stores/settings_store.h"

namespace carrowen::app {

bool general_switch_on(std::string_view key) {
    try {
        const auto general = core::get_settings("general");
        const auto found = general.find(std::string(key));
        // The text "false" or the number 0 is not a boolean, so either leaves the switch on.
        return found == general.end() || !found->is_boolean() || found->get<bool>();
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace carrowen::app
