/*
 * Declares the table lookups through which the generic record and enumeration forms find their
 * data, and defines the envelope that wraps a scene on disk. The envelope has a field list like
 * the scene's records, so it is read by the same machinery. Each lookup is an explicit
 * specialization, declared here so that other sources use the single definition in the .cpp.
 */
#pragma once

// The field tables of every record (built from the records' field lists) and the variant tables of every
// enumeration in the scene file.

#include "model/scene.h"
#include "scene_file/record_form.h"

namespace kinora {

// The envelope of a ".kinx" file around the scene.
struct PresetFile {
    // Compared with `kPresetFileFormat` in the raw JSON, before this struct is filled.
    std::string format;
    // `read_preset_file` refuses values above `kPresetFileVersion`; lower ones, 0 included, pass.
    uint32_t version = 0;
    std::string app_version;
    // Written as a copy of the scene's name. Loading returns only `scene`, so a title edited in
    // the file does not rename it.
    std::string title;
    Scene scene;
};

// Used for reading; `write_preset_file` writes the same five members by hand, so a change of key
// or order here has to be made there too.
template <>
struct RecordFields<PresetFile> {
    // clang-format off
    static constexpr auto list = fields<PresetFile>("PresetFile", "preset_file",
        field("format",      &PresetFile::format,       Stored::Required),
        field("version",     &PresetFile::version,      Stored::Required),
        field("app_version", &PresetFile::app_version,  Stored::Defaulted),
        field("title",       &PresetFile::title,        Stored::Defaulted),
        field("scene",       &PresetFile::scene,        Stored::Required));
    // clang-format on
};

namespace form {

// `mounted_body` when set: [body id, point in that body's frame].
struct MountTuple {
    using T = Mount;
    // A failed read may leave `out` partly filled.
    static Status read(const Json& v, Mount& out);
    static Status write(PrettyWriter& w, const Mount& m);
    static Json value(const Mount& m);
};
using Mounted = Optional<MountTuple>;

// Only declares: a record added here also needs its `KINORA_LISTED_TABLE` line in the .cpp, or the
// program fails to link. The declaration has to be seen before the first use of that table.
#define KINORA_RECORD_TABLE(R) \
    template <>                \
    const RecordTable<R>& record_table<R>();
KINORA_RECORD_TABLE(Vec2)
KINORA_RECORD_TABLE(BoxShape)
KINORA_RECORD_TABLE(CircleShape)
KINORA_RECORD_TABLE(RampShape)
KINORA_RECORD_TABLE(PulleyShape)
KINORA_RECORD_TABLE(PolygonShape)
KINORA_RECORD_TABLE(CogwheelShape)
KINORA_RECORD_TABLE(WheelShape)
KINORA_RECORD_TABLE(Body)
KINORA_RECORD_TABLE(BodyAnchor)
KINORA_RECORD_TABLE(Spring)
KINORA_RECORD_TABLE(Rod)
KINORA_RECORD_TABLE(PulleyWaypoint)
KINORA_RECORD_TABLE(Cable)
KINORA_RECORD_TABLE(PinJoint)
KINORA_RECORD_TABLE(BeltConnector)
KINORA_RECORD_TABLE(BeltNode)
KINORA_RECORD_TABLE(Belt)
KINORA_RECORD_TABLE(AppliedForce)
KINORA_RECORD_TABLE(FluidZone)
KINORA_RECORD_TABLE(ElectricDevice)
KINORA_RECORD_TABLE(Battery)
KINORA_RECORD_TABLE(SolarPanel)
KINORA_RECORD_TABLE(Dynamo)
KINORA_RECORD_TABLE(Resistor)
KINORA_RECORD_TABLE(Potentiometer)
KINORA_RECORD_TABLE(Capacitor)
KINORA_RECORD_TABLE(Diode)
KINORA_RECORD_TABLE(Switch)
KINORA_RECORD_TABLE(Lamp)
KINORA_RECORD_TABLE(PortInput)
KINORA_RECORD_TABLE(PortOutput)
KINORA_RECORD_TABLE(CircuitComponent)
KINORA_RECORD_TABLE(CircuitWire)
KINORA_RECORD_TABLE(CircuitSchematic)
KINORA_RECORD_TABLE(CircuitInLink)
KINORA_RECORD_TABLE(CircuitModule)
KINORA_RECORD_TABLE(WorldSettings)
KINORA_RECORD_TABLE(Scene)
KINORA_RECORD_TABLE(PresetFile)
#undef KINORA_RECORD_TABLE

template <>
const EnumTable<BodyShape>& enum_table<BodyShape>();
// Same rule as for the records: declared before use, with one definition in the .cpp.
template <>
const EnumTable<Anchor>& enum_table<Anchor>();
template <>
const EnumTable<ElectricDeviceKind>& enum_table<ElectricDeviceKind>();
template <>
const EnumTable<InLinkSource>& enum_table<InLinkSource>();
template <>
const EnumTable<ComponentKind>& enum_table<ComponentKind>();
template <>
const EnumTable<PortInputMode>& enum_table<PortInputMode>();

}  // namespace form
}  // namespace kinora
