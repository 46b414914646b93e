/*
 * Reads and writes the saved sign-in as one JSON record. Reading opens a protected envelope or
 * takes plain JSON as it is, and turns failures into an empty object, so callers see "not signed
 * in" rather than an error. Writing seals first, fills a temporary file and then swaps it in,
 * throwing if a step fails.
 */
#include "core/auth/token_file.h"

#include <fstream>
#include <system_error>

#include "app_logger/logger.h"
#include "core/auth/file_text.h"
#include "core/auth/token_protection.h"
#include "core/stores/file_replace.h"

namespace carrowen::core::auth {

nlohmann::json read_token_record(const std::filesystem::path& path) {
    auto& log = app_logger::get_logger("auth");
    const auto read = read_file_bytes(path);
    if (!read) return nlohmann::json::object();
    const std::string& text = *read;
    std::string plain = text;
    if (is_protected_envelope(text)) {
        auto opened = unprotect_text(text);
        if (!opened) return nlohmann::json::object();
        plain = std::move(*opened);
    }
    // With exceptions off, broken JSON gives a discarded value, which fails is_object just as an
    // array would.
    auto record = nlohmann::json::parse(plain, nullptr, false);
    if (!record.is_object()) {
        log.warning("Saved sign-in cannot be read: not a JSON object");
        return nlohmann::json::object();
    }
    return record;
}

void write_token_record(const std::filesystem::path& path, const nlohmann::ordered_json& record) {
    // Sealed before any file is touched, so a ProtectionError leaves the disk unchanged.
    const std::string sealed = protect_text(record.dump());
    auto tmp = path;
    // Beside the target, so the replace stays within one volume.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
        // Closed before the test, because a full disk may show only when the buffer is flushed.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            throw std::filesystem::filesystem_error("cannot write", tmp,
                                                    std::make_error_code(std::errc::io_error));
        }
    }
    std::error_code ec;
    // Only the owner needs it; the content is sealed anyway.
    std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    // Retried like every store's replace: on Windows a scanner or indexer that briefly holds
    // token.json makes a single rename fail.
    const std::error_code replaced =
        retry_transient([&] { return replace_file(tmp, path, WriteMode::normal); }, is_sharing_error);
    if (replaced) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        throw std::filesystem::filesystem_error("cannot replace", tmp, path, replaced);
    }
}

}  // namespace carrowen::core::auth
