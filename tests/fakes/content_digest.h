#pragma once
// MD5 of content computed while it streams, as Drive's md5Checksum (lowercase hex).

#include <memory>
#include <string>
#include <string_view>

namespace carrowen::fakes {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void update(std::string_view bytes);
    std::string hex();  // ends the digest

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string md5_hex(std::string_view bytes);

}  // namespace carrowen::fakes
