#pragma once
// Collects the lines an area logger emits, for assertions on log output.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_logger/logger.h"

namespace carrowen::core::testing {

class CaptureHandler : public app_logger::Handler {
public:
    struct Line {
        app_logger::Level level;
        std::string message;
        bool has_error;
    };

    void emit(const app_logger::Record& record, const std::string&) override {
        std::lock_guard guard(lock_);
        lines_.push_back({record.level, record.message, record.error != nullptr});
        changed_.notify_all();
    }

    std::vector<Line> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

    // Waits (real time, generous) until `count` lines arrived; false when they never do.
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return lines_.size() >= count; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
};

// Attaches a capture handler to a logger for the lifetime of the object.
class ScopedCapture {
public:
    explicit ScopedCapture(app_logger::Logger& logger)
        : logger_(logger), handler_(std::make_shared<CaptureHandler>()) {
        logger_.add_handler(handler_);
    }
    ~ScopedCapture() { logger_.remove_handler(handler_); }
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    CaptureHandler& operator*() const { return *handler_; }
    CaptureHandler* operator->() const { return handler_.get(); }

private:
    app_logger::Logger& logger_;
    std::shared_ptr<CaptureHandler> handler_;
};

}  // namespace carrowen::core::testing
