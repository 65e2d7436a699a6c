// The body section: flags, material and density presets, the property grid, the shape's own tools
// (wheel grip, cog teeth, polygon editing), colour, live readings, and the pulley's drive actions.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/inspector.h"
#include "app/side_panel.h"
#include "app/tools.h"
#include "app/tooth_widgets.h"
#include "editor/materials.h"
#include "model/angles.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/polygon.h"
#include "physics/previews.h"

namespace kinora::classic {

using gui::RichText;

namespace {

// Pairs a button's text with the number that a click on it applies. The density table reads the
// value as kg/m², the grip table as a wheel's grip.
struct Preset {
    const char* label;
    double value;
};
// Values are per square metre of 2D area, matching the hover text's mass = ρ × area. By that rule
// Steel on a 2 m² shape comes to 7.8 × 2 = 15.6 kg.
constexpr Preset kDensityPresets[] = {{"Cork", 0.6},  {"Wood", 1.25}, {"Ice", 2.3},
                                      {"Water", 2.5}, {"Brick", 4.5}, {"Steel", 7.8}};
// Neighbouring values must stay more than 0.1 apart. body_section highlights a chip when the
// wheel's grip is within 0.05 of its value, so closer values could light two chips at once.
constexpr Preset kGripChips[] = {
    {"Drift", 0.08}, {"Wet", 0.45}, {"Road", 1.0}, {"Sport", 1.6}, {"Off-Road", 2.4}};
constexpr std::array<std::uint32_t, 8> kToothChips = {6, 8, 10, 12, 16, 20, 24, 32};

RichText small_weak(std::string text) { return RichText(std::move(text)).as_weak().with_size(11.0f); }

// The sign of the signed area depends on the winding, so the absolute value makes the size
// comparison work for clockwise and counter-clockwise outlines alike.
double polygon_area(const std::vector<Vec2>& vertices) { return std::abs(polygon_signed_area(vertices)); }

// A polygon edit may not leave less than the smallest area, unless it grows a polygon that was already
// smaller (one read from a file).
bool area_allowed(const std::vector<Vec2>& before, const std::vector<Vec2>& after) {
    // The second test is strict. If the outline starts at half the minimum, growing it to 0.6 of
    // the minimum passes, while leaving the area equal or shrinking it to 0.4 is refused. Repeated
    // edits can thus bring a tiny polygon up to size step by step.
    const double a = polygon_area(after);
    return a >= kMinPolygonArea || a > polygon_area(before);
}

// The stepper writes into cog.teeth itself, and the result is then handed to set_teeth, so a
// change made here passes through the same function as one from the slider or the chips. Both
// flags are raised because the teeth are part of the outline's size.
void cog_teeth_row(gui::Context& ctx, CogwheelShape& cog, bool& edited, bool& size_changed) {
    bool changed = false;
    gui::id_scope(ctx, "teeth_stepper",
                  [&] { gui::horizontal(ctx, [&] { changed = teeth_stepper(ctx, cog.teeth); }); });
    if (changed) {
        set_teeth(cog, cog.teeth);
        edited = size_changed = true;
    }
}

// The permitted depth depends on the pitch radius, so the limits are worked out anew on each draw
// and are not a fixed range like those of most other rows.
void tooth_depth_row(gui::Context& ctx, CogwheelShape& cog, bool& edited, bool& size_changed) {
    const double r = cog.radius;
    const ToothDepthBounds depth = tooth_depth_bounds(r);
    gui::horizontal(ctx, [&] {
        if (edit_value(
                ctx, cog.tooth_depth,
                {.speed = 0.01, .min = depth.min, .max = depth.max, .suffix = " m", .id = "tooth_depth"}))
            edited = size_changed = true;
        if (gui::button(ctx, "Auto")
                .on_hover_text(ctx, "Reset tooth height to standard spur-gear module")
                .clicked) {
            // The standard depth follows from both the tooth count and the radius. It is computed
            // at the click and does not track later changes to either; another click is needed for
            // that.
            cog.tooth_depth = standard_tooth_depth(cog.teeth, r);
            edited = size_changed = true;
        }
    });
}

// Two flags go back to the caller. `edited` says that something changed, while `size_changed` also
// makes body_section run the density and label steps. A new row that alters the outline's area
// must raise both. A polygon matches no branch here, because its editing happens in polygon_tools.
void shape_rows(gui::Context& ctx, Body& body, bool& edited, bool& size_changed) {
    auto size_row = [&](const char* label, double& field, gui::DragOptions o) {
        grid_row(ctx, label, [&] {
            if (edit_value(ctx, field, std::move(o))) edited = size_changed = true;
        });
    };
    // The pointer from get_if refers to the shape held inside the body, so the rows write in
    // place. That holds only as long as no row swaps the variant to another kind of shape while it
    // is being drawn.
    if (auto* box = std::get_if<BoxShape>(&body.shape)) {
        size_row("Width (m)", box->width, drag_within(classic_range(field_name<&BoxShape::width>), "width"));
        size_row("Height (m)", box->height,
                 drag_within(classic_range(field_name<&BoxShape::height>), "height"));
    } else if (auto* circle = std::get_if<CircleShape>(&body.shape)) {
        size_row("Radius (m)", circle->radius,
                 drag_within(classic_range(field_name<&CircleShape::radius>), "radius"));
    } else if (auto* pulley = std::get_if<PulleyShape>(&body.shape)) {
        size_row("Radius (m)", pulley->radius,
                 drag_within(classic_range(field_name<&PulleyShape::radius>), "radius"));
    } else if (auto* ramp = std::get_if<RampShape>(&body.shape)) {
        size_row("Base (m)", ramp->base, drag_within(classic_range(field_name<&RampShape::base>), "base"));
        size_row("Height (m)", ramp->height,
                 drag_within(classic_range(field_name<&RampShape::height>), "height"));
        // The slope is not stored. It is derived from height and base, and an edit keeps the base
        // and solves for the height. Base 4 and height 3 read as 36.87°; entering 45 sets the
        // height to 4 × tan 45° = 4.
        grid_row(ctx, "Slope α (°)", [&] {
            double alpha = std::atan2(ramp->height, ramp->base) * kDegPerRad;
            if (edit_value(ctx, alpha, drag_within(classic_range(kRampSlopeDeg), "slope"))) {
                ramp->height = ramp->base * std::tan(alpha / kDegPerRad);
                edited = size_changed = true;
            }
        });
        grid_row(ctx, "Flip Slope", [&] {
            gui::id_scope(ctx, "flip", [&] {
                // Base and height stay as they are, so only `edited` is raised and the mass is not
                // recomputed.
                if (gui::checkbox(ctx, ramp->flip, "").changed) edited = true;
            });
        });
    } else if (auto* cog = std::get_if<CogwheelShape>(&body.shape)) {
        grid_row(ctx, "Pitch R (m)", [&] {
            if (edit_value(ctx, cog->radius,
                           drag_within(classic_range(field_name<&CogwheelShape::radius>), "pitch"))) {
                // The depth limits move with the radius, so a depth that was valid before may now
                // lie outside them. Clamping at once keeps the pair consistent before the Tooth
                // Depth row below reads it.
                const ToothDepthBounds depth = tooth_depth_bounds(cog->radius);
                cog->tooth_depth = std::clamp(cog->tooth_depth, depth.min, depth.max);
                edited = size_changed = true;
            }
        });
        grid_row(ctx, "Teeth", [&] { cog_teeth_row(ctx, *cog, edited, size_changed); });
        grid_row(ctx, "Teeth Slider", [&] {
            // The slider works on a double, so the count is copied out and rounded back with
            // lround. The cog is touched only on a change, through set_teeth.
            double teeth = cog->teeth;
            gui::SliderOptions options =
                slide_within(classic_range(field_name<&CogwheelShape::teeth>), "teeth_slider");
            options.integer = true;
            if (gui::slider(ctx, teeth, options).changed) {
                set_teeth(*cog, static_cast<std::uint32_t>(std::lround(teeth)));
                edited = size_changed = true;
            }
        });
        grid_row(ctx, "Tooth Depth", [&] { tooth_depth_row(ctx, *cog, edited, size_changed); });
    } else if (auto* wheel = std::get_if<WheelShape>(&body.shape)) {
        size_row("Radius (m)", wheel->radius,
                 drag_within(classic_range(field_name<&WheelShape::radius>), "radius"));
        grid_row(ctx, "Tire Grip", [&] {
            constexpr FieldRange range = classic_range(field_name<&WheelShape::grip>);
            double grip = wheel->grip;
            if (gui::slider(ctx, grip, slide_within(range, "tire_grip")).changed) {
                // The slider's value is snapped to the range's step before it is stored. With a
                // step of 0.05, 1.37 becomes 27.4 steps, rounds to 27 and is stored as 1.35. The
                // size is unaffected, so size_changed stays as it was.
                set_wheel_grip(body, std::round(grip / range.step) * range.step);
                edited = true;
            }
        });
    }
}

// The polygon's tools: its outline's kind, scaling, splitting, re-centring and the vertex table.
void polygon_tools(StatusLine& status, gui::Context& ctx, Body& body, InspectorFlags& flags,
                   bool& shape_edited) {
    // std::get throws when the shape is of another kind, so the caller must test for a polygon
    // first, as body_section does. The reference stays valid through the edits below, since they
    // replace the vector's contents and not the shape.
    std::vector<Vec2>& vertices = std::get<PolygonShape>(body.shape).vertices;
    gui::separator(ctx);
    gui::horizontal(ctx, [&] {
        gui::label(ctx, RichText(fmt::format("Polygon ({} pts)", vertices.size())).as_strong());
        // The split into convex parts is computed only for a concave outline; a convex one is
        // already a single part.
        gui::label(ctx,
                   small_weak(is_convex_polygon(vertices)
                                  ? std::string("Convex")
                                  : fmt::format("Concave · {} parts", decompose_convex(vertices).size())));
    });
    // Scaling, coordinate edits and vertex removal all report a rejected change through this one
    // flag, and the status line is set once at the end.
    bool refused = false;
    // The scaling is tried on a copy, so a refused one leaves the outline as it was. Each
    // coordinate is multiplied, which changes the area by the square of the factor: 0.9 leaves 81
    // % and 1.1 gives 121 %. One step down and one up therefore end at 99 % of the old size, not
    // 100 %.
    auto scale = [&](double factor) {
        std::vector<Vec2> scaled = vertices;
        for (Vec2& v : scaled) v *= factor;
        if (!area_allowed(vertices, scaled)) {
            refused = true;
            return;
        }
        vertices = std::move(scaled);
        flags.changed = shape_edited = true;
    };
    gui::horizontal_wrapped(ctx, [&] {
        if (gui::button(ctx, "Scale -10%").clicked) scale(0.9);
        if (gui::button(ctx, "Scale +10%").clicked) scale(1.1);
        // A click acts only on an outline of 1 to 47 vertices, so this button never takes it past
        // 48. The test for an empty outline also protects the index arithmetic below.
        if (gui::button(ctx, "+ Split Edge")
                .on_hover_text(ctx, "Insert midpoint vertex along longest edge")
                .clicked &&
            !vertices.empty() && vertices.size() < 48) {
            const std::size_t n = vertices.size();
            std::size_t longest = 0;
            // Starting below zero makes the first edge win even when its length is zero. The
            // strict comparison keeps the earliest of equally long edges: on a square, edge 0 is
            // split and the new vertex becomes number 1.
            double best = -1.0;
            for (std::size_t i = 0; i < n; ++i) {
                // The modulo closes the outline, so the edge from the last vertex back to the
                // first is measured too.
                const double len = length(vertices[(i + 1) % n] - vertices[i]);
                if (len > best) {
                    best = len;
                    longest = i;
                }
            }
            const Vec2 mid = (vertices[longest] + vertices[(longest + 1) % n]) * 0.5;
            // The new vertex goes directly behind the edge's start, which preserves the winding
            // order. For the closing edge the position is the end of the vector, so the vertex is
            // appended.
            vertices.insert(vertices.begin() + static_cast<std::ptrdiff_t>(longest) + 1, mid);
            // shape_edited is left alone: a midpoint lies on the existing edge, so the area and
            // with it the mass do not change.
            flags.changed = true;
        }
        if (gui::button(ctx, "Re-center CoM")
                .on_hover_text(ctx, "Normalize CCW winding and align origin with Center of Mass")
                .clicked &&
            !vertices.empty()) {
            // The outline is taken to world coordinates first, so that the centroid found there
            // can be used directly as the body's new position.
            std::vector<Vec2> world;
            world.reserve(vertices.size());
            for (const Vec2& v : vertices) world.push_back(body_to_world(body, v));
            if (auto normal = normalize_polygon(world)) {
                body.pos = normal->centroid;
                // The normalized vertices are still along the world axes, whereas the body keeps
                // its outline unrotated. Turning them back by the body's angle lets that angle
                // stay unchanged without the shape visibly turning.
                for (Vec2& v : normal->vertices) v = rotate(v, -body.angle);
                vertices = std::move(normal->vertices);
                flags.changed = true;
            }
        }
    });
    // The rows only note which vertex to drop. The removal waits until the table is drawn, because
    // erasing during the loop would shift the indices still in use.
    std::optional<std::size_t> remove_vertex;
    gui::scroll_area(ctx, "poly_verts_scroll", {.max_height = 135.0f}, [&] {
        gui::grid(ctx, "poly_verts", {.columns = 4, .striped = true}, [&] {
            polygon_vertex_rows(ctx, vertices, flags.changed, shape_edited, remove_vertex, refused);
        });
    });
    // At least three vertices must remain, so a triangle cannot lose one. The removal is tried on
    // a copy and passes the same area test as scaling; dropping a corner of a thin outline can
    // fail it.
    if (remove_vertex && *remove_vertex < vertices.size() && vertices.size() > 3) {
        std::vector<Vec2> fewer = vertices;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(*remove_vertex));
        if (area_allowed(vertices, fewer)) {
            vertices = std::move(fewer);
            flags.changed = shape_edited = true;
        } else {
            refused = true;
        }
    }
    if (refused) set_status(status, kPolygonTooSmall);
}

// Shows what the last report holds and leaves the body alone; the single value that can change
// here is the view option at the bottom. `split` comes from the caller, who computes it before the
// frame's edits.
void live_readings(ViewOptions& options, gui::Context& ctx, const Body& body, const BodyReport& report,
                   const std::optional<WeightDecomposition>& split) {
    gui::separator(ctx);
    gui::label(ctx, RichText("Live Forces & Kinematics").as_strong());
    gui::grid(ctx, "body_live", {.columns = 2, .striped = true}, [&] {
        auto row = [&](const std::string& label, const std::string& value) {
            gui::label(ctx, label);
            gui::label(ctx, RichText(value).as_monospace());
            gui::end_row(ctx);
        };
        auto force = [&](const char* label, Vec2 f) { row(label, fmt::format("{:.2f} N", length(f))); };
        row("|v|", fmt::format("{:.3f} m/s", length(reported_motion(body, &report).vel)));
        row("|a|", fmt::format("{:.3f} m/s²", length(report.accel)));
        force("G (Weight)", report.gravity);
        const double weight = length(report.gravity);
        // The two components are the lengths of the split's vectors, labelled with its angle. A
        // weight of 10 N on a 30° slope reads Gt 5.00 N and Gn 8.66 N.
        if (split) {
            const double deg = split->alpha * kDegPerRad;
            row(fmt::format("Gt (sin {:.1f}°)", deg), fmt::format("{:.2f} N", length(split->tangential)));
            row(fmt::format("Gn (cos {:.1f}°)", deg), fmt::format("{:.2f} N", length(split->normal)));
        } else if (weight > 1e-4 && !body.is_static) {
            row("Gt / Gn (α = 0°)", fmt::format("0.00 / {:.2f} N", weight));
        }
        force("N (Normal)", report.normal);
        force("Ff (Friction)", report.friction);
        force("T (Tension)", report.tension);
        force("Fe (Spring)", report.elastic);
        // The row appears only above 0.001 N, so a body that is not in a fluid does not carry a
        // line of zeros.
        if (length(report.buoyancy) > 0.001) force("FA (Buoyancy)", report.buoyancy);
        force("F (Applied)", report.applied);
        force("F_net", report.net);
        row("Ek / Ep", fmt::format("{} / {} J", fixed(report.ek, 2), fixed(report.ep, 2)));
    });
    if (!body.is_static)
        gui::checkbox(ctx, options.weight_decomposition, "Show Weight Decomposition (Gt / Gn)");
}

// "⚙ Add / Edit Motor": the pulley turns on an axle pin whose motor is switched on (a running motor keeps
// its settings), and the pin becomes the selection.
void pulley_motor(const EditParts& parts, std::uint64_t body_id) {
    // The snapshot comes first, because ensure_pulley_axle may already change the scene and undo
    // has to return to the state before that.
    take_undo_step(parts.doc);
    const std::optional<std::uint64_t> pin_id = ensure_pulley_axle(parts.doc.scene, body_id);
    if (!pin_id) return;
    // The axle is known by its id, so the joint itself has to be looked up in the scene before its
    // motor can be switched on.
    for (PinJoint& pin : parts.doc.scene.pins) {
        if (pin.id != *pin_id) continue;
        switch_on_pulley_motor(pin);
        break;
    }
    parts.doc.selection = Selection{SelectionKind::Pin, *pin_id};
    // Runs after the scene and the selection have both reached their final state, so that the
    // synchronisation sees the complete edit.
    sync_after_edit(parts.doc, parts.run);
    set_status(parts.status, "Pulley motor ready — adjust speed & torque for elevator lift");
}

// "➰ Connect Belt": a connector at the pulley's centre (reused when there is one) starts a belt that the
// canvas's Belt tool goes on with.
void pulley_belt(const EditParts& parts, std::uint64_t body_id) {
    take_undo_step(parts.doc);
    // The returned pin id is not needed here: the belt attaches to a connector, and the pin
    // matters only for letting the pulley turn.
    ensure_pulley_axle(parts.doc.scene, body_id);
    // Zero stands for "no connector". It remains when there is neither a hub connector nor a body
    // with this id, and the function then leaves before it touches the tool state. Real connector
    // ids must therefore not be zero.
    std::uint64_t connector_id = 0;
    if (const auto hub = find_hub_connector(parts.doc.scene.belt_connectors, body_id)) {
        connector_id = parts.doc.scene.belt_connectors[*hub].id;
    } else if (const Body* body = find_body(parts.doc.scene, body_id)) {
        const Body host = clone_body(*body);
        const std::uint64_t id = take_id(parts.doc.scene);
        // The offset {0, 0} puts the connector at the body's own origin. The label counts the
        // existing connectors: with two in the scene the new one is called BC3.
        parts.doc.scene.belt_connectors.push_back(new_mounted_connector(
            id, fmt::format("BC{}", parts.doc.scene.belt_connectors.size() + 1), host, {0.0, 0.0}));
        connector_id = id;
    }
    if (connector_id == 0) return;
    sync_after_edit(parts.doc, parts.run);
    parts.tools.tool = Tool::Belt;
    parts.tools.belt_connector_mode = false;
    // The gesture starts with this connector as its first node, so the next pick on the canvas
    // continues the belt and does not begin another one.
    parts.tools.gesture = gesture::BeltNodes{{connector_id}};
    set_status(parts.status, "Click another cogwheel, wheel, or pulley to complete elevator belt");
}

}  // namespace

