// Agent server response times: inspect_scene on every preset, 1,000 pings through the stdio loop,
// step_simulation of 10 s per preset (plus the longest step a request may ask for on the slowest preset),
// and edits on a crowded scene of 800 boxes added at one point, against one frame of that scene.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "mcp/server.h"
#include "physics/world_step.h"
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

// Best and mean milliseconds of one request, repeated `rounds` times on the same session.
struct Timing {
    double best = 1e9;
    double mean = 0;
};

// An agent that repeats {"kind":"box"} 800 times piles 800 overlapping boxes at one point, where every
// pair touches. The first 790 are put in directly (adding them one by one would take minutes before the
// fix); the last ten come through add_body, each with the refresh of the runtime that follows an edit.
void crowded_edits() {
    const std::string add =
        R"({"id":1,"method":"tools/call","params":{"name":"add_body","arguments":{"kind":"box"}}})";
    kinora::McpSession session = kinora::new_mcp_session(kinora::blank_scene());
    kinora::handle_jsonrpc_message(session, add);
    kinora::Scene scene = session.scene;
    const kinora::Body box = scene.bodies.back();
    while (scene.bodies.size() < 790) {
        kinora::Body b = box;
        b.id = kinora::take_id(scene);
        b.label = "m" + std::to_string(scene.bodies.size() + 1);
        scene.bodies.push_back(std::move(b));
    }
    kinora::install_session_scene(session, std::move(scene));
    Timing edit;
    const int edits = 10;
    for (int i = 0; i < edits; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto reply = kinora::handle_jsonrpc_message(session, add);
        const double ms = seconds_since(start) * 1e3;
        if (!reply || (*reply)["result"]["isError"].get<bool>()) std::puts("add_body failed");
        edit.best = std::min(edit.best, ms);
        edit.mean += ms / edits;
    }
    Timing frame;
    const int frames = 3;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        kinora::physics_step(session.scene, session.runtime, 1.0 / 60.0);
        const double ms = seconds_since(start) * 1e3;
        frame.best = std::min(frame.best, ms);
        frame.mean += ms / frames;
    }
    std::printf("\n%zu boxes at one point (%s contacts)\n", session.scene.bodies.size(),
                session.runtime.too_many_contacts ? "too many" : "all");
    std::printf("add_body there, refresh included: best %.1f ms, mean %.1f ms over %d\n", edit.best,
                edit.mean, edits);
    std::printf("one 1/60 s frame of that scene:   best %.1f ms, mean %.1f ms over %d\n", frame.best,
                frame.mean, frames);
}

}  // namespace

int main(int argc, char** argv) {
    // `bench_mcp crowded` runs only the crowded-scene edits.
    if (argc > 1 && std::string(argv[1]) == "crowded") {
        crowded_edits();
        return 0;
    }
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
    crowded_edits();
    return 0;
}
