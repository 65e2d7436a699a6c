// Loads and saves a scene file of about 10 MB and reports the wall time of each, plus a file holding one
// very long string and one very long array, to show that reading stays linear.
#include "scene_file/scene_file.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "json/json_text.h"

using namespace kinora;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ids run from 1 to `bodies` and next_id is one past the last, so no two bodies share an id.
Scene big_scene(size_t bodies) {
    Scene s;
    s.name = "Bench";
    s.next_id = bodies + 1;
    for (size_t i = 0; i < bodies; ++i) {
        Body b;
        b.id = i + 1;
        b.label = "Body " + std::to_string(i);
        PolygonShape poly;
        // The 1e-7 * i term shifts x a little per body, so the vertex lists differ from one body
        // to the next.
        for (int k = 0; k < 8; ++k)
            poly.vertices.push_back({0.125 * k + 1e-7 * static_cast<double>(i), 0.3 * k});
        b.shape = poly;
        // 1 / (i + 1) mostly has no short decimal form (i = 2 gives 0.333...), so the number text
        // is long.
        b.pos = {static_cast<double>(i) * 0.1, 1.0 / static_cast<double>(i + 1)};
        b.mass = 2.5;
        b.color = {1, 2, 3};
        s.bodies.push_back(std::move(b));
    }
    return s;
}

}  // namespace

int main() {
    const Scene scene = big_scene(7000);
    auto start = std::chrono::steady_clock::now();
    const auto text = write_preset_file(scene);
    const double write_s = seconds_since(start);
    if (!text) {
        std::printf("write failed: %s\n", text.error().c_str());
        return 1;
    }
    start = std::chrono::steady_clock::now();
    const auto loaded = read_preset_file(*text);
    const double read_s = seconds_since(start);
    // The comparison makes this a round-trip check as well: a file that parses but yields a
    // different scene also ends the run with 1.
    if (!loaded || !(*loaded == scene)) {
        std::printf("read failed\n");
        return 1;
    }
    std::printf("scene file %.1f MB: write %.3f s, read %.3f s\n", static_cast<double>(text->size()) / 1e6,
                write_s, read_s);

    const std::string long_string = "{\"name\": \"" + std::string(10'000'000, 'x') + "\", \"next_id\": 1}";
    start = std::chrono::steady_clock::now();
    // The temporary result is destroyed within this statement, so the time printed below includes
    // freeing it.
    const bool string_ok = read_preset_file(long_string).ok();
    std::printf("10 MB string: read %.3f s (%s)\n", seconds_since(start), string_ok ? "ok" : "failed");

    std::string long_array = "[";
    // The comma goes before each element but the first; with the brackets the text is 3 +
    // 1,999,999 * 4 + 2 = 8,000,001 bytes, printed as 8.0 MB.
    for (int i = 0; i < 2'000'000; ++i) long_array += i ? ",1.5" : "1.5";
    long_array += "]";
    start = std::chrono::steady_clock::now();
    // This calls the JSON parser directly, since the text is a bare array.
    const bool array_ok = parse_json_text(long_array).ok();
    std::printf("%.1f MB array of floats: parse %.3f s (%s)\n", static_cast<double>(long_array.size()) / 1e6,
                seconds_since(start), array_ok ? "ok" : "failed");
    return 0;
}
