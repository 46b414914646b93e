/*
 * Makes random identifiers by putting fixed prefixes, and for drives a fixed suffix, around
 * characters drawn from OpenSSL's random bytes.
 */
#include "tests/fakes/drive_ids.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace carrowen::fakes {

std::string random_id_text(size_t length) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::vector<unsigned char> bytes(length);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("no random bytes");
    std::string out;
    out.reserve(length);
    // 256 is a multiple of 64, so the remainder favours no character, and index 64, the
    // terminating NUL, is never reached.
    for (const unsigned char b : bytes) out += ALPHABET[b % 64];
    return out;
}

std::string new_file_id() { return "1" + random_id_text(32); }
std::string new_document_id() { return "1" + random_id_text(43); }
// 2 + 11 + 6 characters make 19.
std::string new_drive_id() { return "0A" + random_id_text(11) + "Uk9PVA"; }
std::string new_upload_id() { return "AEnB2U" + random_id_text(66); }

}  // namespace carrowen::fakes
