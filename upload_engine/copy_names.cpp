/*
 * Makes a numbered copy name by splitting off the extension and putting the number before it.
 */
#include "upload_engine/copy_names.h"

namespace carrowen::upload {

std::pair<std::string, std::string> split_extension(std::string_view name) {
    const std::size_t leading = name.find_first_not_of('.');
    if (leading == std::string_view::npos) return {std::string(name), {}};
    const std::size_t dot = name.rfind('.');
    // For "..a.txt" leading is 2 and dot is 3, so the extension is ".txt".
    if (dot == std::string_view::npos || dot < leading) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string copy_name(std::string_view name, int n) {
    const auto [stem, extension] = split_extension(name);
    return stem + "-" + std::to_string(n) + extension;
}

}  // namespace carrowen::upload
