/*
 * Serves file content: download() streams a stored blob, whole or as one byte range, and
 * export_file() generates content in a requested type. Both find and check the file inside
 * store.read(), copy out the few facts they need, and send the body afterwards without holding on
 * to the record. The refusals thrown here come before the response is filled in, while a range
 * outside the file is answered directly with 416.
 */
#include "tests/fakes/drive_media.h"

#include "tests/fakes/content_range.h"
#include "tests/fakes/drive_error.h"
#include "tests/fakes/drive_resource.h"
#include "tests/fakes/export_content.h"
#include "tests/fakes/export_formats.h"
#include "tests/fakes/files_api.h"

namespace carrowen::fakes::media_api {

// Has three outcomes. No value means the header is to be ignored and the whole file sent; {1, 0},
// with first above last, marks a range that cannot be satisfied; anything else is an inclusive
// range inside the file.
std::optional<ByteRange> requested_range(const std::optional<std::string>& header, std::uint64_t size) {
    if (!header || header->rfind("bytes=", 0) != 0) return std::nullopt;
    std::string range_text = header->substr(6);
    range_text = range_text.substr(0, range_text.find(','));  // only the first of several ranges is served
    const auto dash = range_text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::uint64_t first = 0, last = 0;
    const std::string from = range_text.substr(0, dash), to = range_text.substr(dash + 1);
    if (from.empty()) {  // "-N": the last N bytes
        if (!parse_decimal(to, last) || last == 0) return std::nullopt;
        // For a size of 10, "-4" gives 6 to 9. min() keeps "-50" from wrapping below zero and
        // gives 0 to 9.
        return size == 0 ? ByteRange{1, 0} : ByteRange{size - std::min(size, last), size - 1};
    }
    if (!parse_decimal(from, first)) return std::nullopt;
    // An open end such as "5-" runs to the last byte. The test for size 0 avoids wrapping size -
    // 1.
    if (to.empty()) last = size == 0 ? 0 : size - 1;
    else if (!parse_decimal(to, last) || last < first) return std::nullopt;
    // Must come before the last return: it catches every range on an empty file, where size - 1
    // would wrap.
    if (first >= size) return ByteRange{1, 0};
    return ByteRange{first, std::min(last, size - 1)};
}

void download(const DriveStore& store, const RecordedRequest& request, const std::string& id, const DriveFault* fault,
              const ResponseShaping& shaping, httplib::Response& res) {
    struct Found {
        std::string mime_type;
        std::uint64_t size;
        std::filesystem::path path;
    };
    const Found file = store.read([&](const DriveState& state) {
        const FileRecord& record = addressable_file(state, id, request);
        if (!record.has_content) {
            throw DriveApiError(403, "fileNotDownloadable",
                                "Only files with binary content can be downloaded. Use Export with Docs Editors files.",
                                "alt");
        }
        // Comes after the content test, so a file without binary content reports
        // fileNotDownloadable whatever the account may do.
        if (!has_capability(state, record, "canDownload")) throw cannot_download_file();
        return Found{record.mime_type, record.size, store.blob_path(record.id)};
    });
    res.set_header("X-GUploader-UploadID", "ABPtcPo" + id.substr(0, 20));
    const bool corrupt = fault && fault->corrupt_body;
    // Makes the body source for a given start. With the corrupt_body fault each byte is inverted
    // but the count stays the same, so only the content differs. The inner lambda holds its own
    // copy of plain and does not depend on this scope.
    const auto source = [&](std::uint64_t first) -> BodySource {
        BodySource plain = file_source(file.path, first);
        if (!corrupt) return plain;
        return [plain](std::uint64_t offset, char* buffer, std::size_t capacity) {
            const std::size_t n = plain(offset, buffer, capacity);
            for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(~buffer[i]);
            return n;
        };
    };
    const auto range = requested_range(request.header("Range"), file.size);
    // The ignore_range fault falls through to a full 200 answer, even for a range that would
    // otherwise get 416.
    if (range && !(fault && fault->ignore_range)) {
        if (range->first > range->last) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(file.size));
            res.set_content("", "text/plain");
            return;
        }
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) +
                                            "/" + std::to_string(file.size));
        // Both ends are inclusive, hence the + 1: range 0-0 is one byte.
        send_stream(res, range->last - range->first + 1, file.mime_type, source(range->first), shaping);
        return;
    }
    res.status = 200;
    send_stream(res, file.size, file.mime_type, source(0), shaping);
}

void export_file(const DriveStore& store, const RecordedRequest& request, const std::string& id,
                 std::uint64_t export_limit, const ResponseShaping& shaping, httplib::Response& res) {
    const std::string target = request.value("mimeType");
    if (target.empty()) throw DriveApiError(400, "required", "Required parameter: mimeType", "mimeType");
    struct Found {
        std::string name;
        std::uint64_t size;
    };
    const Found file = store.read([&](const DriveState& state) {
        const FileRecord& record = addressable_file(state, id, request);
        if (export_formats(record.mime_type).empty()) {
            throw DriveApiError(403, "fileNotExportable", "Export only supports Docs Editors files.");
        }
        // Reached only for types that have some export format, so an unsupported target gives 400
        // while a file that cannot be exported at all gives 403.
        if (!exports_to(record.mime_type, target)) {
            throw DriveApiError(400, "badRequest", "The requested conversion is not supported.", "convertTo");
        }
        if (!has_capability(state, record, "canDownload")) throw cannot_download_file();
        return Found{record.name, record.export_size.value_or(0)};
    });
    // A size equal to the limit still passes. A record without export_size counts as 0.
    if (file.size > export_limit) {
        throw DriveApiError(403, "exportSizeLimitExceeded", "This file is too large to be exported.");
    }
    res.status = 200;
    std::string bytes = export_content(target, file.name, file.size);
    // Taken before the string is moved into the source, and from the generated bytes, so the
    // length sent matches the body even if it differs from file.size.
    const std::uint64_t length = bytes.size();
    send_stream(res, length, target, string_source(std::move(bytes)), shaping);
}

}  // namespace carrowen::fakes::media_api
