#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/held_file.h"

namespace carrowen::platform {

HeldFile::HeldFile(std::filesystem::path path) : path_(std::move(path)) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Couldn't open " + path_.string());
    // The descriptor travels in the pointer-sized slot; 0 is a valid descriptor, so +1.
    handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
}

HeldFile::~HeldFile() {
    if (handle_) ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_) - 1));
}

}  // namespace carrowen::platform
