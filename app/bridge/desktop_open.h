#pragma once
// Opening folders in the file manager and Drive pages in the web browser.

#include <filesystem>
#include <string>

namespace carrowen::app {

// Shows a folder, or the folder holding an existing file, in the file manager and waits
// for the opener to end; never launches what it shows (open_command.h). False for an empty path, a target that is not an existing
// folder, or an opener that could not be started.
bool open_path(const std::string& path);

// Opens an address in the default web browser; false when the opener could not start.
bool open_url(const std::string& url);

// Opens a file this program wrote (a report) in the system's default program for its
// kind; false for a file that is not there or an opener that could not start.
bool open_document(const std::filesystem::path& file);

// The Drive web page of an item: ".../drive/folders/<id>" or ".../file/d/<id>/view".
// Bytes outside [A-Za-z0-9_-] are percent-encoded, so an id from the page stays one path
// segment and cannot change which address is opened. Empty for an empty id.
std::string drive_item_url(const std::string& item_id, bool is_folder);

}  // namespace carrowen::app
