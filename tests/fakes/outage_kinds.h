#pragma once
// The ways Drive can be out of reach for a while, as both engines' outage tests script
// them with the fake Drive's fault hook (and, for the token, the test's token source).

#include <optional>
#include <vector>

#include "tests/fakes/drive_faults.h"

namespace carrowen::fakes {

struct OutageKind {
    const char* label;
    std::optional<DriveFault> answer;  // what every Drive request gets meanwhile; none: served
    bool token_unreachable;            // renewing the token meets the outage
};

inline std::vector<OutageKind> outage_kinds() {
    return {
        {"no answer", DriveFault::broken_response(0), false},
        {"every request 503", DriveFault::backend_error(), false},
        {"the token cannot be renewed", std::nullopt, true},
    };
}

}  // namespace carrowen::fakes
