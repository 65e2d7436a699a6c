#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "circuit/schematic.h"

namespace kinora {

enum class SchematicTemplate : uint8_t {
    MotorDrive = 0,
    SolarCharger = 1,
    DynamoLab = 2,
    DualPower = 3,
    Blank = 4
};

struct SchematicTemplateInfo {
    SchematicTemplate which;
    const char* slug;
    const char* title;  // menu text
};

inline constexpr std::array<SchematicTemplateInfo, 5> kSchematicTemplates = {{
    {SchematicTemplate::MotorDrive, "motor-drive", "12V Motor Controller"},
    {SchematicTemplate::SolarCharger, "solar-charger", "Solar + Diode + Battery"},
    {SchematicTemplate::DynamoLab, "dynamo-lab", "Dynamo Generator -> Lamp & OUT"},
    {SchematicTemplate::DualPower, "dual-power", "Dual Switched Supply Box"},
    {SchematicTemplate::Blank, "blank", "Blank Schematic"},
}};

// Builds the template from scratch, ids starting at 1.
CircuitSchematic build_schematic_template(SchematicTemplate which);

// Exact, case-sensitive slug match; any other text gives the motor controller.
SchematicTemplate schematic_template_from_slug(std::string_view slug);

// By menu index 0..4; no value outside.
std::optional<SchematicTemplate> schematic_template_from_index(int64_t index);

}  // namespace kinora
