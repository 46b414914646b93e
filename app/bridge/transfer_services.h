#pragma once
// The program's two transfer engines over the real ports: page events and the page's
// question, the Drive account, the history store, the settings and the system trash. main
// makes them once and they live until it returns: the bridge operations and the shell
// reach them through upload_engine() and download_engine(); destroying them cancels both
// jobs and joins every thread of them.

#include <memory>
#include <string>

#include "download_engine/download_engine.h"
#include "upload_engine/upload_engine.h"

namespace carrowen::app {

class TransferServices {
public:
    // Makes both engines and registers them with the shell (closing asks, signing out
    // refuses while a job runs).
    TransferServices();
    ~TransferServices();
    TransferServices(const TransferServices&) = delete;
    TransferServices& operator=(const TransferServices&) = delete;

    upload::UploadEngine& upload();
    download::DownloadEngine& download();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The engines of the living TransferServices; raises std::logic_error when there is none.
upload::UploadEngine& upload_engine();
download::DownloadEngine& download_engine();

// The engines' one-line states for diagnostics; "idle" before and after their life.
std::string upload_state();
std::string download_state();

}  // namespace carrowen::app
