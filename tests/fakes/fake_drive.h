#pragma once
// Google Drive API v3 in-process on 127.0.0.1, answering as the wire reference describes
// (error bodies in Google's current JSON shape, int64 values as decimal text): files and
// folders with My Drive, shared drives, items shared with the account, shortcuts and Docs
// Editors files; files.list with its query language, paging, orderBy and `fields`;
// files.get/create/update/delete, drives.list/get, about.get; downloads with Range,
// exports, the resumable upload protocol and multipart uploads. File content lives on
// disk, never whole in memory.
//
// Every request passes through one dispatcher that records it, applies the fault hook
// and the fault script (drive_faults.h), checks the Bearer token and then runs the route.
//
// Usage in a test:
//   FakeOAuth oauth; oauth.start();
//   FakeDrive drive(&oauth); drive.start();       // tokens checked against oauth
//   const auto folder = drive.add_folder("Photos");
//   drive.add_file("a.jpg", folder, "bytes", "image/jpeg");
//   build settings google_api_root = drive.base_url()
//
// Thread contract: every public method may be called from any thread while the server
// runs.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/drive_error.h"
#include "tests/fakes/drive_upload.h"
#include "tests/fakes/drive_faults.h"
#include "tests/fakes/drive_fields.h"
#include "tests/fakes/loopback_server.h"
#include "tests/fakes/recorded_request.h"
#include "tests/fakes/request_body.h"
#include "tests/fakes/response_stream.h"

namespace carrowen::fakes {

class FakeOAuth;
class DriveStore;
struct ApiContext;
struct FileRecord;

// Behaviour where Drive's answer is unconfirmed or varies; tests may pick either side.
struct FakeDriveOptions {
    // Where file content lives. Given: metadata is kept there too (drive.json, saved after
    // every change, loaded at start). Unset: a temporary folder removed with the fake.
    std::optional<std::filesystem::path> content_dir{};
    bool name_equals_case_sensitive = false;
    bool workspace_files_have_size = false;
    // Pages of files.list / drives.list hold at most this many items (0: as asked).
    int page_cap = 0;
    // requests() keeps the latest this many (0: all), for long-running fakes.
    std::size_t request_log_limit = 0;
    // Exports larger than this answer 403 exportSizeLimitExceeded.
    std::uint64_t export_limit = 10 * 1024 * 1024;

    // Upload sessions.
    int expired_session_status = 404;  // or 410
    double session_lifetime_seconds = 7 * 24 * 3600.0;
    bool round_down_chunks = true;          // non-final chunks keep whole 256 KiB blocks only
    bool strict_chunk_multiple = false;     // ... or are refused with 400
    bool echo_params_in_session_address = true;
    bool refuse_data_after_completion = false;
};

class FakeDrive {
public:
    using FaultHook = std::function<std::optional<DriveFault>(const RecordedRequest&)>;

    // With `oauth`, only access tokens it issued are accepted; without, only tokens added
    // by accept_token().
    explicit FakeDrive(FakeOAuth* oauth = nullptr, FakeDriveOptions options = {});
    virtual ~FakeDrive();
    FakeDrive(const FakeDrive&) = delete;
    FakeDrive& operator=(const FakeDrive&) = delete;

    // Port 0 lets the kernel choose.
    void start(int port = 0);
    void stop();
    // The API root: "/drive/v3/..." and "/upload/drive/v3/..." live under it.
    std::string base_url() const { return server_.base_url(); }

    void accept_token(const std::string& token);
    void set_user(const std::string& display_name, const std::optional<std::string>& email);
    // Decimal texts as Drive sends them; an unset limit means unlimited storage.
    void set_storage_quota(const std::optional<std::string>& limit, const std::string& usage);
    // Changes options while running (content_dir is fixed at construction).
    void configure(const std::function<void(FakeDriveOptions&)>& edit);

    // Asked for every request (after recording, before the token check), on the serving
    // threads (several at once) and outside the fake's lock, so it may call the fake; a
    // fault it returns is answered instead of the route.
    void set_fault_hook(FaultHook hook);
    // Shorthand: the next `count` requests whose path starts with `path_prefix` fail.
    void fail_next(DriveFault fault, int count = 1, std::string path_prefix = "/drive/v3/");
    // The `nth` request (counted from now, from 1) matching `match` gets `fault`, once.
    void fault_nth(const RequestMatch& match, int nth, DriveFault fault);
    void fault_nth(const std::string& method, const std::string& path_regex, int nth, DriveFault fault);
    // Every matching request gets `fault`: the next `times` ones, or all until clear_faults().
    void fault_every(const RequestMatch& match, DriveFault fault, int times = -1);
    void fault_every(const std::string& method, const std::string& path_regex, DriveFault fault, int times = -1);
    void clear_faults();

