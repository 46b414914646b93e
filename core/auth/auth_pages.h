#pragma once
// The four self-contained result pages the browser shows at the end of a sign-in. They
// need no server behind them: one inline style sheet and the logo inlined as Base64.

#include <string>
#include <string_view>

namespace carrowen::core::auth {

enum class Tone { Ok, Warn, Error };

std::string signed_in_page();
// Signed in for this run only: the sign-in could not be saved, for `reason`.
std::string signed_in_not_remembered_page(std::string_view reason);
std::string missing_permission_page();
std::string cancelled_page();
std::string error_page();

// The builder behind the four pages. `title` and `heading` are HTML-escaped; `message`
// is inserted as it is (it may carry markup).
std::string build_page(std::string_view title, std::string_view heading, std::string_view message, Tone tone);

// The host of a web address ("https://www.example.com/x" gives "www.example.com").
std::string website_domain(std::string_view url);

}  // namespace carrowen::core::auth
