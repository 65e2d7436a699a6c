#include "scene_file/record_tables.h"

#include "model/version.h"
#include "scene_file/scene_file.h"

namespace kinora::form {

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

template <class R>
RecordTable<R> part(std::string name, std::vector<Field<R>> fields) {
    RecordTable<R> t{std::move(name), "", std::move(fields), nullptr, false};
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
    return {std::move(name), length, std::move(fields), nullptr, true};
}

}  // namespace

// ---- Plane vector and shapes ----

template <>
const RecordTable<Vec2>& record_table<Vec2>() {
    static const auto t = [] {
        auto r = without_id<Vec2>("Vec2", {required<&Vec2::x, F64>("x"), required<&Vec2::y, F64>("y")});
        r.names_itself = false;
        return r;
    }();
    return t;
}

template <>
const RecordTable<BoxShape>& record_table<BoxShape>() {
    static const auto t = part<BoxShape>(
        "Box", {required<&BoxShape::width, F64>("width"), required<&BoxShape::height, F64>("height")});
    return t;
}
template <>
const RecordTable<CircleShape>& record_table<CircleShape>() {
    static const auto t = part<CircleShape>("Circle", {required<&CircleShape::radius, F64>("radius")});
    return t;
}
template <>
const RecordTable<RampShape>& record_table<RampShape>() {
    static const auto t = part<RampShape>(
        "Ramp", {required<&RampShape::base, F64>("base"), required<&RampShape::height, F64>("height"),
                 required<&RampShape::flip, Bool>("flip")});
    return t;
}
template <>
const RecordTable<PulleyShape>& record_table<PulleyShape>() {
    static const auto t = part<PulleyShape>("Pulley", {required<&PulleyShape::radius, F64>("radius")});
    return t;
}
template <>
const RecordTable<PolygonShape>& record_table<PolygonShape>() {
    static const auto t =
        part<PolygonShape>("Polygon", {required<&PolygonShape::vertices, List<V>>("vertices")});
    return t;
}
template <>
const RecordTable<CogwheelShape>& record_table<CogwheelShape>() {
    static const auto t =
        part<CogwheelShape>("Cogwheel", {required<&CogwheelShape::radius, F64>("radius"),
                                         required<&CogwheelShape::teeth, U32>("teeth"),
                                         required<&CogwheelShape::tooth_depth, F64>("tooth_depth")});
    return t;
}
template <>
const RecordTable<WheelShape>& record_table<WheelShape>() {
    static const auto t = part<WheelShape>(
        "Wheel", {required<&WheelShape::radius, F64>("radius"), required<&WheelShape::grip, F64>("grip")});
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
                                                 required<&R::id, U64>("id"),
                                                 required<&R::label, Str>("label"),
                                                 required<&R::shape, Enum<BodyShape>>("shape"),
                                                 required<&R::pos, V>("pos"),
                                                 defaulted<&R::angle, F64>("angle"),
                                                 defaulted<&R::vel, V>("vel"),
                                                 defaulted<&R::omega, F64>("omega"),
                                                 required<&R::mass, F64>("mass"),
                                                 defaulted<&R::is_static, Bool>("is_static"),
                                                 defaulted<&R::lock_rotation, Bool>("lock_rotation"),
                                                 defaulted<&R::lock_density, Bool>("lock_density"),
                                                 defaulted<&R::mu_s, F64>("mu_s"),
                                                 defaulted<&R::mu_k, F64>("mu_k"),
                                                 defaulted<&R::restitution, F64>("restitution"),
                                                 defaulted<&R::collidable, Bool>("collidable"),
                                                 required<&R::color, Colour>("color"),
                                             });
    return t;
}

// ---- Anchors and links ----

template <>
const RecordTable<BodyAnchor>& record_table<BodyAnchor>() {
    static const auto t = part<BodyAnchor>(
        "Body", {required<&BodyAnchor::body_id, U64>("body_id"), required<&BodyAnchor::local, V>("local")});
    return t;
}

template <>
const EnumTable<Anchor>& enum_table<Anchor>() {
    static const EnumTable<Anchor> t{{newtype_alternative<Anchor, &WorldAnchor::point, V>("World"),
                                      struct_alternative<Anchor, BodyAnchor>("Body")},
                                     [](const Anchor& a) { return a.index(); }};
    return t;
}

