#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/classic_app.h"
#include "canvas/annotations.h"
#include "canvas/overlays.h"
#include "canvas/palette.h"
#include "canvas/scene_painter.h"
#include "gui_kit/gui_kit.h"
#include "model/geometry.h"
#include "model/version.h"
#include "presets/registry.h"

namespace kinora::classic {

using gui::Color;
using gui::Key;
using gui::Point;
using gui::Rect;

namespace {

constexpr const char* kReleasePage = "https://github.com/kinora-physics/kinora-physics/releases";

// File work asked for during the frame, done once the panels are laid out: a native dialog blocks, and
// it must not do so in the middle of a panel.
enum class FileWork : std::uint8_t { None, Open, Save, Svg, Csv };

struct FrameRequests {
    bool save = false;
    bool open = false;
    FileWork work = FileWork::None;
};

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

void run_shortcuts(ClassicApp& app, gui::Context& ctx, FrameRequests& req) {
    const gui::FrameInput& in = ctx.input();
    if (pressed(in, Key::F1) || in.text.find('?') != std::string::npos)
        app.show_shortcuts = !app.show_shortcuts;
    if (pressed(in, Key::Space)) toggle_play(app);
    if (pressed(in, Key::Period)) single_step(app);
    if (pressed(in, Key::Escape)) {
        app.draw_state = DrawIdle{};
        if (app.tool == Tool::Ruler) app.ruler.reset();
        app.tool = Tool::Select;
    }
    if (pressed(in, Key::Delete) || pressed(in, Key::Backspace)) delete_selection(app);
    if (pressed(in, Key::Home) || pressed(in, Key::Num0)) app.fit_request = true;
    if (with_ctrl(in, Key::Z)) press(in, Key::Z)->shift ? redo(app) : undo(app);
    if (with_ctrl(in, Key::Y)) redo(app);
    if (with_ctrl(in, Key::D)) duplicate_selection(app);
    if (with_ctrl(in, Key::R)) reset_scene(app);
    if (with_ctrl(in, Key::S)) req.save = true;
    if (with_ctrl(in, Key::O)) req.open = true;
    if (plain(in, Key::G)) app.show_drawer = !app.show_drawer;
    for (const ToolInfo& t : tool_table()) {
        if (plain(in, letter_key(t.key))) {
            app.tool = t.tool;
            app.draw_state = DrawIdle{};
        }
    }
}

gui::RichText strong_white(std::string text) {
    gui::RichText r(std::move(text));
    r.strong = true;
    r.color = Color::white();
    return r;
}

void app_header(ClassicApp& app, gui::Context& ctx) {
    gui::horizontal(ctx, [&] {
        if (app.logo) {
            if (gui::image_button(ctx, app.logo, {24.0f, 24.0f}, "logo").clicked) app.show_updater = true;
        }
        gui::RichText name("Kinora Physics");
        name.strong = true;
        name.size = 14.0f;
        if (gui::button(ctx, name, {.frame = false})
                .on_hover_text(
                    ctx, fmt::format("Kinora Physics v{} — Click for About & GitHub Updater", kAppVersion))
                .clicked)
            app.show_updater = true;
        gui::RichText version(fmt::format("v{}", kAppVersion));
        version.monospace = true;
        version.weak = true;
        version.size = 10.5f;
        gui::label(ctx, version);
    });
}

void update_button(ClassicApp& app, gui::Context& ctx) {
    if (const auto* done = std::get_if<UpdateInstalled>(&app.update_state)) {
        if (gui::button(ctx, strong_white(fmt::format("↻ Restart v{}", done->version)),
                        {.fill = Color::rgb(22, 163, 74), .id = std::string("update")})
                .clicked)
            app.show_updater = true;
    } else if (std::holds_alternative<UpdateDownloading>(app.update_state)) {
        if (gui::button(ctx, "⬇ Updating...", {.id = std::string("update")}).clicked) app.show_updater = true;
    } else if (const auto* found = std::get_if<UpdateAvailable>(&app.update_state)) {
        if (gui::button(ctx, strong_white(fmt::format("⬇ Update {}", found->info.tag_name)),
                        {.fill = Color::rgb(234, 88, 12), .id = std::string("update")})
                .clicked)
            app.show_updater = true;
    } else {
        if (gui::button(ctx, "↻", {.id = std::string("update")})
                .on_hover_text(ctx, "Check GitHub for Kinora Physics updates")
                .clicked) {
            app.show_updater = true;
            if (!std::holds_alternative<UpdateChecking>(app.update_state)) start_update_check(app);
        }
    }
}

void top_toolbar(ClassicApp& app, gui::Context& ctx, FrameRequests& req) {
    gui::horizontal_wrapped(ctx, [&] {
        app_header(app, ctx);
        gui::separator(ctx);
        if (gui::selectable_label(ctx, !app.lab_tab, "⚙ Physics Studio").clicked) app.lab_tab = false;
        if (gui::selectable_label(ctx, app.lab_tab, "⚡ Circuit Lab").clicked) app.lab_tab = true;
        gui::separator(ctx);
        // A copy: choosing a preset replaces the scene, and its name, while the box is still drawn.
        const std::string shown = app.scene.name;
        gui::combo_box(ctx, "preset", shown, {.width = 225.0f}, [&] {
            for (uint8_t i = 0; i < kPresetCount; ++i) {
                const PresetInfo& info = kPresets[i];
                const gui::Response r =
                    gui::selectable_label(ctx, app.scene.name == info.title, std::string(info.title));
                r.on_hover_text(ctx, fmt::format("{}\nCLI: --preset {}", info.summary, info.slug));
                if (r.clicked) load_scene_into_app(app, build_preset(i));
            }
        });
        gui::separator(ctx);
        const bool playing = app.playing;
        if (gui::button(ctx, strong_white(playing ? "⏸ Pause" : "▶ Play"),
                        {.fill = playing ? Color::rgb(217, 119, 6) : Color::rgb(22, 163, 74),
                         .id = std::string("play")})
                .on_hover_text(ctx, "Start / Pause simulation (Space)")
                .clicked)
            toggle_play(app);
        if (gui::button(ctx, "⏭ Step").on_hover_text(ctx, "Advance 1/60 s (.)").clicked) single_step(app);
        if (gui::button(ctx, "⏮ Reset").on_hover_text(ctx, "Restore initial drawn state (Ctrl+R)").clicked)
            reset_scene(app);
        gui::combo_box(ctx, "speed", speed_label(app.sim_speed), {.width = 56.0f}, [&] {
            for (double s : {0.1, 0.25, 0.5, 1.0, 2.0, 4.0})
                if (gui::selectable_label(ctx, app.sim_speed == s, speed_label(s)).clicked) app.sim_speed = s;
        });
        gui::label(ctx, gui::RichText(fmt::format("t={:.2f}s", app.runtime.sim_time)).as_monospace());
        gui::separator(ctx);
        if (gui::button(ctx, "New").on_hover_text(ctx, "Clear to blank canvas with ground").clicked)
            load_scene_into_app(app, blank_scene());
        if (gui::button(ctx, "Open").on_hover_text(ctx, "Open saved preset (.kinx / .json) (Ctrl+O)").clicked)
            req.work = FileWork::Open;
        if (gui::button(ctx, "Save")
                .on_hover_text(ctx, "Save current scene as a .kinx preset (Ctrl+S)")
                .clicked)
            req.work = FileWork::Save;
        if (gui::button(ctx, "SVG").on_hover_text(ctx, "Export textbook vector diagram (.svg)").clicked)
            req.work = FileWork::Svg;
        if (gui::button(ctx, "CSV")
                .on_hover_text(ctx, "Export recorded telemetry spreadsheet (.csv)")
                .clicked)
            req.work = FileWork::Csv;
        gui::separator(ctx);
        gui::enabled_scope(ctx, app.history.can_undo(), [&] {
            if (gui::button(ctx, "Undo").on_hover_text(ctx, "Undo (Ctrl+Z)").clicked) undo(app);
        });
        gui::enabled_scope(ctx, app.history.can_redo(), [&] {
            if (gui::button(ctx, "Redo").on_hover_text(ctx, "Redo (Ctrl+Y)").clicked) redo(app);
        });
        if (gui::button(ctx, theme_label(app.view.theme), {.id = std::string("theme")})
                .on_hover_text(
                    ctx, "Cycle studio color theme (Liquid Ochre / Slate Dark / Blueprint / Paper Light)")
                .clicked)
            app.view.theme = next_theme(app.view.theme);
        if (gui::button(ctx, "?").on_hover_text(ctx, "Keyboard shortcuts & mouse reference (F1 / ?)").clicked)
            app.show_shortcuts = !app.show_shortcuts;
        update_button(app, ctx);
    });
}

void status_bar(ClassicApp& app, gui::Context& ctx) {
    gui::horizontal(ctx, [&] {
        if (app.status) {
            gui::label(ctx, gui::RichText(*app.status).with_color(Color::rgb(245, 158, 11)));
            gui::separator(ctx);
        }
        gui::label(ctx, gui::RichText(tool_info(app.tool).hint).with_size(11.5f));
        gui::right_aligned(ctx, "energy",
                           [&] { gui::label(ctx, gui::RichText(energy_line(app.runtime)).as_monospace()); });
    });
}

void tool_palette(ClassicApp& app, gui::Context& ctx) {
    const Color ink = ctx.style().visuals.text();
    gui::horizontal_wrapped(ctx, [&] {
        for (const ToolInfo& t : tool_table()) {
            const gui::Response r = gui::button(ctx, "",
                                                {.min_size = Point{22.0f, 22.0f},
                                                 .selected = app.tool == t.tool,
                                                 .small = true,
                                                 .id = std::string("tool ") + t.label});
            paint_tool_glyph(gui::Painter(ctx, r.rect), r.rect, t.glyph, ink);
            r.on_hover_text(ctx, fmt::format("{} ({}) — {}", t.label, t.key, t.hint));
            if (r.clicked) {
                app.tool = t.tool;
                app.draw_state = DrawIdle{};
            }
        }
    });
}

const char* kind_name(SelectionKind kind) {
    switch (kind) {
        case SelectionKind::Body:
            return "Body";
        case SelectionKind::Spring:
            return "Spring";
        case SelectionKind::Cable:
            return "Cable";
        case SelectionKind::BeltConnector:
            return "Belt connector";
        case SelectionKind::Belt:
            return "Belt";
        case SelectionKind::Rod:
            return "Rod";
        case SelectionKind::Pin:
            return "Pin";
        case SelectionKind::Force:
            return "Force";
        case SelectionKind::Fluid:
            return "Fluid tank";
        case SelectionKind::Circuit:
            return "Circuit box";
        case SelectionKind::ElectricDevice:
            return "Electric device";
    }
    return "Item";
}

// Every selectable item of the scene with its label, in outliner order.
std::vector<std::pair<Selection, std::string>> outline(const Scene& scene) {
    std::vector<std::pair<Selection, std::string>> out;
    auto add = [&](const auto& list, SelectionKind kind) {
        for (const auto& item : list) out.push_back({{kind, item.id}, item.label});
    };
    add(scene.bodies, SelectionKind::Body);
    add(scene.springs, SelectionKind::Spring);
    add(scene.cables, SelectionKind::Cable);
    add(scene.belt_connectors, SelectionKind::BeltConnector);
    add(scene.belts, SelectionKind::Belt);
    add(scene.rods, SelectionKind::Rod);
    add(scene.pins, SelectionKind::Pin);
    add(scene.forces, SelectionKind::Force);
    add(scene.fluids, SelectionKind::Fluid);
    add(scene.circuits, SelectionKind::Circuit);
    add(scene.electric_devices, SelectionKind::ElectricDevice);
    return out;
}

void side_panel(ClassicApp& app, gui::Context& ctx) {
    const auto items = outline(app.scene);
    gui::horizontal(ctx, [&] {
        if (gui::selectable_label(ctx, app.side_tab == 0, "Inspector").clicked) app.side_tab = 0;
        if (gui::selectable_label(ctx, app.side_tab == 1, fmt::format("Outliner ({})", items.size())).clicked)
            app.side_tab = 1;
        if (gui::selectable_label(ctx, app.side_tab == 2, "Formulas").clicked) app.side_tab = 2;
    });
    gui::separator(ctx);
    if (app.side_tab == 1) {
        gui::scroll_area(ctx, "outliner", {}, [&] {
            for (const auto& [sel, text] : items) {
                const std::string line = fmt::format("{} · {}##{}-{}", kind_name(sel.kind), text,
                                                     static_cast<int>(sel.kind), sel.id);
                if (gui::selectable_label(ctx, app.selection == sel, line).clicked) app.selection = sel;
            }
        });
        return;
    }
    if (app.side_tab == 2) {
        gui::label(ctx, gui::RichText("Energy").as_strong());
        gui::label(ctx, gui::RichText(energy_line(app.runtime)).as_monospace(), true);
        gui::label(ctx, "Ek = ½·m·v²   Ep = m·g·h   Eel = ½·k·x²", true);
        return;
    }
    if (!app.selection) {
        gui::label(ctx, gui::RichText("Select an item on the canvas or in the Outliner.").as_weak(), true);
        return;
    }
    const Selection sel = *app.selection;
    std::string text = "(gone)";
    for (const auto& [s, label] : items)
        if (s == sel) text = label;
    gui::label(ctx, gui::RichText(fmt::format("{}: {}", kind_name(sel.kind), text)).as_strong());
    gui::horizontal(ctx, [&] {
        if (sel.kind == SelectionKind::Body &&
            gui::button(ctx, "⧉ Copy").on_hover_text(ctx, "Duplicate body (Ctrl+D)").clicked)
            duplicate_selection(app);
        if (gui::button(ctx, "🗑 Delete").clicked) delete_selection(app);
    });
}

void telemetry_drawer(ClassicApp& app, gui::Context& ctx, FrameRequests& req) {
    std::size_t samples = 0;
    for (const auto& [id, queue] : app.runtime.body_samples) samples += queue.size();
    gui::horizontal(ctx, [&] {
        gui::label(ctx, gui::RichText("Telemetry").as_strong());
        gui::label(ctx, gui::RichText(fmt::format("{} samples recorded", samples)).as_weak());
        if (gui::button(ctx, "Export CSV").clicked) req.work = FileWork::Csv;
    });
}

// Picks the topmost body under a world point: dynamic bodies first, the last listed first.
std::optional<uint64_t> body_at(const Scene& scene, Vec2 p) {
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = scene.bodies.rbegin(); it != scene.bodies.rend(); ++it) {
            if (it->is_static != (pass == 1)) continue;
            if (body_contains_point(*it, p)) return it->id;
        }
    }
    return std::nullopt;
}

