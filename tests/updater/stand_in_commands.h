#pragma once
// Stand-ins for the macOS commands the updater runs (ditto, codesign, xattr, open,
// defaults), first on PATH for the lifetime of the object. Each records its arguments and
// can be told to fail. They read what a real one would find out from the bundle itself:
//   <app>/Contents/signature  "invalid" makes `codesign --verify` fail
//   <app>/Contents/team       the team identifier (absent: ad-hoc)
// and the stand-in ditto unpacks an "archive" whose text is the path of a folder to copy.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace carrowen::testing {

class StandInCommands {
public:
    StandInCommands();
    ~StandInCommands();
    StandInCommands(const StandInCommands&) = delete;
    StandInCommands& operator=(const StandInCommands&) = delete;

    // Every call so far, one entry per call: the command name, then its arguments.
    std::vector<std::vector<std::string>> calls() const;
    std::vector<std::vector<std::string>> calls_of(const std::string& command) const;
    // The next calls of `command` write `error_output` to standard error and exit 1.
    void fail(const std::string& command, const std::string& error_output);
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string old_path_;
};

// A fake application folder `<parent>/<name>`: Contents/MacOS/<stem> (a script that
// appends "<version>" to the file named by CARROWEN_TEST_STARTED), version.txt, a few
// resources, a symbolic link, and a nested updater.app. `team` empty: ad-hoc.
struct BundleShape {
    BundleShape(std::string version_, std::string team_ = "", bool valid_signature_ = true, int resources_ = 20)
        : version(std::move(version_)), team(std::move(team_)), valid_signature(valid_signature_),
          resources(resources_) {}
    std::string version;
    std::string team;
    bool valid_signature = true;
    int resources = 20;
};
std::filesystem::path make_bundle(const std::filesystem::path& parent, const std::string& name,
                                  const BundleShape& shape);
// The version a bundle holds when it is complete (every resource and the executable
// present), else empty.
std::string complete_version(const std::filesystem::path& bundle, int resources = 20);
// An "archive" the stand-in ditto unpacks: a file naming a folder whose entries it copies.
std::filesystem::path make_archive(const std::filesystem::path& zip, const std::filesystem::path& contents);

}  // namespace carrowen::testing
