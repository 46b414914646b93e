/*
 * Keeps finished transfers as a JSON list and sums them up per direction. add_history and
 * clear_history each read the whole file, change the list in memory and write it back durably, all
 * under the history store lock. get_history and get_stats take no lock, since load_json finds
 * either the old file or the new one whole. The totals are not stored: get_stats works them out
 * from the records at every call.
 */
#include "core/stores/history_store.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "app_logger/logger.h"
#include "core/stores/store_locks.h"
#include "core/stores/store_paths.h"
#include "core/transfer/transfer_text.h"
#include "base/local_time.h"

namespace carrowen::core {
namespace {

// An absent value becomes null, so its key is still written and every new record has the same set
// of keys.
Json nullable(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// Json keeps insertion order, so the order of these assignments is the order of the keys in the
// file.
Json record_of(const HistoryEntry& entry) {
    Json record = Json::object();
    record["direction"] = entry.direction;
    record["folderName"] = entry.name;
    record["startTime"] = iso_local_time(std::chrono::system_clock::now());
    record["totalSize"] = entry.size;
    record["filesCount"] = entry.files_count;
    record["skippedCount"] = entry.skipped;
    record["failedCount"] = entry.failed;
    record["verifiedCount"] = entry.verified;
    record["status"] = entry.status;
    record["avgSpeed"] = entry.avg_speed;
    record["localPath"] = nullable(entry.local_path);
    record["driveId"] = nullable(entry.drive_id);
    record["reportId"] = nullable(entry.report_id);
    return record;
}

// False for a missing key or a value that is not a string; get_ref would throw on the latter, so
// the kind is tested first.
bool text_equals(const Json& record, const char* key, const char* expected) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() &&
           found->get_ref<const std::string&>() == expected;
}

// Sums stay whole numbers unless a record holds a fraction.
class Total {
  public:
    void add(const Json& record, const char* key) {
        const auto found = record.find(key);
        if (found == record.end()) return;
        if (found->is_number_integer())
            whole_ += found->get<std::int64_t>();
        else if (found->is_number_unsigned())
            whole_ += static_cast<std::int64_t>(found->get<std::uint64_t>());
        else if (found->is_number_float()) {
            fraction_ += found->get<double>();
            // Set by the kind of the number, not its value: a stored 2.0 also turns the sum into a
            // floating-point one. Whole 3 and 4 give 7; a further 0.5 gives 7.5.
            has_fraction_ = true;
        }
    }
    Json value() const {
        return has_fraction_ ? Json(static_cast<double>(whole_) + fraction_) : Json(whole_);
    }

  private:
    std::int64_t whole_ = 0;
    double fraction_ = 0;
    bool has_fraction_ = false;
};

// Count and sums take in records of every status; only the average speed is limited to completed
// ones. Completed at 100, completed at 200, completed at 0 and failed at 300 give a count of 4 and
// an average of (100 + 200) / 2 = 150.
Json stats_for(const Json& history, const char* direction) {
    std::int64_t count = 0;
    Total total_size, files_count;
    double speed_sum = 0;
    int speed_count = 0;
    for (const auto& record : history) {
        if (!record.is_object() || !text_equals(record, "direction", direction)) continue;
        ++count;
        total_size.add(record, "totalSize");
        files_count.add(record, "filesCount");
        const auto speed = record.find("avgSpeed");
        if (text_equals(record, "status", "completed") && speed != record.end() &&
            speed->is_number() && speed->get<double>() != 0) {
            speed_sum += speed->get<double>();
            ++speed_count;
        }
    }
    Json stats = Json::object();
    stats["count"] = count;
    stats["totalSize"] = total_size.value();
    stats["filesCount"] = files_count.value();
    // Without a usable speed the divisor would be zero, so the average is given as 0.
    stats["avgSpeed"] = speed_count ? Json(speed_sum / speed_count) : Json(0);
    return stats;
}

}  // namespace

std::string iso_local_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the remainder non-negative for times before 1970 too:
    // -0.25 s becomes second -1 plus 750000 microseconds.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto micros = duration_cast<microseconds>(time - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    const std::tm local = local_time(t);
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string result(text, n);
    if (micros != 0) {
        // Padded to six digits, as 1234 microseconds must read ".001234". The buffer can be reused
        // because result already holds its own copy of the date.
        std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(micros));
        result += text;
    }
    return result;
}

bool add_history(const HistoryEntry& entry) {
    app_logger::get_logger().info("History: " + entry.direction + " '" + entry.name + "' " +
                                  entry.status + " - " + std::to_string(entry.files_count) +
                                  " file(s), " + format_bytes(static_cast<double>(entry.size)) +
                                  ", " + std::to_string(entry.skipped) + " skipped, " +
                                  std::to_string(entry.failed) + " failed, avg " +
                                  format_speed_mbps(entry.avg_speed));

    // Built before the lock is taken, so the time stamp does not include any wait for another
    // writer.
    Json record = record_of(entry);
    const auto path = store_path(HISTORY_FILE);
    // Held from the read to the write: two jobs finishing together would otherwise start from the
    // same list, and the later save would drop the other's record.
    std::lock_guard store_lock(history_store_lock());
    Json history = load_json(path, Json::array());
    history.insert(history.begin(), std::move(record));
    if (history.size() > static_cast<std::size_t>(HISTORY_LIMIT)) {
        // The newest record is at the front, so cutting the tail removes the oldest ones.
        history.erase(history.begin() + HISTORY_LIMIT, history.end());
    }
    return save_json(path, history, WriteMode::durable);
}

Json get_history() {
    return load_json(store_path(HISTORY_FILE), Json::array());
}

bool clear_history(const Json& direction) {
    const bool one_direction =
        direction.is_string() && (direction == "upload" || direction == "download");
    const auto path = store_path(HISTORY_FILE);
    std::lock_guard store_lock(history_store_lock());
    Json kept = Json::array();
    if (one_direction) {
        const std::string& cleared = direction.get_ref<const std::string&>();
        // Records are moved out of the freshly loaded list in their stored order, so the rest
        // stays newest first. An object without a direction matches neither word and is kept. When
        // both directions are cleared the file is not read at all.
        for (auto& record : load_json(path, Json::array())) {
            if (record.is_object() && !text_equals(record, "direction", cleared.c_str())) {
                kept.push_back(std::move(record));
            }
        }
    }
    return save_json(path, kept, WriteMode::durable);
}

Json get_stats() {
    // One read serves both directions, so the two halves describe the same state of the file.
    const Json history = get_history();
    Json stats = Json::object();
    stats["upload"] = stats_for(history, "upload");
    stats["download"] = stats_for(history, "download");
    return stats;
}

}  // namespace carrowen::core