// The switches in one row, or in two when the canvas is narrower than the row (about 600 points).
void view_options_bar(ClassicApp& app, gui::Context& ctx, float max_width) {
    auto first = [&] {
        if (app.ruler && gui::button(ctx, "✕ Ruler").clicked) app.ruler.reset();
        if (gui::button(ctx, "Fit").on_hover_text(ctx, "Frame the whole scene (Home / 0)").clicked)
            app.fit_request = true;
        gui::checkbox(ctx, app.view.show_grid, "Grid");
        gui::checkbox(ctx, app.view.snap, "Snap");
        gui::checkbox(ctx, app.view.show_fbd, "FBD");
        gui::checkbox(ctx, app.view.weight_decomposition, "Weight Gt/Gn");
    };
    auto second = [&] {
        gui::checkbox(ctx, app.view.velocity_accel, "v / a");
        gui::checkbox(ctx, app.view.arcs, "Arcs");
        gui::checkbox(ctx, app.view.trails, "Trails");
        gui::checkbox(ctx, app.show_drawer, "Graphs");
    };
    if (max_width >= 620.0f) {
        gui::horizontal(ctx, [&] {
            first();
            second();
        });
    } else {
        gui::horizontal(ctx, first);
        gui::horizontal(ctx, second);
    }
}

