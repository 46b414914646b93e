// Chunk sizes by file size.

#include "upload_engine/chunk_size.h"

#include <gtest/gtest.h>

namespace carrowen::upload {
namespace {

// Each threshold belongs to the smaller chunk size: exactly 2'147'483'648 bytes still goes in 8
// chunks of CHUNK_SIZE_MB, and one byte more moves up to CHUNK_SIZE_2GB. There the count is 5,
// because four full chunks leave a single byte over.
TEST(ChunkSize, StrictThresholds) {
    struct Case {
        std::int64_t size, chunk, chunks;
    };
    const std::vector<Case> cases = {
        {1, CHUNK_SIZE_MB, 1},
        {2'147'483'648, CHUNK_SIZE_MB, 8},
        {2'147'483'649, CHUNK_SIZE_2GB, 5},
        {4'294'967'296, CHUNK_SIZE_2GB, 8},
        {4'294'967'297, CHUNK_SIZE_4GB, 5},
        {10'737'418'240, CHUNK_SIZE_4GB, 10},
        {10'737'418'241, CHUNK_SIZE_10GB, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chunk_size_for(c.size, UploadSettings{}), c.chunk) << c.size;
        EXPECT_EQ(chunk_count(c.size, c.chunk), c.chunks) << c.size;
    }
}

TEST(ChunkSize, ChunkingOffSendsTheWholeFileAtOnce) {
    UploadSettings off;
    off.chunking_enabled = false;
    EXPECT_EQ(chunk_size_for(50'000'000'000, off), 50'000'000'000);
    // An empty file gets a chunk size of 1, which keeps the divisor above zero, and the count then
    // comes out as 0.
    EXPECT_EQ(chunk_size_for(0, off), 1);
    EXPECT_EQ(chunk_count(0, chunk_size_for(0, off)), 0);
}

}  // namespace
}  // namespace carrowen::upload
