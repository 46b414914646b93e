#pragma once
// token.json on disk: always written protected (token_protection.h); read back from the
// protected envelope or, as earlier versions wrote it, from plain JSON.

#include <filesystem>
#include <nlohmann/json.hpp>

namespace carrowen::core::auth {

// The saved record; an empty object when the file is absent, unreadable, damaged, or
// protected with a key this user's store does not hold (a WARNING says why, without
// any of the file's content).
nlohmann::json read_token_record(const std::filesystem::path& path);

// Protects `record` and replaces the file whole (through "<name>.tmp"). Throws
// ProtectionError or a file error; the previous file then stays as it was.
void write_token_record(const std::filesystem::path& path, const nlohmann::ordered_json& record);

}  // namespace carrowen::core::auth
