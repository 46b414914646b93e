#pragma once
// Drive state per calling thread for the transfer engines: each thread that asks gets its
// own DriveClient and DriveTransfer with their own kept-alive connections, kept until the
// thread ends (so a worker pool's connections close with its threads) or this object ends,
// whichever comes first. Every request
// carries the current token; the metadata client renews a refused token once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/drive/drive_client.h"
#include "core/drive/drive_transfer.h"

namespace carrowen::core::drive {

struct TokenSource {
    // The token to send now.
    std::function<std::string()> current;
    // Called once after Drive refused `rejected`: true when another token is now current.
    std::function<bool(const std::string& rejected)> renew_after_rejection;
};

// How the content connections of every thread are set up.
struct TransferTuning {
    std::chrono::seconds read_timeout = http::DEFAULT_READ_TIMEOUT;
    std::optional<int> send_buffer_bytes;
};

class ThreadDrive {
  public:
    // `api_root` empty: the build setting.
    ThreadDrive(TokenSource tokens, std::string api_root = {}, TransferTuning tuning = {});
    ~ThreadDrive();
    ThreadDrive(const ThreadDrive&) = delete;
    ThreadDrive& operator=(const ThreadDrive&) = delete;

    DriveClient& client();
    DriveTransfer& transfer();
    const TokenSource& tokens() const { return tokens_; }

  private:
    struct PerThread;
    PerThread& mine();

    TokenSource tokens_;
    std::string api_root_;
    TransferTuning tuning_;
};

}  // namespace carrowen::core::drive
