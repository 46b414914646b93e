// System figures on Linux and macOS.
#include "diagnostics/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#include <mach/mach.h>
#include <sys/sysctl.h>
#endif

#include "base/local_time.h"

namespace carrowen::diagnostics {
namespace {

#ifdef __APPLE__
// Gathers the host name, system version, memory and thread figures, program path and time zone as
// plain values, with separate branches for macOS and Linux. The macOS branch asks sysctl and the
// Mach kernel interface, while the Linux branch reads text lines under /proc. The functions keep
// no state between calls and need no particular order. Some failures throw std::runtime_error;
// others come back as an empty text, a "?" or a field left at its initial value.
std::string sysctl_text(const char* name) {
    std::array<char, 256> buffer{};
    std::size_t size = buffer.size();
    if (sysctlbyname(name, buffer.data(), &size, nullptr, 0) != 0) return {};
    return std::string(buffer.data());
}
#else
// The value of "<key>:" in a /proc file, as its first number.
std::uint64_t proc_number(const char* file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so a longer key with the same beginning does not
        // match.
        if (line.rfind(key, 0) == 0 && line.size() > key.size() && line[key.size()] == ':') {
            std::istringstream rest(line.substr(key.size() + 1));
            std::uint64_t value = 0;
            // Reading stops at the first non-digit, so "MemTotal: 16384 kB" gives 16384 and the
            // unit is left to the caller. A matching line without a number is passed over, and the
            // search ends in the throw below.
            if (rest >> value) return value;
        }
    }
    throw std::runtime_error(std::string(file) + " has no " + std::string(key));
}
#endif

}  // namespace

std::string host_name() {
    std::array<char, 256> buffer{};
    // One byte is held back because a name that gets cut may arrive without a terminator; the
    // zeroed last byte then ends the text.
    if (gethostname(buffer.data(), buffer.size() - 1) != 0)
        throw std::runtime_error("gethostname failed");
    return std::string(buffer.data());
}

SystemName system_name() {
    utsname names{};
    if (uname(&names) != 0) throw std::runtime_error("uname failed");
    SystemName out{names.sysname, names.release, names.version, names.machine, {}};
#ifdef __APPLE__
    // Stays empty when sysctl cannot answer, so a missing product version does not fail the whole
    // call.
    out.mac_product_version = sysctl_text("kern.osproductversion");
#endif
    return out;
}

MemoryFigures memory_figures() {
    MemoryFigures out;
#ifdef __APPLE__
    std::uint64_t total = 0;
    std::size_t size = sizeof total;
    if (sysctlbyname("hw.memsize", &total, &size, nullptr, 0) != 0)
        throw std::runtime_error("hw.memsize unavailable");
    out.total_bytes = total;
    vm_statistics64_data_t vm{};
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    if (host_statistics64(mach_host_self(), HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&vm), &count) !=
        KERN_SUCCESS)
        throw std::runtime_error("host_statistics64 failed");
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // Inactive pages count as available along with the free ones, since the kernel can reclaim
    // them.
    const std::uint64_t available = (vm.free_count + vm.inactive_count) * page;
    // The min keeps the unsigned subtraction from wrapping if available exceeds total. With 16 GiB
    // in total and 4 GiB available this gives 75.
    out.used_percent = total ? 100.0 * double(total - std::min(total, available)) / double(total) : 0;
    mach_task_basic_info_data_t task{};
    mach_msg_type_number_t task_count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&task), &task_count) ==
        KERN_SUCCESS)
        out.resident_bytes = task.resident_size;
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t thread_count = 0;
    if (task_threads(mach_task_self(), &threads, &thread_count) == KERN_SUCCESS) {
        out.threads = thread_count;
        // task_threads hands over a port right for each thread as well as the array itself. Both
        // have to be given back, or every call would leak them.
        for (mach_msg_type_number_t i = 0; i < thread_count; ++i) mach_port_deallocate(mach_task_self(), threads[i]);
        vm_deallocate(mach_task_self(), reinterpret_cast<vm_address_t>(threads), thread_count * sizeof(thread_t));
    }
#else
    // The kernel reports these figures in kB, hence the factor 1024 here and for VmRSS; Threads is
    // a plain count.
    const std::uint64_t total = proc_number("/proc/meminfo", "MemTotal") * 1024;
    const std::uint64_t available = proc_number("/proc/meminfo", "MemAvailable") * 1024;
    out.total_bytes = total;
    out.used_percent = total ? 100.0 * double(total - std::min(total, available)) / double(total) : 0;
    out.resident_bytes = proc_number("/proc/self/status", "VmRSS") * 1024;
    out.threads = static_cast<unsigned>(proc_number("/proc/self/status", "Threads"));
#endif
    return out;
}

long process_id() { return static_cast<long>(getpid()); }

std::string executable_path() {
#ifdef __APPLE__
    std::array<char, PATH_MAX> buffer{};
    std::uint32_t size = buffer.size();
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return "?";
    return std::string(buffer.data());
#else
    std::array<char, PATH_MAX> buffer{};
    // readlink writes no terminator, so the string is built from the returned length.
    const auto length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string("?");
#endif
}

std::string time_zone_text() {
    const std::tm local = local_time(std::time(nullptr));
    std::array<char, 64> zone{};
    std::array<char, 16> offset{};
    std::strftime(zone.data(), zone.size(), "%Z", &local);
    // %z gives the offset as sign, hours and minutes, so the result reads like "CET +0100".
    std::strftime(offset.data(), offset.size(), "%z", &local);
    return std::string(zone.data()) + " " + offset.data();
}

}  // namespace carrowen::diagnostics
