#pragma once
// A fresh data folder per test and the root logger's messages as the code wrote them
// (before scrubbing), for exact checks of log lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app_logger/logger.h"
#include "core/data_folder.h"
#include "core/stores/json_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

namespace carrowen::core::store_test {

namespace fs = std::filesystem;
using app_logger::Level;

class LogCapture {
  public:
    // Messages at `level` that start with `prefix`, in order.
    std::vector<std::string> lines(Level level, std::string_view prefix = {}) const {
        std::vector<std::string> found;
        for (const auto& line : capture_->lines()) {
            if (line.level == level && line.message.starts_with(prefix)) found.push_back(line.message);
        }
        return found;
    }

  private:
    carrowen::testing::ScopedCapture capture_;
};

// HOME in a new temporary folder, so the data folder and the older programs' folders
// start empty.
class StoreTest : public ::testing::Test {
  protected:
    StoreTest() { reset_appdata_dir_for_tests(); }
    ~StoreTest() override { reset_appdata_dir_for_tests(); }

    static fs::path data_file(const char* name) { return fs::path(APPDATA_DIR()) / name; }
    static Json read_json(const fs::path& path) {
        return Json::parse(carrowen::testing::read_file(path));
    }

    carrowen::testing::ScopedHome home_;
    LogCapture log_;
};

}  // namespace carrowen::core::store_test
