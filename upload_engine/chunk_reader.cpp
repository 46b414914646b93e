#include "upload_engine/chunk_reader.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "upload_engine/chunk_sender.h"
#include "upload_engine/upload_engine.h"
#include "upload_engine/upload_errors.h"
#include "base/path_text.h"

namespace carrowen::upload {

ChunkReader::ChunkReader(UploadEngine& engine, const std::string& path, std::int64_t start, std::int64_t length,
                         std::string progress_key, core::VerifierThread* verifier)
    : engine_(engine),
      file_(path_from_text(path), std::ios::binary),
      start_(start),
      length_(length),
      key_(std::move(progress_key)),
      verifier_(verifier) {
    if (!file_) throw LocalFileUnreadable();
    file_.seekg(start);
    if (!file_) throw LocalFileEnded();
}

void ChunkReader::fill_block() {
    const std::int64_t wanted = std::min(SEND_BLOCK_BYTES, length_ - read_);
    // The block just sent may still be hashed: take another, unless nobody else holds it.
    if (verifier_) block_ = verifier_->block(static_cast<std::size_t>(SEND_BLOCK_BYTES));
    else if (!block_) block_ = std::make_shared<std::vector<char>>();
    block_->resize(static_cast<std::size_t>(wanted));
    file_.read(block_->data(), wanted);
    const auto got = static_cast<std::int64_t>(file_.gcount());
    if (got <= 0) throw LocalFileEnded();
    block_->resize(static_cast<std::size_t>(got));
    // A resent chunk passes bytes the verifier has seen; it skips them itself.
    if (verifier_) verifier_->feed(static_cast<std::uint64_t>(start_ + read_), block_);
    read_ += got;
    block_used_ = 0;
}

// The verifier hashes on its own thread, so the bytes must outlive curl's buffer: they are
// read into a block it holds, and copied from there.
std::size_t ChunkReader::from_block(std::span<char> buffer) {
    if (!block_ || block_used_ == block_->size()) fill_block();
    const std::size_t n = std::min(buffer.size(), block_->size() - block_used_);
    std::memcpy(buffer.data(), block_->data() + block_used_, n);
    block_used_ += n;
    return n;
}

// Nobody else wants the bytes: straight from the file into curl's buffer.
std::size_t ChunkReader::from_disk(std::span<char> buffer) {
    const auto wanted = static_cast<std::streamsize>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), length_ - sent_));
    file_.read(buffer.data(), wanted);
    const auto got = static_cast<std::int64_t>(file_.gcount());
    if (got <= 0) throw LocalFileEnded();
    read_ += got;
    return static_cast<std::size_t>(got);
}

std::size_t ChunkReader::read(std::span<char> buffer) {
    if (sent_ >= length_ || buffer.empty()) return 0;
    if (!engine_.wait_if_paused()) throw UploadCancelled();

    // Under a limit no more than one burst at a time, so that the line is used evenly.
    if (const auto piece = static_cast<std::size_t>(engine_.bandwidth_piece()); piece > 0 && buffer.size() > piece)
        buffer = buffer.first(piece);
    const std::size_t n = verifier_ ? from_block(buffer) : from_disk(buffer);
    // The bytes leave as soon as they are handed out: the limit holds them here. A cancel
    // during the wait is raised by the next read.
    engine_.pass_bytes(static_cast<std::int64_t>(n));
    sent_ += static_cast<std::int64_t>(n);
    unflushed_ += static_cast<std::int64_t>(n);
    if (unflushed_ >= PROGRESS_FLUSH_BYTES || sent_ == length_) {
        unflushed_ = 0;
        engine_.set_file_progress(key_, start_ + sent_);
        engine_.emit_progress();
    }
    return n;
}

}  // namespace carrowen::upload
