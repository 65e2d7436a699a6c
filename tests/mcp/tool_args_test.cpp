/*
 * Runs the readers that turn a tool's JSON arguments into typed values or error texts. Most tests
 * are tables: args parses a row's text, the reader runs on it, and outcome flattens the result
 * into one string that is compared whole, so the wording of an error is pinned as firmly as a
 * value. Required readers refuse a wrong type, while optional ones treat it as not given. The body
 * and anchor tests look things up in the same small list from cart_bodies.
 */
#include "mcp/tool_args.h"

#include <gtest/gtest.h>

#include <limits>

namespace kinora {
namespace {

// The parse result is dereferenced unchecked, so a row must hold valid JSON; malformed text is not
// a case these tables can express.
Json args(const char* text) { return *parse_json_text(text); }

// "ok:<value>" or "err:<message>" so that every case of a reader reads as one row.
template <typename T, typename Show>
std::string outcome(const Result<T>& r, Show show) {
    // The show function runs only on success, so it never has to cope with a failed result.
    return r ? "ok:" + show(r.value()) : "err:" + r.error();
}

// An absent argument prints as a word, which keeps it apart from a given 0, printed as a number.
std::string show_number(const std::optional<double>& v) { return v ? format_json_float(*v) : "none"; }

// A missing key, a null and arguments that are not an object all read as not given, whereas a
// present value of the wrong type is an error.
TEST(GetNumberArg, PresenceTypesAndFiniteness) {
    // The integer 3 comes back as the double 3.0. The last two rows pass an array and a bare
    // string: neither has a member `x`, so the answer is none rather than an error.
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "ok:none"},
        {R"({"x":null})", "ok:none"},
        {R"({"x":3})", "ok:3.0"},
        {R"({"x":-2.5})", "ok:-2.5"},
        {R"({"x":1e300})", "ok:1e+300"},
        {R"({"x":"3"})", "err:`x` must be a finite number"},
        {R"({"x":true})", "err:`x` must be a finite number"},
        {R"({"x":[1]})", "err:`x` must be a finite number"},
        {R"({"x":{}})", "err:`x` must be a finite number"},
        {R"([1,2])", "ok:none"},
        {R"("x")", "ok:none"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(outcome(get_number_arg(args(text), "x"), show_number), expected) << text;
    }
    // Values that no JSON text holds but a value tree built elsewhere can.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Json j = Json::object();
        j["x"] = bad;
        // NaN and infinity are numbers by type, so they get past the type check and fail a later
        // one, which has its own shorter message.
        EXPECT_EQ(outcome(get_number_arg(j, "x"), show_number), "err:`x` must be finite");
    }
}

// Both readers are for required arguments: missing, null and wrongly typed values share one
// message, so a caller cannot tell these cases apart from the text.
TEST(GetIntegerAndStringArg, OnlyTheirOwnType) {
    const auto show_u64 = [](uint64_t v) { return std::to_string(v); };
    // 18446744073709551615 is 2^64 − 1, the largest uint64_t, and must survive digit for digit,
    // which a detour through double would not allow. 3.0 and 1e2 are whole in value but written as
    // floating-point numbers, so they are refused.
    const std::pair<const char*, const char*> integers[] = {
        {R"({"id":7})", "ok:7"},
        {R"({"id":18446744073709551615})", "ok:18446744073709551615"},
        {R"({"id":3.0})", "err:Missing required integer `id`"},
        {R"({"id":1e2})", "err:Missing required integer `id`"},
        {R"({"id":-1})", "err:Missing required integer `id`"},
        {R"({"id":"7"})", "err:Missing required integer `id`"},
        {R"({"id":null})", "err:Missing required integer `id`"},
        {R"({})", "err:Missing required integer `id`"},
    };
    for (const auto& [text, expected] : integers) {
        EXPECT_EQ(outcome(get_integer_arg(args(text), "id"), show_u64), expected) << text;
    }
    // Brackets make surrounding spaces and the empty string visible in the expected rows.
    const auto show_text = [](const std::string& s) { return "[" + s + "]"; };
    // The string comes back untrimmed, and an empty one counts as given; any trimming is left to
    // the caller.
    const std::pair<const char*, const char*> strings[] = {
        {R"({"kind":" Box "})", "ok:[ Box ]"},
        {R"({"kind":""})", "ok:[]"},
        {R"({"kind":5})", "err:Missing required string `kind`"},
        {R"({"kind":null})", "err:Missing required string `kind`"},
        {R"({})", "err:Missing required string `kind`"},
    };
    for (const auto& [text, expected] : strings) {
        EXPECT_EQ(outcome(get_string_arg(args(text), "kind"), show_text), expected) << text;
    }
}

