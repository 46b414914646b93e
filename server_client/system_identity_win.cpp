// Host name and hardware address on Windows.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <array>
#include <cstdio>
#include <vector>

#include "server_client/device_identity.h"

namespace carrowen::server_client {

// The size goes in as the buffer's capacity and comes back as the name's length without the
// terminator, so the string is built from exactly that many characters.
std::optional<std::string> get_device_name() {
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> buffer{};
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!GetComputerNameA(buffer.data(), &size)) return std::nullopt;
    std::string name(buffer.data(), size);
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

std::string get_mac_address() {
    // The list's nodes and the addresses they point to lie inside this buffer, so it has to
    // outlive the loop. A list that does not fit makes the call fail and yields the all-zero text.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) != ERROR_SUCCESS) return "00:00:00:00:00:00";
    for (auto* item = list; item; item = item->Next) {
        // The length test also guarantees that the six bytes read below are filled.
        if (item->IfType == IF_TYPE_SOFTWARE_LOOPBACK || item->PhysicalAddressLength != 6) continue;
        const unsigned char* b = item->PhysicalAddress;
        std::array<char, 18> text{};
        std::snprintf(text.data(), text.size(), "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
        return text.data();
    }
    return "00:00:00:00:00:00";
}

}  // namespace carrowen::server_client
