#pragma once
// The engine's Drive ports over the core Drive code (per-thread clients, see
// core/drive/thread_drive.h); a refused token is renewed once and the request sent once
// more.

#include <cstdint>
#include <string>

#include "core/drive/thread_drive.h"
#include "core/http/http_client.h"
#include "upload_engine/ports.h"

namespace carrowen::upload {

// SO_SNDBUF of the connections that carry chunks.
inline constexpr int SOCKET_SEND_BUFFER = 4 * 1024 * 1024;

using core::drive::TokenSource;

// The resumable-upload requests over the calling thread's DriveTransfer; a refused token
// is renewed once.
class TransferUploads : public ResumableUploads {
  public:
    explicit TransferUploads(core::drive::ThreadDrive& drive);

    std::string create_session(const SessionRequest& request, std::stop_token stop) override;
    core::drive::UploadProgress send_chunk(const std::string& session_url, const ChunkRequest& chunk,
                                           ChunkBody& body, std::stop_token stop) override;
    core::drive::UploadProgress query_status(const std::string& session_url, std::int64_t size,
                                             std::stop_token stop) override;

  private:
    core::drive::ThreadDrive& drive_;
};

class CoreDriveAccess : public DriveAccess {
  public:
    // `api_root` empty: the build setting.
    CoreDriveAccess(TokenSource tokens, std::string api_root = {});
    ~CoreDriveAccess() override;

    core::drive::DriveClient& drive() override;
    ResumableUploads& uploads() override;

  private:
    core::drive::ThreadDrive drive_;
    TransferUploads uploads_{drive_};
};

}  // namespace carrowen::upload
