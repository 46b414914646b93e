#pragma once
// Environment variables set and cleared the same way on every system: Windows has neither
// setenv nor unsetenv, and its C runtime keeps a wide copy of the environment (what
// _wgetenv and the known-folder fallbacks read) that only the wide calls keep in step.
// Values are UTF-8.

#include <optional>
#include <string>

namespace carrowen::testing {

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
std::optional<std::string> get_env(const std::string& name);

// Sets (or, with nullopt, clears) a variable for its lifetime and restores what was there.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace carrowen::testing
