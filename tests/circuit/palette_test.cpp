/*
 * Compares the default component at each palette index with a written-out table, then checks that
 * indices past the end give a Ground.
 */
#include "circuit/palette.h"

#include <gtest/gtest.h>

namespace kinora {
namespace {

// The Lab palette's table of default components, in the palette's own order.
TEST(PaletteDefaultKind, EachIndexGivesItsDefaultComponent) {
    const ComponentKind expected[] = {
        Battery{12.0, 0.25, 20.0, 0.9},
        SolarPanel{14.0, 3.5, 1.0},
        Dynamo{2.2, 0.35, 6.0},
        Switch{true},
        Resistor{10.0},
        Potentiometer{40.0, 0.25},
        Diode{0.7},
        Capacitor{0.05, 0.0},
        Lamp{12.0},
        PortInput{"IN", PortInputMode::Generator, 2.2},
        PortOutput{"OUT", 0.0},
        Ground{},
    };
    // A kind added to the palette without a row here stops the build, so the loop cannot read past
    // the table.
    static_assert(std::size(expected) == kPaletteKindCount);
    for (uint64_t i = 0; i < kPaletteKindCount; ++i) EXPECT_EQ(palette_default_kind(i), expected[i]) << i;
    // 12 is the first index past the table.
    for (uint64_t past : {uint64_t{12}, uint64_t{1000}, UINT64_MAX}) {
        EXPECT_TRUE(std::holds_alternative<Ground>(palette_default_kind(past)));
    }
}

}  // namespace
}  // namespace kinora
