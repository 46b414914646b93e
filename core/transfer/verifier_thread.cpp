/*
 * Hashes a file's blocks on a background thread, fed through a short queue. feed puts a block in
 * waiting_, run takes it out and gives it to verifier_, and finish waits for the queue to drain,
 * joins the thread and asks verifier_ for the result. lock_ guards the queue and busy_, and
 * changed_ wakes both sides. No feed may follow finish, since the thread is gone by then.
 */
#include "core/transfer/verifier_thread.h"

#include <utility>

namespace carrowen::core {

std::shared_ptr<std::vector<char>> BlockPool::take(const std::shared_ptr<BlockPool>& pool, std::size_t capacity) {
    std::unique_ptr<std::vector<char>> block;
    {
        std::lock_guard guard(pool->lock_);
        if (!pool->spare_.empty()) {
            block = std::move(pool->spare_.back());
            pool->spare_.pop_back();
        }
    }
    if (!block) block = std::make_unique<std::vector<char>>();
    block->reserve(capacity);
    // The deleter holds the pool, so a block may outlive the VerifierThread; one that is not kept
    // is freed by `owned`.
    return {block.release(), [pool](std::vector<char>* returned) {
                std::unique_ptr<std::vector<char>> owned(returned);
                std::lock_guard guard(pool->lock_);
                // More than a handful spare would only be memory nobody uses.
                if (pool->spare_.size() < VerifierThread::MAX_WAITING + 2) pool->spare_.push_back(std::move(owned));
            }};
}

VerifierThread::VerifierThread(std::filesystem::path path, std::uint64_t size, std::string name)
    : verifier_(std::move(path), size) {
    thread_.start(std::move(name), [this](std::stop_token stop) { run(stop); });
}

VerifierThread::~VerifierThread() {
    thread_.request_stop();
    changed_.notify_all();
    thread_.join();
}

void VerifierThread::run(std::stop_token stop) {
    std::unique_lock guard(lock_);
    while (true) {
        if (!changed_.wait(guard, stop, [this] { return !waiting_.empty(); })) return;
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        guard.unlock();
        std::exception_ptr failure;
        try {
            // Hashing runs without the lock, so feed can queue meanwhile. After a failure, later
            // blocks are only discarded.
            if (!failure_) verifier_.feed(job.position, job.block->data(), job.block->size());
        } catch (...) {
            failure = std::current_exception();
        }
        job.block.reset();  // the sender may reuse its memory as soon as it likes
        guard.lock();
        busy_ = false;
        if (failure && !failure_) failure_ = failure;
        changed_.notify_all();
    }
}

void VerifierThread::rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
}

void VerifierThread::feed(std::uint64_t position, HashBlock block) {
    if (!block || block->empty()) return;
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return waiting_.size() < MAX_WAITING || failure_; });
    rethrow_failure();
    waiting_.push_back({position, std::move(block)});
    changed_.notify_all();
}

std::string VerifierThread::finish() {
    {
        std::unique_lock guard(lock_);
        // busy_ covers the block that has left the queue but is not hashed yet.
        changed_.wait(guard, [this] { return (waiting_.empty() && !busy_) || failure_; });
        rethrow_failure();
    }
    // Joined first, so that two threads never use verifier_ at once.
    thread_.request_stop();
    changed_.notify_all();
    thread_.join();
    return verifier_.finish();
}

}  // namespace carrowen::core
