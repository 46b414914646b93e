#include "download_engine/fetch_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <variant>

#include "base/clock.h"
#include "base/path_text.h"
#include "core/drive/drive_error_decision.h"
#include "core/drive/retry_policy.h"
#include "core/http/http_client.h"
#include "core/transfer/response_summary.h"
#include "core/transfer/transfer_text.h"
#include "download_engine/download_errors.h"
#include "download_engine/drive_time.h"
#include "core/stores/file_replace.h"
#include "download_engine/part_file.h"
#include "download_engine/part_owner.h"
#include "download_engine/range_size.h"

namespace carrowen::download {

namespace fs = std::filesystem;

namespace {

// The MD5 of no bytes at all.
constexpr std::string_view EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

// Thrown from the body sink to stop reading on a pause or a cancel.
struct StopReading {};

// Received bytes are gathered into blocks of this size, each written with one call and
// then handed whole to the verifier's thread.
constexpr std::size_t WRITE_BLOCK_BYTES = 1024 * 1024;
// Without verification, a received piece at least this big is written as it comes.
constexpr std::size_t DIRECT_WRITE_BYTES = 64 * 1024;
// ... or sooner on a slow connection, so the ".part" file keeps up with what arrived.
constexpr double WRITE_INTERVAL = 0.25;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

PartFetch::PartFetch(core::TransferJob& job, const DownloadPorts& ports, PlanEntry& entry, bool verify)
    : job_(job),
      ports_(ports),
      log_(job.program_log()),
      entry_(entry),
      key_(path_text(entry.path)),
      size_(entry.size),
      verify_(verify) {
    part_ = part_path(entry.path);
}

bool PartFetch::run() {
    fs::create_directories(entry_.path.parent_path());
    if (size_ == 0) {
        open_file(ports_.files, entry_.path, false)->close();
        keep_drive_time(entry_.path, entry_.modified_time);
        // Nothing to fetch, and Drive's checksum says so: as verified as an upload of it.
        if (verify_ && entry_.md5) {
            entry_.verified = lower(*entry_.md5) == EMPTY_MD5;
            entry_.local_md5 = EMPTY_MD5;
        }
        return true;
    }
    resume_from_part();
    start_verifier();
    owner_noted_ = offset_ > 0;
    file_ = open_file(ports_.files, part_, offset_ > 0);
    written_at_ = clock::now();
    new_block();
    const std::int64_t range_bytes = range_size(size_);
    while (offset_ < size_) {
        if (!job_.wait_if_paused()) return false;
        Range range;
        range.start = offset_;
        range.end = std::min(offset_ + range_bytes, size_) - 1;
        range.began = clock::now();
        std::optional<Failure> failure = fetch_range(range);
        if (failure && failure->kind.empty()) continue;  // the same range again, token renewed
        log_range(range, failure.has_value());
        if (job_.is_cancelled()) return false;
        if (!failure && range.received == 0 && !job_.is_paused()) failure = Failure{"Retryable", "Empty response"};
        if (!failure) {
            failures_ = 0;
            renewed_ = false;
            continue;
        }
        if (!wait_before_retry(range, *failure)) return false;
    }
    file_->close();
    return verify_and_place();
}

void PartFetch::resume_from_part() {
    std::error_code error;
    if (!fs::exists(part_, error)) return;
    const auto length = static_cast<std::int64_t>(fs::file_size(part_));
    // A part of unknown origin is taken up only where the checksum will judge the result.
    const PartOwnership owner = part_ownership(part_, entry_);
    if (owner == PartOwnership::Other || (owner == PartOwnership::Unknown && !(verify_ && entry_.md5))) {
        log_.info(entry_.name + ": the partial file on disk is not of this Drive file as it is now - starting again");
        fs::remove(part_);
        forget_owner(part_);
        return;
    }
    if (length > 0 && length < size_) {
        offset_ = length;
        job_.add_bytes(length, false);
        job_.set_active_done(key_, length);
        job_.log("Resuming " + entry_.name + " from " + core::format_bytes(static_cast<double>(length)));
    } else {
        fs::remove(part_);
    }
}

void PartFetch::start_verifier() {
    if (verify_ && entry_.md5) verifier_.emplace(part_, static_cast<std::uint64_t>(size_), "download-md5");
}

void PartFetch::new_block() {
    pending_ = verifier_ ? verifier_->block(WRITE_BLOCK_BYTES) : std::make_shared<std::vector<char>>();
    pending_->clear();
    pending_->reserve(WRITE_BLOCK_BYTES);
}

void PartFetch::write_pending() {
    written_at_ = clock::now();
    if (!pending_ || pending_->empty()) return;
    write(std::string_view(pending_->data(), pending_->size()));
    if (verifier_) {
        verifier_->feed(static_cast<std::uint64_t>(offset_) - pending_->size(), pending_);
        new_block();
    } else {
        pending_->clear();
    }
}

void PartFetch::write(std::string_view bytes) {
    if (!owner_noted_) {
        owner_noted_ = true;
        if (!record_owner(part_, entry_)) log_.warning(entry_.name + ": could not note which file the partial file is of");
    }
    file_->write(bytes);
}

void PartFetch::on_head(long status, const Range& range) {
    log_.debug(entry_.name + ": range " + std::to_string(range.start) + "-" + std::to_string(range.end) +
               " -> HTTP " + std::to_string(status) + ", first byte after " +
               core::fixed_text(clock::now() - range.began, 2) + "s");
    if (status != 200 || offset_ == 0) return;
    log_.warning(entry_.name + ": server ignored the Range header, restarting the file from 0");
    file_->truncate();
    pending_->clear();  // written at the end of every range, so nothing is lost
    verifier_.reset();
    start_verifier();
    new_block();
    job_.add_bytes(-offset_, false);
    offset_ = 0;
    job_.set_active_done(key_, 0);
}

void PartFetch::on_piece(std::string_view piece, Range& range) {
    if (job_.is_cancelled() || job_.is_paused()) throw StopReading{};
    if (piece.empty()) return;
    if (offset_ + static_cast<std::int64_t>(piece.size()) > size_)
        throw DriveRefused("Drive sent more than the file's " + std::to_string(size_) + " bytes");
    if (!verifier_ && pending_->empty() && piece.size() >= DIRECT_WRITE_BYTES) {
        // Nobody else needs the bytes and the piece is big enough on its own: written from
        // the receive buffer without gathering it first.
        write(piece);
        offset_ += static_cast<std::int64_t>(piece.size());
        written_at_ = clock::now();
    } else {
        if (pending_->size() + piece.size() > WRITE_BLOCK_BYTES) write_pending();
        pending_->insert(pending_->end(), piece.begin(), piece.end());
        offset_ += static_cast<std::int64_t>(piece.size());
        if (clock::now() - written_at_ >= WRITE_INTERVAL) write_pending();
    }
    range.received += static_cast<std::int64_t>(piece.size());
    job_.add_bytes(static_cast<std::int64_t>(piece.size()));
    job_.set_active_done(key_, offset_);
    job_.emit_progress();
    // Held back here, the next piece is not read: the limit slows the transfer itself.
    job_.pass_bytes(static_cast<std::int64_t>(piece.size()));
}

std::optional<PartFetch::Failure> PartFetch::fetch_range(Range& range) {
    std::optional<Failure> failure;
    std::string token;
    try {
        // Inside: renewing an expired token is a request too, and may meet the outage.
        token = ports_.drive.current_token();
        ports_.drive.transfer().download(
            entry_.id, static_cast<std::uint64_t>(offset_), static_cast<std::uint64_t>(range.end),
            [&](std::string_view piece) { on_piece(piece, range); }, job_.stop_token(),
            [&](long status) { on_head(status, range); });
    } catch (const StopReading&) {
    } catch (const core::http::RequestCancelled&) {
    } catch (const core::drive::DriveHttpError& refused) {
        if (answer_refusal(refused, token, range, failure)) {
            log_.info(entry_.name + ": range " + std::to_string(range.start) + "-" + std::to_string(range.end) +
                      " refused the token; renewed it, sending again");
            return Failure{};
        }
    } catch (const core::http::TransportError& broken) {
        failure = Failure{broken.kind(), broken.what(), true};
    }
    write_pending();  // what arrived stays, whatever ended the range
    return failure;
}

bool PartFetch::answer_refusal(const core::drive::DriveHttpError& refused, const std::string& token,
                               const Range& range, std::optional<Failure>& failure) {
    namespace drive = core::drive;
    const drive::DriveAnswer answer = drive::answer_of(refused);
    const drive::DriveErrorDecision decision = drive::decide_drive_error(answer, {drive::DriveRequest::Range, {}});
    // An expired token: renewed once and the same range sent again, as a refused token is
    // not the file's fault.
    if (std::holds_alternative<drive::RenewToken>(decision) && !renewed_ &&
        ports_.drive.renew_after_rejection(token)) {
        renewed_ = true;
        return true;
    }
    const std::string span = std::to_string(range.start) + "-" + std::to_string(range.end);
    core::http::HttpResponse response{refused.status(), {}, refused.body(), false};
    // A download never waits a day for one file: only a passing limit is tried again.
    if (drive::worth_trying_again(decision)) {
        log_.warning(entry_.name + ": range " + span + " " + core::response_summary(&response));
        failure = Failure{"Retryable", "HTTP " + std::to_string(refused.status()), drive::is_server_trouble(refused.status())};
        return false;
    }
    log_.error(entry_.name + ": range " + span + " rejected: " + core::response_summary(&response, 1000));
    const std::string reason = drive::refusal_reason(answer, drive::DriveRequest::Range);
    job_.log(entry_.name + ": " + reason, "warning");
    throw DriveRefused(reason + ": " + refused.body().substr(0, 300));
}

void PartFetch::log_range(const Range& range, bool failed) const {
    if (failed && range.received == 0) return;
    const double took = clock::now() - range.began;
    log_.info(entry_.name + ": range " + std::to_string(range.start) + "-" + std::to_string(range.end) + " got " +
              core::format_bytes(static_cast<double>(range.received)) + " in " + core::fixed_text(took, 1) + "s (" +
              core::mbps_text(static_cast<double>(range.received), took) + ")" +
              (job_.is_paused() ? " - paused" : "") + (job_.is_cancelled() ? " - cancelled" : ""));
}

bool PartFetch::wait_before_retry(const Range& range, const Failure& failure) {
    if (range.received > 0) failures_ = 0;
    if (failure.outage) {
        const core::NetworkState network = job_.wait_for_network();
        if (network == core::NetworkState::Stopped) return false;
        if (network == core::NetworkState::Restored) return true;
    }
    ++failures_;
    const double took = clock::now() - range.began;
    log_.warning(entry_.name + ": range from " + std::to_string(range.start) + " failed after " +
                 core::fixed_text(took, 1) + "s with " + core::format_bytes(static_cast<double>(range.received)) +
                 " received: " + failure.kind + ": " + failure.text + " (failure " + std::to_string(failures_) + "/" +
                 std::to_string(MAX_RETRIES) + ")");
    if (failures_ > MAX_RETRIES) {
        job_.log("Giving up on " + entry_.name + " after " + std::to_string(MAX_RETRIES) + " retries (" +
                     failure.text + ")",
                 "error");
        return false;
    }
    const auto wait = static_cast<int>(core::drive::backoff_delay_seconds(core::drive::RANGE_BACKOFF, failures_));
    job_.log("Connection problem on " + entry_.name + " (" + failure.text + "), retrying in " + std::to_string(wait) +
                 "s...",
             "warning");
    return job_.sleep(wait);
}

bool PartFetch::verify_and_place() {
    if (verifier_) {
        job_.file_event(key_, "verifying");
        entry_.local_md5 = verifier_->finish();
        const bool same = *entry_.local_md5 == lower(*entry_.md5);
        entry_.verified = same;
        if (same) {
            log_.info(entry_.name + ": verified - identical to Google Drive's copy (MD5)");
        } else {
            log_.error(entry_.name + ": MISMATCH with Google Drive's copy (MD5)");
            fs::remove(part_);
            forget_owner(part_);
            return false;
        }
    }
    // On the disk before it counts as done: a power cut leaves the part or the file.
    if (const std::error_code error = core::replace_file(part_, entry_.path, core::WriteMode::durable))
        throw std::system_error(error, "Could not put " + entry_.name + " in place");
    keep_drive_time(entry_.path, entry_.modified_time);
    forget_owner(part_);
    return true;
}

}  // namespace carrowen::download
