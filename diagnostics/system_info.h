#pragma once
// What the snapshot reads from the operating system. Each call throws when the system
// does not tell; the snapshot shows a fallback for that item alone.

#include <cstdint>
#include <string>

namespace carrowen::diagnostics {

std::string host_name();

struct SystemName {
    std::string system;   // "Windows", "Darwin", "Linux"
    std::string release;
    std::string version;
    std::string machine;
    std::string mac_product_version;  // macOS only
};
SystemName system_name();

struct MemoryFigures {
    std::uint64_t total_bytes = 0;
    double used_percent = 0;
    std::uint64_t resident_bytes = 0;  // this process
    unsigned threads = 0;              // this process
};
MemoryFigures memory_figures();

long process_id();
std::string executable_path();
// "<zone name> <+HHMM>" of the local time zone now.
std::string time_zone_text();

}  // namespace carrowen::diagnostics
