#pragma once
// How long a file waits after Drive limited it: the one wait table of both directions
// (core/drive/retry_policy.h), under the names the upload engine has always used.

#include "core/drive/retry_policy.h"

namespace carrowen::upload {

using core::drive::compute_rate_limit_wait_seconds;
using core::drive::DAILY_LIMIT_MIN_WAIT_SEC;
using core::drive::FileRetryCounters;
using core::drive::RATE_LIMIT_BACKOFF_MAX_SEC;
using core::drive::RATE_LIMIT_BASE_SEC;
using core::drive::RATE_LIMIT_MIN_WAIT_SEC;
using core::drive::RATE_LIMIT_MULTIPLIER;
using core::drive::RATE_LIMIT_RETRY_AFTER_MAX_SEC;

}  // namespace carrowen::upload
