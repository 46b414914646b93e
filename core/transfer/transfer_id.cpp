/*
 * Builds a short id from a prefix, the local time of day and two random bytes. Ids with the same
 * prefix and second differ only in those 16 bits, so a repeat is unlikely but possible.
 */
#include "core/transfer/transfer_id.h"

#include <openssl/rand.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "base/clock.h"
#include "base/local_time.h"

namespace carrowen::core {
namespace {

std::array<unsigned char, 2> random_pair() {
    std::array<unsigned char, 2> bytes{};
    // RAND_bytes reports success with 1 alone.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The id is no secret; any randomness serves when OpenSSL's pool is unavailable.
        std::random_device device;
        const unsigned value = device();
        bytes = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF)};
    }
    return bytes;
}

}  // namespace

std::string new_transfer_id(std::string_view prefix) {
    const std::tm parts = local_time(static_cast<std::time_t>(std::floor(clock::now())));
    const auto bytes = random_pair();
    // A tail such as "-091533-7c0e" takes 12 characters and a terminator; snprintf would cut one
    // that outgrew the array.
    std::array<char, 16> tail{};
    std::snprintf(tail.data(), tail.size(), "-%02d%02d%02d-%02x%02x", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<unsigned>(bytes[0]), static_cast<unsigned>(bytes[1]));
    return std::string(prefix) + tail.data();
}

}  // namespace carrowen::core
