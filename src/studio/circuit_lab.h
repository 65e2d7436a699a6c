#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "studio/state.h"

namespace kinora {

// The Lab's record, as compact JSON.
std::string build_lab_state_text(const StudioState& state);

// Solves the Lab schematic alone for one 1/60 s step (no drives, no loads) and keeps the solution.
void solve_lab(StudioState& state);

void lab_load_template(StudioState& state, std::string_view slug);
void lab_edit_module(StudioState& state, uint64_t module_id);
void place_lab_component(StudioState& state, uint64_t kind_index, int32_t gx, int32_t gy, uint8_t rot);
void add_lab_wire(StudioState& state, int32_t ax, int32_t ay, int32_t bx, int32_t by);
void lab_erase_at(StudioState& state, int32_t gx, int32_t gy);
void move_lab_component(StudioState& state, uint64_t id, int32_t gx, int32_t gy);
void lab_rotate_component(StudioState& state, uint64_t id);
void lab_toggle_switch(StudioState& state, uint64_t id);
void lab_set_value(StudioState& state, uint64_t id, double value);
// Writes the Lab schematic into the box it came from, or a new box; undoable.
void lab_import_to_scene(StudioState& state);

}  // namespace kinora
