// The per-process registry of sensitive values: a pinned store that is never emptied, a
// store of the values held by a SensitiveHold, and a recent store holding the 500 most
// recently registered values.

#include <list>
#include <mutex>
#include <unordered_map>

#include "app_logger/internal/registry.h"
#include "app_logger/internal/utf8.h"
#include "app_logger/scrubbing.h"

namespace carrowen::app_logger {
namespace {

using internal::RegistrySnapshot;
using internal::SensitiveEntry;
using EntryPtr = std::shared_ptr<const SensitiveEntry>;

// Keeps the values that must not reach the log, each paired with its label, and hands them out as
// one immutable snapshot. Changes to the pinned, held or recent values drop the cached snapshot,
// and the next request rebuilds it, so entries logged between changes share one. The methods take
// no lock themselves: the free functions below lock the single instance around each whole batch.
// When its last hold ends, a value passes to the recent store.
class Registry {
public:
    void add(std::string_view value, bool pinned) {
        if (internal::utf8_length(value) < MIN_SENSITIVE_LENGTH) return;
        if (pinned) add_pinned(value);
        else add_recent(value);
    }

    void hold(const std::string& value) {
        if (internal::utf8_length(value) < MIN_SENSITIVE_LENGTH) return;
        // A count of 0 marks a new value, whose label is made just once. Two holds on one value
        // bring the count to 2, and the second leaves the snapshot valid because the set of values
        // is unchanged.
        auto [it, added] = held_.try_emplace(value, Held{nullptr, 0});
        if (added) {
            it->second.entry = make_entry(value);
            snapshot_.reset();
        }
        ++it->second.count;
    }

    void release(const std::string& value) {
        const auto it = held_.find(value);
        // Values too short for hold() were never stored, so their release ends here.
        if (it == held_.end()) return;
        if (--it->second.count > 0) return;
        held_.erase(it);
        add_recent(value);  // the newest of the recent values from now on
        // Still needed after add_recent(), which leaves the snapshot alone when the value is
        // already the newest recent one, although the held store has just changed.
        snapshot_.reset();
    }

    // Callers keep the returned pointer beyond the lock: a later change only lets go of the
    // registry's own reference. A value present in several stores is listed once for each.
    std::shared_ptr<const RegistrySnapshot> snapshot() {
        if (!snapshot_) {
            std::vector<EntryPtr> entries;
            entries.reserve(pinned_.size() + held_.size() + recent_.size());
            entries.insert(entries.end(), pinned_.begin(), pinned_.end());
            for (const auto& [value, held] : held_) entries.push_back(held.entry);
            entries.insert(entries.end(), recent_.begin(), recent_.end());
            snapshot_ = std::make_shared<const RegistrySnapshot>(std::move(entries));
        }
        return snapshot_;
    }

    std::mutex lock;

private:
    static EntryPtr make_entry(std::string_view value) {
        return std::make_shared<const SensitiveEntry>(
            SensitiveEntry{std::string(value), label_for(value)});
    }

    void add_pinned(std::string_view value) {
        std::string key(value);
        if (pinned_index_.contains(key)) return;
        pinned_.push_back(make_entry(value));
        pinned_index_.emplace(std::move(key), pinned_.back());
        snapshot_.reset();
    }

    void add_recent(std::string_view value) {
        std::string key(value);
        if (const auto it = recent_index_.find(key); it != recent_index_.end()) {
            // Registering the newest value again changes nothing, so the snapshot survives.
            // Otherwise splice moves the node to the end without invalidating the iterator kept in
            // the index.
            if (std::next(it->second) != recent_.end()) {
                recent_.splice(recent_.end(), recent_, it->second);
                snapshot_.reset();
            }
            return;
        }
        recent_.push_back(make_entry(value));
        recent_index_.emplace(std::move(key), std::prev(recent_.end()));
        // The 501st distinct value pushes out the oldest. The index entry goes first, because its
        // key is read from the front node that pop_front() destroys.
        if (recent_.size() > RECENT_VALUES_LIMIT) {
            recent_index_.erase(recent_.front()->value);
            recent_.pop_front();
        }
        snapshot_.reset();
    }

    struct Held {
        EntryPtr entry;
        int count;  // holds alive
    };

    std::vector<EntryPtr> pinned_;
    std::unordered_map<std::string, EntryPtr> pinned_index_;
    std::unordered_map<std::string, Held> held_;
    std::list<EntryPtr> recent_;  // oldest first
    std::unordered_map<std::string, std::list<EntryPtr>::iterator> recent_index_;
    std::shared_ptr<const RegistrySnapshot> snapshot_;  // null after a change
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void sensitive(const std::vector<nlohmann::json>& values, bool pinned) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const nlohmann::json& value : values) {
        if (value.is_string()) r.add(value.get_ref<const std::string&>(), pinned);
    }
}

void sensitive(std::initializer_list<std::string_view> values, bool pinned) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const std::string_view value : values) r.add(value, pinned);
}

// The values are registered from the member, not the moved-from parameter, and the destructor
// releases the same list, so each hold is matched by one release.
SensitiveHold::SensitiveHold(std::vector<std::string> values) : values_(std::move(values)) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const std::string& value : values_) r.hold(value);
}

SensitiveHold::~SensitiveHold() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const std::string& value : values_) r.release(value);
}

namespace internal {

std::shared_ptr<const RegistrySnapshot> registry_snapshot() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.snapshot();
}

}  // namespace internal
}  // namespace carrowen::app_logger
