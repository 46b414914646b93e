#pragma once
// What the dashboard knows this computer by: a random device id kept in the data folder,
// the host name, and a hardware address.

#include <filesystem>
#include <optional>
#include <string>

namespace carrowen::server_client {

inline constexpr const char* DEVICE_ID_FILE = "device_id.txt";
inline constexpr std::size_t DEVICE_ID_LENGTH = 14;

// The id in `folder`/device_id.txt when it holds exactly 14 characters after trimming;
// otherwise a new one (first 14 hex digits of a random version-4 UUID), saved there.
std::string get_device_id(const std::filesystem::path& folder);
// The same in the program's data folder.
std::string get_device_id();

// A new id: 14 lower-case hex digits, the 13th always '4'.
std::string new_device_id();

// The host name trimmed; nothing when it is empty or unreadable.
std::optional<std::string> get_device_name();

// "3C:22:FB:12:34:56" of one network interface; "00:00:00:00:00:00" when none is found.
std::string get_mac_address();

}  // namespace carrowen::server_client
