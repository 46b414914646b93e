// redact(): OAuth tokens, client secrets, bearer tokens and upload session ids become
// "[REDACTED]". The Google prefixes stay visible so a reader can tell what was removed.

#include <array>

#include "app_logger/internal/pattern.h"
#include "app_logger/scrubbing.h"

namespace carrowen::app_logger {
namespace {

using internal::Match;
using internal::Pattern;

constexpr std::string_view REDACTED = "[REDACTED]";

// Keeps capture group 1 (the prefix, key or header) and replaces the rest of the match.
void keep_group_one(std::string_view text, const Match& match, std::string& out) {
    out.append(text.substr(match.begin[1], match.end[1] - match.begin[1]));
    out += REDACTED;
}

const std::array<Pattern, 6>& secret_patterns() {
    static const std::array<Pattern, 6> patterns = {
        Pattern(R"((ya29\.)[A-Za-z0-9._\-]+)"),         // access token
        Pattern(R"((1//)[A-Za-z0-9._\-]{20,})"),        // refresh token
        Pattern(R"((GOCSPX-)[A-Za-z0-9_\-]+)"),         // client secret
        Pattern(R"((upload_id=|X-GUploader-UploadID=)[A-Za-z0-9._\-]+)"),
        Pattern(R"((authorization["']?\s*[:=]\s*["']?bearer\s+)[^\s"',]+)", true),
        Pattern(R"re(("?(?:access_token|refresh_token|client_secret|id_token)"?\s*[:=]\s*"?)[^",\s}]+)re",
                true),
    };
    return patterns;
}

}  // namespace

std::string redact(std::string_view text) {
    std::string out(text);
    for (const Pattern& pattern : secret_patterns()) pattern.replace_all(out, keep_group_one);
    return out;
}

std::string scrub(std::string_view text) { return redact(mask(text)); }

}  // namespace carrowen::app_logger
