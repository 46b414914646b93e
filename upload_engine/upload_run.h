#pragma once
// The body of an upload job: scan, plan, send every planned file (one worker or a pool),
// verify each against Drive's MD5, and finish with the history record and the final
// message.

#include <cstdint>
#include <functional>

#include "core/drive/retry_policy.h"
#include "core/transfer/transfer_page.h"
#include "upload_engine/upload_engine.h"
#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

inline constexpr int UPLOAD_MAX_ATTEMPTS = core::drive::UPLOAD_ATTEMPT_BACKOFF.retries + 1;
inline constexpr std::int64_t MAX_RECYCLE_SIZE = 8'589'934'592;  // 8 GiB

struct RunOptions {
    // Bytes per chunk instead of the settings' choice (see UploadSettings); 0: the settings.
    std::int64_t chunk_size_override = 0;
    // Where the finished job's record goes (the history store in the program); none: not kept.
    core::TransferHistory* history = nullptr;
};

// The job body to hand to UploadEngine.
UploadEngine::JobBody upload_run(RunOptions options);

}  // namespace carrowen::upload
