#pragma once
// A page that remembers every event it is sent, for assertions.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app_logger/logger.h"
#include "core/transfer/transfer_log.h"
#include "upload_engine/engine_log.h"
#include "upload_engine/ports.h"

namespace carrowen::upload::testing {

struct PageEvent {
    std::string name;
    Json arguments;
};

class RecordingPage : public PageEvents {
public:
    void emit(std::string_view name, const Json& arguments) override {
        {
            std::lock_guard guard(lock_);
            events_.push_back({std::string(name), arguments});
        }
        if (on_event) on_event(name);
    }
    // Called on the emitting thread after each event, so a test can act at that moment.
    std::function<void(std::string_view)> on_event;
    std::vector<PageEvent> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    std::vector<PageEvent> named(std::string_view name) const {
        std::vector<PageEvent> out;
        for (auto& event : events())
            if (event.name == name) out.push_back(event);
        return out;
    }
    void clear() {
        std::lock_guard guard(lock_);
        events_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<PageEvent> events_;
};

// An engine log over the "upload" area logger and a recording page.
struct LoggedPage {
    RecordingPage page;
    std::shared_ptr<core::LogContext> context = std::make_shared<core::LogContext>();
    EngineLog log{page, core::TransferLog(app_logger::get_logger("upload"), context), std::string(DIRECTION)};
};

}  // namespace carrowen::upload::testing
