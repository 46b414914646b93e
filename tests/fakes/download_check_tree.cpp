#include "tests/fakes/download_check_tree.h"

#include "tests/fakes/export_formats.h"
#include "tests/fakes/fake_drive.h"

namespace carrowen::fakes {

std::string seed_download_check(FakeDrive& drive) {
    const auto top = drive.add_folder("Download check");
    const auto reports = drive.add_folder("Reports", top);
    drive.add_file("notes.txt", reports, "Quarter notes\n", "text/plain");
    const auto year = drive.add_folder("2024", reports);
    drive.add_file("summary.csv", year, "month,total\nJan,3\nFeb,5\n", "text/csv");
    drive.add_workspace_file("Meeting notes", top, DOCUMENT_MIME);

    // The shortcut's target lives outside the folder.
    const auto elsewhere = drive.add_folder("Elsewhere");
    const auto target = drive.add_file("linked.txt", elsewhere, "Reached through a shortcut\n", "text/plain");
    drive.add_shortcut("Linked file", top, target);

    // Generated, not random, so a test can rebuild it; every byte depends on its offset so
    // a range put back at the wrong place is caught by the checksum and by a comparison.
    std::string large(DOWNLOAD_CHECK_LARGE_SIZE, '\0');
    for (std::uint64_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xff);
    drive.add_file("large.bin", top, large);
    return top;
}

}  // namespace carrowen::fakes
