#pragma once
// Error kinds of the stores, reported by the bridge wrapper.

#include "base/errors.h"

namespace carrowen::core {

class StoreArgumentError : public Error {
  public:
    using Error::Error;
    const char* kind() const noexcept override { return "StoreArgumentError"; }
};

// A store file could not be written (the reason is in the log); the old file stays.
class StoreWriteError : public Error {
  public:
    using Error::Error;
    const char* kind() const noexcept override { return "StoreWriteError"; }
};

}  // namespace carrowen::core
