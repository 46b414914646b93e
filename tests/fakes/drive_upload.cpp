/*
 * Takes uploaded content onto disk and turns it into files of the store, either through a
 * resumable session or in one multipart request. A resumable upload starts in open(), which checks
 * the request and records a session; receive() then appends chunks, answers status queries and
 * calls finish() once the last byte is there. Both ways stage the bytes under an upload path and
 * end in commit_content(), which moves them into place. Session records live in the store, while
 * the running MD5 and busy flag sit in memory under the service's own mutex, so a lost digest is
 * recomputed from the staged file.
 */
#include "tests/fakes/drive_upload.h"

#include <fstream>
#include <limits>

#include "base/clock.h"
#include "core/http/http_client.h"
#include "tests/fakes/drive_error.h"
#include "tests/fakes/drive_fields.h"
#include "tests/fakes/drive_ids.h"
#include "tests/fakes/drive_resource.h"
#include "tests/fakes/drive_time.h"
#include "tests/fakes/multipart_body.h"

namespace carrowen::fakes {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr double BUSY_WAIT_SECONDS = 60;
// Used when the client names no fields; a session falls back to it only when it is answered, as
// open() keeps just the parameters that were sent.
constexpr const char* DEFAULT_FIELDS = "kind,id,name,mimeType";

// Also answers a malformed Content-Length, a total that contradicts the declared one, and a range
// whose length is not that of the body.
DriveApiError bad_content_range() { return {400, "badRequest", "Failed to parse Content-Range header."}; }

// The request the session was opened with, for the checks that run when it finishes.
RecordedRequest initiation(const UploadRecord& session) {
    RecordedRequest request;
    // get<std::string>() throws for other JSON types; open() stores each parameter as a string. A
    // name sent twice has its last value here.
    for (const auto& [name, value] : session.params.items()) request.query.emplace_back(name, value.get<std::string>());
    return request;
}

// The scheme the client used: this server speaks plain HTTP, so https only comes from a
// TLS front end saying so (X-Forwarded-Proto, or proto= of Forwarded), as Google's own
// front ends do for the upload servers behind them.
std::string request_scheme(const RecordedRequest& request) {
    std::string proto = request.header("X-Forwarded-Proto").value_or("");
    if (proto.empty()) {
        const std::string forwarded = request.header("Forwarded").value_or("");
        if (const auto at = forwarded.find("proto="); at != std::string::npos) {
            // In "for=a;proto=https;host=b" proto= is at 6 and the next separator at 17, so 17 - 6
            // - 6 = 5 characters give "https". Without a separator the count is huge and substr
            // stops at the end of the text.
            proto = forwarded.substr(at + 6, forwarded.find_first_of(";, ", at) - at - 6);
        }
    }
    proto = proto.substr(0, proto.find(','));  // the first hop's, when proxies were chained
    // Only an exact, lower-case "https" counts; an absent header or any other value gives "http".
    return proto == "https" ? "https" : "http";
}

// Builds the session's address from the host and path the client itself used, so later chunks come
// back the same way. With `echo`, the two listed parameters are repeated if the client sent them.
std::string upload_address(const RecordedRequest& request, const std::string& upload_id, bool echo) {
    std::string address = request_scheme(request) + "://" + request.header("Host").value_or("127.0.0.1") +
                          request.path + "?uploadType=resumable";
    if (echo) {
        for (const char* name : {"fields", "supportsAllDrives"}) {
            if (request.has(name)) address += std::string("&") + name + "=" + core::http::url_encode(request.value(name));
        }
    }
    return address + "&upload_id=" + upload_id;
}

void check_quota(const UploadSettings& settings, std::uint64_t bytes) {
    // Filling the storage exactly to its limit is allowed; without a limit nothing is refused.
    if (settings.storage_limit && settings.storage_usage + bytes > *settings.storage_limit) {
        throw storage_quota_exceeded();
    }
}

// Integer division drops the remainder: with blocks of 262144 bytes, 600000 becomes 524288, and
// anything below one block becomes 0.
std::uint64_t round_down(std::uint64_t bytes) { return bytes / UPLOAD_BLOCK * UPLOAD_BLOCK; }

// What Drive refuses before any byte of content is taken: an unknown parent or target, a
// target without binary content or that the account may not change, a conversion.
void check_target(const DriveState& state, const Json& metadata, const RecordedRequest& request,
                  const std::string& target_file_id) {
    if (target_file_id.empty()) {
        // The record is built for the errors that building it raises and for its resulting type,
        // then discarded; commit_content() builds the real one once the bytes are there.
        const FileRecord file = new_file_record(state, metadata, request, "application/octet-stream");
        if (is_google_type(file.mime_type)) throw bad_request("The requested conversion is not supported.");
        return;
    }
    const FileRecord& file = addressable_file(state, target_file_id, request);
    // Tested before the permission, so a target without binary content answers 400 even when the
    // account could not change it either.
    if (!file.has_content) throw bad_request("Only files with binary content can have new content.");
    if (!has_capability(state, file, "canModifyContent")) throw insufficient_file_permissions();
    if (metadata.contains("mimeType") && metadata["mimeType"].is_string() &&
        is_google_type(metadata["mimeType"].get<std::string>())) {
        throw bad_request("The requested conversion is not supported.");
    }
}

// Uploaded bytes on disk, ready to become a file's content.
struct ArrivedContent {
    // The reference members point at the caller's objects, so those must outlive this struct;
    // `path`, `size` and `md5` are its own.
    const std::string& target_file_id;  // "" for a new file
    const Json& metadata;
    const RecordedRequest& request;     // for its parameters (supportsAllDrives, addParents ...)
    const std::string& content_type;    // of the media, "" when not said
    fs::path path;
    std::uint64_t size = 0;
    std::string md5;
};

// Makes the bytes the content of a new file or of the target, with the metadata applied;
// returns the file's id.
std::string commit_content(const DriveStore& store, DriveState& state, const ArrivedContent& content) {
    // Must run inside DriveStore::change(), as it edits `state` directly. The parents and
    // permissions are looked up afresh here, because the state may have changed since
    // check_target() ran.
    if (content.target_file_id.empty()) {
        const std::string fallback = content.content_type.empty() ? "application/octet-stream" : content.content_type;
        FileRecord file = new_file_record(state, content.metadata, content.request, fallback);
        file.id = new_file_id();
        file.has_content = true;
        file.original_filename = file.name;
        // Copied out because `file` is moved into the state before the id is returned.
        const std::string file_id = file.id;
        // A rename moves the bytes without copying them, however large the upload, and needs both
        // paths on one filesystem. Afterwards nothing is left at the upload path.
        fs::rename(content.path, store.blob_path(file_id));
        file.size = content.size;
        file.md5 = content.md5;
        insert_file(state, std::move(file));
        return file_id;
    }
    const std::string file_id = addressable_file(state, content.target_file_id, content.request).id;
    apply_update(state, file_id, content.metadata, content.request);
    // Replaces the target's old bytes; the size and MD5 below must follow, or the record would
    // describe the previous content.
    fs::rename(content.path, store.blob_path(file_id));
    FileRecord& file = *state.find(file_id);
    file.size = content.size;
    file.md5 = content.md5;
    // New content counts as a modification now, unless the client set its own time in the
    // metadata. The type below works alike: an explicit mimeType wins over the media's.
    if (!content.metadata.contains("modifiedTime")) file.modified_time = drive_time_now();
    if (!content.metadata.contains("mimeType") && !content.content_type.empty()) file.mime_type = content.content_type;
    return file_id;
}

}  // namespace

