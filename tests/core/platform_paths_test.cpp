#include "core/platform_paths/platform_paths.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace carrowen::platform_paths {
namespace {

TEST(PlatformPaths, MacRuleUsesApplicationSupport) {
    testing::ScopedHome home;
    set_system_rule(SystemRule::Mac);
    EXPECT_EQ(get_config_dir(), home.path() / "Library" / "Application Support" / "Carrowen");
    set_system_rule(std::nullopt);
}

}  // namespace
}  // namespace carrowen::platform_paths
