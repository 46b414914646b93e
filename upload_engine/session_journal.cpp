/*
 * Stores session URLs in a JSON file under keys that describe the file and its destination. Each
 * operation reads the file afresh under the journal lock, and a change writes it back before the
 * lock is released, so concurrent workers don't lose each other's entries. Nothing is cached in
 * memory.
 */
#include "upload_engine/session_journal.h"

#include <chrono>

#include "app_logger/logger.h"
#include "base/clock.h"
#include "core/stores/json_store.h"
#include "core/stores/file_replace.h"
#include "base/path_text.h"

namespace carrowen::upload {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string session_key(const std::string& path, std::int64_t size, const std::string& folder_id,
                        const std::string& drive_name) {
    std::error_code error;
    fs::path absolute = fs::absolute(path_from_text(path), error);
    // Without an absolute form the path is used as given, so a key always comes out.
    if (error) absolute = path_from_text(path);
    absolute = absolute.lexically_normal();
    std::int64_t mtime = 0;
    const auto written = fs::last_write_time(absolute, error);
    if (!error) {
        const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
        // Floor rounds down for times before 1970 too, where a plain cast would round towards
        // zero.
        mtime = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    }
    return path_text(absolute) + "|" + std::to_string(size) + "|" + std::to_string(mtime) + "|" + folder_id + "|" +
           drive_name;
}

SessionJournal::SessionJournal(const fs::path& data_folder) : path_(data_folder / SESSION_JOURNAL) {}

// Gives only the entries young enough to use; the file itself changes at the next save. A file
// that isn't a JSON object counts as empty.
Json SessionJournal::load_locked() const {
    const Json stored = core::load_json(path_, Json::object());
    Json kept = Json::object();
    if (!stored.is_object()) return kept;
    const double now = clock::now();
    for (const auto& [key, entry] : stored.items()) {
        if (!entry.is_object()) continue;
        const auto created = entry.find("created");
        // A missing or non-numeric time counts as 0, which makes the entry look expired.
        const double when = created != entry.end() && created->is_number() ? created->get<double>() : 0.0;
        if (now - when < SESSION_MAX_AGE) kept[key] = entry;
    }
    return kept;
}

void SessionJournal::save_locked(const Json& journal) const {
    // A failed write is only logged; the caller isn't told.
    if (const auto error = core::write_file_replacing(path_, core::json_file_text(journal), core::WriteMode::durable))
        app_logger::get_logger("upload").error("Error saving to " + path_text(path_) + ": " + *error);
}

std::optional<std::string> SessionJournal::journal_get(const std::string& key) {
    std::lock_guard guard(journal_lock_);
    const Json journal = load_locked();
    const auto entry = journal.find(key);
    if (entry == journal.end()) return std::nullopt;
    const auto url = entry->find("url");
    if (url == entry->end() || !url->is_string()) return std::nullopt;
    return url->get<std::string>();
}

void SessionJournal::journal_put(const std::string& key, const std::string& url) {
    std::lock_guard guard(journal_lock_);
    Json journal = load_locked();
    journal[key] = {{"url", url}, {"created", clock::now()}};
    save_locked(journal);
}

void SessionJournal::journal_remove(const std::string& key) {
    std::lock_guard guard(journal_lock_);
    Json journal = load_locked();
    // An unknown key costs no disk write.
    if (journal.erase(key) > 0) save_locked(journal);
}

}  // namespace carrowen::upload
