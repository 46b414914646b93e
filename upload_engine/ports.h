#pragma once
// What the upload engine talks to, handed in at start-up. The engine owns none of these;
// the program passes adapters over the real services, tests pass fakes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/drive/drive_client.h"
#include "core/drive/drive_transfer.h"
#include "core/transfer/transfer_page.h"

namespace carrowen::upload {

using Json = nlohmann::ordered_json;

// What a resumable session is opened with.
struct SessionRequest {
    std::string name;                         // the file's name on Drive
    std::int64_t size = 0;
    std::string folder_id;
    std::string mime_type;
    std::optional<std::string> modified_time;  // ISO 8601 UTC with milliseconds, e.g. "...09.123Z"
};

// The bytes of one chunk, pulled by the sender while it writes the request body.
class ChunkBody {
public:
    virtual ~ChunkBody() = default;
    // Fills `buffer` with the next bytes; 0 only once `length` bytes were handed out.
    // May raise to stop the request (cancelled, local file ended early).
    virtual std::size_t read(std::span<char> buffer) = 0;
};

// One chunk of a session: bytes [offset, offset + length) of a file of `size` bytes.
struct ChunkRequest {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t size = 0;
};

// The requests of Google's resumable upload protocol, answered as Drive's client decodes
// them. An error answer raises core::drive::DriveHttpError (status, body and Retry-After
// as Google sent them), a failure without an answer http::TransportError, and a stop
// request cuts a request short with http::RequestCancelled.
class ResumableUploads {
public:
    virtual ~ResumableUploads() = default;
    // POST .../upload/drive/v3/files?uploadType=resumable: the session's address.
    virtual std::string create_session(const SessionRequest& request, std::stop_token stop) = 0;
    // PUT of one chunk to the session URL (an empty chunk for a 0-byte file).
    virtual core::drive::UploadProgress send_chunk(const std::string& session_url, const ChunkRequest& chunk,
                                                   ChunkBody& body, std::stop_token stop) = 0;
    // PUT with "Content-Range: bytes */<size>" and no body.
    virtual core::drive::UploadProgress query_status(const std::string& session_url, std::int64_t size,
                                                     std::stop_token stop) = 0;
};

// Drive access for the calling thread: each thread that asks gets its own client and
// upload session, kept while the thread lives.
class DriveAccess {
public:
    virtual ~DriveAccess() = default;
    virtual core::drive::DriveClient& drive() = 0;
    virtual ResumableUploads& uploads() = 0;
};

// Page events (and the page's question, which uploads do not ask).
using PageEvents = core::TransferPage;

struct TrashResult {
    bool ok = false;
    std::string error;  // the system's reason when not ok
};

class SystemTrash {
public:
    virtual ~SystemTrash() = default;
    virtual TrashResult move_to_trash(const std::filesystem::path& path) = 0;
};

// Everything the engine is started with. The clock is carrowen::clock (base/clock.h).
struct UploadPorts {
    DriveAccess& drive;
    PageEvents& page;
    SystemTrash& trash;
    std::filesystem::path data_folder;
    // Called when a job starts; what it gives is held until the job's thread ends, whatever
    // the way out (the shell keeps the computer awake meanwhile). Unset: nothing is held.
    std::function<std::shared_ptr<void>()> hold_while_running = {};
    // The "upload" section and verifyFiles as they are when asked; none: the defaults.
    core::TransferSettings* settings = nullptr;
};

}  // namespace carrowen::upload
