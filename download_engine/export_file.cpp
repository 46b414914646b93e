// A Workspace document, exported whole by Drive into its Office or PNG format.

#include <optional>
#include <variant>

#include "core/drive/drive_error_decision.h"
#include "core/drive/retry_policy.h"
#include "core/http/http_client.h"
#include "download_engine/download_run.h"
#include "download_engine/drive_time.h"
#include "core/stores/file_replace.h"
#include "download_engine/part_file.h"
#include "download_engine/part_owner.h"
#include "download_engine/range_size.h"

namespace carrowen::download {

namespace fs = std::filesystem;

namespace {

// Thrown from the body callback to break off the transfer, and caught in export_file, where it
// means a cancel and not a failure.
struct StopExport {};

}  // namespace

bool DownloadRun::export_file(PlanEntry& entry) {
    fs::create_directories(entry.path.parent_path());
    const fs::path part = part_path(entry.path);
    auto& transfer = ports_.drive.transfer();
    bool renewed = false;
    for (int attempt = 1; attempt <= EXPORT_ATTEMPTS; ++attempt) {
        if (!job_.wait_if_paused()) return false;
        std::string token;
        const double backoff = core::drive::backoff_delay_seconds(core::drive::EXPORT_BACKOFF, attempt);
        std::unique_ptr<WritableFile> file;
        try {
            // Inside: renewing an expired token is a request too, and may meet the outage.
            token = ports_.drive.current_token();
            transfer.export_file(
                entry.id, entry.export_format->mime_type,
                [&](std::string_view piece) {
                    // A pause lets a streaming export finish; only a cancel stops it.
                    if (job_.is_cancelled()) throw StopExport{};
                    if (!file) file = open_file(ports_.files, part, false);
                    file->write(piece);
                },
                job_.stop_token());
            if (job_.is_cancelled()) return false;
            if (!file) file = open_file(ports_.files, part, false);
            file->close();
            if (const std::error_code error = core::replace_file(part, entry.path, core::WriteMode::durable))
                throw std::system_error(error, "Could not put " + entry.name + " in place");
            keep_drive_time(entry.path, entry.modified_time);
            return true;
        } catch (const StopExport&) {
            return false;
        } catch (const core::http::RequestCancelled&) {
            return false;
        } catch (const core::drive::DriveHttpError& refused) {
            namespace drive = core::drive;
            const drive::DriveAnswer answer = drive::answer_of(refused);
            const drive::DriveErrorDecision decision =
                drive::decide_drive_error(answer, {drive::DriveRequest::Export, {}});
            // A Drive that answers nothing but 5xx is waited out like a network that is gone.
            if (drive::is_server_trouble(refused.status())) {
                const core::NetworkState drive_state = job_.wait_for_network();
                if (drive_state == core::NetworkState::Stopped) return false;
                if (drive_state == core::NetworkState::Restored) {
                    --attempt;
                    continue;
                }
            }
            // A refused token is renewed once and the export sent again, not counted as an attempt.
            if (std::holds_alternative<drive::RenewToken>(decision) && !renewed &&
                ports_.drive.renew_after_rejection(token)) {
                renewed = true;
                --attempt;
                continue;
            }
            if (drive::worth_trying_again(decision) && attempt < EXPORT_ATTEMPTS) {
                if (!job_.sleep(backoff)) return false;
                continue;
            }
            const std::string reason = drive::refusal_reason(answer, drive::DriveRequest::Export);
            if (reason == drive::EXPORT_TOO_LARGE_TEXT)
                job_.log(entry.name + " is " + reason, "warning");
            else
                job_.log("Could not export " + entry.name + " (" + reason + ")", "warning");
            return false;
        } catch (const core::http::TransportError& broken) {
            // A network that is gone is waited out by the whole job and uses up no attempt.
            const core::NetworkState network = job_.wait_for_network();
            if (network == core::NetworkState::Stopped) return false;
            if (network == core::NetworkState::Restored) {
                --attempt;
                continue;
            }
            if (attempt == EXPORT_ATTEMPTS) {
                job_.log("Could not export " + entry.name + ": " + broken.what(), "warning");
                return false;
            }
            if (!job_.sleep(backoff)) return false;
        }
    }
    return false;
}

}  // namespace carrowen::download
