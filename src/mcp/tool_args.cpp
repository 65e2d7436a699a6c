/*
 * Turns the JSON arguments of a tool call into checked C++ values. Everything rests on find_arg,
 * which gives a pointer to a member or null. On top of it stand two kinds of readers: those that
 * return an error naming the argument, and lenient ones that treat a wrong type as absent. The
 * parsers for vertices, bodies and anchors combine these and look ids and labels up in the list of
 * bodies they are given.
 */
#include "mcp/tool_args.h"

#include <cmath>

#include "model/geometry.h"
#include "model/text.h"

namespace kinora {

namespace {

// Tests the stored type, not the value: the literal 3 passes, while -3 and 3.0 do not.
bool is_unsigned(const Json& v) { return v.type() == Json::value_t::number_unsigned; }

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// The table's names as a list in prose: "ice, wood, steel, rubber, or concrete".
std::string material_names() {
    std::string out;
    for (size_t i = 0; i < kMaterials.size(); ++i) {
        // Picks the separator before name i: a comma in the middle, ", or " before the last of
        // three or more, and plain " or " between two.
        if (i > 0) out += i + 1 < kMaterials.size() ? ", " : kMaterials.size() > 2 ? ", or " : " or ";
        out += kMaterials[i].name;
    }
    return out;
}

}  // namespace

// The pointer leads into `args`, so it holds only as long as `args` lives and is not changed.
const Json* find_arg(const Json& args, std::string_view name) {
    if (!args.is_object()) return nullptr;
    const auto& members = args.get_ref<const Json::object_t&>();
    const auto it = members.find(std::string(name));
    return it == members.end() ? nullptr : &it->second;
}

// The result has two layers: a failed Result is a bad value, an empty optional inside a good one
// is an argument not given. Callers must test the outer layer first.
Result<std::optional<double>> get_number_arg(const Json& args, std::string_view name) {
    const Json* v = find_arg(args, name);
    if (!v || v->is_null()) return std::optional<double>();
    if (!v->is_number()) return make_error(quoted(name) + " must be a finite number");
    const double x = v->get<double>();
    if (!std::isfinite(x)) return make_error(quoted(name) + " must be finite");
    return std::optional<double>(x);
}

std::optional<double> NumberArgs::get(std::string_view name) {
    if (error_) return std::nullopt;
    Result<std::optional<double>> v = get_number_arg(args_, name);
    if (!v) {
        error_ = v.error();
        return std::nullopt;
    }
    return v.value();
}

Result<uint64_t> get_integer_arg(const Json& args, std::string_view name) {
    const Json* v = find_arg(args, name);
    if (!v || !is_unsigned(*v)) return make_error("Missing required integer " + quoted(name));
    return v->get<uint64_t>();
}

Result<std::string> get_string_arg(const Json& args, std::string_view name) {
    const Json* v = find_arg(args, name);
    if (!v || !v->is_string()) return make_error("Missing required string " + quoted(name));
    return v->get<std::string>();
}

std::optional<std::string> optional_text(const Json& args, std::string_view name) {
    const Json* v = find_arg(args, name);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> optional_bool(const Json& args, std::string_view name) {
    const Json* v = find_arg(args, name);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<uint64_t> counted_whole(const Json& args, std::string_view name) {
    const Json* v = find_arg(args, name);
    if (!v || !is_unsigned(*v)) return std::nullopt;
    return v->get<uint64_t>();
}

// Only whole numbers of zero or more are clamped. A value such as -5 or 2.5 is not moved to the
// nearest bound but gives the fallback, as counted_whole returns nothing for it.
uint32_t counted_in_range(const Json& args, const FieldRange& range, uint32_t fallback) {
    const std::optional<uint64_t> n = counted_whole(args, range.field.key);
    return n ? range.clamp_count(*n) : fallback;
}

Result<Vec2> parse_vertex(const Json& value) {
    const Error shape_error = make_error("Vertex must be `[x, y]` or `{x, y}`");
    if (value.is_array() && value.size() == 2) {
        if (!value[0].is_number()) return make_error("Vertex x must be a number");
        if (!value[1].is_number()) return make_error("Vertex y must be a number");
        const Vec2 v{value[0].get<double>(), value[1].get<double>()};
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return shape_error;
        return v;
    }
    // An array of another length also gets here; find_arg returns null for what is not an object,
    // so [1, 2, 3] ends in the shape error.
    const Json* x = find_arg(value, "x");
    const Json* y = find_arg(value, "y");
    if (!x || !y || !x->is_number() || !y->is_number()) return shape_error;
    const Vec2 v{x->get<double>(), y->get<double>()};
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return shape_error;
    return v;
}

// An unsigned id settles the matter: if no body has it, the call fails even when a label is given
// too. An id of another type, such as "4", is passed over and the label is tried.
Result<uint64_t> find_body_arg(const std::vector<Body>& bodies, const Json& args, std::string_view id_key,
                               std::string_view label_key) {
    if (const Json* id = find_arg(args, id_key); id && is_unsigned(*id)) {
        const uint64_t wanted = id->get<uint64_t>();
        for (const Body& b : bodies) {
            if (b.id == wanted) return wanted;
        }
        return make_error("No body with id " + std::to_string(wanted));
    }
    const Json* label = find_arg(args, label_key);
    if (!label || !label->is_string())
        return make_error("Provide " + quoted(id_key) + " or " + quoted(label_key));
    const std::string& received = label->get_ref<const std::string&>();
    const std::string wanted = ascii_lower(trim_unicode_space(received));
    // An exact match anywhere beats a containment match earlier in the list.
    for (const Body& b : bodies) {
        if (ascii_lower(b.label) == wanted) return b.id;
    }
    // With "crate" asked for and the bodies "Big crate" and "Crate", the loop above already chose
    // the second; "big" gets here and finds the first.
    for (const Body& b : bodies) {
        if (ascii_lower(b.label).find(wanted) != std::string::npos) return b.id;
    }
    return make_error("No body matching label '" + received + "'");
}

// Tries body_id, then body_label, then a world point. Once a body is found, `x` and `y` are not
// looked at, and a missing local offset counts as 0. An id that names no body is an error rather
// than a reason to try the next form.
Result<Anchor> parse_anchor(const std::vector<Body>& bodies, const Json& value) {
    std::optional<uint64_t> body_id;
    if (const Json* id = find_arg(value, "body_id"); id && is_unsigned(*id)) {
        const uint64_t wanted = id->get<uint64_t>();
        bool found = false;
        for (const Body& b : bodies) found = found || b.id == wanted;
        if (!found) return make_error("Anchor body_id " + std::to_string(wanted) + " not found");
        body_id = wanted;
    } else if (const Json* label = find_arg(value, "body_label"); label && label->is_string()) {
        // body_id is known here to be absent or not unsigned, so this search goes by the label.
        Result<uint64_t> found = find_body_arg(bodies, value, "body_id", "body_label");
        if (!found) return make_error(found.error());
        body_id = found.value();
    }
    if (body_id) {
        Result<std::optional<double>> lx = get_number_arg(value, "local_x");
        if (!lx) return make_error(lx.error());
        Result<std::optional<double>> ly = get_number_arg(value, "local_y");
        if (!ly) return make_error(ly.error());
        return Anchor(BodyAnchor{*body_id, {lx->value_or(0.0), ly->value_or(0.0)}});
    }
    Result<std::optional<double>> x = get_number_arg(value, "x");
    if (!x) return make_error(x.error());
    Result<std::optional<double>> y = get_number_arg(value, "y");
    if (!y) return make_error(y.error());
    // Half a point is refused: `x` without `y` doesn't put `y` at 0.
    if (!x.value() || !y.value()) return make_error("Anchor needs `body_id`/`body_label` or world `x` & `y`");
    return Anchor(WorldAnchor{{**x, **y}});
}

Result<Material> parse_material(std::string_view text) {
    const std::string word = ascii_lower(trim_unicode_space(text));
    for (size_t i = 0; i < kMaterials.size(); ++i) {
        // The table index becomes the enum value, so kMaterials must list its rows in the order of
        // Material's enumerators.
        if (word == kMaterials[i].name) return static_cast<Material>(i);
    }
    return make_error("Unknown material '" + word + "'. Expected " + material_names() + ".");
}

}  // namespace kinora
