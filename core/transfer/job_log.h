#pragma once
// A job's messages: every one goes to the program log (with the transfer id) and the ones
// meant for the person also to the page's transfer log.

#include <string>
#include <string_view>

#include "core/transfer/transfer_log.h"
#include "core/transfer/transfer_page.h"

namespace carrowen::core {

class JobLog {
public:
    JobLog(TransferPage& page, TransferLog program_log, std::string direction)
        : page_(page), program_(std::move(program_log)), direction_(std::move(direction)) {}

    // Error level for "error", warning for "warning", info otherwise ("success" too); then
    // onTransferLog(direction, message, level).
    void log(std::string_view message, std::string_view level = "info") const;

    // The program log alone.
    const TransferLog& program() const { return program_; }
    TransferPage& page() const { return page_; }
    const std::string& direction() const { return direction_; }

private:
    TransferPage& page_;
    TransferLog program_;
    std::string direction_;
};

}  // namespace carrowen::core
