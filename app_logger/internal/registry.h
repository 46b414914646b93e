#pragma once
// The registry of sensitive values as the masker sees it: an immutable snapshot of all
// entries with an index that finds, in one pass over a line, which values occur in it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace carrowen::app_logger::internal {

// A registered value and its label, both fixed at registration.
struct SensitiveEntry {
    std::string value;
    std::string label;
};

// Finds which entries occur as plain substrings of a text. Every value is at least
// three bytes long, so its first three bytes pick the candidates at each position; a
// bit filter over those keys makes the common case (no value at this position) a
// single bit test.
class ScreeningIndex {
public:
    explicit ScreeningIndex(const std::vector<std::shared_ptr<const SensitiveEntry>>& entries);
    // Indexes (into the entries given at construction, ascending) of the values found.
    std::vector<uint32_t> present_in(std::string_view text) const;

private:
    static constexpr uint32_t FILTER_BITS = 1U << 16U;
    bool may_start_at(uint32_t key) const;

    std::vector<std::string_view> values_;
    std::vector<uint64_t> filter_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> candidates_;
};

struct RegistrySnapshot {
    explicit RegistrySnapshot(std::vector<std::shared_ptr<const SensitiveEntry>> all)
        : entries(std::move(all)), index(entries) {}

    // Pinned entries in registration order, then recent entries oldest first.
    const std::vector<std::shared_ptr<const SensitiveEntry>> entries;
    const ScreeningIndex index;
};

// The current snapshot, taken under the registry lock; it is rebuilt only after a change.
std::shared_ptr<const RegistrySnapshot> registry_snapshot();

}  // namespace carrowen::app_logger::internal
