/*
 * Gives the starting component for a palette position; the braces fill a kind's fields in
 * declaration order, so reordering a struct's fields would change these defaults.
 */
#include "circuit/palette.h"

namespace kinora {

ComponentKind palette_default_kind(uint64_t index) {
    switch (index) {
        case 0:
            return Battery{12.0, 0.25, 20.0, 0.9};
        case 1:
            return SolarPanel{14.0, 3.5, 1.0};
        case 2:
            return Dynamo{2.2, 0.35, 6.0};
        case 3:
            return Switch{true};
        case 4:
            return Resistor{10.0};
        case 5:
            return Potentiometer{40.0, 0.25};
        case 6:
            return Diode{0.7};
        case 7:
            return Capacitor{0.05, 0.0};
        case 8:
            return Lamp{12.0};
        case 9:
            return PortInput{"IN", PortInputMode::Generator, 2.2};
        case 10:
            return PortOutput{"OUT", 0.0};
        // No index is refused: 11 and 500 both yield a Ground.
        default:
            return Ground{};
    }
}

}  // namespace kinora
