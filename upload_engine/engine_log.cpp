/*
 * Sends a message to the program log and the page; an unknown level word logs as info but reaches
 * the page unchanged.
 */
#include "upload_engine/engine_log.h"

namespace carrowen::upload {

void EngineLog::log(std::string_view message, std::string_view level) const {
    using app_logger::Level;
    const Level at = level == "error" ? Level::Error : level == "warning" ? Level::Warning : Level::Info;
    program_.log(at, message);
    page_.emit("onTransferLog", Json::array({DIRECTION, message, level}));
}

}  // namespace carrowen::upload
