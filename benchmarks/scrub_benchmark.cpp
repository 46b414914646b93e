// Scrubbing cost per log line: typical ~200-character lines against a full registry of
// 500 recent values. Most lines hold nothing to scrub; some hold registered names and
// paths, some unregistered paths, ids and addresses, a few secrets.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app_logger/scrubbing.h"

namespace {

using carrowen::app_logger::scrub;
using carrowen::app_logger::sensitive;

std::string drive_id(int i) {
    std::string id = "1";
    const std::string seed = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-";
    for (int k = 0; k < 32; ++k) id += seed[static_cast<size_t>((i * 7 + k * 13) % 38)];
    return id;
}

std::string name_of(int i) { return "Holiday photo " + std::to_string(1000 + i) + ".jpg"; }

void register_values() {
    std::vector<nlohmann::json> values;
    for (int i = 0; i < 500; ++i) {
        switch (i % 3) {
            case 0: values.emplace_back(name_of(i)); break;
            case 1: values.emplace_back("/Users/ann/Pictures/2023/" + name_of(i)); break;
            default: values.emplace_back(drive_id(i)); break;
        }
    }
    sensitive(values);
}

std::string padded(std::string line) {
    while (line.size() < 200) line += " elapsed 0.42 s rate 2.4 MiB/s retries 0";
    return line.substr(0, 200);
}

// 20 lines: 14 plain, 3 with registered values, 3 with unregistered data or secrets.
std::vector<std::string> sample_lines() {
    const std::string head = "2024-05-01 12:00:00.123 DEBUG   [upload-U-091533-7c0e] Carrowen.upload: ";
    std::vector<std::string> lines;
    for (int i = 0; i < 14; ++i) {
        lines.push_back(padded(head + "Chunk " + std::to_string(i) +
                               " of 40 sent, 1048576 bytes, status 308, session alive,"));
    }
    lines.push_back(padded(head + "Uploading " + name_of(3) + " (2.1 MiB) to folder root,"));
    lines.push_back(padded(head + "Done /Users/ann/Pictures/2023/" + name_of(4) + ", md5 ok,"));
    lines.push_back(padded(head + "Parent " + drive_id(5) + " listed, 12 children,"));
    lines.push_back(padded(head + "Reading C:\\Users\\ann\\Documents\\Taxes 2023.pdf: denied,"));
    lines.push_back(padded(head + "Signed in as ann.lee@example.com, Authorization: Bearer "
                                  "ya29.a0AfH6SMBx,"));
    lines.push_back(padded(head + "PUT files?uploadType=resumable&upload_id=ADPycdu-x_y.z 308,"));
    return lines;
}

void BM_ScrubLine(benchmark::State& state) {
    register_values();
    const std::vector<std::string> lines = sample_lines();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scrub(lines[i]));
        if (++i == lines.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 200);
}
BENCHMARK(BM_ScrubLine);

void BM_ScrubPlainLine(benchmark::State& state) {
    register_values();
    const std::string line = sample_lines().front();
    for (auto _ : state) benchmark::DoNotOptimize(scrub(line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrubPlainLine);

// One long line of address characters without an '@' (a pasted blob, a base64 body):
// the cost must grow with the length, not with its square.
void BM_ScrubLongLineWithoutAt(benchmark::State& state) {
    const std::string line(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(scrub(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScrubLongLineWithoutAt)->Arg(10 * 1024)->Arg(100 * 1024);

}  // namespace

BENCHMARK_MAIN();
