/*
 * Builds the pages shown at the end of a sign-in and searches their HTML as plain text for
 * wording, colours, logo and footer. page_cases() pairs each page builder with the exact pieces
 * its page must contain, so a change of markup or attribute order shows up here as well. The logo
 * comes from the process-wide resource folder, which the fixture clears after each test.
 */
#include "core/auth/auth_pages.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/auth/base64.h"
#include "core/auth/client_config.h"
#include "tests/support/temp_home.h"

namespace carrowen::core::auth {
namespace {

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Goes on one character after each hit, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct PageCase {
    const char* name;
    // Called inside the test, not when the table is made, so the page reflects the resource folder
    // set at that time.
    std::function<std::string()> build;
    // Without the " - Carrowen" that the page adds.
    const char* title;
    const char* heading;  // as it appears escaped
    const char* message;
    // As it stands in the HTML: an entity or a plain character.
    const char* symbol;
    // The value of the badge's --tone property.
    const char* colour;
};

const std::vector<PageCase>& page_cases() {
    // Made on the first call and kept, so the returned reference stays valid.
    static const std::vector<PageCase> cases = {
        {"signed in", signed_in_page, "Signed in", "You&#x27;re signed in",
         "Carrowen is now connected to your Google Drive.", "&#10003;", "#2fbf7a"},
        {"missing permission", missing_permission_page, "One more step", "Almost there",
         "Carrowen needs both of the Google Drive permissions on the sign-in screen to send and fetch your "
         "files. Go back to Carrowen and sign in again, leaving both boxes ticked.",
         "!", "#f2b632"},
        {"cancelled", cancelled_page, "Sign-in cancelled", "Sign-in cancelled",
         "No problem. Nothing was connected. You can sign in from Carrowen whenever you are ready.", "!",
         "#f2b632"},
        {"error", error_page, "Sign-in problem", "Sign-in didn&#x27;t finish",
         "Something went wrong talking to Google. Go back to Carrowen and try signing in again.", "&#215;",
         "#e5534b"},
    };
    return cases;
}

class AuthPages : public ::testing::Test {
protected:
    // Runs before resources_ is destroyed, so the setting never points to a deleted folder.
    ~AuthPages() override { set_resource_folder({}); }
    carrowen::testing::TempDir resources_;
};

TEST_F(AuthPages, EachPageHasItsWordsAndTone) {
    for (const auto& c : page_cases()) {
        const std::string page = c.build();
        SCOPED_TRACE(c.name);
        // Found at position 0: nothing, not even a blank, may come before the doctype.
        EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_NE(page.find("<html lang=\"en-GB\">"), std::string::npos);
        EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
        EXPECT_NE(page.find("content=\"width=device-width, initial-scale=1\""), std::string::npos);
        EXPECT_NE(page.find("<title>" + std::string(c.title) + " - Carrowen</title>"), std::string::npos);
        EXPECT_NE(page.find("<h1>" + std::string(c.heading) + "</h1>"), std::string::npos);
        EXPECT_NE(page.find("<p>" + std::string(c.message) + "</p>"), std::string::npos);
        // Searched as one unbroken piece, which ties colour and symbol to the same element, as in
        // --tone: #f2b632">!</div>.
        EXPECT_NE(page.find(std::string("--tone: ") + c.colour + "\">" + c.symbol + "</div>"), std::string::npos);
        EXPECT_NE(page.find("<p class=\"closing\">You can close this tab and go back to Carrowen.</p>"),
                  std::string::npos);
        EXPECT_EQ(count(page, "<style>"), 1u);
        // Self-contained: nothing loaded from elsewhere.
        EXPECT_EQ(page.find("<link"), std::string::npos);
        EXPECT_EQ(page.find("<script"), std::string::npos);
    }
}

TEST_F(AuthPages, TitleAndHeadingAreEscapedMessageIsNot) {
    // The message is inserted as markup, so a caller has to escape foreign text in it; title and
    // heading are escaped by build_page, both kinds of quotes included.
    const std::string page = build_page("<b>&\"T'", "<i>H</i>", "<em>kept</em>", Tone::Warn);
    EXPECT_NE(page.find("<title>&lt;b&gt;&amp;&quot;T&#x27; - Carrowen</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;i&gt;H&lt;/i&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p><em>kept</em></p>"), std::string::npos);
}

TEST_F(AuthPages, LogoIsInlinedWhenPresent) {
    set_resource_folder(resources_.path());
    // The folder is set but still empty; a missing logo leaves the page complete, badge included.
    EXPECT_EQ(signed_in_page().find("class=\"logo\""), std::string::npos) << "no file, no image";
    EXPECT_NE(signed_in_page().find("class=\"badge\""), std::string::npos);

    // The length is given because the bytes contain a zero, at which a plain C string would end.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    std::filesystem::create_directories(resources_.path() / "web/brand");
    carrowen::testing::write_file(resources_.path() / "web/brand/carrowen-cloud.png", png);
    // Built after the file was written: the earlier miss must not have been remembered.
    const std::string page = error_page();
    EXPECT_NE(page.find("<img class=\"logo\" alt=\"\" src=\"data:image/png;base64," + base64_encode(png) + "\">"),
              std::string::npos);
    EXPECT_NE(page.find("class=\"badge\""), std::string::npos);
}

TEST_F(AuthPages, LookValues) {
    const std::string page = signed_in_page();
    // Each value is looked for on its own, so this shows that it is somewhere in the page, not
    // which rule it belongs to.
    for (const char* part : {"#97d1fa", "radial-gradient(ellipse at top center, #c4e5fd 0%, #97d1fa 60%)",
                             "color: #0b2a52", "color: #2f5683",
                             "-apple-system, \"Segoe UI Variable Text\", \"Segoe UI\", system-ui, sans-serif",
                             "width: min(460px, 100%)", "padding: 44px 40px 36px", "border-radius: 28px",
                             "backdrop-filter: blur(18px)", "width: 150px", "margin: -50px auto 22px",
                             "left: 62px", "font-size: 26px", "font-weight: 650", "letter-spacing: -0.01em",
                             "max-width: 340px", "font-size: 15.5px", "line-height: 1.5", "margin-top: 26px",
                             "font-size: 13.5px", "bottom: 18px", "font-size: 12.5px", "text-decoration: none"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
}

TEST_F(AuthPages, FooterLinksToTheWebsiteByItsDomain) {
    struct Case {
        const char* url;
        const char* domain;
    };
    for (const Case& c : {Case{"https://www.example.com/path?q=1", "www.example.com"},
                          Case{"http://127.0.0.1:8080/", "127.0.0.1"}, Case{"https://carrowen.app", "carrowen.app"},
                          Case{"", ""}})
        EXPECT_EQ(website_domain(c.url), c.domain) << c.url;
    const std::string page = signed_in_page();
    EXPECT_EQ(count(page, "<footer>"), 1u);
    // Stops at the opening quote, so it holds whichever website is configured.
    EXPECT_NE(page.find("<footer><a href=\""), std::string::npos);
}

}  // namespace
}  // namespace carrowen::core::auth
