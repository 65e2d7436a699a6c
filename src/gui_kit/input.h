#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui_kit/types.h"

namespace kinora::gui {

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2 };
inline constexpr int kPointerButtonCount = 3;

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;  // the Windows / Command key
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The keys the program's shortcuts and text fields use.
enum class Key : std::uint16_t {
    Unknown,
    Space,
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Minus,
    Plus,
    Equals,
    Comma,
    Period,
    Slash,
    Backslash,
    LeftBracket,
    RightBracket,
    Semicolon,
    Apostrophe,
    Grave,
    Count
};

struct KeyEvent {
    Key key = Key::Unknown;
    bool pressed = true;  // false: released
    bool repeat = false;  // an auto-repeat of a held key
    Modifiers modifiers{};
};

struct ButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = true;  // false: released
    Point pos{};
    Modifiers modifiers{};
    // Set on the release that ends the second click of a double click (on button-up, as people expect).
    bool double_click = false;
    // Set on the press that starts the second click, as the window system counts clicks: Dear ImGui's
    // own count, from frame times, misses a double click when frames are slow.
    bool double_press = false;
};

enum class TouchPhase : std::uint8_t { Start, Move, End, Cancel };

struct TouchEvent {
    std::uint64_t finger = 0;
    TouchPhase phase = TouchPhase::Start;
    Point pos{};  // in window points
    float pressure = 0.0f;
};

// A finger on the screen now, with where it was the frame before (for gestures).
struct Finger {
    std::uint64_t id = 0;
    Point pos{};
    Point previous{};
};

// Two or more fingers: how their centre moved and how far they spread since the last frame.
struct MultiTouch {
    Point center{};
    Point translation{};
    float zoom = 1.0f;  // > 1 when the fingers move apart
    int fingers = 0;
};

// Everything one frame received, in our own terms. Built from SDL events in a real window and written
// by hand in headless tests. Dear ImGui 1.86 has no event queue of its own (only "button is down now"),
// so presses and releases inside one frame, double clicks on release and touch are ours to keep.
struct FrameInput {
    Point screen_size{1320.0f, 820.0f};  // the window's inner size in points
    float pixels_per_point = 1.0f;
    double time = 0.0;        // seconds since the start
    float dt = 1.0f / 60.0f;  // seconds since the previous frame
    // Seconds the window slept before this frame waiting for input or a due repaint, which `dt` leaves
    // out (a step after a wait must not jump); 0 when the frame followed the previous one at once.
    double slept = 0.0;
    bool focused = true;

    std::optional<Point> pointer{};  // none while the pointer is outside the window
    std::array<bool, kPointerButtonCount> buttons_down{};
    std::vector<ButtonEvent> buttons{};
    std::vector<KeyEvent> keys{};
    std::string text{};  // typed text, UTF-8
    Point wheel{};  // scroll in points this frame; +y when the wheel turns away from the user (content up)
    std::vector<TouchEvent> touches{};
    std::vector<Finger> fingers{};  // fingers down at the end of the frame
    Modifiers modifiers{};
    bool close_requested = false;  // the window manager's close button

    bool down(PointerButton b) const { return buttons_down[static_cast<int>(b)]; }
    bool pressed(PointerButton b) const;
    bool released(PointerButton b) const;
    bool double_clicked(PointerButton b) const;
    std::optional<MultiTouch> multi_touch() const;
};

// Scripting helpers for headless frames: each returns a copy of `base` with the event added.
FrameInput with_pointer(FrameInput base, Point pos);
// `double_click`: the second press or release of a double click.
FrameInput with_button(FrameInput base, PointerButton button, bool pressed, bool double_click = false);
FrameInput with_key(FrameInput base, Key key, Modifiers mods = {});
FrameInput with_text(FrameInput base, std::string text);
FrameInput with_wheel(FrameInput base, Point delta);

}  // namespace kinora::gui
