// Link patterns go through PCRE2: its matcher keeps its backtracking state on the heap,
// so a pasted text of any length can neither be slow to scan nor exhaust the stack
// (std::regex recurses once per repeated character).

#include "core/drive/drive_ids.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "core/drive/drive_constants.h"

namespace carrowen::core::drive {
namespace {

// Tried in this order; the first capture group is the id.
constexpr std::array<std::string_view, 4> DRIVE_ID_PATTERNS = {
    "/folders/([A-Za-z0-9_-]{10,})",
    "/file/d/([A-Za-z0-9_-]{10,})",
    "/d/([A-Za-z0-9_-]{10,})",
    "[?&]id=([A-Za-z0-9_-]{10,})",
};

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

class LinkPatterns {
public:
    LinkPatterns() {
        for (size_t i = 0; i < DRIVE_ID_PATTERNS.size(); ++i) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            const auto source = DRIVE_ID_PATTERNS[i];
            codes_[i].reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), 0, &error,
                                          &offset, nullptr));
            if (!codes_[i]) throw std::logic_error("bad Drive link pattern " + std::string(source));
            pcre2_jit_compile(codes_[i].get(), PCRE2_JIT_COMPLETE);  // the interpreter serves without JIT
        }
    }

    std::optional<std::string> first_id(std::string_view text) const {
        for (const auto& code : codes_) {
            std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
                pcre2_match_data_create_from_pattern(code.get(), nullptr));
            if (!data) throw std::bad_alloc();
            const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                       data.get(), nullptr);
            if (rc < 2) continue;  // no match (or a matcher limit): try the next pattern
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            return std::string(text.substr(ovector[2], ovector[3] - ovector[2]));
        }
        return std::nullopt;
    }

private:
    std::array<Code, DRIVE_ID_PATTERNS.size()> codes_;
};

const LinkPatterns& link_patterns() {
    static const LinkPatterns patterns;
    return patterns;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string parse_drive_id(std::optional<std::string_view> value) {
    const std::string_view text = trim(value.value_or(std::string_view()));
    if (text.empty()) return {};
    if (auto id = link_patterns().first_id(text)) return std::move(*id);
    return std::string(text);
}

std::string escape_query(std::string_view value) {
    std::string doubled;
    doubled.reserve(value.size());
    for (const char c : value) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    std::string out;
    out.reserve(doubled.size());
    for (const char c : doubled) {
        if (c == '\'') out += '\\';
        out += c;
    }
    return out;
}

bool is_workspace_mime(std::string_view mime_type) {
    return !mime_type.empty() && mime_type.starts_with(WORKSPACE_PREFIX) && mime_type != FOLDER_MIME &&
           mime_type != SHORTCUT_MIME;
}

}  // namespace carrowen::core::drive
