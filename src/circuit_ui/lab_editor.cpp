/*
 * Swaps whole documents in and out of the Circuit Lab and keeps one step back and forward across a
 * template load. Replacements go through reload, which clears selection and drags, asks for a view
 * fit and solves once, so the figures match the new schematic even while live solving is off. Undo
 * and redo are one exchange with template_undo, run with opposite flags, and the scene box id
 * travels with the document.
 */
#include "circuit_ui/lab_editor.h"

#include "circuit/templates.h"

namespace kinora::lab {

namespace {

constexpr double kLabStep = 1.0 / 60.0;

CircuitSolution solve_alone(CircuitSchematic& schematic) {
    // No scene around it: every IN port and dynamo runs on its own parameters, every OUT port on its
    // test load.
    return solve_circuit(schematic, PortDrives{}, OutputLoads{}, kLabStep);
}

SchematicTemplate template_for(std::uint8_t index) {
    return schematic_template_from_index(index).value_or(SchematicTemplate::MotorDrive);
}

void reload(CircuitLabEditor& lab, CircuitSchematic schematic, bool edited = false) {
    lab.schematic = std::move(schematic);
    lab.edited = edited;
    // circuit_lab_ui compares this count across a frame, so a freshly loaded document is not taken
    // for an edit.
    ++lab.loads;
    lab.selected_component.reset();
    lab.selected_wire.reset();
    lab.dragging_component.reset();
    lab.wire_start.reset();
    lab.fit_request = true;
    lab.drag_pans = false;
    lab.lab_time += kLabStep;
    lab.solution = solve_alone(lab.schematic);
}

// Swaps the open document with the one on the other side of the template load.
bool step_template(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, bool undo) {
    // A flag equal to the direction asked for means that step is already done, so a second undo in
    // a row returns false.
    if (!lab.template_undo || lab.template_undo->undone == undo) return false;
    LabUndo other = std::move(*lab.template_undo);
    // Must come before reload, which overwrites lab.schematic and lab.edited; the box id is also
    // saved here before it is replaced.
    LabUndo now{std::move(lab.schematic), box, undo, lab.edited};
    reload(lab, std::move(other.schematic), other.edited);
    box = other.box;
    lab.template_undo = std::move(now);
    return true;
}

}  // namespace

CircuitLabEditor new_circuit_lab() {
    CircuitLabEditor lab;
    lab.schematic = build_schematic_template(SchematicTemplate::MotorDrive);
    lab.solution = solve_alone(lab.schematic);
    return lab;
}

void load_lab_template(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, std::uint8_t index) {
    LabUndo replaced{std::move(lab.schematic), box, false, lab.edited};
    reload(lab, build_schematic_template(template_for(index)));
    box.reset();
    lab.template_undo = std::move(replaced);
}

void open_schematic_in_lab(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, std::uint64_t box_id,
                           CircuitSchematic schematic) {
    reload(lab, std::move(schematic));
    box = box_id;
    lab.template_undo.reset();
}

void detach_lab(CircuitLabEditor& lab, std::optional<std::uint64_t>& box) {
    box.reset();
    if (lab.template_undo) lab.template_undo->box.reset();
}

bool undo_lab_template(CircuitLabEditor& lab, std::optional<std::uint64_t>& box) {
    return step_template(lab, box, true);
}

bool redo_lab_template(CircuitLabEditor& lab, std::optional<std::uint64_t>& box) {
    return step_template(lab, box, false);
}

}  // namespace kinora::lab
