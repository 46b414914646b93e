#pragma once
// A FileVerifier on its own thread, so that MD5 runs beside the sending or the writing
// instead of between them. Blocks that were already read or received are handed over
// by shared pointer (never copied) and hashed in the order given; at most a few wait at
// once, so memory stays flat however fast the transfer is.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_group.h"
#include "core/transfer/file_verifier.h"

namespace carrowen::core {

using HashBlock = std::shared_ptr<const std::vector<char>>;

// Blocks for a transfer to fill and hand over: each goes back to the pool when the last
// holder (the transfer or the hashing thread) lets go, so a steady transfer allocates
// only a few.
class BlockPool {
public:
    // A block with room for `capacity` bytes; its size and bytes are what it last held.
    static std::shared_ptr<std::vector<char>> take(const std::shared_ptr<BlockPool>& pool, std::size_t capacity);

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<std::vector<char>>> spare_;
};

class VerifierThread {
public:
    static constexpr std::size_t MAX_WAITING = 4;

    // `name` names the thread.
    VerifierThread(std::filesystem::path path, std::uint64_t size, std::string name);
    // Stops the thread; blocks still waiting are dropped.
    ~VerifierThread();
    VerifierThread(const VerifierThread&) = delete;
    VerifierThread& operator=(const VerifierThread&) = delete;

    // As FileVerifier::feed for the whole block, later on the thread. Waits while
    // MAX_WAITING blocks are queued. Raises what hashing an earlier block raised.
    void feed(std::uint64_t position, HashBlock block);

    // A block to fill and then feed (see BlockPool::take).
    std::shared_ptr<std::vector<char>> block(std::size_t capacity) { return BlockPool::take(pool_, capacity); }

    // Waits for the queued blocks, then as FileVerifier::finish on the calling thread.
    std::string finish();

private:
    struct Job {
        std::uint64_t position;
        HashBlock block;
    };
    void run(std::stop_token stop);
    void rethrow_failure();

    FileVerifier verifier_;
    std::shared_ptr<BlockPool> pool_ = std::make_shared<BlockPool>();
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::deque<Job> waiting_;
    bool busy_ = false;  // the thread holds a block outside the queue
    std::exception_ptr failure_;
    ThreadGroup thread_;  // last: stopped and joined before the members it uses go
};

}  // namespace carrowen::core
