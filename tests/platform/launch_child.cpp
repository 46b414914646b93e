// A small program for the process tests: it reports the arguments it was given as its own
// runtime split them, ends with a chosen code, writes to both streams or sleeps.
//
//   launch_child echo FILE [ARG...]   FILE gets the arguments after FILE twice: first as the
//                                     C runtime gave them to main, then (Windows) as
//                                     CommandLineToArgvW splits the wide command line
//                                     (elsewhere main's again); each list is its count, then
//                                     its arguments, every one ending with a NUL byte
//   launch_child exit CODE
//   launch_child streams LINES CODE   LINES lines "outN" on standard output and "errN" on
//                                     standard error, interleaved, then exits with CODE
//   launch_child sleep SECONDS
//   launch_child                      creates "<this program>.started", for starts that
//                                     cannot pass arguments (the shell's default action)

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

std::filesystem::path utf8_path(const std::string& text) { return std::u8string(text.begin(), text.end()); }

std::vector<std::string> wide_arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; wide && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        out.push_back(text);
    }
    LocalFree(wide);
    return out;
#else
    return {argv, argv + argc};
#endif
}

std::string own_path(char** argv) {
#ifdef _WIN32
    (void)argv;
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
#else
    return argv[0];
#endif
}

int echo(int argc, char** argv) {
    const std::vector<std::string> runtime(argv, argv + argc);
    const std::vector<std::string> wide = wide_arguments(argc, argv);
    if (wide.size() < 3) return 2;
    std::ofstream out(utf8_path(wide[2]), std::ios::binary);
    for (const auto* list : {&runtime, &wide}) {
        out << list->size() - 3 << '\0';
        for (std::size_t i = 3; i < list->size(); ++i) out << (*list)[i] << '\0';
    }
    return out ? 0 : 1;
}

int streams(int lines, int code) {
    for (int i = 0; i < lines; ++i) {
        std::cout << "out" << i << '\n';
        std::cerr << "err" << i << '\n';
    }
    std::cout.flush();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo" && argc >= 3) return echo(argc, argv);
    if (mode == "exit" && argc == 3) return std::stoi(argv[2]);
    if (mode == "streams" && argc == 4) return streams(std::stoi(argv[2]), std::stoi(argv[3]));
    if (mode == "sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(argv[2])));
        return 0;
    }
    if (argc == 1) {
        std::ofstream(utf8_path(own_path(argv) + ".started")) << "started";
        return 0;
    }
    std::cerr << "launch_child: unknown use\n";
    return 2;
}
