// Fuzz target for the scene file reader: any text either fails with a message or loads a scene that saves
// and loads again to the same scene and the same bytes, and that the engine can refresh and step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "scene_file/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto scene = kinora::read_preset_file(text);
    if (!scene) {
        if (scene.error().empty()) __builtin_trap();
        return 0;
    }
    for (const char* path : {"a.kinx", "a.json"}) {
        auto saved = kinora::scene_file_text_for_path(*scene, path);
        if (!saved) __builtin_trap();  // a loaded scene holds only finite numbers
        auto again = kinora::read_preset_file(*saved);
        if (!again || !(*again == *scene)) __builtin_trap();
        auto resaved = kinora::scene_file_text_for_path(*again, path);
        if (!resaved || *resaved != *saved) __builtin_trap();
    }
    // The reader alone never reaches the engine: run what was read. Few substeps and iterations keep each
    // input quick; every code path of a step is still taken.
    kinora::Scene& s = *scene;
    s.settings.substeps = std::min<uint32_t>(s.settings.substeps, 4);
    s.settings.solver_iters = std::min<uint32_t>(s.settings.solver_iters, 2);
    kinora::SceneRuntime runtime = kinora::new_scene_runtime();
    kinora::refresh_runtime(s, runtime);
    for (int frame = 0; frame < 3; ++frame) kinora::physics_step(s, runtime, 1.0 / 60);
    return 0;
}
