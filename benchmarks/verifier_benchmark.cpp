// Speed of FileVerifier hashing a whole file from disk (the upload engine's pre-check and
// a download's catch-up). Two modes:
//   verifier_benchmark [benchmark flags]         Google Benchmark over a temporary file of
//                                                CARROWEN_VERIFIER_BYTES bytes (256 MiB)
//   verifier_benchmark --hash <path> [--runs N]  times finish() over an existing file and
//                                                prints each run, for comparison scripts
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/file_verifier.h"

namespace {

namespace fs = std::filesystem;

std::uint64_t wanted_size() {
    if (const char* text = std::getenv("CARROWEN_VERIFIER_BYTES")) {
        const auto value = std::strtoull(text, nullptr, 10);
        if (value > 0) return value;
    }
    return 256ull * 1024 * 1024;
}

// A temporary file of pseudo-random bytes, removed with its folder at the end.
class TempFile {
public:
    explicit TempFile(std::uint64_t size) {
        std::random_device device;
        folder_ = fs::temp_directory_path() / ("carrowen-verifier-" + std::to_string(device()));
        fs::create_directories(folder_);
        path_ = folder_ / "data.bin";
        std::ofstream out(path_, std::ios::binary);
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(128 * 1024);  // 1 MiB
        for (std::uint64_t written = 0; written < size;) {
            for (auto& word : block) word = random();
            const auto length = std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size - written);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(length));
            written += length;
        }
    }
    ~TempFile() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
};

void BM_FinishWholeFile(benchmark::State& state) {
    const std::uint64_t size = wanted_size();
    static const TempFile file(size);
    // One untimed pass so that the page cache holds the file, as it does for openssl.
    benchmark::DoNotOptimize(carrowen::core::FileVerifier(file.path(), size).finish());
    for (auto _ : state) {
        carrowen::core::FileVerifier verifier(file.path(), size);
        benchmark::DoNotOptimize(verifier.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FinishWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

int hash_mode(const fs::path& path, int runs) {
    const std::uint64_t size = fs::file_size(path);
    std::vector<double> seconds;
    std::string digest;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        digest = carrowen::core::FileVerifier(path, size).finish();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::printf("run %d: %.3f s (%.0f MiB/s)\n", run + 1, seconds.back(),
                    static_cast<double>(size) / 1048576.0 / seconds.back());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("digest %s\nbest %.3f s median %.3f s\n", digest.c_str(), seconds.front(),
                seconds[seconds.size() / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "--hash") {
        int runs = 3;
        if (argc >= 5 && std::string_view(argv[3]) == "--runs") runs = std::max(1, std::atoi(argv[4]));
        return hash_mode(argv[2], runs);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
