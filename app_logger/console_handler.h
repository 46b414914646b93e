#pragma once

#include <mutex>

#include "app_logger/logger.h"

namespace carrowen::app_logger {

// Writes entries to standard error.
class ConsoleHandler : public Handler {
public:
    void emit(const Record& record, const std::string& entry) override;
    // True when the process has a standard error stream to write to.
    static bool console_available();

private:
    std::mutex lock_;
};

}  // namespace carrowen::app_logger
