#pragma once
// Whether Google answers as it should: the probe of a job that waits for the network.

#include "core/drive/drive_client.h"

namespace carrowen::core::drive {

// One small metadata request; true when an answer came back that is not a server error
// (a refusal is an answer too), false when the request failed at the network level, got
// a 5xx, or was cancelled.
bool drive_answers(DriveClient& client);

}  // namespace carrowen::core::drive