TEST(OptionalArgs, WrongTypesCountAsNotGiven) {
    static constexpr FieldName kN{"simulation", "n"}, kF{"simulation", "f"}, kNeg{"simulation", "neg"},
        kMissing{"simulation", "missing"};
    // Limits of 10 and 240 are used with a fallback of 60 below, so a clamped value and a fallback
    // can be told apart.
    const auto in_range = [](const FieldName& field) {
        return FieldRange{.front_end = FrontEnd::Agent, .field = field, .min = 10, .max = 240};
    };
    const Json j = args(R"({"flag":"true","n":3,"f":30.5,"neg":-30,"s":5,"t":"x","b":false})");
    EXPECT_EQ(optional_bool(j, "flag"), std::nullopt);
    // A given false must come back as false and not as an empty optional, or an explicit "no"
    // would turn into the default.
    EXPECT_EQ(optional_bool(j, "b"), false);
    EXPECT_EQ(optional_text(j, "s"), std::nullopt);
    EXPECT_EQ(optional_text(j, "t"), "x");
    // 3 is a counted whole number below the minimum, so it is raised to 10.
    EXPECT_EQ(counted_in_range(j, in_range(kN), 60), 10u);
    // 30.5 is neither rounded nor clamped: a fraction counts as not given and yields the fallback
    // 60.
    EXPECT_EQ(counted_in_range(j, in_range(kF), 60), 60u);
    // A negative number also falls back to 60; it is not clamped up to 10 as the 3 was.
    EXPECT_EQ(counted_in_range(j, in_range(kNeg), 60), 60u);
    EXPECT_EQ(counted_in_range(j, in_range(kMissing), 60), 60u);
}

