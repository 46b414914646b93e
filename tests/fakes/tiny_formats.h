#pragma once
// Just enough of a few file formats to make real, small files: ZIP archives with stored
// entries (the container of docx/xlsx/pptx), PNG images and one-page PDFs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace carrowen::fakes {

std::uint32_t crc32(const std::string& bytes);

// A ZIP archive of `entries` (name, content), stored without compression.
std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries);

// An 8-bit RGB PNG of `width` x `height` with a colour gradient varied by `seed`. With
// `extra_bytes`, a private ancillary chunk of that size makes the file larger.
std::string png_image(int width, int height, unsigned seed, std::size_t extra_bytes = 0);

// A one-page PDF showing `text`; `padding` bytes of comment make it larger.
std::string pdf_document(const std::string& text, std::size_t padding = 0);

}  // namespace carrowen::fakes
