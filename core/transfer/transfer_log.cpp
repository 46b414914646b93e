/*
 * Marks log lines with the current transfer id. The id is looked up for each line in a shared,
 * locked context, so copies of a log made before a transfer starts still show its id.
 */
#include "core/transfer/transfer_log.h"

#include <utility>

namespace carrowen::core {

void LogContext::set_transfer_id(std::string id) {
    std::lock_guard guard(lock_);
    transfer_id_ = std::move(id);
}

std::optional<std::string> LogContext::transfer_id() const {
    std::lock_guard guard(lock_);
    return transfer_id_;
}

TransferLog::TransferLog(app_logger::Logger& logger, std::shared_ptr<const LogContext> context)
    : logger_(&logger), context_(std::move(context)) {}

std::string TransferLog::process(std::string_view message) const {
    const auto id = context_ ? context_->transfer_id() : std::nullopt;
    if (!id || id->empty()) return std::string(message);
    std::string text;
    // The 3 covers the two brackets and the space.
    text.reserve(id->size() + 3 + message.size());
    text.append("[").append(*id).append("] ").append(message);
    return text;
}

void TransferLog::log(app_logger::Level level, std::string_view message, std::exception_ptr error) const {
    // Checked first, so a disabled level costs neither the context's lock nor a new string.
    if (!logger_->enabled(level)) return;
    logger_->log(level, process(message), std::move(error));
}

void TransferLog::exception(std::string_view message) const {
    // Outside a catch block current_exception gives null.
    log(app_logger::Level::Error, message, std::current_exception());
}

}  // namespace carrowen::core
