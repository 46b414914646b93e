/*
 * Fills an empty fake Drive with a fixed set of items by calling its add and set methods in order.
 * Each add returns an id, which later calls use as the parent, the shortcut target or the item to
 * star, trash or share, so containers and targets must be created before whatever refers to them.
 * Names, dates and contents are constants or follow from loop counters, so two runs ask for the
 * same tree.
 */
#include "tests/fakes/demo_tree.h"

#include <cstdio>
#include <string>

#include "tests/fakes/export_content.h"
#include "tests/fakes/export_formats.h"
#include "tests/fakes/fake_drive.h"
#include "tests/fakes/tiny_formats.h"

namespace carrowen::fakes {
namespace {

// Used as the loop bound below, giving item-001.txt to item-230.txt.
constexpr int MANY_FILES = 230;  // more than two default pages of the picker

// Builds an RFC 3339 UTC time in 2024: day(3, 4) gives "2024-03-04T09:15:42.318Z". Those 24
// characters and the terminator fit in the buffer. The numbers are not checked against the
// calendar, so callers must pass real dates.
std::string day(int month, int day_of_month, int hour = 9) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02d-%02dT%02d:15:42.318Z", month, day_of_month, hour);
    return text;
}

}  // namespace

bool seed_demo_tree(FakeDrive& drive) {
    // Checked before anything is added, so a Drive with content is left as it was and a second
    // call adds nothing.
    if (!drive.is_empty()) return false;
    // Passes the id through, so it can wrap an add call and still yield the new item's id. The
    // date is set after creation because the id is not known earlier.
    auto dated = [&](const std::string& id, int month, int day_of_month) {
        drive.set_modified_time(id, day(month, day_of_month));
        return id;
    };

    // My Drive
    const auto documents = dated(drive.add_folder("Documents"), 3, 4);
    drive.set_starred(documents, true);
    // The id is kept because the shortcut to this file, added further down, needs its target.
    const auto notes = dated(drive.add_file("Notes.txt", documents,
                                            "Things to remember\n- water the plants\n- call Sam about the trip\n",
                                            "text/plain"),
                             3, 2);
    dated(drive.add_file("Report 2024.pdf", documents, pdf_document("Annual report 2024"), PDF_MIME), 2, 20);
    dated(drive.add_workspace_file("Project Plan", documents, DOCUMENT_MIME), 3, 1);
    dated(drive.add_workspace_file("Budget", documents, SPREADSHEET_MIME), 1, 30);
    const auto archive = dated(drive.add_folder("Archive", documents), 1, 5);
    dated(drive.add_file("old-notes.txt", archive, "Notes from last year.\n", "text/plain"), 1, 3);

    // Kept both as a parent for the pictures and as the target of a folder shortcut.
    const auto photos = dated(drive.add_folder("Photos"), 2, 28);
    dated(drive.add_file("sunset.png", photos, png_image(96, 64, 1), PNG_MIME), 2, 11);
    dated(drive.add_file("beach.png", photos, png_image(96, 64, 2), PNG_MIME), 2, 12);
    const auto vacation = dated(drive.add_folder("Vacation", photos), 2, 14);
    // For i = 1 this adds IMG_001.png with image argument 3, dated 15 February; i = 4 gives
    // IMG_004.png, argument 6 and 18 February. The fixed "00" prefix suits one-digit counters
    // only.
    for (int i = 1; i <= 4; ++i) {
        dated(drive.add_file("IMG_00" + std::to_string(i) + ".png", vacation,
                             png_image(64, 48, static_cast<unsigned>(i + 2)), PNG_MIME),
              2, 14 + i);
    }

    const auto slides = dated(drive.add_folder("Presentations"), 3, 3);
    dated(drive.add_workspace_file("Quarterly Review", slides, PRESENTATION_MIME), 3, 3);
    dated(drive.add_workspace_file("Diagram", slides, DRAWING_MIME), 2, 27);

    const auto many = dated(drive.add_folder("Many files"), 1, 15);
    for (int i = 1; i <= MANY_FILES; ++i) {
        char name[32];
        // Three digits make the order by name equal the order by number up to 999: item-009 comes
        // before item-010.
        std::snprintf(name, sizeof name, "item-%03d.txt", i);
        // Not wrapped in dated(), so these files keep the modified time the Drive gives them on
        // creation.
        drive.add_file(name, many, "Item " + std::to_string(i) + "\n", "text/plain");
    }

    const auto readme = dated(drive.add_file("readme.md", "root", "# My Drive\n\nA demo Drive of the fake server.\n",
                                             "text/markdown"),
                              3, 5);
    drive.set_starred(readme, true);
    dated(drive.add_file("data.csv", "root", "city,visits\nLisbon,3\nOslo,1\nKyoto,2\n", "text/csv"), 2, 2);
    dated(drive.add_file("archive.zip", "root",
                         zip_archive({{"a.txt", "first\n"}, {"b.txt", "second\n"}}), "application/zip"),
          1, 20);
    dated(drive.add_shortcut("Photos (shortcut)", "root", photos), 3, 6);
    dated(drive.add_shortcut("Notes.txt (shortcut)", "root", notes), 3, 6);
    const auto draft = dated(drive.add_file("old draft.txt", "root", "Never mind.\n", "text/plain"), 1, 2);
    // Trashed through its id after creation, so the tree also has an item in the trash.
    drive.set_trashed(draft, true);

    // Shared with the account: not under My Drive, owned by someone else.
    const auto handbook = dated(drive.add_workspace_file("Team Handbook", "root", DOCUMENT_MIME), 2, 6);
    // Created under "root" like an ordinary item, then turned into a shared one by this call.
    drive.set_shared_with_me(handbook, true);
    const auto shared_photos = dated(drive.add_folder("Shared Photos"), 2, 9);
    dated(drive.add_file("group.png", shared_photos, png_image(80, 60, 5), PNG_MIME), 2, 9);
    dated(drive.add_file("party.png", shared_photos, png_image(80, 60, 6), PNG_MIME), 2, 9);
    // Set on the folder alone, after its files are in place; the two pictures get no such call.
    drive.set_shared_with_me(shared_photos, true);

    // Shared drives.
    const auto marketing = drive.add_shared_drive("Marketing");
    // The shared drive's id serves as the parent here, just as a folder's id does elsewhere.
    const auto campaigns = dated(drive.add_folder("Campaigns", marketing), 3, 2);
    // A real Word file with generated content, unlike the Docs Editors item below, which is
    // created without any bytes being passed.
    dated(drive.add_file("brief.docx", campaigns, export_content(DOCX_MIME, "Spring campaign brief"), DOCX_MIME), 3, 1);
    dated(drive.add_workspace_file("Launch Plan", campaigns, DOCUMENT_MIME), 3, 2);
    dated(drive.add_file("logo.png", marketing, png_image(48, 48, 4), PNG_MIME), 1, 25);

    const auto engineering = drive.add_shared_drive("Engineering");
    const auto designs = dated(drive.add_folder("Designs", engineering), 2, 15);
    dated(drive.add_file("architecture.pdf", designs, pdf_document("Architecture overview"), PDF_MIME), 2, 15);
    dated(drive.add_workspace_file("Roadmap", engineering, SPREADSHEET_MIME), 2, 18);
    dated(drive.add_file("build.log", engineering, "build started\nbuild finished: ok\n", "text/plain"), 3, 4);
    return true;
}

}  // namespace carrowen::fakes
