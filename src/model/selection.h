#pragma once

#include <cstdint>

namespace kinora {

// Kinds of selectable scene items; the codes are part of the studio protocol.
enum class SelectionKind : uint8_t {
    Body = 0,
    Spring = 1,
    Cable = 2,
    BeltConnector = 3,
    Belt = 4,
    Rod = 5,
    Pin = 6,
    Force = 7,
    Fluid = 8,
    Circuit = 9,
    ElectricDevice = 10,
};

struct Selection {
    SelectionKind kind = SelectionKind::Body;
    uint64_t id = 0;
    friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace kinora
