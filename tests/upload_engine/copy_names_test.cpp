// Copy names of a file whose name is taken on Drive.

#include "upload_engine/copy_names.h"

#include <gtest/gtest.h>

namespace carrowen::upload {
namespace {

TEST(CopyNames, ExtensionFromTheLastDotButNeverALeadingOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"report.pdf", "report-1.pdf"}, {"notes", "notes-1"},          {".profile", ".profile-1"},
        {"archive.tar.gz", "archive.tar-1.gz"}, {"..hidden.txt", "..hidden-1.txt"}, {"...", "...-1"},
        {"trailing.", "trailing-1."},  {"", "-1"},
    };
    for (const auto& [name, copy] : cases) EXPECT_EQ(copy_name(name, 1), copy) << name;
    EXPECT_EQ(copy_name("report.pdf", 99999), "report-99999.pdf");
}

}  // namespace
}  // namespace carrowen::upload
