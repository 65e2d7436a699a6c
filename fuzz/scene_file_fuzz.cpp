// Fuzz target for the scene file reader: any text either fails with a message or loads a scene that saves
// and loads again to the same scene and the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    return 0;
}