void canvas_panel(ClassicApp& app, gui::Context& ctx) {
    const Rect rect = gui::cursor_rect(ctx);
    if (app.fitted_camera && app.camera == *app.fitted_camera && !(rect == app.fitted_rect))
        app.fit_request = true;
    if (app.fit_request) {
        app.camera = fit_camera(app.scene, rect);
        app.fit_request = false;
        app.fitted_camera = app.camera;
        app.fitted_rect = rect;
    }
    const gui::Response response = gui::canvas_region(ctx, "canvas", rect);
    const gui::FrameInput& in = ctx.input();
    const bool windows_open = app.show_shortcuts || app.show_updater;
    if (response.hovered && in.pointer && std::abs(in.wheel.y) > 0.1f)
        zoom_camera_at(app.camera, rect, *in.pointer, 1.0 + 0.0022 * in.wheel.y);
    // Middle or right drag pans; the creation tools own the left button.
    if (auto* pan = std::get_if<DrawPan>(&app.draw_state)) {
        if (!in.down(gui::PointerButton::Middle) && !in.down(gui::PointerButton::Secondary)) {
            app.draw_state = DrawIdle{};
        } else if (in.pointer) {
            const Point d = *in.pointer - pan->last;
            app.camera.centre.x -= d.x / app.camera.scale;
            app.camera.centre.y += d.y / app.camera.scale;
            pan->last = *in.pointer;
        }
    } else if (response.hovered && in.pointer && !windows_open &&
               (in.pressed(gui::PointerButton::Middle) || in.pressed(gui::PointerButton::Secondary))) {
        app.draw_state = DrawPan{*in.pointer};
    } else if (response.clicked && in.pointer && app.tool == Tool::Select) {
        const std::optional<uint64_t> hit =
            body_at(app.scene, screen_to_world(app.camera, rect, *in.pointer));
        app.selection = hit ? std::optional<Selection>(Selection{SelectionKind::Body, *hit}) : std::nullopt;
    }

    const gui::Painter painter(ctx, rect);
    paint_scene(painter, rect, app.scene, app.runtime, app.camera, app.view, app.selection);
    if (app.ruler) paint_ruler(painter, rect, app.camera, app.view.theme, app.ruler->a, app.ruler->b);
    std::optional<Vec2> pointer_world;
    if (in.pointer && in.pointer->x >= rect.left && in.pointer->x <= rect.right &&
        in.pointer->y >= rect.top && in.pointer->y <= rect.bottom)
        pointer_world = screen_to_world(app.camera, rect, *in.pointer);
    paint_scale_bar(painter, rect, app.camera, pointer_world, app.view.theme);

    const bool light = app.view.theme == StudioTheme::PaperLight;
    const gui::FrameStyle bar{.fill = light ? Color::from_unmultiplied(255, 255, 255, 228)
                                            : Color::from_unmultiplied(15, 22, 33, 218),
                              .stroke = ctx.style().visuals.window_stroke,
                              .rounding = 8.0f,
                              .inner_margin = {8.0f, 8.0f, 4.0f, 4.0f}};
    gui::area(ctx, "view options", rect.min() + Point{8.0f, 8.0f}, {.frame = bar},
              [&] { view_options_bar(app, ctx, std::max(rect.width() - 36.0f, 140.0f)); });
}

