#pragma once
// The engine's Drive port over the core Drive code: the calling thread's own client and
// transfer (core/drive/thread_drive.h), every request with the account's current token.

#include <string>
#include <utility>

#include "core/drive/thread_drive.h"
#include "download_engine/ports.h"

namespace carrowen::download {

// How long a range may go without a byte before it counts as broken: a slow line or a busy
// Drive pauses a stream now and then, and a range is resumed at the byte reached anyway.
inline constexpr std::chrono::seconds BETWEEN_BYTES_TIMEOUT{120};

class CoreDriveAccess : public DriveAccess {
public:
    // `api_root` empty: the build setting.
    explicit CoreDriveAccess(core::drive::TokenSource tokens, std::string api_root = {})
        : drive_(std::move(tokens), std::move(api_root), {BETWEEN_BYTES_TIMEOUT, std::nullopt}) {}

    core::drive::DriveClient& drive() override { return drive_.client(); }
    core::drive::DriveTransfer& transfer() override { return drive_.transfer(); }
    std::string current_token() override { return drive_.tokens().current ? drive_.tokens().current() : std::string(); }
    bool renew_after_rejection(const std::string& rejected) override {
        return drive_.tokens().renew_after_rejection && drive_.tokens().renew_after_rejection(rejected);
    }

private:
    core::drive::ThreadDrive drive_;
};

}  // namespace carrowen::download
