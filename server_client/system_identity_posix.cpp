// Host name and hardware address on Linux and macOS.
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

#ifdef __APPLE__
#include <net/if_dl.h>
#else
#include <netpacket/packet.h>
#endif

#include "server_client/device_identity.h"

namespace carrowen::server_client {

// The buffer is zeroed and one byte is held back, so the name stays terminated even if the system
// cuts it short. For "  box \n" the first kept index is 2 and the last is 4, giving 3 characters;
// a blank name counts as none.
std::optional<std::string> get_device_name() {
    std::array<char, 256> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
    std::string name(buffer.data());
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

// Takes the first suitable interface in the system's order; the all-zero text stands for failure
// or no match.
std::string get_mac_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "00:00:00:00:00:00";
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        // An interface can be listed without an address, so the null test must precede any look at
        // the family.
        if (!item->ifa_addr || (item->ifa_flags & IFF_LOOPBACK)) continue;
        const unsigned char* bytes = nullptr;
#ifdef __APPLE__
        if (item->ifa_addr->sa_family != AF_LINK) continue;
        const auto* link = reinterpret_cast<const sockaddr_dl*>(item->ifa_addr);
        if (link->sdl_alen != 6) continue;
        bytes = reinterpret_cast<const unsigned char*>(LLADDR(link));
#else
        if (item->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
        if (link->sll_halen != 6) continue;
        bytes = link->sll_addr;
#endif
        // Virtual interfaces may report six zero bytes, which would look like the failure value.
        bool zero = true;
        for (int i = 0; i < 6; ++i) zero = zero && bytes[i] == 0;
        if (zero) continue;
        std::array<char, 18> text{};
        std::snprintf(text.data(), text.size(), "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                      bytes[3], bytes[4], bytes[5]);
        return text.data();
    }
    return "00:00:00:00:00:00";
}

}  // namespace carrowen::server_client