void shortcuts_window(ClassicApp& app, gui::Context& ctx) {
    static constexpr std::pair<const char*, const char*> kRows[] = {
        {"Space", "Play / pause the simulation"},
        {".", "Pause and step 1/60 s"},
        {"Ctrl+R", "Reset to the initial drawn state"},
        {"Ctrl+Z", "Undo"},
        {"Ctrl+Y / Ctrl+Shift+Z", "Redo"},
        {"Ctrl+D", "Duplicate the selected body"},
        {"Delete / Backspace", "Delete the selection"},
        {"Ctrl+S / Ctrl+O", "Save / open a preset"},
        {"Home / 0", "Frame the whole scene"},
        {"Esc", "Cancel drawing, back to Select"},
        {"V M B C R W O K T P", "Select, Ruler, Block, Ball, Ramp, Wall, Polygon, Cog, Wheel, Pulley"},
        {"U E S L N D H F I", "Water, Electric, Spring, Cable, Belt, Rod, Pin/Motor, Force, Launch"},
        {"G", "Telemetry graphs"},
        {"Mouse wheel", "Zoom at the pointer"},
        {"Middle / right drag", "Pan the view"},
    };
    gui::window(ctx, "Keyboard Shortcuts & Controls", &app.show_shortcuts,
                {.default_size = Point{430.0f, 0.0f}}, [&] {
                    gui::grid(ctx, "shortcuts", {.columns = 2, .striped = true}, [&] {
                        for (const auto& [key, text] : kRows) {
                            gui::label(ctx, gui::RichText(key).as_monospace());
                            gui::label(ctx, text);
                            gui::end_row(ctx);
                        }
                    });
                });
}

