// Percent-encoding of query strings and form bodies (RFC 3986 unreserved set).

#include <cctype>

#include "core/http/http_client.h"

namespace carrowen::core::http {
namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 0x7F may be.
bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string join_pairs(const Params& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        // Each pair writes at least its '=', so a non-empty `out` means a pair came before.
        if (!out.empty()) out += '&';
        out += url_encode(name);
        out += '=';
        out += url_encode(value);
    }
    return out;
}

}  // namespace

std::string url_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string encode_path_segment(std::string_view text) {
    // url_encode leaves dots as they are, and a segment of "." or ".." would be read as a step in
    // the path, so text of dots alone is encoded here: ".." becomes "%2E%2E".
    if (text.empty() || text.find_first_not_of('.') != std::string_view::npos) return url_encode(text);
    std::string encoded;
    for (size_t i = 0; i < text.size(); ++i) encoded += "%2E";
    return encoded;
}

std::string url_decode(std::string_view text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text. A '%' with fewer than two characters after it, or
        // with a non-hex one, is kept as written: "100%" and "%zz" pass unchanged.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += (plus_as_space && c == '+') ? ' ' : c;
    }
    return out;
}

std::string build_url(std::string_view base, const Params& params) {
    std::string url(base);
    if (params.empty()) return url;
    // A query belongs before the fragment, so the fragment is cut off and put back last: "p?a=1#x"
    // with b=2 gives "p?a=1&b=2#x".
    const auto fragment = url.find('#');
    std::string tail;
    if (fragment != std::string::npos) {
        tail = url.substr(fragment);
        url.resize(fragment);
    }
    // A URL that already ends in '?' or '&' gets no further separator, which would make an empty
    // pair.
    const auto question = url.find('?');
    if (question == std::string::npos) url += '?';
    else if (question + 1 != url.size() && url.back() != '&') url += '&';
    return url + join_pairs(params) + tail;
}

std::string form_encode(const Params& fields) { return join_pairs(fields); }

Params parse_query(std::string_view text) {
    if (text.starts_with('?')) text.remove_prefix(1);
    Params out;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view part = text.substr(0, amp);
        if (!part.empty()) {
            // The split comes before decoding, so an encoded %26 or %3D stays part of its text.
            // Only the first '=' counts: "a=b=c" is the name "a" with the value "b=c".
            const auto eq = part.find('=');
            out.emplace_back(url_decode(part.substr(0, eq), true),
                             eq == std::string_view::npos ? std::string() : url_decode(part.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace carrowen::core::http
