/*
 * Drives JSON text through the parser and the scene reader, then checks either the exact error
 * message or the records that come out. Small builders wrap one fragment under test in an
 * otherwise valid scene, so the failure a row expects comes from that fragment. Most tests run a
 * table of refused inputs first and then read accepted text, comparing fields against hand-built
 * records. Read together, the tables fix the reader's rules: objects or positional arrays for
 * structs, which members may be absent, how enum variants are written, and which failure is
 * reported first.
 */
#include "scene_file/record_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "scene_file/scene_file.h"
#include "scene_file/scene_json.h"

namespace kinora {
namespace {

// Runs both stages in order, parse and then read, and hands back the reader's own Result
// unchanged. The parsed value is dereferenced only after the check, since a failed parse has no
// value to read.
Result<Scene> read_text(const std::string& text) {
    auto v = parse_json_text(text);
    // The prefix keeps the two stages apart: no expected message in the tables starts with it, so
    // a typing slip in a row's JSON shows up as a mismatch instead of passing for a reader error.
    if (!v) return make_error("syntax: " + v.error());
    return read_scene_value(*v);
}

// Turns success into the marker "<read>" so that a single string comparison covers both outcomes.
// A row that should fail but reads successfully then shows "<read>" against its expected message,
// and a row can also expect "<read>" itself.
std::string error_of(const std::string& text) {
    auto r = read_text(text);
    return r.ok() ? "<read>" : r.error();
}

// A scene whose one list holds one element.
std::string with(const char* list, const std::string& element) {
    // The name and next_id are valid, so an error must come from the list. For example,
    // with("pins", "5") gives {"name": "A", "next_id": 1, "pins": [5]}. The element text is pasted
    // in unchanged, so several elements joined by commas work too.
    return std::string("{\"name\": \"A\", \"next_id\": 1, \"") + list + "\": [" + element + "]}";
}

// An open fragment: the caller supplies the opening brace, the shape value and the closing brace.
// Members may follow the shape, and one that repeats a name given here takes its place, which is
// how rows override id or color. With "id": -3 appended, the reader sees -3 and not 1.
const std::string kBody = R"("id": 1, "label": "b", "pos": [0, 0], "mass": 1, "color": [1, 2, 3], "shape": )";
// Stops inside the components list, so the caller must close both the list and the schematic with
// "]}" after its component text.
const std::string kComponentHead = R"({"name": "S", "next_id": 1, "components": [)";
std::string circuit_with(const std::string& schematic) {
    // The schematic text lands last in a circuit that is otherwise complete. The brace added here
    // closes the circuit; the list and the scene are closed by with().
    return with("circuits", R"({"id": 1, "label": "c", "pos": [0, 0], "schematic": )" + schematic + "}");
}
std::string component(const std::string& kind) {
    // Three closers are needed after the kind: one for the component, one for the components list
    // and one for the schematic. The rot member is left out, which is accepted because it has a
    // default.
    return circuit_with(kComponentHead + R"({"id": 1, "label": "x", "gx": 0, "gy": 0, "kind": )" + kind +
                        "}]}");
}
// A valid second anchor, so that in pin_with_a the anchor named a is the one thing that can fail.
const std::string kAnchorB = R"("b": {"World": [0, 0]})";
std::string pin_with_a(const std::string& a) {
    return with("pins", R"({"id": 1, "label": "p", )" + kAnchorB + R"(, "a": )" + a + "}");
}

// A struct may be written as an object or as an array in field order. Null does not stand for a
// default: settings given as null is refused, while settings left out is filled in.
TEST(RecordReading, ScenesAndSettings) {
    // For a short array, the length in the message is the position of the first absent element
    // that has no default, not the array's size. ["A"] has one element, but settings at position 1
    // has a default, so the failure comes at next_id and reads "invalid length 2". An array that
    // is too long reports its real size, as with the 15 elements against 14 fields.
    const struct {
        std::string text;
        // Numbers fail in two ways. An integer outside the target's range is an "invalid value",
        // such as -1 for u64 or 4294967296, one past the u32 maximum. A number written as a float
        // is an "invalid type" for an integer field even when it is whole, as 3.0 is.
        const char* message;
    } cases[] = {
        {"[]", "invalid length 0, expected struct Scene with 14 elements"},
        {"{}", "missing field `name`"},
        {R"({"name": "A"})", "missing field `next_id`"},
        {R"(["A"])", "invalid length 2, expected struct Scene with 14 elements"},
        {R"(["A", null, 3])", "invalid type: null, expected struct WorldSettings"},
        {R"(["A", {}, 1, [], [], [], [], [], [], [], [], [], [], [], 5])",
         "invalid length 15, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected struct Scene"},
        {"\"scene\"", "invalid type: string \"scene\", expected struct Scene"},
        {"2.5", "invalid type: floating point `2.5`, expected struct Scene"},
        {R"({"name": 5, "next_id": 1, "bodies": 7})", "invalid type: integer `7`, expected a sequence"},
        {R"({"name": 5, "next_id": 1})", "invalid type: integer `5`, expected a string"},
        {R"({"name": "A", "next_id": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"name": "A", "next_id": 3.0})", "invalid type: floating point `3.0`, expected u64"},
        {R"({"name": "A", "next_id": 1e20})", "invalid type: floating point `1e+20`, expected u64"},
        {R"({"name": "A", "next_id": 1, "settings": {"substeps": 4294967296}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"name": "A", "next_id": 1, "settings": null})",
         "invalid type: null, expected struct WorldSettings"},
        {R"({"name": "A", "next_id": 1, "settings": [1, 2, 3, 4, 5, 6]})",
         "invalid length 6, expected fewer elements in array"},
        {R"({"name": "A", "next_id": 1, "settings": {"gravity": null}})", "invalid type: null, expected f64"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each failing row, and the
    // streamed text tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;

    // The unknown member "comment" must be skipped, and gravity is written as an integer although
    // the field is a float.
    auto a = read_text(R"({"name": "A", "next_id": 1, "comment": "x", "settings": {"gravity": 10}})");
    // ASSERT ends the test here on failure, before the Result is dereferenced below; a failed one
    // holds an error and no scene.
    ASSERT_TRUE(a.ok()) << a.error();
    // Name and gravity are the only members set, so the comparison also checks that whatever the
    // text leaves out matches a default-constructed Scene.
    Scene expected;
    expected.name = "A";
    expected.settings.gravity = 10.0;
    EXPECT_EQ(*a, expected);
    // The shortest array that reads as a scene. Settings has a default, but a position cannot be
    // skipped in the middle of an array, so an empty object holds its place ahead of next_id; the
    // eleven lists after it may be absent.
    auto b = read_text(R"(["A", {}, 3])");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->next_id, 3u);
    EXPECT_EQ(b->settings, WorldSettings{});
    auto c = read_text(R"(["A", [3.7, 0.1], 3])");
    ASSERT_TRUE(c.ok());
    // Two elements fill the first two settings and the remaining three, 32, 6 and 2.0, come from
    // the defaults. The parentheses around the braces are needed because the macro would otherwise
    // split its arguments at the commas inside them.
    EXPECT_EQ(c->settings, (WorldSettings{3.7, 0.1, 32, 6, 2.0}));
}

// A shape is an enum whose variants carry named members, so it must be an object with exactly one
// key. A bare name such as "Box" is refused, as is an array in place of the members, even though
// plain structs accept arrays.
TEST(RecordReading, BodiesAndShapes) {
    // The three short body arrays show how defaults move the reported length. With ten elements,
    // positions 10 to 14 have defaults and color at 15 does not, giving 15. With five, positions 5
    // and 6 are filled and mass at 7 is missing, giving 7. With two, shape at position 2 is
    // required at once, giving 2.
    const struct {
        // Members that are present are read before absent ones are looked for. The row with
        // "shape": "Box" has no mass either, yet its error is about the shape. When several
        // required members are absent, the first in field order is named, so {"mass": 1} complains
        // about id.
        std::string text;
        // Strings are quoted back in escaped form. The JSON text "\"1\\" holds three characters, a
        // quote, a 1 and a backslash, and the message must show the quote and the backslash
        // escaped again inside its own quotes.
        const char* message;
    } cases[] = {
        {with("bodies", "5"), "invalid type: integer `5`, expected struct Body"},
        {with("bodies", R"({"id": 1, "label": "b", "pos": [0, 0], "color": [1, 2, 3], "shape": "Box"})"),
         "invalid type: unit variant, expected struct variant"},
        {with(
             "bodies",
             R"({"id": 1, "label": "b", "shape": {"Circle": {"radius": 1}}, "pos": [0, 0], "color": [1,2,3]})"),
         "missing field `mass`"},
        {with("bodies", R"({"mass": 1})"), "missing field `id`"},
        {with("bodies", "[1, \"b\", {\"Circle\": {\"radius\": 1}}, [0, 0], 0, [0, 0], 0, 1, false, false]"),
         "invalid length 15, expected struct Body with 16 elements"},
        {with("bodies", "[1, \"b\", {\"Circle\": {\"radius\": 1}}, [0, 0], 0]"),
         "invalid length 7, expected struct Body with 16 elements"},
        {with("bodies", "[1, \"b\"]"), "invalid length 2, expected struct Body with 16 elements"},
        {with("bodies",
              "[1, \"b\", {\"Circle\": {\"radius\": 1}}, [0, 0], 0, [0, 0], 0, 1, false, false, false, "
              "0, 0, 0, true, [1, 2, 3], 9]"),
         "invalid length 17, expected fewer elements in array"},
        {with("bodies", "{" + kBody + R"({"Circle": {"radius": 1}}, "id": -3})"),
         "invalid value: integer `-3`, expected u64"},
        {with("bodies", "{" + kBody + "7}"), "invalid type: integer `7`, expected string or map"},
        {with("bodies", "{" + kBody + "{}}"), "invalid value: map, expected map with a single key"},
        {with("bodies", "{" + kBody + R"({"Box": {"width": 1, "height": 1}, "Circle": {"radius": 1}}})"),
         "invalid value: map, expected map with a single key"},
        {with("bodies", "{" + kBody + R"({"box": {"width": 1}}})"),
         "unknown variant `box`, expected one of `Box`, `Circle`, `Ramp`, `Pulley`, `Polygon`, `Cogwheel`, "
         "`Wheel`"},
        {with("bodies", "{" + kBody + R"({"Box": [1.0, 2.0]}})"),
         "invalid type: sequence, expected struct variant"},
        {with("bodies", "{" + kBody + R"({"Box": {"width": 1}}})"), "missing field `height`"},
        {with("bodies", "{" + kBody + R"({"Ramp": {"flip": false}}})"), "missing field `base`"},
        {with("bodies", "{" + kBody + R"({"Cogwheel": {"radius": 1, "teeth": -4, "tooth_depth": 0}}})"),
         "invalid value: integer `-4`, expected u32"},
        {with("bodies", "{" + kBody + R"({"Cogwheel": {"radius": 1, "teeth": 12.0, "tooth_depth": 0}}})"),
         "invalid type: floating point `12.0`, expected u32"},
        {with("bodies", "{" + kBody + R"({"Polygon": {"vertices": {}}}})"),
         "invalid type: map, expected a sequence"},
        {with("bodies", "{" + kBody + R"({"Polygon": {"vertices": [[0, 0], [1]]}}})"),
         "invalid length 1, expected struct Vec2 with 2 elements"},
        {with("bodies", "{" + kBody + R"({"Polygon": {"vertices": [[0, 0, 0]]}}})"),
         "invalid length 3, expected fewer elements in array"},
        {with("bodies", "{" + kBody + R"({"Polygon": {"vertices": [true]}}})"),
         "invalid type: boolean `true`, expected struct Vec2"},
        {with("bodies", "{" + kBody + R"({"Circle": {"radius": 1}}, "collidable": null})"),
         "invalid type: null, expected a boolean"},
        {with("bodies", "{" + kBody + R"({"Circle": {"radius": 1}}, "color": [0, 0, 256]})"),
         "invalid value: integer `256`, expected u8"},
        {with("bodies", "{" + kBody + R"({"Circle": {"radius": 1}}, "color": [0, 0]})"),
         "invalid length 2, expected an array of length 3"},
        {with("bodies", "{" + kBody + R"({"Circle": {"radius": 1}}, "color": [0, 0, 0, 0]})"),
         "invalid length 4, expected fewer elements in array"},
        {with("bodies", "{" + kBody + R"({"Circle": {"radius": 1}}, "color": "red"})"),
         "invalid type: string \"red\", expected an array of length 3"},
        {with("bodies", "{" + kBody + R"({"Circle": {"radius": "\"1\\"}}})"),
         "invalid type: string \"\\\"1\\\\\", expected f64"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;

    // Defaults fill absent members only; integers read as floats; unknown members are skipped.
    auto r = read_text(
        with("bodies", "{" + kBody + R"({"Circle": {"radius": 0.5, "color": 3}}, "pulley_spin": 4})"));
    ASSERT_TRUE(r.ok()) << r.error();
    // Members not set here stay at the defaults of Body, so the equality below checks the reader's
    // fill-in values against the struct's own.
    Body expected;
    expected.id = 1;
    expected.label = "b";
    expected.shape = CircleShape{0.5};
    expected.mass = 1.0;
    expected.color = {1, 2, 3};
    ASSERT_EQ(r->bodies.size(), 1u);
    EXPECT_EQ(r->bodies[0], expected);
    // An absent collidable means true. The array body further down passes false explicitly to show
    // that the default does not override a given value.
    EXPECT_TRUE(r->bodies[0].collidable);
    auto poly =
        read_text(with("bodies", "{" + kBody + R"({"Polygon": {"vertices": [[0, 0], {"y": 1, "x": 2}]}}})"));
    ASSERT_TRUE(poly.ok());
    // The two vertices use different forms, an array and an object. The object lists y before x,
    // so getting {2, 1} shows that its members are matched by name and not by their order in the
    // text.
    EXPECT_EQ(std::get<PolygonShape>(poly->bodies[0].shape).vertices, (std::vector<Vec2>{{0, 0}, {2, 1}}));
    // A full array of 16 elements, with collidable at position 14 and color at 15. The raw string
    // runs over a line break, which JSON treats as plain whitespace between elements.
    auto arr =
        read_text(with("bodies", R"([1, "b", {"Wheel": {"radius": 1, "grip": 5}}, [0, 0], 0, [0, 0], 0, 2,
        false, false, false, 0, 0, 0, false, [1, 2, 3]])"));
    ASSERT_TRUE(arr.ok()) << arr.error();
    // The wheel is wrapped in BodyShape because std::variant compares only with another variant of
    // the same type, not with a bare alternative.
    EXPECT_EQ(arr->bodies[0].shape, BodyShape(WheelShape{1.0, 5.0}));
    EXPECT_FALSE(arr->bodies[0].collidable);
}

// The two anchor variants carry their data differently. World takes a position directly, as an
// array or as an object with x and y, while Body takes an object with body_id and local and
// refuses an array.
TEST(RecordReading, LinksAndAnchors) {
    // The lengths follow the rule for absent elements again. A spring array of seven elements
    // reports 8, because position 7 has a default and color at 8 has not. A cable of four reports
    // 5, because the pulley list at position 4 may be absent but the length after it may not.
    const struct {
        std::string text;
        // The wording depends on how many variants exist: with two the message says "expected
        // `World` or `Body`", while the longer enums elsewhere say "expected one of" and list
        // them.
        const char* message;
    } cases[] = {
        {pin_with_a("\"World\""), "invalid type: unit variant, expected newtype variant"},
        {pin_with_a("\"Body\""), "invalid type: unit variant, expected struct variant"},
        {pin_with_a(R"({"Body": [1, [0, 0]]})"), "invalid type: sequence, expected struct variant"},
        {pin_with_a(R"({"Fixed": [0, 0]})"), "unknown variant `Fixed`, expected `World` or `Body`"},
        {pin_with_a(R"({"Body": {"local": [0, 0]}})"), "missing field `body_id`"},
        {pin_with_a(R"({"Body": {"body_id": 1}})"), "missing field `local`"},
        {pin_with_a(R"({"World": {"x": 1}})"), "missing field `y`"},
        {with("springs", "false"), "invalid type: boolean `false`, expected struct Spring"},
        {with("springs", R"({"id": 1, "label": "s", "a": {"World": [0, 0]}, "b": {"World": [0, 0]},
            "rest_length": 1, "color": [0, 0, 0]})"),
         "missing field `k`"},
        {with("springs", R"({"id": 1, "label": "s", "a": {"World": [0, 0]}, "b": {"World": [0, 0]}, "k": 1,
            "rest_length": 1, "damping": null, "color": [0, 0, 0]})"),
         "invalid type: null, expected f64"},
        {with("springs", R"([1, "s", {"World": [0, 0]}, {"World": [0, 0]}, 1, 1, 0])"),
         "invalid length 8, expected struct Spring with 9 elements"},
        {with("cables", R"([1, "c", {"World": [0, 0]}, {"World": [0, 0]}])"),
         "invalid length 5, expected struct Cable with 7 elements"},
        {with("cables",
              R"({"id": 1, "label": "c", "a": {"World": [0, 0]}, "b": {"World": [0, 0]}, "length": 1,
            "color": [0, 0, 0], "pulleys": [{"body_id": 3}]})"),
         "missing field `side`"},
        {with("cables",
              R"({"id": 1, "label": "c", "a": {"World": [0, 0]}, "b": {"World": [0, 0]}, "length": 1,
            "color": [0, 0, 0], "pulleys": [[3]]})"),
         "invalid length 1, expected struct PulleyWaypoint with 2 elements"},
        {with("rods", R"([1, "r", {"World": [0, 0]}, {"World": [0, 0]}, 1])"),
         "invalid length 5, expected struct Rod with 6 elements"},
        {with("pins", R"([1, "p", {"World": [0, 0]}])"),
         "invalid length 3, expected struct PinJoint with 7 elements"},
        {with("pins", R"([1, "p", {"World": [0, 0]}, {"World": [0, 0]}, true, 1, 2, 3])"),
         "invalid length 8, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;

    // Mixes both struct forms inside the same lists, so each element must be recognised on its
    // own. The second pin's color of 9 passes as an unknown member; a record that does have a
    // color would refuse it, since it wants an array of three.
    auto r = read_text(R"({"name": "A", "next_id": 1,
        "springs": [{"id": 1, "label": "s", "a": {"World": [1, 2]}, "b": {"Body": {"body_id": 4, "local": [0, 0.25]}},
                     "k": 10, "rest_length": 1, "color": [0, 0, 0]}],
        "cables": [{"id": 2, "label": "c", "a": {"World": [0, 0]}, "b": {"World": [0, 0]}, "length": 3,
                    "color": [0, 0, 0]},
                   [3, "c", {"World": [0, 0]}, {"World": [0, 0]}, [[5, 2.5]], 3, [0, 0, 0]]],
        "pins": [[4, "p", {"World": [0, 0]}, {"Body": {"body_id": 7, "local": [0.5, 0]}}], {"id": 5, "label": "q",
                  "a": {"World": [0, 0]}, "b": {"World": [0, 0]}, "color": 9}]})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->springs[0].a, Anchor(WorldAnchor{{1.0, 2.0}}));
    // Body 4 with the local point (0, 0.25) comes from the object form of the variant, while the
    // point inside it is in array form.
    EXPECT_EQ(r->springs[0].b, Anchor(BodyAnchor{4, {0.0, 0.25}}));
    // Damping is absent from the text here and becomes 0, whereas the table above shows that an
    // explicit null for it is an error.
    EXPECT_EQ(r->springs[0].damping, 0.0);
    EXPECT_FALSE(r->springs[0].tension_only);
    EXPECT_TRUE(r->cables[0].pulleys.empty());
    // The size is asserted before indexing, so a wrongly read list ends the test instead of
    // reading past its end.
    ASSERT_EQ(r->cables[1].pulleys.size(), 1u);
    EXPECT_EQ(r->cables[1].pulleys[0].side, 2.5);
    EXPECT_TRUE(r->cables[1].pulleys[0].enabled);  // in-memory wrap state starts engaged
    // The first pin is an array of four elements, so the motor members come from the defaults:
    // off, with no torque.
    EXPECT_FALSE(r->pins[0].motor_enabled);
    EXPECT_EQ(r->pins[0].max_motor_torque, 0.0);
    EXPECT_EQ(r->pins.size(), 2u);
}

