#pragma once
// With CARROWEN_EVENT_RECORD_DIR set, each fault-matrix case writes what its page was sent
// to <dir>/<suite>.<case>.events, so that the records of two builds of the engines can be
// compared case by case (compare_event_records.sh). A record keeps only what the same code
// sends on every run:
// - every event other than onTransferProgress, with its arguments;
// - of a progress event, what the figures of a throttled one leave (the title, subtitle,
//   current file), and its fileEvents entries as a stream of their own: which progress
//   event carries an entry, and so where the entries fall among the log lines, is timing;
// - in the texts, durations, speeds, Drive ids and the fake's port become placeholders.
// With four workers the order between files is timing, and so is which file meets a fault
// that only one request gets. Such a record holds the job's own events in order, the files
// with their sizes, and one block per file with that file's events in order, the file's
// name and byte counts replaced; the blocks are sorted by their text. When such a job
// stops, how many files the other workers had begun, and whether each ended on a refusal
// of its own ("failed") or on the stop ("stopped"), is timing too: the record then keeps
// each different block once, with either end written alike, and no list of files.
// One thing no record can undo: the engines take the queued fileEvents entries under their
// lock but send them after releasing it, so when two workers send progress at once a
// file's entries can reach the page crossed ("verified" before "verifying"). A four-worker
// case that differs only so, and not again on a rerun, met that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "download_engine/ports.h"

namespace carrowen::fault_matrix {

using EventJson = nlohmann::ordered_json;

struct TapedEvent {
    std::string name;
    EventJson arguments;
};

// Keeps every event a download engine sends, in order, and passes it on to the rig's page
// (whose own list tells events apart by name only).
class DownloadTape : public download::PageEvents {
public:
    void forward_to(download::PageEvents& page) { page_ = &page; }
    void emit(std::string_view name, const EventJson& arguments) override {
        {
            std::lock_guard guard(lock_);
            events_.push_back({std::string(name), arguments});
        }
        if (page_) page_->emit(name, arguments);
    }
    bool confirm(const std::string& question, std::stop_token stop) override {
        return page_ && page_->confirm(question, stop);
    }
    std::vector<TapedEvent> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    download::PageEvents* page_ = nullptr;
    mutable std::mutex lock_;
    std::vector<TapedEvent> events_;
};

namespace record_detail {

inline std::string replaced(const std::string& text, const char* pattern, const char* by) {
    return std::regex_replace(text, std::regex(pattern), by);
}

inline std::string normalised_text(std::string text) {
    // "Completed: f0.bin in 4.1s (0.59 Mbps)": how long a file took
    text = replaced(text, R"(\bin [0-9]+(\.[0-9]+)?s \()", "in #s (");
    text = replaced(text, R"((< )?\b[0-9]+(\.[0-9]+)? Mbps)", "# Mbps");
    // The fake hands out random file, folder and upload ids.
    text = replaced(text, R"([A-Za-z0-9_-]{25,}|0A[A-Za-z0-9_-]{11}Uk9PVA)", "<id>");
    text = replaced(text, R"(127\.0\.0\.1:[0-9]+)", "127.0.0.1:#");
    const std::string temp = std::filesystem::temp_directory_path().string();
    for (std::size_t at = text.find(temp); !temp.empty() && at != std::string::npos; at = text.find(temp, at)) {
        std::size_t end = at + temp.size();
        while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\'') ++end;
        text.replace(at, end - at, "<temp>");
        at += 6;
    }
    return text;
}

inline EventJson normalised(const EventJson& value) {
    if (value.is_string()) return normalised_text(value.get<std::string>());
    if (value.is_array() || value.is_object()) {
        EventJson out = value;
        for (auto& item : out) item = normalised(item);
        return out;
    }
    return value;
}

// What a progress event keeps besides its fileEvents: the figures every throttled event
// carries go.
inline EventJson progress_kept(const EventJson& data) {
    static const std::set<std::string> figures = {"progress",    "speed",      "timeRemaining", "transferredSize",
                                                  "transferredBytes", "movedSize",  "movedBytes",  "fileProgress",
                                                  "activeFiles", "paused", "fileEvents"};
    EventJson kept = EventJson::object();
    if (!data.is_object()) return kept;
    for (const auto& [key, value] : data.items())
        if (!figures.contains(key)) kept[key] = value;
    return kept;
}

struct PageLine {
    std::string text;
    std::string file;  // the one file it names; empty for the job's own lines
};

inline std::string line_file(const std::string& text, const std::set<std::string>& files) {
    std::string found;
    for (const auto& name : files)
        if (text.find(name) != std::string::npos && name.size() > found.size()) found = name;
    return found;
}

inline void replace_all(std::string& text, const std::string& what, const std::string& by) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

inline std::string case_file_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string suite = info->test_suite_name();  // "Faults/UploadMatrix"
    std::string name = info->name();              // "TheUserSeesWhatHappened/BackendError_OneWorker"
    suite = suite.substr(suite.rfind('/') + 1);
    name = name.substr(name.rfind('/') + 1);
    return suite + "." + name + ".events";
}

}  // namespace record_detail

