// The address rule, read through curl's URL API (CURLU): the very parser that later
// sends the request decides which host it names, so no hand-made split can disagree.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "app_config/app_config.h"

namespace carrowen::app_config {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct PartDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    const std::unique_ptr<char, PartDeleter> owned(raw);
    return std::string(raw);
}

// 127.0.0.0/8 as four decimal parts, the form curl's parser gives IPv4 hosts back in.
bool is_loopback_v4(const std::string& host) {
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    int digits = 0;
    for (const char c : host) {
        if (c == '.') {
            if (digits == 0) return false;
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 3) return false;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

}  // namespace

bool is_allowed_root(const std::string& url) {
    if (url.empty()) return false;
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    if (part(parsed.get(), CURLUPART_USER) || part(parsed.get(), CURLUPART_PASSWORD) ||
        part(parsed.get(), CURLUPART_OPTIONS))
        return false;
    const auto scheme = part(parsed.get(), CURLUPART_SCHEME);
    const auto host = part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return false;
    // curl lower-cases the scheme; the rule reads the address as written.
    if (url.rfind(*scheme + "://", 0) != 0) return false;
    if (*scheme == "https") return true;
    if (*scheme != "http") return false;
    return *host == "localhost" || *host == "[::1]" || is_loopback_v4(*host);
}

}  // namespace carrowen::app_config