template <>
const RecordTable<Spring>& record_table<Spring>() {
    using R = Spring;
    static const auto t = with_id<R>("Spring", {
                                                   required<&R::id, U64>("id"),
                                                   required<&R::label, Str>("label"),
                                                   required<&R::a, Enum<Anchor>>("a"),
                                                   required<&R::b, Enum<Anchor>>("b"),
                                                   required<&R::k, F64>("k"),
                                                   required<&R::rest_length, F64>("rest_length"),
                                                   defaulted<&R::damping, F64>("damping"),
                                                   defaulted<&R::tension_only, Bool>("tension_only"),
                                                   required<&R::color, Colour>("color"),
                                               });
    return t;
}

template <>
const RecordTable<Rod>& record_table<Rod>() {
    using R = Rod;
    static const auto t = with_id<R>("Rod", {
                                                required<&R::id, U64>("id"),
                                                required<&R::label, Str>("label"),
                                                required<&R::a, Enum<Anchor>>("a"),
                                                required<&R::b, Enum<Anchor>>("b"),
                                                required<&R::length, F64>("length"),
                                                required<&R::color, Colour>("color"),
                                            });
    return t;
}

template <>
const RecordTable<PulleyWaypoint>& record_table<PulleyWaypoint>() {
    using R = PulleyWaypoint;
    static const auto t = without_id<R>(
        "PulleyWaypoint", {required<&R::body_id, U64>("body_id"), required<&R::side, F64>("side")});
    return t;
}

template <>
const RecordTable<Cable>& record_table<Cable>() {
    using R = Cable;
    static const auto t =
        with_id<R>("Cable", {
                                required<&R::id, U64>("id"),
                                required<&R::label, Str>("label"),
                                required<&R::a, Enum<Anchor>>("a"),
                                required<&R::b, Enum<Anchor>>("b"),
                                defaulted<&R::pulleys, List<Record<PulleyWaypoint>>>("pulleys"),
                                required<&R::length, F64>("length"),
                                required<&R::color, Colour>("color"),
                            });
    return t;
}

template <>
const RecordTable<PinJoint>& record_table<PinJoint>() {
    using R = PinJoint;
    static const auto t = with_id<R>("PinJoint", {
                                                     required<&R::id, U64>("id"),
                                                     required<&R::label, Str>("label"),
                                                     required<&R::a, Enum<Anchor>>("a"),
                                                     required<&R::b, Enum<Anchor>>("b"),
                                                     defaulted<&R::motor_enabled, Bool>("motor_enabled"),
                                                     defaulted<&R::motor_speed, F64>("motor_speed"),
                                                     defaulted<&R::max_motor_torque, F64>("max_motor_torque"),
                                                 });
    return t;
}

// ---- Belts ----

template <>
const RecordTable<BeltConnector>& record_table<BeltConnector>() {
    using R = BeltConnector;
    static const auto t = with_id<R>("BeltConnector", {
                                                          required<&R::id, U64>("id"),
                                                          required<&R::label, Str>("label"),
                                                          defaulted<&R::body_id, Optional<U64>>("body_id"),
                                                          defaulted<&R::local_offset, V>("local_offset"),
                                                          defaulted<&R::pos, V>("pos"),
                                                          required<&R::radius, F64>("radius"),
                                                          defaulted<&R::idler_spin, F64>("idler_spin"),
                                                      });
    return t;
}

template <>
const RecordTable<BeltNode>& record_table<BeltNode>() {
    using R = BeltNode;
    static const auto t = without_id<R>(
        "BeltNode", {required<&R::connector_id, U64>("connector_id"), defaulted<&R::side, F64>("side")});
    return t;
}

// The belt phase couples a belt's wheels in rounds that each visit them all, so a belt costs up to the
// square of its nodes per substep.
struct BeltNodeLimit {
    static constexpr size_t kMax = kMaxBeltNodes;
    static std::string expected() { return "at most " + std::to_string(kMax) + " belt nodes"; }
};

