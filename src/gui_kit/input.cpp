/*
 * Answers questions about one frame's input and builds scripted inputs. The button queries scan
 * the event list, so a press and a release within one frame both count, though buttons_down keeps
 * only the final state. The builders take and return inputs by value and can be nested; the
 * pointer and modifiers must be set before a button is added, since its event copies them.
 */
#include "gui_kit/input.h"

#include <cmath>

namespace kinora::gui {

bool FrameInput::pressed(PointerButton b) const {
    for (const ButtonEvent& e : buttons) {
        if (e.button == b && e.pressed) return true;
    }
    return false;
}

bool FrameInput::released(PointerButton b) const {
    for (const ButtonEvent& e : buttons) {
        if (e.button == b && !e.pressed) return true;
    }
    return false;
}

bool FrameInput::double_clicked(PointerButton b) const {
    for (const ButtonEvent& e : buttons) {
        if (e.button == b && !e.pressed && e.double_click) return true;
    }
    return false;
}

std::optional<MultiTouch> FrameInput::multi_touch() const {
    if (fingers.size() < 2) return std::nullopt;
    Point now, before;
    for (const Finger& f : fingers) {
        now += f.pos;
        before += f.previous;
    }
    const float n = static_cast<float>(fingers.size());
    now = now / n;
    before = before / n;
    float spread_now = 0.0f, spread_before = 0.0f;
    for (const Finger& f : fingers) {
        spread_now += distance(f.pos, now);
        spread_before += distance(f.previous, before);
    }
    MultiTouch t;
    t.center = now;
    t.translation = now - before;
    // Spread is the summed distance from the centre: two fingers going from 100 to 150 points
    // apart give 150 / 100 = 1.5. Fingers that were all on one spot would divide by zero, so zoom
    // stays 1.
    t.zoom = spread_before > 1e-3f ? spread_now / spread_before : 1.0f;
    t.fingers = static_cast<int>(fingers.size());
    return t;
}

FrameInput with_pointer(FrameInput base, Point pos) {
    base.pointer = pos;
    return base;
}

FrameInput with_button(FrameInput base, PointerButton button, bool pressed, bool double_click) {
    ButtonEvent e;
    e.button = button;
    e.pressed = pressed;
    e.pos = base.pointer.value_or(Point{});
    e.modifiers = base.modifiers;
    e.double_click = double_click && !pressed;
    e.double_press = double_click && pressed;
    base.buttons.push_back(e);
    base.buttons_down[static_cast<size_t>(button)] = pressed;
    return base;
}

FrameInput with_key(FrameInput base, Key key, Modifiers mods) {
    // A later key in the same frame replaces the frame's modifiers, while each event keeps its
    // own.
    base.modifiers = mods;
    base.keys.push_back({key, true, false, mods});
    base.keys.push_back({key, false, false, mods});
    return base;
}

FrameInput with_text(FrameInput base, std::string text) {
    base.text += text;
    return base;
}

FrameInput with_wheel(FrameInput base, Point delta) {
    base.wheel += delta;
    return base;
}

}  // namespace kinora::gui
