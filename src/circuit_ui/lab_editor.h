#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "circuit/schematic.h"
#include "circuit/solver.h"

namespace kinora::lab {

// The Lab's editing tool; `Place` carries the palette index of the kind it places (Lab order: 0 Battery,
// 1 Solar, 2 Dynamo, 3 Switch, 4 Resistor, 5 Pot, 6 Diode, 7 Capacitor, 8 Lamp, 9 IN Port, 10 OUT Port,
// 11 Ground).
struct LabTool {
    enum class Tag : std::uint8_t { Select = 0, Wire = 1, Erase = 2, Place = 3 };
    Tag tag = Tag::Select;
    std::uint64_t palette_index = 0;  // meaningful for Place only

    static LabTool select() { return {}; }
    static LabTool wire() { return {Tag::Wire, 0}; }
    static LabTool erase() { return {Tag::Erase, 0}; }
    static LabTool place(std::uint64_t index) { return {Tag::Place, index}; }
    friend bool operator==(const LabTool& a, const LabTool& b) {
        return a.tag == b.tag && (a.tag != Tag::Place || a.palette_index == b.palette_index);
    }
};

// What the Lab screen asks of its caller for one frame.
enum class LabAction : std::uint8_t { Nothing = 0, ImportBox = 1, BackToPhysics = 2 };

// The document on the other side of the last template load, with the box it was attached to: what the
// load replaced, or, once that has been taken back, the template's document with the edits made since.
struct LabUndo {
    CircuitSchematic schematic;
    std::optional<std::uint64_t> box;
    bool undone = false;  // the load was taken back: this is the document a redo brings again
    bool edited = false;  // that document had edits no import took into the scene
};

// The Circuit Lab's state but for the scene box it edits, which belongs to the scene's document and comes
// in as `box` wherever it is read or set; the classic app owns one for the whole run.
struct CircuitLabEditor {
    CircuitSchematic schematic;
    CircuitSolution solution;
    double lab_time = 0.0;
    bool live = true;
    LabTool tool{};
    std::uint8_t place_rotation = 0;
    std::optional<std::uint64_t> selected_component;
    std::optional<std::uint64_t> selected_wire;
    std::optional<std::uint64_t> dragging_component;
    std::optional<std::pair<std::int32_t, std::int32_t>> wire_start;
    float view_center_x = 0.0f;  // grid units
    float view_center_y = 0.0f;
    float cell_px = 34.0f;
    bool fit_request = true;
    bool drag_pans = false;
    bool pinching = false;
    // A template (or "Clear Schematic") replaces the schematic at one click: one step back to what it
    // replaced, and forward again, so that taking it back never loses what was built on the template.
    // Opening a box drops it.
    std::optional<LabUndo> template_undo;
    // The schematic has edits that no import took into the scene since it was loaded (a template, a box's
    // schematic) or last imported: work that closing the window would lose. The live solve's charging of
    // batteries and capacitors is no edit.
    bool edited = false;
    // Counts the documents the Lab has loaded, so that a frame can tell a load from an edit.
    std::uint64_t loads = 0;
};

// The "Motor Control Box" template, solved once at 1/60 s; the Lab clock stays at 0.
CircuitLabEditor new_circuit_lab();
// Replaces the schematic with a template (any index outside 1..4 gives template 0) and detaches the Lab
// from its box (`box` is reset); selection, drags and a half-drawn wire go, the view is fitted again.
void load_lab_template(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, std::uint8_t index);
// As a template load, but with a copy of a scene box's schematic, and the Lab then edits that box.
void open_schematic_in_lab(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, std::uint64_t box_id,
                           CircuitSchematic schematic);
// Forgets the scene box the Lab edits, also the one a template undo would bring back: after another scene
// is loaded that id may name a different box there. The schematic stays as it is.
void detach_lab(CircuitLabEditor& lab, std::optional<std::uint64_t>& box);
// Brings back the schematic the last template load replaced, attached to the box it was attached to;
// false when there is none (or it is back already).
bool undo_lab_template(CircuitLabEditor& lab, std::optional<std::uint64_t>& box);
// After an undo: the template's document again, as it was when the undo took it away; false otherwise.
bool redo_lab_template(CircuitLabEditor& lab, std::optional<std::uint64_t>& box);

}  // namespace kinora::lab
