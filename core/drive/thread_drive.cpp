#include "core/drive/thread_drive.h"

#include <utility>

#include "base/thread_objects.h"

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

ThreadDrive::ThreadDrive(TokenSource tokens, std::string api_root, TransferTuning tuning)
    : tokens_(std::move(tokens)), api_root_(std::move(api_root)), tuning_(tuning) {}

// A thread that outlives this object (a bridge thread, the main thread) would otherwise
// keep its clients and their connections until it ends; no thread uses them any more.
ThreadDrive::~ThreadDrive() { thread_objects::forget(this); }

ThreadDrive::PerThread& ThreadDrive::mine() {
    return thread_objects::get<PerThread>(this, tokens_, api_root_, tuning_);
}

DriveClient& ThreadDrive::client() {
    return mine().client;
}
DriveTransfer& ThreadDrive::transfer() {
    return mine().transfer;
}

}  // namespace carrowen::core::drive
