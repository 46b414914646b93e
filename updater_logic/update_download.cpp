#include "updater_logic/update_download.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/path_text.h"
#include "core/http/http_client.h"
#include "updater_logic/update_errors.h"

namespace carrowen::updater_logic {
namespace {

namespace fs = std::filesystem;
namespace http = core::http;

// Call it straight after the failed operation, since later library calls may overwrite errno.
std::string errno_text() { return std::generic_category().message(errno); }

// The partial file goes away whatever ends the download early.
class PartFile {
public:
    explicit PartFile(fs::path path) : path_(std::move(path)) {
        out_.open(path_, std::ios::binary | std::ios::trunc);
        if (!out_) throw UpdateStoreError("Couldn't create " + path_text(path_) + ": " + errno_text());
    }
    ~PartFile() {
        if (kept_) return;
        // Closed before the removal because Windows does not normally delete a file that is still
        // open.
        out_.close();
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(std::string_view bytes) {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_) throw UpdateStoreError("Couldn't write " + path_text(path_) + ": " + errno_text());
    }
    // Closes the file and moves it onto `target`.
    void finish(const fs::path& target) {
        out_.close();
        // The stream buffers its output, so a full disk may show only when close() flushes the
        // last bytes.
        if (out_.fail()) throw UpdateStoreError("Couldn't write " + path_text(path_) + ": " + errno_text());
        std::error_code error;
        fs::rename(path_, target, error);
        if (error) throw UpdateStoreError("Couldn't store " + path_text(target) + ": " + error.message());
        // Set only after the rename worked; a throw above leaves it false and the destructor
        // deletes the partial file.
        kept_ = true;
    }

private:
    fs::path path_;
    std::ofstream out_;
    bool kept_ = false;
};

// Gives 0 for a missing, non-numeric or overflowing header, because from_chars leaves the value
// untouched on failure. Callers take 0 as "length unknown".
std::uint64_t announced_length(const http::HttpResponse& head) {
    const auto text = head.header("Content-Length");
    std::uint64_t length = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), length);
    return length;
}

// The staging folder goes away unless the download was kept.
class StagingFolder {
public:
    StagingFolder() : path_(new_staging_folder()) {}
    ~StagingFolder() {
        if (kept_) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

void say(const std::string& what) {
    std::printf("Error downloading update: %s\n", what.c_str());
    std::fflush(stdout);
}

}  // namespace

void require_update_url(const std::string& url) {
    if (!http::is_allowed_url(url))
        throw UpdateRefused("Refused the update address: only https:// addresses (and http:// to this computer) "
                            "without a user name or password are allowed");
}

std::optional<fs::path> download_update(const std::string& url, UpdateFileKind kind, const ProgressCallback& progress,
                                        std::stop_token stop) {
    require_update_url(url);
    StagingFolder folder;
    const std::string name = staged_file_name(kind);
    const fs::path target = folder.path() / name;
    PartFile part(folder.path() / (name + ".part"));  // destroyed before the folder

    std::uint64_t written = 0;
    std::uint64_t total = 0;
    http::Request request;
    request.url = url;
    request.connect_timeout = std::chrono::seconds(DOWNLOAD_TIMEOUT_SECONDS);
    request.read_timeout = std::chrono::seconds(DOWNLOAD_TIMEOUT_SECONDS);
    request.total_timeout_seconds = DOWNLOAD_TOTAL_SECONDS;
    request.max_streamed_bytes = MAX_UPDATE_FILE_BYTES;
    request.max_redirects = http::MAX_REDIRECTS;
    request.stop = std::move(stop);
    request.on_body = [&](const http::HttpResponse& head, std::string_view chunk) {
        if (written == 0) total = announced_length(head);
        while (!chunk.empty()) {
            const auto piece = chunk.substr(0, DOWNLOAD_PIECE_BYTES);
            part.write(piece);
            written += piece.size();
            chunk.remove_prefix(piece.size());
            if (progress && total > 0) progress(written, total);
        }
        return true;
    };

    try {
        const auto response = http::thread_session("updates").perform(request);
        if (response.status < 200 || response.status >= 300) {
            say("HTTP " + std::to_string(response.status) + " from the update server");
            return std::nullopt;
        }
        if (response.cancelled) return std::nullopt;
        const std::uint64_t expected = announced_length(response);
        if (expected > 0 && written != expected) {
            say("the download ended after " + std::to_string(written) + " of " + std::to_string(expected) + " bytes");
            return std::nullopt;
        }
    } catch (const http::RequestCancelled&) {
        return std::nullopt;
    } catch (const http::TransportError& e) {
        say(e.what());
        return std::nullopt;
    }
    part.finish(target);
    folder.keep();
    return target;
}

}  // namespace carrowen::updater_logic
