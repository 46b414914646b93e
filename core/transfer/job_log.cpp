/*
 * Sends each message to the program log and to the page; an unknown level is logged as Info but
 * reaches the page unchanged.
 */
#include "core/transfer/job_log.h"

namespace carrowen::core {

void JobLog::log(std::string_view message, std::string_view level) const {
    using app_logger::Level;
    const Level at = level == "error" ? Level::Error : level == "warning" ? Level::Warning : Level::Info;
    program_.log(at, message);
    page_.emit("onTransferLog", Json::array({direction_, message, level}));
}

}  // namespace carrowen::core
