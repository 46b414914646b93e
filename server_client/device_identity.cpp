/*
 * Keeps a random id for this computer in a small text file. get_device_id returns the stored id if
 * its length is right, and otherwise has new_device_id make one and tries to save it. A failed
 * save is logged and the new id is still returned, but a failure of the random source reaches the
 * caller.
 */
#include "server_client/device_identity.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app_logger/logger.h"
#include "base/path_text.h"
#include "core/data_folder.h"

namespace carrowen::server_client {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string new_device_id() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a device id");
    // Keeps the low half of the byte and sets the high half to 4: 0xAB becomes 0x4B. That half is
    // the 13th hex digit, so it is inside the part kept.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string hex;
    for (const unsigned char byte : bytes) {
        std::array<char, 3> two{};
        std::snprintf(two.data(), two.size(), "%02x", byte);
        hex += two.data();
    }
    // The 16 bytes give 32 digits, of which the first 14, or seven bytes, remain.
    return hex.substr(0, DEVICE_ID_LENGTH);
}

std::string get_device_id(const std::filesystem::path& folder) {
    const auto path = folder / DEVICE_ID_FILE;
    try {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            const std::string id = trimmed(text.str());
            // Only the length is checked, so any 14 characters are accepted as the id, not just
            // hex digits.
            if (id.size() == DEVICE_ID_LENGTH) return id;
        }
    } catch (...) {
        // Unreadable counts as no file.
    }
    const std::string id = new_device_id();
    auto& log = app_logger::get_logger();
    try {
        std::filesystem::create_directories(folder);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << id;
        // Closing flushes the buffered text, so a write that fails only then still shows in the
        // check below.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path_text(path));
        log.info("Generated and saved device ID: " + id);
    } catch (const std::exception& e) {
        // Without a saved file, the next call generates a different id.
        log.error(std::string("Error saving device ID: ") + e.what());
    }
    return id;
}

std::string get_device_id() { return get_device_id(path_from_text(core::APPDATA_DIR())); }

}  // namespace carrowen::server_client
