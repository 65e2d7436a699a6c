// How the runner cuts a stream of window events into frames: clicks reach Dear ImGui where they were
// made even when the pointer moves on within the same frame, shortcuts keep the modifiers they were
// typed with, keys reach the field (or the shortcuts) they were typed for, and nothing is lost,
// reordered or held back for more than a frame.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"

namespace kinora::gui {
namespace {

constexpr Modifiers kCtrl{.ctrl = true};

WindowEvent move(float x, float y) { return {.kind = WindowEventKind::PointerMove, .pos = {x, y}}; }
WindowEvent leave() { return {.kind = WindowEventKind::PointerLeft}; }
// Fields left out of the designated initialiser keep their defaults. A clicks value of 2 marks the
// event as part of a double click, on the press as well as on the release.
WindowEvent button(PointerButton b, bool pressed, float x, float y, int clicks = 1) {
    return {
        .kind = WindowEventKind::Button, .pos = {x, y}, .button = b, .pressed = pressed, .clicks = clicks};
}
WindowEvent press(float x, float y, int clicks = 1) {
    return button(PointerButton::Primary, true, x, y, clicks);
}
WindowEvent release(float x, float y, int clicks = 1) {
    return button(PointerButton::Primary, false, x, y, clicks);
}
// The modifiers given here are the ones held while the key event happens. Producing text takes a
// separate text() event, so a typed letter is three events: key down, text, key up.
WindowEvent key(Key k, bool pressed, Modifiers mods = {}, bool repeat = false) {
    return {.kind = WindowEventKind::Key, .pressed = pressed, .key = k, .repeat = repeat, .modifiers = mods};
}
// Ctrl, Shift and the like have no key of ours; they change the modifiers.
WindowEvent modifier_key(bool pressed, Modifiers after) {
    // The modifiers passed are the state after the event, so letting go of Ctrl passes an empty
    // set. The key field stays at its default.
    return {.kind = WindowEventKind::Key, .pressed = pressed, .modifiers = after};
}
WindowEvent text(std::string t) { return {.kind = WindowEventKind::Text, .text = std::move(t)}; }
WindowEvent wheel(float y) { return {.kind = WindowEventKind::Wheel, .wheel = {0.0f, y}}; }
WindowEvent touch(std::uint64_t finger, TouchPhase phase, float x, float y) {
    return {.kind = WindowEventKind::Touch, .touch = {finger, phase, {x, y}, 1.0f}};
}

// The events as the runner offers them: in order, ending a frame whenever one is refused and offering
// it again first. An event may wait one frame more (a key pressed again waits until a frame has shown it
// up); a third refusal fails the test.
std::vector<FrameInput> frames_of(const std::vector<WindowEvent>& events) {
    // One batcher serves the whole stream, because what it knows at the end of one frame (pointer
    // position, held buttons, modifiers) carries over into the next.
    InputBatcher batcher;
    std::vector<FrameInput> frames;
    int refusals = 0;
    // The index moves on only when an event is accepted, so a refused event is the first one
    // offered to the next batch and order is kept.
    for (std::size_t i = 0; i < events.size();) {
        if (batcher.add(events[i])) {
            ++i;
            refusals = 0;
            continue;
        }
        // Counts refusals in a row for the same event. With Backspace pressed twice, the second
        // press is refused once, which closes the frame "BS+ BS-", and again, which closes the
        // frame "@-" that shows the key up; the third offer is accepted. Without the limit, an
        // event that is always refused would loop forever.
        if (++refusals > 2) {
            ADD_FAILURE() << "event " << i << " is held back by a fresh frame too";
            break;
        }
        frames.push_back(batcher.take());
    }
    // The last batch has no refused event behind it to close it, so it is taken here, but only if
    // the batcher asks for a frame; otherwise an extra frame would end up in the list.
    if (batcher.wants_frame()) frames.push_back(batcher.take());
    return frames;
}

// The cast drops the fraction, so coordinates in the table below have to be whole numbers to be
// compared exactly.
std::string point(Point p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }

// A frame as a short line: pointer, buttons (L/R/M, + pressed, - released, *2 a double click), keys,
// text, wheel; ^ marks Ctrl held.
std::string summary(const FrameInput& in) {
    // "@-" stands for no pointer position, as in a stream that has only keys so far or after the
    // pointer has left the window. Once known, the position is printed for later frames too, even
    // when they bring no pointer event.
    std::string s = in.pointer ? "@" + point(*in.pointer) : "@-";
    if (in.modifiers.ctrl) s += " ^";
    for (const ButtonEvent& b : in.buttons) {
        // The enum value indexes the string literal, so the letters have to stay in the order of
        // the PointerButton values.
        s += std::string(" ") + "LRM"[static_cast<int>(b.button)] + (b.pressed ? "+" : "-") + point(b.pos);
        // The second press of a double click and its release are flagged by different fields; both
        // print as *2, and the + or - before it tells them apart.
        if (b.double_click || b.double_press) s += "*2";
        if (b.modifiers.ctrl) s += "^";
    }
    for (const KeyEvent& k : in.keys) {
        // Only the keys used in the table have a name. A new case with another key would print "?"
        // and could not tell it from other unnamed keys.
        const char* name = k.key == Key::A           ? "A"
                           : k.key == Key::E         ? "E"
                           : k.key == Key::X         ? "X"
                           : k.key == Key::Backspace ? "BS"
                           : k.key == Key::Right     ? "Right"
                           : k.key == Key::Enter     ? "Enter"
                           : k.key == Key::Tab       ? "Tab"
                                                     : "?";
        s += std::string(" ") + name + (k.pressed ? (k.repeat ? "r" : "+") : "-");
        if (k.modifiers.ctrl) s += "^";
    }
    // Text is printed after all the keys, whatever order they came in: key down, text, key up
    // gives "X+ X- 'x'". The summary therefore doesn't show where the text fell between the keys
    // of a frame.
    if (!in.text.empty()) s += " '" + in.text + "'";
    if (in.wheel != Point{}) s += " w" + point(in.wheel);
    return s;
}

TEST(InputBatch, FramesEndWhereDearImGuiWouldMissAnEvent) {
    // Each case gives a stream of events and the summary of every frame it must be cut into, so
    // both the contents and the number of frames are checked.
    struct Case {
        const char* what;
        std::vector<WindowEvent> events;
        std::vector<std::string> frames;
    };
    // In the drag case, the press closes a frame at 10,10, the moves to 20 and 30 fold into one
    // frame at 30,10 with the button still held, and only then does the release get its own frame.
    // In the Ctrl+A case, the first frame keeps Ctrl although the key is let go right after,
    // because its A press was typed with it; the x then needs a frame without Ctrl.
    const Case cases[] = {
        {"a click that moves on at once",
         {move(10, 10), press(10, 10), release(10, 10), move(300, 40)},
         {"@10,10 L+10,10", "@10,10 L-10,10", "@300,40"}},
        {"moves before a press fold into its frame",
         {move(1, 1), move(2, 2), move(3, 3), press(3, 3), wheel(50), wheel(50)},
         {"@3,3 L+3,3 w0,100"}},
        {"a drag: the moves are seen held before the release",
         {press(10, 10), move(20, 10), move(30, 10), release(30, 10)},
         {"@10,10 L+10,10", "@30,10", "@30,10 L-30,10"}},
        {"a drag released, then pressed again where it ended",
         {press(10, 10), move(30, 10), release(30, 10), move(30, 10), press(30, 10)},
         {"@10,10 L+10,10", "@30,10", "@30,10 L-30,10", "@30,10 L+30,10"}},
        {"a double click, released the second time as a double click",
         {press(5, 5), release(5, 5), press(5, 5, 2), release(5, 5, 2)},
         {"@5,5 L+5,5", "@5,5 L-5,5", "@5,5 L+5,5*2", "@5,5 L-5,5*2"}},
        {"two buttons pressed at one place",
         {press(5, 5), button(PointerButton::Secondary, true, 5, 5)},
         {"@5,5 L+5,5 R+5,5"}},
        {"a press elsewhere without a move",
         {press(10, 10), button(PointerButton::Secondary, true, 50, 50)},
         {"@10,10 L+10,10", "@50,50 R+50,50"}},
        {"leaving the window after a release",
         {press(5, 5), release(5, 5), leave()},
         {"@5,5 L+5,5", "@5,5 L-5,5", "@-"}},
        {"Ctrl+A and typing on at once",
         {modifier_key(true, kCtrl), key(Key::A, true, kCtrl), key(Key::A, false, kCtrl),
          modifier_key(false, {}), key(Key::X, true), text("x"), key(Key::X, false)},
         {"@- ^ A+^ A-^", "@- X+ X- 'x'"}},
        {"a Ctrl+click",
         {move(7, 7), modifier_key(true, kCtrl), press(7, 7), release(7, 7), modifier_key(false, {})},
         {"@7,7 ^ L+7,7^", "@7,7 ^ L-7,7^", "@7,7"}},
        {"a key pressed twice in one frame: one frame shows it up between",
         {key(Key::Backspace, true), key(Key::Backspace, false), key(Key::Backspace, true),
          key(Key::Backspace, false)},
         {"@- BS+ BS-", "@-", "@- BS+ BS-"}},
        {"a held key's repeats stay in one frame",
         {key(Key::Right, true), key(Key::Right, true, {}, true), key(Key::Right, true, {}, true),
          key(Key::Right, false)},
         {"@- Right+ Rightr Rightr Right-"}},
        // A click or a key can move the keyboard to another field, or away from all of them: what is typed
        // after it waits for a frame that has seen it, and what was typed before it is not held for it.
        {"a key typed right after the click into a field",
         {press(5, 5), release(5, 5, 2), key(Key::E, true), text("e"), key(Key::E, false)},
         {"@5,5 L+5,5", "@5,5 L-5,5*2", "@5,5 E+ E- 'e'"}},
        {"a click right after typing",
         {key(Key::X, true), text("x"), key(Key::X, false), press(5, 5)},
         {"@- X+ X- 'x'", "@5,5 L+5,5"}},
        {"typing on after Enter ended the edit",
         {key(Key::X, true), text("x"), key(Key::X, false), key(Key::Enter, true), key(Key::Enter, false),
          key(Key::E, true), text("e"), key(Key::E, false)},
         {"@- X+ X- Enter+ Enter- 'x'", "@- E+ E- 'e'"}},
        {"typing on after Tab: a frame hands the keyboard to the next field first",
         {key(Key::Tab, true), key(Key::Tab, false), key(Key::X, true), text("x"), key(Key::X, false)},
         {"@- Tab+ Tab-", "@-", "@- X+ X- 'x'"}},
        {"typing after Backspace, which Dear ImGui would apply after the text",
         {key(Key::Backspace, true), key(Key::Backspace, false), key(Key::X, true), text("x"),
          key(Key::X, false)},
         {"@- BS+ BS-", "@- X+ X- 'x'"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // Every case gets a fresh batcher through frames_of, so no held button or pointer position
        // leaks from one case into the next.
        for (const FrameInput& f : frames_of(c.events)) got.push_back(summary(f));
        EXPECT_EQ(got, c.frames) << c.what;
    }
}

// Feeds the frames to a headless context as the runner would.
const FrameRecord& run(Headless& ui, const UpdateFn& update, FrameInput in) {
    const FrameInput base = ui.next_input();
    in.screen_size = base.screen_size;
    in.time = base.time;
    in.dt = base.dt;
    return ui.frame(update, in);
}

TEST(InputBatch, AQuickClickPressesTheButtonUnderItAndAQuickShortcutReachesTheTextField) {
    Headless ui;
    int here = 0, there = 0;
    Rect here_rect, there_rect, field;
    std::string name = "Box";
    // Besides drawing, the update reports back through captured variables: the rectangles tell the
    // test where to click, and the counters add up over all frames.
    auto update = [&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            horizontal(ctx, [&] {
                const Response a = gui::button(ctx, "Here", {.min_size = Point{100, 40}});
                // The gap keeps the two buttons apart, so the move that follows the click clearly
                // ends on another widget.
                add_space(ctx, 100.0f);
                const Response b = gui::button(ctx, "There", {.min_size = Point{100, 40}});
                // Adds 1 for each frame that reports a click, so the expected total of 1 also
                // catches a click reported twice.
                here += a.clicked;
                there += b.clicked;
                here_rect = a.rect;
                there_rect = b.rect;
            });
            field = text_field(ctx, name, {.width = 200.0f}).rect;
        });
    };
    // The rectangles are empty until the update has run, so the layout has to settle before any
    // centre is read from them.
    ui.settle(update);
    const Point a = here_rect.center(), b = there_rect.center();
    // Press and release must be shown with the pointer over Here before the move to There is. If
    // all four events fell into one frame at the last position, the click would be seen over There
    // or not at all.
    for (const FrameInput& f :
         frames_of({move(a.x, a.y), press(a.x, a.y), release(a.x, a.y), move(b.x, b.y)}))
        run(ui, update, f);
    ui.settle(update);
    EXPECT_EQ(here, 1);
    EXPECT_EQ(there, 0);

    // Into the field, then Ctrl+A, a typed x and Enter, every key within one batch of events.
    const Point f = field.center();
    // Ctrl+A selects "Box" and the typed x replaces it. If Ctrl were already gone when the A was
    // seen, nothing would be selected and the x would be added to "Box", so the exact result "x"
    // shows that the shortcut arrived whole and after the click had focused the field.
    const std::vector<WindowEvent> typing = {move(f.x, f.y),
                                             press(f.x, f.y),
                                             release(f.x, f.y),
                                             modifier_key(true, kCtrl),
                                             key(Key::A, true, kCtrl),
                                             key(Key::A, false, kCtrl),
                                             modifier_key(false, {}),
                                             key(Key::X, true),
                                             text("x"),
                                             key(Key::X, false),
                                             key(Key::Enter, true),
                                             key(Key::Enter, false)};
    for (const FrameInput& in : frames_of(typing)) run(ui, update, in);
    ui.settle(update);
    EXPECT_EQ(name, "x");
}

// A splitter dragged faster than the frames: the press, both moves and the release arrive before the frame
// after the press runs. The panel follows the drag to its end.
TEST(InputBatch, AFastDragTakesTheSplitterAllTheWay) {
    Headless ui;
    Rect side;
    auto update = [&](Context& ctx) {
        side = panel(ctx, "side", PanelSide::Right, {.default_size = 300.0f, .resizable = true}, [] {});
        central_panel(ctx, std::nullopt, [] {});
    };
    ui.settle(update);
    // A copy, because the update overwrites side in every frame of the drag.
    const Rect before = side;
    // The panel sits on the right, so the edge that resizes it is its left one; the press lands 2
    // units inside that edge, at half height.
    const float x = before.left + 2.0f, y = before.center().y;
    // The two moves fold into one frame at x - 60 with the button held, and the release comes in a
    // later one. Were the last move shown only together with the release, the drag would have
    // ended before the panel saw the full distance.
    for (const FrameInput& f :
         frames_of({move(x, y), press(x, y), move(x - 30, y), move(x - 60, y), release(x - 60, y)}))
        run(ui, update, f);
    ui.settle(update);
    // Moving 60 units to the left takes the left edge along by the same amount, while the right
    // edge stays where it was.
    EXPECT_FLOAT_EQ(side.left, before.left - 60.0f);
    EXPECT_FLOAT_EQ(side.right, before.right);
}

// A long stream of mixed events: every event arrives once and in order, none waits more than a frame
// beyond its own, and each frame can be shown to Dear ImGui as one state: its button events at the
// frame's pointer and with its modifiers, each button changing once, each key pressed at most once.
TEST(InputBatch, NothingIsLostReorderedOrHeldForMoreThanAFrame) {
    // The fixed seed makes repeated runs of one build replay the same stream, so a failure can be
    // reproduced.
    std::mt19937 random(20240611);
    std::vector<WindowEvent> events;
    // Only the first two buttons are used. Flipping these flags makes the presses and releases of
    // each button alternate, as they would from a real mouse.
    bool down[2] = {false, false};
    bool ctrl = false;
    // Button events are sent at this position, which changes only together with a move event, so a
    // button never appears where the pointer hasn't been sent, except at the start.
    Point pointer{100, 100};
    for (int i = 0; i < 3000; ++i) {
        switch (random() % 9) {
            case 0:
            case 1:
                pointer = {static_cast<float>(random() % 400), static_cast<float>(random() % 300)};
                events.push_back(move(pointer.x, pointer.y));
                break;
            case 2:
            case 3: {
                const int b = static_cast<int>(random() % 2);
                down[b] = !down[b];
                // The click count is picked at random for presses and releases alike, so the
                // double click flag has to follow the event itself and not the history of clicks.
                events.push_back(button(static_cast<PointerButton>(b), down[b], pointer.x, pointer.y,
                                        1 + static_cast<int>(random() % 2)));
                break;
            }
            case 4:
                ctrl = !ctrl;
                events.push_back(modifier_key(ctrl, {.ctrl = ctrl}));
                break;
            case 5: {
                const Key k = random() % 2 ? Key::Backspace : Key::A;
                // Down and up are sent as a pair, so the same key coming up in two steps close
                // together tests the rule that a key pressed again waits for a frame that shows it
                // up.
                events.push_back(key(k, true, {.ctrl = ctrl}));
                events.push_back(key(k, false, {.ctrl = ctrl}));
                break;
            }
            case 6:
                events.push_back(text(std::string(1, static_cast<char>('a' + random() % 26))));
                break;
            case 7:
                events.push_back(wheel(50.0f));
                break;
            case 8:
                // Finger and phase are random and need not form a sensible gesture, for instance a
                // move without a start. Only the number of touch events is compared at the end.
                events.push_back(
                    touch(1 + random() % 2, static_cast<TouchPhase>(random() % 3), 10.0f, 20.0f));
                break;
        }
    }
    const std::vector<FrameInput> frames = frames_of(events);

    // The events of all frames are joined again in these, to be compared with what was sent.
    std::vector<ButtonEvent> buttons;
    std::vector<KeyEvent> keys;
    std::string typed;
    float scrolled = 0.0f;
    std::size_t touches = 0;
    // Frames Dear ImGui would see wrongly: counted, with the first one named.
    int wrong = 0;
    std::string first_wrong;
    // Counts every violation but describes only the first, so a broken rule gives one readable
    // message instead of one for each of many frames.
    auto check = [&](bool ok, std::size_t frame, const char* what) {
        if (ok) return;
        if (wrong++ == 0) first_wrong = "frame " + std::to_string(frame) + ": " + what;
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameInput& f = frames[i];
        // Starts at zero for each frame, since the limit of one change per button holds within a
        // frame and not across the stream.
        int changes[kPointerButtonCount] = {};
        for (const ButtonEvent& b : f.buttons) {
            // A frame without a pointer position compares unequal to any point, so a button event
            // in such a frame counts as wrong too.
            check(f.pointer == b.pos, i, "a button event away from the frame's pointer");
            check(b.modifiers == f.modifiers, i, "a button event with other modifiers");
            check(++changes[static_cast<int>(b.button)] == 1, i, "a button changing twice");
        }
        int presses[static_cast<int>(Key::Count)] = {};
        // Text or a key press makes a frame a typing frame. Key releases are skipped below, so
        // they may share a frame with a click and may carry modifiers other than the frame's.
        bool typing = !f.text.empty();
        for (const KeyEvent& k : f.keys) {
            if (!k.pressed) continue;
            typing = true;
            check(k.modifiers == f.modifiers, i, "a key press with other modifiers");
            check(++presses[static_cast<int>(k.key)] == 1, i, "a key pressed twice");
        }
        check(!typing || f.buttons.empty(), i, "typing and a click in one frame");
        buttons.insert(buttons.end(), f.buttons.begin(), f.buttons.end());
        keys.insert(keys.end(), f.keys.begin(), f.keys.end());
        typed += f.text;
        scrolled += f.wheel.y;
        touches += f.touches.size();
    }
    EXPECT_EQ(wrong, 0) << first_wrong;

    // The expected lists are built from the original events, without the batcher, so they hold the
    // order in which things were sent.
    std::vector<ButtonEvent> sent_buttons;
    std::vector<KeyEvent> sent_keys;
    std::string sent_text;
    float sent_wheel = 0.0f;
    std::size_t sent_touches = 0;
    for (const WindowEvent& e : events) {
        // The modifiers are left empty here because button events are sent without any; they were
        // checked against their frame above. The double click flag is expected on releases only: a
        // press with a count of 2 gives false, a release with 2 gives true.
        if (e.kind == WindowEventKind::Button)
            sent_buttons.push_back({e.button, e.pressed, e.pos, {}, !e.pressed && e.clicks == 2});
        // Modifier keys have no key of their own and show up only in the modifiers, so they are
        // left out of the expected keys.
        if (e.kind == WindowEventKind::Key && e.key != Key::Unknown)
            sent_keys.push_back({e.key, e.pressed, e.repeat, e.modifiers});
        if (e.kind == WindowEventKind::Text) sent_text += e.text;
        if (e.kind == WindowEventKind::Wheel) sent_wheel += e.wheel.y;
        if (e.kind == WindowEventKind::Touch) ++sent_touches;
    }
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(buttons.size(), sent_buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].button, sent_buttons[i].button) << i;
        EXPECT_EQ(buttons[i].pressed, sent_buttons[i].pressed) << i;
        EXPECT_EQ(buttons[i].pos, sent_buttons[i].pos) << i;
        EXPECT_EQ(buttons[i].double_click, sent_buttons[i].double_click) << i;
    }
    ASSERT_EQ(keys.size(), sent_keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].key, sent_keys[i].key) << i;
        EXPECT_EQ(keys[i].pressed, sent_keys[i].pressed) << i;
        EXPECT_EQ(keys[i].modifiers, sent_keys[i].modifiers) << i;
    }
    EXPECT_EQ(typed, sent_text);
    // Exact comparison works for these floats: the steps are whole 50s, and their sum stays far
    // below the point where a float can no longer hold every whole number.
    EXPECT_EQ(scrolled, sent_wheel);
    EXPECT_EQ(touches, sent_touches);
}

