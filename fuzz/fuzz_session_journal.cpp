// The upload session journal as a disk may hold it: whatever it contains, a session put
// in can be found again and removed.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "upload_engine/session_journal.h"

using namespace carrowen::upload;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fs::path made = [] {
        fs::path path = fs::temp_directory_path() / ("carrowen-fuzz-journal-" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SessionJournal journal(folder());
    {
        std::ofstream out(journal.path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string key = "/home/a/b.bin|10|0|folder|b.bin";
    const std::string url = "https://www.googleapis.com/upload/drive/v3/files?upload_id=x";
    journal.journal_get(key);
    journal.journal_put(key, url);
    FUZZ_CHECK(journal.journal_get(key) == url);
    journal.journal_remove(key);
    FUZZ_CHECK(!journal.journal_get(key).has_value());
    return 0;
}