    // What was received, oldest first (see request_log_limit).
    std::vector<RecordedRequest> requests() const;

    // --- Seeding and inspection (ids of unknown items throw std::invalid_argument) ---
    std::string root_id() const;  // "root" is accepted as its alias in requests
    // Nothing but My Drive's empty root: no items, no shared drives.
    bool is_empty() const;
    std::string add_folder(const std::string& name, const std::string& parent_id = "root");
    std::string add_file(const std::string& name, const std::string& parent_id, const std::string& content,
                         const std::string& mime_type = "application/octet-stream");
    // e.g. application/vnd.google-apps.document
    std::string add_workspace_file(const std::string& name, const std::string& parent_id,
                                   const std::string& mime_type);
    // shortcutDetails (targetId, targetMimeType) from the target as it is now.
    std::string add_shortcut(const std::string& name, const std::string& parent_id, const std::string& target_id);
    // Returns the drive id, which is also the id of its top folder.
    std::string add_shared_drive(const std::string& name);
    void set_starred(const std::string& id, bool starred);
    // Trashing a folder trashes what is inside it (explicitlyTrashed only on the folder).
    void set_trashed(const std::string& id, bool trashed);
    // Shows under sharedWithMe, ownedByMe false, no parents visible to the account; the
    // account may read but not change it or anything inside it.
    void set_shared_with_me(const std::string& id, bool shared);
    void set_modified_time(const std::string& id, const std::string& rfc3339);
    // The account cannot see it: get and list answer 404 "File not found: <id>.".
    void set_hidden(const std::string& id, bool hidden);
    // Overrides a computed capability, e.g. canDownload false.
    void set_capability(const std::string& id, const std::string& name, bool value);
    // Every field Drive would give (fields=*); also for hidden items.
    std::optional<nlohmann::ordered_json> file(const std::string& id) const;
    // Where a binary file's bytes are on disk.
    std::optional<std::string> content_path(const std::string& id) const;
    // Page tokens issued so far stop working (400 on their next use).
    void invalidate_page_tokens();
    // The size any export of a Docs Editors file has (over the export limit: refused).
    void set_export_size(const std::string& id, std::uint64_t bytes);
    // Open upload sessions expire now (their next request answers 404, or 410).
    void expire_upload_sessions();
    std::vector<UploadSessionInfo> upload_sessions() const;

protected:
    struct Exchange {
        const RecordedRequest& request;
        const std::smatch& match;
        httplib::Response& response;
        RequestBody& body;         // unread only for routes that stream it
        const DriveFault* fault;   // a fault that serves the request badly; null for none
        ResponseShaping shaping;   // how the answer body is to be sent
    };
    struct Route {
        std::string method;
        std::regex path;
        std::function<void(Exchange&)> handle;
        // The route serves only requests this accepts (unset: all on the path).
        std::function<bool(const RecordedRequest&)> when{};
        // The route reads the body itself (media); others get it whole in request.body.
        bool streams_body = false;
    };
    // The routing table, in one place; derived fakes add to it.
    virtual std::vector<Route> routes();

    static void send_json(httplib::Response& res, const nlohmann::ordered_json& body, int status = 200);
    static void send_error(httplib::Response& res, int status, const std::string& reason, const std::string& message,
                           const std::string& domain = "global");

    // The settings routes run with, taken under the lock.
    ApiContext api_context() const;
    DriveStore& store() { return *store_; }
    UploadSettings upload_settings() const;

    mutable std::mutex mutex_;  // guards the state below and that of derived fakes

private:
    void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void serve(Exchange& exchange, const Route& route);
    bool authorised(const RecordedRequest& request, httplib::Response& res);
    void about_get(const RecordedRequest& request, httplib::Response& res);
    // Runs `edit` on the live record of `id` (throws std::invalid_argument when unknown).
    void edit_file(const std::string& id, const std::function<void(FileRecord&)>& edit);
    std::string add_item(FileRecord record, const std::string& parent_id);

    FakeOAuth* oauth_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<DriveStore> store_;
    LoopbackServer server_{"fake-drive"};
    std::vector<Route> routes_;
    std::set<std::string> tokens_;
    nlohmann::ordered_json user_;
    nlohmann::ordered_json quota_;
    FakeDriveOptions options_;
    unsigned token_generation_ = 0;
    FaultHook hook_;
    FaultScript faults_;
    std::deque<RecordedRequest> requests_;
    std::size_t forgotten_requests_ = 0;  // dropped from the front of requests_
    std::unique_ptr<UploadService> uploads_;
};

}  // namespace carrowen::fakes
