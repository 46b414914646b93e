/*
 * Parses a fields selection into a tree of names and uses that tree in two ways. select_fields()
 * copies the named parts out of a JSON answer, while check_fields() walks the tree against a
 * FieldSchema and throws DriveApiError at the first name it does not know. Each parses the text
 * afresh, so they can be called independently. The schemas are function-local statics linked by
 * pointer, from a list to its items. Malformed text raises SyntaxError internally, and both public
 * functions catch it.
 */
#include "tests/fakes/drive_fields.h"

#include "tests/fakes/drive_error.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

// A fields selection as a tree: name -> sub-selection (empty: the whole value).
struct Selection {
    std::map<std::string, Selection> children;
};

struct SyntaxError {};

// Recursive: reads from pos up to the ")" that closes this level, or to the end of the text at
// depth 0. pos is shared by reference, so the caller resumes just after what was consumed. For
// "a(b,c),d" the nested call eats "b,c)" and the outer loop goes on at ",d".
void parse_selection(std::string_view text, size_t& pos, Selection& into, int depth) {
    std::string name;
    // Files the collected name below `into`. Repeated names share one node, so "a/b,a/c" gives a
    // single "a" with children b and c.
    auto flush = [&](Selection** last) {
        // "a/b/c" nests like "a(b(c))".
        Selection* node = &into;
        std::string_view rest = name;
        while (!rest.empty()) {
            const auto slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            // "/a" and "a//b" are refused here, but "a/" reads as "a" because the loop ends once
            // rest is empty.
            if (part.empty()) throw SyntaxError{};
            node = &node->children[std::string(part)];
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        // Must be cleared, or the comma after a closing parenthesis would file the same name
        // again.
        name.clear();
        if (last) *last = node;
    };
    while (pos < text.size()) {
        const char c = text[pos++];
        // Spaces are dropped wherever they stand, even inside a name.
        if (c == ' ') continue;
        if (c == ',') {
            if (!name.empty()) flush(nullptr);
        } else if (c == '(') {
            // Refuses "(a)" and also "a(b)(c)", since the first group has already used up the
            // name.
            if (name.empty()) throw SyntaxError{};
            Selection* node = nullptr;
            flush(&node);
            parse_selection(text, pos, *node, depth + 1);
        } else if (c == ')') {
            if (depth == 0) throw SyntaxError{};
            if (!name.empty()) flush(nullptr);
            return;
        } else {
            name += c;
        }
    }
    // The text ended inside an open parenthesis, as in "a(b".
    if (depth != 0) throw SyntaxError{};
    if (!name.empty()) flush(nullptr);
}

Selection parse(std::string_view text) {
    Selection selection;
    size_t pos = 0;
    parse_selection(text, pos, selection, 0);
    return selection;
}

Json pick(const Json& value, const Selection& selection) {
    // A "*" outweighs its siblings: "*,a(b)" returns the value whole, not a cut down to b.
    if (selection.children.empty() || selection.children.contains("*")) return value;
    if (value.is_array()) {
        Json out = Json::array();
        // Arrays are transparent: "files(id)" applies (id) to each element.
        for (const auto& item : value) out.push_back(pick(item, selection));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    // Walking the value rather than the selection keeps the resource's own key order and silently
    // skips selected names it lacks.
    for (const auto& [key, item] : value.items()) {
        if (const auto found = selection.children.find(key); found != selection.children.end()) {
            out[key] = pick(item, found->second);
        }
    }
    return out;
}

// Names are visited in the map's sorted order, so with several unknown ones the alphabetically
// first at a level is reported, not the first written.
void check(const Selection& selection, const FieldSchema& schema) {
    for (const auto& [name, below] : selection.children) {
        if (name == "*") continue;
        if (!schema.names.contains(name)) {
            throw DriveApiError(400, "invalidParameter", "Invalid field selection " + name, "fields");
        }
        if (const auto nested = schema.nested.find(name); nested != schema.nested.end()) check(below, *nested->second);
    }
}

}  // namespace

const FieldSchema& file_schema() {
    static const FieldSchema schema{
        {"kind", "id", "name", "mimeType", "description", "starred", "trashed", "explicitlyTrashed", "trashingUser",
         "trashedTime", "parents", "properties", "appProperties", "spaces", "version", "webContentLink",
         "webViewLink", "iconLink", "hasThumbnail", "thumbnailLink", "thumbnailVersion", "viewedByMe",
         "viewedByMeTime", "createdTime", "modifiedTime", "modifiedByMeTime", "modifiedByMe", "sharedWithMeTime",
         "sharingUser", "owners", "teamDriveId", "driveId", "lastModifyingUser", "shared", "ownedByMe",
         "capabilities", "viewersCanCopyContent", "copyRequiresWriterPermission", "writersCanShare", "permissions",
         "permissionIds", "hasAugmentedPermissions", "folderColorRgb", "originalFilename", "fullFileExtension",
         "fileExtension", "md5Checksum", "sha1Checksum", "sha256Checksum", "size", "quotaBytesUsed",
         "headRevisionId", "contentHints", "imageMediaMetadata", "videoMediaMetadata", "isAppAuthorized",
         "exportLinks", "shortcutDetails", "contentRestrictions", "resourceKey", "linkShareMetadata",
         "labelInfo", "inheritedPermissionsDisabled", "downloadRestrictions"},
        {}};
    return schema;
}

const FieldSchema& file_list_schema() {
    // Keeping the address is sound because file_schema() returns a static that is built during
    // this call at the latest.
    static const FieldSchema schema{{"kind", "nextPageToken", "incompleteSearch", "files"}, {{"files", &file_schema()}}};
    return schema;
}

const FieldSchema& drive_schema() {
    static const FieldSchema schema{{"kind", "id", "name", "themeId", "colorRgb", "backgroundImageFile",
                                     "backgroundImageLink", "capabilities", "createdTime", "hidden", "restrictions",
                                     "orgUnitId"},
                                    {}};
    return schema;
}

const FieldSchema& drive_list_schema() {
    static const FieldSchema schema{{"kind", "nextPageToken", "drives"}, {{"drives", &drive_schema()}}};
    return schema;
}

Json select_fields(const Json& resource, const std::string& fields) {
    try {
        return pick(resource, parse(fields));
    } catch (const SyntaxError&) {
        return resource;  // check_fields() refuses it first where it matters
    }
}

void check_fields(const std::string& fields, const FieldSchema& schema) {
    try {
        check(parse(fields), schema);
    } catch (const SyntaxError&) {
        throw DriveApiError(400, "invalidParameter", "Invalid field selection " + fields, "fields");
    }
}

}  // namespace carrowen::fakes
