#pragma once
// A PCRE2 pattern compiled once (with JIT) and matched as UTF-8 with Unicode word
// characters. Stray bytes in the subject never make a match fail; they are simply
// not characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace carrowen::app_logger::internal {

struct Match {
    static constexpr size_t MAX_GROUPS = 4;
    // begin/end of the whole match (index 0) and of each capture group; npos when unset.
    std::array<size_t, MAX_GROUPS> begin{};
    std::array<size_t, MAX_GROUPS> end{};
    size_t size() const { return end[0] - begin[0]; }
};

class Pattern {
public:
    // `caseless` adds PCRE2_CASELESS; UTF, UCP and tolerance of invalid UTF-8 are always on.
    explicit Pattern(std::string_view source, bool caseless = false);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The first match starting at or after `from`. Throws when the matcher itself fails
    // (never for "no match"), so that a line is dropped rather than written unscrubbed.
    std::optional<Match> find(std::string_view subject, size_t from = 0,
                              bool anchored = false) const;

    // Replaces every non-overlapping match by what `replacement` appends to `out`.
    // Returns false, leaving `text` untouched, when there is no match.
    using Replacer = std::function<void(std::string_view text, const Match& match, std::string& out)>;
    bool replace_all(std::string& text, const Replacer& replacement) const;

private:
    struct Code;
    std::unique_ptr<Code> code_;
};

}  // namespace carrowen::app_logger::internal
