// The window-control operations of the page's own title strip.
#include "app/bridge/handlers.h"
#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"

namespace carrowen::app::handlers {

Json minimize_window(const Args&) {
    if (const auto window = get_window()) window->minimize();
    return nullptr;
}

// Toggles full screen, not the maximised state.
Json maximize_window(const Args&) {
    if (const auto window = get_window()) window->toggle_fullscreen();
    return nullptr;
}

Json close_window(const Args&) {
    app::close_window();
    return nullptr;
}

}  // namespace carrowen::app::handlers