// Every check comes before the session is recorded, so a refused request leaves neither a record
// nor a staging file. The answer carries no body: the client takes the session's address from
// Location.
void UploadService::open(const UploadSettings& settings, const RecordedRequest& request,
                         const std::string& target_file_id, httplib::Response& res) {
    if (request.value("uploadType") != "resumable") {
        throw DriveApiError(400, "badRequest", "Invalid upload type: only resumable and multipart uploads are served here.",
                            "uploadType");
    }
    // The selection is used only when the upload completes, so a bad one is refused now, before
    // any content is sent.
    if (request.has("fields")) check_fields(request.value("fields"), file_schema());
    const Json metadata = files_api::body_json(request.body);
    if (!metadata.is_object()) throw bad_request("Invalid request body.");
    std::optional<std::uint64_t> declared;
    if (const auto length = request.header("X-Upload-Content-Length")) {
        std::uint64_t value = 0;
        if (!parse_decimal(*length, value)) throw bad_request("Invalid X-Upload-Content-Length header.");
        declared = value;
    }
    const std::string content_type = request.header("X-Upload-Content-Type").value_or("");
    store_.read([&](const DriveState& state) { check_target(state, metadata, request, target_file_id); });
    // Without a declared length there is nothing to measure yet; finish() checks the quota again
    // with the real size.
    if (declared) check_quota(settings, *declared);

    UploadRecord session;
    session.id = new_upload_id();
    session.target_file_id = target_file_id;
    session.metadata = metadata;
    session.params = Json::object();
    // Kept so that initiation() can rebuild the opening request at the end; later chunk requests
    // need not repeat these parameters. The two left out belong to the upload protocol, not to the
    // file.
    for (const auto& [name, value] : request.query) {
        if (name != "uploadType" && name != "upload_id") session.params[name] = value;
    }
    session.content_type = content_type;
    session.declared_total = declared;
    session.created_at = clock::now();
    // The temporary stream creates an empty file and closes it at once, so a session without
    // content still has a file to commit.
    std::ofstream(store_.upload_path(session.id), std::ios::binary | std::ios::trunc);
    const auto expired = store_.change([&](DriveState& state) {
        // Sessions past their lifetime answer as unknown ones do; dropping them, and the
        // bytes they kept, stops a long-running fake from growing with every upload.
        std::vector<std::string> gone;
        // The ids are collected first, since erasing from the map inside this loop would
        // invalidate its iterator.
        for (const auto& [id, upload] : state.uploads) {
            if (session.created_at - upload.created_at > settings.lifetime_seconds) gone.push_back(id);
        }
        for (const auto& id : gone) state.uploads.erase(id);
        state.uploads[session.id] = session;
        return gone;
    });
    // Runs after change() has returned, so deleting files does not hold the store's lock.
    forget(expired);

    res.status = 200;
    res.set_header("Location", upload_address(request, session.id, settings.echo_params_in_location));
    res.set_header("X-GUploader-UploadID", session.id);
    res.set_content("", "text/plain");
}

