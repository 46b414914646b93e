// System figures on Windows.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <array>
#include <ctime>
#include <stdexcept>

#include "diagnostics/system_info.h"

namespace carrowen::diagnostics {

// Gathers the same kinds of figures through the Win32 API: computer name, system version, memory
// and threads, program path and time zone. Each function stands alone, shares no state and can be
// called in any order. The names, version and system memory throw std::runtime_error when they
// cannot be read, while process memory and the thread count are simply not filled in. Wide text
// from the system is turned into UTF-8 for the path and the zone name.
std::string host_name() {
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> buffer{};
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!GetComputerNameA(buffer.data(), &size)) throw std::runtime_error("GetComputerName failed");
    return std::string(buffer.data(), size);
}

SystemName system_name() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion is looked up at run time because the documented version calls may report an
    // older Windows to programs without a matching manifest. ntdll is loaded in every process, so
    // a handle without an added reference is enough.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get_version || get_version(&info) != 0) throw std::runtime_error("RtlGetVersion failed");
    SYSTEM_INFO system{};
    // The native variant lets a 32-bit process on 64-bit Windows see the machine's architecture
    // instead of x86.
    GetNativeSystemInfo(&system);
    const char* machine = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? "ARM64"
                          : system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? "AMD64"
                                                                                           : "x86";
    // Windows 11 still reports major version 10, so the build number decides: 22631 gives "11" and
    // 19045 gives "10". The version text keeps the raw numbers, such as 10.0.22631.
    const std::string release = info.dwBuildNumber >= 22000 ? "11" : std::to_string(info.dwMajorVersion);
    const std::string version = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
                                "." + std::to_string(info.dwBuildNumber);
    return {"Windows", release, version, machine, {}};
}

MemoryFigures memory_figures() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first; the same holds for the thread
    // entry further down.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) throw std::runtime_error("GlobalMemoryStatusEx failed");
    MemoryFigures out;
    out.total_bytes = status.ullTotalPhys;
    out.used_percent = status.dwMemoryLoad;
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        out.resident_bytes = counters.WorkingSetSize;
    // A thread snapshot covers the whole system whatever process id is passed, which is why the
    // loop compares the owner of each entry.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        const DWORD me = GetCurrentProcessId();
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == me) ++out.threads;
        CloseHandle(snapshot);
    }
    return out;
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

std::string executable_path() {
    std::array<wchar_t, 32768> buffer{};
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "?";
    // The first call only measures the UTF-8 length and the second one writes. Passing the length
    // explicitly keeps the terminator out of both.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string time_zone_text() {
    TIME_ZONE_INFORMATION zone{};
    const DWORD which = GetTimeZoneInformation(&zone);
    // Zones without daylight saving report neither season, and they take the standard name and
    // bias here.
    const wchar_t* name = which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName;
    // Windows defines the bias as UTC minus local time in minutes, so the sign is turned round. A
    // Bias of -60 with a DaylightBias of -60 gives 120, printed as +0200.
    const LONG bias = -(zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    // With -1 as input length the measured size includes the terminator, which the string does not
    // count.
    std::string text(bytes > 0 ? static_cast<std::size_t>(bytes - 1) : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, name, -1, text.data(), bytes, nullptr, nullptr);
    std::array<char, 8> offset{};
    // The sign is printed apart from the absolute value, so -210 minutes becomes -0330 and not a
    // minus sign in both parts.
    std::snprintf(offset.data(), offset.size(), "%c%02ld%02ld", bias < 0 ? '-' : '+', labs(bias) / 60, labs(bias) % 60);
    return text + " " + offset.data();
}

}  // namespace carrowen::diagnostics
