#include "core/transfer/verifier_thread.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "tests/support/temp_home.h"

namespace carrowen::core {
namespace {

std::string md5(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char HEX[] = "0123456789abcdef";
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0x0F];
    }
    return hex;
}

std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    unsigned state = 11;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

class VerifierThreadTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& content) {
        const auto path = dir.path() / "data.part";
        carrowen::testing::write_file(path, content);
        return path;
    }
    carrowen::testing::TempDir dir;
};

// A sender that refills its block as soon as it handed it over, resends a range, and
// sends many more blocks than may wait: the digest is still that of the bytes sent, once
// each, and the file on disk (other bytes) is never read.
TEST_F(VerifierThreadTest, HashesEachHandedBlockOnceWhileTheSenderMovesOn) {
    constexpr std::size_t BLOCK = 1000;
    const std::string data = pattern(40 * BLOCK + 123);
    VerifierThread verifier(file(std::string(data.size(), 'x')), data.size(), "md5-test");
    const auto send = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += BLOCK) {
            auto block = verifier.block(BLOCK);
            const std::size_t length = std::min(BLOCK, to - at);
            block->assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(at + length));
            verifier.feed(at, block);
            // The sender's next block must not be the memory still waiting to be hashed.
            auto next = verifier.block(BLOCK);
            next->assign(BLOCK, '!');
        }
    };
    send(0, 20 * BLOCK);
    send(15 * BLOCK, data.size());  // a resent range overlapping what was hashed
    EXPECT_EQ(verifier.finish(), md5(data));
}

TEST_F(VerifierThreadTest, FailureOnTheThreadReachesTheCaller) {
    // A gap before the first block must be read from a file that is not there.
    VerifierThread verifier(dir.path() / "missing.part", 20, "md5-test");
    auto block = verifier.block(10);
    block->assign(10, 'a');
    try {
        verifier.feed(10, block);
        verifier.finish();
        FAIL() << "a digest without the file's first bytes";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot open"), std::string::npos) << error.what();
    }
}

TEST_F(VerifierThreadTest, EndsWithBlocksStillWaiting) {
    const std::string data = pattern(64 * 1024);
    auto verifier = std::make_unique<VerifierThread>(file(data), data.size(), "md5-test");
    for (std::size_t at = 0; at < data.size(); at += 4096) {
        auto block = verifier->block(4096);
        block->assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + 4096));
        verifier->feed(at, block);
    }
    verifier.reset();  // a cancelled transfer: returns without hashing the rest
    SUCCEED();
}

}  // namespace
}  // namespace carrowen::core
