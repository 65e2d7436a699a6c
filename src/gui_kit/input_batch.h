#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gui_kit/input.h"
#include "gui_kit/types.h"

namespace kinora::gui {

// One event of the window system, in our own terms: the runner translates SDL's events into these.
enum class WindowEventKind : std::uint8_t {
    Repaint,  // exposed, resized, shown: only a new frame
    CloseRequest,
    FocusGained,
    FocusLost,
    PointerMove,
    PointerLeft,
    Button,
    Wheel,
    Key,
    Text,
    Touch,
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Repaint;
    Point pos{};  // pointer moves and buttons, in window points
    PointerButton button = PointerButton::Primary;
    bool pressed = false;    // buttons and keys
    int clicks = 1;          // buttons: 2 on the second click of a double click
    Point wheel{};           // in points
    Key key = Key::Unknown;  // Unknown also for the modifier keys, which still change `modifiers`
    bool repeat = false;
    Modifiers modifiers{};  // keys: the modifiers held once this key has changed
    std::string text{};
    TouchEvent touch{};
};

// Gathers window events into frames. Dear ImGui 1.86 sees one pointer position, one set of held buttons
// and keys and one set of modifiers per frame, so a frame ends before an event that would hide an
// earlier one from it: a pointer move, or a change of the modifiers, after a button event or key press;
// a second event of the same button; a button's release after the pointer moved with a button held; a
// new press of a key that Dear ImGui has not yet seen released.
// A frame also ends before an event that could reach a field other than the one the user meant: a key
// press or typed text after a button event or after a key that types nothing (Tab, Enter, Escape,
// Backspace, arrows...), and a button event after a key press or text; the frame after one in which Tab
// was pressed takes no key press or text either. Every key is thus seen by a frame whose keyboard focus
// is the one it was typed in.
// The events of a frame are kept whole in its FrameInput (each button with its own position and
// modifiers, double clicks on release, wheel, text, touch).
class InputBatcher {
public:
    // Takes the event into the frame being gathered, or refuses it when the frame must end before it:
    // the caller then runs the frame and offers the event again first.
    bool add(const WindowEvent& e);
    // True once an event asks for a frame.
    bool wants_frame() const { return wants_frame_; }
    // The frame gathered so far (the caller sets screen size, time and dt) and the start of the next.
    FrameInput take();

private:
    bool fits(const WindowEvent& e) const;

    static constexpr std::size_t kKeys = static_cast<std::size_t>(Key::Count);
    FrameInput next_{};
    bool wants_frame_ = false;
    std::optional<Point> pointer_{};
    std::array<bool, kPointerButtonCount> down_{};
    std::array<bool, kPointerButtonCount> button_changed_{};  // in the frame being gathered
    bool moved_held_ = false;   // the pointer moved with a button held, in the frame being gathered
    bool typed_ = false;        // a key pressed or text typed, in the frame being gathered
    bool ends_typing_ = false;  // a key that types nothing (Enter, Tab, Backspace, arrows...) pressed in it
    bool tabbed_ = false;       // Tab pressed in it
    bool after_tab_ = false;    // Tab pressed in the frame taken last
    Modifiers modifiers_{};
    std::array<bool, kKeys> key_held_{};
    std::array<bool, kKeys> key_changed_{};     // in the frame being gathered
    std::array<bool, kKeys> key_shown_down_{};  // what Dear ImGui saw in the last frame
    bool focused_ = true;
    std::map<std::uint64_t, Finger> fingers_{};
};

}  // namespace kinora::gui
