#include "scene_file/record_tables.h"

#include "model/version.h"

namespace kinora::form {

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + format_json_float(v.get<double>()) + "`";
        case Json::value_t::string: {
            std::string s = "string ";
            append_json_string(s, v.get_ref<const std::string&>());
            return s;
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Status MountTuple::read(const Json& v, Mount& out) {
    static const char* kText = "a tuple of size 2";
    if (!v.is_array()) return invalid_type(v, kText);
    if (v.size() < 1) return invalid_length(0, kText);
    if (Status s = U64::read(v[0], out.body_id); !s) return s;
    if (v.size() < 2) return invalid_length(1, kText);
    if (Status s = Record<Vec2>::read(v[1], out.offset); !s) return s;
    if (v.size() > 2) return invalid_length(v.size(), "fewer elements in array");
    return ok_status();
}

Status MountTuple::write(PrettyWriter& w, const Mount& m) {
    w.begin_array();
    w.element();
    w.write_u64(m.body_id);
    w.element();
    w.push_field("offset");
    Status s = Record<Vec2>::write(w, m.offset);
    w.pop();
    if (!s) return s;
    w.end_array();
    return ok_status();
}

Json MountTuple::value(const Mount& m) {
    return Json::array({Json(m.body_id), Record<Vec2>::value(m.offset)});
}

namespace {

using V = Record<Vec2>;
constexpr Color kBeltColor = kDefaultBeltColor;

template <class R>
RecordTable<R> part(std::string name, std::vector<Field<R>> fields) {
    RecordTable<R> t{std::move(name), "", std::move(fields), {}, false};
    return t;
}

// A record with an `id` member that names it in write errors.
template <class R>
RecordTable<R> with_id(std::string name, std::vector<Field<R>> fields) {
    const std::string length = "struct " + name + " with " + std::to_string(fields.size()) + " elements";
    return {std::move(name), length, std::move(fields), [](const R& r) { return r.id; }, true};
}

template <class R>
RecordTable<R> without_id(std::string name, std::vector<Field<R>> fields) {
    const std::string length = "struct " + name + " with " + std::to_string(fields.size()) + " elements";
    return {std::move(name), length, std::move(fields), {}, true};
}

}  // namespace

// ---- Plane vector and shapes ----

template <>
const RecordTable<Vec2>& record_table<Vec2>() {
    static const auto t = [] {
        auto r = without_id<Vec2>("Vec2", {required("x", &Vec2::x, F64{}), required("y", &Vec2::y, F64{})});
        r.names_itself = false;
        return r;
    }();
    return t;
}

template <>
const RecordTable<BoxShape>& record_table<BoxShape>() {
    static const auto t = part<BoxShape>(
        "Box", {required("width", &BoxShape::width, F64{}), required("height", &BoxShape::height, F64{})});
    return t;
}
template <>
const RecordTable<CircleShape>& record_table<CircleShape>() {
    static const auto t = part<CircleShape>("Circle", {required("radius", &CircleShape::radius, F64{})});
    return t;
}
template <>
const RecordTable<RampShape>& record_table<RampShape>() {
    static const auto t = part<RampShape>(
        "Ramp", {required("base", &RampShape::base, F64{}), required("height", &RampShape::height, F64{}),
                 required("flip", &RampShape::flip, Bool{})});
    return t;
}
template <>
const RecordTable<PulleyShape>& record_table<PulleyShape>() {
    static const auto t = part<PulleyShape>("Pulley", {required("radius", &PulleyShape::radius, F64{})});
    return t;
}
template <>
const RecordTable<PolygonShape>& record_table<PolygonShape>() {
    static const auto t =
        part<PolygonShape>("Polygon", {required("vertices", &PolygonShape::vertices, List<V>{})});
    return t;
}
template <>
const RecordTable<CogwheelShape>& record_table<CogwheelShape>() {
    static const auto t =
        part<CogwheelShape>("Cogwheel", {required("radius", &CogwheelShape::radius, F64{}),
                                         required("teeth", &CogwheelShape::teeth, U32{}),
                                         required("tooth_depth", &CogwheelShape::tooth_depth, F64{})});
    return t;
}
template <>
const RecordTable<WheelShape>& record_table<WheelShape>() {
    static const auto t = part<WheelShape>("Wheel", {required("radius", &WheelShape::radius, F64{}),
                                                     required("grip", &WheelShape::grip, F64{})});
    return t;
}

template <>
const EnumTable<BodyShape>& enum_table<BodyShape>() {
    static const EnumTable<BodyShape> t{
        {struct_alternative<BodyShape, BoxShape>("Box"), struct_alternative<BodyShape, CircleShape>("Circle"),
         struct_alternative<BodyShape, RampShape>("Ramp"),
         struct_alternative<BodyShape, PulleyShape>("Pulley"),
         struct_alternative<BodyShape, PolygonShape>("Polygon"),
         struct_alternative<BodyShape, CogwheelShape>("Cogwheel"),
         struct_alternative<BodyShape, WheelShape>("Wheel")},
        [](const BodyShape& s) { return s.index(); }};
    return t;
}

// ---- Bodies ----

template <>
const RecordTable<Body>& record_table<Body>() {
    using R = Body;
    static const auto t = with_id<R>("Body", {
                                                 required("id", &R::id, U64{}),
                                                 required("label", &R::label, Str{}),
                                                 required("shape", &R::shape, Enum<BodyShape>{}),
                                                 required("pos", &R::pos, V{}),
                                                 defaulted("angle", &R::angle, F64{}, 0.0),
                                                 defaulted("vel", &R::vel, V{}, Vec2{}),
                                                 defaulted("omega", &R::omega, F64{}, 0.0),
                                                 required("mass", &R::mass, F64{}),
                                                 defaulted("is_static", &R::is_static, Bool{}, false),
                                                 defaulted("lock_rotation", &R::lock_rotation, Bool{}, false),
                                                 defaulted("lock_density", &R::lock_density, Bool{}, false),
                                                 defaulted("mu_s", &R::mu_s, F64{}, 0.0),
                                                 defaulted("mu_k", &R::mu_k, F64{}, 0.0),
                                                 defaulted("restitution", &R::restitution, F64{}, 0.0),
                                                 defaulted("collidable", &R::collidable, Bool{}, true),
                                                 required("color", &R::color, Colour{}),
                                             });
    return t;
}

// ---- Anchors and links ----

template <>
const RecordTable<BodyAnchor>& record_table<BodyAnchor>() {
    static const auto t = part<BodyAnchor>("Body", {required("body_id", &BodyAnchor::body_id, U64{}),
                                                    required("local", &BodyAnchor::local, V{})});
    return t;
}

template <>
const EnumTable<Anchor>& enum_table<Anchor>() {
    static const EnumTable<Anchor> t{
        {newtype_alternative<Anchor, WorldAnchor>("World", &WorldAnchor::point, V{}),
         struct_alternative<Anchor, BodyAnchor>("Body")},
        [](const Anchor& a) { return a.index(); }};
    return t;
}

template <>
const RecordTable<Spring>& record_table<Spring>() {
    using R = Spring;
    static const auto t = with_id<R>("Spring", {
                                                   required("id", &R::id, U64{}),
                                                   required("label", &R::label, Str{}),
                                                   required("a", &R::a, Enum<Anchor>{}),
                                                   required("b", &R::b, Enum<Anchor>{}),
                                                   required("k", &R::k, F64{}),
                                                   required("rest_length", &R::rest_length, F64{}),
                                                   defaulted("damping", &R::damping, F64{}, 0.0),
                                                   defaulted("tension_only", &R::tension_only, Bool{}, false),
                                                   required("color", &R::color, Colour{}),
                                               });
    return t;
}

template <>
const RecordTable<Rod>& record_table<Rod>() {
    using R = Rod;
    static const auto t = with_id<R>("Rod", {
                                                required("id", &R::id, U64{}),
                                                required("label", &R::label, Str{}),
                                                required("a", &R::a, Enum<Anchor>{}),
                                                required("b", &R::b, Enum<Anchor>{}),
                                                required("length", &R::length, F64{}),
                                                required("color", &R::color, Colour{}),
                                            });
    return t;
}

template <>
const RecordTable<PulleyWaypoint>& record_table<PulleyWaypoint>() {
    using R = PulleyWaypoint;
    static const auto t = without_id<R>(
        "PulleyWaypoint", {required("body_id", &R::body_id, U64{}), required("side", &R::side, F64{})});
    return t;
}

template <>
const RecordTable<Cable>& record_table<Cable>() {
    using R = Cable;
    static const auto t =
        with_id<R>("Cable", {
                                required("id", &R::id, U64{}),
                                required("label", &R::label, Str{}),
                                required("a", &R::a, Enum<Anchor>{}),
                                required("b", &R::b, Enum<Anchor>{}),
                                defaulted("pulleys", &R::pulleys, List<Record<PulleyWaypoint>>{}, {}),
                                required("length", &R::length, F64{}),
                                required("color", &R::color, Colour{}),
                            });
    return t;
}

template <>
const RecordTable<PinJoint>& record_table<PinJoint>() {
    using R = PinJoint;
    static const auto t =
        with_id<R>("PinJoint", {
                                   required("id", &R::id, U64{}),
                                   required("label", &R::label, Str{}),
                                   required("a", &R::a, Enum<Anchor>{}),
                                   required("b", &R::b, Enum<Anchor>{}),
                                   defaulted("motor_enabled", &R::motor_enabled, Bool{}, false),
                                   defaulted("motor_speed", &R::motor_speed, F64{}, 0.0),
                                   defaulted("max_motor_torque", &R::max_motor_torque, F64{}, 0.0),
                               });
    return t;
}

// ---- Belts ----

template <>
const RecordTable<BeltConnector>& record_table<BeltConnector>() {
    using R = BeltConnector;
    static const auto t =
        with_id<R>("BeltConnector", {
                                        required("id", &R::id, U64{}),
                                        required("label", &R::label, Str{}),
                                        defaulted("body_id", &R::body_id, Optional<U64>{}, std::nullopt),
                                        defaulted("local_offset", &R::local_offset, V{}, Vec2{}),
                                        defaulted("pos", &R::pos, V{}, Vec2{}),
                                        required("radius", &R::radius, F64{}),
                                        defaulted("idler_spin", &R::idler_spin, F64{}, 0.0),
                                    });
    return t;
}

template <>
const RecordTable<BeltNode>& record_table<BeltNode>() {
    using R = BeltNode;
    static const auto t = without_id<R>("BeltNode", {required("connector_id", &R::connector_id, U64{}),
                                                     defaulted("side", &R::side, F64{}, 1.0)});
    return t;
}

template <>
const RecordTable<Belt>& record_table<Belt>() {
    using R = Belt;
    static const auto t = with_id<R>("Belt", {
                                                 required("id", &R::id, U64{}),
                                                 required("label", &R::label, Str{}),
                                                 required("nodes", &R::nodes, List<Record<BeltNode>>{}),
                                                 defaulted("max_force", &R::max_force, F64{}, 400.0),
                                                 defaulted("grip", &R::grip, F64{}, 1.0),
                                                 defaulted("rest_length", &R::rest_length, F64{}, 0.0),
                                                 defaulted("color", &R::color, Colour{}, kBeltColor),
                                             });
    return t;
}

// ---- Forces and tanks ----

template <>
const RecordTable<AppliedForce>& record_table<AppliedForce>() {
    using R = AppliedForce;
    static const auto t =
        with_id<R>("AppliedForce", {
                                       required("id", &R::id, U64{}),
                                       required("label", &R::label, Str{}),
                                       required("body_id", &R::body_id, U64{}),
                                       defaulted("local_point", &R::local_point, V{}, Vec2{}),
                                       required("magnitude", &R::magnitude, F64{}),
                                       required("angle_deg", &R::angle_deg, F64{}),
                                       defaulted("local_frame", &R::local_frame, Bool{}, false),
                                       defaulted("enabled", &R::enabled, Bool{}, true),
                                       defaulted("frequency_hz", &R::frequency_hz, F64{}, 0.0),
                                       defaulted("phase_deg", &R::phase_deg, F64{}, 0.0),
                                       required("color", &R::color, Colour{}),
                                   });
    return t;
}

template <>
const RecordTable<FluidZone>& record_table<FluidZone>() {
    using R = FluidZone;
    static const auto t = with_id<R>("FluidZone", {
                                                      required("id", &R::id, U64{}),
                                                      required("label", &R::label, Str{}),
                                                      required("pos", &R::pos, V{}),
                                                      required("width", &R::width, F64{}),
                                                      required("height", &R::height, F64{}),
                                                      required("density", &R::density, F64{}),
                                                      required("drag", &R::drag, F64{}),
                                                      required("color", &R::color, Colour{}),
                                                  });
    return t;
}

// ---- Electric devices ----

template <>
const EnumTable<ElectricDeviceKind>& enum_table<ElectricDeviceKind>() {
    using K = ElectricDeviceKind;
    static const EnumTable<K> t{
        {unit_value("Motor", K::Motor), unit_value("Dynamo", K::Dynamo), unit_value("Light", K::Light),
         unit_value("Pump", K::Pump), unit_value("Electromagnet", K::Electromagnet)},
        [](const K& k) { return static_cast<size_t>(k); }};
    return t;
}

template <>
const RecordTable<ElectricDevice>& record_table<ElectricDevice>() {
    using R = ElectricDevice;
    static const auto t =
        with_id<R>("ElectricDevice",
                   {
                       required("id", &R::id, U64{}),
                       required("label", &R::label, Str{}),
                       required("kind", &R::kind, Enum<ElectricDeviceKind>{}),
                       required("pos", &R::pos, V{}),
                       defaulted("angle", &R::angle, F64{}, 0.0),
                       defaulted("mounted_body", &R::mounted_body, Mounted{}, std::nullopt),
                       defaulted("target_pin_id", &R::target_pin_id, Optional<U64>{}, std::nullopt),
                       defaulted("source_circuit_id", &R::source_circuit_id, Optional<U64>{}, std::nullopt),
                       defaulted("source_port_id", &R::source_port_id, Optional<U64>{}, std::nullopt),
                       defaulted("resistance", &R::resistance, F64{}, 6.0),
                       defaulted("kv", &R::kv, F64{}, 0.8),
                       defaulted("strength", &R::strength, F64{}, 45.0),
                       defaulted("range", &R::range, F64{}, 5.5),
                   });
    return t;
}

// ---- Circuit schematics ----

template <>
const RecordTable<Battery>& record_table<Battery>() {
    static const auto t = part<Battery>(
        "Battery",
        {required("voltage", &Battery::voltage, F64{}), required("r_internal", &Battery::r_internal, F64{}),
         required("capacity_wh", &Battery::capacity_wh, F64{}), required("soc", &Battery::soc, F64{})});
    return t;
}
template <>
const RecordTable<SolarPanel>& record_table<SolarPanel>() {
    static const auto t = part<SolarPanel>(
        "SolarPanel", {required("v_oc", &SolarPanel::v_oc, F64{}), required("i_sc", &SolarPanel::i_sc, F64{}),
                       required("irradiance", &SolarPanel::irradiance, F64{})});
    return t;
}
template <>
const RecordTable<Dynamo>& record_table<Dynamo>() {
    static const auto t = part<Dynamo>("Dynamo", {required("k_emf", &Dynamo::k_emf, F64{}),
                                                  required("r_internal", &Dynamo::r_internal, F64{}),
                                                  required("manual_omega", &Dynamo::manual_omega, F64{})});
    return t;
}
template <>
const RecordTable<Resistor>& record_table<Resistor>() {
    static const auto t = part<Resistor>("Resistor", {required("resistance", &Resistor::resistance, F64{})});
    return t;
}
template <>
const RecordTable<Potentiometer>& record_table<Potentiometer>() {
    static const auto t =
        part<Potentiometer>("Potentiometer", {required("r_total", &Potentiometer::r_total, F64{}),
                                              required("position", &Potentiometer::position, F64{})});
    return t;
}
template <>
const RecordTable<Capacitor>& record_table<Capacitor>() {
    static const auto t =
        part<Capacitor>("Capacitor", {required("capacitance", &Capacitor::capacitance, F64{}),
                                      required("voltage", &Capacitor::voltage, F64{})});
    return t;
}
template <>
const RecordTable<Diode>& record_table<Diode>() {
    static const auto t = part<Diode>("Diode", {required("v_forward", &Diode::v_forward, F64{})});
    return t;
}
template <>
const RecordTable<Switch>& record_table<Switch>() {
    static const auto t = part<Switch>("Switch", {required("closed", &Switch::closed, Bool{})});
    return t;
}
template <>
const RecordTable<Lamp>& record_table<Lamp>() {
    static const auto t = part<Lamp>("Lamp", {required("resistance", &Lamp::resistance, F64{})});
    return t;
}

template <>
const EnumTable<PortInputMode>& enum_table<PortInputMode>() {
    using M = PortInputMode;
    static const EnumTable<M> t{
        {unit_value("Generator", M::Generator), unit_value("LightSensor", M::LightSensor),
         unit_value("SwitchGate", M::SwitchGate)},
        [](const M& m) { return static_cast<size_t>(m); }};
    return t;
}

template <>
const RecordTable<PortInput>& record_table<PortInput>() {
    static const auto t =
        part<PortInput>("PortInput", {required("port_name", &PortInput::port_name, Str{}),
                                      required("mode", &PortInput::mode, Enum<PortInputMode>{}),
                                      required("k_scale", &PortInput::k_scale, F64{})});
    return t;
}
template <>
const RecordTable<PortOutput>& record_table<PortOutput>() {
    static const auto t = part<PortOutput>(
        "PortOutput", {required("port_name", &PortOutput::port_name, Str{}),
                       defaulted("test_load_ohms", &PortOutput::test_load_ohms, F64{}, 0.0)});
    return t;
}

template <>
const EnumTable<ComponentKind>& enum_table<ComponentKind>() {
    using K = ComponentKind;
    static const EnumTable<K> t{
        {struct_alternative<K, Battery>("Battery"), struct_alternative<K, SolarPanel>("SolarPanel"),
         struct_alternative<K, Dynamo>("Dynamo"), struct_alternative<K, Resistor>("Resistor"),
         struct_alternative<K, Potentiometer>("Potentiometer"), struct_alternative<K, Capacitor>("Capacitor"),
         struct_alternative<K, Diode>("Diode"), struct_alternative<K, Switch>("Switch"),
         struct_alternative<K, Lamp>("Lamp"), struct_alternative<K, PortInput>("PortInput"),
         struct_alternative<K, PortOutput>("PortOutput"), unit_alternative<K, Ground>("Ground")},
        [](const K& k) { return k.index(); }};
    return t;
}

template <>
const RecordTable<CircuitComponent>& record_table<CircuitComponent>() {
    using R = CircuitComponent;
    static const auto t =
        with_id<R>("CircuitComponent", {
                                           required("id", &R::id, U64{}),
                                           required("label", &R::label, Str{}),
                                           required("kind", &R::kind, Enum<ComponentKind>{}),
                                           required("gx", &R::gx, I32{}),
                                           required("gy", &R::gy, I32{}),
                                           defaulted("rot", &R::rot, U8{}, uint8_t{0}),
                                       });
    return t;
}

template <>
const RecordTable<CircuitWire>& record_table<CircuitWire>() {
    using R = CircuitWire;
    static const auto t = with_id<R>("CircuitWire", {
                                                        required("id", &R::id, U64{}),
                                                        required("ax", &R::ax, I32{}),
                                                        required("ay", &R::ay, I32{}),
                                                        required("bx", &R::bx, I32{}),
                                                        required("by", &R::by, I32{}),
                                                    });
    return t;
}

template <>
const RecordTable<CircuitSchematic>& record_table<CircuitSchematic>() {
    using R = CircuitSchematic;
    static const auto t = without_id<R>(
        "CircuitSchematic", {
                                required("name", &R::name, Str{}),
                                required("next_id", &R::next_id, U64{}),
                                defaulted("components", &R::components, List<Record<CircuitComponent>>{}, {}),
                                defaulted("wires", &R::wires, List<Record<CircuitWire>>{}, {}),
                            });
    return t;
}

// ---- Circuit boxes ----

template <>
const EnumTable<InLinkSource>& enum_table<InLinkSource>() {
    using S = InLinkSource;
    static const EnumTable<S> t{
        {newtype_alternative<S, InLinkDynamo>("Dynamo", &InLinkDynamo::device_id, U64{}),
         newtype_alternative<S, InLinkBodySpin>("BodySpin", &InLinkBodySpin::body_id, U64{}),
         newtype_alternative<S, InLinkPinSpin>("PinSpin", &InLinkPinSpin::pin_id, U64{}),
         unit_alternative<S, InLinkLightLevel>("LightLevel"),
         newtype_alternative<S, InLinkBodyContact>("BodyContact", &InLinkBodyContact::body_id, U64{})},
        [](const S& s) { return s.index(); }};
    return t;
}

template <>
const RecordTable<CircuitInLink>& record_table<CircuitInLink>() {
    using R = CircuitInLink;
    static const auto t = without_id<R>(
        "CircuitInLink", {required("port_comp_id", &R::port_comp_id, U64{}),
                          optional_member("source", &R::source, Optional<Enum<InLinkSource>>{})});
    return t;
}

template <>
const RecordTable<CircuitModule>& record_table<CircuitModule>() {
    using R = CircuitModule;
    static const auto t = with_id<R>(
        "CircuitModule", {
                             required("id", &R::id, U64{}),
                             required("label", &R::label, Str{}),
                             required("pos", &R::pos, V{}),
                             required("schematic", &R::schematic, Record<CircuitSchematic>{}),
                             defaulted("in_links", &R::in_links, List<Record<CircuitInLink>>{}, {}),
                             defaulted("mounted_body", &R::mounted_body, Mounted{}, std::nullopt),
                         });
    return t;
}

// ---- Scene and envelope ----

template <>
const RecordTable<WorldSettings>& record_table<WorldSettings>() {
    using R = WorldSettings;
    static const auto t =
        without_id<R>("WorldSettings", {
                                           defaulted("gravity", &R::gravity, F64{}, 9.81),
                                           defaulted("air_drag", &R::air_drag, F64{}, 0.0),
                                           defaulted("substeps", &R::substeps, U32{}, 32u),
                                           defaulted("solver_iters", &R::solver_iters, U32{}, 6u),
                                           defaulted("default_density", &R::default_density, F64{}, 2.0),
                                       });
    return t;
}

template <>
const RecordTable<Scene>& record_table<Scene>() {
    using R = Scene;
    static const auto t = without_id<R>(
        "Scene", {
                     required("name", &R::name, Str{}),
                     defaulted("settings", &R::settings, Record<WorldSettings>{}, WorldSettings{}),
                     required("next_id", &R::next_id, U64{}),
                     defaulted("bodies", &R::bodies, List<Record<Body>>{}, {}),
                     defaulted("springs", &R::springs, List<Record<Spring>>{}, {}),
                     defaulted("cables", &R::cables, List<Record<Cable>>{}, {}),
                     defaulted("belt_connectors", &R::belt_connectors, List<Record<BeltConnector>>{}, {}),
                     defaulted("belts", &R::belts, List<Record<Belt>>{}, {}),
                     defaulted("rods", &R::rods, List<Record<Rod>>{}, {}),
                     defaulted("pins", &R::pins, List<Record<PinJoint>>{}, {}),
                     defaulted("forces", &R::forces, List<Record<AppliedForce>>{}, {}),
                     defaulted("fluids", &R::fluids, List<Record<FluidZone>>{}, {}),
                     defaulted("circuits", &R::circuits, List<Record<CircuitModule>>{}, {}),
                     defaulted("electric_devices", &R::electric_devices, List<Record<ElectricDevice>>{}, {}),
                 });
    return t;
}

template <>
const RecordTable<PresetFile>& record_table<PresetFile>() {
    using R = PresetFile;
    static const auto t = [] {
        auto r =
            without_id<R>("PresetFile", {
                                            required("format", &R::format, Str{}),
                                            required("version", &R::version, U32{}),
                                            defaulted("app_version", &R::app_version, Str{}, std::string()),
                                            defaulted("title", &R::title, Str{}, std::string()),
                                            required("scene", &R::scene, Record<Scene>{}),
                                        });
        r.names_itself = false;
        return r;
    }();
    return t;
}

}  // namespace kinora::form