// The record of a job's page events: `events` is the page's list in the order received,
// items with `name` and `arguments`.
template <class Events>
std::string event_record(const Events& events, int workers) {
    using namespace record_detail;
    bool stopped = false;
    std::vector<PageLine> page;
    std::vector<EventJson> entries;
    std::map<std::int64_t, std::string> id_names;
    std::set<std::string> files;
    std::set<std::string> sized;  // "name size"
    for (const auto& event : events) {
        if (event.name == "onTransferStopped") stopped = true;
        if (event.name != "onTransferProgress") {
            page.push_back({event.name + " " + normalised(event.arguments).dump(), ""});
            continue;
        }
        const EventJson data = event.arguments.size() > 1 ? event.arguments[1] : EventJson::object();
        const EventJson kept = progress_kept(data);
        if (!kept.empty()) {
            std::string file;
            if (kept.size() == 1 && kept.contains("currentFile") && kept["currentFile"].is_string())
                file = kept["currentFile"].get<std::string>();
            page.push_back({event.name + " " + normalised(kept).dump(), file});
            if (!file.empty()) files.insert(file);
        }
        if (data.is_object() && data.contains("fileEvents"))
            for (const auto& entry : data["fileEvents"]) {
                entries.push_back(entry);
                if (entry.contains("name") && entry["name"].is_string()) {
                    const std::string name = entry["name"].get<std::string>();
                    files.insert(name);
                    if (entry.contains("id") && entry["id"].is_number_integer())
                        id_names.try_emplace(entry["id"].get<std::int64_t>(), name);
                    if (entry.contains("size")) sized.insert(name + " " + entry["size"].dump());
                }
            }
    }

    std::string out;
    if (workers == 1) {
        out += "== page\n";
        for (const auto& line : page) out += line.text + "\n";
        out += "== file events\n";
        for (const auto& entry : entries) out += normalised(entry).dump() + "\n";
    } else {
        struct Block {
            std::vector<std::string> page;
            std::vector<std::string> entries;
        };
        std::map<std::string, Block> blocks;
        out += "== job\n";
        for (auto line : page) {
            if (line.file.empty()) line.file = line_file(line.text, files);
            if (line.file.empty()) {
                out += line.text + "\n";
            } else {
                blocks[line.file].page.push_back(line.text);
            }
        }
        for (const auto& entry : entries) {
            std::string file = "<unnamed>";
            if (entry.contains("id") && entry["id"].is_number_integer())
                if (const auto it = id_names.find(entry["id"].get<std::int64_t>()); it != id_names.end())
                    file = it->second;
            EventJson kept = entry;
            kept.erase("id");  // ids go by which file a worker reached first
            if (kept.contains("size")) kept["size"] = "<size>";
            if (stopped && (kept["status"] == "failed" || kept["status"] == "stopped")) kept["status"] = "failed|stopped";
            blocks[file].entries.push_back(normalised(kept).dump());
        }
        if (stopped) {
            out += "== files: the stop races the other workers\n";
        } else {
            out += "== files\n";
            for (const auto& line : sized) out += line + "\n";
        }
        std::vector<std::string> texts;
        for (const auto& [file, block] : blocks) {
            std::string text = "== file\n";
            for (const auto& line : block.page) text += line + "\n";
            text += "-- its file events\n";
            for (const auto& line : block.entries) text += line + "\n";
            replace_all(text, file, "<file>");
            // Byte counts in its lines ("closed with 299000 bytes remaining") tell the file too.
            text = replaced(text, R"(\b[0-9]{4,}\b)", "#");
            texts.push_back(std::move(text));
        }
        std::sort(texts.begin(), texts.end());
        if (stopped) texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        for (const auto& text : texts) out += text;
    }
    return out;
}

// Writes the record of the current case when CARROWEN_EVENT_RECORD_DIR is set.
template <class Events>
void record_events(const Events& events, int workers) {
    const char* dir = std::getenv("CARROWEN_EVENT_RECORD_DIR");
    if (dir == nullptr || *dir == '\0') return;
    std::filesystem::create_directories(dir);
    std::ofstream(std::filesystem::path(dir) / record_detail::case_file_name(), std::ios::binary)
        << event_record(events, workers);
}

}  // namespace carrowen::fault_matrix
