#pragma once
// The engine's Drive ports over the core Drive code: each calling thread gets its own
// DriveClient and DriveTransfer with their own kept-alive connections, kept until the
// thread ends (so a worker pool's connections close with its threads); every request
// carries the current token, and a refused token is renewed once and the request sent
// once more.

#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "core/drive/drive_client.h"
#include "core/drive/drive_transfer.h"
#include "core/http/http_client.h"
#include "upload_engine/ports.h"

namespace carrowen::upload {

// SO_SNDBUF of the connections that carry chunks.
inline constexpr int SOCKET_SEND_BUFFER = 4 * 1024 * 1024;

struct TokenSource {
    // The token to send now.
    std::function<std::string()> current;
    // Called once after Drive refused `rejected`: true when another token is now current.
    std::function<bool(const std::string& rejected)> renew_after_rejection;
};

// The resumable-upload requests over one thread's DriveTransfer. Drive's error answers
// come back as responses (status, body, Retry-After), as the engine classifies them.
class TransferUploads : public ResumableUploads {
public:
    TransferUploads(core::drive::DriveTransfer& transfer, TokenSource tokens);

    core::http::HttpResponse create_session(const SessionRequest& request, std::stop_token stop) override;
    core::http::HttpResponse send_chunk(const std::string& session_url, const ChunkRequest& chunk, ChunkBody& body,
                                        std::stop_token stop) override;
    core::http::HttpResponse query_status(const std::string& session_url, std::int64_t size,
                                          std::stop_token stop) override;

private:
    core::drive::DriveTransfer& transfer_;
    TokenSource tokens_;
};

class CoreDriveAccess : public DriveAccess {
public:
    // `api_root` empty: the build setting.
    CoreDriveAccess(TokenSource tokens, std::string api_root = {});
    ~CoreDriveAccess() override;

    core::drive::DriveClient& drive() override;
    ResumableUploads& uploads() override;

private:
    struct PerThread;
    PerThread& mine();

    TokenSource tokens_;
    std::string api_root_;
    std::uint64_t id_;  // tells this access's per-thread state from another's
};

}  // namespace carrowen::upload
