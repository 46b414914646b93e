/*
 * Turns the byte counts and hold states of an upload and a download into one window title,
 * progress mode and fraction. It keeps no state, so each call depends on its two meters alone. The
 * wording of the title is settled first, then the bytes of the active jobs are summed. The sum
 * becomes a percentage only when each active job knows its total.
 */
#include "app/shell/window_progress.h"

#include <algorithm>
#include <cmath>

#include "app_config/app_config.h"

namespace carrowen::app {
namespace {

// Waiting is tested first, so it wins when both flags are set.
std::string verb(const TransferMeter& meter, bool upload) {
    if (meter.waiting) return upload ? "Upload waiting for Drive" : "Download waiting for Drive";
    if (meter.paused) return upload ? "Upload paused" : "Download paused";
    return upload ? "Uploading" : "Downloading";
}

// Floors, so that 100 % shows only once every byte is there.
std::string percent_text(double fraction) {
    return std::to_string(static_cast<int>(std::floor(fraction * 100))) + "%";
}

}  // namespace

WindowProgress window_progress(const TransferMeter& upload, const TransferMeter& download) {
    const std::string name = app_config::APP_NAME;
    WindowProgress result{name, ProgressMode::none, 0};
    if (!upload.active && !download.active) return result;

    const bool both = upload.active && download.active;
    const TransferMeter& only = upload.active ? upload : download;
    std::string label = both ? std::string("Transferring") : verb(only, upload.active);

    std::int64_t done = 0;
    std::int64_t total = 0;
    bool counting = false;
    for (const TransferMeter* meter : {&upload, &download}) {
        if (!meter->active) continue;
        // One unknown total is enough to withhold the percentage, since the sum would lack that
        // job's bytes.
        if (meter->bytes_total <= 0) counting = true;
        done += std::max<std::int64_t>(meter->bytes_done, 0);
        total += std::max<std::int64_t>(meter->bytes_total, 0);
    }
    // An inactive job counts as held, so a lone paused job gives true, while a running job beside
    // a paused one gives false.
    const bool all_held = (!upload.active || upload.paused || upload.waiting) &&
                          (!download.active || download.paused || download.waiting);
    if (both && all_held) label = "Transfers paused";

    if (counting || total <= 0) {
        result.mode = all_held ? ProgressMode::paused : ProgressMode::indeterminate;
        result.title = label + " - " + name;
        return result;
    }
    // Upload 50 of 100 and download 50 of 300 give 100 / 400 = 0.25, shown as "25%". The clamp
    // stops at 1 if more bytes are done than announced.
    result.fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    result.mode = all_held ? ProgressMode::paused : ProgressMode::normal;
    result.title = label + " " + percent_text(result.fraction) + " - " + name;
    return result;
}

}  // namespace carrowen::app