// Gives the caller sole use of a session until release(). The shared pointer keeps the Progress
// alive for its holder even if the map entry is erased meanwhile.
std::shared_ptr<UploadService::Progress> UploadService::claim(const std::string& upload_id) {
    // A second request for a session waits for the first (say a status query racing a
    // chunk the client gave up on); the wait is on the clock, outside the lock.
    const double give_up = clock::now() + BUSY_WAIT_SECONDS;
    for (;;) {
        {
            // Testing and setting `busy` under one lock lets just one waiter win; the lock is
            // dropped before each 5 ms sleep so that the holder can release.
            std::lock_guard lock(mutex_);
            auto& progress = progress_[upload_id];
            if (!progress) progress = std::make_shared<Progress>();
            if (!progress->busy) {
                progress->busy = true;
                return progress;
            }
        }
        if (clock::now() > give_up) throw DriveApiError(503, "backendError", "Backend Error");
        clock::sleep_for(0.005);
    }
}

// Drops the leftovers of sessions already removed from the store. A finished session's bytes were
// renamed away, so a missing file is normal and the error is ignored.
void UploadService::forget(const std::vector<std::string>& upload_ids) {
    for (const auto& id : upload_ids) {
        std::error_code ignored;
        fs::remove(store_.upload_path(id), ignored);
    }
    std::lock_guard lock(mutex_);
    for (const auto& id : upload_ids) {
        const auto found = progress_.find(id);
        // A busy entry belongs to a request still running, which needs it until its own release.
        if (found != progress_.end() && !found->second->busy) progress_.erase(found);
    }
}

// A finished upload needs its digest no more, so the entry goes; otherwise it stays with its MD5
// for the next chunk and only becomes free to claim.
void UploadService::release(const std::string& upload_id, bool finished) {
    std::lock_guard lock(mutex_);
    if (finished) progress_.erase(upload_id);
    else if (const auto found = progress_.find(upload_id); found != progress_.end()) found->second->busy = false;
}

