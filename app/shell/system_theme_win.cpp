/*
 * Reads the user's app theme from the registry; 0 means dark.
 */
#include <windows.h>

#include "app/shell/window_background.h"

namespace carrowen::app {

bool system_prefers_dark() {
    DWORD value = 1;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // A missing or non-DWORD value makes the call fail and counts as light.
    return status == ERROR_SUCCESS && value == 0;
}

}  // namespace carrowen::app
