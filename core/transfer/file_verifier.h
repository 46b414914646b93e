#pragma once
// MD5 of one local file, built while its bytes pass by during a transfer; bytes that never
// pass by (written before a restart, already held by Drive) are read from disk once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace carrowen::core {

class FileVerifier {
public:
    static constexpr std::size_t CATCH_UP_BLOCK = 8 * 1024 * 1024;

    FileVerifier(std::filesystem::path path, std::uint64_t size);
    ~FileVerifier();
    FileVerifier(const FileVerifier&) = delete;
    FileVerifier& operator=(const FileVerifier&) = delete;
    FileVerifier(FileVerifier&&) noexcept;
    FileVerifier& operator=(FileVerifier&&) noexcept;

    // `data` lies at `position` of the file. A gap before it is read from disk first;
    // bytes already hashed are skipped. When the file on disk ends before `position`, the
    // gap cannot be filled: all of `data` is hashed right after the bytes that exist, so
    // the digest cannot match, and nothing outside the gap and `data` is read.
    void feed(std::uint64_t position, std::string_view data);
    void feed(std::uint64_t position, const void* data, std::size_t length) {
        feed(position, std::string_view(static_cast<const char*>(data), length));
    }

    // Reads what was not fed up to `size` (or the end of a shorter file) and returns the
    // digest as 32 lower-case hexadecimal digits. The verifier is done afterwards.
    std::string finish();

    // Leading bytes hashed so far.
    std::uint64_t hashed() const { return upto_; }

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };

    void update(const char* data, std::size_t length);
    // Reads the file from `upto_` towards `end`, stopping early at its end.
    void catch_up(std::uint64_t end);

    std::filesystem::path path_;
    std::uint64_t size_;
    std::uint64_t upto_ = 0;
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace carrowen::core