TEST(InputBatch, FingersAreKeptWithWhereTheyWereTheFrameBefore) {
    InputBatcher batcher;
    batcher.add(touch(1, TouchPhase::Start, 10, 10));
    batcher.add(touch(2, TouchPhase::Start, 50, 10));
    // Taking a frame hands over the touch events but the batcher goes on tracking the fingers,
    // which the next two frames rely on.
    FrameInput first = batcher.take();
    ASSERT_EQ(first.fingers.size(), 2u);
    EXPECT_EQ(first.touches.size(), 2u);
    batcher.add(touch(1, TouchPhase::Move, 0, 10));
    batcher.add(touch(2, TouchPhase::Move, 60, 10));
    const FrameInput spread = batcher.take();
    // The gesture compares each finger with its place in the frame before. The fingers were at 10
    // and 50, 40 apart, and are now at 0 and 60, 60 apart: the zoom is 60 / 40 = 1.5 and the
    // centre is (0 + 60) / 2 = 30.
    const std::optional<MultiTouch> mt = spread.multi_touch();
    ASSERT_TRUE(mt.has_value());
    EXPECT_EQ(mt->center, (Point{30, 10}));
    EXPECT_FLOAT_EQ(mt->zoom, 60.0f / 40.0f);
    // A lifted finger is gone from the very frame that brings its end. The other finger sent
    // nothing in this batch but is still listed, and its previous position is 60, where the last
    // frame left it, not 50, where it started.
    batcher.add(touch(1, TouchPhase::End, 0, 10));
    const FrameInput lifted = batcher.take();
    ASSERT_EQ(lifted.fingers.size(), 1u);
    EXPECT_EQ(lifted.fingers[0].id, 2u);
    EXPECT_EQ(lifted.fingers[0].previous, (Point{60, 10}));
}

}  // namespace
}  // namespace kinora::gui
