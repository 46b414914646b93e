#pragma once
// Base64 texts for the protected token envelope, the inlined logo and PKCE.

#include <optional>
#include <string>
#include <string_view>

namespace carrowen::core::auth {

// Standard alphabet with padding.
std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding; nullopt when `text` is not valid Base64.
std::optional<std::string> base64_decode(std::string_view text);
// URL-safe alphabet without padding (RFC 4648 section 5), as PKCE uses it.
std::string base64url_encode(std::string_view bytes);

}  // namespace carrowen::core::auth
