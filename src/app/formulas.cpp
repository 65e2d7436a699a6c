// "Energy & Equations": the system's energy budget and the physics of the selected body or spring, or a
// card of school formulas. Reads the scene and its runtime; changes nothing.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "app/side_panel.h"
#include "app/text_fit.h"
#include "model/angles.h"
#include "model/geometry.h"
#include "physics/previews.h"

namespace kinora::classic {

namespace {

// Lines wrap at their blanks where the panel is narrower than they are, so that no value loses its unit.
void mono(gui::Context& ctx, const std::string& text) {
    gui::label(ctx, gui::RichText(text).as_monospace(), true);
}
void strong(gui::Context& ctx, const std::string& text) {
    gui::label(ctx, gui::RichText(text).as_strong(), true);
}

void energy_card(gui::Context& ctx, const SceneRuntime& runtime) {
    const double total = runtime.total_energy();
    // Measured against the stored starting energy: from 10 J down to 8.5 J gives -1.5 J. While no
    // starting energy is stored, the row shows zero.
    const double w_nc = runtime.e0 ? total - *runtime.e0 : 0.0;
    // The values are formatted once, up front, so that the text measured for the column width is
    // exactly the text drawn.
    const std::pair<const char*, std::string> rows[] = {
        {"Kinetic Ek = Σ(½mv² + ½Iω²)", fixed(runtime.ek, 3) + " J"},
        {"Grav. Potential Ep = Σmgh", fixed(runtime.ep_grav, 3) + " J"},
        {"Spring Elastic Eel = Σ½kΔx²", fixed(runtime.ep_elastic, 3) + " J"},
        {"Total E = Ek + Ep + Eel", fixed(total, 3) + " J"},
        {"Non-cons. Work W_nc = E − E0", fixed(w_nc, 3, true) + " J"},
    };
    // The values keep their column whole; where the panel is too narrow for both columns, the labels
    // wrap at their blanks into the room the values leave.
    const gui::GridOptions grid{.columns = 2, .striped = true};
    // First pass: the widest value, in the monospace font it will be drawn in, sets the width of
    // the right column.
    float values = 0.0f;
    for (const auto& [label, value] : rows)
        values =
            std::max(values, ctx.text_size(value, gui::RichText(value).as_monospace().resolved_font()).x);
    // With 300 available, values 90 wide and a spacing of 10, the labels get 300 - 90 - 20 = 190
    // before they wrap.
    const float labels = gui::available_size(ctx).x - values - 2.0f * grid.spacing.x;
    const gui::FontSpec label_font = gui::RichText("").resolved_font();
    gui::grid(ctx, "energy_card", grid, [&] {
        for (const auto& [label, value] : rows) {
            gui::label(ctx, wrap_to_width(ctx, label, label_font, labels));
            gui::label(ctx, gui::RichText(value).as_monospace());
            gui::end_row(ctx);
        }
    });
}

void body_block(gui::Context& ctx, const Scene& scene, const SceneRuntime& runtime, const Body& body) {
    const double m = body.mass;
    const double g = scene.settings.gravity;
    const double area = shape_area(body.shape);
    // The floor of 1e-9 applies only to the inertia here; weight, density and momentum are worked
    // out from the mass as it is stored.
    const double inertia = shape_inertia(body.shape, std::max(m, 1e-9));
    // Mass per area, since the scene is flat: 2 kg over 0.5 m² gives 4 kg/m². The floor avoids
    // dividing by zero for a shape without area.
    const double density = m / std::max(area, 1e-9);
    strong(ctx, fmt::format("Selected Body: {}", body.label));
    mono(ctx, fmt::format("Weight      G = mg = {:.3f} N", m * g));
    mono(ctx, fmt::format("Area (2D)   A = {:.3f} m²", area));
    mono(ctx, fmt::format("Density     ρ = m/A = {} kg/m²", fixed_or_finer(density, 3)));
    mono(ctx, fmt::format("Inertia     I = {:.4f} kg·m²", inertia));
    const BodyMotion motion = reported_motion(runtime, body);
    mono(ctx, fmt::format("Momentum   |p| = mv = {:.3f} kg·m/s", m * length(motion.vel)));
    mono(ctx, fmt::format("Ang. Mom.   L = Iω = {} kg·m²/s", fixed(inertia * motion.omega, 3, true)));
    // A static body gets the figures above but no buoyancy verdict and no weight decomposition.
    if (body.is_static) return;
    // The verdict always compares with the first tank, wherever the body is.
    if (!scene.fluids.empty()) {
        const FluidZone& tank = scene.fluids.front();
        // The ratio of the densities is also the share of the body under the surface when it
        // floats: 600 in a fluid of 1000 gives 0.6, shown as ~60%. Equal densities give 1 and
        // count as sinking.
        const double ratio = density / std::max(tank.density, 1e-9);
        if (ratio < 1.0) {
            mono(ctx, fmt::format("Buoyancy    Floats (~{:.0f}% sub in {})", 100.0 * ratio, tank.label));
        } else {
            mono(ctx, fmt::format("Buoyancy    Sinks in {} (ρ_f={})", tank.label,
                                  fixed_or_finer(tank.density, 2)));
        }
    }
    // The angle comes in radians and is shown in degrees, while the two components are vectors of
    // which only the lengths are printed. The largest static friction follows from the normal one:
    // μs = 0.5 and Gn = 20 N give 10 N.
    if (const auto split = weight_decomposition(scene, body, runtime)) {
        gui::separator(ctx);
        strong(ctx, fmt::format("Weight Decomposition (α = {:.1f}°)", split->alpha * kDegPerRad));
        mono(ctx, "G = Gn + Gt  (G² = Gn² + Gt²)");
        mono(ctx, fmt::format("Gt = mg sin α = {:.2f} N", length(split->tangential)));
        mono(ctx, fmt::format("Gn = mg cos α = {:.2f} N", length(split->normal)));
        mono(ctx, fmt::format("Ff,max = μs Gn = {:.2f} N", body.mu_s * length(split->normal)));
    } else if (m * g > 1e-4) {
        // With no decomposition to show, the figures are those of level ground: the angle is
        // written as zero and the whole weight counts as normal. A weight of 1e-4 N or less gets
        // no block at all.
        gui::separator(ctx);
        strong(ctx, "Weight Decomposition (α = 0.0°)");
        mono(ctx, "Gt = mg sin 0° = 0.00 N");
        mono(ctx, fmt::format("Gn = mg cos 0° = {:.2f} N", m * g));
    }
}

void spring_block(gui::Context& ctx, const Scene& scene, const Spring& spring) {
    strong(ctx, fmt::format("Spring: {}", spring.label));
    mono(ctx, "Hooke's Law: Fe = -k(L - L0) - c·v_rel");
    // Only a mass hanging between the spring and a fixed point has one natural frequency.
    const auto* on_a = std::get_if<BodyAnchor>(&spring.a);
    const auto* on_b = std::get_if<BodyAnchor>(&spring.b);
    // True when both ends are on bodies or neither is; past this line exactly one pointer is set,
    // which the choice of body_id below depends on.
    if ((on_a != nullptr) == (on_b != nullptr)) return;
    const Body* body = find_body(scene, on_a ? on_a->body_id : on_b->body_id);
    // The anchor may name a body that is not in the scene, and a static one does not swing.
    if (!body || body->is_static) return;
    const double m = body->mass;
    // For k = 100 N/m and m = 4 kg this gives ω0 = 5 rad/s, a period of 1.257 s and a frequency of
    // 0.796 Hz. The floor keeps a massless body from dividing by zero.
    const double omega0 = std::sqrt(spring.k / std::max(m, 1e-9));
    // A spring with k = 0 has ω0 = 0; the floor then gives a huge but finite period, and the
    // frequency prints as 0.000.
    const double period = 2.0 * std::numbers::pi / std::max(omega0, 1e-9);
    mono(ctx, fmt::format("Attached m  = {:.2f} kg", m));
    mono(ctx, fmt::format("ω0 = √(k/m) = {:.3f} rad/s", omega0));
    mono(ctx, fmt::format("f0 = ω0/2π  = {:.3f} Hz", 1.0 / period));
    mono(ctx, fmt::format("Period T0   = {:.3f} s", period));
}

void reference_card(gui::Context& ctx) {
    strong(ctx, "Core School Physics Reference");
    for (const char* line : {"• Newton II:   ΣF = m·a,  Στ = I·α", "• Friction:    |Ff| ≤ μs·N  (slip: μk·N)",
                             "• Atwood:      a = |m2−m1|/(m1+m2) · g", "• Spring SHM:  T = 2π √(m / k)",
                             "• Pendulum:    T ≈ 2π √(L / g)", "• Archimedes:  FA = ρ_fluid · V_sub · g",
                             "• Projectile:  R = v0² sin(2θ) / g"})
        mono(ctx, line);
}

}  // namespace

// The energy card is shown whatever is selected; only the part below the second separator depends
// on the selection.
void formulas_tab(const SceneDocument& doc, gui::Context& ctx) {
    gui::heading(ctx, "Energy & Equations");
    gui::separator(ctx);
    strong(ctx, "System Mechanical Energy");
    energy_card(ctx, doc.runtime);
    gui::separator(ctx);
    const std::optional<Selection>& sel = doc.selection;
    if (sel && sel->kind == SelectionKind::Body) {
        // If the selected body is not in the scene, this part stays empty; the reference card does
        // not step in for it.
        if (const Body* body = find_body(doc.scene, sel->id)) body_block(ctx, doc.scene, doc.runtime, *body);
    } else if (sel && sel->kind == SelectionKind::Spring) {
        // As with bodies, a selected spring that is not found leaves this part empty.
        for (const Spring& s : doc.scene.springs) {
            if (s.id == sel->id) {
                spring_block(ctx, doc.scene, s);
                break;
            }
        }
    } else {
        // Reached with no selection, and also when the selection is something other than a body or
        // a spring.
        reference_card(ctx);
    }
}

}  // namespace kinora::classic
