#include "app_logger/console_handler.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif


namespace carrowen::app_logger {

bool ConsoleHandler::console_available() {
#ifdef _WIN32
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
#else
    return fcntl(2, F_GETFD) != -1;
#endif
}

void ConsoleHandler::emit(const Record&, const std::string& entry) {
    // Standard error is a text stream: the C runtime writes the platform's line breaks.
    const std::string text = entry + "\n";
    std::lock_guard guard(lock_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace carrowen::app_logger
