// What a server answers or names: its JSON (depth-limited), its text in a log line, an
// address it gives to fetch or to be redirected to.
#include <cstdint>
#include <string>

#include "app_config/app_config.h"
#include "app_logger/outside_text.h"
#include "core/http/http_client.h"
#include "core/http/server_json.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A value that parsed is shallow enough for every recursive use after it.
    const auto value = core::http::parse_server_json_or_discarded(text);
    if (!value.is_discarded()) {
        const auto copy = value;
        FUZZ_CHECK(copy == value);
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const std::string shown = app_logger::outside_value(value);
        FUZZ_CHECK(shown.find('\n') == std::string::npos && shown.find('\r') == std::string::npos);
    }

    // Quoted text never holds a character that ends or rewrites a line, and never runs long.
    const std::string quoted = app_logger::outside_text(text);
    for (const char c : quoted) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    // At most "\u{XXXX}" for each byte shown, the quotes and the note of what was cut.
    FUZZ_CHECK(quoted.size() <= 8 * app_logger::OUTSIDE_TEXT_MAX_BYTES + 64);

    // An address as the log shows it carries no query or fragment.
    const std::string logged = core::http::url_for_log(text);
    FUZZ_CHECK(logged.find('?') == std::string::npos && logged.find('#') == std::string::npos);

    // A redirect is followed only to an address the rule allows, and never down to http://.
    try {
        const std::string target = core::http::redirect_target("https://dl.example.com/a/b", text);
        FUZZ_CHECK(app_config::is_allowed_root(target));
        FUZZ_CHECK(target.rfind("https://", 0) == 0);
    } catch (const core::http::RedirectRefused&) {
    }
    return 0;
}