// Only raises the request flag; the copying is left to whoever reads it. The flag is never cleared
// here, so the caller has to start it at false.
void body_heading(gui::Context& ctx, const std::string& label, bool& duplicate_request) {
    if (heading_with_button(ctx, fmt::format("Body: {}", label), "⧉ Copy", "Duplicate body (Ctrl+D)"))
        duplicate_request = true;
}

// Draws the grid's rows and writes edits straight into the body. Both flags are only ever raised,
// so they may arrive already set by earlier widgets. `shown` is the motion to display, which may
// differ from what the body stores.
void body_property_rows(gui::Context& ctx, Body& body, const BodyMotion& shown, bool& edited,
                        bool& size_changed) {
    auto value_row = [&](const char* label, double& field, gui::DragOptions o) {
        grid_row(ctx, label, [&] { edited |= edit_value(ctx, field, std::move(o)); });
    };
    const bool dynamic = !body.is_static;
    if (dynamic) {
        value_row("Mass m (kg)", body.mass,
                  drag_within(classic_range(field_name<&Body::mass>), "mass", true));
        grid_row(ctx, "Density ρ (kg/m²)", [&] {
            const double area = shape_area(body.shape);
            // Density is derived from mass and area: 5 kg on 2 m² reads 2.5. The lower bound on
            // the area prevents a division by zero for a degenerate shape. The result is written
            // back only after an edit, through set_body_density.
            double rho = body.mass / std::max(area, 1e-9);
            const gui::Response r =
                gui::drag_value(ctx, rho, drag_within(classic_range(kBodyDensity), "density", true));
            r.on_hover_text(ctx, "2D area density m / A (water tank default = 2.5 kg/m²)");
            if (r.changed) {
                set_body_density(body, rho);
                edited = true;
            }
        });
    }
    // This row is drawn before the shape's rows, so a size edited further down appears here from
    // the next frame on.
    grid_row(ctx, "Area A (m²)",
             [&] { caption(ctx, RichText(fmt::format("{:.3f}", shape_area(body.shape))).as_monospace()); });
    value_row("Position X (m)", body.pos.x,
              {.speed = 0.05, .min = -kWideBound, .max = kWideBound, .id = "pos_x"});
    value_row("Position Y (m)", body.pos.y,
              {.speed = 0.05, .min = -kWideBound, .max = kWideBound, .id = "pos_y"});
    grid_row(ctx, "Angle θ (°)", [&] {
        // The angle is stored in radians and edited in degrees. Converting back only after an edit
        // keeps a mere redraw from nudging the stored value by rounding.
        double deg = body.angle * kDegPerRad;
        if (edit_value(ctx, deg, {.speed = 1.0, .min = -kWideBound, .max = kWideBound, .id = "angle"})) {
            body.angle = deg / kDegPerRad;
            edited = true;
        }
    });
    if (dynamic) {
        // The rows read what the body reports; an edit gives the body the motion the rows show with the
        // edited value, so the rows not edited keep what they read.
        BodyMotion motion = shown;
        // Kept apart from `edited`, which may already be true from another row; the body's motion
        // must not be overwritten for that reason.
        bool motion_edited = false;
        auto motion_row = [&](const char* label, double& value, gui::DragOptions o) {
            grid_row(ctx, label, [&] { motion_edited |= edit_value(ctx, value, std::move(o)); });
        };
        motion_row("Velocity vx (m/s)", motion.vel.x,
                   {.speed = 0.1, .min = -kWideBound, .max = kWideBound, .id = "vel_x"});
        motion_row("Velocity vy (m/s)", motion.vel.y,
                   {.speed = 0.1, .min = -kWideBound, .max = kWideBound, .id = "vel_y"});
        motion_row("Spin ω (rad/s)", motion.omega,
                   {.speed = 0.1, .min = -kWideBound, .max = kWideBound, .id = "omega"});
        // Velocity and spin are written together even when one row changed. If the rows read vx 2
        // and vy 1 while the body stores zeros, entering vx 3 stores 3 and 1, not 3 and 0.
        if (motion_edited) {
            body.vel = motion.vel;
            body.omega = motion.omega;
            edited = true;
        }
    }
    grid_row(ctx, "Static μs", [&] {
        if (edit_value(ctx, body.mu_s, drag_within(classic_range(field_name<&Body::mu_s>), "mu_s"))) {
            // On a wheel the grip follows the static friction, limited to the grip's own range.
            // Other shapes have no grip to update.
            if (auto* wheel = std::get_if<WheelShape>(&body.shape))
                wheel->grip = classic_range(field_name<&WheelShape::grip>).clamp(body.mu_s);
            edited = true;
        }
    });
    value_row("Kinetic μk", body.mu_k, drag_within(classic_range(field_name<&Body::mu_k>), "mu_k"));
    value_row("Restitution e", body.restitution,
              drag_within(classic_range(field_name<&Body::restitution>), "restitution"));
    shape_rows(ctx, body, edited, size_changed);
}

