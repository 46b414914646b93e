#pragma once
// Content answers: files.get with alt=media (Range, 206/200/416) and files.export of Docs
// Editors files, with Drive's refusals (fileNotDownloadable, cannotDownloadFile,
// fileNotExportable, unsupported conversions, exportSizeLimitExceeded).

#include <cstdint>

#include <httplib.h>

#include "tests/fakes/drive_faults.h"
#include "tests/fakes/drive_store.h"
#include "tests/fakes/recorded_request.h"
#include "tests/fakes/response_stream.h"

namespace carrowen::fakes {

inline constexpr std::uint64_t EXPORT_LIMIT_BYTES = 10 * 1024 * 1024;

namespace media_api {

// `fault` may ask to ignore Range; `shaping` shapes the body.
void download(const DriveStore& store, const RecordedRequest& request, const std::string& id, const DriveFault* fault,
              const ResponseShaping& shaping, httplib::Response& res);

void export_file(const DriveStore& store, const RecordedRequest& request, const std::string& id,
                 std::uint64_t export_limit, const ResponseShaping& shaping, httplib::Response& res);

// The byte range a Range header asks of a body of `size` bytes: nullopt for the whole
// body (no header, or one this parser does not read); first > last when unsatisfiable.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
std::optional<ByteRange> requested_range(const std::optional<std::string>& header, std::uint64_t size);

}  // namespace media_api
}  // namespace carrowen::fakes
