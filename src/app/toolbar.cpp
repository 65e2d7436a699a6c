#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/panels.h"
#include "app/text_fit.h"
#include "gui_kit/gui_kit.h"
#include "model/version.h"
#include "presets/registry.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

gui::RichText strong_white(std::string text) {
    gui::RichText r(std::move(text));
    r.strong = true;
    r.color = Color::white();
    return r;
}

namespace {

constexpr float kPresetBoxWidth = 225.0f;

// The width a combo box of `width` points leaves its text: less its arrow, a square as high as the box,
// and the padding before the text.
float preset_text_room(const gui::Context& ctx, float width) {
    const gui::Spacing& spacing = ctx.style().spacing;
    const float box_height =
        std::max(spacing.interact_height, ctx.text_size("Ag", gui::RichText("Ag").resolved_font()).y +
                                              2.0f * spacing.button_padding.y);
    return width - box_height - 2.0f * spacing.button_padding.x;
}

void app_header(ShellState& shell, gui::Context& ctx, bool with_version) {
    gui::horizontal(ctx, [&] {
        if (shell.logo) {
            if (gui::image_button(ctx, shell.logo, {24.0f, 24.0f}, "logo", 5.0f).clicked)
                shell.show_updater = true;
        }
        gui::RichText name("Kinora Physics");
        name.strong = true;
        name.size = 14.0f;
        if (gui::button(ctx, name, {.frame = false})
                .on_hover_text(
                    ctx, fmt::format("Kinora Physics v{} — Click for About & GitHub Updater", kAppVersion))
                .clicked)
            shell.show_updater = true;
        if (!with_version) return;  // the name's hover text tells it too
        gui::RichText version(fmt::format("v{}", kAppVersion));
        version.monospace = true;
        version.weak = true;
        version.size = 10.5f;
        gui::label(ctx, version);
    });
}

void update_button(ShellState& shell, const ClassicServices& services, gui::Context& ctx) {
    if (const auto* done = std::get_if<UpdateInstalled>(&shell.update_state)) {
        if (gui::button(ctx, strong_white(fmt::format("↻ Restart v{}", done->version)),
                        {.fill = Color::rgb(22, 163, 74), .id = std::string("update")})
                .clicked)
            shell.show_updater = true;
    } else if (std::holds_alternative<UpdateDownloading>(shell.update_state)) {
        if (gui::button(ctx, "⬇ Updating...", {.id = std::string("update")}).clicked)
            shell.show_updater = true;
    } else if (const auto* found = std::get_if<UpdateAvailable>(&shell.update_state)) {
        if (gui::button(ctx, strong_white(fmt::format("⬇ Update {}", found->info.tag_name)),
                        {.fill = Color::rgb(234, 88, 12), .id = std::string("update")})
                .clicked)
            shell.show_updater = true;
    } else {
        if (gui::button(ctx, "↻", {.id = std::string("update")})
                .on_hover_text(ctx, "Check GitHub for Kinora Physics updates")
                .clicked) {
            shell.show_updater = true;
            if (!std::holds_alternative<UpdateChecking>(shell.update_state))
                start_update_check(shell, services);
        }
    }
}

// How much the bar gives way to a narrow window, least first: tighter gaps and narrower button padding
// with the version left to the name's hover text, then tighter still with a narrower preset box.
struct BarFit {
    float gap = 0.0f;      // between items; 0 keeps the style's
    float padding = 1.0f;  // share of the style's padding beside a button's text
    bool version = true;
    float preset_width = kPresetBoxWidth;
};
constexpr BarFit kBarFits[] = {{}, {4.0f, 0.5f, false, kPresetBoxWidth}, {2.0f, 0.25f, false, 160.0f}};

void bar_items(ClassicApp& app, gui::Context& ctx, FrameRequests& req, const BarFit& fit);

}  // namespace

