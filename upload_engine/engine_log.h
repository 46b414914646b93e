#pragma once
// The engine's messages: every one goes to the program log (with the transfer id) and
// the ones meant for the user also to the page's transfer log.

#include <string_view>

#include "core/transfer/transfer_log.h"
#include "upload_engine/ports.h"

namespace carrowen::upload {

inline constexpr std::string_view DIRECTION = "upload";

class EngineLog {
public:
    EngineLog(PageEvents& page, core::TransferLog program_log) : page_(page), program_(std::move(program_log)) {}

    // Error level for "error", warning for "warning", info otherwise ("success" too); then
    // onTransferLog("upload", message, level).
    void log(std::string_view message, std::string_view level = "info") const;

    // The program log alone.
    const core::TransferLog& program() const { return program_; }
    PageEvents& page() const { return page_; }

private:
    PageEvents& page_;
    core::TransferLog program_;
};

}  // namespace carrowen::upload
