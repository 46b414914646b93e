// One binary file: large ranges into "<path>.part", resumed from what is on disk, hashed
// on the way (on the verifier's own thread, beside the writing), moved onto the final name
// only once complete and verified.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/errors.h"
#include "core/http/http_client.h"
#include "core/transfer/verifier_thread.h"
#include "core/transfer/response_summary.h"
#include "core/transfer/transfer_text.h"
#include "download_engine/download_engine.h"
#include "download_engine/download_errors.h"
#include "download_engine/part_file.h"
#include "download_engine/range_size.h"
#include "base/path_text.h"

namespace carrowen::download {

namespace fs = std::filesystem;

namespace {

// Drive's limit answers (403 rateLimitExceeded, userRateLimitExceeded) pass like a 429; the
// reason's case differs between them.
bool rate_limit_answer(const std::string& body) {
    std::string lowered(body);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find("ratelimitexceeded") != std::string::npos;
}

// Thrown from the body sink to stop reading on a pause or a cancel.
struct StopReading {};

// Received bytes are gathered into blocks of this size, each written with one call and
// then handed whole to the verifier's thread.
constexpr std::size_t WRITE_BLOCK_BYTES = 1024 * 1024;
// Without verification, a received piece at least this big is written as it comes.
constexpr std::size_t DIRECT_WRITE_BYTES = 64 * 1024;
// ... or sooner on a slow connection, so the ".part" file keeps up with what arrived.
constexpr double WRITE_INTERVAL = 0.25;

std::string seconds_text(double seconds, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool DownloadEngine::fetch_file(PlanEntry& entry) {
    fs::create_directories(entry.path.parent_path());
    const std::string key = path_text(entry.path);
    const std::int64_t size = entry.size;
    if (size == 0) {
        open_file(ports_.files, entry.path, false)->close();
        return true;
    }

    fs::path part = entry.path;
    part += ".part";
    std::int64_t offset = 0;
    std::error_code error;
    if (fs::exists(part, error)) {
        const auto length = static_cast<std::int64_t>(fs::file_size(part));
        if (length > 0 && length < size) {
            offset = length;
            add_bytes(length, false);
            file_done_bytes(key, length);
            log("Resuming " + entry.name + " from " + core::format_bytes(static_cast<double>(length)));
        } else {
            fs::remove(part);
        }
    }

    auto& transfer = ports_.drive.transfer();
    const std::int64_t range = range_size(size);
    std::optional<core::VerifierThread> verifier;
    const auto new_verifier = [&] {
        if (state_.verify && entry.md5) verifier.emplace(part, static_cast<std::uint64_t>(size), "download-md5");
    };
    new_verifier();
    int failures = 0;
    bool renewed = false;  // the token was renewed once since the last range that worked

    const auto file = open_file(ports_.files, part, offset > 0);
    // Bytes received and not yet written; they end at `offset`.
    std::shared_ptr<std::vector<char>> pending;
    double written_at = clock::now();
    const auto new_block = [&] {
        pending = verifier ? verifier->block(WRITE_BLOCK_BYTES) : std::make_shared<std::vector<char>>();
        pending->clear();
        pending->reserve(WRITE_BLOCK_BYTES);
    };
    const auto write_pending = [&] {
        written_at = clock::now();
        if (!pending || pending->empty()) return;
        file->write(std::string_view(pending->data(), pending->size()));
        if (verifier) {
            verifier->feed(static_cast<std::uint64_t>(offset) - pending->size(), pending);
            new_block();
        } else {
            pending->clear();
        }
    };
    new_block();
    while (offset < size) {
        if (!wait_if_paused()) return false;
        const std::int64_t start = offset;
        const std::int64_t end = std::min(offset + range, size) - 1;
        const std::string span = std::to_string(start) + "-" + std::to_string(end);
        const double began = clock::now();
        std::int64_t received = 0;
        std::optional<std::string> failure;  // a retryable failure: "<kind>: <text>"
        std::string failure_text;

        const auto on_head = [&](long status) {
            log_.debug(entry.name + ": range " + span + " -> HTTP " + std::to_string(status) + ", first byte after " +
                       seconds_text(clock::now() - began, 2) + "s");
            if (status == 200 && offset > 0) {
                log_.warning(entry.name + ": server ignored the Range header, restarting the file from 0");
                file->truncate();
                pending->clear();  // written at the end of every range, so nothing is lost
                new_verifier();
                new_block();
                add_bytes(-offset, false);
                offset = 0;
                file_done_bytes(key, 0);
            }
        };
        const auto sink = [&](std::string_view piece) {
            if (state_.cancelled || state_.paused) throw StopReading{};
            if (piece.empty()) return;
            if (offset + static_cast<std::int64_t>(piece.size()) > size)
                throw DriveRefused("Drive sent more than the file's " + std::to_string(size) + " bytes");
            if (!verifier && pending->empty() && piece.size() >= DIRECT_WRITE_BYTES) {
                // Nobody else needs the bytes and the piece is big enough on its own:
                // written from the receive buffer without gathering it first.
                file->write(piece);
                offset += static_cast<std::int64_t>(piece.size());
                written_at = clock::now();
            } else {
                if (pending->size() + piece.size() > WRITE_BLOCK_BYTES) write_pending();
                pending->insert(pending->end(), piece.begin(), piece.end());
                offset += static_cast<std::int64_t>(piece.size());
                if (clock::now() - written_at >= WRITE_INTERVAL) write_pending();
            }
            received += static_cast<std::int64_t>(piece.size());
            add_bytes(static_cast<std::int64_t>(piece.size()));
            file_done_bytes(key, offset);
            emit_progress();
        };

        const std::string token = ports_.drive.current_token();
        try {
            transfer.download(entry.id, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(end), sink,
                              stop_token(), on_head);
        } catch (const StopReading&) {
        } catch (const core::http::RequestCancelled&) {
        } catch (const core::drive::DriveHttpError& refused) {
            // An expired token: renewed once and the same range sent again, as a refused
            // token is not the file's fault.
            if (refused.status() == 401 && !renewed && ports_.drive.renew_after_rejection(token)) {
                log_.info(entry.name + ": range " + span + " refused the token; renewed it, sending again");
                renewed = true;
                continue;
            }
            const std::string head = refused.body().substr(0, 300);
            core::http::HttpResponse response{refused.status(), {}, refused.body(), false};
            if (retryable_status(refused.status()) || rate_limit_answer(refused.body())) {
                log_.warning(entry.name + ": range " + span + " " + core::response_summary(&response));
                failure = "Retryable";
                failure_text = "HTTP " + std::to_string(refused.status());
            } else {
                log_.error(entry.name + ": range " + span + " rejected: " + core::response_summary(&response, 1000));
                std::string reason = "HTTP " + std::to_string(refused.status());
                if (head.find("downloadQuotaExceeded") != std::string::npos)
                    reason = "Google has paused downloads of this file for 24 hours (too many downloads)";
                else if (head.find("cannotDownloadFile") != std::string::npos ||
                         head.find("fileNotDownloadable") != std::string::npos)
                    reason = "The owner has turned off downloading for this file";
                log(entry.name + ": " + reason, "warning");
                throw DriveRefused(reason + ": " + head);
            }
        } catch (const core::http::TransportError& broken) {
            failure = broken.kind();
            failure_text = broken.what();
        }
        write_pending();  // what arrived stays, whatever ended the range

        const double took = clock::now() - began;
        if (!failure || received > 0)
            log_.info(entry.name + ": range " + std::to_string(start) + "-" + std::to_string(end) + " got " +
                      core::format_bytes(static_cast<double>(received)) + " in " + seconds_text(took, 1) + "s (" +
                      core::mbps_text(static_cast<double>(received), took) + ")" + (state_.paused ? " - paused" : "") +
                      (state_.cancelled ? " - cancelled" : ""));
        if (state_.cancelled) return false;
        if (!failure && received == 0 && !state_.paused) {
            failure = "Retryable";
            failure_text = "Empty response";
        }
        if (!failure) {
            failures = 0;
            renewed = false;
            continue;
        }
        ++failures;
        log_.warning(entry.name + ": range from " + std::to_string(start) + " failed after " + seconds_text(took, 1) +
                     "s with " + core::format_bytes(static_cast<double>(received)) + " received: " + *failure + ": " +
                     failure_text + " (failure " + std::to_string(failures) + "/" + std::to_string(MAX_RETRIES) + ")");
        if (failures > MAX_RETRIES) {
            log("Giving up on " + entry.name + " after " + std::to_string(MAX_RETRIES) + " retries (" + failure_text + ")",
                "error");
            return false;
        }
        const int wait = std::min(1 << failures, 60);
        log("Connection problem on " + entry.name + " (" + failure_text + "), retrying in " + std::to_string(wait) +
                "s...",
            "warning");
        if (!sleep_cancellable(wait)) return false;
    }
    file->close();

    if (verifier) {
        file_event(key, "verifying");
        const bool same = verifier->finish() == lower(*entry.md5);
        entry.verified = same;
        if (same) {
            log_.info(entry.name + ": verified - identical to Google Drive's copy (MD5)");
        } else {
            log_.error(entry.name + ": MISMATCH with Google Drive's copy (MD5)");
            fs::remove(part);
            return false;
        }
    }
    fs::rename(part, entry.path);
    return true;
}

}  // namespace carrowen::download
