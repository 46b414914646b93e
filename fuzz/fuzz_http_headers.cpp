// Range (of a 308), Content-Range and Retry-After as servers send them.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/http/http_headers.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen::core::http;

namespace {

std::string number(const std::optional<std::uint64_t>& value) { return value ? std::to_string(*value) : "*"; }

std::string format(const ContentRange& range) {
    const std::string span = range.first ? number(range.first) + "-" + number(range.last) : "*";
    return "bytes " + span + "/" + number(range.total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The result is ignored; this call only has to survive the input.
    next_upload_offset(text);

    if (const auto range = parse_content_range(text)) {
        FUZZ_CHECK(range->first.has_value() == range->last.has_value());
        FUZZ_CHECK(range->first || range->total);  // "bytes */*" is refused
        if (range->first) FUZZ_CHECK(*range->first <= *range->last);
        // Positions count from zero and last is inclusive, so a total of 100 allows at most 99.
        if (range->last && range->total) FUZZ_CHECK(*range->last < *range->total);
        // Formatting what was read and reading it again gives the same range.
        const auto again = parse_content_range(format(*range));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->first == range->first && again->last == range->last && again->total == range->total);
    }

    // Retry-After may be a date, so the wait depends on the clock: a date in 2000 lies ahead of
    // the first value and behind the second, and neither may give a negative wait.
    for (const double now : {0.0, 1.7e9}) {
        if (const auto wait = parse_retry_after(text, now)) {
            FUZZ_CHECK(std::isfinite(*wait));
            FUZZ_CHECK(*wait >= 0.0);
        }
    }
    return 0;
}
