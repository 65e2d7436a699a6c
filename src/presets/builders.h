#pragma once

#include "model/scene.h"

namespace kinora {

// Inclines and pulleys.
Scene preset_inclined_pulley();  // also the default scene of every front end
Scene preset_inclined_friction();
Scene preset_atwood();
Scene preset_movable_pulley();
Scene preset_table_pulley();

// Oscillators, collisions and projectiles.
Scene preset_springs();
Scene preset_resonance();
Scene preset_pendulums();
Scene preset_cradle();
Scene preset_seesaw();
Scene preset_projectiles();
Scene preset_billiards();

// Machines.
Scene preset_motor_cart();
Scene preset_polygons();
Scene preset_gears();
Scene preset_belts();
Scene preset_elevator();

// Fluids and circuits.
Scene preset_archimedes();
Scene preset_circuit_lab();

}  // namespace kinora
