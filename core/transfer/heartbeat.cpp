/*
 * Runs a logging loop on a thread of the given group: sleep, check that the transfer is still the
 * current one, then log its description. The lambda owns copies of its inputs because it outlives
 * the call that starts it.
 */
#include "core/transfer/heartbeat.h"

#include <exception>
#include <utility>

#include "base/clock.h"

namespace carrowen::core {

void start_heartbeat(ThreadGroup& group, const TransferLog& log, const std::string& transfer_id,
                     std::function<std::optional<std::string>()> current_id,
                     std::function<std::string()> describe, double interval_seconds) {
    group.start(
        "heartbeat-" + transfer_id,
        [log, transfer_id, current_id = std::move(current_id), describe = std::move(describe),
         interval_seconds](std::stop_token stop) {
            for (;;) {
                if (!clock::sleep_for(interval_seconds, stop)) return;
                // Checked after the sleep and before describing, so a transfer that ended
                // meanwhile gets no further line. An empty optional also differs from the id and
                // ends the loop.
                if (current_id() != transfer_id) return;
                // A failing description must not end the heartbeat of a running transfer.
                try {
                    log.info("Heartbeat: " + describe());
                } catch (const std::exception& error) {
                    log.debug(std::string("Heartbeat failed: ") + error.what());
                } catch (...) {
                    log.debug("Heartbeat failed: unknown error");
                }
            }
        });
}

}  // namespace carrowen::core
