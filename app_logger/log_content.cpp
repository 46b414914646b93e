#include "app_logger/log_content.h"

#include <string>
#include <vector>

#include "app_logger/diagnostics_provider.h"
#include "app_logger/logger.h"
#include "app_logger/rotating_file_handler.h"
#include "app_logger/scrubbing.h"
#include "base/file_read.h"
#include "platform_paths/platform_paths.h"

namespace carrowen::app_logger {
namespace {

// Replaces every byte sequence that is not well-formed UTF-8 with U+FFFD.
std::string valid_utf8(const std::string& in) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        // Bounds for the second byte only; later ones use 80 to BF. The narrower bounds shut out
        // overlong forms (after E0 and F0), surrogates (after ED) and code points above U+10FFFF
        // (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // A length of 0 marks a byte that cannot start a sequence; the second test stops a
        // sequence cut off at the end from being read past the buffer.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char b = s[i + k];
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            ok = b >= min && b <= max;
        }
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += replacement;
            // Moves on by one byte only, so a valid character right after a broken start survives:
            // E2 82 41 gives two replacements, then "A".
            ++i;
        }
    }
    return out;
}

std::string unify_line_breaks(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += '\n';
            // A CR LF pair counts as one break, a lone CR as one too: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

}  // namespace

std::string read(const std::filesystem::path& path, std::uintmax_t limit) {
    // Shared: the log rolls over (renames the file) while a remote log request reads it.
    // One byte more in front tells whether the start falls on a line boundary; only a line
    // that was really cut is dropped.
    auto bytes = read_file_shared(path, limit + 1).text;
    if (!bytes) return {};
    if (bytes->size() > limit) {
        const auto cut = bytes->find('\n');
        *bytes = cut == std::string::npos ? std::string() : bytes->substr(cut + 1);
    }
    return unify_line_breaks(valid_utf8(*bytes));
}

std::string get_log_content(std::uintmax_t budget) {
    // The file the log writes to, wherever the data folder was when the log was set up.
    const auto handler = std::dynamic_pointer_cast<RotatingFileHandler>(file_handler());
    // The cast gives null before set-up or for another handler type; the platform's default path
    // then stands in.
    return get_log_content(handler ? handler->path() : platform_paths::get_log_file_path(), budget);
}

std::string get_log_content(const std::filesystem::path& current_path, std::uintmax_t budget) {
    if (budget == 0) budget = MAX_LOG_SIZE;
    std::vector<std::string> sections;
    // A provider that throws costs only its own section; the log files are still returned.
    if (const auto provider = diagnostics_provider()) {
        try {
            sections.push_back(redact(mask(provider())));
        } catch (const std::exception& e) {
            // The failure text may carry a path or a name like any other message.
            sections.push_back(scrub(std::string("(diagnostics snapshot failed: ") + e.what() + ")"));
        } catch (...) {
            sections.push_back("(diagnostics snapshot failed: unknown error)");
        }
    }
    // The file handler flushes every entry as it writes it; nothing is held back here.
    auto previous_path = current_path;
    previous_path += ".1";
    const std::string current = read(current_path, budget);
    // Repair can make the text longer than the budget, as one bad byte becomes three, so the test
    // guards the unsigned subtraction against wrapping.
    const std::uintmax_t left = budget > current.size() ? budget - current.size() : 0;
    const std::string previous = left > 0 ? read(previous_path, left) : std::string();
    if (!previous.empty()) sections.push_back("===== previous log file (app.log.1) =====\n" + previous);
    // This section is always present, so a missing or empty file shows as "(empty)". Headings,
    // separators and the snapshot do not count against the budget.
    sections.push_back("===== current log file (app.log) =====\n" + (current.empty() ? "(empty)" : current));

    std::string out;
    for (const auto& section : sections) {
        if (!out.empty()) out += "\n\n";
        out += section;
    }
    return out;
}

}  // namespace carrowen::app_logger
