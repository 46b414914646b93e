#pragma once
// The address the dashboard shows for this computer.

#include <stop_token>
#include <string>

namespace carrowen::server_client {

// Asks the IP echo service at `echo_url` (with format=json; 5 s) for "ip"; failing that,
// the local address the system would use towards the internet; failing that, "127.0.0.1".
// Never throws, except RequestCancelled when `stop` is requested during the question.
std::string get_ip_address(const std::string& echo_url, std::stop_token stop = {});

// The local IPv4 address routed towards the internet (a UDP socket is associated, nothing
// is sent); "127.0.0.1" when there is none.
std::string local_route_address();

}  // namespace carrowen::server_client
