#pragma once

// The ranges of the edited fields, one row per front end and field, keyed by the record's member (its
// name comes from the record's field list) or, for a value that is no member, by a name of its own below.
// Each front end keeps its own bounds (the classic Inspector's drag fields are narrower than what the
// studio's page may send), so a field that two front ends edit has two rows. Every clamp, editor bound,
// spinner attribute and range message of a front end reads its row here: a new field is one row per front
// end that shows it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "model/geometry.h"
#include "model/scene.h"

namespace kinora {

enum class FrontEnd : std::uint8_t {
    Classic,  // the classic window's Inspector: drag fields and sliders
    Studio,   // the studio's command layer: what an edit command keeps of a value the page sent
    Page,     // the studio's page: its number fields' spinner attributes; it clamps only tooth counts
    Agent,    // the agent's tool arguments
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The edited values that are no member of a record: derived from members, shown in other units, or settings
// of a view or a run.
inline constexpr FieldName kViewSnapStep{"view", "snap_step"};
inline constexpr FieldName kViewVectorScale{"view", "vector_scale"};
inline constexpr FieldName kBodyDensity{"body", "density"};     // sets the mass through the area
inline constexpr FieldName kBodyAngleDeg{"body", "angle_deg"};  // the angle in degrees
inline constexpr FieldName kRampSlopeDeg{"ramp", "slope_deg"};  // sets the height through the base
inline constexpr FieldName kPumpJetAngleDeg{"pump", "jet_angle_deg"};
inline constexpr FieldName kMotorKv{"motor", "kv"};  // a motor's and a dynamo's constant differ in range
inline constexpr FieldName kDynamoKv{"dynamo", "kv"};
inline constexpr FieldName kPolygonRadius{"polygon", "radius"};  // the agent's polygon presets
inline constexpr FieldName kStarSides{"star", "sides"};
inline constexpr FieldName kRegularSides{"regular", "sides"};
inline constexpr FieldName kSimSpeed{"simulation", "sim_speed"};
inline constexpr FieldName kSimDuration{"simulation", "duration"};
inline constexpr FieldName kSimFps{"simulation", "fps"};
inline constexpr FieldName kComponentValue{"circuit_component", "value"};  // a Lab part's one editable value

struct FieldRange {
    FrontEnd front_end;
    const FieldName& field;  // field_name<&Spring::k>, or one of the names above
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

// Columns: front end, field, min, max, step, floor, refused outside, unit.
inline constexpr auto kFieldRanges = [] {
    using enum FrontEnd;
    constexpr double inf = kUnbounded;
    // Every front end keeps the model's tooth counts.
    constexpr double teeth_min = kMinTeeth, teeth_max = kMaxTeeth;
    // clang-format off
    return std::to_array<FieldRange>({
        // The classic Inspector; step is the drag speed (0 for sliders).
        {Classic, field_name<&WorldSettings::gravity>, 0.0, 30.0, 0.05},
        {Classic, field_name<&WorldSettings::air_drag>, 0.0, 5.0, 0.01},
        {Classic, field_name<&WorldSettings::default_density>, 0.02, 2000.0, 0.05},
        {Classic, field_name<&WorldSettings::substeps>, 8.0, 128.0, 0.25},
        {Classic, field_name<&WorldSettings::solver_iters>, 2.0, 20.0, 0.25},
        {Classic, kViewSnapStep, 0.1, 2.0, 0.05},
        {Classic, kViewVectorScale, 0.8, 10.0, 0.0},
        {Classic, field_name<&Body::mass>, 0.01, 10000.0, 0.1},
        {Classic, kBodyDensity, 0.01, 2000.0, 0.05},
        {Classic, field_name<&Body::mu_s>, 0.0, 2.5, 0.01},
        {Classic, field_name<&Body::mu_k>, 0.0, 2.5, 0.01},
        {Classic, field_name<&Body::restitution>, 0.0, 1.0, 0.01},
        {Classic, field_name<&BoxShape::width>, 0.15, 40.0, 0.05},
        {Classic, field_name<&BoxShape::height>, 0.15, 40.0, 0.05},
        {Classic, field_name<&CircleShape::radius>, 0.1, 10.0, 0.03},
        {Classic, field_name<&PulleyShape::radius>, 0.1, 10.0, 0.03},
        {Classic, field_name<&RampShape::base>, 0.4, 30.0, 0.1},
        {Classic, field_name<&RampShape::height>, 0.2, 20.0, 0.1},
        {Classic, kRampSlopeDeg, 5.0, 80.0, 0.5},
        {Classic, field_name<&CogwheelShape::radius>, 0.15, 10.0, 0.03},
        {Classic, field_name<&CogwheelShape::teeth>, teeth_min, teeth_max, 0.0},
        {Classic, field_name<&WheelShape::radius>, 0.1, 10.0, 0.03},
        {Classic, field_name<&WheelShape::grip>, 0.0, 2.5, 0.05},
        {Classic, field_name<&Spring::k>, 0.1, 5000.0, 0.5},
        {Classic, field_name<&Spring::rest_length>, 0.05, 30.0, 0.05},
        {Classic, field_name<&Spring::damping>, 0.0, 200.0, 0.05},
        {Classic, field_name<&Cable::length>, 0.1, 60.0, 0.05},
        {Classic, field_name<&BeltConnector::radius>, 0.12, 2.5, 0.02},
        {Classic, field_name<&Belt::grip>, 0.05, 1.0, 0.0},
        {Classic, field_name<&Belt::max_force>, 5.0, 5000.0, 5.0},
        {Classic, field_name<&Rod::length>, 0.1, 30.0, 0.05},
        {Classic, field_name<&PinJoint::motor_speed>, -60.0, 60.0, 0.2},
        {Classic, field_name<&PinJoint::max_motor_torque>, 0.0, 2000.0, 1.0},
        {Classic, field_name<&AppliedForce::magnitude>, 0.0, 2000.0, 0.5},
        {Classic, field_name<&AppliedForce::angle_deg>, -360.0, 360.0, 1.0},
        {Classic, field_name<&AppliedForce::frequency_hz>, 0.0, 20.0, 0.05},
        {Classic, field_name<&AppliedForce::phase_deg>, -360.0, 360.0, 5.0},
        {Classic, field_name<&FluidZone::density>, 0.1, 30.0, 0.1},
        {Classic, field_name<&FluidZone::drag>, 0.0, 20.0, 0.1},
        {Classic, field_name<&FluidZone::width>, 0.5, 40.0, 0.1},
        {Classic, field_name<&FluidZone::height>, 0.4, 30.0, 0.1},
        {Classic, field_name<&ElectricDevice::resistance>, 0.1, 200.0, 0.1},
        {Classic, field_name<&ElectricDevice::strength>, 0.1, 500.0, 0.5},
        {Classic, field_name<&ElectricDevice::range>, 0.5, 25.0, 0.1},
        {Classic, kPumpJetAngleDeg, -180.0, 180.0, 2.0},
        {Classic, kMotorKv, -6.0, 6.0, 0.05},
        {Classic, kDynamoKv, 0.2, 12.0, 0.1},
        // The classic Circuit Lab's component editors (the Sun level also the Inspector's slider).
        {Classic, field_name<&SolarPanel::irradiance>, 0.0, 1.5, 0.0},
        {Classic, field_name<&Battery::voltage>, 1.5, 48.0, 0.0},
        {Classic, field_name<&Battery::r_internal>, 0.05, 5.0, 0.0},
        {Classic, field_name<&Battery::capacity_wh>, 1.0, 200.0, 0.0},
        {Classic, field_name<&Battery::soc>, 0.0, 1.0, 0.0},
        {Classic, field_name<&SolarPanel::v_oc>, 3.0, 36.0, 0.0},
        {Classic, field_name<&SolarPanel::i_sc>, 0.2, 15.0, 0.0},
        {Classic, field_name<&Dynamo::k_emf>, 0.2, 10.0, 0.0},
        {Classic, field_name<&Dynamo::r_internal>, 0.1, 5.0, 0.0},
        {Classic, field_name<&Dynamo::manual_omega>, 0.0, 25.0, 0.0},
        {Classic, field_name<&Resistor::resistance>, 0.1, 10000.0, 0.5},
        {Classic, field_name<&Potentiometer::position>, 0.0, 1.0, 0.0},
        {Classic, field_name<&Potentiometer::r_total>, 1.0, 1000.0, 1.0},
        {Classic, field_name<&Capacitor::capacitance>, 0.001, 1.0, 0.0},
        {Classic, field_name<&Diode::v_forward>, 0.2, 3.3, 0.0},
        {Classic, field_name<&Lamp::resistance>, 1.0, 100.0, 0.0},
        {Classic, field_name<&PortInput::k_scale>, 0.2, 12.0, 0.0},
        {Classic, field_name<&PortOutput::test_load_ohms>, 0.0, 100.0, 0.0},

        // The studio's command layer: update_selected_cmd's patch members, set_sim_settings_cmd and the grip
        // and teeth options of create_shape_cmd.
        {Studio, field_name<&Body::mass>, 0.05, 5000.0, 0.0, 0.01},
        {Studio, kBodyDensity, -inf, inf, 0.0, 0.01},
        {Studio, field_name<&Body::mu_s>, 0.0, 4.0, 0.0},
        {Studio, field_name<&Body::mu_k>, 0.0, 4.0, 0.0},
        {Studio, field_name<&Body::restitution>, 0.0, 1.0, 0.0},
        {Studio, field_name<&CogwheelShape::teeth>, teeth_min, teeth_max, 0.0},
        {Studio, field_name<&WheelShape::grip>, 0.0, 2.5, 0.0},
        {Studio, field_name<&Spring::k>, 0.1, 10000.0, 0.0},
        {Studio, field_name<&Spring::rest_length>, 0.05, 50.0, 0.0},
        {Studio, field_name<&Spring::damping>, 0.0, 100.0, 0.0},
        {Studio, field_name<&PinJoint::motor_speed>, -50.0, 50.0, 0.0},
        {Studio, field_name<&PinJoint::max_motor_torque>, 0.0, 5000.0, 0.0},
        {Studio, field_name<&AppliedForce::magnitude>, 0.0, 5000.0, 0.0},
        {Studio, field_name<&AppliedForce::frequency_hz>, 0.0, 50.0, 0.0},
        {Studio, field_name<&FluidZone::density>, 0.05, 500.0, 0.0},
        {Studio, field_name<&FluidZone::drag>, 0.0, 50.0, 0.0},
        {Studio, field_name<&WorldSettings::gravity>, 0.0, 100.0, 0.0},
        {Studio, field_name<&WorldSettings::air_drag>, 0.0, 20.0, 0.0},
        {Studio, field_name<&WorldSettings::substeps>, 1.0, 256.0, 0.0},
        {Studio, field_name<&WorldSettings::default_density>, 0.05, 500.0, 0.0, 0.01},
        {Studio, kSimSpeed, 0.1, 3.0, 0.0},
        // circuit_set_value_cmd: each kind's one editable value.
        {Studio, field_name<&Battery::voltage>, 0.1, 240.0, 0.0},
        {Studio, field_name<&SolarPanel::irradiance>, 0.0, 2.0, 0.0},
        {Studio, field_name<&Dynamo::manual_omega>, -100.0, 100.0, 0.0},
        {Studio, field_name<&Resistor::resistance>, 0.1, 1e6, 0.0},
        {Studio, field_name<&Potentiometer::position>, 0.0, 1.0, 0.0},
        {Studio, field_name<&Capacitor::capacitance>, 1e-6, 10.0, 0.0},
        {Studio, field_name<&Diode::v_forward>, 0.0, 5.0, 0.0},
        {Studio, field_name<&Lamp::resistance>, 0.1, 1e6, 0.0},
        {Studio, field_name<&PortInput::k_scale>, 0.01, 50.0, 0.0},
        {Studio, field_name<&PortOutput::test_load_ohms>, 0.0, 1e5, 0.0},

        // The studio's page: the spinner's step and bounds of each number field (the tooth count's bounds
        // also hold its steppers and the cog's creation option). The start-up record carries these rows.
        {Page, field_name<&Body::mass>, 0.05, inf, 0.2},
        {Page, kBodyDensity, 0.05, inf, 0.2},
        {Page, kBodyAngleDeg, -inf, inf, 5.0},
        {Page, field_name<&Body::mu_s>, -inf, inf, 0.05},
        {Page, field_name<&Body::mu_k>, -inf, inf, 0.05},
        {Page, field_name<&Body::restitution>, 0.0, 1.0, 0.05},
        {Page, field_name<&CogwheelShape::teeth>, teeth_min, teeth_max, 1.0},
        {Page, field_name<&WheelShape::grip>, 0.0, 2.5, 0.1},
        {Page, field_name<&PinJoint::motor_speed>, -inf, inf, 0.5},
        {Page, field_name<&PinJoint::max_motor_torque>, -inf, inf, 5.0},
        {Page, field_name<&Spring::k>, -inf, inf, 5.0},
        {Page, field_name<&Spring::rest_length>, -inf, inf, 0.1},
        {Page, field_name<&Spring::damping>, -inf, inf, 0.2},
        {Page, field_name<&AppliedForce::magnitude>, -inf, inf, 1.0},
        {Page, field_name<&AppliedForce::angle_deg>, -inf, inf, 5.0},
        {Page, field_name<&AppliedForce::frequency_hz>, -inf, inf, 0.1},
        {Page, field_name<&FluidZone::density>, -inf, inf, 0.2},
        {Page, field_name<&FluidZone::drag>, -inf, inf, 0.2},
        {Page, field_name<&WorldSettings::gravity>, -inf, inf, 0.1},
        {Page, field_name<&WorldSettings::air_drag>, -inf, inf, 0.02},
        {Page, field_name<&WorldSettings::substeps>, 1.0, 128.0, 1.0},
        {Page, field_name<&WorldSettings::default_density>, -inf, inf, 0.5},
        {Page, kSimSpeed, 0.1, 3.0, 0.25},
        {Page, kComponentValue, -inf, inf, 0.1},

        // The agent's tool arguments.
        {Agent, field_name<&WorldSettings::gravity>, 0.0, 50.0, 0.0},
        {Agent, field_name<&WorldSettings::air_drag>, 0.0, 20.0, 0.0},
        {Agent, field_name<&WorldSettings::default_density>, 0.01, 2000.0, 0.0},
        {Agent, field_name<&WorldSettings::substeps>, 1.0, 128.0, 0.0},
        {Agent, field_name<&WorldSettings::solver_iters>, 1.0, 32.0, 0.0},
        {Agent, kSimDuration, 0.0, 120.0, 0.0, -inf, true, "seconds"},
        {Agent, kSimFps, 10.0, 240.0, 0.0},
        {Agent, field_name<&Body::mass>, 0.01, 10000.0, 0.0, 0.0},
        {Agent, kBodyDensity, -inf, inf, 0.0, 0.0},
        {Agent, field_name<&Body::mu_s>, 0.0, 2.5, 0.0},
        {Agent, field_name<&Body::mu_k>, 0.0, 2.5, 0.0},
        {Agent, field_name<&Body::restitution>, 0.0, 1.0, 0.0},
        {Agent, field_name<&BoxShape::width>, 0.05, 100.0, 0.0},
        {Agent, field_name<&BoxShape::height>, 0.05, 100.0, 0.0},
        {Agent, field_name<&CircleShape::radius>, 0.05, 50.0, 0.0},
        {Agent, field_name<&RampShape::base>, 0.2, 80.0, 0.0},
        {Agent, field_name<&RampShape::height>, 0.2, 80.0, 0.0},
        {Agent, field_name<&PulleyShape::radius>, 0.1, 10.0, 0.0},
        {Agent, field_name<&WheelShape::radius>, 0.1, 10.0, 0.0},
        {Agent, field_name<&WheelShape::grip>, 0.0, 2.5, 0.0},
        {Agent, field_name<&CogwheelShape::radius>, 0.15, 10.0, 0.0},
        {Agent, field_name<&CogwheelShape::teeth>, teeth_min, teeth_max, 0.0},
        {Agent, kPolygonRadius, 0.1, 20.0, 0.0},
        {Agent, kStarSides, 3.0, 12.0, 0.0},
        {Agent, kRegularSides, 3.0, 24.0, 0.0},
        {Agent, field_name<&Spring::k>, 0.1, 10000.0, 0.0},
        {Agent, field_name<&Spring::rest_length>, 0.05, inf, 0.0},
        {Agent, field_name<&Spring::damping>, 0.0, 500.0, 0.0},
        {Agent, field_name<&Rod::length>, 0.05, inf, 0.0},
        {Agent, field_name<&PinJoint::motor_speed>, -50.0, 50.0, 0.0},
        {Agent, field_name<&PinJoint::max_motor_torque>, 0.0, 5000.0, 0.0},
        {Agent, field_name<&AppliedForce::frequency_hz>, 0.0, inf, 0.0},
        {Agent, field_name<&FluidZone::width>, 0.2, 100.0, 0.0},
        {Agent, field_name<&FluidZone::height>, 0.2, 100.0, 0.0},
        {Agent, field_name<&FluidZone::density>, 0.05, 500.0, 0.0},
        {Agent, field_name<&FluidZone::drag>, 0.0, 50.0, 0.0},
    });
    // clang-format on
}();

// Whether a front end has a row for the field.
consteval bool has_field_range(FrontEnd front_end, const FieldName& field) {
    for (const FieldRange& row : kFieldRanges) {
        if (row.front_end == front_end && row.field == field) return true;
    }
    return false;
}
// The row of a front end's field; naming a row that does not exist does not compile.
consteval const FieldRange& field_range(FrontEnd front_end, const FieldName& field) {
    for (const FieldRange& row : kFieldRanges) {
        if (row.front_end == front_end && row.field == field) return row;
    }
    throw "no field range for this front end and field";
}
consteval const FieldRange& classic_range(const FieldName& field) {
    return field_range(FrontEnd::Classic, field);
}
consteval const FieldRange& studio_range(const FieldName& field) {
    return field_range(FrontEnd::Studio, field);
}
consteval const FieldRange& agent_range(const FieldName& field) {
    return field_range(FrontEnd::Agent, field);
}

// The number as the range messages write it: the shortest text that reads back as the same double.
std::string range_number(double v);
// "`mass` must be > 0": the refusal of a value at or below the row's floor.
std::string above_floor_text(const FieldRange& row);
// "`duration` must be in (0, 120] seconds": the refusal of a value outside the row's range.
std::string within_text(const FieldRange& row);

}  // namespace kinora
