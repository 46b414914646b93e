/*
 * Turns page events into at most one line of desktop notice. The event name picks a branch, the
 * loosely typed arguments are read with fallbacks, and the line is flattened and shortened last.
 * The set of stopped directions is the only state kept between calls: a stop event adds to it and
 * the next completion of that direction takes it out, so events must arrive in order, including
 * those whose notice is held back.
 */
#include "app/shell/transfer_notice.h"

#include "app_config/app_config.h"
#include "core/transfer/transfer_text.h"

namespace carrowen::app {
namespace {

// Counted in bytes, not characters; the ellipsis comes on top of it.
constexpr std::size_t MAX_LINE = 200;

// A missing or non-string argument reads as empty text, so a malformed event still gives a usable
// line.
std::string text_at(const std::vector<Json>& args, std::size_t index) {
    if (index >= args.size() || !args[index].is_string()) return {};
    return args[index].get<std::string>();
}

// A message from the engines may hold line breaks (a Drive error's text); a notification
// shows one line.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (text.size() > MAX_LINE) {
        // text[cut] is the first byte dropped. If a three-byte character fills bytes 199 to 201,
        // text[200] is a continuation byte, so cut steps back to 199 and the whole character goes.
        std::size_t cut = MAX_LINE;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        text = text.substr(0, cut) + "…";
    }
    return text;
}

std::string job_word(const std::string& direction) {
    if (direction == "upload") return "Upload";
    if (direction == "download") return "Download";
    return "Transfer";
}

bool is_cancel(const std::string& message) { return message.find("cancelled") != std::string::npos; }

}  // namespace

std::optional<Notice> TransferNotices::on_page_event(std::string_view name, const std::vector<Json>& args,
                                                     bool window_in_front, bool enabled) {
    std::optional<std::string> line;
    if (name == "onTransferStopped") {
        const std::string direction = text_at(args, 0);
        stopped_.insert(direction);
        const std::string title = text_at(args, 1);
        line = job_word(direction) + " stopped" + (title.empty() ? "" : ": " + title);
    } else if (name == "onTransferComplete" && !args.empty()) {
        const std::string direction = text_at(args, 0);
        const bool success = args.size() > 1 && args[1].is_boolean() && args[1].get<bool>();
        const std::string message = text_at(args, 2);
        // Erased before success is looked at, so the mark is used up by either outcome and cannot
        // silence a later job in the same direction.
        const bool after_stop = stopped_.erase(direction) > 0;
        if (success) line = job_word(direction) + " done: " + message;
        // A cancel is the person's own doing; a fatal stop was told already.
        else if (!after_stop && !is_cancel(message))
            line = job_word(direction) + " ended" + (message.empty() ? "" : ": " + message);
    } else if (name == "onDriveUploadLimit") {
        const double seconds = args.size() > 2 && args[2].is_number() ? args[2].get<double>() : 0;
        line = "Upload waiting for Google Drive: " + text_at(args, 0);
        if (seconds > 0) line = *line + ", resumes in about " + core::format_time(seconds);
    }
    // Tested only after the branches have run, so stopped_ stays right while notices are held
    // back.
    if (!line || window_in_front || !enabled) return std::nullopt;
    return Notice{app_config::APP_NAME, one_line(*line)};
}

}  // namespace carrowen::app