// The bar on one line, in the first fit that leaves it within the window's width (each fit's width is
// measured when it is drawn on one line, so a new window settles in a frame or two); a window too narrow
// for the tightest fit wraps the bar onto further lines.
void top_toolbar(ClassicApp& app, gui::Context& ctx, FrameRequests& req) {
    const float room = gui::available_size(ctx).x;
    std::size_t chosen = std::size(kBarFits);
    float* widths[std::size(kBarFits)];
    for (std::size_t i = 0; i < std::size(kBarFits); ++i) {
        widths[i] = ctx.memory(fmt::format("toolbar width {}", i), 0.0f);
        if (chosen == std::size(kBarFits) && (*widths[i] == 0.0f || *widths[i] <= room)) chosen = i;
    }
    const BarFit& tightest = kBarFits[std::size(kBarFits) - 1];
    const auto styled = [&](const BarFit& fit, const gui::Body& body) {
        if (fit.gap <= 0.0f) return body();
        const gui::Spacing& spacing = ctx.style().spacing;
        const Point padding{spacing.button_padding.x * fit.padding, spacing.button_padding.y};
        gui::spacing_scope(ctx, {fit.gap, spacing.item_spacing.y},
                           [&] { gui::padding_scope(ctx, padding, body); });
    };
    if (chosen == std::size(kBarFits)) {
        styled(tightest, [&] { gui::horizontal_wrapped(ctx, [&] { bar_items(app, ctx, req, tightest); }); });
        return;
    }
    const BarFit& fit = kBarFits[chosen];
    const Rect used = gui::frame(ctx, gui::FrameStyle{}, [&] {
        styled(fit, [&] { gui::horizontal(ctx, [&] { bar_items(app, ctx, req, fit); }); });
    });
    if (std::fabs(used.width() - *widths[chosen]) > 0.5f) {
        *widths[chosen] = used.width();
        ctx.request_repaint();
    }
}