template <>
const RecordTable<Belt>& record_table<Belt>() {
    using R = Belt;
    static const auto t =
        with_id<R>("Belt", {
                               required<&R::id, U64>("id"),
                               required<&R::label, Str>("label"),
                               required<&R::nodes, BoundedList<Record<BeltNode>, BeltNodeLimit>>("nodes"),
                               defaulted<&R::max_force, F64>("max_force"),
                               defaulted<&R::grip, F64>("grip"),
                               defaulted<&R::rest_length, F64>("rest_length"),
                               defaulted<&R::color, Colour>("color"),
                           });
    return t;
}

// ---- Forces and tanks ----

template <>
const RecordTable<AppliedForce>& record_table<AppliedForce>() {
    using R = AppliedForce;
    static const auto t = with_id<R>("AppliedForce", {
                                                         required<&R::id, U64>("id"),
                                                         required<&R::label, Str>("label"),
                                                         required<&R::body_id, U64>("body_id"),
                                                         defaulted<&R::local_point, V>("local_point"),
                                                         required<&R::magnitude, F64>("magnitude"),
                                                         required<&R::angle_deg, F64>("angle_deg"),
                                                         defaulted<&R::local_frame, Bool>("local_frame"),
                                                         defaulted<&R::enabled, Bool>("enabled"),
                                                         defaulted<&R::frequency_hz, F64>("frequency_hz"),
                                                         defaulted<&R::phase_deg, F64>("phase_deg"),
                                                         required<&R::color, Colour>("color"),
                                                     });
    return t;
}

template <>
const RecordTable<FluidZone>& record_table<FluidZone>() {
    using R = FluidZone;
    static const auto t = with_id<R>("FluidZone", {
                                                      required<&R::id, U64>("id"),
                                                      required<&R::label, Str>("label"),
                                                      required<&R::pos, V>("pos"),
                                                      required<&R::width, F64>("width"),
                                                      required<&R::height, F64>("height"),
                                                      required<&R::density, F64>("density"),
                                                      required<&R::drag, F64>("drag"),
                                                      required<&R::color, Colour>("color"),
                                                  });
    return t;
}

// ---- Electric devices ----

template <>
const EnumTable<ElectricDeviceKind>& enum_table<ElectricDeviceKind>() {
    using K = ElectricDeviceKind;
    static const EnumTable<K> t{
        {unit_value<K::Motor>("Motor"), unit_value<K::Dynamo>("Dynamo"), unit_value<K::Light>("Light"),
         unit_value<K::Pump>("Pump"), unit_value<K::Electromagnet>("Electromagnet")},
        [](const K& k) { return static_cast<size_t>(k); }};
    return t;
}

template <>
const RecordTable<ElectricDevice>& record_table<ElectricDevice>() {
    using R = ElectricDevice;
    static const auto t =
        with_id<R>("ElectricDevice", {
                                         required<&R::id, U64>("id"),
                                         required<&R::label, Str>("label"),
                                         required<&R::kind, Enum<ElectricDeviceKind>>("kind"),
                                         required<&R::pos, V>("pos"),
                                         defaulted<&R::angle, F64>("angle"),
                                         defaulted<&R::mounted_body, Mounted>("mounted_body"),
                                         defaulted<&R::target_pin_id, Optional<U64>>("target_pin_id"),
                                         defaulted<&R::source_circuit_id, Optional<U64>>("source_circuit_id"),
                                         defaulted<&R::source_port_id, Optional<U64>>("source_port_id"),
                                         defaulted<&R::resistance, F64>("resistance"),
                                         defaulted<&R::kv, F64>("kv"),
                                         defaulted<&R::strength, F64>("strength"),
                                         defaulted<&R::range, F64>("range"),
                                     });
    return t;
}

// ---- Circuit schematics ----

