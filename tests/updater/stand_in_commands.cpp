/*
 * Writes shell scripts named like macOS commands into a temporary folder and puts that folder
 * first on PATH, so a command started by name reaches a script that logs its call. The scripts and
 * the C++ side talk through files there: calls.log carries arguments out, and fail-<name> carries
 * an error text in. The bundle functions build application folders whose team and signature files
 * the codesign script reads, and whose resource texts repeat the version, so that a mixed or
 * partial copy can be told from a whole one.
 */
#include "tests/updater/stand_in_commands.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace carrowen::testing {

namespace fs = std::filesystem;

namespace {

// Arguments are recorded separated by a unit separator, one call per line.
std::string recorder(const fs::path& dir, const std::string& name) {
    // The call is logged before the fail file is looked at, so a failing call is recorded too. The
    // folder path and the name stand inside single quotes in the script, so neither may contain
    // one.
    return "#!/bin/sh\n"
           "log='" + (dir / "calls.log").string() + "'\n"
           "printf '%s' '" + name + "' >> \"$log\"\n"
           "for a in \"$@\"; do printf '\\037%s' \"$a\" >> \"$log\"; done\n"
           "printf '\\n' >> \"$log\"\n"
           "fail='" + (dir / ("fail-" + name)).string() + "'\n"
           "if [ -f \"$fail\" ]; then cat \"$fail\" >&2; exit 1; fi\n";
}

std::string info_plist(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleExecutable</key>\n  <string>Carrowen</string>\n"
           "  <key>CFBundleShortVersionString</key>\n  <string>" + version + "</string>\n</dict>\n</plist>\n";
}

void write_script(const fs::path& path, const std::string& text) {
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

StandInCommands::StandInCommands() {
    const auto& dir = dir_.path();
    // Expects two options first, then the archive as $3 and the target as $4. The trailing /.
    // copies the folder's entries rather than the folder itself, and cp -a keeps symbolic links
    // and modes.
    write_script(dir / "ditto", recorder(dir, "ditto") +
                                    "mkdir -p \"$4\" && cp -a \"$(cat \"$3\")\"/. \"$4\"/\n");
    // With --verify the last argument is the bundle and the fourth the requirement: one holding
    // subject.OU] = "TEAM1" yields TEAM1. A bad signature exits 1 before teams are compared;
    // another team, or no team file, exits 3. Other calls take the third argument as the bundle
    // and describe its signer on standard error.
    write_script(dir / "codesign",
                 recorder(dir, "codesign") +
                     "if [ \"$1\" = --verify ]; then\n"
                     "  for a in \"$@\"; do app=\"$a\"; done\n"
                     "  if grep -q invalid \"$app/Contents/signature\" 2>/dev/null; then\n"
                     "    echo \"  $app: invalid signature (code or signature have been modified)  \" >&2; exit 1\n"
                     "  fi\n"
                     // As codesign does with -R: the leaf's team must be the one required.
                     "  wanted=$(printf '%s' \"$4\" | sed -n 's/.*subject.OU\\] = \"\\([^\"]*\\)\".*/\\1/p')\n"
                     "  if [ \"$(cat \"$app/Contents/team\" 2>/dev/null)\" != \"$wanted\" ]; then\n"
                     "    echo \"$app: test requirement not satisfied\" >&2; exit 3\n"
                     "  fi\n"
                     "  exit 0\n"
                     "fi\n"
                     "app=\"$3\"\n"
                     "echo \"Executable=$app/Contents/MacOS/x\" >&2\n"
                     "if [ -f \"$app/Contents/team\" ]; then\n"
                     "  echo \"Authority=Developer ID Application\" >&2\n"
                     "  echo \"TeamIdentifier=$(cat \"$app/Contents/team\")\" >&2\n"
                     "else\n"
                     "  echo 'Signature=adhoc' >&2; echo 'TeamIdentifier=not set' >&2\n"
                     "fi\n");
    for (const char* name : {"xattr", "open", "defaults"}) write_script(dir / name, recorder(dir, name));
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    // The old PATH stays behind the folder because the scripts themselves need cp, sed and grep
    // from it.
    setenv("PATH", (dir.string() + ":" + old_path_).c_str(), 1);
}

StandInCommands::~StandInCommands() { setenv("PATH", old_path_.c_str(), 1); }

std::vector<std::vector<std::string>> StandInCommands::calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(dir_.path() / "calls.log");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> call;
        std::stringstream parts(line);
        for (std::string part; std::getline(parts, part, '\037');) call.push_back(part);
        out.push_back(call);
    }
    return out;
}

