#pragma once
// Why an update offered by the server is not taken.

#include "base/errors.h"

namespace carrowen::updater_logic {

// The offer itself is unsafe to follow: an address that is not HTTPS (loopback aside), or
// a file name that would land outside the data folder or on one of the program's own files.
class UpdateRefused : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "UpdateRefused"; }
};

// The downloaded file could not be stored (a full disk, a denied write).
class UpdateStoreError : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "UpdateStoreError"; }
};

}  // namespace carrowen::updater_logic
