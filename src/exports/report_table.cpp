/*
 * Builds the plain-text physics report in one string, from the energy balance down to the springs.
 * Bodies, cables and springs are walked in scene order, and their measured values are looked up by
 * id in the runtime's report maps. A dynamic body without a report still gets its row, with zeros
 * for acceleration and forces, while a cable or spring without one gets no row.
 */
#include "exports/report_table.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "exports/text_format.h"
#include "model/geometry.h"

namespace kinora {

// The result points into the map itself, so it holds only while that entry stays; null means the
// id has no report.
template <typename Map>
static const typename Map::mapped_type* find_report(const Map& reports, uint64_t id) {
    const auto it = reports.find(id);
    return it == reports.end() ? nullptr : &it->second;
}

std::string format_report_table(const Scene& scene, const SceneRuntime& rt) {
    std::string out;
    // The inserter appends to out itself, so format calls and direct additions to out can
    // alternate and still land in order.
    auto w = std::back_inserter(out);
    const double ek = rt.ek, ep = rt.ep_grav, ee = rt.ep_elastic;
    const double total = rt.total_energy();
    // Without a stored e0 there is nothing to compare with, and the change prints as +0.000.
    const double delta = rt.e0 ? total - *rt.e0 : 0.0;
    fmt::format_to(w, "=== Kinora Physics Report: {} (t = {:.3} s) ===\n", Text{scene.name},
                   Num{rt.sim_time});
    fmt::format_to(w, "World: g = {:.3} m/s², air_drag = {:.3} 1/s, substeps = {}\n",
                   Num{scene.settings.gravity}, Num{scene.settings.air_drag}, scene.settings.substeps);
    fmt::format_to(
        w,
        "Energy: Ek = {:.3} J | Ep_grav = {:.3} J | Ep_spring = {:.3} J | E_tot = {:.3} J (ΔE = {:+.3} J)\n",
        Num{ek}, Num{ep}, Num{ee}, Num{total}, Num{delta});
    out += "\nDynamic Bodies:\n";
    fmt::format_to(w, "  {:<18} {:>8} {:>9} {:>18} {:>18} {:>10} {:>10} {:>10}\n", Text{"Label"},
                   Text{"Mass(kg)"}, Text{"ρ(kg/m²)"}, Text{"Pos (x,y) m"}, Text{"Vel (vx,vy) m/s"},
                   Text{"|a| m/s²"}, Text{"|N| N"}, Text{"|T| N"});
    for (const Body& b : scene.bodies) {
        if (b.is_static) continue;
        double a = 0.0, n = 0.0, t = 0.0;
        const BodyReport* r = find_report(rt.body_reports, b.id);
        if (r) {
            a = length(r->accel);
            n = length(r->normal);
            t = length(r->tension);
        }
        const Vec2 v = reported_motion(b, r).vel;
        // Mass per area: 2 kg over 0.5 m² gives 4.00. The floor of 1e-9 keeps a shape with no area
        // from dividing by zero.
        const double rho = b.mass / std::max(shape_area(b.shape), 1e-9);
        // Each bracketed pair fills 1 + 7 + 2 + 7 + 1 = 18 characters, matching the 18-wide
        // heading above it; change both together.
        fmt::format_to(
            w, "  {:<18} {:>8.2} {:>9.2} ({:>7.3}, {:>7.3}) ({:>7.3}, {:>7.3}) {:>10.3} {:>10.2} {:>10.2}\n",
            Text{b.label}, Num{b.mass}, Num{rho}, Num{b.pos.x}, Num{b.pos.y}, Num{v.x}, Num{v.y},
            Num{a}, Num{n}, Num{t});
    }
    if (!scene.cables.empty()) {
        out += "\nCables:\n";
        for (const Cable& c : scene.cables) {
            const CableReport* r = find_report(rt.cable_reports, c.id);
            if (!r) continue;
            fmt::format_to(w, "  {:<12} L = {:.3} / {:.3} m | {} | Tension T = {:.3} N\n", Text{c.label},
                           Num{r->length}, Num{c.length}, r->taut ? "TAUT" : "SLACK", Num{r->tension});
        }
    }
    if (!scene.springs.empty()) {
        out += "\nSprings (Resorts):\n";
        for (const Spring& s : scene.springs) {
            const SpringReport* r = find_report(rt.spring_reports, s.id);
            if (!r) continue;
            // The extension keeps its sign while the force is shown as a magnitude: -0.05 and -12
            // print as -0.050 and 12.000.
            fmt::format_to(w, "  {:<12} k = {:.1} N/m | Δx = {:+.3} m | |Fe| = {:.3} N\n", Text{s.label},
                           Num{s.k}, Num{r->extension}, Num{std::abs(r->force)});
        }
    }
    return out;
}

}  // namespace kinora
