// Pasted Drive links and ids, and values put inside a quoted Drive query.
#include <cstdint>
#include <string>

#include "core/drive/drive_ids.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen::core::drive;

namespace {

// Reads `escaped` as the inside of '...' the way Drive does. False when a quote would end
// the string early (the value broke out of its quotes) or a backslash is left dangling.
bool read_quoted(std::string_view escaped, std::string& value) {
    for (std::size_t at = 0; at < escaped.size(); ++at) {
        if (escaped[at] == '\'') return false;
        if (escaped[at] == '\\') {
            if (++at == escaped.size()) return false;
        }
        value += escaped[at];
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string id = parse_drive_id(text);
    FUZZ_CHECK(text.find(id) != std::string_view::npos);  // never more than the text held
    FUZZ_CHECK(trim(id) == id);
    is_workspace_mime(text);

    const std::string escaped = escape_query(text);
    std::string value;
    FUZZ_CHECK(read_quoted(escaped, value));
    FUZZ_CHECK(value == text);
    return 0;
}