// Whether null is accepted depends on the field. A belt connector's body_id is optional, so null
// passes there and the row fails later on its radius, while a force's body_id is required and null
// is refused as a non-integer.
TEST(RecordReading, BeltsForcesTanksAndDevices) {
    // A connector array of two elements and one of five both report length 5: positions 2 to 4
    // have defaults, so radius at position 5 is the first element that cannot be filled in either.
    const struct {
        std::string text;
        // Device kinds carry no data. They may be written as a bare name or as an object whose
        // single value is null, and another value, such as the 5 in {"Motor": 5}, gives "expected
        // unit". Names are case-sensitive, so "motor" is an unknown variant.
        const char* message;
    } cases[] = {
        {with("belt_connectors", R"({"id": 1, "label": "c"})"), "missing field `radius`"},
        {with("belt_connectors", R"({"id": 1, "label": "c", "radius": 1, "body_id": -1})"),
         "invalid value: integer `-1`, expected u64"},
        {with("belt_connectors", R"([1, "c", null, [0, 0], [0, 0]])"),
         "invalid length 5, expected struct BeltConnector with 7 elements"},
        {with("belt_connectors", R"([1, "c"])"),
         "invalid length 5, expected struct BeltConnector with 7 elements"},
        {with("belt_connectors", R"([1, "c", null, [0, 0], [0, 0], 1, 0, 0])"),
         "invalid length 8, expected fewer elements in array"},
        {with("belt_connectors", "[]"), "invalid length 0, expected struct BeltConnector with 7 elements"},
        {with("belts", R"({"id": 1, "label": "b"})"), "missing field `nodes`"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": 3})"),
         "invalid type: integer `3`, expected a sequence"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": [{}]})"), "missing field `connector_id`"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": [[]]})"),
         "invalid length 0, expected struct BeltNode with 2 elements"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": ["x"]})"),
         "invalid type: string \"x\", expected struct BeltNode"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": [{"connector_id": 2.0}]})"),
         "invalid type: floating point `2.0`, expected u64"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": [], "grip": null})"),
         "invalid type: null, expected f64"},
        {with("belts", R"([1, "b"])"), "invalid length 2, expected struct Belt with 7 elements"},
        {with("forces", R"({"id": 1, "label": "f", "magnitude": 1, "angle_deg": 0, "color": [0, 0, 0]})"),
         "missing field `body_id`"},
        {with("forces", R"({"id": 1, "label": "f", "body_id": null})"), "invalid type: null, expected u64"},
        {with("forces", R"({"id": 1, "label": "f", "body_id": 1, "enabled": 1})"),
         "invalid type: integer `1`, expected a boolean"},
        {with("forces",
              R"({"id": 1, "label": "f", "body_id": 1, "magnitude": 1, "angle_deg": 0, "color": [0, 0, 0],
            "enabled": null})"),
         "invalid type: null, expected a boolean"},
        {with("forces", R"([1, "f", 2, [0, 0], 1, 0, false, true, 0, 0])"),
         "invalid length 10, expected struct AppliedForce with 11 elements"},
        {with("forces", R"([1, "f", 2])"), "invalid length 4, expected struct AppliedForce with 11 elements"},
        {with("forces", R"([1, "f", 2, [0, 0], 1, 0, false, true, 0, 0, [0, 0, 0], 1])"),
         "invalid length 12, expected fewer elements in array"},
        {R"({"name": "A", "next_id": 1, "forces": {}})", "invalid type: map, expected a sequence"},
        {with("fluids", R"({"id": 1, "label": "t", "pos": [0, 0], "width": 1, "height": 1, "density": 1,
            "color": [0, 0, 0]})"),
         "missing field `drag`"},
        {with("fluids", R"({"label": "t", "width": 1})"), "missing field `id`"},
        {with("fluids", R"([1, "t", [0, 0], 1, 1, 1, 1])"),
         "invalid length 7, expected struct FluidZone with 8 elements"},
        {with("fluids", "null"), "invalid type: null, expected struct FluidZone"},
        {with("electric_devices", "1.5"),
         "invalid type: floating point `1.5`, expected struct ElectricDevice"},
        {with("electric_devices", R"({"id": 1, "label": "d", "pos": [0, 0]})"), "missing field `kind`"},
        {with("electric_devices", R"([1, "d", "Motor"])"),
         "invalid length 3, expected struct ElectricDevice with 13 elements"},
        {with("electric_devices",
              R"([1, "d", "Motor", [0, 0], 0, null, null, null, null, 6, 0.8, 45, 5.5, 0])"),
         "invalid length 14, expected fewer elements in array"},
        {with("electric_devices", R"({"id": 1, "label": "d", "pos": [0, 0], "kind": "motor"})"),
         "unknown variant `motor`, expected one of `Motor`, `Dynamo`, `Light`, `Pump`, `Electromagnet`"},
        {with("electric_devices", R"({"id": 1, "label": "d", "pos": [0, 0], "kind": [1]})"),
         "invalid type: sequence, expected string or map"},
        {with("electric_devices", R"({"id": 1, "label": "d", "pos": [0, 0], "kind": {"Motor": 5}})"),
         "invalid type: integer `5`, expected unit"},
        {with("electric_devices",
              R"({"id": 1, "label": "d", "pos": [0, 0], "kind": {"Motor": null, "Pump": null}})"),
         "invalid value: map, expected map with a single key"},
        {with("electric_devices",
              R"({"id": 1, "label": "d", "pos": [0, 0], "kind": "Pump", "target_pin_id": -1})"),
         "invalid value: integer `-1`, expected u64"},
        {with("electric_devices", R"({"id": 1, "label": "d", "pos": [0, 0], "kind": "Pump", "range": null})"),
         "invalid type: null, expected f64"},
        {with("electric_devices",
              R"({"id": 1, "label": "d", "pos": [0, 0], "kind": "Pump", "mounted_body": [1]})"),
         "invalid length 1, expected a tuple of size 2"},
        {with("electric_devices",
              R"({"id": 1, "label": "d", "pos": [0, 0], "kind": "Pump", "mounted_body": [1, [0, 0], 3]})"),
         "invalid length 3, expected fewer elements in array"},
        {with("electric_devices",
              R"({"id": 1, "label": "d", "pos": [0, 0], "kind": "Pump", "mounted_body": 1})"),
         "invalid type: integer `1`, expected a tuple of size 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;

    // Covers the short forms that must succeed: a connector with only id, label and radius, belt
    // nodes given by connector id alone, and a device array of four elements that stops after its
    // position.
    auto r = read_text(R"({"name": "A", "next_id": 1,
        "belt_connectors": [{"id": 1, "label": "c", "radius": 0.5}, [2, "d", 7, [1, 0], [0, 0], 0.2]],
        "belts": [{"id": 3, "label": "b", "nodes": [{"connector_id": 5}, [6], [7, -2.5]]}],
        "forces": [{"id": 4, "label": "f", "body_id": 1, "magnitude": 3, "angle_deg": 90, "color": [0, 0, 0]}],
        "electric_devices": [[5, "d", "Light", [1, 2]], {"id": 6, "label": "e", "pos": [0, 0],
            "kind": {"Light": null}, "mounted_body": [3, {"x": 1, "y": 2}], "source_circuit_id": 9}]})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->belt_connectors[0], (BeltConnector{1, "c", std::nullopt, {}, {}, 0.5, 0.0}));
    EXPECT_EQ(r->belt_connectors[1], (BeltConnector{2, "d", 7, {1, 0}, {}, 0.2, 0.0}));
    // The nodes for 5 and 6 give no second value and get 1.0, while the -2.5 on node 7 is kept,
    // sign included. What follows the node list is absent from the text and comes from the
    // defaults. The braces fill eight members although the file form has seven elements, so Belt
    // holds more in memory than it reads from an array.
    EXPECT_EQ(r->belts[0],
              (Belt{3, "b", {{5, 1.0}, {6, 1.0}, {7, -2.5}}, 400.0, 1.0, 0.0, {46, 52, 64}, 0.0}));
    EXPECT_EQ(r->forces[0], (AppliedForce{4, "f", 1, {}, 3.0, 90.0, false, true, 0.0, 0.0, {0, 0, 0}}));
    // Built field by field, so the members left alone keep their defaults and must equal what the
    // reader fills in for positions 4 and up.
    ElectricDevice d;
    d.id = 5;
    d.label = "d";
    d.kind = ElectricDeviceKind::Light;
    d.pos = {1, 2};
    EXPECT_EQ(r->electric_devices[0], d);
    // The second device writes its kind as {"Light": null}, which must give the same value as the
    // bare name used by the first.
    EXPECT_EQ(r->electric_devices[1].kind, ElectricDeviceKind::Light);
    // A mount is a pair of body id and position, not a struct with names: the outer value has to
    // be an array of two, though the position inside it may be an object.
    EXPECT_EQ(r->electric_devices[1].mounted_body, (Mount{3, {1, 2}}));
    EXPECT_EQ(r->electric_devices[1].source_circuit_id, 9u);
    // An optional id that is left out stays empty, even when its companion source_circuit_id is
    // given.
    EXPECT_FALSE(r->electric_devices[1].source_port_id.has_value());
}