void polygon_vertex_rows(gui::Context& ctx, std::vector<Vec2>& vertices, bool& edited, bool& size_changed,
                         std::optional<std::size_t>& remove_vertex, bool& refused) {
    // Decided once for the whole table. Coordinate edits never change the number of vertices, so
    // the answer holds for every row.
    const bool removable = vertices.size() > 3;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // Each row has its own id scope, because the fields "x" and "y" and the ✕ button carry the
        // same names in all rows.
        gui::id_scope(ctx, fmt::format("v{}", i), [&] {
            caption(ctx, RichText(fmt::format("v{}", i)).as_monospace());
            for (const bool x : {true, false}) {
                gui::cell(ctx, [&] {
                    double coord = x ? vertices[i].x : vertices[i].y;
                    if (!edit_value(
                            ctx, coord,
                            {.speed = 0.05, .min = -kWideBound, .max = kWideBound, .id = x ? "x" : "y"}))
                        return;
                    // The whole outline is copied so that the area can be tested with the moved
                    // vertex before anything is stored. The early returns leave just this cell;
                    // the remaining cells are still drawn.
                    std::vector<Vec2> moved = vertices;
                    (x ? moved[i].x : moved[i].y) = coord;
                    if (!area_allowed(vertices, moved)) {
                        refused = true;
                        return;
                    }
                    vertices = std::move(moved);
                    edited = size_changed = true;
                });
            }
            if (removable) {
                if (gui::button(ctx, "✕").clicked) remove_vertex = i;
            } else {
                // An empty label fills the fourth column, so a row without a button has as many
                // cells as one with it.
                gui::label(ctx, "");
            }
            gui::end_row(ctx);
        });
    }
}

