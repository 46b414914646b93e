/*
 * Reads, sets and clears environment variables, through the wide C runtime calls on Windows and
 * through setenv, unsetenv and getenv elsewhere. ScopedEnv builds on these three functions: it
 * saves the old value, applies the new one and puts the old state back when destroyed. Objects for
 * the same variable must therefore end in reverse order of their creation.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace carrowen::testing {

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// A length of -1 makes the size include the terminator: "abc" gives 4, the string gets 3
// characters, and the last byte written falls on its own terminator.
std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

void set_env(const std::string& name, const std::string& value) {
    // An empty value would remove the variable on Windows.
    if (value.empty()) throw std::invalid_argument("Windows cannot hold an empty variable: " + name);
    if (_wputenv_s(wide(name).c_str(), wide(value).c_str()) != 0) throw std::runtime_error("cannot set " + name);
}

// For _wputenv_s an empty value means removal.
void unset_env(const std::string& name) { _wputenv_s(wide(name).c_str(), L""); }

std::optional<std::string> get_env(const std::string& name) {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return narrow(value);
}
#else
void set_env(const std::string& name, const std::string& value) {
    if (setenv(name.c_str(), value.c_str(), 1) != 0) throw std::runtime_error("cannot set " + name);
}

void unset_env(const std::string& name) { unsetenv(name.c_str()); }

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}
#endif

// The old value is read through name_, because `name` has been moved from by then; this relies on
// name_ being declared before old_.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_(get_env(name_)) {
    if (value) set_env(name_, *value);
    else unset_env(name_);
}

ScopedEnv::~ScopedEnv() {
    if (old_) set_env(name_, *old_);
    else unset_env(name_);
}

}  // namespace carrowen::testing
