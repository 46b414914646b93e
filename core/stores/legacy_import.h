#pragma once
// One-time import of the settings, history and remembered places of the maker's two older
// programs, Brennick (downloads) and Tallowin (uploads). Their folders are only read.

namespace carrowen::core {

// Runs at start-up. Does nothing once the configuration holds "legacyMigrated" true;
// otherwise fills settings.json and history.json when they do not exist yet, adds the
// remembered places the configuration lacks, and sets "legacyMigrated". A failure on the
// way logs the WARNING "Legacy data migration skipped: <error>"; what was written stays
// and the flag is still set. Never throws.
void migrate_legacy_data();

}  // namespace carrowen::core