void body_section(const EditParts& parts, ViewOptions& options, gui::Context& ctx, Body& body,
                  InspectorFlags& flags) {
    // Copied because the pulley actions at the end still need the id when `body` may no longer be
    // used.
    const std::uint64_t body_id = body.id;
    // Density and shape are read before the first widget, since any widget below may change them.
    // With Keep ρ on, a 2 kg body of 1 m² that grows to 1.5 m² should end at 3 kg, which can only
    // be worked out from the old density.
    const double density = density_before_reshape(body);
    const BodyShape shape_before = body.shape;
    const std::optional<WeightDecomposition> split =
        weight_decomposition(parts.doc.scene, body, parts.doc.runtime);
    bool shape_edited = false;
    bool motor_requested = false;
    bool belt_requested = false;

    body_heading(ctx, body.label, flags.duplicate_requested);
    gui::separator(ctx);
    if (label_field(ctx, body.label)) flags.changed = true;

    gui::horizontal_wrapped(ctx, [&] {
        flags.changed |= gui::checkbox(ctx, body.is_static, "Fixed").changed;
        // Reads the value that the checkbox above may just have changed, so the two options for
        // moving bodies appear or vanish within the same frame.
        if (!body.is_static) {
            flags.changed |= gui::checkbox(ctx, body.lock_rotation, "Lock Rot").changed;
            flags.changed |=
                gui::checkbox(ctx, body.lock_density, "Keep ρ")
                    .on_hover_text(ctx,
                                   "Automatically scale mass to keep density constant when resizing shape")
                    .changed;
        }
        flags.changed |= gui::checkbox(ctx, body.collidable, "Collide").changed;
    });
    gui::horizontal_wrapped(ctx, [&] {
        caption(ctx, RichText("Material:").as_weak());
        for (const MaterialInfo& m : kMaterials) {
            const std::string hover =
                fmt::format("Surface: μs={:.2f}, μk={:.2f}, e={:.2f}", m.mu_s, m.mu_k, m.restitution);
            if (gui::button(ctx, m.label, {.id = fmt::format("material_{}", m.name)})
                    .on_hover_text(ctx, hover)
                    .clicked) {
                apply_material(body, m, MaterialMass::Kept);
                flags.changed = true;
            }
        }
    });
    if (!body.is_static) {
        gui::horizontal_wrapped(ctx, [&] {
            caption(ctx, RichText("Density ρ:").as_weak());
            for (const Preset& p : kDensityPresets) {
                const std::string hover = fmt::format("Set ρ = {:.2f} kg/m² (mass = ρ × area)", p.value);
                if (gui::button(ctx, p.label, {.id = std::string("density_") + p.label})
                        .on_hover_text(ctx, hover)
                        .clicked) {
                    // shape_edited must not be raised here. It would make keep_density run below
                    // with the density read before the click, working against the preset just
                    // applied.
                    set_body_density(body, p.value);
                    flags.changed = true;
                }
            }
        });
    }
    gui::grid(ctx, "body_props", {.columns = 2, .striped = true}, [&] {
        body_property_rows(ctx, body, reported_motion(parts.doc.runtime, body), flags.changed, shape_edited);
    });

    if (auto* wheel = std::get_if<WheelShape>(&body.shape)) {
        // A copy, so the highlighting of all chips in this frame refers to the same grip even if
        // one of them is clicked midway.
        const double grip = wheel->grip;
        gui::horizontal_wrapped(ctx, [&] {
            caption(ctx, small_weak("Grip:"));
            for (const Preset& chip : kGripChips) {
                if (gui::selectable_label(ctx, std::abs(grip - chip.value) < 0.05, chip.label).clicked) {
                    set_wheel_grip(body, chip.value);
                    flags.changed = true;
                }
            }
        });
    } else if (auto* cog = std::get_if<CogwheelShape>(&body.shape)) {
        gui::horizontal_wrapped(ctx, [&] {
            caption(ctx, small_weak("Teeth:"));
            if (tooth_count_chips(ctx, cog->teeth, kToothChips)) {
                set_teeth(*cog, cog->teeth);
                flags.changed = shape_edited = true;
            }
        });
    } else if (std::holds_alternative<BoxShape>(body.shape) ||
               std::holds_alternative<RampShape>(body.shape)) {
        if (gui::button(ctx, "✎ Convert to Custom Polygon")
                .on_hover_text(ctx, "Turn this shape into an editable custom polygon")
                .clicked) {
            // If no outline comes back, the shape stays what it was. Otherwise the assignment
            // replaces the variant's content, and the test further down shows the polygon tools in
            // the same frame. The outline is the same figure, so no size change is reported.
            if (auto outline = shape_outline(body.shape)) {
                body.shape = PolygonShape{std::move(*outline)};
                flags.changed = true;
            }
        }
    }
    if (std::holds_alternative<PolygonShape>(body.shape))
        polygon_tools(parts.status, ctx, body, flags, shape_edited);
    // Keep ρ: the mass follows the new size at the density the body had before this frame's edits.
    if (shape_edited) keep_density(body, density);
    // A name made from the slope follows it.
    if (shape_edited) relabel_after_reshape(body, shape_before);

    gui::horizontal(ctx, [&] {
        caption(ctx, "Color");
        gui::Color c = gui::Color::rgb(body.color[0], body.color[1], body.color[2]);
        if (gui::color_button(ctx, "body_color", c).changed) body.color = {c.r, c.g, c.b};
        if (!body.is_static && gui::button(ctx, "Zero v/ω").clicked) {
            body.vel = {0.0, 0.0};
            body.omega = 0.0;
            flags.changed = true;
        }
    });
    // A body without an entry in the reports simply gets no live section.
    if (const auto report = parts.doc.runtime.body_reports.find(body_id);
        report != parts.doc.runtime.body_reports.end())
        live_readings(options, ctx, body, report->second, split);
    if (std::holds_alternative<PulleyShape>(body.shape)) {
        gui::separator(ctx);
        elevator_drive_heading(ctx);
        gui::horizontal_wrapped(ctx, [&] {
            if (gui::button(ctx, "⚙ Add / Edit Motor")
                    .on_hover_text(ctx, "Unlock pulley rotation, attach center axle motor, and select it")
                    .clicked)
                motor_requested = true;
            if (gui::button(ctx, "➰ Connect Belt")
                    .on_hover_text(ctx,
                                   "Unlock pulley rotation, mount Belt Connector, and start a Belt circuit")
                    .clicked)
                belt_requested = true;
        });
    }
    delete_button(ctx, "Body", flags);
    // The structural pulley actions take their own undo snapshot; `body` may not be used after them.
    if (motor_requested) {
        pulley_motor(parts, body_id);
    } else if (belt_requested) {
        pulley_belt(parts, body_id);
    }
}

}  // namespace kinora::classic
