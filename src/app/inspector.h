#pragma once

// The Inspector's sections and the editors they share. `inspector_panel` (inspector.cpp) dispatches on
// the selection, draws one section and then runs the footer on the section's flags.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/classic_app.h"
#include "editor/field_ranges.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

// What a section raised this frame; the footer acts on the first that applies, in this order.
struct InspectorFlags {
    bool duplicate_requested = false;
    bool delete_requested = false;
    bool changed = false;  // synchronise the reset target at time 0 and refresh the runtime
};

// The editors' bound for fields that have no range of their own: wide, but finite, so that a scene can
// always be stepped and saved.
inline constexpr double kWideBound = 1e6;

// A drag field's or slider's bounds and speed from its row of the classic ranges.
gui::DragOptions drag_within(const FieldRange& range, std::string id, bool small_values = false);
gui::SliderOptions slide_within(const FieldRange& range, std::string id);

// A drag field over a copy of `field`: the scene value is written only when the user changed it (a value
// that lies outside the range, say from a file, stays as it is until then); a typed nan or inf leaves it.
bool edit_value(gui::Context& ctx, double& field, gui::DragOptions options);
// The same for a whole count.
bool edit_count(gui::Context& ctx, std::uint32_t& field, gui::DragOptions options);
// One row of a two-column grid: the label cell, `editor`'s cell, the row's end. The label sits on the
// editor's text line.
void grid_row(gui::Context& ctx, const gui::RichText& label, const gui::Body& editor);
// A label on the text line of the framed widgets beside it in a row.
gui::Response caption(gui::Context& ctx, gui::RichText text);
// A single-line text field on an element's label; true when it changed.
bool label_field(gui::Context& ctx, std::string& label);
// A section's last rows: a separator and "🗑 Delete {title}".
void delete_button(gui::Context& ctx, const std::string& title, InspectorFlags& flags);
// A heading with a button at the right edge of its line: a heading too long for the room the button
// leaves ends in "…" (the whole text shows on hover), so the button keeps its whole caption. True when the
// button was clicked.
bool heading_with_button(gui::Context& ctx, const std::string& heading, const std::string& button,
                         const std::string& hover);
// A section's first rows: the heading "{title}: {label}", a separator and the label's text field.
void section_header(gui::Context& ctx, const std::string& title, std::string& label, InspectorFlags& flags);

// Sections, one per kind, entered with the selected record and what they may change.
// The body's checkbox for the weight decomposition sets that display option.
void body_section(const EditParts& parts, ViewOptions& options, gui::Context& ctx, Body& body,
                  InspectorFlags& flags);
void circuit_section(const EditParts& parts, gui::Context& ctx, CircuitModule& box, InspectorFlags& flags);
void device_section(const EditParts& parts, gui::Context& ctx, ElectricDevice& device, InspectorFlags& flags);
void spring_section(const EditParts& parts, gui::Context& ctx, Spring& spring, InspectorFlags& flags);
void cable_section(const EditParts& parts, gui::Context& ctx, Cable& cable, InspectorFlags& flags);
void connector_section(const EditParts& parts, gui::Context& ctx, BeltConnector& connector,
                       InspectorFlags& flags);
void belt_section(const EditParts& parts, gui::Context& ctx, Belt& belt, InspectorFlags& flags);
void rod_section(const EditParts& parts, gui::Context& ctx, Rod& rod, InspectorFlags& flags);
void pin_section(const EditParts& parts, gui::Context& ctx, PinJoint& pin, InspectorFlags& flags);
void force_section(const EditParts& parts, gui::Context& ctx, AppliedForce& force, InspectorFlags& flags);
void fluid_section(const EditParts& parts, gui::Context& ctx, FluidZone& fluid, InspectorFlags& flags);

// --- Rows of the body section ----------------------------------------------------------------------------
// The property grid's rows: mass, density, area, position, angle, velocity, spin, friction, restitution and
// the shape's own dimensions. The velocity and spin rows show `shown`, the motion the body reports; an edit
// of one gives the body that motion with the value edited. `size_changed` is raised by an edit of a
// dimension.
void body_property_rows(gui::Context& ctx, Body& body, const BodyMotion& shown, bool& edited,
                        bool& size_changed);
// The vertex table's rows; a "✕" click names its row in `remove_vertex`. A coordinate edit that would leave
// less than kMinPolygonArea is refused (and reported in `refused`).
void polygon_vertex_rows(gui::Context& ctx, std::vector<Vec2>& vertices, bool& edited, bool& size_changed,
                         std::optional<std::size_t>& remove_vertex, bool& refused);
// The heading "Body: {}" with "⧉ Copy" and its hover text beside it; a click raises `duplicate_request`.
void body_heading(gui::Context& ctx, const std::string& label, bool& duplicate_request);

// The smallest polygon area an Inspector edit may leave (m²): what the canvas's vertex drag allows, so a
// polygon never gets a density of mass / 1e-9.
inline constexpr double kMinPolygonArea = 0.0005;
inline constexpr const char* kPolygonTooSmall = "Polygon area would fall below 0.0005 m² — change refused";

// --- Circuit box inputs ------------------------------------------------------------------------------------
// A pending change of one IN port's source: (port component id, the new source or none).
using PendingLink = std::pair<std::uint64_t, std::optional<InLinkSource>>;
struct IdLabel {
    std::uint64_t id = 0;
    std::string label;
};
// The entries of an IN port's source list; a pick (also of the highlighted entry) queues a change.
void in_port_source_choices(gui::Context& ctx, const std::optional<InLinkSource>& current,
                            std::vector<PendingLink>& pending_links, std::uint64_t port_id,
                            const std::vector<IdLabel>& dynamos, const std::vector<IdLabel>& bodies,
                            PortInputMode mode);

}  // namespace kinora::classic
