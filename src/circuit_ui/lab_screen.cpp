#include "circuit_ui/lab_screen.h"

#include "gui_kit/gui_kit.h"

namespace kinora::lab {

LabAction circuit_lab_ui(CircuitLabEditor& lab, gui::Context& ctx, StudioTheme, double) {
    LabAction action = LabAction::Nothing;
    gui::central_panel(ctx, std::nullopt, [&] {
        gui::label(ctx, gui::RichText("⚡ Circuit Lab").as_heading());
        gui::label(ctx, lab.schematic.name);
        if (gui::button(ctx, "⚙ Back to Physics Studio").clicked) action = LabAction::BackToPhysics;
    });
    return action;
}

}  // namespace kinora::lab
