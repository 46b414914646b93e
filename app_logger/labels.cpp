// Labels: "<kind>#<first 6 hex digits of SHA-256><extension>", the same for the same text.

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "app_logger/internal/pattern.h"
#include "app_logger/internal/utf8.h"
#include "app_logger/scrubbing.h"
#include "platform_paths/platform_paths.h"

namespace carrowen::app_logger {
namespace {

constexpr size_t DIGEST_DIGITS = 6;

// Three digest bytes give the six digits, so there are about 16.7 million prefixes and different
// values can share one.
std::string digest_prefix(std::string_view value) {
    // Values that differ only in their invalid bytes become the same text here and get the same
    // label.
    const std::string text = internal::utf8_sanitized(value);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < DIGEST_DIGITS / 2; ++i) {
        out += HEX[digest[i] >> 4U];
        out += HEX[digest[i] & 0x0FU];
    }
    return out;
}

bool starts_with_http(std::string_view value) {
    if (value.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        // Setting bit 0x20 turns an upper-case ASCII letter into lower case: 'H' 0x48 becomes
        // 0x68. Only the four letters are tested, not what follows them.
        if ((value[i] | 0x20) != "http"[i]) return false;
    }
    return true;
}

bool is_drive_id(std::string_view value) {
    // One leading 0 or 1 and 24 to 43 more characters make 25 to 44 in total.
    static const internal::Pattern shape(R"(\A[01][A-Za-z0-9_\-]{24,43}\z)");
    return shape.find(value).has_value();
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The extension the platform's path library would split off, lower-cased, when it is
// short and plain enough to be worth showing; otherwise empty.
std::string shown_extension(std::string_view value) {
    while (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.remove_suffix(1);
    // Outside Windows a backslash is an ordinary character in a file name, so it does not end a
    // folder there.
    const char* separators =
        platform_paths::system_rule() == platform_paths::SystemRule::Windows ? "/\\" : "/";
    if (const size_t cut = value.find_last_of(separators); cut != std::string_view::npos) {
        value.remove_prefix(cut + 1);
    }
    // The last dot counts: "archive.tar.gz" gives ".gz".
    const size_t dot = value.rfind('.');
    if (dot == std::string_view::npos) return {};
    // A component that is only dots up to here (".profile", "..x") has no extension.
    if (value.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return {};
    const std::string_view after = value.substr(dot + 1);
    // Up to five characters are shown; "notes.backup" has six after the dot and shows none.
    if (after.empty() || after.size() > 5) return {};
    std::string out = ".";
    for (const char c : after) {
        // One character other than an ASCII letter or digit drops the whole extension, not just
        // that character.
        if (!is_ascii_alnum(c)) return {};
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return out;
}

}  // namespace

// Picks the kind by the first test that fits, then adds the digest and, for paths and names, the
// extension: "/docs/Report.PDF" becomes "path#", six digits and ".pdf". The order matters, since a
// link also contains slashes and would otherwise be labelled a path, and an id would fall through
// to name. A link holding '@' and no space is labelled an account.
std::string label_for(std::string_view value) {
    std::string kind;
    bool with_extension = false;
    if (value.find('@') != std::string_view::npos && value.find(' ') == std::string_view::npos) {
        kind = "account";
    } else if (starts_with_http(value)) {
        kind = "link";
    } else if (is_drive_id(value)) {
        kind = "id";
    } else if (value.find_first_of("/\\") != std::string_view::npos) {
        kind = "path";
        with_extension = true;
    } else {
        kind = "name";
        with_extension = true;
    }
    // The digest covers the entire value, so the same file name in two folders normally gets two
    // different labels.
    std::string label = kind + "#" + digest_prefix(value);
    if (with_extension) label += shown_extension(value);
    return label;
}

}  // namespace carrowen::app_logger
