// What the snapshot and the dashboard read from the system, read here from the real one:
// each figure in its form and agreeing with what the C runtime or the process knows.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "base/local_time.h"
#include "base/path_text.h"
#include "diagnostics/system_info.h"
#include "server_client/device_identity.h"
#include "server_client/ip_address.h"
#include "tests/fakes/socket_shim.h"
#include "tests/support/count_down.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace carrowen {
namespace {

// Minutes east of UTC now, by the C runtime.
long runtime_offset_minutes() {
    // One moment feeds both conversions; two clock readings could fall on either side of a minute
    // and shift the result.
    const std::time_t now = std::time(nullptr);
    const std::tm local = local_time(now);
    const std::tm utc = utc_time(now);
    long days = local.tm_yday - utc.tm_yday;
    // Around New Year the day numbers jump: local 1 January is day 0 while UTC 31 December is day
    // 364, a difference of -364 where 1 is meant. The years decide instead.
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
    // With UTC at 22:30 and local time at 04:00 the next day: 1440 + (4 - 22) * 60 + (0 - 30) =
    // 330, which is +05:30.
    return days * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
}

TEST(SystemFacts, NamesAndVersionHaveTheirForm) {
    const std::string host = diagnostics::host_name();
    EXPECT_FALSE(host.empty());
    const auto device = server_client::get_device_name();
    ASSERT_TRUE(device.has_value());
    EXPECT_FALSE(device->empty());
    EXPECT_NE(device->front(), ' ');
    EXPECT_NE(device->back(), ' ');

    const auto name = diagnostics::system_name();
#ifdef _WIN32
    EXPECT_EQ(name.system, "Windows");
    EXPECT_TRUE(std::regex_match(name.version, std::regex(R"(\d+\.\d+\.\d+)"))) << name.version;
    // Windows 11 still reports version 10.x, so its release name cannot be used as the prefix.
    EXPECT_EQ(name.version.rfind(name.release == "11" ? "10." : name.release + ".", 0), 0u)
        << name.release << " / " << name.version;
    EXPECT_TRUE(name.machine == "AMD64" || name.machine == "ARM64") << name.machine << " for a 64-bit program";
#else
    EXPECT_FALSE(name.system.empty());
    EXPECT_FALSE(name.release.empty());
#endif
    EXPECT_TRUE(std::regex_match(server_client::get_mac_address(), std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}")));
}

TEST(SystemFacts, ProcessFiguresAreThisProcesses) {
#ifdef _WIN32
    EXPECT_EQ(diagnostics::process_id(), static_cast<long>(GetCurrentProcessId()));
#else
    EXPECT_EQ(diagnostics::process_id(), static_cast<long>(::getpid()));
#endif
    const std::filesystem::path program = path_from_text(diagnostics::executable_path());
    EXPECT_TRUE(std::filesystem::is_regular_file(program)) << diagnostics::executable_path();
    // Just the start is compared, which leaves room for a suffix such as ".exe".
    EXPECT_EQ(path_text(program.filename()).rfind("dashboard_tests", 0), 0u) << diagnostics::executable_path();

    const auto before = diagnostics::memory_figures();
    EXPECT_GT(before.total_bytes, 0u);
    EXPECT_GE(before.used_percent, 0.0);
    EXPECT_LE(before.used_percent, 100.0);
    EXPECT_GT(before.resident_bytes, 0u);
    EXPECT_GE(before.threads, 1u);
    // Three more threads of this process are counted, and no other process's.
    carrowen::testing::CountDown counted(1);
    std::vector<std::jthread> threads;
    // The threads wait on the counter so that they are still alive when the figures are read. The
    // count-down must come before the end of the test, where the jthreads join.
    for (int i = 0; i < 3; ++i) threads.emplace_back([&counted] { counted.wait(); });
    const auto during = diagnostics::memory_figures();
    counted.count_down();
    EXPECT_GE(during.threads, before.threads + 3);
    // The upper bound catches a count taken over the whole system: from 1 thread before, 4 to 50
    // are accepted.
    EXPECT_LT(during.threads, before.threads + 50);
}

TEST(SystemFacts, TheTimeZoneOffsetIsTheRuntimes) {
    const std::string zone = diagnostics::time_zone_text();
    std::smatch parts;
    // The greedy first group lets the zone's name contain spaces; the offset is what follows the
    // last one.
    ASSERT_TRUE(std::regex_match(zone, parts, std::regex(R"((.*) ([+-])(\d\d)(\d\d))"))) << zone;
    // The sign covers hours and minutes together: "-0330" gives -(3 * 60 + 30) = -210.
    const long minutes = (parts[2] == "-" ? -1 : 1) * (std::stol(parts[3]) * 60 + std::stol(parts[4]));
    // "+0090" would come to the same 90 minutes as "+0130", so the comparison below could not tell
    // them apart.
    EXPECT_LT(std::stol(parts[4]), 60);
    EXPECT_EQ(minutes, runtime_offset_minutes()) << zone;
}

TEST(SystemFacts, TheLocalRouteIsAnAddressAndLeavesSocketsWorking) {
    fakes::sockets_ready();
    // Repeated so that a start and end of the socket library that do not balance have a chance to
    // show.
    for (int i = 0; i < 3; ++i) {
        const std::string address = server_client::local_route_address();
        in_addr parsed{};
        // inet_pton returns 1 just for a well-formed IPv4 address; an empty string gives 0.
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    }
    // Its own start and end of the socket library leave it started for everyone else.
    const fakes::socket_handle socket = fakes::open_tcp_socket();
    EXPECT_NE(socket, fakes::NO_SOCKET);
    fakes::close_socket(socket);
}

}  // namespace
}  // namespace carrowen
