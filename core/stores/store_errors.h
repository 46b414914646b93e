#pragma once
// Error kind of the stores: a caller handed a value of the wrong kind (a programming or
// page error, reported by the bridge wrapper).

#include "base/errors.h"

namespace carrowen::core {

class StoreArgumentError : public Error {
  public:
    using Error::Error;
    const char* kind() const noexcept override { return "StoreArgumentError"; }
};

}  // namespace carrowen::core
