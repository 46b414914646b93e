// Runs one upload or one download job of the real engines against a Drive API root with a
// fixed token, and prints one line of JSON: seconds from start to the job's end, bytes,
// the job's final message, the process's peak resident memory, and how much the resident
// memory grew after the first tenth of the bytes (when every buffer of the job exists), the
// figure that shows whether memory stays flat over a long transfer. Used by
// scripts/bench-transfer.sh; the server is started there.
//
//   transfer_driver upload   --api ROOT --token T --file PATH --folder ID [--verify 0|1]
//                            [--workers N] [--data DIR] [--limit-mbps N]
//   transfer_driver download --api ROOT --token T --source ID --dest DIR [--verify 0|1]
//                            [--workers N] [--limit-mbps N]
//
// --file may also be a folder (each file inside is sent); --workers above 1 turns on the
// engine's parallel pool; --limit-mbps sets the direction's bandwidth limit, at all times.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/thread_group.h"

#include "download_engine/download_engine.h"
#include "download_engine/drive_ports.h"
#include "upload_engine/drive_ports.h"
#include "upload_engine/upload_engine.h"
#include "upload_engine/upload_run.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Flags are keyed without their dashes. Names aren't checked, so an unknown flag is stored and
// simply never read.
struct Arguments {
    std::string mode;
    std::map<std::string, std::string> values;
    std::string value(const std::string& name, const std::string& fallback = {}) const {
        const auto found = values.find(name);
        return found == values.end() ? fallback : found->second;
    }
};

// Reads flags in pairs after the mode; a repeated flag keeps its last value. A last word without a
// partner is ignored: with `upload --api ROOT --token`, argc is 5, so the loop reads i = 2 and
// ends at i = 4.
std::optional<Arguments> parse(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    Arguments out;
    out.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag.rfind("--", 0) != 0) return std::nullopt;
        out.values[flag.substr(2)] = argv[i + 1];
    }
    return out;
}

// The final message of the job, and nothing else of what the page would show.
class Completion {
public:
    // Takes events from the page objects. Progress goes to an atomic that the sampler thread reads
    // without the lock; the final result is kept under the lock so that its flag and text belong
    // together. Other events are ignored, and an event with too few arguments makes at() throw.
    void record(std::string_view name, const Json& arguments) {
        if (name == "onTransferProgress") {
            const Json& data = arguments.at(1);
            if (data.contains("progress") && data["progress"].is_number())
                percent_.store(data["progress"].get<double>());
            return;
        }
        if (name != "onTransferComplete") return;
        std::lock_guard guard(lock_);
        // The first final message wins; later ones change nothing.
        if (done_) return;
        done_ = true;
        success_ = arguments.at(1).get<bool>();
        message_ = arguments.at(2).get<std::string>();
        changed_.notify_all();
    }
    // False until a final message arrives, so a job that ends without one counts as failed and the
    // process exits with 1.
    bool success() const {
        std::lock_guard guard(lock_);
        return success_;
    }
    std::string message() const {
        std::lock_guard guard(lock_);
        return done_ ? message_ : std::string("<no final message>");
    }
    double percent() const { return percent_.load(); }

private:
    std::atomic<double> percent_{0};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    bool success_ = false;
    std::string message_;
};

// Keeps only a reference, so the Completion must outlive the page; main() declares it before
// either run starts.
class UploadPage : public carrowen::upload::PageEvents {
public:
    explicit UploadPage(Completion& completion) : completion_(completion) {}
    void emit(std::string_view name, const Json& arguments) override { completion_.record(name, arguments); }

private:
    Completion& completion_;
};

class DownloadPage : public carrowen::download::PageEvents {
public:
    explicit DownloadPage(Completion& completion) : completion_(completion) {}
    void emit(std::string_view name, const Json& arguments) override { completion_.record(name, arguments); }
    // Nobody is there to ask, so every question is answered yes at once and the job doesn't wait.
    bool confirm(const std::string&, std::stop_token) override { return true; }

private:
    Completion& completion_;
};

// Moves nothing and reports failure with a reason, so a run leaves the source files in place.
class KeepTrash : public carrowen::upload::SystemTrash {
public:
    carrowen::upload::TrashResult move_to_trash(const fs::path&) override { return {false, "not in a benchmark"}; }
};

class NoHistory : public carrowen::core::TransferHistory {
public:
    bool add(const carrowen::core::HistoryEntry&) override { return true; }
};

// The token is captured by value and returned at every call, so one that expires during the run
// isn't replaced.
carrowen::core::drive::TokenSource fixed_token(const std::string& token) {
    return {[token] { return token; }, [](const std::string&) { return false; }};
}

