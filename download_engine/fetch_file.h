#pragma once
// One binary file: large ranges into "<path>.part", resumed from what is on disk, hashed
// on the way (on the verifier's own thread, beside the writing), moved onto the final name
// only once complete and verified. One object per try of a file, on the thread that
// fetches it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/transfer_job.h"
#include "core/transfer/verifier_thread.h"
#include "download_engine/download_plan.h"
#include "download_engine/ports.h"

namespace carrowen::download {

class PartFetch {
public:
    PartFetch(core::TransferJob& job, const DownloadPorts& ports, PlanEntry& entry, bool verify);

    // True when the file is in place under its final name; false when it was given up,
    // cancelled, or did not match Drive's checksum (entry.verified is then false).
    bool run();

private:
    // A range that may be asked again: the failure's kind and text.
    struct Failure {
        std::string kind;
        std::string text;
        bool outage = false;  // no answer, or a 5xx: the network or Drive itself may be down
    };
    struct Range {
        std::int64_t start = 0;
        std::int64_t end = 0;  // inclusive
        std::int64_t received = 0;
        double began = 0;
    };

    // Takes up what a ".part" holds already; a part that cannot belong to the file goes.
    void resume_from_part();
    void start_verifier();
    // Asks for one range into the part; a failure that another try may mend comes back.
    std::optional<Failure> fetch_range(Range& range);
    // Drive's error answer to a range: a renewed token (true: send again), a passing
    // trouble (into `failure`), or a refusal of the file, which raises.
    bool answer_refusal(const core::drive::DriveHttpError& refused, const std::string& token, const Range& range,
                        std::optional<Failure>& failure);
    void log_range(const Range& range, bool failed) const;
    // Counts a failed range and waits before the next try; false when the file is given up.
    // A range that moved bytes before it broke is progress and starts the count afresh; a
    // network that is gone is waited out by the whole job and counts against nothing.
    bool wait_before_retry(const Range& range, const Failure& failure);
    bool verify_and_place();

    void on_head(long status, const Range& range);
    void on_piece(std::string_view piece, Range& range);
    void new_block();
    void write_pending();
    // Every write into the part goes through here: a part that starts empty is first noted
    // as this Drive file's.
    void write(std::string_view bytes);

    core::TransferJob& job_;
    const DownloadPorts& ports_;
    const core::TransferLog& log_;
    PlanEntry& entry_;
    const std::string key_;
    const std::int64_t size_;
    const bool verify_;
    std::filesystem::path part_;
    std::int64_t offset_ = 0;  // bytes received; what is pending ends here
    std::optional<core::VerifierThread> verifier_;
    std::unique_ptr<WritableFile> file_;
    std::shared_ptr<std::vector<char>> pending_;  // received, not yet written
    double written_at_ = 0;
    int failures_ = 0;
    bool renewed_ = false;  // the token was renewed once since the last range that worked
    bool owner_noted_ = false;  // the part already holds bytes of this file, or is noted as its
};

}  // namespace carrowen::download
