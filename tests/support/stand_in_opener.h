#pragma once
// A stand-in for the desktop opener (xdg-open) that records what it was asked to open.

#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace carrowen::testing {

// Puts an executable `xdg-open` first on PATH that appends each argument it gets as one
// line to a file; restores PATH afterwards.
class StandInOpener {
public:
    StandInOpener();
    ~StandInOpener();
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;
    std::vector<std::string> opened() const;
    // The browser opener does not wait for the opener to end: waits (real time, bounded)
    // until `count` targets were recorded, then gives them.
    std::vector<std::string> opened_when(std::size_t count) const;

private:
    TempDir dir_;
    std::string old_path_;
};

}  // namespace carrowen::testing
