#pragma once
// A metadata request of a job that must not end the job for a passing trouble: a scan's
// listing, a folder lookup or creation. A 5xx or a passing limit is tried again with the
// range backoff, a network that is gone (or a Drive that answers nothing but 5xx) is
// waited out by the whole job; anything else, or a trouble that outlasts its tries, is
// the caller's.

#include <functional>

#include "core/stores/json_store.h"

namespace carrowen::core {

class TransferJob;

// How a planning step sends one metadata request: through ask_patiently in a job, as it is
// elsewhere (an estimate, a test).
using PatientRequest = std::function<Json(const std::function<Json()>& request)>;

// The request's answer. Once the job is stopped (cancel, fatal) an empty object comes
// back: the caller's next step sees the stop.
Json ask_patiently(TransferJob& job, const std::function<Json()>& request);

}  // namespace carrowen::core
