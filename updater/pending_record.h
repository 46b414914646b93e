#pragma once
// The pending-update record as the updater reads it: the main program's hand-over, of which
// the updater changes only `attempts` and writes every other key back unchanged, in order.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.h"

namespace carrowen::updater {

// The record file is not UTF-8 JSON.
class RecordUnreadable : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "RecordUnreadable"; }
};

// The record is JSON but not of the expected shape (not an object, `attempts` not a number).
class RecordMalformed : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "RecordMalformed"; }
};

// Reads the record; RecordUnreadable when it cannot be read or parsed.
nlohmann::ordered_json read_pending_record(const std::filesystem::path& path);

// `attempts` as a whole number (absent or null: 0); RecordMalformed for anything that is
// not a number, or when the record is not an object.
long long record_attempts(const nlohmann::ordered_json& record);

// Raises `attempts` by one in `record` and writes it back with two-space indentation,
// replacing the file in one step so a crash never leaves half a record. The write's
// error text, or empty when written. RecordMalformed as record_attempts.
std::string raise_attempts(const std::filesystem::path& path, nlohmann::ordered_json& record);

// A text key of the record, or empty.
std::string record_text(const nlohmann::ordered_json& record, const char* key);

}  // namespace carrowen::updater
