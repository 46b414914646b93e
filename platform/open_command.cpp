/*
 * Builds, without launching anything, the command that opens an address or shows a folder on each
 * system. Windows results carry "open" in the first field; the others leave it empty and start the
 * list with the program's name.
 */
#include "platform/open_command.h"

namespace carrowen::platform {

System this_system() {
#if defined(_WIN32)
    return System::Windows;
#elif defined(__APPLE__)
    return System::MacOS;
#else
    return System::Other;
#endif
}

OpenCommand open_address_command(const std::string& address, System system) {
    switch (system) {
        case System::Windows: return {"open", {address}};
        case System::MacOS: return {"", {"open", address}};
        case System::Other: break;
    }
    return {"", {"xdg-open", address}};
}

OpenCommand show_folder_command(const std::string& folder, const std::string& item, System system) {
    switch (system) {
        case System::Windows: return {"open", {folder}};
        // -R reveals the item selected in Finder; without an item the folder itself is revealed.
        // The other systems ignore the item and open the folder.
        case System::MacOS: return {"", {"open", "-R", item.empty() ? folder : item}};
        case System::Other: break;
    }
    return {"", {"xdg-open", folder}};
}

}  // namespace carrowen::platform
