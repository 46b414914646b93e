// Windows: the process list from a toolhelp snapshot.
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "updater/process_wait.h"

namespace carrowen::updater {

namespace {

// With -1 as the input length the size includes the terminating null: "abc" gives 4 and a string
// of 3 characters. A size of 1 is an empty name and 0 a failed conversion; both return an empty
// string.
std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

class Snapshot {
public:
    Snapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}
    ~Snapshot() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

bool process_running(const std::string& name) {
    Snapshot snapshot;
    if (snapshot.get() == INVALID_HANDLE_VALUE) return false;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self) continue;
        if (same_process_name(narrow(entry.szExeFile), name)) return true;
    }
    return false;
}

}  // namespace carrowen::updater
