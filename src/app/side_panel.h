#pragma once

// The side panel's three tabs and the small operations its Inspector sections share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/classic_app.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

// Every element of the scene: the count the Outliner tab's label shows.
std::size_t scene_element_count(const Scene& scene);

// The tabs' contents, drawn into the side panel's scroll area.
// The Inspector: the selection's section, or the world's; its display checkboxes set `options`.
void inspector_panel(const EditParts& parts, ViewOptions& options, gui::Context& ctx);
void outliner_tab(const EditParts& parts, gui::Context& ctx);
void formulas_tab(const SceneDocument& doc, gui::Context& ctx);

// "Unwired": a source picker's text when nothing is wired.
std::string unwired_text();

// A host body's label and the sheave radius that suits its shape (the rule of a connector mounted on it).
struct ConnectorHostInfo {
    std::string label;
    double radius = 0.0;
};
ConnectorHostInfo connector_host_info(const Body& host);

// The strong sub-heading "Elevator / Pulley Drive".
gui::Response elevator_drive_heading(gui::Context& ctx);

// The first connector mounted on the body closer than 0.15 m to its centre (index into `connectors`).
std::optional<std::size_t> find_hub_connector(const std::vector<BeltConnector>& connectors,
                                              std::uint64_t body_id);

}  // namespace kinora::classic