// A single file is measured directly because a directory iterator would throw on it. For a folder,
// the regular files at every depth are added up.
std::uint64_t bytes_under(const fs::path& path) {
    if (fs::is_regular_file(path)) return fs::file_size(path);
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

using Clock = std::chrono::steady_clock;

void limit_bandwidth(const Arguments& arguments, carrowen::core::FixedTransferSettings& settings) {
    const int mbps = std::stoi(arguments.value("limit-mbps", "0"));
    if (mbps > 0) settings.set_bandwidth({mbps, carrowen::core::LimitDays::Always, 8, 18});
}

double run_upload(const Arguments& arguments, Completion& completion) {
    namespace up = carrowen::upload;
    const bool verify = arguments.value("verify", "1") != "0";
    const int workers = std::stoi(arguments.value("workers", "1"));
    up::CoreDriveAccess access(fixed_token(arguments.value("token")), arguments.value("api"));
    UploadPage page(completion);
    KeepTrash trash;
    const fs::path data = arguments.value("data", (fs::temp_directory_path() / "carrowen-bench-data").string());
    fs::create_directories(data);
    Json section = {{"createFolderOnDrive", false}};
    if (workers > 1) {
        section["concurrentUploads"] = true;
        section["maxConcurrentUploads"] = workers;
    }
    carrowen::core::FixedTransferSettings settings(section, verify);
    limit_bandwidth(arguments, settings);
    up::UploadEngine engine(up::UploadPorts{access, page, trash, data, {}, &settings}, up::upload_run({}));
    const auto began = Clock::now();
    const Json started = engine.start(arguments.value("file"), arguments.value("folder"));
    if (!started.contains("success")) throw std::runtime_error("upload did not start: " + started.dump());
    engine.join();
    return std::chrono::duration<double>(Clock::now() - began).count();
}

double run_download(const Arguments& arguments, Completion& completion) {
    namespace down = carrowen::download;
    const bool verify = arguments.value("verify", "1") != "0";
    const int workers = std::stoi(arguments.value("workers", "1"));
    down::CoreDriveAccess access(fixed_token(arguments.value("token")), arguments.value("api"));
    DownloadPage page(completion);
    NoHistory history;
    Json section = Json::object();
    if (workers > 1) section = {{"concurrentDownloads", true}, {"maxConcurrentDownloads", workers}};
    carrowen::core::FixedTransferSettings settings(section, verify);
    limit_bandwidth(arguments, settings);
    down::DownloadEngine engine(down::DownloadPorts{access, page, history, settings});
    const auto began = Clock::now();
    const Json started = engine.start(arguments.value("source"), arguments.value("dest"));
    if (!started.contains("success")) throw std::runtime_error("download did not start: " + started.dump());
    engine.join();
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// statm counts in pages, so the second field is scaled by the page size: 2500 pages of 4096 bytes
// give 2500 * 4 = 10000 KiB. A failed read gives 0, which the sampler takes as no baseline yet.
long resident_kib() {
    long pages_total = 0;
    long pages_resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident);
    std::fclose(statm);
    return read == 2 ? pages_resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Samples the resident memory five times a second: its value once a tenth of the bytes
// has moved, and its highest value after that.
class GrowthSampler {
public:
    explicit GrowthSampler(const Completion& completion) {
        threads_.start("rss-sampler", [this, &completion](std::stop_token stop) {
            do {
                const long now = resident_kib();
                // Zero means the baseline isn't taken yet. The pass that sets it also sets the
                // peak, so the peak can't be below it: samples of 40000, 42500 and 41000 KiB give
                // a growth of 2500. A job that finishes between two samples may leave all three
                // figures at 0.
                if (baseline_ == 0 && completion.percent() >= 10.0) baseline_ = now;
                if (baseline_ != 0) peak_after_ = std::max(peak_after_.load(), now);
            } while (carrowen::clock::sleep_for(0.2, stop));
        });
    }
    Json report() {
        // The stop request ends the sleep at once, and joining before the reads makes the figures
        // final.
        threads_.request_stop();
        threads_.join();
        return {{"rss_at_tenth_kib", baseline_.load()},
                {"rss_peak_after_kib", peak_after_.load()},
                {"rss_growth_kib", baseline_ ? peak_after_.load() - baseline_.load() : 0}};
    }

private:
    std::atomic<long> baseline_{0};
    std::atomic<long> peak_after_{0};
    // Declared last so that it is destroyed first: the thread is joined while the atomics it
    // writes still exist.
    carrowen::ThreadGroup threads_;
};

// The highest value over the whole life of the process, including startup and the first tenth that
// the growth figure leaves out.
long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

// Exits with 0 when the job succeeded, 1 when it failed or threw, and 2 for wrong usage.
int main(int argc, char** argv) {
    const auto arguments = parse(argc, argv);
    if (!arguments || (arguments->mode != "upload" && arguments->mode != "download")) {
        std::cerr << "usage: transfer_driver upload|download --api ROOT --token T ...\n";
        return 2;
    }
    try {
        Completion completion;
        // Declared after the Completion it reads, so the sampler thread is joined first even when
        // a run throws.
        GrowthSampler growth(completion);
        const bool upload = arguments->mode == "upload";
        const double seconds = upload ? run_upload(*arguments, completion) : run_download(*arguments, completion);
        // Stops the sampler before the result is built, so that work isn't measured as growth.
        const Json memory = growth.report();
        // A download counts everything under the destination, including files that were there
        // before the run.
        const fs::path moved = upload ? fs::path(arguments->value("file")) : fs::path(arguments->value("dest"));
        Json result = {{"mode", arguments->mode},
                             {"success", completion.success()},
                             {"message", completion.message()},
                             {"seconds", seconds},
                             {"bytes", bytes_under(moved)},
                             {"max_rss_kib", peak_resident_kib()}};
        for (const auto& [key, value] : memory.items()) result[key] = value;
        std::cout << result.dump() << std::endl;
        return completion.success() ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "transfer_driver: " << error.what() << "\n";
        return 1;
    }
}
