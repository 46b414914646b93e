#pragma once
// Outside text placed in an HTML page (the sign-in result pages, the verification report):
// &, <, > and both quotes as character references, so it can never become markup.

#include <string>
#include <string_view>

namespace carrowen {

std::string html_escape(std::string_view text);

}  // namespace carrowen
