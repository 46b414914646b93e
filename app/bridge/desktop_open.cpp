/*
 * Turns paths, addresses and Drive ids into what the platform's openers accept. Paths are made
 * absolute and checked on disk before an opener runs, while an id is only encoded into an address
 * that the caller passes to open_url.
 */
#include "app/bridge/desktop_open.h"
#include "base/path_text.h"

#include <filesystem>

#include "platform/process_launch.h"

namespace carrowen::app {

namespace fs = std::filesystem;

bool open_path(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // Absolute, so that a relative folder named like an option is never read as one.
    const fs::path item = fs::absolute(path_from_text(path), ec);
    if (ec) return false;
    // For the file /data/a.txt, folder is /data and item stays the file, and the command gets
    // both. A missing path is taken as a folder here and refused by the next check.
    const fs::path folder = fs::is_regular_file(item, ec) ? item.parent_path() : item;
    if (!fs::is_directory(folder, ec)) return false;
    return platform::run_opener(
        platform::show_folder_command(path_text(folder), path_text(item), platform::this_system()));
}

bool open_url(const std::string& url) { return platform::open_with_default(url); }

std::string drive_item_url(const std::string& item_id, bool is_folder) {
    if (item_id.empty()) return {};
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string id;
    for (const char c : item_id) {
        // A plain char may be negative, which would break the shift and the index into HEX. "a/b"
        // becomes "a%2Fb".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
        if (plain) {
            id += c;
        } else {
            id += '%';
            id += HEX[byte >> 4];
            id += HEX[byte & 0x0F];
        }
    }
    return is_folder ? "https://drive.google.com/drive/folders/" + id
                     : "https://drive.google.com/file/d/" + id + "/view";
}

}  // namespace carrowen::app
