// The program's resource folder in each layout it ships in: the one holding web/index.html
// wins, and the executable's own folder is the answer when none does.
#include <gtest/gtest.h>

#include "app/qt/resource_folder.h"
#include "tests/support/temp_home.h"

namespace carrowen::app {
namespace {

namespace fs = std::filesystem;
using carrowen::testing::TempDir;
using carrowen::testing::write_file;

TEST(ResourceFolder, EachShippedLayoutFindsItsPage) {
    struct Layout {
        const char* name;
        const char* exe_dir;
        const char* resources;
    };
    const Layout layouts[] = {
        {"build tree", "build/app", "build/app"},
        {"prefix/bin", "opt/bin", "opt/share/carrowen"},
        {"package, programs in lib/carrowen", "usr/lib/carrowen", "usr/share/carrowen"},
        {"macOS bundle", "Carrowen.app/Contents/MacOS", "Carrowen.app/Contents/Resources"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempDir dir;
        const fs::path exe_dir = dir.path() / layout.exe_dir;
        fs::create_directories(exe_dir);
        fs::create_directories(dir.path() / layout.resources / "web");
        write_file(dir.path() / layout.resources / "web" / "index.html", "<!doctype html>");
        EXPECT_EQ(find_resource_folder(exe_dir), dir.path() / layout.resources);
    }
}

TEST(ResourceFolder, WithoutAPageTheExecutablesFolderIsTheAnswer) {
    TempDir dir;
    const fs::path exe_dir = dir.path() / "usr/lib/carrowen";
    fs::create_directories(exe_dir);
    // A share folder without the page is not taken for the resources.
    fs::create_directories(dir.path() / "usr/share/carrowen/web");
    EXPECT_EQ(find_resource_folder(exe_dir), exe_dir);
}

}  // namespace
}  // namespace carrowen::app
