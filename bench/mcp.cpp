// Agent server response times: inspect_scene on every preset, 1,000 pings through the stdio loop, and
// step_simulation of 10 s per preset (plus the longest step a request may ask for on the slowest preset).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "mcp/server.h"
#include "presets/registry.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of several rounds of one inspect_scene request, reply printed to text included.
double inspect_ms(kinora::McpSession& session) {
    const std::string request = R"({"id":1,"method":"tools/call","params":{"name":"inspect_scene"}})";
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto reply = kinora::handle_jsonrpc_message(session, request);
        const std::string line = kinora::json_to_compact_text(*reply);
        best = std::min(best, seconds_since(start) * 1e3);
        if (line.empty()) std::puts("empty reply");
    }
    return best;
}

double pings_ms(int count) {
    std::string input;
    for (int i = 0; i < count; ++i)
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                 R"(,"method":"ping"})"
                 "\n";
    char name[] = "/tmp/kinora_bench_pings_XXXXXX";
    const int in = mkstemp(name);
    unlink(name);
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
    lseek(in, 0, SEEK_SET);
    const int out = open("/dev/null", O_WRONLY);
    kinora::McpSession session = kinora::new_mcp_session(kinora::build_preset(0));
    const auto start = std::chrono::steady_clock::now();
    const kinora::Status st = kinora::serve_fds(session, in, out);
    const double ms = seconds_since(start) * 1e3;
    close(in);
    close(out);
    return st ? ms : -1;
}

// Wall time of one step_simulation request on a fresh session of the preset.
double step_seconds(uint8_t preset, const char* arguments) {
    kinora::McpSession session = kinora::new_mcp_session(kinora::build_preset(preset));
    const std::string request =
        std::string(R"({"id":1,"method":"tools/call","params":{"name":"step_simulation","arguments":)") +
        arguments + "}}";
    const auto start = std::chrono::steady_clock::now();
    const auto reply = kinora::handle_jsonrpc_message(session, request);
    const double wall = seconds_since(start);
    return reply && !(*reply)["result"]["isError"].get<bool>() ? wall : -1;
}

}  // namespace

int main() {
    using namespace kinora;
    std::printf("%-20s %14s\n", "preset", "inspect (ms)");
    double worst = 0;
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        McpSession session = new_mcp_session(build_preset(i));
        const double ms = inspect_ms(session);
        worst = std::max(worst, ms);
        std::printf("%-20.*s %14.3f\n", static_cast<int>(kPresets[i].slug.size()), kPresets[i].slug.data(),
                    ms);
    }
    std::printf("worst inspect_scene: %.3f ms (limit 2 ms)\n", worst);
    std::printf("1000 pings through the stdio loop: %.2f ms (limit 100 ms)\n", pings_ms(1000));

    std::printf("\n%-20s %16s %14s\n", "preset", "step 10 s (s)", "real-time x");
    double slowest = 0;
    uint8_t slowest_preset = 0;
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        const double wall = step_seconds(i, R"({"duration":10})");
        if (wall > slowest) slowest = wall, slowest_preset = i;
        std::printf("%-20.*s %16.3f %14.1f\n", static_cast<int>(kPresets[i].slug.size()),
                    kPresets[i].slug.data(), wall, 10.0 / wall);
    }
    const double longest = step_seconds(slowest_preset, R"({"duration":120,"fps":240})");
    std::printf("longest request (120 s at 240 fps, 28 800 frames) on %.*s: %.2f s\n",
                static_cast<int>(kPresets[slowest_preset].slug.size()), kPresets[slowest_preset].slug.data(),
                longest);
    return 0;
}
