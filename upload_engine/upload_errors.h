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
                        SourceLocation where = SourceLocation::current())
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
                       SourceLocation where = SourceLocation::current())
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
    explicit UploadCancelled(SourceLocation where = SourceLocation::current())
        : carrowen::Error("Upload cancelled", where) {}
    const char* kind() const noexcept override { return "UploadCancelled"; }
};

// A status check got an answer it cannot use.
class Transient : public carrowen::Error {
public:
    Transient(long status_code, std::string text, SourceLocation where = SourceLocation::current())
        : carrowen::Error(std::move(text), where), status(status_code) {}
    const char* kind() const noexcept override { return "Transient"; }

    long status;
};

// Any other failure of a request or of the protocol ("Upload session expired", ...).
class UploadFailed : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "UploadFailed"; }
};

// Google no longer knows the session (404 or 410 to a status check): open a new one.
class SessionExpired : public UploadFailed {
public:
    explicit SessionExpired(SourceLocation where = SourceLocation::current())
        : UploadFailed("Upload session expired", where) {}
    SessionExpired(std::string why, SourceLocation where = SourceLocation::current())
        : UploadFailed(std::move(why), where) {}
    const char* kind() const noexcept override { return "SessionExpired"; }
};

// Drive refuses the file in this session in a way another chunk cannot change: the session
// is given up with the attempt.
class FileRefused : public UploadFailed {
public:
    using UploadFailed::UploadFailed;
    const char* kind() const noexcept override { return "FileRefused"; }
};

// The local file had fewer bytes than the chunk needed; handled like a broken connection.
class LocalFileEnded : public UploadFailed {
public:
    explicit LocalFileEnded(SourceLocation where = SourceLocation::current())
        : UploadFailed("Local file ended early (was it changed during the upload?)", where) {}
    const char* kind() const noexcept override { return "LocalFileEnded"; }
};

// The local file cannot be read any more (deleted, moved or locked since the scan). Another
// attempt cannot bring it back: the file fails at once and the job goes on.
class LocalFileUnreadable : public carrowen::Error {
public:
    explicit LocalFileUnreadable(SourceLocation where = SourceLocation::current())
        : carrowen::Error("The file can no longer be read (deleted or moved after the scan?)", where) {}
    const char* kind() const noexcept override { return "LocalFileUnreadable"; }
};

// Opening a session got an error answer that is neither a limit nor fatal: counted like a
// network failure, so the session (if any) is kept and the attempt retried.
class HttpStatusFailure : public carrowen::Error {
public:
    HttpStatusFailure(long status_code, std::string text, SourceLocation where = SourceLocation::current())
        : carrowen::Error(std::move(text), where), status(status_code) {}
    const char* kind() const noexcept override { return "HTTPError"; }

    long status;
};

}  // namespace carrowen::upload
