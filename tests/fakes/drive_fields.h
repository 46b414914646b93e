#pragma once
// The `fields` parameter: "a,b(c,d),e/f" or "*" picks parts of an answer. Names the
// resource does not have are refused as Drive refuses them ("Invalid field selection x").

#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace carrowen::fakes {

// The names a resource may be asked for; `nested` gives the schema below a name
// (names without one accept any selection beneath them).
struct FieldSchema {
    std::set<std::string> names;
    std::map<std::string, const FieldSchema*> nested;
};

const FieldSchema& file_schema();
const FieldSchema& file_list_schema();
const FieldSchema& drive_schema();
const FieldSchema& drive_list_schema();

// Picks the fields of `resource` that a `fields` selection names ("a,b(c,d),e/f", "*").
nlohmann::ordered_json select_fields(const nlohmann::ordered_json& resource, const std::string& fields);

// Throws DriveApiError (400 invalidParameter) for a selection naming something `schema` lacks.
void check_fields(const std::string& fields, const FieldSchema& schema);

}  // namespace carrowen::fakes
