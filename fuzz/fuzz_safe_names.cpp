// Drive names (any text another user chose) turned into local names, and unique paths
// for a folder of them. Input: names separated by '\n'.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "download_engine/safe_names.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen::download;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fs::path folder = "/target";
    for (const CaseRule rule : {CaseRule::Windows, CaseRule::Folded, CaseRule::Exact}) {
        std::set<std::string> planned;
        std::set<std::string> seen;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string name = sanitize(text.substr(start, end - start));
            start = end + 1;

            // One segment that stays inside its folder.
            FUZZ_CHECK(!name.empty());
            FUZZ_CHECK(name != "." && name != "..");
            FUZZ_CHECK(name.find('/') == std::string::npos);
            FUZZ_CHECK(name.find('\\') == std::string::npos);
            FUZZ_CHECK(name.find('\0') == std::string::npos);
            FUZZ_CHECK(name.size() <= MAX_SEGMENT_BYTES);
            FUZZ_CHECK(sanitize(name) == name);

            // Unique within the download, and still a child of the folder.
            const fs::path unique = unique_path(folder / name, planned, rule);
            FUZZ_CHECK(unique.parent_path() == folder);
            const std::string leaf = unique.filename().string();
            FUZZ_CHECK(leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos);
            FUZZ_CHECK(seen.insert(comparison_form(unique.string(), rule)).second);
        }
    }
    return 0;
}
