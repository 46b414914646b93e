#pragma once
// The store's metadata as JSON, the format of <content folder>/drive.json.

#include <nlohmann/json.hpp>

#include "tests/fakes/drive_store.h"

namespace carrowen::fakes {

nlohmann::ordered_json state_to_json(const DriveState& state);
// Throws nlohmann::json::exception for a file that is not such a state.
DriveState state_from_json(const nlohmann::ordered_json& json);

}  // namespace carrowen::fakes
