#include <algorithm>
#include <cctype>

#include "app/shell/window_background.h"
#include "platform/process_launch.h"

namespace carrowen::app {

bool system_prefers_dark() {
    try {
        // In light mode the key is absent: `defaults` prints nothing and fails.
        const auto run = platform::run_capture({"defaults", "read", "-g", "AppleInterfaceStyle"}, 2.0);
        if (!run) return false;
        std::string text = run->output;
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text.find("dark") != std::string::npos;
    } catch (...) {
        return false;
    }
}

}  // namespace carrowen::app
