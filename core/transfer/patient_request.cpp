/*
 * Repeats a request until it answers, the job stops or its tries run out. Transport errors and
 * server trouble first go to the job's shared network wait, whose outcome decides whether the
 * failure counts.
 */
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
    return drive::worth_trying_again(drive::decide_drive_error(refused, {drive::DriveRequest::Range, {}}));
}

}  // namespace

Json ask_patiently(TransferJob& job, const std::function<Json()>& request) {
    for (int failures = 1;; ++failures) {
        try {
            return request();
        } catch (const http::TransportError& broken) {
            const NetworkState network = job.wait_for_network();
            if (network == NetworkState::Stopped) return Json::object();
            if (network == NetworkState::Restored) {
                // Cancels the loop's own increment, so an outage uses up no try; continue also
                // skips the backoff, as the wait was pause enough.
                --failures;
                continue;
            }
            // Drive was reachable, so the failure is this request's own and counts against its
            // tries.
            if (!drive::may_retry(drive::RANGE_BACKOFF, failures)) throw;
            job.program_log().warning(std::string("Drive request failed (") + broken.what() + "), trying again");
        } catch (const drive::DriveHttpError& refused) {
            if (drive::is_server_trouble(refused.status())) {
                const NetworkState drive_state = job.wait_for_network();
                if (drive_state == NetworkState::Stopped) return Json::object();
                if (drive_state == NetworkState::Restored) {
                    --failures;
                    continue;
                }
            }
            // Reached by server trouble with Drive reachable and by other refusals; one not worth
            // repeating goes to the caller at once.
            if (!passing(refused) || !drive::may_retry(drive::RANGE_BACKOFF, failures)) throw;
            job.program_log().warning("Drive request answered " + error_summary(refused) + ", trying again");
        }
        if (!job.sleep(drive::backoff_delay_seconds(drive::RANGE_BACKOFF, failures))) return Json::object();
    }
}

}  // namespace carrowen::core
