/*
 * Gives each calling thread its own pair of Drive objects, looked up in a thread-local map under
 * the id of the ThreadDrive asked. Both accessors go through mine(), which builds the pair on a
 * thread's first call and returns the same one afterwards. Since the map belongs to the thread, no
 * lock is needed; the atomic id counter is the only state threads share here.
 */
#include "core/drive/thread_drive.h"

#include <atomic>
#include <map>
#include <memory>
#include <utility>

namespace carrowen::core::drive {

struct ThreadDrive::PerThread {
    PerThread(const TokenSource& tokens, const std::string& api_root, const TransferTuning& tuning)
        : client(drive_session, tokens.current, api_root), transfer(transfer_session, tokens.current, api_root) {
        client.on_unauthorized = tokens.renew_after_rejection;
        transfer.read_timeout = tuning.read_timeout;
        transfer.send_buffer_bytes = tuning.send_buffer_bytes;
    }
    // Members are constructed in this order and destroyed in reverse, so both sessions exist
    // before, and outlive, the objects built on them.
    http::HttpSession drive_session;
    http::HttpSession transfer_session;
    DriveClient client;
    DriveTransfer transfer;
};

namespace {
std::atomic<std::uint64_t> next_id{1};
}  // namespace

ThreadDrive::ThreadDrive(TokenSource tokens, std::string api_root, TransferTuning tuning)
    : tokens_(std::move(tokens)), api_root_(std::move(api_root)), tuning_(tuning), id_(next_id++) {}

ThreadDrive::~ThreadDrive() = default;

ThreadDrive::PerThread& ThreadDrive::mine() {
    // Ids are never reused, so a thread that outlives one object never hands its state to
    // a later one.
    thread_local std::map<std::uint64_t, std::unique_ptr<PerThread>> per_thread;
    auto& slot = per_thread[id_];
    // If construction throws, the slot stays null and the thread's next call tries again.
    if (!slot) slot = std::make_unique<PerThread>(tokens_, api_root_, tuning_);
    return *slot;
}

DriveClient& ThreadDrive::client() {
    return mine().client;
}
DriveTransfer& ThreadDrive::transfer() {
    return mine().transfer;
}

}  // namespace carrowen::core::drive
