// The duplicate notice and the accounting of skipped files.

#include <filesystem>

#include "app_logger/scrubbing.h"
#include "upload_engine/upload_engine.h"
#include "base/path_text.h"

namespace carrowen::upload {

void UploadEngine::record_skipped_duplicate(const std::string& file_path, const std::string& display_name,
                                            std::int64_t file_size) {
    app_logger::sensitive({file_path, display_name, path_text(path_from_text(file_path).filename())});
    set_file_progress(std::string(SKIP_PREFIX) + file_path, file_size);
    file_event(file_path, "skipped", display_name, file_size);
    {
        std::lock_guard guard(state_.lock);
        ++state_.files_processed;
        ++state_.files_skipped;
    }
    log_.program().info("Skip duplicate (same name+size on Drive): " + file_path + " (" +
                        std::to_string(file_size) + " bytes)");
    log("Skipped (already on Google Drive): " + display_name);
    emit_progress();
}

void UploadEngine::settle_duplicates(const std::vector<SkippedDuplicate>& skipped) {
    bool resume_job = false;
    {
        std::lock_guard guard(state_.lock);
        resume_job = state_.resume;
    }
    if (!skipped.empty() && !state_.cancelled && !resume_job) {
        auto prompt = std::make_shared<OneShotSignal>();
        {
            std::lock_guard guard(state_.lock);
            state_.duplicate_prompt_event = prompt;
        }
        // A cancel between the flag test above and storing the signal would find no signal.
        if (state_.cancelled) prompt->set();
        log_.page().emit("onDuplicateFilesSkipped", Json::array({skipped.size()}));
        prompt->wait(DUPLICATE_PROMPT_TIMEOUT, stop_token());
        std::lock_guard guard(state_.lock);
        state_.duplicate_prompt_event.reset();
    }
    for (const auto& file : skipped) record_skipped_duplicate(file.path, file.name, file.size);
}

}  // namespace carrowen::upload
