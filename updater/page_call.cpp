#include "updater/page_call.h"

#include <nlohmann/json.hpp>

namespace carrowen::updater {

namespace {

std::string js_string(const std::string& text) {
    // Invalid UTF-8 is replaced rather than refused: the status must reach the page.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string on_update_status_script(const UpdateStatus& status) {
    return "if (typeof window.onUpdateStatus === 'function') { try { window.onUpdateStatus(" +
           js_string(status.status) + ", " + js_string(status.detail) + ", " + std::to_string(status.progress) +
           ", " + js_string(status.state) + "); } catch (e) {} }";
}

}  // namespace carrowen::updater
