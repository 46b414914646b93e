/*
 * Matches a name against a wildcard pattern in one loop without recursion, going back to the
 * latest star when a later character does not fit.
 */
#include <cctype>

#include "platform_paths/platform_paths.h"

namespace carrowen::platform_paths {

bool wildcard_match(std::string_view pattern, std::string_view name, bool ignore_case) {
    auto same = [ignore_case](char a, char b) {
        if (!ignore_case) return a == b;
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    // Iterative match with backtracking to the last '*'.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more character and retries the rest of the pattern after
            // it. For "*.tmp" and "a.b.tmp", the try at the first dot fails on 'b', and the star
            // grows until it covers "a.b".
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over match nothing at all; anything else left means the name ended too early.
    return p == pattern.size();
}

}  // namespace carrowen::platform_paths
