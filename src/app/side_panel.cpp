#include "app/side_panel.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/panels.h"
#include "model/geometry.h"

namespace kinora::classic {

std::size_t scene_element_count(const Scene& scene) {
    return scene.bodies.size() + scene.springs.size() + scene.cables.size() + scene.belt_connectors.size() +
           scene.belts.size() + scene.rods.size() + scene.pins.size() + scene.forces.size() +
           scene.fluids.size() + scene.circuits.size() + scene.electric_devices.size();
}

void side_panel(const EditParts& parts, ViewOptions& view_options, std::uint8_t& side_tab,
                gui::Context& ctx) {
    // The tab row stays put above the scroll area, and is drawn first: a click on a tab shows that tab's
    // content in the same frame.
    gui::horizontal(ctx, [&] {
        if (gui::selectable_label(ctx, side_tab == 0, "Inspector").clicked) side_tab = 0;
        const std::string outliner = fmt::format("Outliner ({})", scene_element_count(parts.doc.scene));
        if (gui::selectable_label(ctx, side_tab == 1, outliner).clicked) side_tab = 1;
        if (gui::selectable_label(ctx, side_tab == 2, "Formulas").clicked) side_tab = 2;
    });
    gui::separator(ctx);
    // One scroll area per tab: each keeps its own scroll offset, except that the Inspector shows each
    // new selection from its top (its heading and first rows), not at the offset the last one was left at.
    const char* id = side_tab == 0 ? "inspector" : side_tab == 1 ? "outliner" : "formulas";
    gui::ScrollOptions options{.max_height = std::max(40.0f, gui::available_size(ctx).y)};
    if (side_tab == 0)
        options.shows =
            parts.doc.selection
                ? fmt::format("{}:{}", static_cast<int>(parts.doc.selection->kind), parts.doc.selection->id)
                : std::string("world");
    gui::scroll_area(ctx, id, options, [&] {
        if (side_tab == 0) {
            inspector_panel(parts, view_options, ctx);
        } else if (side_tab == 1) {
            outliner_tab(parts, ctx);
        } else {
            formulas_tab(parts.doc, ctx);
        }
        // A separator takes no height of its own: a point below it keeps a tab's last line (the Outliner's
        // closing separator) inside the measured scroll area.
        gui::add_space(ctx, 1.0f);
    });
}

std::string unwired_text() { return "Unwired"; }

ConnectorHostInfo connector_host_info(const Body& host) { return {host.label, connector_radius(host.shape)}; }

gui::Response elevator_drive_heading(gui::Context& ctx) {
    return gui::label(ctx, gui::RichText("Elevator / Pulley Drive").as_strong());
}

std::optional<std::size_t> find_hub_connector(const std::vector<BeltConnector>& connectors,
                                              std::uint64_t body_id) {
    for (std::size_t i = 0; i < connectors.size(); ++i) {
        const BeltConnector& c = connectors[i];
        if (c.body_id == body_id && length(c.local_offset) < 0.15) return i;
    }
    return std::nullopt;
}

}  // namespace kinora::classic
