/*
 * Builds small zip, PNG and PDF files in memory, using std::string as a byte buffer. Nothing is
 * compressed: zip entries are stored as they are and PNG pixels go into stored deflate blocks, so
 * no compression library is needed. The same arguments give the same bytes. The integer writers
 * append in the byte order each format wants, crc32() serves both zip and PNG, and offsets are
 * taken from the length of the output so far, so the order of the appends matters.
 */
#include "tests/fakes/tiny_formats.h"

#include <array>

namespace carrowen::fakes {
namespace {

// Low byte first, as zip and deflate want it: 0x0102 becomes 02 01. Bits above the sixteenth are
// dropped silently, so callers must stay below 65536.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// High byte first, the order of PNG fields and of the zlib checksum.
void put32_big(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string png_chunk(const std::string& type, const std::string& data) {
    std::string out;
    // The length counts the data alone, while the checksum below covers the type as well.
    put32_big(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    put32_big(out, crc32(type + data));
    return out;
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& data) {
    // The two bytes read as one number, 0x7801 = 30721 = 31 * 991; zlib requires a multiple of 31.
    std::string out = "\x78\x01";
    std::size_t pos = 0;
    // The body runs once even for empty data, because a stream needs a final block. 70000 bytes
    // make two blocks, 65535 and 4465, and only the second is marked last.
    do {
        const std::size_t length = std::min<std::size_t>(65535, data.size() - pos);
        const bool last = pos + length == data.size();
        out += static_cast<char>(last ? 1 : 0);
        put16(out, static_cast<std::uint32_t>(length));
        // A stored block repeats its length with the bits inverted: length 5 is written as 05 00
        // FA FF.
        put16(out, static_cast<std::uint32_t>(~length & 0xFFFF));
        out.append(data, pos, length);
        pos += length;
    } while (pos < data.size());
    // The Adler-32 sum of the uncompressed bytes, which closes the stream. Empty data gives 1.
    std::uint32_t a = 1, b = 0;
    for (const unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32_big(out, (b << 16) | a);
    return out;
}

}  // namespace

std::uint32_t crc32(const std::string& bytes) {
    // Built on the first call and then reused; C++ guarantees that this happens once, even with
    // several threads.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starts with all bits set and inverts again at the end, so empty input gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : bytes) crc = table[(crc ^ c) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    constexpr std::uint32_t DOS_TIME = 0x0000, DOS_DATE = 0x5821;  // 2024-01-01
    std::string out, directory;
    for (const auto& [name, content] : entries) {
        // Taken before the local header is written, because the directory entry has to point at
        // that header.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(content);
        const auto size = static_cast<std::uint32_t>(content.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);  // flags
        put16(out, 0);  // stored
        put16(out, DOS_TIME);
        put16(out, DOS_DATE);
        put32(out, crc);
        // Packed and unpacked size are the same, since the entry is stored.
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);
        out += name + content;

        // The directory entry repeats the values of the local header and must agree with it.
        // Entries collect in their own buffer because the directory follows the last file.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, DOS_TIME);
        put16(directory, DOS_DATE);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    // The closing record, from which readers find the directory. With no entries, its 22 bytes are
    // the whole archive.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

std::string png_image(int width, int height, unsigned seed, std::size_t extra_bytes) {
    std::string header;
    put32_big(header, static_cast<std::uint32_t>(width));
    put32_big(header, static_cast<std::uint32_t>(height));
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string pixels;
    // Each row has three bytes per pixel plus one filter byte, so a 2 x 2 image takes 14.
    pixels.reserve(static_cast<std::size_t>((width * 3 + 1) * height));
    for (int y = 0; y < height; ++y) {
        pixels += '\0';  // filter: none
        for (int x = 0; x < width; ++x) {
            // The colour runs across the full range: at width 3 and seed 0 the values are 0, 127
            // and 255. max() prevents a division by zero when the image is one pixel wide.
            pixels += static_cast<char>((x * 255 / std::max(1, width - 1) + seed * 40) & 0xFF);
            pixels += static_cast<char>((y * 255 / std::max(1, height - 1) + seed * 90) & 0xFF);
            pixels += static_cast<char>((128 + seed * 70 + (x ^ y)) & 0xFF);
        }
    }
    std::string out = "\x89PNG\r\n\x1a\n";
    out += png_chunk("IHDR", header);
    out += png_chunk("IDAT", zlib_stored(pixels));
    // The lowercase first letter marks the chunk as optional, so decoders skip it. The file grows
    // by extra_bytes plus 12 for length, type and checksum.
    if (extra_bytes > 0) out += png_chunk("paDd", std::string(extra_bytes, '\0'));
    out += png_chunk("IEND", "");
    return out;
}

std::string pdf_document(const std::string& text, std::size_t padding) {
    std::string escaped;
    for (const char c : text) {
        // Parentheses delimit a PDF string and the backslash escapes, so "a(b)" becomes "a\(b\)".
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
    }
    const std::string stream = "BT /F1 18 Tf 72 720 Td (" + escaped + ") Tj ET";
    // An object's number is its position plus one, and references such as "4 0 R" rely on it, so
    // reordering the list breaks them.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n";
    // A comment line that readers ignore. It comes before the offsets are recorded, so they
    // already include it.
    if (padding > 0) out += "%" + std::string(padding, 'x') + "\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        // Each table entry must be exactly 20 bytes, hence the zero padding and the space before
        // the newline. Without padding the first object starts right after the 9-byte header,
        // giving 0000000009.
        out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace carrowen::fakes
