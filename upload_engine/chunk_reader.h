#pragma once
// The body of one chunk request: bytes [start, start + length) of the local file, read
// from disk while the request is written. With verification, 1 MiB blocks that also go to
// the verifier's thread as they are, so hashing runs beside the sending; without, straight
// into the request's buffer.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/transfer/verifier_thread.h"
#include "upload_engine/ports.h"

namespace carrowen::upload {

class UploadEngine;

class ChunkReader : public ChunkBody {
public:
    // Raises UploadFailed when the file cannot be opened.
    ChunkReader(UploadEngine& engine, const std::string& path, std::int64_t start, std::int64_t length,
                std::string progress_key, core::VerifierThread* verifier);

    // Raises UploadCancelled once the job is cancelled, LocalFileEnded when the file is
    // shorter than the chunk; waits while the job is paused.
    std::size_t read(std::span<char> buffer) override;

    std::int64_t sent() const { return sent_; }

private:
    void fill_block();
    std::size_t from_block(std::span<char> buffer);
    std::size_t from_disk(std::span<char> buffer);

    UploadEngine& engine_;
    std::ifstream file_;
    std::int64_t start_;
    std::int64_t length_;
    std::string key_;
    core::VerifierThread* verifier_;
    std::shared_ptr<std::vector<char>> block_;
    std::size_t block_used_ = 0;  // bytes of block_ handed out
    std::int64_t read_ = 0;       // bytes read from disk
    std::int64_t sent_ = 0;       // bytes handed out
    std::int64_t unflushed_ = 0;
};

}  // namespace carrowen::upload
