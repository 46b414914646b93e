/*
 * Maps a file name to a MIME type through a fixed table keyed by lower-case extension without the
 * dot. Whatever gives no usable or known extension ends at DEFAULT_MIME_TYPE, so callers get a
 * type for any name.
 */
#include "upload_engine/mime_types.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace carrowen::upload {

std::string mime_type_for(std::string_view file_name) {
    // Built once, on the first call, and only read afterwards, so threads can share it. New keys
    // must be lower case, or the lookup can't find them.
    static const std::map<std::string, std::string, std::less<>> TYPES = {
        {"7z", "application/x-7z-compressed"}, {"avi", "video/x-msvideo"}, {"bmp", "image/bmp"},
        {"csv", "text/csv"}, {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"gif", "image/gif"}, {"gz", "application/gzip"}, {"heic", "image/heic"}, {"htm", "text/html"},
        {"html", "text/html"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"}, {"js", "text/javascript"},
        {"json", "application/json"}, {"m4a", "audio/mp4"}, {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"}, {"odt", "application/vnd.oasis.opendocument.text"},
        {"pdf", "application/pdf"}, {"png", "image/png"}, {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"rar", "application/vnd.rar"}, {"svg", "image/svg+xml"}, {"tar", "application/x-tar"},
        {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"txt", "text/plain"}, {"wav", "audio/wav"},
        {"webm", "video/webm"}, {"webp", "image/webp"}, {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"xml", "application/xml"}, {"zip", "application/zip"},
    };
    // Only the last dot counts: "archive.tar.gz" is looked up as "gz".
    const auto dot = file_name.rfind('.');
    // No dot, a leading dot as the only one (".profile") and a trailing dot ("name.") all mean no
    // extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) return std::string(DEFAULT_MIME_TYPE);
    std::string extension(file_name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto it = TYPES.find(extension);
    return it == TYPES.end() ? std::string(DEFAULT_MIME_TYPE) : it->second;
}

}  // namespace carrowen::upload
