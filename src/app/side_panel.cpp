#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/panels.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

namespace {

const char* kind_name(SelectionKind kind) {
    switch (kind) {
        case SelectionKind::Body:
            return "Body";
        case SelectionKind::Spring:
            return "Spring";
        case SelectionKind::Cable:
            return "Cable";
        case SelectionKind::BeltConnector:
            return "Belt connector";
        case SelectionKind::Belt:
            return "Belt";
        case SelectionKind::Rod:
            return "Rod";
        case SelectionKind::Pin:
            return "Pin";
        case SelectionKind::Force:
            return "Force";
        case SelectionKind::Fluid:
            return "Fluid tank";
        case SelectionKind::Circuit:
            return "Circuit box";
        case SelectionKind::ElectricDevice:
            return "Electric device";
    }
    return "Item";
}

// Every selectable item of the scene with its label, in outliner order.
std::vector<std::pair<Selection, std::string>> outline(const Scene& scene) {
    std::vector<std::pair<Selection, std::string>> out;
    auto add = [&](const auto& list, SelectionKind kind) {
        for (const auto& item : list) out.push_back({{kind, item.id}, item.label});
    };
    add(scene.bodies, SelectionKind::Body);
    add(scene.springs, SelectionKind::Spring);
    add(scene.cables, SelectionKind::Cable);
    add(scene.belt_connectors, SelectionKind::BeltConnector);
    add(scene.belts, SelectionKind::Belt);
    add(scene.rods, SelectionKind::Rod);
    add(scene.pins, SelectionKind::Pin);
    add(scene.forces, SelectionKind::Force);
    add(scene.fluids, SelectionKind::Fluid);
    add(scene.circuits, SelectionKind::Circuit);
    add(scene.electric_devices, SelectionKind::ElectricDevice);
    return out;
}

}  // namespace

void side_panel(ClassicApp& app, gui::Context& ctx) {
    const auto items = outline(app.scene);
    gui::horizontal(ctx, [&] {
        if (gui::selectable_label(ctx, app.side_tab == 0, "Inspector").clicked) app.side_tab = 0;
        if (gui::selectable_label(ctx, app.side_tab == 1, fmt::format("Outliner ({})", items.size())).clicked)
            app.side_tab = 1;
        if (gui::selectable_label(ctx, app.side_tab == 2, "Formulas").clicked) app.side_tab = 2;
    });
    gui::separator(ctx);
    if (app.side_tab == 1) {
        gui::scroll_area(ctx, "outliner", {}, [&] {
            for (const auto& [sel, text] : items) {
                const std::string line = fmt::format("{} · {}##{}-{}", kind_name(sel.kind), text,
                                                     static_cast<int>(sel.kind), sel.id);
                if (gui::selectable_label(ctx, app.selection == sel, line).clicked) app.selection = sel;
            }
        });
        return;
    }
    if (app.side_tab == 2) {
        gui::label(ctx, gui::RichText("Energy").as_strong());
        gui::label(ctx, gui::RichText(energy_line(app.runtime)).as_monospace(), true);
        gui::label(ctx, "Ek = ½·m·v²   Ep = m·g·h   Eel = ½·k·x²", true);
        return;
    }
    if (!app.selection) {
        gui::label(ctx, gui::RichText("Select an item on the canvas or in the Outliner.").as_weak(), true);
        return;
    }
    const Selection sel = *app.selection;
    std::string text = "(gone)";
    for (const auto& [s, label] : items)
        if (s == sel) text = label;
    gui::label(ctx, gui::RichText(fmt::format("{}: {}", kind_name(sel.kind), text)).as_strong());
    gui::horizontal(ctx, [&] {
        if (sel.kind == SelectionKind::Body &&
            gui::button(ctx, "⧉ Copy").on_hover_text(ctx, "Duplicate body (Ctrl+D)").clicked)
            duplicate_selection(app);
        if (gui::button(ctx, "🗑 Delete").clicked) delete_selection(app);
    });
}

}  // namespace kinora::classic
