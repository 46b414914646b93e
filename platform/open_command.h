#pragma once
// What the system's own tools are asked to run when the program opens an address in the
// web browser or shows a folder in the file manager. Pure: the choice depends only on
// the target and the system, so every system's choice can be checked on any of them.

#include <string>
#include <vector>

namespace carrowen::platform {

enum class System { Windows, MacOS, Other };

// The system this build runs on.
System this_system();

struct OpenCommand {
    // Windows: the shell verb that ShellExecuteW applies to argv[0]. Empty elsewhere.
    std::string shell_verb;
    // Elsewhere: a program and its arguments, started without a shell.
    std::vector<std::string> argv;

    bool operator==(const OpenCommand&) const = default;
};

// An address in the default web browser.
OpenCommand open_address_command(const std::string& address, System system);

// Shows `folder` in the file manager. `item` is the folder itself or an existing file in
// it. On macOS `open` hands a folder that is a package (a folder named "X.app", any
// bundle) to its application, which would launch it; so there the item is revealed,
// selected in the window of the folder that holds it, and nothing is ever launched.
OpenCommand show_folder_command(const std::string& folder, const std::string& item, System system);

}  // namespace carrowen::platform
