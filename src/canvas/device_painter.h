#pragma once

#include "canvas/paint_context.h"

namespace kinora {

// The electric part of the scene, in four passes so that wires lie under what they join: the wires into
// circuit-box IN pins, the wires from OUT pins to the devices they feed, the boxes with their pins, and
// the devices with their live state (lit lamps, pump jets, magnet fields, a turning dynamo rotor). A
// missing solution or device output reads as zeros. The devices' value labels go to the context's board
// when it has one.
void paint_devices(const PaintContext& v);

// What labels keep clear of, marked on the context's board before the bodies are painted (so that a
// body's name inside it gives way too): each device's disc, each circuit box's title and its pins with
// their names.
void keep_devices_clear(const PaintContext& v);

}  // namespace kinora
