/*
 * Pairs each thread with a shared flag that is set as its body ends, so start() can pick out ended
 * threads without waiting for running ones. The lock guards the member list and isn't held while
 * threads are joined, which lets a thread of the group call start() while join() waits for it.
 * Every body gets a token of the same stop source.
 */
#include "base/thread_group.h"

#include <utility>

#include "base/named_thread.h"

namespace carrowen {

ThreadGroup::~ThreadGroup() {
    request_stop();
    join();
}

std::vector<ThreadGroup::Member> ThreadGroup::take_ended() {
    std::lock_guard guard(lock_);
    std::vector<Member> ended;
    auto keep = members_.begin();
    for (auto& member : members_) {
        if (member.ended->load()) ended.push_back(std::move(member));
        else *keep++ = std::move(member);
    }
    members_.erase(keep, members_.end());
    return ended;
}

void ThreadGroup::start(std::string name, std::function<void(std::stop_token)> body) {
    take_ended();  // joined here, outside the lock, as the vector goes
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The jthread's own token goes unused: the body sees only the group's.
    auto thread = start_named_thread(
        std::move(name), [body = std::move(body), ended, stop = stop_.get_token()](std::stop_token) {
            // Set however the body ends; an escaping exception is reported by the helper.
            struct MarkEnded {
                std::atomic<bool>& flag;
                ~MarkEnded() { flag = true; }
            } mark{*ended};
            body(stop);
        });
    std::lock_guard guard(lock_);
    members_.push_back(Member{std::move(thread), std::move(ended)});
}

void ThreadGroup::request_stop() { stop_.request_stop(); }

void ThreadGroup::join() {
    // Joined threads may have started others meanwhile, so it takes batches until the list is
    // empty.
    for (;;) {
        std::vector<Member> batch;
        {
            std::lock_guard guard(lock_);
            batch.swap(members_);
        }
        if (batch.empty()) return;
        for (auto& member : batch) {
            if (member.thread.joinable()) member.thread.join();
        }
    }
}

std::size_t ThreadGroup::running() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& member : members_) {
        if (!member.ended->load()) ++count;
    }
    return count;
}

std::size_t ThreadGroup::size() const {
    std::lock_guard guard(lock_);
    return members_.size();
}

}  // namespace carrowen
