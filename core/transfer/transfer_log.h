#pragma once
// Log lines of an engine, each marked with the transfer it belongs to.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_logger/logger.h"

namespace carrowen::core {

// The id of an engine's current (or last) transfer; null before its first transfer.
// One thread sets it at each transfer start, every thread of the engine reads it.
class LogContext {
public:
    void set_transfer_id(std::string id);
    std::optional<std::string> transfer_id() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> transfer_id_;
};

// Forwards to an area logger, prefixing "[<transfer id>] " while the context has one.
// Cheap to copy: the logger lives for the whole process and the context is shared.
class TransferLog {
public:
    TransferLog(app_logger::Logger& logger, std::shared_ptr<const LogContext> context);

    // The message as it goes to the logger.
    std::string process(std::string_view message) const;

    void log(app_logger::Level level, std::string_view message, std::exception_ptr error = nullptr) const;
    void debug(std::string_view message) const { log(app_logger::Level::Debug, message); }
    void info(std::string_view message) const { log(app_logger::Level::Info, message); }
    void warning(std::string_view message) const { log(app_logger::Level::Warning, message); }
    void error(std::string_view message) const { log(app_logger::Level::Error, message); }
    // ERROR with the exception being handled (call inside a catch block).
    void exception(std::string_view message) const;

    app_logger::Logger& logger() const { return *logger_; }

private:
    app_logger::Logger* logger_;
    std::shared_ptr<const LogContext> context_;
};

}  // namespace carrowen::core