// Releases the session claim however the request ends.
class UploadService::Claim {
public:
    // Members are initialised in declaration order, so `upload_id_` is ready when claim() reads
    // it. If claim() throws, the destructor does not run, and the claim of the request being
    // waited for stays intact.
    Claim(UploadService& service, std::string upload_id)
        : service_(service), upload_id_(std::move(upload_id)), progress_(service.claim(upload_id_)) {}
    ~Claim() { service_.release(upload_id_, finished); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Progress& progress() { return *progress_; }
    // Set once the upload is complete; left false, also when an exception unwinds, so that the
    // session can be continued.
    bool finished = false;

private:
    UploadService& service_;
    std::string upload_id_;
    std::shared_ptr<Progress> progress_;
};

void UploadService::answer_incomplete(const RecordedRequest& request, const std::string& upload_id,
                                      std::uint64_t stored, httplib::Response& res) const {
    // Clients that cannot take a 308 ask for 200 with the status in a header instead.
    if (request.header("X-GUploader-No-308").value_or("") == "yes") {
        res.status = 200;
        res.set_header("X-HTTP-Status-Code-Override", "308");
    } else {
        res.status = 308;
    }
    // The range is inclusive: 262144 stored bytes read as "bytes=0-262143". With none stored the
    // header is left out, as 0 - 1 would wrap and "0-0" would claim one byte.
    if (stored > 0) res.set_header("Range", "bytes=0-" + std::to_string(stored - 1));
    res.set_header("X-GUploader-UploadID", upload_id);
    res.set_content("", "text/plain");
}

// Handles each request sent to a session: status query, chunk, whole file, or repeat after
// completion. The headers are checked first, then the session is claimed and read again, and only
// then do the offsets count.
void UploadService::receive(const ApiContext& context, const UploadSettings& settings, const RecordedRequest& request,
                            RequestBody& body, const DriveFault* fault, httplib::Response& res) {
    const std::string upload_id = request.value("upload_id");
    // Returns a copy, so the record can be used outside the store's lock; changes to it must be
    // written back with change().
    const auto lookup = [&] {
        return store_.read([&](const DriveState& state) -> std::optional<UploadRecord> {
            const auto found = state.uploads.find(upload_id);
            if (found == state.uploads.end()) return std::nullopt;
            return found->second;
        });
    };
    std::optional<UploadRecord> session = lookup();
    if (!session || clock::now() - session->created_at > settings.lifetime_seconds) {
        const int status = settings.expired_status;
        throw DriveApiError(status, "notFound", status == 410 ? "Gone" : "Not Found");
    }
    res.set_header("X-GUploader-UploadID", upload_id);

    ContentRange range;
    const auto header = request.header("Content-Range");
    std::uint64_t length = 0;
    if (const auto given = request.header("Content-Length"); given && !parse_decimal(*given, length)) {
        throw bad_content_range();
    }
    if (header) {
        const auto parsed = parse_content_range(*header);
        if (!parsed) throw bad_content_range();
        range = *parsed;
    } else {
        // One request with the whole file.
        range.total = length;
        if (length > 0) {
            range.first = 0;
            range.last = length - 1;
        }
    }

    Claim claim(*this, upload_id);
    session = lookup();  // as it is now that this request has the session to itself
    if (!session) throw DriveApiError(settings.expired_status, "notFound", "Not Found");
    Progress& progress = claim.progress();

    // A client that missed the final answer may ask again: it gets the file as it is now, and no
    // second file is made.
    if (!session->finished_file_id.empty()) {
        if (settings.refuse_data_after_completion && range.first) {
            throw bad_request("Invalid request. The upload session has already completed.");
        }
        body.drain();
        claim.finished = true;
        res.status = 200;
        const ApiContext& c = context;
        const Json answer = store_.read([&](const DriveState& state) {
            const FileRecord* file = state.find(session->finished_file_id);
            if (!file) throw DriveApiError(settings.expired_status, "notFound", "Not Found");
            return file_answer(state, *file, session->params.value("fields", DEFAULT_FIELDS), c);
        });
        res.set_content(answer.dump(1), "application/json; charset=UTF-8");
        return;
    }

    const std::uint64_t stored = session->stored;
    // The request's own total comes first, else the one the session knows; both may be absent
    // while the client does not know the size yet.
    const auto known_total = range.total ? range.total : session->declared_total;
    if (range.total && session->declared_total && *range.total != *session->declared_total) throw bad_content_range();

    if (!range.first) {
        // Status query, or "that was all" once every byte is there.
        if (length != 0) throw bad_content_range();
        if (known_total && stored == *known_total) {
            store_.change([&](DriveState& state) {
                if (const auto found = state.uploads.find(upload_id); found != state.uploads.end()) {
                    found->second.declared_total = known_total;
                }
            });
            session->declared_total = known_total;
            finish(context, settings, *session, progress, fault, res);
            claim.finished = true;
            return;
        }
        answer_incomplete(request, upload_id, stored, res);
        return;
    }

    const std::uint64_t first = *range.first, last = *range.last;
    // A gap is refused, since the missing bytes could not be filled in later; a start at or before
    // `stored` is accepted and its overlap skipped.
    if (first > stored) {
        throw DriveApiError(400, "badRequest",
                            "Invalid request.  According to the Content-Range header, the upload offset is " +
                                std::to_string(first) + " byte(s), which exceeds already uploaded size of " +
                                std::to_string(stored) + " byte(s).");
    }
    // `last < first` is tested first, so the unsigned subtraction cannot wrap. "bytes 0-99/100"
    // needs a Content-Length of exactly 100.
    if (last < first || (known_total && last >= *known_total) || length != last - first + 1) {
        throw bad_content_range();
    }
    const bool final_chunk = known_total && last + 1 == *known_total;
    if (settings.strict_chunk_multiple && !final_chunk && (last - first + 1) % UPLOAD_BLOCK != 0) {
        throw bad_request("Invalid request. The chunk size must be a multiple of 262144 bytes.");
    }

    // Append what lies beyond the stored bytes; re-sent bytes are ignored.
    const fs::path path = store_.upload_path(upload_id);
    // Opening with in and out together does not create a file, nor does it truncate one, which
    // keeps the bytes already stored.
    if (!fs::exists(path)) std::ofstream(path, std::ios::binary);
    // The running MD5 may be extended only if it covers exactly the stored bytes. Otherwise it is
    // left alone and finish() hashes the whole file.
    const bool md5_current = progress.hashed == stored;
    // A digest cannot be wound back, so this copy is what remains to continue from if part of the
    // chunk is cut off again.
    const Md5 snapshot = progress.md5;
    std::uint64_t end = stored;
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(stored));
        std::uint64_t position = first;
        body.read([&](std::string_view piece) {
            // With 300 bytes stored and a chunk starting at 200, a first piece of 150 loses its
            // first 100 bytes; the other 50 are appended and `end` becomes 350.
            const std::uint64_t skip = position < stored ? std::min<std::uint64_t>(stored - position, piece.size()) : 0;
            position += piece.size();
            piece.remove_prefix(static_cast<std::size_t>(skip));
            if (piece.empty()) return true;
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (md5_current) progress.md5.update(piece);
            end += piece.size();
            return static_cast<bool>(out);
        });
        out.flush();
        if (!out) throw std::runtime_error("cannot store upload " + upload_id);
    }
    const bool arrived = body.received() == length;

    // `end` is what was written, `kept` what the session will admit to. They differ when an
    // incomplete chunk is rounded down or a fault limits what is stored.
    std::uint64_t kept = end;
    const bool completes = arrived && final_chunk && !(fault && fault->store_at_most && *fault->store_at_most < length);
    if (!completes) {
        // If 600000 bytes arrived in a new session, 524288 are kept and the client must send the
        // rest again. The max() keeps bytes already confirmed from being taken back.
        if (settings.round_down_chunks) kept = std::max(stored, round_down(end));
        // The limit counts from the chunk's start: a chunk at 262144 with a limit of 1000 keeps at
        // most 263144 bytes in total.
        if (fault && fault->store_at_most) kept = std::max(stored, std::min(kept, first + *fault->store_at_most));
    }
    // The file is cut to match the count, and the digest is redone from the snapshot over just the
    // new bytes that stay.
    if (kept < end) {
        fs::resize_file(path, kept);
        if (md5_current) {
            progress.md5 = snapshot;
            hash_file_range(progress.md5, path, stored, kept - stored);
        }
    }
    if (md5_current) progress.hashed = kept;
    store_.change([&](DriveState& state) {
        const auto found = state.uploads.find(upload_id);
        if (found == state.uploads.end()) return;  // expired and dropped meanwhile
        found->second.stored = kept;
        if (known_total) found->second.declared_total = known_total;
    });
    // The local copy is brought in line as well, because finish() takes the size from it and not
    // from the store.
    session->stored = kept;
    session->declared_total = known_total;

    if (completes) {
        finish(context, settings, *session, progress, fault, res);
        claim.finished = true;
        return;
    }
    // A body that broke off gets no answer here, yet what was kept of it is recorded above, so the
    // client can resume from there.
    if (!body.broken()) answer_incomplete(request, upload_id, kept, res);
}

