#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/paint_context.h"
#include "model/placement.h"

namespace kinora {

// Where a circuit box shows on screen: its layout in the world, its frame, the title's band and text, the
// pins and their names.
struct CircuitPinText {
    gui::Point at;
    gui::Align2 align;
    gui::Rect box;  // the text's extent
    std::string text;
    gui::Color color;
};
struct CircuitBoxFace {
    CircuitBoxLayout layout;
    gui::Rect frame;
    gui::Rect band;
    gui::Point title_at;
    gui::Rect title_box;  // the title text's extent
    std::string title;
    std::vector<gui::Point> in_pins, out_pins;
    std::vector<std::uint64_t> in_ids;
    std::vector<double> out_volts;
    std::vector<CircuitPinText> pin_texts;
};
// One face for each of the scene's circuit boxes, in their order: worked out once a frame, for the labels
// to keep clear of and for the painting.
std::vector<CircuitBoxFace> circuit_box_faces(const PaintContext& v);

// The electric part of the scene, in four passes so that wires lie under what they join: the wires into
// circuit-box IN pins, the wires from OUT pins to the devices they feed, the boxes with their pins, and
// the devices with their live state (lit lamps, pump jets, magnet fields, a turning dynamo rotor). A
// missing solution or device output reads as zeros. The devices' value labels go to the context's board
// when it has one.
void paint_devices(const PaintContext& v, const std::vector<CircuitBoxFace>& faces);

// What labels keep clear of, marked on the context's board before the bodies are painted (so that a
// body's name inside it gives way too): each device's disc, each circuit box's title and its pins with
// their names.
void keep_devices_clear(const PaintContext& v, const std::vector<CircuitBoxFace>& faces);

}  // namespace kinora
