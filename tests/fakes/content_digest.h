#pragma once
// MD5 of content computed while it streams, as Drive's md5Checksum (lowercase hex).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace carrowen::fakes {

class Md5 {
public:
    Md5();
    ~Md5();
    // A copy continues from the same point: a snapshot to return to.
    Md5(const Md5& other);
    Md5& operator=(const Md5& other);

    void update(std::string_view bytes);
    std::string hex();  // ends the digest

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string md5_hex(std::string_view bytes);
// Adds `count` bytes of the file at `path`, from `first`, to `md5` (reading in blocks).
void hash_file_range(Md5& md5, const std::filesystem::path& path, std::uint64_t first, std::uint64_t count);

}  // namespace carrowen::fakes
