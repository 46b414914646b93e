#pragma once
// The data folder as the shared core uses it: worked out once, filled from the previous
// product folder on a first run, and created.

#include <string>

#include "base/errors.h"

namespace carrowen::core {

class DataFolderError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "DataFolderError"; }
};

// The data folder as text. The first call works it out, runs the carry-over from the
// previous product name and creates the folder; it throws DataFolderError when the
// folder cannot be created (the program cannot run without it).
const std::string& APPDATA_DIR();

// Forgets the worked-out folder so the next call works it out again (tests move HOME).
void reset_appdata_dir_for_tests();

}  // namespace carrowen::core
