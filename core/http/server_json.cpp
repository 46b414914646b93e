#include "core/http/server_json.h"

namespace carrowen::core::http {
namespace {

using Json = nlohmann::json;

// Thrown from inside the parser's callback; the partial value is freed without recursion.
struct TooDeep {};

}  // namespace

Json parse_server_json(std::string_view text, int max_depth) {
    const Json::parser_callback_t guard = [max_depth](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // The callback sees an opening bracket at the depth of the value that holds it.
        if (opens && depth >= max_depth) throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), guard);
    } catch (const TooDeep&) {
        throw ServerJsonError("The answer nests deeper than " + std::to_string(max_depth) + " levels");
    } catch (const Json::exception& e) {
        throw ServerJsonError(std::string("The answer is not JSON: ") + e.what());
    }
}

Json parse_server_json_or_discarded(std::string_view text, int max_depth) {
    try {
        return parse_server_json(text, max_depth);
    } catch (const ServerJsonError&) {
        return Json(Json::value_t::discarded);
    }
}

}  // namespace carrowen::core::http
