/*
 * Counts the shares of running jobs and matches one system hold to that count. Each change is made
 * in two steps: the count or the closed flag is altered under lock, then settle() compares it with
 * the hold and takes or releases it. The state is shared by the owner and its shares, so either
 * may go first.
 */
#include "app/shell/keep_awake.h"

#include <exception>
#include <mutex>
#include <utility>

#include "app_logger/logger.h"

namespace carrowen::app {

struct KeepAwake::State {
    Take take;

    mutable std::mutex lock;  // bookkeeping only
    std::size_t shares = 0;
    bool closed = false;

    // Serializes taking and giving back, which talk to the system; whoever changed the
    // count last settles after everyone before it, so the hold always ends up matching it.
    mutable std::mutex switching;
    std::unique_ptr<platform::SleepInhibitor> held;

    // Reads the count only after winning switching, so it acts on the latest value. If one job
    // ends (1 to 0) and another starts (0 to 1) before the first settles, both see 1 and the hold
    // stays. The lock order is switching, then lock; callers must hold neither.
    void settle() {
        std::lock_guard guard(switching);
        bool wanted = false;
        {
            std::lock_guard count(lock);
            wanted = shares > 0 && !closed;
        }
        if (wanted && !held) {
            try {
                // After a refusal held stays null, so the next settle() that still finds shares
                // tries again.
                held = take ? take() : nullptr;
            } catch (const std::exception& error) {
                app_logger::get_logger().warning(std::string("Keeping the computer awake failed: ") + error.what());
            }
            if (held) app_logger::get_logger().info("Keeping the computer awake while transfers run");
            else app_logger::get_logger().warning("The system did not agree to stay awake; it may sleep during the transfer");
        } else if (!wanted && held) {
            held.reset();
            app_logger::get_logger().info("The computer may sleep again");
        }
    }
};

KeepAwake::KeepAwake(Take take, Enabled enabled) : state_(std::make_shared<State>()), enabled_(std::move(enabled)) {
    state_->take = std::move(take);
}

KeepAwake::~KeepAwake() {
    {
        std::lock_guard guard(state_->lock);
        // closed overrides the count, so shares released later only lower it and cannot take the
        // hold again.
        state_->closed = true;
    }
    state_->settle();
}

std::shared_ptr<void> KeepAwake::share() {
    try {
        if (enabled_ && !enabled_()) return nullptr;
    } catch (const std::exception&) {
        // An unreadable setting leaves the default: on.
    }
    {
        std::lock_guard guard(state_->lock);
        ++state_->shares;
    }
    // A share is returned even if the system refused the hold; only a disabled setting gives an
    // empty one.
    state_->settle();
    // The share keeps the state alive, so it may outlive this owner.
    return std::shared_ptr<void>(static_cast<void*>(state_.get()), [state = state_](void*) {
        {
            std::lock_guard guard(state->lock);
            --state->shares;
        }
        state->settle();
    });
}

std::size_t KeepAwake::shares() const {
    std::lock_guard guard(state_->lock);
    return state_->shares;
}

bool KeepAwake::holding() const {
    // Waits for a take or release in progress, so the answer is never from halfway through.
    std::lock_guard guard(state_->switching);
    return state_->held != nullptr;
}

namespace {

std::mutex g_owner_lock;
std::shared_ptr<KeepAwake> g_owner;

}  // namespace

void install_keep_awake(std::shared_ptr<KeepAwake> owner) {
    std::lock_guard guard(g_owner_lock);
    g_owner = std::move(owner);
}

std::shared_ptr<void> keep_awake_share() {
    std::shared_ptr<KeepAwake> owner;
    {
        std::lock_guard guard(g_owner_lock);
        // The copy keeps the owner alive while share() runs outside the lock.
        owner = g_owner;
    }
    return owner ? owner->share() : nullptr;
}

}  // namespace carrowen::app