namespace {

// The scene's controls: the presets, the run, the speed, the files and the history.
void scene_controls(SceneDocument& doc, RunClock& run, ToolState& tools, StatusLine& status,
                    gui::Context& ctx, FrameRequests& req, const BarFit& fit) {
    // A copy: choosing a preset replaces the scene, and its name, while the box is still drawn. A name
    // longer than the box ends in "…" after a whole word, and shows whole on hover.
    const std::string name = doc.scene.name;
    const std::string shown = elide_to_width(ctx, name, gui::RichText(name).resolved_font(),
                                             preset_text_room(ctx, fit.preset_width));
    const gui::Response preset = gui::combo_box(ctx, "preset", shown, {.width = fit.preset_width}, [&] {
        for (uint8_t i = 0; i < kPresetCount; ++i) {
            const PresetInfo& info = kPresets[i];
            const gui::Response r =
                gui::selectable_label(ctx, doc.scene.name == info.title, std::string(info.title));
            r.on_hover_text(ctx, fmt::format("{}\nCLI: --preset {}", info.summary, info.slug));
            if (r.clicked) req.load = SceneLoad{build_preset(i), fmt::format("loading “{}”", info.title)};
        }
    });
    if (shown != name) preset.on_hover_text(ctx, name);
    gui::separator(ctx);
    const bool playing = run.playing;
    if (gui::button(
            ctx, strong_white(playing ? "⏸ Pause" : "▶ Play"),
            {.fill = playing ? Color::rgb(217, 119, 6) : Color::rgb(22, 163, 74), .id = std::string("play")})
            .on_hover_text(ctx, "Start / Pause simulation (Space)")
            .clicked)
        toggle_play(doc, run);
    if (gui::button(ctx, "⏭ Step").on_hover_text(ctx, "Advance 1/60 s (.)").clicked)
        single_step(doc, run, status);
    if (gui::button(ctx, "⏮ Reset").on_hover_text(ctx, "Restore initial drawn state (Ctrl+R)").clicked)
        reset_scene(doc, run, tools);
    gui::combo_box(ctx, "speed", speed_label(run.sim_speed), {.width = 56.0f}, [&] {
        for (double s : {0.1, 0.25, 0.5, 1.0, 2.0, 4.0})
            if (gui::selectable_label(ctx, run.sim_speed == s, speed_label(s)).clicked) run.sim_speed = s;
    });
    gui::label(ctx, gui::RichText(fmt::format("t={:.2f}s", doc.runtime.sim_time)).as_monospace());
    gui::separator(ctx);
    if (gui::button(ctx, "New").on_hover_text(ctx, "Clear to blank canvas with ground").clicked)
        req.load = SceneLoad{blank_scene(), "starting a new scene"};
    if (gui::button(ctx, "Open").on_hover_text(ctx, "Open saved preset (.kinx / .json) (Ctrl+O)").clicked)
        req.work = FileWork::Open;
    if (gui::button(ctx, "Save").on_hover_text(ctx, "Save current scene as a .kinx preset (Ctrl+S)").clicked)
        req.work = FileWork::Save;
    if (gui::button(ctx, "SVG").on_hover_text(ctx, "Export textbook vector diagram (.svg)").clicked)
        req.work = FileWork::Svg;
    if (gui::button(ctx, "CSV").on_hover_text(ctx, "Export recorded telemetry spreadsheet (.csv)").clicked)
        req.work = FileWork::Csv;
    gui::separator(ctx);
    gui::enabled_scope(ctx, doc.history.can_undo(), [&] {
        if (gui::button(ctx, "Undo").on_hover_text(ctx, "Undo (Ctrl+Z)").clicked) undo(doc, run, tools);
    });
    gui::enabled_scope(ctx, doc.history.can_redo(), [&] {
        if (gui::button(ctx, "Redo").on_hover_text(ctx, "Redo (Ctrl+Y)").clicked) redo(doc, run, tools);
    });
}

// The theme button's hover text names the themes in the order its clicks go through them.
const std::string& theme_button_hint() {
    static const std::string hint = [] {
        std::string text = "Cycle studio color theme (";
        StudioTheme theme = StudioTheme::LiquidOchre;
        do {
            if (theme != StudioTheme::LiquidOchre) text += " / ";
            text += theme_label(theme);
            theme = next_theme(theme);
        } while (theme != StudioTheme::LiquidOchre);
        return text + ")";
    }();
    return hint;
}

void bar_items(ClassicApp& app, gui::Context& ctx, FrameRequests& req, const BarFit& fit) {
    app_header(app.shell, ctx, fit.version);
    gui::separator(ctx);
    if (gui::selectable_label(ctx, !app.shell.lab_tab, "⚙ Physics Studio").clicked) app.shell.lab_tab = false;
    if (gui::selectable_label(ctx, app.shell.lab_tab, "⚡ Circuit Lab").clicked) app.shell.lab_tab = true;
    gui::separator(ctx);
    scene_controls(app.doc, app.run, app.tools, app.shell.status, ctx, req, fit);
    if (gui::button(ctx, theme_label(app.shell.theme), {.id = std::string("theme")})
            .on_hover_text(ctx, theme_button_hint())
            .clicked)
        app.shell.theme = next_theme(app.shell.theme);
    if (gui::button(ctx, "?").on_hover_text(ctx, "Keyboard shortcuts & mouse reference (F1 / ?)").clicked)
        app.shell.show_shortcuts = !app.shell.show_shortcuts;
    update_button(app.shell, app.services, ctx);
}

}  // namespace

void status_bar(const SceneDocument& doc, const StatusLine& status, std::optional<Tool> tool,
                gui::Context& ctx) {
    gui::horizontal(ctx, [&] {
        // The energy line keeps its place at the right edge; a long message or a narrow window cuts the
        // texts before it instead of pushing it out of the window.
        const gui::RichText energy = gui::RichText(energy_line(doc.runtime)).as_monospace();
        const float gap = 2.0f * ctx.style().spacing.item_spacing.x;
        const float room =
            gui::cursor_rect(ctx).width() - ctx.text_size(energy.text, energy.resolved_font()).x - gap;
        gui::horizontal_clipped(ctx, room, [&] {
            if (status.text) {
                gui::label(ctx, gui::RichText(*status.text).with_color(Color::rgb(245, 158, 11)));
                if (tool) gui::separator(ctx);
            }
            if (tool) gui::label(ctx, gui::RichText(tool_info(*tool).hint).with_size(11.5f));
        });
        gui::right_aligned(ctx, "energy", [&] { gui::label(ctx, energy); });
    });
}

}  // namespace kinora::classic
