// The duplicate notice and the accounting of skipped files.

#include <filesystem>

#include "app_logger/scrubbing.h"
#include "base/path_text.h"
#include "upload_engine/upload_engine.h"

namespace carrowen::upload {

void UploadEngine::record_skipped_duplicate(const std::string& file_path, const std::string& display_name,
                                            std::int64_t file_size) {
    // Registered before the log calls below; the local file name is listed separately because it
    // can differ from the display name.
    app_logger::sensitive({file_path, display_name, path_text(path_from_text(file_path).filename())});
    job_.set_skipped_progress(file_path, file_size);
    job_.file_event(file_path, "skipped", display_name, file_size);
    // A skipped file also counts as processed, so both counters go up by one together.
    job_.add_counts({.files_processed = 1, .files_skipped = 1});
    job_.program_log().info("Skip duplicate (same name+size on Drive): " + file_path + " (" +
                            std::to_string(file_size) + " bytes)");
    log("Skipped (already on Google Drive): " + display_name);
    emit_progress();
}

void UploadEngine::settle_duplicates(const std::vector<SkippedDuplicate>& skipped) {
    if (!skipped.empty() && !job_.is_cancelled() && !job_.snapshot().resume) {
        auto prompt = std::make_shared<OneShotSignal>();
        set_duplicate_prompt(prompt);
        // A cancel between the flag test above and storing the signal would find no signal.
        if (job_.is_cancelled()) prompt->set();
        // Sent only after the signal is stored, so an immediate acknowledgement finds something to
        // set. For three skipped files the argument is [3].
        job_.emit("onDuplicateFilesSkipped", Json::array({skipped.size()}));
        // The result is ignored: an acknowledgement, a timeout and a cancel all lead on to the
        // accounting below.
        prompt->wait(DUPLICATE_PROMPT_TIMEOUT, stop_token());
        // Cleared so that a late acknowledgement finds no notice.
        set_duplicate_prompt(nullptr);
    }
    for (const auto& file : skipped) record_skipped_duplicate(file.path, file.name, file.size);
}

}  // namespace carrowen::upload
