#pragma once
// Keeps Google data, user data and secrets out of the log. Names, paths, ids, links and
// addresses registered with `sensitive` (and the recognisable ones nobody registered) are
// replaced by stable labels such as name#ba7816; tokens and session ids by "[REDACTED]".

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace carrowen::app_logger {

inline constexpr size_t RECENT_VALUES_LIMIT = 500;
inline constexpr size_t MIN_SENSITIVE_LENGTH = 3;

// Registers values so that they never appear in the log. Values that are not text or
// have fewer than 3 characters are ignored. Pinned values stay for the whole run; the
// others live in a store of the 500 most recently registered.
void sensitive(const std::vector<nlohmann::json>& values, bool pinned = false);
void sensitive(std::initializer_list<std::string_view> values, bool pinned = false);

// Keeps values in the store while it lives, however many others are registered meanwhile:
// the names of a file being moved stay scrubbed until that file is finished, whatever the
// number of workers and files. Afterwards they are recent values like any other.
class SensitiveHold {
public:
    explicit SensitiveHold(std::vector<std::string> values);
    ~SensitiveHold();
    SensitiveHold(const SensitiveHold&) = delete;
    SensitiveHold& operator=(const SensitiveHold&) = delete;

private:
    std::vector<std::string> values_;
};

// "<kind>#<6 hex digits of SHA-256><extension>", kind one of account, link, id, path, name.
std::string label_for(std::string_view value);

// Registered values (longest first, bounded by word characters) and the fall-back
// patterns (Drive links, e-mail addresses, Drive ids, local paths) replaced by labels.
std::string mask(std::string_view text);

// Tokens, client secrets, authorization headers and upload session ids replaced.
std::string redact(std::string_view text);

// The whole scrub of a finished log entry: redact(mask(text)).
std::string scrub(std::string_view text);

}  // namespace carrowen::app_logger
