/*
 * Derives the local file name from an update address and refuses names that must not be written
 * into the data folder. The name is cut out of the address first, then passes a chain of checks,
 * each of which throws through refuse(). The name comes back exactly as the address spells it;
 * lower case is used only for comparing.
 */
#include "updater_logic/update_file_name.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "core/http/http_client.h"
#include "updater_logic/update_errors.h"

namespace carrowen::updater_logic {
namespace {

// Files the program itself keeps in the data folder; an update must never replace one.
constexpr std::array<std::string_view, 12> OWN_FILES = {
    "settings.json", "config.json",   "history.json", "token.json",
    "upload_sessions.json", "device_id.txt", "pending_update.json", "app.log",
    "app.log.1", "oauth_client.json", "build_settings.json", "pending_update.json.tmp"};

constexpr std::size_t MAX_NAME_BYTES = 255;

// tolower needs a value in the range of unsigned char, hence the lambda's parameter type.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Never returns, so the checks below work as plain guards; without the throw, npos would flow into
// the offset arithmetic.
[[noreturn]] void refuse(const std::string& why) { throw UpdateRefused("Refused the update file name: " + why); }

}  // namespace

std::string update_file_name(const std::string& url) {
    std::string_view rest(url);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto scheme = rest.find("://");
    if (scheme == std::string_view::npos) refuse("the address has no scheme");
    rest.remove_prefix(scheme + 3);
    const auto path_start = rest.find('/');
    if (path_start == std::string_view::npos) refuse("the address has no path");
    const std::string_view path = rest.substr(path_start);
    const std::string name(path.substr(path.rfind('/') + 1));

    if (name.empty()) refuse("the address names no file");
    if (name == "." || name == "..") refuse("\"" + name + "\" is not a file name");
    if (name.size() > MAX_NAME_BYTES) refuse("the name is too long");
    // Unsigned, so that the bytes of UTF-8 letters (0x80 and up) are not negative and taken for
    // control characters.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) refuse("the name holds a control character");
        if (c == '\\') refuse("the name holds a backslash");
        if (c == ':') refuse("the name holds a colon");
    }
    // Windows drops trailing dots and spaces, which would turn "app.log." into "app.log".
    if (name.back() == '.' || name.back() == ' ') refuse("the name ends in a dot or space");
    // Folded because file systems on Windows and macOS usually ignore case: "Settings.JSON" would
    // hit settings.json. Entries of OWN_FILES must therefore be in lower case.
    const std::string folded = lower(name);
    if (std::find(OWN_FILES.begin(), OWN_FILES.end(), folded) != OWN_FILES.end() ||
        folded.ends_with(".tmp"))
        refuse("\"" + name + "\" is one of the program's own files");
    return name;
}

void require_update_url(const std::string& url) {
    if (!core::http::is_allowed_url(url))
        throw UpdateRefused("Refused the update address: only https:// addresses (and http:// to this computer) are allowed");
}

}  // namespace carrowen::updater_logic
