// Store files as a disk may hold them (hand-edited, cut short, from another version):
// read with the stores' reader, written back, read again.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/stores/json_store.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen::core;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fs::path made = [] {
        fs::path path = fs::temp_directory_path() / ("carrowen-fuzz-store-" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "settings.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const Json fallbacks[] = {Json::object(), Json::array()};
    for (const Json& fallback : fallbacks) {
        const Json loaded = load_json(file, fallback);
        FUZZ_CHECK(loaded.type() == fallback.type());  // a store never sees another kind
        // What the writer makes of it reads back as the same value.
        const std::string text = json_file_text(loaded);
        const Json again = Json::parse(text, nullptr, false);
        FUZZ_CHECK(!again.is_discarded());
        FUZZ_CHECK(json_file_text(again) == text);
    }
    return 0;
}
