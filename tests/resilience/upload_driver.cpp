// An upload engine with the program's own Drive port and real files, as a process of its
// own, so a test can kill it at any moment and start it again.
//
//   upload_driver API_ROOT TOKEN LOCAL DRIVE_FOLDER DATA_FOLDER CHUNK_BYTES [resume]
//
// Prints the job's final message and exits 0 when the job succeeded, 1 when it did not.

#include <iostream>
#include <string>

#include "tests/support/job_completion.h"
#include "upload_engine/drive_ports.h"
#include "upload_engine/upload_engine.h"
#include "upload_engine/upload_run.h"

namespace {

using carrowen::upload::Json;

class PrintedPage : public carrowen::upload::PageEvents {
public:
    void emit(std::string_view name, const Json& arguments) override { completion_.record(name, arguments); }
    std::pair<bool, std::string> wait() { return completion_.wait(); }

private:
    carrowen::testing::JobCompletion completion_;
};

// Never asked: the job keeps local files.
class NoTrash : public carrowen::upload::SystemTrash {
public:
    carrowen::upload::TrashResult move_to_trash(const std::filesystem::path&) override { return {false, "no trash"}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::cerr << "usage: upload_driver API_ROOT TOKEN LOCAL DRIVE_FOLDER DATA_FOLDER CHUNK_BYTES [resume]\n";
        return 2;
    }
    const std::string token = argv[2];
    const bool resume = argc == 8 && std::string(argv[7]) == "resume";
    PrintedPage page;
    NoTrash trash;
    carrowen::upload::CoreDriveAccess drive({[token] { return token; }, [](const std::string&) { return false; }},
                                            argv[1]);
    carrowen::upload::RunOptions options;
    options.chunk_size_override = std::stoll(argv[6]);
    carrowen::core::FixedTransferSettings settings(Json{{"createFolderOnDrive", false}});
    carrowen::upload::UploadEngine engine({drive, page, trash, argv[5], {}, &settings},
                                          carrowen::upload::upload_run(std::move(options)));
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
