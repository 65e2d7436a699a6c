/*
 * Builds the tables that steer how scene file records and enumerations are read and written.
 * `listed` walks a record's compile-time field list, and `FormOf` picks the form of each member
 * from its C++ type, going inward through optionals and lists. A macro wraps the result in a
 * `record_table` specialization, while the tables of the enumerations are spelled out by hand, tag
 * by tag. The tables are constant once built. `MountTuple` stands apart, as it handles its JSON
 * directly instead of through a field list.
 */
#include "scene_file/record_tables.h"

#include "model/version.h"
#include "scene_file/scene_file.h"

namespace kinora::form {

// Elements are checked in order, so the first bad one decides the message: `[]` reports length 0,
// and `[7]` reports length 1 only after 7 has been read as the id. When the offset fails,
// `out.body_id` is already set, so `out` must not be used after an error.
Status MountTuple::read(const Json& v, Mount& out) {
    static const char* kText = "a tuple of size 2";
    if (!v.is_array()) return invalid_type(v, kText);
    if (v.size() < 1) return invalid_length(0, kText);
    if (Status s = U64::read(v[0], out.body_id); !s) return s;
    if (v.size() < 2) return invalid_length(1, kText);
    if (Status s = Record<Vec2>::read(v[1], out.offset); !s) return s;
    // Surplus elements are refused last, so `[7, offset, 1]` reports length 3 only when its first
    // two elements are good.
    if (v.size() > 2) return invalid_length(v.size(), "fewer elements in array");
    return ok_status();
}

Status MountTuple::write(PrettyWriter& w, const Mount& m) {
    w.begin_array();
    w.element();
    w.write_u64(m.body_id);
    w.element();
    // The array has no "offset" key; the name only marks the place for an error from inside the
    // vector.
    w.push_field("offset");
    Status s = Record<Vec2>::write(w, m.offset);
    // Popped before the status is checked, so the path is balanced on both ways out. On failure
    // the array stays open, and the text written so far must be dropped.
    w.pop();
    if (!s) return s;
    w.end_array();
    return ok_status();
}

// Builds the same two-element shape as `write`, but with no status to report a failure.
Json MountTuple::value(const Mount& m) {
    return Json::array({Json(m.body_id), Record<Vec2>::value(m.offset)});
}

namespace {

// The form of a member's type in the file: scalars, colours and ids by their type, the enumerations
// externally tagged, optional values null or the inner form, lists as arrays, and records by their
// field lists.
template <class T>
struct FormOf {
    using type = Record<T>;
};
// Matching is by exact type, with no conversions. A member type without a specialization, such as
// `float`, falls back to `Record<T>` and then needs a field list and a record table of its own.
template <>
struct FormOf<double> {
    using type = F64;
};
template <>
struct FormOf<uint64_t> {
    using type = U64;
};
template <>
struct FormOf<uint32_t> {
    using type = U32;
};
template <>
struct FormOf<uint8_t> {
    using type = U8;
};
template <>
struct FormOf<int32_t> {
    using type = I32;
};
template <>
struct FormOf<bool> {
    using type = Bool;
};
template <>
struct FormOf<std::string> {
    using type = Str;
};
template <>
struct FormOf<Color> {
    using type = Colour;
};
template <>
struct FormOf<Mount> {
    using type = MountTuple;
};
// Resolves the inner type first, so `std::optional<Mount>` becomes `Optional<MountTuple>`, and
// optionals and lists can nest in either order.
template <class T>
struct FormOf<std::optional<T>> {
    using type = Optional<typename FormOf<T>::type>;
};
template <class T>
struct FormOf<std::vector<T>> {
    using type = List<typename FormOf<T>::type>;
};
// Passes its `type` on by inheritance. A new enumeration needs such a line below, or `FormOf`
// would treat it as a record.
template <class E>
struct EnumForm {
    using type = Enum<E>;
};
template <>
struct FormOf<BodyShape> : EnumForm<BodyShape> {};
template <>
struct FormOf<Anchor> : EnumForm<Anchor> {};
template <>
struct FormOf<ElectricDeviceKind> : EnumForm<ElectricDeviceKind> {};
template <>
struct FormOf<InLinkSource> : EnumForm<InLinkSource> {};
template <>
struct FormOf<ComponentKind> : EnumForm<ComponentKind> {};
template <>
struct FormOf<PortInputMode> : EnumForm<PortInputMode> {};

// The belt phase couples a belt's wheels in rounds that each visit them all, so a belt costs up to the
// square of its nodes per substep.
struct BeltNodeLimit {
    static constexpr size_t kMax = kMaxBeltNodes;
    // Built from `kMax`, so the message follows when the limit changes.
    static std::string expected() { return "at most " + std::to_string(kMax) + " belt nodes"; }
};
// A full specialization wins over the general one for `std::vector<T>`, so lists of belt nodes
// alone get the bound. It has to stand before `listed` is first used for a record with such a
// list.
template <>
struct FormOf<std::vector<BeltNode>> {
    using type = BoundedList<Record<BeltNode>, BeltNodeLimit>;
};

enum class Role {
    Whole,    // names itself in write errors, by its id when it has one
    Part,     // the content of a struct variant: no array-form text, never named
    Unnamed,  // a value or the envelope, whose writer names nothing
};

// A record's table from its field list: the saved rows, each in the form of its member's type.
template <class R>
RecordTable<R> listed(Role role = Role::Whole) {
    std::vector<Field<R>> rows;
    for_each_field<R>([&](auto at) {
        using At = decltype(at);
        using F = typename FormOf<typename At::Type>::type;
        // Only the pointer is passed on, without a length, so a key has to end in a null
        // character, as string literals do.
        const char* key = At::row.key.data();
        // Chosen at compile time for each row. A row whose `stored` is none of the three kinds
        // adds nothing to the table, so the file form leaves that member out.
        if constexpr (At::row.stored == Stored::Required) {
            rows.push_back(required<At::member, F>(key));
        } else if constexpr (At::row.stored == Stored::Defaulted) {
            rows.push_back(defaulted<At::member, F>(key));
        } else if constexpr (At::row.stored == Stored::Nullable) {
            rows.push_back(optional_member<At::member, F>(key));
        }
    });
    std::string name(RecordFields<R>::list.type_name);
    // The length text starts empty and the id function null. A `Part` returns with both as they
    // are, even if its type has an `id` member.
    RecordTable<R> t{name, "", std::move(rows), nullptr, role == Role::Whole};
    if (role == Role::Part) return t;
    // Counts `t.fields` because `rows` has been moved from. `PresetFile` has five stored rows,
    // which gives "struct PresetFile with 5 elements".
    t.length_text = "struct " + name + " with " + std::to_string(t.fields.size()) + " elements";
    // Compiled in only for records with an `id` member; for the others the function stays null,
    // and a caller has to allow for that.
    if constexpr (requires(const R& r) { r.id; }) t.id = [](const R& r) -> uint64_t { return r.id; };
    return t;
}

}  // namespace

// The table is a function-local static: it is built once, on the first call, even when threads
// race for it, and the reference stays valid until static objects are destroyed. With no role
// given, `listed` uses its default, `Role::Whole`.
#define KINORA_LISTED_TABLE(R, ...)                             \
    template <>                                                 \
    const RecordTable<R>& record_table<R>() {                   \
        static const RecordTable<R> t = listed<R>(__VA_ARGS__); \
        return t;                                               \
    }

// ---- Plane vector and shapes ----

KINORA_LISTED_TABLE(Vec2, Role::Unnamed)

KINORA_LISTED_TABLE(BoxShape, Role::Part)
KINORA_LISTED_TABLE(CircleShape, Role::Part)
KINORA_LISTED_TABLE(RampShape, Role::Part)
KINORA_LISTED_TABLE(PulleyShape, Role::Part)
KINORA_LISTED_TABLE(PolygonShape, Role::Part)
KINORA_LISTED_TABLE(CogwheelShape, Role::Part)
KINORA_LISTED_TABLE(WheelShape, Role::Part)

template <>
const EnumTable<BodyShape>& enum_table<BodyShape>() {
    // `index()` is the position of the held alternative in the variant, so the rows have to keep
    // the order of the variant's types. Reordering one without the other would pair shapes with
    // the wrong tags.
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

KINORA_LISTED_TABLE(Body)

// ---- Anchors and links ----

KINORA_LISTED_TABLE(BodyAnchor, Role::Part)

template <>
const EnumTable<Anchor>& enum_table<Anchor>() {
    // A world anchor's point is the tag's content itself, with no "point" member around it, while
    // a body anchor's content is a record.
    static const EnumTable<Anchor> t{{newtype_alternative<Anchor, &WorldAnchor::point, Record<Vec2>>("World"),
                                      struct_alternative<Anchor, BodyAnchor>("Body")},
                                     [](const Anchor& a) { return a.index(); }};
    return t;
}

KINORA_LISTED_TABLE(Spring)

KINORA_LISTED_TABLE(Rod)

KINORA_LISTED_TABLE(PulleyWaypoint)

KINORA_LISTED_TABLE(Cable)

KINORA_LISTED_TABLE(PinJoint)

// ---- Belts ----

KINORA_LISTED_TABLE(BeltConnector)

KINORA_LISTED_TABLE(BeltNode)

KINORA_LISTED_TABLE(Belt)

// ---- Forces and tanks ----

KINORA_LISTED_TABLE(AppliedForce)

KINORA_LISTED_TABLE(FluidZone)

// ---- Electric devices ----

template <>
const EnumTable<ElectricDeviceKind>& enum_table<ElectricDeviceKind>() {
    using K = ElectricDeviceKind;
    // The enumerator's own value serves as the index, so the rows must follow the enumerators,
    // counted from 0 without gaps.
    static const EnumTable<K> t{
        {unit_value<K::Motor>("Motor"), unit_value<K::Dynamo>("Dynamo"), unit_value<K::Light>("Light"),
         unit_value<K::Pump>("Pump"), unit_value<K::Electromagnet>("Electromagnet")},
        [](const K& k) { return static_cast<size_t>(k); }};
    return t;
}

KINORA_LISTED_TABLE(ElectricDevice)

// ---- Circuit schematics ----

KINORA_LISTED_TABLE(Battery, Role::Part)
KINORA_LISTED_TABLE(SolarPanel, Role::Part)
KINORA_LISTED_TABLE(Dynamo, Role::Part)
KINORA_LISTED_TABLE(Resistor, Role::Part)
KINORA_LISTED_TABLE(Potentiometer, Role::Part)
KINORA_LISTED_TABLE(Capacitor, Role::Part)
KINORA_LISTED_TABLE(Diode, Role::Part)
KINORA_LISTED_TABLE(Switch, Role::Part)
KINORA_LISTED_TABLE(Lamp, Role::Part)

template <>
const EnumTable<PortInputMode>& enum_table<PortInputMode>() {
    using M = PortInputMode;
    static const EnumTable<M> t{
        {unit_value<M::Generator>("Generator"), unit_value<M::LightSensor>("LightSensor"),
         unit_value<M::SwitchGate>("SwitchGate")},
        [](const M& m) { return static_cast<size_t>(m); }};
    return t;
}

KINORA_LISTED_TABLE(PortInput, Role::Part)
KINORA_LISTED_TABLE(PortOutput, Role::Part)

template <>
const EnumTable<ComponentKind>& enum_table<ComponentKind>() {
    using K = ComponentKind;
    // `Ground` has no content and so no record table; each other alternative needs one, listed
    // with `Role::Part`.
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

KINORA_LISTED_TABLE(CircuitComponent)

KINORA_LISTED_TABLE(CircuitWire)

KINORA_LISTED_TABLE(CircuitSchematic)

// ---- Circuit boxes ----

template <>
const EnumTable<InLinkSource>& enum_table<InLinkSource>() {
    using S = InLinkSource;
    // Four of the sources hold a single id, which is written straight under the tag: a dynamo link
    // to device 4 is `{"Dynamo": 4}`. The light level carries nothing.
    static const EnumTable<S> t{{newtype_alternative<S, &InLinkDynamo::device_id, U64>("Dynamo"),
                                 newtype_alternative<S, &InLinkBodySpin::body_id, U64>("BodySpin"),
                                 newtype_alternative<S, &InLinkPinSpin::pin_id, U64>("PinSpin"),
                                 unit_alternative<S, InLinkLightLevel>("LightLevel"),
                                 newtype_alternative<S, &InLinkBodyContact::body_id, U64>("BodyContact")},
                                [](const S& s) { return s.index(); }};
    return t;
}

KINORA_LISTED_TABLE(CircuitInLink)

KINORA_LISTED_TABLE(CircuitModule)

// ---- Scene and envelope ----

KINORA_LISTED_TABLE(WorldSettings)

KINORA_LISTED_TABLE(Scene)

KINORA_LISTED_TABLE(PresetFile, Role::Unnamed)

}  // namespace kinora::form
