#include <windows.h>
#include <shobjidl.h>

#include "app_config/app_config.h"
#include "app/shell/app_identity.h"

namespace carrowen::app {

void set_app_identity() {
    const std::string id = app_config::APP_USER_MODEL_ID;  // ASCII
    const std::wstring wide(id.begin(), id.end());
    SetCurrentProcessExplicitAppUserModelID(wide.c_str());  // the result is not needed
}

}  // namespace carrowen::app
