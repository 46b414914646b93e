#include "download_engine/safe_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/drive/name_case.h"
#include "base/path_text.h"

namespace carrowen::download {
namespace {

constexpr std::array<std::string_view, 22> WIN_RESERVED_NAMES = {
    "AUX",  "CON",  "NUL",  "PRN",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The unsigned type matters: as signed char, UTF-8 bytes from 0x80 up would be negative and count
// as control characters.
bool forbidden(unsigned char c) {
    return c < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|';
}

// Cuts `text` to at most `bytes` without splitting a UTF-8 sequence.
std::string cut_utf8(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // Steps back while the first dropped byte is a continuation byte: "aé" (61 C3 A9) cut to 2
    // bytes moves back to 1 and leaves "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

void trim_trailing(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
}

// A long name keeps its extension (when short) and loses the end of its stem.
std::string shorten(std::string name) {
    if (name.size() <= MAX_SEGMENT_BYTES) return name;
    const auto dot = name.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 ? name.substr(dot) : std::string();
    // The 16 bytes include the dot; a longer tail counts as part of the stem. With ".txt" the stem
    // gets 196 of the 200 bytes.
    if (ext.size() > 16) ext.clear();
    std::string stem = cut_utf8(name.substr(0, name.size() - ext.size()), MAX_SEGMENT_BYTES - ext.size());
    trim_trailing(stem);
    if (stem.empty()) stem = "_";
    return stem + ext;
}

}  // namespace

std::string sanitize(std::string_view name) {
    if (name.empty()) return "_";
    std::string out(name);
    for (char& c : out)
        if (forbidden(static_cast<unsigned char>(c))) c = '_';
    trim_trailing(out);
    if (out.empty()) return "_";
    out = shorten(std::move(out));
    // Windows takes a device name followed by any extensions for the device ("NUL.tar.gz"
    // is NUL): the part before the first dot decides.
    std::string base = out.substr(0, out.find('.'));
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The prefix may take a name already cut to the limit past it: cut again.
    if (std::find(WIN_RESERVED_NAMES.begin(), WIN_RESERVED_NAMES.end(), base) != WIN_RESERVED_NAMES.end())
        out = shorten("_" + out);
    return out;
}

CaseRule system_case_rule() {
#ifdef _WIN32
    return CaseRule::Windows;
#else
    return CaseRule::Folded;
#endif
}

std::string comparison_form(const std::string& utf8_path, CaseRule rule) {
    if (rule == CaseRule::Exact) return utf8_path;
    std::string out = core::drive::lower_name(utf8_path);
    if (rule == CaseRule::Folded) return out;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::filesystem::path unique_path(const std::filesystem::path& path, std::set<std::string>& planned, CaseRule rule) {
    // The insert both tests and reserves the path. With "a.txt" planned, "A.txt" under Folded
    // becomes "A (1).txt".
    if (planned.insert(comparison_form(path_text(path), rule)).second) return path;
    const std::string name = path_text(path.filename());
    const auto dot = name.rfind('.');
    // A leading dot starts no extension: a second ".env" becomes ".env (1)".
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : std::string();
    for (int n = 1;; ++n) {
        const std::filesystem::path candidate = path.parent_path() / path_from_text(stem + " (" + std::to_string(n) + ")" + ext);
        if (planned.insert(comparison_form(path_text(candidate), rule)).second) return candidate;
    }
}

}  // namespace carrowen::download
