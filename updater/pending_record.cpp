/*
 * Loads a JSON record from disk, raises its attempt counter and writes the whole record back. The
 * caller holds the parsed object between calls, so keys not touched here survive the rewrite. A
 * failed read raises, while a failed write comes back as text.
 */
#include "updater/pending_record.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/file_read.h"
#include "core/stores/file_replace.h"

namespace carrowen::updater {

nlohmann::ordered_json read_pending_record(const std::filesystem::path& path) {
    // Shared: the program may rewrite it while the updater reads it.
    const auto read = read_file_shared(path).text;
    if (!read) throw RecordUnreadable("cannot open the pending-update record");
    const std::string& text = *read;
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw RecordUnreadable(std::string("pending-update record is not JSON: ") + e.what());
    }
}

long long record_attempts(const nlohmann::ordered_json& record) {
    if (!record.is_object()) throw RecordMalformed("pending-update record is not an object");
    const auto it = record.find("attempts");
    if (it == record.end() || it->is_null()) return 0;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        // The bound keeps the cast within the range of long long, outside which it is undefined;
        // the fraction is dropped, so 2.7 counts as 2.
        const double value = it->get<double>();
        if (std::isfinite(value) && std::fabs(value) < 1e15) return static_cast<long long>(value);
    }
    throw RecordMalformed("attempts is not a number: " + it->dump());
}

std::string raise_attempts(const std::filesystem::path& path, nlohmann::ordered_json& record) {
    // The right side runs first, so a malformed record raises before anything is changed. The
    // count stays raised in memory even when the write fails.
    record["attempts"] = record_attempts(record) + 1;
    const auto problem = core::write_file_replacing(path, record.dump(2), core::WriteMode::durable);
    return problem.value_or(std::string());
}

std::string record_text(const nlohmann::ordered_json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace carrowen::updater
