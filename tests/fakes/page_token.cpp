/*
 * Turns a listing offset into a token and back. The text "offset:check" is packed six bits to a
 * character behind a fixed prefix, and the check ties the offset to the request's fingerprint.
 * Reading recomputes the check, so a token edited or taken from another request ends in the same
 * error as a malformed one.
 */
#include "tests/fakes/page_token.h"

#include <functional>

#include "tests/fakes/drive_error.h"

namespace carrowen::fakes {
namespace {

constexpr const char* PREFIX = "~!!~AI9FV7";
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Example: "5:" is 00110101 00111010, cut into 001101, 010011 and 1010 padded to 101000, giving
// "NTo". No '=' padding is added.
std::string encode(const std::string& bytes) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += ALPHABET[(bits >> count) & 63];
        }
    }
    if (count > 0) out += ALPHABET[(bits << (6 - count)) & 63];
    return out;
}

// Leftover bits are dropped: "NTo" holds 18 bits, so two bytes come out and two bits remain.
bool decode(const std::string& text, std::string& out) {
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const char* at = std::char_traits<char>::find(ALPHABET, 64, c);
        if (!at) return false;
        bits = (bits << 6) | static_cast<unsigned>(at - ALPHABET);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 255);
        }
    }
    return true;
}

// std::hash need not give the same value in another run, so tokens are good within one process
// only.
std::string check_of(std::size_t offset, const std::string& fingerprint) {
    return std::to_string(std::hash<std::string>{}(std::to_string(offset) + "|" + fingerprint) % 1'000'000'007);
}

}  // namespace

std::string make_page_token(std::size_t offset, const std::string& fingerprint) {
    return PREFIX + encode(std::to_string(offset) + ":" + check_of(offset, fingerprint));
}

std::size_t read_page_token(const std::string& token, const std::string& fingerprint) {
    const std::string prefix = PREFIX;
    std::string plain;
    if (token.rfind(prefix, 0) == 0 && decode(token.substr(prefix.size()), plain)) {
        const auto colon = plain.find(':');
        // At most 19 digits get through, which stoull can hold in 64 bits without throwing.
        if (colon != std::string::npos && colon > 0 && colon < 20 &&
            plain.find_first_not_of("0123456789") == colon) {
            const std::size_t offset = std::stoull(plain.substr(0, colon));
            if (plain.substr(colon + 1) == check_of(offset, fingerprint)) return offset;
        }
    }
    throw invalid_value("pageToken");
}

}  // namespace carrowen::fakes
