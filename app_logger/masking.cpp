// mask(): registered values first (longest first, only where not inside a word), then the
// fall-back patterns for Google and user data nobody registered.

#include <algorithm>
#include <array>

#include "app_logger/internal/pattern.h"
#include "app_logger/internal/registry.h"
#include "app_logger/internal/word_chars.h"
#include "app_logger/scrubbing.h"

namespace carrowen::app_logger {
namespace {

using internal::Match;
using internal::Pattern;

// Replaces the occurrences of `value` that are not part of a longer word.
void replace_bounded(std::string& text, std::string_view value, std::string_view label) {
    size_t pos = text.find(value);
    if (pos == std::string::npos) return;
    std::string out;
    size_t copied = 0;
    for (; pos != std::string::npos; pos = text.find(value, pos + 1)) {
        if (pos < copied) continue;
        const size_t end = pos + value.size();
        if (internal::word_char_before(text, pos) || internal::word_char_at(text, end)) continue;
        out.append(text, copied, pos - copied);
        out += label;
        copied = end;
        pos = end - 1;
    }
    if (copied == 0 && out.empty()) return;
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

void mask_registered(std::string& text) {
    const auto snapshot = internal::registry_snapshot();
    std::vector<uint32_t> present = snapshot->index.present_in(text);
    if (present.empty()) return;
    const auto& entries = snapshot->entries;
    // Longest first, so a full path is labelled before the base name inside it.
    std::stable_sort(present.begin(), present.end(), [&](uint32_t a, uint32_t b) {
        return entries[a]->value.size() > entries[b]->value.size();
    });
    for (const uint32_t i : present) replace_bounded(text, entries[i]->value, entries[i]->label);
}

void label_whole_match(std::string_view text, const Match& match, std::string& out) {
    out += label_for(text.substr(match.begin[0], match.size()));
}

// A source file of this program as a stack trace names it: the build strips its own folder
// from every source path, so those start with one of the repository's top folders. Any
// other path ending in .cpp or .h is somebody's file.
bool is_own_source_file(std::string_view path) {
    static constexpr std::array<std::string_view, 11> FOLDERS = {
        "app/",      "app_config/", "app_logger/",    "base/", "benchmarks/", "core/",
        "drive_browser/", "platform/", "platform_paths/", "tests/", "tools/"};
    static constexpr std::array<std::string_view, 4> EXTENSIONS = {".cpp", ".hpp", ".h", ".mm"};
    const auto starts = [&](std::string_view folder) { return path.starts_with(folder); };
    if (std::none_of(FOLDERS.begin(), FOLDERS.end(), starts)) return false;
    return std::any_of(EXTENSIONS.begin(), EXTENSIONS.end(),
                       [&](std::string_view ext) { return path.ends_with(ext); });
}

void label_path(std::string_view text, const Match& match, std::string& out) {
    std::string_view path = text.substr(match.begin[0], match.size());
    const size_t kept = path.find_last_not_of(" .,;");
    const std::string_view cut = kept == std::string_view::npos ? path : path.substr(kept + 1);
    path.remove_suffix(cut.size());
    if (path.empty() || is_own_source_file(path)) {
        out.append(text.substr(match.begin[0], match.size()));
        return;
    }
    out += label_for(path);
    out += cut;
}

struct FallBack {
    Pattern pattern;
    Pattern::Replacer replace;
};

const std::array<FallBack, 4>& fall_backs() {
    static const std::array<FallBack, 4> patterns = {
        // Drive and Docs web links.
        FallBack{Pattern(R"(https?://(?:drive|docs)\.google\.com/[^\s'"]+)"), label_whole_match},
        // E-mail addresses. Only from the start of a run of address characters: without
        // that left edge a long run without '@' is scanned again from every position. The
        // end of the previous match (\G) is a left edge too: an address whose domain stops
        // inside a run ("a@b.org..c@d.org") must not hide the one after it.
        FallBack{Pattern(R"((?:\G|(?<![\w.+\-]))[\w.+\-]+@[\w\-]+(?:\.[\w\-]+)+)"), label_whole_match},
        // Free-standing Drive ids.
        FallBack{Pattern(R"((?<![\w\-])[01][A-Za-z0-9_\-]{24,43}(?![\w\-]))"), label_whole_match},
        // Local paths: drive letter, network share or a home/volume folder, up to the
        // first thing that plainly ends it. Spaces do not end a path.
        FallBack{Pattern(R"((?:(?<!\w)[A-Za-z]:[\\/]|\\\\|/(?:Users|Volumes|home)/))"
                         R"([^\r\n"'<>|]*?)"
                         R"((?=\s->\s|\s\(|:\s|,\s|[\r\n"'<>|]|\z))"),
                 label_path},
    };
    return patterns;
}

}  // namespace

std::string mask(std::string_view text) {
    std::string out(text);
    mask_registered(out);
    for (const FallBack& fall_back : fall_backs()) fall_back.pattern.replace_all(out, fall_back.replace);
    return out;
}

}  // namespace carrowen::app_logger
