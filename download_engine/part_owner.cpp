/*
 * Ties a ".part" to one Drive file through a JSON record of id, size and MD5 beside it. The record
 * is compared whole, so a change in any of the three makes the part another file's. Planning
 * reserves the final name, the part and the record together.
 */
#include "download_engine/part_owner.h"

#include <fstream>

#include "base/file_read.h"
#include "base/path_text.h"
#include "core/stores/file_replace.h"
#include "download_engine/safe_names.h"

namespace carrowen::download {

namespace fs = std::filesystem;

namespace {

// Serves both writing and comparing, so the two sides have the same keys; a missing MD5 is kept as
// null.
Json owner_of(const PlanEntry& entry) {
    return {{"id", entry.id}, {"size", entry.size}, {"md5", entry.md5 ? Json(*entry.md5) : Json(nullptr)}};
}

}  // namespace

fs::path part_path(const fs::path& path) {
    fs::path part = path;
    part += ".part";
    return part;
}

fs::path owner_path(const fs::path& part) {
    fs::path owner = part;
    owner += ".owner";
    return owner;
}

bool record_owner(const fs::path& part, const PlanEntry& entry) {
    // Not synced: a record lost in a power cut only costs the part its resume.
    return !core::write_file_replacing(owner_path(part), owner_of(entry).dump(), core::WriteMode::normal);
}

PartOwnership part_ownership(const fs::path& part, const PlanEntry& entry) {
    const auto text = read_file_shared(owner_path(part)).text;
    if (!text) return PartOwnership::Unknown;
    // Damaged text doesn't throw here: it gives a discarded value, which equals no record, so the
    // answer is Other.
    const Json recorded = Json::parse(*text, nullptr, false);
    return recorded == owner_of(entry) ? PartOwnership::Same : PartOwnership::Other;
}

void forget_owner(const fs::path& part) {
    std::error_code error;
    fs::remove(owner_path(part), error);
}

fs::path unique_path_with_part(const fs::path& path, std::set<std::string>& planned) {
    const CaseRule rule = system_case_rule();
    // If "a.txt" is free but "a.txt.part" is planned, the next turn finds "a.txt" held and tries
    // "a (1).txt".
    for (;;) {
        const fs::path candidate = unique_path(path, planned, rule);
        const fs::path part = part_path(candidate);
        const std::string part_form = comparison_form(path_text(part), rule);
        const std::string owner_form = comparison_form(path_text(owner_path(part)), rule);
        // The candidate stays held either way: a name whose part is taken is nobody's.
        if (planned.contains(part_form) || planned.contains(owner_form)) continue;
        planned.insert(part_form);
        planned.insert(owner_form);
        return candidate;
    }
}

}  // namespace carrowen::download
