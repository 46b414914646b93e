#pragma once
// The MIME type a file name's extension tells, for the upload session's metadata.

#include <string>
#include <string_view>

namespace carrowen::upload {

inline constexpr std::string_view DEFAULT_MIME_TYPE = "application/octet-stream";

// By extension, without regard to case; DEFAULT_MIME_TYPE when unknown.
std::string mime_type_for(std::string_view file_name);

}  // namespace carrowen::upload