void updater_window(ClassicApp& app, gui::Context& ctx) {
    bool open = app.show_updater;
    bool close = false;
    const float width = std::min(std::max(ctx.screen_rect().width() - 32.0f, 260.0f), 390.0f);
    gui::window(ctx, "Kinora Physics — About & Updates", &open, {.default_size = Point{width, 0.0f}}, [&] {
        gui::horizontal(ctx, [&] {
            if (app.logo) gui::image(ctx, app.logo, {64.0f, 64.0f});
            gui::vertical(ctx, [&] {
                gui::label(ctx, gui::RichText("Kinora Physics").as_heading());
                gui::label(ctx, fmt::format("Version v{}", kAppVersion));
                gui::hyperlink(ctx, "Releases on GitHub", kReleasePage);
            });
        });
        gui::separator(ctx);
        bool busy = false;
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, UpdateChecking>) {
                    busy = true;
                    gui::horizontal(ctx, [&] {
                        gui::spinner(ctx);
                        gui::label(ctx, "Checking GitHub releases...");
                    });
                } else if constexpr (std::is_same_v<S, UpdateUpToDate>) {
                    gui::label(ctx, fmt::format("✓ Kinora Physics v{} is the newest release.", s.version));
                } else if constexpr (std::is_same_v<S, UpdateAvailable>) {
                    gui::label(ctx, gui::RichText(fmt::format("{} is available", s.info.title)).as_strong());
                    if (gui::button(ctx, fmt::format("⬇ Download & Install {}", s.info.tag_name)).clicked &&
                        app.services.start_download) {
                        UpdateInfo info = s.info;
                        app.update_state = UpdateDownloading{0, info.size};
                        app.update_receiver = app.services.start_download(std::move(info));
                        return;
                    }
                    gui::hyperlink(ctx, "Release notes", s.info.html_url);
                } else if constexpr (std::is_same_v<S, UpdateDownloading>) {
                    busy = true;
                    const float fraction =
                        s.total > 0 ? static_cast<float>(static_cast<double>(s.downloaded) / s.total) : 0.0f;
                    gui::progress_bar(ctx, fraction, fmt::format("{} / {} bytes", s.downloaded, s.total));
                } else if constexpr (std::is_same_v<S, UpdateInstalled>) {
                    gui::label(ctx, fmt::format("Installed v{} at {}", s.version, s.path), true);
                    if (gui::button(ctx, strong_white(fmt::format("↻ Restart v{}", s.version)),
                                    {.fill = Color::rgb(22, 163, 74)})
                            .clicked &&
                        app.services.relaunch) {
                        const Status started = app.services.relaunch(s.path);
                        if (started) {
                            ctx.request_close();
                        } else {
                            set_status(app, started.error());
                        }
                    }
                } else {
                    gui::label(ctx, gui::RichText(s.text).with_color(Color::rgb(239, 68, 68)), true);
                }
            },
            app.update_state);
        gui::separator(ctx);
        gui::horizontal(ctx, [&] {
            gui::enabled_scope(ctx, !busy, [&] {
                if (gui::button(ctx, "Check for Updates").clicked) start_update_check(app);
            });
            if (gui::button(ctx, "Close").clicked) close = true;
        });
    });
    app.show_updater = open && !close;
}

