#pragma once
// Opaque page tokens of list answers. A token carries the position in the listing and a
// fingerprint of the request it continues; a token from another listing, an earlier
// generation (see FakeDrive::invalidate_page_tokens) or no token at all is refused with
// 400 invalid at location pageToken.

#include <cstddef>
#include <string>

namespace carrowen::fakes {

std::string make_page_token(std::size_t offset, const std::string& fingerprint);
// Throws DriveApiError when `token` does not continue the listing of `fingerprint`.
std::size_t read_page_token(const std::string& token, const std::string& fingerprint);

}  // namespace carrowen::fakes
