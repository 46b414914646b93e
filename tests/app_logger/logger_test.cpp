#include "app_logger/logger.h"

#include <gtest/gtest.h>

#include "app_logger/rotating_file_handler.h"
#include "core/platform_paths/platform_paths.h"
#include "tests/support/temp_home.h"

namespace carrowen::app_logger {
namespace {

TEST(Logger, FirstLineCreatesTheFileWithTheLineLayout) {
    auto& log = get_logger("api");
    const auto path = platform_paths::get_log_file_path();
    log.warning("hello");
    const std::string text = testing::read_file(path);
    EXPECT_NE(text.find(" WARNING [MainThread] Carrowen.api: hello\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace carrowen::app_logger
