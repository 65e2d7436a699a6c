#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kinora {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top first, 4 bytes a pixel
};

// Decodes PNG bytes into 8-bit RGBA pixels whatever their stored format; none when they do not decode.
std::optional<RgbaImage> decode_png(std::string_view png);

}  // namespace kinora
