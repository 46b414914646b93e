// A download engine with the program's own Drive port and real files, as a process of its
// own, so a test can kill it mid-file and start it again.
//
//   download_driver API_ROOT TOKEN SOURCE FOLDER [resume]
//
// Prints the job's final message and exits 0 when the job succeeded, 1 when it did not.

#include <iostream>
#include <string>

#include "tests/support/job_completion.h"
#include "download_engine/download_engine.h"
#include "download_engine/drive_ports.h"

namespace {

using carrowen::download::Json;

class PrintedPage : public carrowen::download::PageEvents {
public:
    void emit(std::string_view name, const Json& arguments) override { completion_.record(name, arguments); }
    bool confirm(const std::string&, std::stop_token) override { return false; }
    std::pair<bool, std::string> wait() { return completion_.wait(); }

private:
    carrowen::testing::JobCompletion completion_;
};

class NoHistory : public carrowen::download::History {
public:
    bool add(const carrowen::core::HistoryEntry&) override { return true; }
};

class Defaults : public carrowen::download::SettingsSource {
public:
    Json section() override { return Json::object(); }
    bool verify_files() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: download_driver API_ROOT TOKEN SOURCE FOLDER [resume]\n";
        return 2;
    }
    const bool resume = argc == 6 && std::string(argv[5]) == "resume";
    const std::string token = argv[2];
    PrintedPage page;
    NoHistory history;
    Defaults settings;
    carrowen::download::CoreDriveAccess drive({[token] { return token; }, [](const std::string&) { return false; }},
                                              argv[1]);
    carrowen::download::DownloadEngine engine({drive, page, history, settings});
    const Json started = engine.start(argv[3], argv[4], resume);
    if (!started.contains("success")) {
        std::cout << started.dump() << std::endl;
        return 1;
    }
    const auto [success, message] = page.wait();
    engine.join();
    std::cout << message << std::endl;
    return success ? 0 : 1;
}
