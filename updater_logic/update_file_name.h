#pragma once
// The name under which an update file is stored: the last segment of the address's path.
// The name comes from the server, so it is checked before it touches the disk.

#include <string>

namespace carrowen::updater_logic {

// The last segment of the path of `url` (the text after the last "/" of the part before
// any "?" or "#"). Throws UpdateRefused when there is none, or when it could name a place
// other than a new file directly inside the data folder: ".", "..", backslashes, drive or
// stream colons, control characters, overlong names, and the program's own files there
// (settings, sign-in, log, the pending record, ...).
std::string update_file_name(const std::string& url);

// Throws UpdateRefused unless `url` is https://, or http:// to this computer.
void require_update_url(const std::string& url);

}  // namespace carrowen::updater_logic
