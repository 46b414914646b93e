/*
 * Takes an upload body apart by string searches and copies the pieces out. The boundary comes from
 * the Content-Type header, split() walks the body from one delimiter line to the next, and
 * parse_part() separates a part's headers from its content. The entry point then checks the number
 * of parts and the type of the first. Input that fails a check throws, so a caller never sees a
 * half-filled result.
 */
#include "tests/fakes/multipart_body.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "core/http/http_response.h"
#include "tests/fakes/drive_error.h"

namespace carrowen::fakes {
namespace {

struct Part {
    std::string content_type;
    std::string body;
};

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The media type without parameters, lowercase.
std::string media_type(std::string_view content_type) {
    // Without a ';' find() gives npos, and substr then keeps the whole text.
    return lower(trim(content_type.substr(0, content_type.find(';'))));
}

// The boundary parameter of a multipart Content-Type, quotes removed; "" when absent.
std::string boundary_of(std::string_view content_type) {
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = content_type.substr(at + 1);
        const std::size_t next = rest.find(';');
        const std::string_view parameter = trim(rest.substr(0, next));
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && lower(trim(parameter.substr(0, equals))) == "boundary") {
            std::string_view value = trim(parameter.substr(equals + 1));
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        // `next` counts from the start of `rest`, which is at + 1. In "a/b; c=d; boundary=x" the
        // first ';' is at 3 and `next` is 4, so the search goes on from the ';' at 8.
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return {};
}

// One part: header lines, an empty line, the content.
Part parse_part(std::string_view text) {
    Part part;
    std::size_t header_end = 0;
    for (;;) {
        const std::size_t line_end = text.find('\n', header_end);
        if (line_end == std::string_view::npos) throw bad_request("Invalid multipart request: a part has no body.");
        std::string_view line = text.substr(header_end, line_end - header_end);
        // Lines may end in "\r\n" or in a bare "\n".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        header_end = line_end + 1;
        // header_end has already moved past the empty line, so it now marks the first byte of the
        // content.
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            core::http::header_name_equal(trim(line.substr(0, colon)), "Content-Type")) {
            part.content_type = std::string(trim(line.substr(colon + 1)));
        }
    }
    part.body = std::string(text.substr(header_end));
    return part;
}

// Splits at the delimiter lines "--boundary"; the last one is "--boundary--". The line
// break before a delimiter belongs to it, not to the part.
std::vector<Part> split(std::string_view body, const std::string& boundary) {
    const std::string delimiter = "--" + boundary;
    // A delimiter counts only at the start of the body or of a line; the same characters further
    // along a line stay content.
    const auto delimiter_at = [&](std::size_t from) {
        for (std::size_t at = body.find(delimiter, from); at != std::string_view::npos; at = body.find(delimiter, at + 1)) {
            if (at == 0 || body[at - 1] == '\n') return at;
        }
        return std::string_view::npos;
    };
    std::vector<Part> parts;
    // Text before the first delimiter is skipped, and split() returns at the closing one without
    // looking at what follows.
    std::size_t at = delimiter_at(0);
    while (at != std::string_view::npos) {
        std::size_t after = at + delimiter.size();
        if (body.substr(after, 2) == "--") return parts;
        while (after < body.size() && (body[after] == ' ' || body[after] == '\t')) ++after;
        if (body.substr(after, 2) == "\r\n") after += 2;
        else if (body.substr(after, 1) == "\n") after += 1;
        else throw bad_request("Invalid multipart request: malformed boundary line.");
        const std::size_t next = delimiter_at(after);
        if (next == std::string_view::npos) break;
        // For "--b\r\n\r\nAB\r\n--b--", `after` is 5 and `next` is 11; `end` goes from 10 to 9,
        // which leaves "\r\nAB" and so the content "AB".
        std::size_t end = next - 1;  // the '\n' before the delimiter
        if (end > after && body[end - 1] == '\r') --end;
        parts.push_back(parse_part(body.substr(after, end - after)));
        at = next;
    }
    // Reached when no delimiter was found, or when the last one found was not the closing one.
    throw bad_request("Missing end boundary in multipart body.");
}

}  // namespace

MultipartUpload parse_multipart_upload(const std::string& content_type, const std::string& body) {
    const std::string boundary = boundary_of(content_type);
    if (media_type(content_type) != "multipart/related" || boundary.empty()) {
        throw bad_request("Bad content type. Please use multipart.");
    }
    std::vector<Part> parts = split(body, boundary);
    if (parts.size() != 2) {
        throw bad_request("Invalid multipart request with " + std::to_string(parts.size()) + " mime parts.");
    }
    // A first part without a Content-Type has an empty type here and is refused too. The second
    // part's type is passed on unchecked, parameters included.
    if (media_type(parts[0].content_type) != "application/json") {
        throw bad_request("Invalid multipart request: the first part must be the metadata, as application/json.");
    }
    return {std::move(parts[0].body), std::move(parts[1].content_type), std::move(parts[1].body)};
}

}  // namespace carrowen::fakes
