/*
 * Turns Drive's JSON into the picker's flat records and puts lists of them in display order. File
 * resources and new folders go through one shared builder, so their keys and key order agree;
 * shared drives are written out separately because they carry an extra key in the middle. Text
 * fields are type-checked before they are read, so a missing or wrongly typed one becomes an empty
 * value or a fallback name. Sorting expects finished records, since it reads their type and name.
 */
#include "drive_browser/drive_item.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"
#include "core/drive/name_case.h"

namespace carrowen::core::drive_browser {
namespace {

// A text field, else "".
std::string text_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Expects the effective MIME type: a shortcut to a folder arrives with the folder's type and so is
// listed as a folder, with is_shortcut alone telling it apart.
Json record(std::string id, std::string name, const std::string& mime, long long size, Json modified_time,
            bool is_shortcut) {
    const bool folder = mime == drive::FOLDER_MIME;
    return Json{{"id", std::move(id)},
                {"name", std::move(name)},
                {"type", folder ? "folder" : "file"},
                {"mimeType", mime},
                {"size", size},
                {"modifiedTime", std::move(modified_time)},
                {"isWorkspace", drive::is_workspace_mime(mime)},
                {"isShortcut", is_shortcut}};
}

}  // namespace

long long parse_size(const Json& size) {
    // Tested first because is_number_integer() is true for unsigned values too; anything above
    // INT64_MAX is capped instead of turning negative in the cast.
    if (size.is_number_unsigned()) return static_cast<long long>(std::min<std::uint64_t>(size.get<std::uint64_t>(), INT64_MAX));
    if (size.is_number_integer()) return std::max<long long>(size.get<long long>(), 0);
    if (!size.is_string()) return 0;
    const auto& text = size.get_ref<const std::string&>();
    // from_chars accepts a leading minus, so "-5" has to be turned away here.
    if (text.empty() || text.front() < '0' || text.front() > '9') return 0;  // no sign, no space
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks matter: "12ab" reads as 12 without an error but stops early, while a number too
    // big for long long sets the error. Each gives 0.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

Json to_item(const Json& file) {
    std::string mime = text_of(file, "mimeType");
    std::string id = text_of(file, "id");
    const bool is_shortcut = mime == drive::SHORTCUT_MIME;
    if (is_shortcut) {
        const auto found = file.find("shortcutDetails");
        const Json details = found != file.end() && found->is_object() ? *found : Json::object();
        // Id and type are replaced independently, so a shortcut with a target id but no target
        // type keeps the shortcut type and counts as a file.
        if (auto target = text_of(details, "targetId"); !target.empty()) id = std::move(target);
        if (auto target_mime = text_of(details, "targetMimeType"); !target_mime.empty()) mime = std::move(target_mime);
    }
    std::string name = text_of(file, "name");
    if (name.empty()) name = "Untitled";
    const std::string modified = text_of(file, "modifiedTime");
    // The const operator[] below must not be used on a missing key, hence the test first.
    const bool has_size = file.is_object() && file.contains("size");
    return record(std::move(id), std::move(name), mime, has_size ? parse_size(file["size"]) : 0,
                  modified.empty() ? Json(nullptr) : Json(modified), is_shortcut);
}

Json shared_drive_item(const Json& drive) {
    std::string name = text_of(drive, "name");
    if (name.empty()) name = "Shared drive";
    return Json{{"id", text_of(drive, "id")},
                {"name", std::move(name)},
                {"type", "folder"},
                {"isDrive", true},
                {"mimeType", drive::FOLDER_MIME},
                {"size", 0},
                {"modifiedTime", nullptr},
                {"isWorkspace", false},
                {"isShortcut", false}};
}

Json folder_item(std::string id, std::string name) {
    return record(std::move(id), std::move(name), std::string(drive::FOLDER_MIME), 0, nullptr, false);
}

void sort_items(Json& items) {
    if (!items.is_array()) return;
    struct Keyed {
        bool file;
        std::string name;
        Json item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        // Members of a braced list are initialised left to right, so type and name are read before
        // the item is moved away. The lower-cased name is computed once per item, not once per
        // comparison.
        keyed.push_back({item.value("type", "") != "folder", drive::lower_name(item.value("name", "")), std::move(item)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // false sorts before true, which puts folders ahead of files.
        return std::tie(a.file, a.name) < std::tie(b.file, b.name);
    });
    Json sorted = Json::array();
    for (auto& k : keyed) sorted.push_back(std::move(k.item));
    items = std::move(sorted);
}

}  // namespace carrowen::core::drive_browser
