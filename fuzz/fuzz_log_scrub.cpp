// Log text around an account address and a registered file name: whatever surrounds them,
// neither reaches the scrubbed text. A registered value glued into a longer word is not
// that value (masking "report" must not take "reports" apart), so the fuzzer's text is
// kept apart from the planted value by a space where it would continue a word.
// Input: "<before>\0<after>"; the planted values go between.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app_logger/internal/word_chars.h"
#include "app_logger/scrubbing.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen::app_logger;

namespace {

constexpr std::string_view ADDRESS = "planted.person@example.org";
constexpr std::string_view NAME = "Quarterly Plantedname Report.xlsx";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sensitive({NAME}, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view before = input.substr(0, split);
    const std::string_view after = split < input.size() ? input.substr(split + 1) : std::string_view();

    for (const std::string_view planted : {ADDRESS, NAME}) {
        // A copy the fuzzer wrote itself may be glued into a longer word.
        if (input.find(planted) != std::string_view::npos) continue;
        std::string text(before);
        if (internal::word_char_before(text, text.size())) text += ' ';
        text += planted;
        const std::size_t end = text.size();
        text += after;
        if (internal::word_char_at(text, end)) text.insert(end, " ");
        const std::string scrubbed = scrub(text);
        if (scrubbed.find(planted) != std::string::npos) std::fwrite(scrubbed.data(), 1, scrubbed.size(), stderr);
        FUZZ_CHECK(scrubbed.find(planted) == std::string::npos);
    }
    scrub(input);
    return 0;
}
