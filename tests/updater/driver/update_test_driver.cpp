// The console update command with settings from its arguments, for the tests against a loopback server:
//   update_test_driver check|install <api base URL> <web base URL> <CA bundle> <public key>
#include <cstdio>
#include <string>

#include "cli/console.h"
#include "cli/update_command.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: update_test_driver check|install API WEB CA KEY\n");
        return 2;
    }
    kinora::ignore_broken_pipe();
    kinora::UpdateSettings settings = kinora::default_update_settings();
    settings.api_base_url = argv[2];
    settings.web_base_url = argv[3];
    settings.ca_bundle = argv[4];
    settings.public_key = argv[5];
    // Nothing here waits for a time-out; a stuck test server still fails in seconds, not minutes.
    settings.check_read_timeout_s = 10;
    settings.download_read_timeout_s = 10;
    const kinora::Status status = kinora::run_update_command(std::string(argv[1]) == "install", settings);
    if (status) return 0;
    kinora::print_stderr("error: " + status.error() + "\n");
    return 1;
}
