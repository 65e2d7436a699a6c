#pragma once

#include <cstdint>

#include "circuit/schematic.h"

namespace kinora {

// The Lab palette's order, which is not the order of ComponentKind: 0 Battery, 1 Solar, 2 Dynamo,
// 3 Switch, 4 Resistor, 5 Pot, 6 Diode, 7 Capacitor, 8 Lamp, 9 IN port, 10 OUT port, 11 and above Ground.
inline constexpr uint64_t kPaletteKindCount = 12;

// The component a palette index puts down, with its default parameters.
ComponentKind palette_default_kind(uint64_t index);

}  // namespace kinora