template <>
const RecordTable<Battery>& record_table<Battery>() {
    static const auto t = part<Battery>(
        "Battery",
        {required<&Battery::voltage, F64>("voltage"), required<&Battery::r_internal, F64>("r_internal"),
         required<&Battery::capacity_wh, F64>("capacity_wh"), required<&Battery::soc, F64>("soc")});
    return t;
}
template <>
const RecordTable<SolarPanel>& record_table<SolarPanel>() {
    static const auto t = part<SolarPanel>(
        "SolarPanel", {required<&SolarPanel::v_oc, F64>("v_oc"), required<&SolarPanel::i_sc, F64>("i_sc"),
                       required<&SolarPanel::irradiance, F64>("irradiance")});
    return t;
}
template <>
const RecordTable<Dynamo>& record_table<Dynamo>() {
    static const auto t = part<Dynamo>(
        "Dynamo", {required<&Dynamo::k_emf, F64>("k_emf"), required<&Dynamo::r_internal, F64>("r_internal"),
                   required<&Dynamo::manual_omega, F64>("manual_omega")});
    return t;
}
template <>
const RecordTable<Resistor>& record_table<Resistor>() {
    static const auto t = part<Resistor>("Resistor", {required<&Resistor::resistance, F64>("resistance")});
    return t;
}
template <>
const RecordTable<Potentiometer>& record_table<Potentiometer>() {
    static const auto t =
        part<Potentiometer>("Potentiometer", {required<&Potentiometer::r_total, F64>("r_total"),
                                              required<&Potentiometer::position, F64>("position")});
    return t;
}
template <>
const RecordTable<Capacitor>& record_table<Capacitor>() {
    static const auto t = part<Capacitor>("Capacitor", {required<&Capacitor::capacitance, F64>("capacitance"),
                                                        required<&Capacitor::voltage, F64>("voltage")});
    return t;
}
template <>
const RecordTable<Diode>& record_table<Diode>() {
    static const auto t = part<Diode>("Diode", {required<&Diode::v_forward, F64>("v_forward")});
    return t;
}
template <>
const RecordTable<Switch>& record_table<Switch>() {
    static const auto t = part<Switch>("Switch", {required<&Switch::closed, Bool>("closed")});
    return t;
}
template <>
const RecordTable<Lamp>& record_table<Lamp>() {
    static const auto t = part<Lamp>("Lamp", {required<&Lamp::resistance, F64>("resistance")});
    return t;
}

template <>
const EnumTable<PortInputMode>& enum_table<PortInputMode>() {
    using M = PortInputMode;
    static const EnumTable<M> t{
        {unit_value<M::Generator>("Generator"), unit_value<M::LightSensor>("LightSensor"),
         unit_value<M::SwitchGate>("SwitchGate")},
        [](const M& m) { return static_cast<size_t>(m); }};
    return t;
}

template <>
const RecordTable<PortInput>& record_table<PortInput>() {
    static const auto t =
        part<PortInput>("PortInput", {required<&PortInput::port_name, Str>("port_name"),
                                      required<&PortInput::mode, Enum<PortInputMode>>("mode"),
                                      required<&PortInput::k_scale, F64>("k_scale")});
    return t;
}
template <>
const RecordTable<PortOutput>& record_table<PortOutput>() {
    static const auto t =
        part<PortOutput>("PortOutput", {required<&PortOutput::port_name, Str>("port_name"),
                                        defaulted<&PortOutput::test_load_ohms, F64>("test_load_ohms")});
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
    static const auto t = with_id<R>("CircuitComponent", {
                                                             required<&R::id, U64>("id"),
                                                             required<&R::label, Str>("label"),
                                                             required<&R::kind, Enum<ComponentKind>>("kind"),
                                                             required<&R::gx, I32>("gx"),
                                                             required<&R::gy, I32>("gy"),
                                                             defaulted<&R::rot, U8>("rot"),
                                                         });
    return t;
}

template <>
const RecordTable<CircuitWire>& record_table<CircuitWire>() {
    using R = CircuitWire;
    static const auto t = with_id<R>("CircuitWire", {
                                                        required<&R::id, U64>("id"),
                                                        required<&R::ax, I32>("ax"),
                                                        required<&R::ay, I32>("ay"),
                                                        required<&R::bx, I32>("bx"),
                                                        required<&R::by, I32>("by"),
                                                    });
    return t;
}

template <>
const RecordTable<CircuitSchematic>& record_table<CircuitSchematic>() {
    using R = CircuitSchematic;
    static const auto t = without_id<R>(
        "CircuitSchematic", {
                                required<&R::name, Str>("name"),
                                required<&R::next_id, U64>("next_id"),
                                defaulted<&R::components, List<Record<CircuitComponent>>>("components"),
                                defaulted<&R::wires, List<Record<CircuitWire>>>("wires"),
                            });
    return t;
}

