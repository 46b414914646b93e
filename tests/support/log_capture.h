#pragma once
// Collects the records a logger (and, for the root logger, every area logger below it)
// emits, unscrubbed, for assertions on log output.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_logger/logger.h"

namespace carrowen::testing {

struct LogLine {
    app_logger::Level level;
    std::string logger;
    std::string message;
    bool has_error;
    std::string entry{};  // the line as the log file gets it, scrubbed
};

class RecordingHandler : public app_logger::Handler {
public:
    using Line = LogLine;

    void emit(const app_logger::Record& record, const std::string& entry) override {
        std::lock_guard guard(lock_);
        lines_.push_back({record.level, record.logger_name, record.message, record.error != nullptr, entry});
        changed_.notify_all();
    }

    std::vector<LogLine> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

    void clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }

    // Waits (real time, generous) until `count` lines arrived; false when they never do.
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20),
                                 [&] { return lines_.size() >= count; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<LogLine> lines_;
};

// Attaches a recording handler to a logger (the root logger by default) for the lifetime
// of the object.
class ScopedCapture {
public:
    explicit ScopedCapture(app_logger::Logger& logger = app_logger::get_logger())
        : logger_(logger), handler_(std::make_shared<RecordingHandler>()) {
        logger_.add_handler(handler_);
    }
    ~ScopedCapture() { logger_.remove_handler(handler_); }
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    RecordingHandler& operator*() const { return *handler_; }
    RecordingHandler* operator->() const { return handler_.get(); }

private:
    app_logger::Logger& logger_;
    std::shared_ptr<RecordingHandler> handler_;
};

}  // namespace carrowen::testing