// A top or bottom panel as high as its content: the height measured on the previous frame (one more
// frame is asked for when it changes, e.g. when the toolbar wraps onto a second line).
void fitted_panel(gui::Context& ctx, std::string_view id, gui::PanelSide side, gui::FrameStyle frame,
                  const gui::Body& body) {
    float* height = ctx.memory(std::string(id) + " height", 32.0f);
    const float margins = frame.inner_margin.top + frame.inner_margin.bottom;
    gui::panel(ctx, id, side, {.min_size = 20.0f, .exact_size = std::max(*height, 20.0f), .frame = frame},
               [&] {
                   const float top = gui::cursor_rect(ctx).top;
                   body();
                   const float measured =
                       gui::cursor_rect(ctx).top - top - ctx.style().spacing.item_spacing.y + margins;
                   if (std::abs(measured - *height) > 0.5f) {
                       *height = measured;
                       ctx.request_repaint();
                   }
               });
}

void run_file_work(ClassicApp& app, FileWork work) {
    switch (work) {
        case FileWork::Open:
            open_preset_dialog(app);
            break;
        case FileWork::Save:
            save_preset_dialog(app);
            break;
        case FileWork::Svg:
            export_svg_dialog(app);
            break;
        case FileWork::Csv:
            export_csv_dialog(app);
            break;
        case FileWork::None:
            break;
    }
}

}  // namespace

