#pragma once
// What the download engine talks to, handed in at start-up. The engine owns none of these;
// the program passes adapters over the real services, tests pass fakes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/drive/drive_client.h"
#include "core/drive/drive_transfer.h"
#include "core/transfer/transfer_page.h"

namespace carrowen::download {

using Json = nlohmann::ordered_json;

// Drive access for the calling thread: each thread that asks gets its own client and
// session, kept while the thread lives.
class DriveAccess {
public:
    virtual ~DriveAccess() = default;
    virtual core::drive::DriveClient& drive() = 0;
    virtual core::drive::DriveTransfer& transfer() = 0;
    // The token requests carry now, and its renewal after Drive refused `rejected`: true
    // when another token is current. Without an account behind it nothing is renewed.
    virtual std::string current_token() { return {}; }
    virtual bool renew_after_rejection(const std::string& /*rejected*/) { return false; }
};

// Page events and the overwrite question; the finished job's history record.
using PageEvents = core::TransferPage;
using History = core::TransferHistory;

// The user's settings as they are when asked: the "download" section and the general
// verifyFiles.
using SettingsSource = core::TransferSettings;

// A file the job writes. Failures raise std::system_error with the system's error code,
// so that a full disk or a denied write can be told apart.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    virtual void write(std::string_view data) = 0;
    // Empties the file and writes from its start again.
    virtual void truncate() = 0;
    // Flushes to the disk and closes; raises when the data did not reach it.
    virtual void close() = 0;
};

// Opens the files the job writes; without one the engine writes to the disk itself.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // `append`: keep what the file holds; otherwise create it empty.
    virtual std::unique_ptr<WritableFile> open(const std::filesystem::path& path, bool append) = 0;
};

// Everything the engine is started with. The clock is carrowen::clock (base/clock.h).
struct DownloadPorts {
    DriveAccess& drive;
    PageEvents& page;
    History& history;
    SettingsSource& settings;
    FileOpener* files = nullptr;
    // Called when a job starts; what it gives is held until the job's thread ends, whatever
    // the way out (the shell keeps the computer awake meanwhile). Unset: nothing is held.
    std::function<std::shared_ptr<void>()> hold_while_running = {};
};

}  // namespace carrowen::download
