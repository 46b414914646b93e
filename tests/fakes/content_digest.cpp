/*
 * Wraps an OpenSSL digest context so that MD5 can be fed piece by piece, copied midway and
 * finished as lowercase hex. Construction starts the digest, update() adds bytes in order and
 * hex() finalizes it, so hex() must come last. md5_hex() runs that sequence on one string, while
 * hash_file_range() only feeds an Md5 the caller owns and leaves it open for more bytes.
 */
#include "tests/fakes/content_digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace carrowen::fakes {

struct Md5::Impl {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
    if (!impl_->context || EVP_DigestInit_ex(impl_->context.get(), EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 unavailable");
    }
}

// The new context is allocated but not initialized, as the assignment copies the other's whole
// state into it.
Md5::Md5(const Md5& other) : impl_(std::make_unique<Impl>()) { *this = other; }

Md5& Md5::operator=(const Md5& other) {
    if (this != &other && EVP_MD_CTX_copy_ex(impl_->context.get(), other.impl_->context.get()) != 1) {
        throw std::runtime_error("MD5 copy failed");
    }
    return *this;
}

Md5::~Md5() = default;

void Md5::update(std::string_view bytes) { EVP_DigestUpdate(impl_->context.get(), bytes.data(), bytes.size()); }

std::string Md5::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(impl_->context.get(), digest, &length);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3f gives '3' (0x3f >> 4), then 'f' (0x3f & 15 = 15).
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::string md5_hex(std::string_view bytes) {
    Md5 md5;
    md5.update(bytes);
    return md5.hex();
}

void hash_file_range(Md5& md5, const std::filesystem::path& path, std::uint64_t first, std::uint64_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(first));
    std::vector<char> block(1 << 20);
    while (count > 0 && in) {
        in.read(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(count, block.size())));
        const auto got = static_cast<std::uint64_t>(in.gcount());
        if (got == 0) break;
        md5.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
        count -= got;
    }
    // Also reached when the file cannot be opened; bytes read before the end are already in md5.
    if (count > 0) throw std::runtime_error("short read of " + path.string());
}

}  // namespace carrowen::fakes
