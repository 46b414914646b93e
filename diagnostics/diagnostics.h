#pragma once
// The diagnostics snapshot: a block of lines that tells a support reader which machine,
// version, settings and transfers a log belongs to. Written into the log at start-up and
// put at the top of every remote log.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carrowen::diagnostics {

using Libraries = std::vector<std::pair<std::string, std::string>>;

// What the snapshot cannot find out by itself; the program fills it in at start-up. An
// empty function shows as a failed item.
struct Sources {
    std::function<std::string()> upload_state;    // the upload engine's describe_state
    std::function<std::string()> download_state;  // the download engine's describe_state
    std::function<Libraries()> window_libraries;   // the web-view's libraries, in order
    bool frozen = false;                           // running from a packaged build
};
void set_sources(Sources sources);

// The moment the component was loaded; uptime runs from it.
double start_time();

// The snapshot's lines joined by "\n", no line feed at the end. Never throws: an item that
// cannot be read shows its fallback.
std::string snapshot(std::string_view reason = "snapshot");

}  // namespace carrowen::diagnostics