std::vector<std::vector<std::string>> StandInCommands::calls_of(const std::string& command) const {
    std::vector<std::vector<std::string>> out;
    for (auto& call : calls()) {
        if (!call.empty() && call[0] == command) out.push_back(call);
    }
    return out;
}

void StandInCommands::fail(const std::string& command, const std::string& error_output) {
    // Nothing here removes the file, so the command keeps failing for as long as the object lives.
    write_file(dir_.path() / ("fail-" + command), error_output);
}

fs::path make_bundle(const fs::path& parent, const std::string& name, const BundleShape& shape) {
    const fs::path app = parent / name;
    std::string stem = name;
    if (stem.ends_with(".app")) stem.resize(stem.size() - 4);
    const fs::path contents = app / "Contents";
    fs::create_directories(contents / "MacOS");
    fs::create_directories(contents / "Resources");
    fs::create_directories(contents / "Frameworks");
    write_file(contents / "MacOS" / stem,
               "#!/bin/sh\n[ -n \"$CARROWEN_TEST_STARTED\" ] && echo '" + shape.version +
                   "' >> \"$CARROWEN_TEST_STARTED\"\nexit 0\n");
    // Left without the execute bit, so a test can see that the replacement sets it.
    fs::permissions(contents / "MacOS" / stem, fs::perms::owner_read | fs::perms::owner_write);
    write_file(contents / "version.txt", shape.version);
    write_file(contents / "Info.plist", info_plist(shape.version));
    if (!shape.team.empty()) write_file(contents / "team", shape.team);
    write_file(contents / "signature", shape.valid_signature ? "valid" : "invalid");
    for (int i = 0; i < shape.resources; ++i) {
        write_file(contents / "Resources" / ("r" + std::to_string(i) + ".txt"), shape.version + " " + std::to_string(i));
    }
    fs::create_symlink("../Resources/r0.txt", contents / "Frameworks" / "link.txt");
    const fs::path nested = contents / "Helpers" / "updater.app" / "Contents" / "MacOS";
    fs::create_directories(nested);
    write_file(nested / "updater", "#!/bin/sh\n");
    fs::permissions(nested / "updater", fs::perms::owner_read);
    return app;
}

// Each resource must repeat the version: in a 1.1.0 bundle, an r0.txt saying "1.0.2 0" makes the
// result empty. `resources` must not exceed the number the bundle was made with; a bundle of 3
// asked for 20 fails at r3.txt.
std::string complete_version(const fs::path& bundle, int resources) {
    std::error_code error;
    const fs::path contents = bundle / "Contents";
    if (!fs::is_regular_file(contents / "version.txt", error)) return {};
    const std::string version = read_file(contents / "version.txt");
    for (int i = 0; i < resources; ++i) {
        const fs::path file = contents / "Resources" / ("r" + std::to_string(i) + ".txt");
        if (!fs::is_regular_file(file, error) || read_file(file) != version + " " + std::to_string(i)) return {};
    }
    if (!fs::exists(contents / "MacOS", error) || fs::is_empty(contents / "MacOS", error)) return {};
    if (!fs::is_symlink(contents / "Frameworks" / "link.txt", error)) return {};
    return version;
}

fs::path make_archive(const fs::path& zip, const fs::path& contents) {
    // Only the path is stored, so the folder must still exist, and may still be changed, until the
    // archive is unpacked.
    write_file(zip, contents.string());
    return zip;
}

}  // namespace carrowen::testing
