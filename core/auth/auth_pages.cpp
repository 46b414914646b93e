/*
 * Builds the complete HTML documents that tell the user how a sign-in ended. Each page function
 * picks its wording and a tone and hands them to build_page, which joins the style sheet, logo,
 * badge, texts and website footer into one string. Nothing is cached between calls: the website
 * setting and the logo file are read again for each page. Escaping is split, since build_page
 * escapes the title and heading but leaves the message to its caller.
 */
#include "core/auth/auth_pages.h"

#include "base/html_escape.h"

#include "app_config/app_config.h"
#include "core/auth/base64.h"
#include "core/auth/client_config.h"
#include "core/auth/file_text.h"

namespace carrowen::core::auth {
namespace {

constexpr const char* PRODUCT = "Carrowen";
// Relative to resource_folder(), with which logo_data_url joins it.
constexpr const char* LOGO_RESOURCE = "web/brand/carrowen-cloud.png";

// Both strings go into the page unescaped: `symbol` may be an HTML entity, and `colour` must be a
// valid CSS colour.
struct ToneLook {
    const char* symbol;
    const char* colour;
};

// Error leaves the switch and shares the last return, so a value outside the enumerators also gets
// the red cross and the function has a result on every path.
ToneLook look(Tone tone) {
    switch (tone) {
        case Tone::Ok: return {"&#10003;", "#2fbf7a"};
        case Tone::Warn: return {"!", "#f2b632"};
        case Tone::Error: break;
    }
    return {"&#215;", "#e5534b"};
}

// Read whole on every build, so a replaced logo shows without a restart.
std::string logo_data_url() {
    const auto folder = resource_folder();
    // An empty result means "no logo" here and for an unreadable file below; build_page then
    // leaves the image out and the page still works.
    if (folder.empty()) return {};
    const auto bytes = read_file_bytes(folder / LOGO_RESOURCE);
    if (!bytes) return {};
    return "data:image/png;base64," + base64_encode(*bytes);
}

// The badge takes its background from --tone, which build_page sets on the element itself, so one
// sheet serves every tone. The negative top margin and the left offset lay the badge over the
// lower right of the 150px logo; change these sizes together.
constexpr const char* STYLE = R"css(
*, *::before, *::after { box-sizing: border-box; }
html, body { height: 100%; }
body {
  margin: 0;
  padding: 24px;
  min-height: 100%;
  display: flex;
  align-items: center;
  justify-content: center;
  background-color: #97d1fa;
  background-image: radial-gradient(ellipse at top center, #c4e5fd 0%, #97d1fa 60%);
  color: #0b2a52;
  font-family: -apple-system, "Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif;
}
.card {
  width: min(460px, 100%);
  padding: 44px 40px 36px;
  text-align: center;
  border-radius: 28px;
  background: rgba(255, 255, 255, 0.38);
  border: 1.5px solid rgba(255, 255, 255, 0.85);
  box-shadow: 0 30px 60px rgba(20, 80, 150, .22), inset 0 1px 0 rgba(255, 255, 255, 0.9);
  backdrop-filter: blur(18px);
  -webkit-backdrop-filter: blur(18px);
}
.logo {
  display: block;
  width: 150px;
  height: auto;
  margin: 0 auto 22px;
  filter: drop-shadow(0 14px 22px rgba(20, 80, 150, .3));
}
.badge {
  width: 34px;
  height: 34px;
  border-radius: 50%;
  margin: -50px auto 22px;
  position: relative;
  left: 62px;
  display: flex;
  align-items: center;
  justify-content: center;
  font-weight: 700;
  font-size: 18px;
  color: #ffffff;
  background: var(--tone);
  box-shadow: 0 0 0 4px rgba(255, 255, 255, 0.75);
}
h1 { font-size: 26px; font-weight: 650; letter-spacing: -0.01em; margin: 0 0 10px; }
p {
  margin-left: auto;
  margin-right: auto;
  text-align: center;
  max-width: 340px;
  color: #2f5683;
  font-size: 15.5px;
  line-height: 1.5;
}
p.closing { margin-top: 26px; font-size: 13.5px; }
a { color: #0b2a52; }
footer {
  position: fixed;
  bottom: 18px;
  left: 0;
  width: 100%;
  text-align: center;
  font-size: 12.5px;
  color: #2f5683;
}
footer a { color: #2f5683; text-decoration: none; }
)css";

}  // namespace

std::string website_domain(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    // Cut before the search for '@', so that one in a path or query is not taken for the end of
    // the user part. Without a delimiter, substr keeps the whole view.
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    // A bracketed IPv6 host has colons of its own, so it is left whole, along with any port:
    // "[::1]:8080" stays as it is. The empty test must come first, because front() needs a
    // character.
    if (!url.empty() && url.front() != '[') url = url.substr(0, url.find(':'));
    return std::string(url);
}

std::string build_page(std::string_view title, std::string_view heading, std::string_view message, Tone tone) {
    const ToneLook tone_look = look(tone);
    const std::string website = app_config::build_settings().website;
    const std::string logo = logo_data_url();

    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en-GB\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + html_escape(title) + " - " + PRODUCT + "</title>\n";
    page += "<style>" + std::string(STYLE) + "</style>\n</head>\n<body>\n";
    page += "<main class=\"card\">\n";
    if (!logo.empty()) page += "<img class=\"logo\" alt=\"\" src=\"" + logo + "\">\n";
    page += "<div class=\"badge\" style=\"--tone: " + std::string(tone_look.colour) + "\">" + tone_look.symbol +
            "</div>\n";
    page += "<h1>" + html_escape(heading) + "</h1>\n";
    page += "<p>" + std::string(message) + "</p>\n";
    // Starts from a std::string because two plain character pointers cannot be joined with +.
    page += std::string("<p class=\"closing\">You can close this tab and go back to ") + PRODUCT + ".</p>\n";
    page += "</main>\n";
    // The link keeps the full address while its text shows only the host; both are escaped, as the
    // setting may hold characters special to HTML.
    page += "<footer><a href=\"" + html_escape(website) + "\">" + html_escape(website_domain(website)) +
            "</a></footer>\n";
    page += "</body>\n</html>\n";
    return page;
}

std::string signed_in_page() {
    return build_page("Signed in", "You're signed in", "Carrowen is now connected to your Google Drive.", Tone::Ok);
}

std::string signed_in_not_remembered_page(std::string_view reason) {
    // `reason` is escaped here because build_page inserts the message as markup.
    return build_page("Signed in for now", "Signed in, but not remembered",
                      "Carrowen is connected to your Google Drive until it closes, but it could not keep the "
                      "sign-in safely on this computer (" +
                          html_escape(reason) + "), so you will need to sign in again next time.",
                      Tone::Warn);
}

std::string missing_permission_page() {
    return build_page("One more step", "Almost there",
                      "Carrowen needs both of the Google Drive permissions on the sign-in screen to send and "
                      "fetch your files. Go back to Carrowen and sign in again, leaving both boxes ticked.",
                      Tone::Warn);
}

std::string cancelled_page() {
    return build_page("Sign-in cancelled", "Sign-in cancelled",
                      "No problem. Nothing was connected. You can sign in from Carrowen whenever you are ready.",
                      Tone::Warn);
}

std::string error_page() {
    return build_page("Sign-in problem", "Sign-in didn't finish",
                      "Something went wrong talking to Google. Go back to Carrowen and try signing in again.",
                      Tone::Error);
}

}  // namespace carrowen::core::auth
