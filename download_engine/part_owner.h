#pragma once
// Which Drive file a ".part" holds the beginning of. Recorded beside it ("<name>.part.owner")
// before its first byte is written and checked before it is taken up again, so that a part
// left by another file of the same name, or by an earlier version of an edited Drive file,
// never becomes the start of this one.

#include <filesystem>
#include <set>
#include <string>

#include "download_engine/download_plan.h"

namespace carrowen::download {

// "<path>.part" and its owner record.
std::filesystem::path part_path(const std::filesystem::path& path);
std::filesystem::path owner_path(const std::filesystem::path& part);

// Writes the record of `entry` (its Drive id, size and MD5) for `part`; false when it could
// not be written (the part is then fetched from its start next time).
bool record_owner(const std::filesystem::path& part, const PlanEntry& entry);

enum class PartOwnership {
    Same,      // the record names this Drive file as it is now
    Other,     // the record names another file, or this one with other content
    Unknown,   // no record: a part from before the records were kept
};
PartOwnership part_ownership(const std::filesystem::path& part, const PlanEntry& entry);

void forget_owner(const std::filesystem::path& part);

// `path` when neither it nor its ".part" and owner record collide with what the plan holds,
// else the first free "<stem> (n)<ext>"; all three are then held in `planned`.
std::filesystem::path unique_path_with_part(const std::filesystem::path& path, std::set<std::string>& planned);

}  // namespace carrowen::download
