#pragma once

// The ranges of the edited fields, one row per front end and field. Each front end keeps its own bounds
// (the classic Inspector's drag fields are narrower than what the studio's page may send), so a field that
// two front ends edit has two rows. Every clamp, editor bound, spinner attribute and range message of a
// front end reads its row here: a new field is one row per front end that shows it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "model/geometry.h"

namespace kinora {

enum class FrontEnd : std::uint8_t {
    Classic,  // the classic window's Inspector: drag fields and sliders
    Studio,   // the studio's command layer: what an edit command keeps of a value the page sent
    Page,     // the studio's page: its number fields' spinner attributes; it clamps only tooth counts
    Agent,    // the agent's tool arguments
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct FieldRange {
    FrontEnd front_end;
    std::string_view record;  // "spring", "body", "world", ...
    std::string_view field;   // the record's member, or the argument's name
    double min = -kUnbounded;
    double max = kUnbounded;
    // The classic drag field's change per pixel, or the page's spinner step; 0 where none is shown.
    double step = 0.0;
    // A value at or below this is not taken at all: the studio ignores it, the agent refuses it.
    double floor = -kUnbounded;
    // Values outside (min, max] are refused rather than clamped (the agent answers an error).
    bool refused_outside = false;
    std::string_view unit{};  // named by a range message

    constexpr double clamp(double v) const { return std::clamp(v, min, max); }
    constexpr std::uint32_t clamp_count(std::uint64_t n) const {
        return static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(n, static_cast<std::uint64_t>(min), static_cast<std::uint64_t>(max)));
    }
    constexpr bool taken(double v) const { return v > floor; }
    constexpr bool within(double v) const { return v > min && v <= max; }
    constexpr bool has_min() const { return min > -kUnbounded; }
    constexpr bool has_max() const { return max < kUnbounded; }
};

// Columns: front end, record, field, min, max, step, floor, refused outside, unit.
inline constexpr auto kFieldRanges = [] {
    using enum FrontEnd;
    constexpr double inf = kUnbounded;
    // Every front end keeps the model's tooth counts.
    constexpr double teeth_min = kMinTeeth, teeth_max = kMaxTeeth;
    // clang-format off
    return std::to_array<FieldRange>({
        // The classic Inspector; step is the drag speed (0 for sliders).
        {Classic, "world", "gravity", 0.0, 30.0, 0.05},
        {Classic, "world", "air_drag", 0.0, 5.0, 0.01},
        {Classic, "world", "default_density", 0.02, 2000.0, 0.05},
        {Classic, "world", "substeps", 8.0, 128.0, 0.25},
        {Classic, "world", "solver_iters", 2.0, 20.0, 0.25},
        {Classic, "view", "snap_step", 0.1, 2.0, 0.05},
        {Classic, "view", "vector_scale", 0.8, 10.0, 0.0},
        {Classic, "body", "mass", 0.01, 10000.0, 0.1},
        {Classic, "body", "density", 0.01, 2000.0, 0.05},
        {Classic, "body", "mu_s", 0.0, 2.5, 0.01},
        {Classic, "body", "mu_k", 0.0, 2.5, 0.01},
        {Classic, "body", "restitution", 0.0, 1.0, 0.01},
        {Classic, "box", "width", 0.15, 40.0, 0.05},
        {Classic, "box", "height", 0.15, 40.0, 0.05},
        {Classic, "circle", "radius", 0.1, 10.0, 0.03},
        {Classic, "pulley", "radius", 0.1, 10.0, 0.03},
        {Classic, "ramp", "base", 0.4, 30.0, 0.1},
        {Classic, "ramp", "height", 0.2, 20.0, 0.1},
        {Classic, "ramp", "slope_deg", 5.0, 80.0, 0.5},
        {Classic, "cogwheel", "radius", 0.15, 10.0, 0.03},
        {Classic, "cogwheel", "teeth", teeth_min, teeth_max, 0.0},
        {Classic, "wheel", "radius", 0.1, 10.0, 0.03},
        {Classic, "wheel", "grip", 0.0, 2.5, 0.05},
        {Classic, "spring", "k", 0.1, 5000.0, 0.5},
        {Classic, "spring", "rest_length", 0.05, 30.0, 0.05},
        {Classic, "spring", "damping", 0.0, 200.0, 0.05},
        {Classic, "cable", "length", 0.1, 60.0, 0.05},
        {Classic, "connector", "radius", 0.12, 2.5, 0.02},
        {Classic, "belt", "grip", 0.05, 1.0, 0.0},
        {Classic, "belt", "max_force", 5.0, 5000.0, 5.0},
        {Classic, "rod", "length", 0.1, 30.0, 0.05},
        {Classic, "pin", "motor_speed", -60.0, 60.0, 0.2},
        {Classic, "pin", "max_motor_torque", 0.0, 2000.0, 1.0},
        {Classic, "force", "magnitude", 0.0, 2000.0, 0.5},
        {Classic, "force", "angle_deg", -360.0, 360.0, 1.0},
        {Classic, "force", "frequency_hz", 0.0, 20.0, 0.05},
        {Classic, "force", "phase_deg", -360.0, 360.0, 5.0},
        {Classic, "fluid", "density", 0.1, 30.0, 0.1},
        {Classic, "fluid", "drag", 0.0, 20.0, 0.1},
        {Classic, "fluid", "width", 0.5, 40.0, 0.1},
        {Classic, "fluid", "height", 0.4, 30.0, 0.1},
        {Classic, "device", "resistance", 0.1, 200.0, 0.1},
        {Classic, "device", "strength", 0.1, 500.0, 0.5},
        {Classic, "device", "range", 0.5, 25.0, 0.1},
        {Classic, "pump", "jet_angle_deg", -180.0, 180.0, 2.0},
        {Classic, "motor", "kv", -6.0, 6.0, 0.05},
        {Classic, "dynamo", "kv", 0.2, 12.0, 0.1},
        // The classic Circuit Lab's component editors (the Sun level also the Inspector's slider).
        {Classic, "solar_panel", "irradiance", 0.0, 1.5, 0.0},
        {Classic, "battery", "voltage", 1.5, 48.0, 0.0},
        {Classic, "battery", "r_internal", 0.05, 5.0, 0.0},
        {Classic, "battery", "capacity_wh", 1.0, 200.0, 0.0},
        {Classic, "battery", "soc", 0.0, 1.0, 0.0},
        {Classic, "solar_panel", "v_oc", 3.0, 36.0, 0.0},
        {Classic, "solar_panel", "i_sc", 0.2, 15.0, 0.0},
        {Classic, "dynamo", "k_emf", 0.2, 10.0, 0.0},
        {Classic, "dynamo", "r_internal", 0.1, 5.0, 0.0},
        {Classic, "dynamo", "manual_omega", 0.0, 25.0, 0.0},
        {Classic, "resistor", "resistance", 0.1, 10000.0, 0.5},
        {Classic, "potentiometer", "position", 0.0, 1.0, 0.0},
        {Classic, "potentiometer", "r_total", 1.0, 1000.0, 1.0},
        {Classic, "capacitor", "capacitance", 0.001, 1.0, 0.0},
        {Classic, "diode", "v_forward", 0.2, 3.3, 0.0},
        {Classic, "lamp", "resistance", 1.0, 100.0, 0.0},
        {Classic, "port_input", "k_scale", 0.2, 12.0, 0.0},
        {Classic, "port_output", "test_load_ohms", 0.0, 100.0, 0.0},

        // The studio's command layer: update_selected_cmd's patch members, set_sim_settings_cmd and the grip
        // and teeth options of create_shape_cmd.
        {Studio, "body", "mass", 0.05, 5000.0, 0.0, 0.01},
        {Studio, "body", "density", -inf, inf, 0.0, 0.01},
        {Studio, "body", "mu_s", 0.0, 4.0, 0.0},
        {Studio, "body", "mu_k", 0.0, 4.0, 0.0},
        {Studio, "body", "restitution", 0.0, 1.0, 0.0},
        {Studio, "cogwheel", "teeth", teeth_min, teeth_max, 0.0},
        {Studio, "wheel", "grip", 0.0, 2.5, 0.0},
        {Studio, "spring", "k", 0.1, 10000.0, 0.0},
        {Studio, "spring", "rest_length", 0.05, 50.0, 0.0},
        {Studio, "spring", "damping", 0.0, 100.0, 0.0},
        {Studio, "pin", "motor_speed", -50.0, 50.0, 0.0},
        {Studio, "pin", "max_motor_torque", 0.0, 5000.0, 0.0},
        {Studio, "force", "magnitude", 0.0, 5000.0, 0.0},
        {Studio, "force", "frequency_hz", 0.0, 50.0, 0.0},
        {Studio, "fluid", "density", 0.05, 500.0, 0.0},
        {Studio, "fluid", "drag", 0.0, 50.0, 0.0},
        {Studio, "world", "gravity", 0.0, 100.0, 0.0},
        {Studio, "world", "air_drag", 0.0, 20.0, 0.0},
        {Studio, "world", "substeps", 1.0, 256.0, 0.0},
        {Studio, "world", "default_density", 0.05, 500.0, 0.0, 0.01},
        {Studio, "simulation", "sim_speed", 0.1, 3.0, 0.0},
        // circuit_set_value_cmd: each kind's one editable value.
        {Studio, "battery", "voltage", 0.1, 240.0, 0.0},
        {Studio, "solar_panel", "irradiance", 0.0, 2.0, 0.0},
        {Studio, "dynamo", "manual_omega", -100.0, 100.0, 0.0},
        {Studio, "resistor", "resistance", 0.1, 1e6, 0.0},
        {Studio, "potentiometer", "position", 0.0, 1.0, 0.0},
        {Studio, "capacitor", "capacitance", 1e-6, 10.0, 0.0},
        {Studio, "diode", "v_forward", 0.0, 5.0, 0.0},
        {Studio, "lamp", "resistance", 0.1, 1e6, 0.0},
        {Studio, "port_input", "k_scale", 0.01, 50.0, 0.0},
        {Studio, "port_output", "test_load_ohms", 0.0, 1e5, 0.0},

        // The studio's page: the spinner's step and bounds of each number field (the tooth count's bounds
        // also hold its steppers and the cog's creation option). The start-up record carries these rows.
        {Page, "body", "mass", 0.05, inf, 0.2},
        {Page, "body", "density", 0.05, inf, 0.2},
        {Page, "body", "angle_deg", -inf, inf, 5.0},
        {Page, "body", "mu_s", -inf, inf, 0.05},
        {Page, "body", "mu_k", -inf, inf, 0.05},
        {Page, "body", "restitution", 0.0, 1.0, 0.05},
        {Page, "cogwheel", "teeth", teeth_min, teeth_max, 1.0},
        {Page, "wheel", "grip", 0.0, 2.5, 0.1},
        {Page, "pin", "motor_speed", -inf, inf, 0.5},
        {Page, "pin", "max_motor_torque", -inf, inf, 5.0},
        {Page, "spring", "k", -inf, inf, 5.0},
        {Page, "spring", "rest_length", -inf, inf, 0.1},
        {Page, "spring", "damping", -inf, inf, 0.2},
        {Page, "force", "magnitude", -inf, inf, 1.0},
        {Page, "force", "angle_deg", -inf, inf, 5.0},
        {Page, "force", "frequency_hz", -inf, inf, 0.1},
        {Page, "fluid", "density", -inf, inf, 0.2},
        {Page, "fluid", "drag", -inf, inf, 0.2},
        {Page, "world", "gravity", -inf, inf, 0.1},
        {Page, "world", "air_drag", -inf, inf, 0.02},
        {Page, "world", "substeps", 1.0, 128.0, 1.0},
        {Page, "world", "default_density", -inf, inf, 0.5},
        {Page, "simulation", "sim_speed", 0.1, 3.0, 0.25},
        {Page, "circuit_component", "value", -inf, inf, 0.1},

        // The agent's tool arguments.
        {Agent, "world", "gravity", 0.0, 50.0, 0.0},
        {Agent, "world", "air_drag", 0.0, 20.0, 0.0},
        {Agent, "world", "default_density", 0.01, 2000.0, 0.0},
        {Agent, "world", "substeps", 1.0, 128.0, 0.0},
        {Agent, "world", "solver_iters", 1.0, 32.0, 0.0},
        {Agent, "simulation", "duration", 0.0, 120.0, 0.0, -inf, true, "seconds"},
        {Agent, "simulation", "fps", 10.0, 240.0, 0.0},
        {Agent, "body", "mass", 0.01, 10000.0, 0.0, 0.0},
        {Agent, "body", "density", -inf, inf, 0.0, 0.0},
        {Agent, "body", "mu_s", 0.0, 2.5, 0.0},
        {Agent, "body", "mu_k", 0.0, 2.5, 0.0},
        {Agent, "body", "restitution", 0.0, 1.0, 0.0},
        {Agent, "box", "width", 0.05, 100.0, 0.0},
        {Agent, "box", "height", 0.05, 100.0, 0.0},
        {Agent, "circle", "radius", 0.05, 50.0, 0.0},
        {Agent, "ramp", "base", 0.2, 80.0, 0.0},
        {Agent, "ramp", "height", 0.2, 80.0, 0.0},
        {Agent, "pulley", "radius", 0.1, 10.0, 0.0},
        {Agent, "wheel", "radius", 0.1, 10.0, 0.0},
        {Agent, "wheel", "grip", 0.0, 2.5, 0.0},
        {Agent, "cogwheel", "radius", 0.15, 10.0, 0.0},
        {Agent, "cogwheel", "teeth", teeth_min, teeth_max, 0.0},
        {Agent, "polygon", "radius", 0.1, 20.0, 0.0},
        {Agent, "star", "sides", 3.0, 12.0, 0.0},
        {Agent, "regular", "sides", 3.0, 24.0, 0.0},
        {Agent, "spring", "k", 0.1, 10000.0, 0.0},
        {Agent, "spring", "rest_length", 0.05, inf, 0.0},
        {Agent, "spring", "damping", 0.0, 500.0, 0.0},
        {Agent, "rod", "length", 0.05, inf, 0.0},
        {Agent, "pin", "motor_speed", -50.0, 50.0, 0.0},
        {Agent, "pin", "max_motor_torque", 0.0, 5000.0, 0.0},
        {Agent, "force", "frequency_hz", 0.0, inf, 0.0},
        {Agent, "fluid", "width", 0.2, 100.0, 0.0},
        {Agent, "fluid", "height", 0.2, 100.0, 0.0},
        {Agent, "fluid", "density", 0.05, 500.0, 0.0},
        {Agent, "fluid", "drag", 0.0, 50.0, 0.0},
    });
    // clang-format on
}();

// The row of a front end's field; naming a row that does not exist does not compile.
consteval const FieldRange& field_range(FrontEnd front_end, std::string_view record, std::string_view field) {
    for (const FieldRange& row : kFieldRanges) {
        if (row.front_end == front_end && row.record == record && row.field == field) return row;
    }
    throw "no field range for this front end, record and field";
}
consteval const FieldRange& classic_range(std::string_view record, std::string_view field) {
    return field_range(FrontEnd::Classic, record, field);
}
consteval const FieldRange& studio_range(std::string_view record, std::string_view field) {
    return field_range(FrontEnd::Studio, record, field);
}
consteval const FieldRange& agent_range(std::string_view record, std::string_view field) {
    return field_range(FrontEnd::Agent, record, field);
}

// The number as the range messages write it: the shortest text that reads back as the same double.
std::string range_number(double v);
// "`mass` must be > 0": the refusal of a value at or below the row's floor.
std::string above_floor_text(const FieldRange& row);
// "`duration` must be in (0, 120] seconds": the refusal of a value outside the row's range.
std::string within_text(const FieldRange& row);

}  // namespace kinora