// Settles the digest, checks the quota and commits, in that order. A quota refusal leaves the
// session unfinished with its bytes still staged, so a later status query comes here again.
void UploadService::finish(const ApiContext& context, const UploadSettings& settings, const UploadRecord& session,
                           Progress& progress, const DriveFault* fault, httplib::Response& res) {
    const fs::path path = store_.upload_path(session.id);
    std::uint64_t size = session.stored;
    if (fault && fault->corrupt_stored_copy) {
        // The copy Drive keeps is not what was sent: its last byte differs (an empty file
        // gains one).
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        char last = 0;
        if (size > 0) {
            file.seekg(static_cast<std::streamoff>(size - 1));
            file.get(last);
            // Reading moved the position past the last byte, so it is set back for the write to
            // replace that byte instead of adding one.
            file.seekp(static_cast<std::streamoff>(size - 1));
        } else {
            size = 1;
        }
        // Inverting all bits gives a different byte whatever the old one was.
        file.put(static_cast<char>(~last));
        // No real size equals this value, so the digest is taken from the file again and the
        // reported MD5 is that of the altered copy.
        progress.hashed = std::numeric_limits<std::uint64_t>::max();
    }
    std::string md5;
    if (progress.hashed == size) {
        Md5 running = progress.md5;  // hex() ends a digest; the session's must outlive a refusal below
        md5 = running.hex();
    } else {
        Md5 fresh;  // after a restart, or a changed copy
        hash_file_range(fresh, path, 0, size);
        md5 = fresh.hex();
    }
    check_quota(settings, size);

    const RecordedRequest opened = initiation(session);
    const ArrivedContent content{session.target_file_id, session.metadata, opened, session.content_type, path, size, md5};
    // Creating the file and marking the session finished happen in one change, so no other request
    // can see one without the other. The session record stays, which lets receive() answer repeats
    // until it expires.
    const Json answer = store_.change([&](DriveState& state) {
        const std::string file_id = commit_content(store_, state, content);
        if (const auto found = state.uploads.find(session.id); found != state.uploads.end()) {
            found->second.finished_file_id = file_id;
            found->second.stored = size;
        }
        return file_answer(state, *state.find(file_id), session.params.value("fields", DEFAULT_FIELDS), context);
    });
    res.status = 200;
    res.set_content(answer.dump(1), "application/json; charset=UTF-8");
}

