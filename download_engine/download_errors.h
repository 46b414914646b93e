#pragma once
// The download engine's error kinds.

#include "base/errors.h"

namespace carrowen::download {

// Drive refused a file in a way another try cannot change (quota, downloading turned
// off, another non-retryable status); only that file fails.
class DriveRefused : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "DriveRefused"; }
};

}  // namespace carrowen::download
