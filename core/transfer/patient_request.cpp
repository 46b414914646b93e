#include "core/transfer/patient_request.h"

#include <variant>

#include "core/drive/drive_error_decision.h"
#include "core/drive/retry_policy.h"
#include "core/http/http_client.h"
#include "core/transfer/response_summary.h"
#include "core/transfer/transfer_job.h"

namespace carrowen::core {

namespace {

bool passing(const drive::DriveHttpError& refused) {
    std::optional<std::string_view> retry_after;
    if (refused.retry_after()) retry_after = *refused.retry_after();
    const auto decision = drive::decide_drive_error({refused.status(), refused.body(), retry_after},
                                                    {drive::DriveRequest::Range, {}});
    return drive::worth_trying_again(decision);
}

}  // namespace

Json ask_patiently(TransferJob& job, const NetworkWait::Probe& probe, const std::function<Json()>& request) {
    for (int failures = 1;; ++failures) {
        try {
            return request();
        } catch (const http::TransportError& broken) {
            const NetworkState network = job.wait_for_network(probe);
            if (network == NetworkState::Stopped) return Json::object();
            if (network == NetworkState::Restored) {
                --failures;
                continue;
            }
            if (!drive::may_retry(drive::RANGE_BACKOFF, failures)) throw;
            job.program_log().warning(std::string("Drive request failed (") + broken.what() + "), trying again");
        } catch (const drive::DriveHttpError& refused) {
            if (!passing(refused) || !drive::may_retry(drive::RANGE_BACKOFF, failures)) throw;
            job.program_log().warning("Drive request answered " + error_summary(refused) + ", trying again");
        }
        if (!job.sleep(drive::backoff_delay_seconds(drive::RANGE_BACKOFF, failures))) return Json::object();
    }
}

}  // namespace carrowen::core