// Does in one request what open(), receive() and finish() do in several, with the whole body
// already in memory. There is no session, so nothing can be resumed.
void UploadService::multipart(const ApiContext& context, const UploadSettings& settings,
                              const RecordedRequest& request, const std::string& target_file_id,
                              httplib::Response& res) {
    const std::string fields = request.has("fields") ? request.value("fields") : DEFAULT_FIELDS;
    check_fields(fields, file_schema());
    const MultipartUpload upload =
        parse_multipart_upload(request.header("Content-Type").value_or(""), request.body);
    const Json metadata = files_api::body_json(upload.metadata);
    if (!metadata.is_object()) throw bad_request("Invalid request body.");
    store_.read([&](const DriveState& state) { check_target(state, metadata, request, target_file_id); });
    check_quota(settings, upload.media.size());

    // Through the uploads folder, so the content reaches its place as a resumable one does.
    const fs::path path = store_.upload_path(new_upload_id());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(upload.media.data(), static_cast<std::streamsize>(upload.media.size()));
        // Flushed before the rename, so that a failed write shows up here and not as a short file
        // in the store.
        if (!out.flush()) throw std::runtime_error("cannot store a multipart upload");
    }
    const ArrivedContent content{target_file_id, metadata, request, upload.media_type, path, upload.media.size(),
                                 md5_hex(upload.media)};
    // No session owns the staged file, so a refusal during the commit has to delete it here. If it
    // was already renamed there is nothing to remove, and the original exception goes on either
    // way.
    try {
        const Json answer = store_.change([&](DriveState& state) {
            return file_answer(state, *state.find(commit_content(store_, state, content)), fields, context);
        });
        res.status = 200;
        res.set_content(answer.dump(1), "application/json; charset=UTF-8");
    } catch (...) {
        std::error_code ignored;
        fs::remove(path, ignored);
        throw;
    }
}

void UploadService::expire_all() {
    store_.change([](DriveState& state) {
        // With the lowest possible start time, any ordinary lifetime is exceeded. The records stay
        // until the next open() drops them; until then receive() answers them as expired.
        for (auto& [id, upload] : state.uploads) upload.created_at = std::numeric_limits<double>::lowest();
    });
}

// Returns copies in id order, taken under the store's lock. Finished and expired sessions are
// listed too, as long as their records remain.
std::vector<UploadSessionInfo> UploadService::sessions() const {
    return store_.read([](const DriveState& state) {
        std::vector<UploadSessionInfo> out;
        for (const auto& [id, upload] : state.uploads) {
            out.push_back({id, upload.target_file_id, upload.stored, upload.declared_total, upload.finished_file_id});
        }
        return out;
    });
}

}  // namespace carrowen::fakes