// A belt's node list is refused past the limit, before its nodes are read, in either form of the belt.
TEST(RecordReading, BeltNodeLimit) {
    // Builds a list whose first element is chosen by the caller and whose others are [1], [2] and
    // so on. For example, nodes(3, "[0]") gives [[0], [1], [2]]. The count must be at least 1,
    // because the first element is written regardless.
    const auto nodes = [](size_t count, const std::string& first) {
        std::string text = "[" + first;
        for (size_t k = 1; k < count; ++k) text += ", [" + std::to_string(k) + "]";
        return text + "]";
    };
    // The message gives the actual count, so the row with 5000 nodes needs its own text.
    const std::string over = "invalid length 101, expected at most 100 belt nodes";
    // Placing a bad node first reveals the order of checks. With 101 nodes the length error wins
    // over the bad node, and with exactly 100, which is allowed, the node's own type error
    // appears.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {with("belts", R"({"id": 1, "label": "b", "nodes": )" + nodes(100, "[0]") + "}"), "<read>"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": )" + nodes(101, "[0]") + "}"), over},
        {with("belts", R"([1, "b", )" + nodes(101, "[0]") + "]"), over},
        {with("belts", R"({"id": 1, "label": "b", "nodes": )" + nodes(101, R"("x")") + "}"), over},
        {with("belts", R"({"id": 1, "label": "b", "nodes": )" + nodes(100, R"("x")") + "}"),
         "invalid type: string \"x\", expected struct BeltNode"},
        {with("belts", R"({"id": 1, "label": "b", "nodes": )" + nodes(5000, "[0]") + "}"),
         "invalid length 5000, expected at most 100 belt nodes"},
    };
    // The text is cut to 80 characters because a failing row would otherwise print thousands of
    // nodes.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text.substr(0, 80);
    // The messages above spell out 100, so this ties them to the constant: changing the limit
    // means changing the rows as well.
    EXPECT_EQ(kMaxBeltNodes, 100u);
}

