#pragma once
// A small but varied Drive for trying the program by hand against the fake: folders,
// text and image files with real content, Docs Editors files, shortcuts, starred and
// trashed items, items shared with the account, two shared drives, and one folder large
// enough to need several pages.

namespace carrowen::fakes {

class FakeDrive;

// Lays out the demo tree when the Drive holds nothing yet; returns whether it did.
bool seed_demo_tree(FakeDrive& drive);

}  // namespace carrowen::fakes
