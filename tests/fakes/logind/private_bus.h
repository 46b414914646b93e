#pragma once
// A D-Bus daemon of the test's own, listening on a socket in a temporary folder; stopped
// when the object goes.

#include <string>
#include <sys/types.h>

#include "tests/support/temp_home.h"

namespace carrowen::testing {

class PrivateBus {
public:
    // Starts dbus-daemon and waits until it tells its address; throws when it cannot.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace carrowen::testing
