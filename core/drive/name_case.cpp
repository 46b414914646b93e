// The core library has no Unicode tables of its own (Qt stays out of core), and the C
// library's towlower depends on the process locale; these ranges cover the letters of
// names people actually give their folders.

#include "core/drive/name_case.h"

#include <cstdint>

namespace carrowen::core::drive {
namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }
bool even(char32_t c) { return c % 2 == 0; }

char32_t lower(char32_t c) {
    if (in(c, U'A', U'Z')) return c + 0x20;
    if (c < 0xC0) return c;
    // Latin-1 and Latin Extended-A.
    if (in(c, 0xC0, 0xDE)) return c == 0xD7 ? c : c + 0x20;
    if (in(c, 0x100, 0x12F) || in(c, 0x132, 0x137) || in(c, 0x14A, 0x177)) return even(c) ? c + 1 : c;
    if (in(c, 0x139, 0x148) || in(c, 0x179, 0x17E)) return even(c) ? c : c + 1;
    if (c == 0x178) return 0xFF;
    // Greek.
    if (c == 0x386) return 0x3AC;
    if (in(c, 0x388, 0x38A)) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (in(c, 0x38E, 0x38F)) return c + 0x3F;
    if (in(c, 0x391, 0x3AB)) return c == 0x3A2 ? c : c + 0x20;
    // Cyrillic.
    if (in(c, 0x400, 0x40F)) return c + 0x50;
    if (in(c, 0x410, 0x42F)) return c + 0x20;
    if (in(c, 0x460, 0x481) || in(c, 0x48A, 0x4BF) || in(c, 0x4D0, 0x52F)) return even(c) ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    if (in(c, 0x4C1, 0x4CE)) return even(c) ? c : c + 1;
    // Armenian.
    if (in(c, 0x531, 0x556)) return c + 0x30;
    // Latin Extended Additional (Vietnamese and others).
    if (in(c, 0x1E00, 0x1E95) || in(c, 0x1EA0, 0x1EFF)) return even(c) ? c + 1 : c;
    if (c == 0x1E9E) return 0xDF;
    // Full-width Latin.
    if (in(c, 0xFF21, 0xFF3A)) return c + 0x20;
    return c;
}

// Decodes the well-formed character at `pos`; returns its length, 0 for a stray byte.
size_t decode(std::string_view text, size_t pos, char32_t& out) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || in(value, 0xD800, 0xDFFF)) return 0;
    out = value;
    return length;
}

void encode(char32_t c, std::string& out) {
    const auto put = [&](std::uint32_t bits) { out += static_cast<char>(bits); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string lower_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        char32_t c = 0;
        const size_t length = decode(name, pos, c);
        if (length == 0) {
            out += name[pos++];
            continue;
        }
        encode(lower(c), out);
        pos += length;
    }
    return out;
}

}  // namespace carrowen::core::drive