void classic_app_update(ClassicApp& app, gui::Context& ctx) {
    // 1. Theme: the chosen one, and never visuals of the wrong brightness.
    const bool wants_light = app.view.theme == StudioTheme::PaperLight;
    if (!app.theme_applied_once || app.view.theme != app.applied_theme || ctx.dark_mode() == wants_light) {
        apply_theme(ctx, app.view.theme);
        app.applied_theme = app.view.theme;
        app.theme_applied_once = true;
    }
    // 2. Updater messages.
    drain_update_messages(app, ctx);
    // 3. Shortcuts, unless a text field has the keyboard.
    FrameRequests req;
    if (!ctx.wants_keyboard()) run_shortcuts(app, ctx, req);
    if (req.save) save_preset_dialog(app);
    if (req.open) open_preset_dialog(app);
    // 4, 5. Frame time and the status line's life.
    const double dt = std::min(static_cast<double>(ctx.dt()), kMaxFrameDt);
    if (app.status) {
        app.status_timer -= dt;
        if (app.status_timer <= 0.0) app.status.reset();
    }
    // 6. Fixed steps.
    if (app.playing) {
        advance_simulation(app, dt);
        ctx.request_repaint();
    }
    const gui::Visuals& visuals = ctx.style().visuals;
    // 7. Top toolbar.
    fitted_panel(ctx, "top toolbar", gui::PanelSide::Top,
                 gui::FrameStyle{.fill = visuals.panel_fill, .inner_margin = {10.0f, 10.0f, 6.0f, 6.0f}},
                 [&] { top_toolbar(app, ctx, req); });
    // 8. Status bar.
    fitted_panel(ctx, "status bar", gui::PanelSide::Bottom,
                 gui::FrameStyle{.fill = visuals.panel_fill, .inner_margin = {10.0f, 10.0f, 4.0f, 4.0f}},
                 [&] { status_bar(app, ctx); });
    // 9. Workspace.
    if (app.lab_tab) {
        gui::central_panel(ctx, std::nullopt, [&] {
            gui::label(ctx, gui::RichText("⚡ Circuit Lab").as_heading());
            gui::label(ctx, "The schematic editor opens here.");
            if (gui::button(ctx, "⚙ Back to Physics Studio").clicked) app.lab_tab = false;
        });
    } else {
        gui::panel(
            ctx, "tool column", gui::PanelSide::Left,
            {.default_size = 64.0f,
             .min_size = 64.0f,
             .max_size = 64.0f,
             .exact_size = 64.0f,
             .frame = gui::FrameStyle{.fill = visuals.panel_fill, .inner_margin = {6.0f, 6.0f, 8.0f, 8.0f}}},
            [&] { tool_palette(app, ctx); });
        gui::panel(ctx, "side panel", gui::PanelSide::Right,
                   {.default_size = 305.0f, .min_size = 250.0f, .resizable = true},
                   [&] { side_panel(app, ctx); });
        if (app.show_drawer)
            gui::panel(ctx, "telemetry drawer", gui::PanelSide::Bottom,
                       {.default_size = 195.0f, .min_size = 130.0f, .resizable = true},
                       [&] { telemetry_drawer(app, ctx, req); });
        gui::central_panel(ctx, gui::FrameStyle{}, [&] { canvas_panel(app, ctx); });
    }
    // 11, 12. Windows.
    if (app.show_shortcuts) shortcuts_window(app, ctx);
    if (app.show_updater) updater_window(app, ctx);
    run_file_work(app, req.work);
}

}  // namespace kinora::classic
