#include "gui_kit/input_batch.h"

namespace kinora::gui {

namespace {

bool has_key_press(const FrameInput& in) {
    for (const KeyEvent& k : in.keys) {
        if (k.pressed) return true;
    }
    return false;
}

// Keys that type nothing: they move the keyboard to another field or end an edit (Tab, Enter, Escape), or
// edit and move within a field, where Dear ImGui handles one of them a frame, after the frame's text.
bool types_nothing(Key k) {
    switch (k) {
        case Key::Enter:
        case Key::Escape:
        case Key::Tab:
        case Key::Backspace:
        case Key::Delete:
        case Key::Insert:
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
        case Key::Home:
        case Key::End:
        case Key::PageUp:
        case Key::PageDown:
            return true;
        default:
            return k >= Key::F1 && k <= Key::F12;
    }
}

}  // namespace

bool InputBatcher::fits(const WindowEvent& e) const {
    // Dear ImGui takes a button event at the frame's last pointer position, with its modifiers.
    const bool button_seen = !next_.buttons.empty();
    const bool moves = !pointer_ || *pointer_ != e.pos;
    switch (e.kind) {
        case WindowEventKind::PointerMove:
            return !button_seen || !moves;
        case WindowEventKind::PointerLeft:
            return !button_seen || !pointer_;
        case WindowEventKind::Button:
            // A click can take the keyboard from a field or give it to one: what was typed before it goes
            // to the field it was typed in.
            if (typed_) return false;
            // Pressed and released within one frame, a click would be seen released a frame later, at
            // wherever the pointer is by then.
            if (button_changed_[static_cast<std::size_t>(e.button)]) return false;
            // Released in the frame of the moves that dragged with it, a drag would never be seen held
            // where those moves went: a splitter or slider would stop short of the release.
            if (!e.pressed && moved_held_) return false;
            return !button_seen || !moves;
        case WindowEventKind::Key: {
            if (e.modifiers != modifiers_ && (button_seen || has_key_press(next_))) return false;
            if (!e.pressed || e.repeat || e.key == Key::Unknown) return true;
            // A key goes to a frame whose keyboard focus is the one it was typed in: after a click or a key
            // that types nothing, the next frame; after Tab, one more, since Dear ImGui hands the keyboard
            // to the next field during the frame after the Tab and drops what that frame typed.
            if (button_seen || ends_typing_ || after_tab_) return false;
            // A key pressed and released within one frame shows as held for that frame: a new press
            // waits until Dear ImGui has seen it up.
            const auto k = static_cast<std::size_t>(e.key);
            return !key_changed_[k] && !(key_shown_down_[k] && !key_held_[k]);
        }
        case WindowEventKind::Text:
            return !button_seen && !ends_typing_ && !after_tab_;
        default:
            return true;
    }
}

bool InputBatcher::add(const WindowEvent& e) {
    if (!fits(e)) return false;
    wants_frame_ = true;
    switch (e.kind) {
        case WindowEventKind::Repaint:
            break;
        case WindowEventKind::CloseRequest:
            next_.close_requested = true;
            break;
        case WindowEventKind::FocusGained:
            focused_ = true;
            break;
        case WindowEventKind::FocusLost:
            focused_ = false;
            break;
        case WindowEventKind::PointerMove:
            if (pointer_ != e.pos) {
                for (const bool held : down_) moved_held_ = moved_held_ || held;
            }
            pointer_ = e.pos;
            break;
        case WindowEventKind::PointerLeft:
            pointer_.reset();
            break;
        case WindowEventKind::Button: {
            const auto b = static_cast<std::size_t>(e.button);
            pointer_ = e.pos;
            down_[b] = e.pressed;
            button_changed_[b] = true;
            ButtonEvent be;
            be.button = e.button;
            be.pressed = e.pressed;
            be.pos = e.pos;
            be.modifiers = modifiers_;
            // The second click's release is the double click.
            be.double_click = !e.pressed && e.clicks >= 2;
            be.double_press = e.pressed && e.clicks >= 2;
            next_.buttons.push_back(be);
            break;
        }
        case WindowEventKind::Wheel:
            next_.wheel += e.wheel;
            break;
        case WindowEventKind::Key:
            modifiers_ = e.modifiers;
            if (e.key != Key::Unknown) {
                const auto k = static_cast<std::size_t>(e.key);
                key_held_[k] = e.pressed;
                key_changed_[k] = true;
                next_.keys.push_back({e.key, e.pressed, e.repeat, e.modifiers});
                if (e.pressed) {
                    typed_ = true;
                    if (!e.repeat && types_nothing(e.key)) ends_typing_ = true;
                    if (e.key == Key::Tab) tabbed_ = true;
                }
            }
            break;
        case WindowEventKind::Text:
            next_.text += e.text;
            typed_ = typed_ || !e.text.empty();
            break;
        case WindowEventKind::Touch: {
            const TouchEvent& te = e.touch;
            next_.touches.push_back(te);
            if (te.phase == TouchPhase::End || te.phase == TouchPhase::Cancel) {
                fingers_.erase(te.finger);
            } else {
                auto [it, added] = fingers_.try_emplace(te.finger, Finger{te.finger, te.pos, te.pos});
                if (!added) it->second.pos = te.pos;
            }
            break;
        }
    }
    return true;
}

FrameInput InputBatcher::take() {
    FrameInput in = std::move(next_);
    next_ = {};
    in.focused = focused_;
    in.pointer = pointer_;
    in.buttons_down = down_;
    in.modifiers = modifiers_;
    for (auto& [id, f] : fingers_) {
        in.fingers.push_back(f);
        f.previous = f.pos;
    }
    // As the context shows keys to Dear ImGui: held now, or pressed during the frame.
    key_shown_down_ = key_held_;
    for (const KeyEvent& k : in.keys) {
        if (k.pressed) key_shown_down_[static_cast<std::size_t>(k.key)] = true;
    }
    key_changed_ = {};
    button_changed_ = {};
    moved_held_ = false;
    typed_ = false;
    ends_typing_ = false;
    after_tab_ = tabbed_;
    tabbed_ = false;
    wants_frame_ = false;
    return in;
}

}  // namespace kinora::gui
