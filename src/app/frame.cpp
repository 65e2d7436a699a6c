#include <algorithm>

#include "app/panels.h"
#include "app/tools.h"
#include "circuit_ui/lab_screen.h"

namespace kinora::classic {

using gui::Key;

namespace {

// The least width and height a splitter leaves the canvas.
constexpr float kCanvasRoom = 200.0f;

// A press of `key` this frame, auto-repeats included, with the modifiers held: those of the event and
// those the frame reports (a key combination sent quickly can end before the frame reads the keyboard).
std::optional<gui::Modifiers> press(const gui::FrameInput& in, Key key) {
    for (const gui::KeyEvent& e : in.keys) {
        if (e.key != key || !e.pressed) continue;
        gui::Modifiers m = e.modifiers;
        m.ctrl = m.ctrl || in.modifiers.ctrl;
        m.shift = m.shift || in.modifiers.shift;
        m.alt = m.alt || in.modifiers.alt;
        return m;
    }
    return std::nullopt;
}

bool pressed(const gui::FrameInput& in, Key key) { return press(in, key).has_value(); }
bool with_ctrl(const gui::FrameInput& in, Key key) {
    const auto m = press(in, key);
    return m && m->ctrl;
}
bool plain(const gui::FrameInput& in, Key key) {
    const auto m = press(in, key);
    return m && !m->ctrl && !m->alt;
}

Key letter_key(char letter) { return static_cast<Key>(static_cast<int>(Key::A) + (letter - 'A')); }

// Enter, Backspace and Z while a polygon or a belt is being collected; true when one of them was pressed
// (whether or not it changed anything): the other shortcuts then wait for the next frame.
bool run_collecting_keys(const EditParts& parts, const gui::FrameInput& in) {
    auto* polygon = std::get_if<gesture::PolygonPoints>(&parts.tools.gesture);
    auto* belt = std::get_if<gesture::BeltNodes>(&parts.tools.gesture);
    if (!polygon && !belt) return false;
    const bool enter = pressed(in, Key::Enter);
    const bool back = pressed(in, Key::Backspace) || (pressed(in, Key::Z) && !press(in, Key::Z)->ctrl);
    if (enter) {
        if (polygon && polygon->points.size() >= 3) {
            std::vector<Vec2> points = std::move(polygon->points);
            parts.tools.gesture = gesture::Idle{};
            finish_polygon(parts, std::move(points), parts.tools.polygon_static);
        } else if (belt && belt->connector_ids.size() >= 2) {
            gesture::BeltNodes nodes = std::move(*belt);
            parts.tools.gesture = gesture::Idle{};
            close_belt_circuit(parts, std::move(nodes));
        }
    } else if (back) {
        bool empty = false;
        if (polygon) {
            if (!polygon->points.empty()) polygon->points.pop_back();
            empty = polygon->points.empty();
        } else {
            if (!belt->connector_ids.empty()) belt->connector_ids.pop_back();
            empty = belt->connector_ids.empty();
        }
        if (empty) parts.tools.gesture = gesture::Idle{};
    }
    return enter || back;
}

void run_shortcuts(ClassicApp& app, gui::Context& ctx, FrameRequests& req) {
    const gui::FrameInput& in = ctx.input();
    if (pressed(in, Key::F1) || in.text.find('?') != std::string::npos)
        app.shell.show_shortcuts = !app.shell.show_shortcuts;
    if (pressed(in, Key::Space)) toggle_play(app.doc, app.run);
    if (pressed(in, Key::Period)) single_step(app.doc, app.run, app.shell.status);
    // While the Circuit Lab is shown the scene is hidden: the keys that edit it, or switch its tools, or
    // drop or finish a polygon or belt being collected on it, are the Lab's (it reads Escape, Delete,
    // Backspace and R itself).
    const bool scene_shown = !app.shell.lab_tab;
    if (scene_shown && pressed(in, Key::Escape)) {
        app.tools.gesture = gesture::Idle{};
        app.tools.context_menu.reset();
        if (app.tools.tool == Tool::Ruler) app.tools.ruler.reset();
        app.tools.tool = Tool::Select;
    }
    if (scene_shown && run_collecting_keys(edit_parts(app), in)) return;
    if (scene_shown && (pressed(in, Key::Delete) || pressed(in, Key::Backspace)))
        delete_selection(app.doc, app.run, app.tools);
    if (pressed(in, Key::Home) || pressed(in, Key::Num0)) app.view.fit_request = true;
    if (scene_shown) {
        if (with_ctrl(in, Key::Z))
            press(in, Key::Z)->shift ? redo(app.doc, app.run, app.tools) : undo(app.doc, app.run, app.tools);
        if (with_ctrl(in, Key::Y)) redo(app.doc, app.run, app.tools);
    } else {
        // The Lab's own undo of a template load; the scene's waits until it is shown.
        if (with_ctrl(in, Key::Z))
            press(in, Key::Z)->shift ? lab::redo_lab_template(app.lab, app.doc.lab_box)
                                     : lab::undo_lab_template(app.lab, app.doc.lab_box);
        if (with_ctrl(in, Key::Y)) lab::redo_lab_template(app.lab, app.doc.lab_box);
    }
    if (scene_shown && with_ctrl(in, Key::D))
        duplicate_selection(app.doc, app.run, app.tools, app.shell.status);
    if (with_ctrl(in, Key::R)) reset_scene(app.doc, app.run, app.tools);
    if (with_ctrl(in, Key::S)) req.save = true;
    if (with_ctrl(in, Key::O)) req.open = true;
    if (plain(in, Key::G)) app.view.show_drawer = !app.view.show_drawer;
    if (!scene_shown) return;
    for (const ToolInfo& t : tool_table()) {
        if (plain(in, letter_key(t.key))) {
            app.tools.tool = t.tool;
            app.tools.gesture = gesture::Idle{};
        }
    }
}

void run_file_work(ClassicApp& app, FileWork work) {
    switch (work) {
        case FileWork::Open:
            open_scene(app);
            break;
        case FileWork::Save:
            save_preset_dialog(app.doc, app.services.dialogs.get(), app.shell.status);
            break;
        case FileWork::Svg:
            export_svg_dialog(app.doc, app.view.options, app.services.dialogs.get(), app.shell.status);
            break;
        case FileWork::Csv:
            export_csv_dialog(app.doc, app.services.dialogs.get(), app.shell.status);
            break;
        case FileWork::None:
            break;
    }
}

// Save on the question: the scene, with the Lab's circuit imported into it first when closing would lose
// that. True when the file was written.
bool save_unsaved_work(ClassicApp& app, HeldBack then) {
    if (then == HeldBack::Close && app.lab.edited)
        carry_out_lab_action(edit_parts(app), lab::LabAction::ImportBox);
    return save_preset_dialog(app.doc, app.services.dialogs.get(), app.shell.status);
}

// The question, while one is open, and what its answer lets go on. A cancelled or failed save keeps the
// window and the scene (with the Lab's circuit, when Save imported it, one undo away); the error is in the
// status line.
void answer_question(ClassicApp& app, gui::Context& ctx) {
    const QuestionAnswer answer =
        unsaved_question_window(*app.shell.question, has_unsaved_changes(app.doc), app.lab.edited, ctx);
    if (answer == QuestionAnswer::None) return;
    UnsavedQuestion question = std::move(*app.shell.question);
    app.shell.question.reset();
    if (answer == QuestionAnswer::Cancel) return;
    if (answer == QuestionAnswer::Save && !save_unsaved_work(app, question.then)) return;
    switch (question.then) {
        case HeldBack::Close:
            ctx.request_close();
            break;
        case HeldBack::Load:
            load_scene_into_app(app.doc, app.run, app.tools, app.view, app.lab, std::move(question.scene));
            break;
        case HeldBack::Open:
            open_preset_dialog(app);
            break;
    }
}

}  // namespace

void classic_app_update(ClassicApp& app, gui::Context& ctx) {
    // 1. Theme: the chosen one, and never visuals of the wrong brightness.
    const bool wants_light = app.shell.theme == StudioTheme::PaperLight;
    if (!app.shell.theme_applied_once || app.shell.theme != app.shell.applied_theme ||
        ctx.dark_mode() == wants_light) {
        apply_theme(ctx, app.shell.theme);
        app.shell.applied_theme = app.shell.theme;
        app.shell.theme_applied_once = true;
    }
    // 2. Updater messages.
    drain_update_messages(app.shell, ctx);
    // 3. Shortcuts, unless a text field has the keyboard or a question waits for its answer (which takes
    // the keys from everything else).
    FrameRequests req;
    if (!ctx.wants_keyboard() && !app.shell.question) run_shortcuts(app, ctx, req);
    if (req.save) save_preset_dialog(app.doc, app.services.dialogs.get(), app.shell.status);
    if (req.open) open_scene(app);
    // 4, 5. Frame time and the status line's life: the frame time, and the time the window slept (paused,
    // until the repaint the message asks for below).
    const double dt = std::min(static_cast<double>(ctx.dt()), kMaxFrameDt);
    if (app.shell.status.text) {
        app.shell.status.timer -= dt + ctx.input().slept;
        if (app.shell.status.timer <= 0.0) app.shell.status.text.reset();
    }
    // 6. Fixed steps.
    if (app.run.playing) {
        advance_simulation(app.doc, app.run, app.shell.status, dt);
        ctx.request_repaint();
    }
    const gui::Visuals& visuals = ctx.style().visuals;
    // 7. Top toolbar.
    gui::fitted_panel(ctx, "top toolbar", gui::PanelSide::Top,
                      gui::FrameStyle{.fill = visuals.panel_fill, .inner_margin = {10.0f, 10.0f, 6.0f, 6.0f}},
                      [&] { top_toolbar(app, ctx, req); });
    // A preset or New: the rest of the frame draws the new scene, or the question comes first.
    if (req.load) replace_scene(app, std::move(req.load->scene), std::move(req.load->doing));
    // 8. Status bar.
    gui::fitted_panel(
        ctx, "status bar", gui::PanelSide::Bottom,
        gui::FrameStyle{.fill = visuals.panel_fill, .inner_margin = {10.0f, 10.0f, 4.0f, 4.0f}}, [&] {
            status_bar(app.doc, app.shell.status,
                       app.shell.lab_tab ? std::nullopt : std::optional<Tool>(app.tools.tool), ctx);
        });
    // 9. Workspace.
    if (app.shell.lab_tab) {
        carry_out_lab_action(edit_parts(app),
                             lab::circuit_lab_ui(app.lab, app.doc.lab_box, ctx, app.shell.theme, dt));
    } else {
        gui::panel(
            ctx, "tool column", gui::PanelSide::Left,
            {.default_size = 64.0f,
             .min_size = 64.0f,
             .max_size = 64.0f,
             .exact_size = 64.0f,
             .frame = gui::FrameStyle{.fill = visuals.panel_fill, .inner_margin = {6.0f, 6.0f, 8.0f, 8.0f}}},
            [&] { tool_palette(app.tools, app.shell.theme, ctx); });
        // The side panel and the drawer grow only as far as leaves the canvas room to work in.
        gui::panel(ctx, "side panel", gui::PanelSide::Right,
                   {.default_size = 305.0f,
                    .min_size = 250.0f,
                    .max_size = gui::available_screen_rect(ctx).width() - kCanvasRoom,
                    .resizable = true},
                   [&] { side_panel(edit_parts(app), app.view.options, app.view.side_tab, ctx); });
        if (app.view.show_drawer)
            gui::panel(ctx, "telemetry drawer", gui::PanelSide::Bottom,
                       {.default_size = 195.0f,
                        .min_size = 130.0f,
                        .max_size = gui::available_screen_rect(ctx).height() - kCanvasRoom,
                        .resizable = true},
                       [&] { telemetry_drawer(app.doc, app.view, app.shell.theme, ctx, req); });
        gui::central_panel(ctx, gui::FrameStyle{}, [&] { canvas_panel(app, ctx); });
    }
    // 10. The body's right-click menu.
    if (app.tools.context_menu) body_context_menu(edit_parts(app), ctx);
    // 11, 12. Windows.
    if (app.shell.show_shortcuts) shortcuts_window(app.shell, ctx);
    if (app.shell.show_updater) updater_window(app.shell, app.services, ctx);
    run_file_work(app, req.work);
    // The window manager's close (its button, Alt+F4): at once when no work would be lost, else once the
    // user has answered whether to save it (a question about another scene gives way to it). Asked after
    // the frame's own edits and file work, which count.
    if (ctx.close_asked() && has_unsaved_work(app)) {
        ctx.keep_open();
        ask_before(app, {HeldBack::Close, {}, {}});
    }
    if (app.shell.question) answer_question(app, ctx);
    // A paused window sleeps until input comes: without a frame when it runs out, the message would stay.
    if (app.shell.status.text) ctx.request_repaint_after(app.shell.status.timer);
}

}  // namespace kinora::classic
