/*
 * Computes a file's MD5 from chunks handed over during a transfer, reading from disk what they
 * leave out. MD5 depends on byte order, so `upto_` marks the end of the hashed prefix: a chunk
 * beyond it first triggers a disk read, and a chunk before it is trimmed. There is no lock, so
 * calls on one object must not overlap.
 */
#include "core/transfer/file_verifier.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "base/path_text.h"

namespace carrowen::core {

void FileVerifier::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

FileVerifier::FileVerifier(std::filesystem::path path, std::uint64_t size)
    : path_(std::move(path)), size_(size), context_(EVP_MD_CTX_new()) {
    // On a throw here the already constructed context_ member still frees its context.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 is not available");
    }
}

FileVerifier::~FileVerifier() = default;
FileVerifier::FileVerifier(FileVerifier&&) noexcept = default;
FileVerifier& FileVerifier::operator=(FileVerifier&&) noexcept = default;

void FileVerifier::update(const char* data, std::size_t length) {
    if (length == 0) return;
    if (EVP_DigestUpdate(context_.get(), data, length) != 1) throw std::runtime_error("MD5 update failed");
}

// Opens the file by itself, so bytes still buffered in another stream are not seen; they must have
// been flushed before a gap is read.
void FileVerifier::catch_up(std::uint64_t end) {
    if (upto_ >= end) return;
    std::ifstream file(path_, std::ios::binary);
    if (!file) throw std::runtime_error("Cannot open " + path_text(path_) + " for verification");
    file.seekg(static_cast<std::streamoff>(upto_));
    if (!file) return;  // the file ends before upto_
    // The buffer is no larger than the gap, so a small gap does not cost a full block.
    const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(CATCH_UP_BLOCK, end - upto_));
    const auto buffer = std::make_unique_for_overwrite<char[]>(block);
    while (upto_ < end) {
        const auto wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(block, end - upto_));
        file.read(buffer.get(), wanted);
        const auto got = file.gcount();
        if (got <= 0) break;
        update(buffer.get(), static_cast<std::size_t>(got));
        upto_ += static_cast<std::uint64_t>(got);
        // A short read means the end of the file; its bytes are already hashed and counted above.
        if (got < wanted) break;
    }
}

void FileVerifier::feed(std::uint64_t position, std::string_view data) {
    if (position > upto_) {
        catch_up(position);
        // A file shorter than `position` leaves a gap that no read can fill; hashing the
        // chunk right away keeps the digest wrong (as it must be) without reading more.
        if (upto_ < position) upto_ = position;
    }
    const std::uint64_t end = position + data.size();
    if (end <= upto_) return;
    // With upto_ at 100, a 50-byte chunk at 80 ends at 130: 20 bytes are skipped and 30 hashed.
    const auto skip = static_cast<std::size_t>(upto_ - position);
    update(data.data() + skip, data.size() - skip);
    upto_ = end;
}

// Call once, after the last feed: finalising ends the context, which takes no more data without a
// new initialisation.
std::string FileVerifier::finish() {
    if (upto_ < size_) catch_up(size_);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
        throw std::runtime_error("MD5 final failed");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace carrowen::core
