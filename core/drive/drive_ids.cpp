// Link patterns go through PCRE2: its matcher keeps its backtracking state on the heap,
// so a pasted text of any length can neither be slow to scan nor exhaust the stack
// (std::regex recurses once per repeated character).

#include "core/drive/drive_ids.h"

// Must come before pcre2.h, which uses it to map the generic pcre2_ names to the 8-bit library;
// patterns and text are then matched as bytes.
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

// PCRE2 objects have to be released by the library's own functions, so the default delete of
// std::unique_ptr would be wrong here.
struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// The compiled patterns are only read after construction and each search makes its own match data,
// so first_id() changes nothing shared.
class LinkPatterns {
public:
    LinkPatterns() {
        for (size_t i = 0; i < DRIVE_ID_PATTERNS.size(); ++i) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            const auto source = DRIVE_ID_PATTERNS[i];
            codes_[i].reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), 0, &error,
                                          &offset, nullptr));
            // The patterns are constants in this code, so a failure to compile is a programming
            // mistake and not something a pasted text can cause.
            if (!codes_[i]) throw std::logic_error("bad Drive link pattern " + std::string(source));
            pcre2_jit_compile(codes_[i].get(), PCRE2_JIT_COMPLETE);  // the interpreter serves without JIT
        }
    }

    // The order of the patterns outweighs the position in the text:
    // "?id=AAAAAAAAAA/folders/BBBBBBBBBB" gives the B id, because the folder pattern is tried
    // first.
    std::optional<std::string> first_id(std::string_view text) const {
        for (const auto& code : codes_) {
            std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
                pcre2_match_data_create_from_pattern(code.get(), nullptr));
            if (!data) throw std::bad_alloc();
            const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                       data.get(), nullptr);
            // On success the return value is one more than the highest group that was set, so 2
            // means the id was captured.
            if (rc < 2) continue;  // no match (or a matcher limit): try the next pattern
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            // Entries 2 and 3 are the byte offsets where group 1 starts and ends. In
            // "/d/abcdefghij" they are 3 and 13.
            return std::string(text.substr(ovector[2], ovector[3] - ovector[2]));
        }
        return std::nullopt;
    }

private:
    std::array<Code, DRIVE_ID_PATTERNS.size()> codes_;
};

const LinkPatterns& link_patterns() {
    // Compiled once, on first use; the language makes this initialization safe when several
    // threads arrive together.
    static const LinkPatterns patterns;
    return patterns;
}

// White space as Unicode counts it, in UTF-8: links pasted from web pages and chats often
// carry a no-break space at either end.
constexpr std::array<std::string_view, 29> SPACES = {
    " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\x1C",     "\x1D",     "\x1E",     "\x1F",
    "\xC2\x85", "\xC2\xA0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// Gives the length of the space and not just a yes, because the entries take one to three bytes.
// The 0 for no space is what ends the loops in trim().
size_t space_at_front(std::string_view text) {
    for (const auto space : SPACES)
        if (text.starts_with(space)) return space.size();
    return 0;
}

size_t space_at_back(std::string_view text) {
    for (const auto space : SPACES)
        if (text.ends_with(space)) return space.size();
    return 0;
}

}  // namespace

// The result is a view into the caller's text and lives no longer than it; text made up only of
// spaces comes back empty.
std::string_view trim(std::string_view text) {
    while (const size_t n = space_at_front(text)) text.remove_prefix(n);
    while (const size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

std::string drive_item_link(const std::string& item_id, bool is_folder) {
    if (item_id.empty()) return {};
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string id;
    for (const char c : item_id) {
        // Without the cast a byte above 0x7F could be negative, and `byte >> 4` would then index
        // outside HEX.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
        if (plain) {
            id += c;
        } else {
            // Escaping byte by byte keeps the whole id within one path segment: "a/b" becomes
            // "a%2Fb".
            id += '%';
            id += HEX[byte >> 4];
            id += HEX[byte & 0x0F];
        }
    }
    return is_folder ? "https://drive.google.com/drive/folders/" + id
                     : "https://drive.google.com/file/d/" + id + "/view";
}

std::string parse_drive_id(std::optional<std::string_view> value) {
    const std::string_view text = trim(value.value_or(std::string_view()));
    if (text.empty()) return {};
    if (auto id = link_patterns().first_id(text)) return std::move(*id);
    // Text without a recognized link is returned trimmed but otherwise unchecked. This lets a bare
    // id through, and it means a result that is not empty need not be a real id.
    return std::string(text);
}

std::string escape_query(std::string_view value) {
    std::string doubled;
    doubled.reserve(value.size());
    for (const char c : value) {
        // Backslashes are doubled before quotes are escaped. In the reverse order the backslash
        // added for a quote would itself be doubled, turning it's into it\\'s instead of it\'s and
        // leaving the quote free to end the string.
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
    // Folders and shortcuts share the prefix, so they have to be excluded by name.
    return !mime_type.empty() && mime_type.starts_with(WORKSPACE_PREFIX) && mime_type != FOLDER_MIME &&
           mime_type != SHORTCUT_MIME;
}

}  // namespace carrowen::core::drive