// An array must have exactly two elements, while an object may carry extra members such as `z`,
// which are ignored.
TEST(ParseVertex, PairsAndObjects) {
    const auto show = [](Vec2 v) { return format_json_float(v.x) + "," + format_json_float(v.y); };
    // A pair of the right length gets a message naming the bad coordinate, x before y. An object
    // with a non-numeric member gets the general message instead.
    const std::pair<const char*, const char*> cases[] = {
        {R"([1,2])", "ok:1.0,2.0"},
        {R"({"x":-1,"y":0.5,"z":9})", "ok:-1.0,0.5"},
        {R"([1,2,3])", "err:Vertex must be `[x, y]` or `{x, y}`"},
        {R"({"x":"1","y":2})", "err:Vertex must be `[x, y]` or `{x, y}`"},
        {R"({"x":1})", "err:Vertex must be `[x, y]` or `{x, y}`"},
        {R"(7)", "err:Vertex must be `[x, y]` or `{x, y}`"},
        {R"(["a","b"])", "err:Vertex x must be a number"},
        {R"([1,"b"])", "err:Vertex y must be a number"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(outcome(parse_vertex(args(text)), show), expected) << text;
}

// The order and labels matter: "cart" is contained in "Cart 2", which comes first, but equals only
// the second label. A search that took the first containing label would return 1 instead of 2.
std::vector<Body> cart_bodies() {
    return {new_body(1, "Cart 2", BoxShape{1, 1}, {}), new_body(2, "cart", BoxShape{1, 1}, {}),
            new_body(3, "Ramp", RampShape{2, 1, false}, {1.0, 0.0})};
}

TEST(FindBodyArg, IdWinsThenExactLabelThenContainment) {
    const std::vector<Body> bodies = cart_bodies();
    const auto show = [](uint64_t id) { return std::to_string(id); };
    // An integer id decides alone, so id 9 fails even though the label would match; the id "3" is
    // a string and is passed over in favour of the label. Labels are compared trimmed and without
    // case: " Ca" becomes "ca", equals no label and is first contained in "Cart 2", giving 1.
    // Blanks trim to the empty string, which any label contains, so the first body answers.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":3,"label":"cart"})", "ok:3"},
        {R"({"id":"3","label":"cart"})", "ok:2"},
        {R"({"id":9,"label":"cart"})", "err:No body with id 9"},
        {R"({})", "err:Provide `id` or `label`"},
        {R"({"label":5})", "err:Provide `id` or `label`"},
        {R"({"label":"CART"})", "ok:2"},
        {R"({"label":" Ca"})", "ok:1"},
        {R"({"label":"amp"})", "ok:3"},
        {R"({"label":"  "})", "ok:1"},
        {R"({"label":"zz"})", "err:No body matching label 'zz'"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(outcome(find_body_arg(bodies, args(text), "id", "label"), show), expected) << text;
    }
    // With no bodies even a blank label finds nothing, and the message quotes the label as it was
    // given, space included.
    EXPECT_EQ(outcome(find_body_arg({}, args(R"({"label":" "})"), "id", "label"), show),
              "err:No body matching label ' '");
    // An exact match on an empty label must beat containment: body 1 also contains the empty
    // string and comes earlier, yet body 4 is the answer.
    std::vector<Body> with_empty = bodies;
    with_empty.push_back(new_body(4, "", CircleShape{1}, {}));
    EXPECT_EQ(outcome(find_body_arg(with_empty, args(R"({"label":""})"), "id", "label"), show), "ok:4");
}

// A body reference is looked for first, and world `x` and `y` are read only when there is none.
TEST(ParseAnchor, BodyReferenceBeatsWorldPoint) {
    const std::vector<Body> bodies = cart_bodies();
    const auto show = [](const Anchor& a) -> std::string {
        if (const auto* b = std::get_if<BodyAnchor>(&a)) {
            return "body " + std::to_string(b->body_id) + " " + format_json_float(b->local.x) + "," +
                   format_json_float(b->local.y);
        }
        const Vec2 p = std::get<WorldAnchor>(a).point;
        return "world " + format_json_float(p.x) + "," + format_json_float(p.y);
    };
    // With body_id 3 the world `x` and `y` are ignored and the local offset defaults to 0,0. A
    // body_label of 5 is not a string, so it counts as absent and the world point is used. A
    // reference that is given but names no body is an error and does not fall back to the world
    // point. A lone `x` gets the general message, but a `y` of the wrong type gets its own.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"body_id":3,"x":1,"y":2})", "ok:body 3 0.0,0.0"},
        {R"({"body_id":3,"local_x":0.5,"local_y":-1})", "ok:body 3 0.5,-1.0"},
        {R"({"body_label":"ramp"})", "ok:body 3 0.0,0.0"},
        {R"({"body_label":5,"x":1,"y":2})", "ok:world 1.0,2.0"},
        {R"({"x":1})", "err:Anchor needs `body_id`/`body_label` or world `x` & `y`"},
        {R"({"x":1,"y":"2"})", "err:`y` must be a finite number"},
        {R"({"body_id":99})", "err:Anchor body_id 99 not found"},
        {R"({"body_label":"zz"})", "err:No body matching label 'zz'"},
        {R"({"body_id":3,"local_x":"a"})", "err:`local_x` must be a finite number"},
        {R"([1,2])", "err:Anchor needs `body_id`/`body_label` or world `x` & `y`"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(outcome(parse_anchor(bodies, args(text)), show), expected) << text;
    }
}

TEST(Materials, ParseTrimsAndLowers) {
    const auto show = [](Material m) { return std::string(material_info(m).name); };
    // The unknown word is quoted after trimming and lowercasing, so "Granite" is reported as
    // 'granite'.
    const std::pair<const char*, const char*> cases[] = {
        {" Steel\t", "ok:steel"},
        {"ICE", "ok:ice"},
        {"Granite", "err:Unknown material 'granite'. Expected ice, wood, steel, rubber, or concrete."},
        {"", "err:Unknown material ''. Expected ice, wood, steel, rubber, or concrete."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(outcome(parse_material(text), show), expected) << text;
}

}  // namespace
}  // namespace kinora
