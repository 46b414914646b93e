#pragma once
// Splitting of Drive's list-valued parameters ("a,b" in addParents, "name desc,folder" in
// orderBy).

#include <string>
#include <vector>

namespace carrowen::fakes {

// The pieces of `text` between `separator`s; with `keep_empty`, empty pieces too (so a
// stray separator can be refused). An empty text has no pieces.
inline std::vector<std::string> split_text(const std::string& text, char separator, bool keep_empty = false) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t pos = 0;
    for (;;) {
        const auto end = std::min(text.find(separator, pos), text.size());
        if (keep_empty || end > pos) out.push_back(text.substr(pos, end - pos));
        if (end == text.size()) return out;
        pos = end + 1;
    }
}

}  // namespace carrowen::fakes
