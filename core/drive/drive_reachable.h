#pragma once
// Whether Google answers at all: the probe of a job that waits for the network.

#include "core/drive/drive_client.h"

namespace carrowen::core::drive {

// One small metadata request; true when any answer came back (an error status is an
// answer too), false when the request failed at the network level or was cancelled.
bool drive_answers(DriveClient& client);

}  // namespace carrowen::core::drive