// Nesting goes deepest here, from scene to circuit, schematic, component and kind. The messages
// name the innermost type that failed and give no path to it.
TEST(RecordReading, CircuitsAndSchematics) {
    // Grid coordinates are i32 and rot is u8, and the rows sit one step outside each range:
    // 2147483648 and -2147483649 for wires, 256 and -1 for rot. An in-link array needs both
    // elements, so [9] is refused with length 1 even though the object form may leave the source
    // out.
    const struct {
        std::string text;
        // Variants differ in what they carry, and the message says which kind was wanted. Battery
        // needs an object of members, so null fails; Ground needs nothing, so {} fails; BodySpin
        // needs an id, so its bare name fails as a unit variant where a newtype one is expected.
        const char* message;
    } cases[] = {
        {with("circuits", R"({"id": 1, "label": "c", "pos": [0, 0]})"), "missing field `schematic`"},
        {with("circuits", R"([1, "c", [0, 0]])"),
         "invalid length 3, expected struct CircuitModule with 6 elements"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [], null, 0])"),
         "invalid length 7, expected fewer elements in array"},
        {circuit_with(R"({"next_id": 1})"), "missing field `name`"},
        {circuit_with(R"({"name": "s"})"), "missing field `next_id`"},
        {circuit_with(R"("s")"), "invalid type: string \"s\", expected struct CircuitSchematic"},
        {circuit_with(R"(["s"])"), "invalid length 1, expected struct CircuitSchematic with 4 elements"},
        {circuit_with(R"({"name": "s", "next_id": -3})"), "invalid value: integer `-3`, expected u64"},
        {circuit_with(R"({"name": "s", "next_id": 1, "wires": {}})"),
         "invalid type: map, expected a sequence"},
        {circuit_with(R"({"name": "s", "next_id": 1, "wires": [{"id": 1, "ay": 0, "bx": 0, "by": 0}]})"),
         "missing field `ax`"},
        {circuit_with(R"({"name": "s", "next_id": 1, "wires": [[1, 0, 0, 0, 0, 0]]})"),
         "invalid length 6, expected fewer elements in array"},
        {circuit_with(R"({"name": "s", "next_id": 1, "wires": [[1, 0, 0, 2147483648, 0]]})"),
         "invalid value: integer `2147483648`, expected i32"},
        {circuit_with(R"({"name": "s", "next_id": 1, "wires": [[1, 0, 0, -2147483649, 0]]})"),
         "invalid value: integer `-2147483649`, expected i32"},
        {circuit_with(R"({"name": "s", "next_id": 1, "wires": [3]})"),
         "invalid type: integer `3`, expected struct CircuitWire"},
        {circuit_with(kComponentHead + "3]}"), "invalid type: integer `3`, expected struct CircuitComponent"},
        {circuit_with(kComponentHead + R"([1, "x", "Ground"]]})"),
         "invalid length 3, expected struct CircuitComponent with 6 elements"},
        {circuit_with(kComponentHead + R"({"label": "x"}]})"), "missing field `id`"},
        {circuit_with(kComponentHead +
                      R"({"id": 1, "label": "x", "kind": "Ground", "gx": 0, "gy": 0, "rot": 256}]})"),
         "invalid value: integer `256`, expected u8"},
        {circuit_with(kComponentHead +
                      R"({"id": 1, "label": "x", "kind": "Ground", "gx": 0, "gy": 0, "rot": -1}]})"),
         "invalid value: integer `-1`, expected u8"},
        {component("\"Lamp\""), "invalid type: unit variant, expected struct variant"},
        {component("\"PortOutput\""), "invalid type: unit variant, expected struct variant"},
        {component("\"resistor\""),
         "unknown variant `resistor`, expected one of `Battery`, `SolarPanel`, `Dynamo`, `Resistor`, "
         "`Potentiometer`, `Capacitor`, `Diode`, `Switch`, `Lamp`, `PortInput`, `PortOutput`, `Ground`"},
        {component(R"({"Lamp": {"resistance": 1}, "Diode": {"v_forward": 1}})"),
         "invalid value: map, expected map with a single key"},
        {component("3"), "invalid type: integer `3`, expected string or map"},
        {component(R"({"Battery": {"r_internal": 1, "capacity_wh": 1, "soc": 1}})"),
         "missing field `voltage`"},
        {component(R"({"Battery": [12.0, 0.2, 10.0, 1.0]})"),
         "invalid type: sequence, expected struct variant"},
        {component(R"({"Battery": null})"), "invalid type: null, expected struct variant"},
        {component(R"({"Switch": {"closed": 1}})"), "invalid type: integer `1`, expected a boolean"},
        {component(R"({"Ground": {}})"), "invalid type: map, expected unit"},
        {component(R"({"PortInput": {"port_name": "IN", "mode": "Solar", "k_scale": 1}})"),
         "unknown variant `Solar`, expected one of `Generator`, `LightSensor`, `SwitchGate`"},
        {component(R"({"PortInput": {"port_name": "IN", "mode": {"Generator": 1}, "k_scale": 1}})"),
         "invalid type: integer `1`, expected unit"},
        {component(R"({"PortInput": {"port_name": 5, "mode": "Generator", "k_scale": 1}})"),
         "invalid type: integer `5`, expected a string"},
        {with("circuits",
              R"({"id": 1, "label": "c", "pos": [0, 0], "schematic": ["s", 1], "in_links": [{}]})"),
         "missing field `port_comp_id`"},
        {with("circuits", R"({"id": 1, "label": "c", "pos": [0, 0], "schematic": ["s", 1], "in_links": {}})"),
         "invalid type: map, expected a sequence"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9]]])"),
         "invalid length 1, expected struct CircuitInLink with 2 elements"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[]]])"),
         "invalid length 0, expected struct CircuitInLink with 2 elements"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, null, 1]]])"),
         "invalid length 3, expected fewer elements in array"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [true]])"),
         "invalid type: boolean `true`, expected struct CircuitInLink"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, "BodySpin"]]])"),
         "invalid type: unit variant, expected newtype variant"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, {"LightLevel": 5}]]])"),
         "invalid type: integer `5`, expected unit"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, {"Dynamo": -1}]]])"),
         "invalid value: integer `-1`, expected u64"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, {"PinSpin": 2.5}]]])"),
         "invalid type: floating point `2.5`, expected u64"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, "Sun"]]])"),
         "unknown variant `Sun`, expected one of `Dynamo`, `BodySpin`, `PinSpin`, `LightLevel`, "
         "`BodyContact`"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, 4]]])"),
         "invalid type: integer `4`, expected string or map"},
        {with("circuits", R"([1, "c", [0, 0], ["s", 1], [[9, {"Dynamo": 1, "PinSpin": 2}]]])"),
         "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;

    // Accepts the edge values next to those refused above: the lowest and highest i32 as grid
    // coordinates, and an empty label. Unknown members inside the resistor and on the second
    // component are skipped.
    auto r = read_text(with("circuits", R"([1, "c", [0, 0], {"name": "Custom Circuit", "next_id": 1,
        "components": [[5, "", {"Resistor": {"resistance": 47, "v_forward": 1}}, 1, 1],
                       {"id": 6, "label": "g", "kind": {"Ground": null}, "gx": -2147483648, "gy": 2147483647, "rot": 7,
                        "voltage": 3},
                       {"id": 7, "label": "o", "kind": {"PortOutput": {"port_name": "OUT"}}, "gx": 0, "gy": 0}]},
        [{"port_comp_id": 9}, [9, null], [3, {"LightLevel": null}], [4, {"BodyContact": 2}]]])"));
    ASSERT_TRUE(r.ok()) << r.error();
    // Refers into the scene held by r, so it is usable only as long as r is alive and its circuit
    // list is not changed.
    const CircuitModule& m = r->circuits[0];
    EXPECT_EQ(m.schematic.components[0], (CircuitComponent{5, "", Resistor{47.0}, 1, 1, 0}));
    // The literal 2147483648 does not fit a 32-bit int and so has a wider type, but its negation
    // is a constant that fits, which is why the braces accept it without a narrowing error. The
    // rot of 7 is stored as given, not reduced.
    EXPECT_EQ(m.schematic.components[1], (CircuitComponent{6, "g", Ground{}, -2147483648, 2147483647, 7}));
    // PortOutput was given only its port name, so its second member falls back to 0.0.
    EXPECT_EQ(m.schematic.components[2].kind, ComponentKind(PortOutput{"OUT", 0.0}));
    EXPECT_TRUE(m.schematic.wires.empty());
    ASSERT_EQ(m.in_links.size(), 4u);
    // An absent source and an explicit null both leave the link without one; the first two links
    // show one form each.
    EXPECT_FALSE(m.in_links[0].source.has_value());
    EXPECT_FALSE(m.in_links[1].source.has_value());
    // LightLevel is written with a null payload and BodyContact with a body id, and each must
    // select its own alternative of the source variant.
    EXPECT_EQ(m.in_links[2].source, InLinkSource(InLinkLightLevel{}));
    EXPECT_EQ(m.in_links[3].source, InLinkSource(InLinkBodyContact{2}));
    // The circuit array stops after its links, so the sixth element, the mount, stays empty.
    EXPECT_FALSE(m.mounted_body.has_value());
}

// The first failure in member order (sorted names) is the one reported.
TEST(RecordReading, FirstFailureInSortedMemberOrder) {
    // Sorted by name, bodies comes before next_id, so the bad body is reported although the bad
    // next_id stands earlier in the text.
    EXPECT_EQ(error_of(R"({"name": "A", "next_id": "x", "bodies": [3]})"),
              "invalid type: integer `3`, expected struct Body");
    // In the same way color sorts before label. The spring also lacks its id, anchors and other
    // required members, but absent members are not reported while a present one fails to read.
    EXPECT_EQ(error_of(with("springs", R"({"label": 1, "color": "x"})")),
              "invalid type: string \"x\", expected an array of length 3");
    // A failure deep inside the third body reads exactly like one in the first.
    const std::string good = "{" + kBody + R"({"Circle": {"radius": 1}}})";
    const std::string bad = "{" + kBody + R"({"Circle": {"radius": null}}})";
    // Comparing the two errors with each other, not with a fixed text, checks that no element
    // index or other position slips into the message.
    EXPECT_EQ(error_of(with("bodies", good + "," + good + "," + bad)), error_of(with("bodies", bad)));
}

}  // namespace
}  // namespace kinora
