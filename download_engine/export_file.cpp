// A Workspace document, exported whole by Drive into its Office or PNG format.

#include <optional>

#include "core/http/http_client.h"
#include "download_engine/download_run.h"
#include "download_engine/part_file.h"
#include "download_engine/range_size.h"

namespace carrowen::download {

namespace fs = std::filesystem;

namespace {

struct StopExport {};

}  // namespace

bool DownloadRun::export_file(PlanEntry& entry) {
    fs::create_directories(entry.path.parent_path());
    fs::path part = entry.path;
    part += ".part";
    auto& transfer = ports_.drive.transfer();
    bool renewed = false;
    for (int attempt = 1; attempt <= EXPORT_ATTEMPTS; ++attempt) {
        if (!job_.wait_if_paused()) return false;
        const std::string token = ports_.drive.current_token();
        const double backoff = attempt == 1 ? 2.0 : 4.0;
        std::unique_ptr<WritableFile> file;
        try {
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
            fs::rename(part, entry.path);
            return true;
        } catch (const StopExport&) {
            return false;
        } catch (const core::http::RequestCancelled&) {
            return false;
        } catch (const core::drive::DriveHttpError& refused) {
            // A refused token is renewed once and the export sent again, not counted as an attempt.
            if (refused.status() == 401 && !renewed && ports_.drive.renew_after_rejection(token)) {
                renewed = true;
                --attempt;
                continue;
            }
            const std::string head = refused.body().substr(0, 300);
            if (retryable_status(refused.status()) && attempt < EXPORT_ATTEMPTS) {
                if (!job_.sleep(backoff)) return false;
                continue;
            }
            if (head.find("exportSizeLimitExceeded") != std::string::npos)
                job_.log(entry.name + " is too large for Google to export (10 MB limit)", "warning");
            else
                job_.log("Could not export " + entry.name + " (HTTP " + std::to_string(refused.status()) + ")", "warning");
            return false;
        } catch (const core::http::TransportError& broken) {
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
