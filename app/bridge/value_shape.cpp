/*
 * Describes a JSON value as a short line of text by recursion on its kind: scalars print as they
 * are, text and lists give their size, and records give their keys plus the values of flag
 * entries. The depth passed down decides how much a list shows: at depth 0 it also describes its
 * first element, deeper down just its length. Sizes of text count code points, found by skipping
 * UTF-8 continuation bytes.
 */
#include "app/bridge/value_shape.h"

#include <algorithm>
#include <vector>

namespace carrowen::app {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_flag(const std::string& key, const Json& value) {
    return value.is_boolean() || key == "success" || key == "ok" || key == "connected";
}

std::string record_shape(const Json& record, int depth) {
    // A text error replaces everything else: {"error": "x", "ok": false} gives record(error="x"),
    // without keys or flags.
    if (const auto it = record.find("error"); it != record.end() && it->is_string()) {
        return "record(error=\"" + it->get<std::string>() + "\")";
    }
    std::vector<std::string> keys;
    keys.reserve(record.size());
    for (const auto& item : record.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    // Cut after sorting, so 13 keys show the first 12 in byte order, with no sign of the cut. The
    // flag loop below still goes over the whole record.
    if (keys.size() > SHAPE_MAX_KEYS) keys.resize(SHAPE_MAX_KEYS);

    std::string out = "record(keys=[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ", ";
        out += keys[i];
    }
    out += "]";
    for (const auto& item : record.items()) {
        if (!is_flag(item.key(), item.value())) continue;
        // A flag key holding something other than a boolean still shows only its shape.
        out += ", " + item.key() + "=" + short_shape(item.value(), depth + 1);
    }
    out += ")";
    return out;
}

std::string sized(const char* kind, const Json& list, int depth) {
    std::string out = std::string(kind) + "[" + std::to_string(list.size()) + "]";
    // The first element stands for the rest: ["abc", true] as arguments gives args[2] of text[3].
    // A list inside it is at depth 1 and stops at its length.
    if (depth == 0 && !list.empty()) out += " of " + short_shape(list.front(), 1);
    return out;
}

}  // namespace

std::size_t utf8_length(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return !is_continuation(static_cast<unsigned char>(c));
    }));
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        // Cuts just before the lead byte of the next code point, so no character is split. For
        // "aéb" (4 bytes) and count 2, the cut falls at byte 3 and gives "aé"; text with fewer
        // code points comes back whole.
        if (seen == count) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

std::string short_shape(const Json& value, int depth) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::boolean:
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.dump();
        case Json::value_t::string:
            return "text[" + std::to_string(utf8_length(value.get_ref<const std::string&>())) + "]";
        case Json::value_t::array:
            return sized("list", value, depth);
        case Json::value_t::object:
            return record_shape(value, depth);
        default:
            return value.type_name();
    }
}

std::string args_shape(const Json& args) {
    if (!args.is_array()) return short_shape(args, 0);
    return sized("args", args, 0);
}

}  // namespace carrowen::app
