#include "core/transfer/file_verifier.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <vector>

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

// Bytes that differ at every offset, so a shifted or repeated range changes the digest.
std::string pattern(std::size_t size, unsigned seed = 7) {
    std::string data(size, '\0');
    unsigned state = seed;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

class FileVerifierTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& content) {
        const auto path = dir.path() / "data.part";
        carrowen::testing::write_file(path, content);
        return path;
    }
    carrowen::testing::TempDir dir;
};

TEST_F(FileVerifierTest, KnownDigests) {
    EXPECT_EQ(FileVerifier(file(""), 0).finish(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileVerifier(file("abc"), 3).finish(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(FileVerifierTest, FeedsInTheDigestOnceEach) {
    const std::string data = pattern(200);
    // The file on disk holds other bytes: a correct digest proves nothing was read.
    FileVerifier verifier(file(std::string(200, 'x')), 200);
    struct Feed {
        std::uint64_t position;
        std::size_t length;
        std::uint64_t hashed_after;
    };
    const std::vector<Feed> feeds = {
        {0, 100, 100},
        {50, 100, 150},   // 50-99 repeated, 100-149 new
        {20, 30, 150},    // all repeated
        {150, 0, 150},    // empty
        {150, 50, 200},
    };
    for (const auto& f : feeds) {
        verifier.feed(f.position, data.substr(f.position, f.length));
        EXPECT_EQ(verifier.hashed(), f.hashed_after) << f.position;
    }
    EXPECT_EQ(verifier.finish(), md5(data));
}

TEST_F(FileVerifierTest, GapBeforeTheFirstFeedIsReadFromDisk) {
    const std::string head = pattern(1000, 1);
    const std::string chunk = pattern(500, 2);
    // On disk after the first 1000 bytes lies something else than the chunk; reading it
    // would change the digest.
    FileVerifier verifier(file(head + std::string(800, 'y')), 1500);
    verifier.feed(1000, chunk);
    EXPECT_EQ(verifier.hashed(), 1500u);
    EXPECT_EQ(verifier.finish(), md5(head + chunk));
}

TEST_F(FileVerifierTest, FinishReadsWhatWasNeverFed) {
    // Larger than two catch-up blocks, so reading goes on across block ends.
    const std::string data = pattern(2 * FileVerifier::CATCH_UP_BLOCK + 123, 3);
    const auto path = file(data);
    struct Case {
        const char* name;
        std::uint64_t fed;  // leading bytes fed before finish
    };
    const std::vector<Case> cases = {
        {"never fed", 0},
        {"fed partly", 1000},
        {"fed one block", FileVerifier::CATCH_UP_BLOCK},
        {"fed all", data.size()},
    };
    for (const auto& c : cases) {
        FileVerifier verifier(path, data.size());
        verifier.feed(0, std::string_view(data).substr(0, c.fed));
        EXPECT_EQ(verifier.finish(), md5(data)) << c.name;
    }
}

TEST_F(FileVerifierTest, FinishStopsAtTheGivenSize) {
    const std::string data = pattern(300);
    FileVerifier verifier(file(data), 200);
    EXPECT_EQ(verifier.finish(), md5(data.substr(0, 200)));
}

TEST_F(FileVerifierTest, ShorterFileHashesWhatExists) {
    const std::string data = pattern(150);
    FileVerifier verifier(file(data), 200);
    EXPECT_EQ(verifier.finish(), md5(data));
}

TEST_F(FileVerifierTest, FeedBeyondTheEndOfAShorterFile) {
    const std::string head = pattern(500, 4);
    const std::string chunk = pattern(100, 5);
    FileVerifier verifier(file(head), 1100);
    verifier.feed(1000, chunk);
    // The missing 500 bytes are skipped: what exists, then the chunk; no later re-read.
    EXPECT_EQ(verifier.hashed(), 1100u);
    EXPECT_EQ(verifier.finish(), md5(head + chunk));
}

TEST_F(FileVerifierTest, MissingFileFailsOnlyWhenItMustBeRead) {
    const auto missing = dir.path() / "missing.part";
    FileVerifier fed(missing, 3);
    fed.feed(0, "abc");
    EXPECT_EQ(fed.finish(), "900150983cd24fb0d6963f7d28e17f72");
    FileVerifier unfed(missing, 3);
    EXPECT_THROW(unfed.finish(), std::runtime_error);
}

}  // namespace
}  // namespace carrowen::core
