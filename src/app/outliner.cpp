// The Outliner: every scene element grouped by kind, one row each, with its glyph, label and one telling
// value. Clicks are collected while the rows are drawn and applied once after the last section.
#include <fmt/format.h>

#include <optional>

#include "app/side_panel.h"
#include "services/last_step.h"

namespace kinora::classic {

namespace {

struct OutlinerRequests {
    std::optional<Selection> selection;  // the working selection
    std::optional<Selection> remove;
    std::optional<std::uint64_t> duplicate;  // a body id
};

// One row: the selectable text and, pushed to the right edge, "⧉" (bodies only) and "✕", as tall as the
// text's frame so that they sit centred beside it. Each row has ids of its own, so the buttons of a row act
// on that row even where labels repeat.
void outliner_row(gui::Context& ctx, Selection key, const std::string& text, OutlinerRequests& req) {
    gui::id_scope(ctx, fmt::format("{}:{}", static_cast<int>(key.kind), key.id), [&] {
        gui::horizontal(ctx, [&] {
            if (gui::selectable_label(ctx, req.selection == key, text).clicked) req.selection = key;
            gui::right_aligned(ctx, "buttons", [&] {
                if (key.kind == SelectionKind::Body &&
                    gui::button(ctx, "⧉").on_hover_text(ctx, "Duplicate").clicked)
                    req.duplicate = key.id;
                if (gui::button(ctx, "✕").clicked) req.remove = key;
            });
        });
    });
}

template <typename List, typename Text>
void section(gui::Context& ctx, const char* heading, const List& list, SelectionKind kind, Text text,
             OutlinerRequests& req, bool separator_after = true) {
    if (list.empty()) return;
    gui::label(ctx, gui::RichText(heading).as_strong());
    for (const auto& item : list) outliner_row(ctx, {kind, item.id}, text(item), req);
    if (separator_after) gui::separator(ctx);
}

std::string host_name(const Scene& scene, const BeltConnector& c) {
    if (c.body_id) {
        if (const Body* host = find_body(scene, *c.body_id)) return host->label;
    }
    return "Idler";
}

double circuit_power(const SceneRuntime& runtime, std::uint64_t id) {
    const auto it = runtime.circuit_solutions.find(id);
    return it == runtime.circuit_solutions.end() ? 0.0 : it->second.total_power;
}

}  // namespace

void outliner_tab(const EditParts& parts, gui::Context& ctx) {
    const Scene& scene = parts.doc.scene;
    OutlinerRequests req;
    req.selection = parts.doc.selection;
    section(
        ctx, "Bodies", scene.bodies, SelectionKind::Body,
        [](const Body& b) { return fmt::format("{} {}", b.is_static ? "⚓" : "●", b.label); }, req);
    section(
        ctx, "Fluids", scene.fluids, SelectionKind::Fluid,
        [](const FluidZone& f) { return fmt::format("≈ {}", f.label); }, req);
    section(
        ctx, "Springs (Resorts)", scene.springs, SelectionKind::Spring,
        [](const Spring& s) { return fmt::format("∿ {} (k={:.0f})", s.label, s.k); }, req);
    section(
        ctx, "Cables", scene.cables, SelectionKind::Cable,
        [](const Cable& c) { return fmt::format("— {} ({:.2f}m)", c.label, c.length); }, req);
    section(
        ctx, "Belts", scene.belts, SelectionKind::Belt,
        [](const Belt& b) { return fmt::format("➰ {} ({} conn)", b.label, b.nodes.size()); }, req);
    section(
        ctx, "Belt Connectors", scene.belt_connectors, SelectionKind::BeltConnector,
        [&](const BeltConnector& c) {
            return fmt::format("◎ {} ({}, R={:.2f}m)", c.label, host_name(scene, c), c.radius);
        },
        req);
    section(
        ctx, "Rods", scene.rods, SelectionKind::Rod,
        [](const Rod& r) { return fmt::format("━ {}", r.label); }, req);
    section(
        ctx, "Pins & Motors", scene.pins, SelectionKind::Pin,
        [](const PinJoint& p) { return fmt::format("{} {}", p.motor_enabled ? "⚙" : "⊙", p.label); }, req);
    section(
        ctx, "Circuit Boxes", scene.circuits, SelectionKind::Circuit,
        [&](const CircuitModule& c) {
            return fmt::format("⚡ {} ({:.1f}W)", c.label, circuit_power(parts.doc.runtime, c.id));
        },
        req);
    section(
        ctx, "Electric Devices", scene.electric_devices, SelectionKind::ElectricDevice,
        [&](const ElectricDevice& d) {
            return fmt::format("🔌 {} ({:.1f}W)", d.label, device_power(parts.doc.runtime, d.id));
        },
        req);
    section(
        ctx, "Applied Forces", scene.forces, SelectionKind::Force,
        [](const AppliedForce& f) { return fmt::format("↗ {} ({:.1f}N)", f.label, f.magnitude); }, req,
        false);

    parts.doc.selection = req.selection;
    // One request per frame; duplicating wins over deleting.
    if (req.duplicate) {
        parts.doc.selection = Selection{SelectionKind::Body, *req.duplicate};
        duplicate_selection(parts.doc, parts.run, parts.tools, parts.status);
    } else if (req.remove) {
        parts.doc.selection = req.remove;
        delete_selection(parts.doc, parts.run, parts.tools);
    }
}

}  // namespace kinora::classic
