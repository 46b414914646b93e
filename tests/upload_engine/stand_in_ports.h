#pragma once
// Ports for engine tests that never reach Drive or the trash.

#include <stdexcept>

#include "upload_engine/ports.h"

namespace carrowen::upload::testing {

class NoDrive : public DriveAccess {
public:
    core::drive::DriveClient& drive() override { throw std::logic_error("no Drive in this test"); }
    ResumableUploads& uploads() override { throw std::logic_error("no Drive in this test"); }
};

class NoTrash : public SystemTrash {
public:
    TrashResult move_to_trash(const std::filesystem::path&) override { return {false, "no trash in this test"}; }
};

}  // namespace carrowen::upload::testing
