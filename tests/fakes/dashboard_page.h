#pragma once
// The fake dashboard's own page at /control: the devices that reported in, their submitted
// logs, and buttons that post to the /control endpoints.

namespace carrowen::fakes {

const char* dashboard_control_page();

}  // namespace carrowen::fakes
