#pragma once
// The upload engine's error kinds.

#include <cstdint>
#include <optional>
#include <string>

#include "base/errors.h"

namespace carrowen::upload {

// Drive limits uploads for now (request rate or the daily volume); the file waits.
class DriveRateLimitError : public carrowen::Error {
public:
    DriveRateLimitError(std::optional<std::int64_t> retry_after, bool is_daily,
                        std::source_location where = std::source_location::current())
        : carrowen::Error(is_daily ? "Drive daily upload limit" : "Drive rate limit", where),
          retry_after_sec(retry_after), daily(is_daily) {}
    const char* kind() const noexcept override { return "DriveRateLimitError"; }

    std::optional<std::int64_t> retry_after_sec;
    bool daily;
};

// Drive refused in a way further attempts cannot change; it ends the job.
class FatalTransferError : public carrowen::Error {
public:
    FatalTransferError(std::string title_text, std::string message_text,
                       std::source_location where = std::source_location::current())
        : carrowen::Error(title_text + ": " + message_text, where),
          title(std::move(title_text)),
          message(std::move(message_text)) {}
    const char* kind() const noexcept override { return "FatalTransferError"; }

    std::string title;
    std::string message;
};

// The job was cancelled while a chunk was being sent.
class UploadCancelled : public carrowen::Error {
public:
    explicit UploadCancelled(std::source_location where = std::source_location::current())
        : carrowen::Error("Upload cancelled", where) {}
    const char* kind() const noexcept override { return "UploadCancelled"; }
};

// A status check got an answer it cannot use.
class Transient : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "Transient"; }
};

// Any other failure of a request or of the protocol ("Upload session expired", ...).
class UploadFailed : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "UploadFailed"; }
};

}  // namespace carrowen::upload
