// Google's sign-in and Drive as a standalone program on 127.0.0.1, for end-to-end tests
// and trying the real program without a Google account. Prints one JSON line with what a
// build needs to point at it, then serves until standard input closes or it is stopped.
//
//   fake_google [--email ADDRESS] [--name DISPLAY_NAME]

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_drive.h"
#include "tests/fakes/fake_oauth.h"

int main(int argc, char** argv) {
    std::string email = "pat.example@gmail.com";
    std::string name = "Pat Example";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--email") email = argv[i + 1];
        else if (flag == "--name") name = argv[i + 1];
    }
    std::signal(SIGPIPE, SIG_IGN);

    carrowen::fakes::FakeOAuth oauth;
    oauth.start();
    carrowen::fakes::FakeDrive drive(&oauth);
    drive.set_user(name, email);
    drive.start();

    const nlohmann::json ready = {{"oauth_client", oauth.client_config()},
                                  {"google_api_root", drive.base_url()}};
    std::cout << ready.dump() << std::endl;

    // The parent ends the servers by closing our standard input (or by a signal).
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    drive.stop();
    oauth.stop();
    return 0;
}