// ---- Circuit boxes ----

template <>
const EnumTable<InLinkSource>& enum_table<InLinkSource>() {
    using S = InLinkSource;
    static const EnumTable<S> t{{newtype_alternative<S, &InLinkDynamo::device_id, U64>("Dynamo"),
                                 newtype_alternative<S, &InLinkBodySpin::body_id, U64>("BodySpin"),
                                 newtype_alternative<S, &InLinkPinSpin::pin_id, U64>("PinSpin"),
                                 unit_alternative<S, InLinkLightLevel>("LightLevel"),
                                 newtype_alternative<S, &InLinkBodyContact::body_id, U64>("BodyContact")},
                                [](const S& s) { return s.index(); }};
    return t;
}

template <>
const RecordTable<CircuitInLink>& record_table<CircuitInLink>() {
    using R = CircuitInLink;
    static const auto t =
        without_id<R>("CircuitInLink", {required<&R::port_comp_id, U64>("port_comp_id"),
                                        optional_member<&R::source, Optional<Enum<InLinkSource>>>("source")});
    return t;
}

template <>
const RecordTable<CircuitModule>& record_table<CircuitModule>() {
    using R = CircuitModule;
    static const auto t =
        with_id<R>("CircuitModule", {
                                        required<&R::id, U64>("id"),
                                        required<&R::label, Str>("label"),
                                        required<&R::pos, V>("pos"),
                                        required<&R::schematic, Record<CircuitSchematic>>("schematic"),
                                        defaulted<&R::in_links, List<Record<CircuitInLink>>>("in_links"),
                                        defaulted<&R::mounted_body, Mounted>("mounted_body"),
                                    });
    return t;
}

// ---- Scene and envelope ----

template <>
const RecordTable<WorldSettings>& record_table<WorldSettings>() {
    using R = WorldSettings;
    static const auto t =
        without_id<R>("WorldSettings", {
                                           defaulted<&R::gravity, F64>("gravity"),
                                           defaulted<&R::air_drag, F64>("air_drag"),
                                           defaulted<&R::substeps, U32>("substeps"),
                                           defaulted<&R::solver_iters, U32>("solver_iters"),
                                           defaulted<&R::default_density, F64>("default_density"),
                                       });
    return t;
}

template <>
const RecordTable<Scene>& record_table<Scene>() {
    using R = Scene;
    static const auto t = without_id<R>(
        "Scene", {
                     required<&R::name, Str>("name"),
                     defaulted<&R::settings, Record<WorldSettings>>("settings"),
                     required<&R::next_id, U64>("next_id"),
                     defaulted<&R::bodies, List<Record<Body>>>("bodies"),
                     defaulted<&R::springs, List<Record<Spring>>>("springs"),
                     defaulted<&R::cables, List<Record<Cable>>>("cables"),
                     defaulted<&R::belt_connectors, List<Record<BeltConnector>>>("belt_connectors"),
                     defaulted<&R::belts, List<Record<Belt>>>("belts"),
                     defaulted<&R::rods, List<Record<Rod>>>("rods"),
                     defaulted<&R::pins, List<Record<PinJoint>>>("pins"),
                     defaulted<&R::forces, List<Record<AppliedForce>>>("forces"),
                     defaulted<&R::fluids, List<Record<FluidZone>>>("fluids"),
                     defaulted<&R::circuits, List<Record<CircuitModule>>>("circuits"),
                     defaulted<&R::electric_devices, List<Record<ElectricDevice>>>("electric_devices"),
                 });
    return t;
}

template <>
const RecordTable<PresetFile>& record_table<PresetFile>() {
    using R = PresetFile;
    static const auto t = [] {
        auto r = without_id<R>("PresetFile", {
                                                 required<&R::format, Str>("format"),
                                                 required<&R::version, U32>("version"),
                                                 defaulted<&R::app_version, Str>("app_version"),
                                                 defaulted<&R::title, Str>("title"),
                                                 required<&R::scene, Record<Scene>>("scene"),
                                             });
        r.names_itself = false;
        return r;
    }();
    return t;
}

}  // namespace kinora::form
