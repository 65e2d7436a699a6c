/*
 * Draws the program's three pop-up windows: the shortcut list, the question about unsaved changes
 * and the about box with the updater. They are redrawn from the caller's state on each call and
 * keep nothing between calls. The question only returns the user's choice and leaves acting on it
 * to the caller. The updater window shows the block that fits the current update state, and its
 * buttons move that state on by starting a check, a download or a relaunch.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/panels.h"
#include "app/release_links.h"
#include "gui_kit/gui_kit.h"
#include "model/version.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

namespace {

constexpr Color kGreen = Color::rgb(34, 197, 94);
constexpr Color kOrange = Color::rgb(249, 115, 22);
constexpr Color kRed = Color::rgb(239, 68, 68);
// Binary megabytes, 1024 * 1024 bytes: 1572864 bytes read as 1.50 MB.
constexpr double kMegabyte = 1048576.0;

// Display text only; no key is bound here, so a changed shortcut has to be changed in this table
// too. The array's size has to match the rows: one too many does not compile, and one too few
// leaves a pair of null pointers that the table would hand to its labels.
constexpr std::array<std::pair<const char*, const char*>, 15> kShortcutRows = {{
    {"Space", "Play / Pause simulation"},
    {". (Period)", "Step forward 1/60 s"},
    {"Ctrl + R", "Reset to initial drawn state"},
    {"Ctrl + D", "Duplicate selected body"},
    {"Delete / Backspace", "Delete selected element"},
    {"Ctrl + Z / Ctrl + Y", "Undo / Redo"},
    {"Ctrl + S / Ctrl + O", "Save / Open JSON scene"},
    {"G", "Toggle telemetry & phase-space drawer"},
    {"0 / Home", "Auto-fit camera to scene"},
    {"V / M", "Select & Handles / Ruler & Protractor"},
    {"B / C / R / W / O / K / T / P / U / E",
     "Block / Ball / Ramp / Wall / Poly / Cog / Wheel / Pulley / Water / Electric"},
    {"S / L / N / D / H / F / I", "Spring / Cable / Belt / Rod / Pin / Force / Launch v0"},
    {"Enter / Backspace (Poly)", "Finish / Undo point while drawing custom polygon"},
    {"Right-Click Body", "Quick material & body context menu"},
    {"Middle / Right-Drag", "Pan camera · Scroll wheel to zoom"},
}};

// Two cells and a row end per entry, which fits the two-column grid that shortcuts_window() opens
// around it.
void shortcuts_table(gui::Context& ctx) {
    for (const auto& [key, text] : kShortcutRows) {
        gui::label(ctx, gui::RichText(key).as_monospace());
        gui::label(ctx, text);
        gui::end_row(ctx);
    }
}

void about_lines(const UpdateSettings& settings, gui::Context& ctx) {
    gui::label(ctx, gui::RichText("Kinora Physics").as_heading());
    gui::label(ctx, fmt::format("Version v{}", kAppVersion));
    const WebLink repository = repository_link(settings);
    gui::hyperlink(ctx, repository.text, repository.url);
}

void updater_header(gui::TextureId logo, const UpdateSettings& settings, gui::Context& ctx) {
    gui::horizontal(ctx, [&] {
        // Without a logo no space is set aside, and the text lines start at the left edge.
        if (logo) {
            const Rect r = gui::allocate(ctx, {64.0f, 64.0f});
            gui::Painter(ctx, r).image(logo, r, {0.0f, 0.0f, 1.0f, 1.0f}, Color::white(), 10.0f);
        }
        gui::vertical(ctx, [&] { about_lines(settings, ctx); });
    });
}

void checking_row(gui::Context& ctx) {
    gui::horizontal(ctx, [&] {
        gui::spinner(ctx);
        gui::label(ctx, "Checking GitHub releases...");
    });
}

void start_update_download(ShellState& shell, const ClassicServices& services, UpdateInfo info) {
    // `info.size` is read here because the call below moves `info` away. The progress starts at 0
    // bytes with the release's size as the total.
    shell.update_state = UpdateDownloading{0, info.size};
    if (services.start_download) {
        shell.update_receiver = services.start_download(std::move(info));
    } else {
        // With no download service the old receiver is dropped and the window shows an error
        // instead of a download that would never advance.
        shell.update_receiver.reset();
        shell.update_state = UpdateError{"update downloads are not available"};
    }
}

// The state's part of the window. Takes the state by value: a click replaces it while it is drawn.
void state_block(ShellState& shell, const ClassicServices& services, gui::Context& ctx,
                 const UpdateUiState state) {
    // One branch for each kind of state, chosen at compile time. The last `else` takes whatever is
    // left and reads its `text`, so a new state needs a branch of its own or a `text` member,
    // otherwise this does not compile.
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, UpdateChecking>) {
                checking_row(ctx);
            } else if constexpr (std::is_same_v<S, UpdateUpToDate>) {
                gui::label(
                    ctx,
                    gui::RichText(fmt::format("You are up to date (v{}).", s.version)).with_color(kGreen));
            } else if constexpr (std::is_same_v<S, UpdateAvailable>) {
                gui::label(ctx,
                           gui::RichText(
                               fmt::format("New release available: {} ({})", s.info.title, s.info.tag_name))
                               .with_color(kOrange),
                           true);
                if (!s.info.body.empty())
                    gui::scroll_area(ctx, "release notes", {.max_height = 110.0f},
                                     [&] { gui::label(ctx, s.info.body, true); });
                gui::horizontal(ctx, [&] {
                    if (gui::button(ctx, fmt::format("⬇ Download & Install {}", s.info.tag_name)).clicked)
                        start_update_download(shell, services, s.info);
                    // `s` belongs to the copy passed in, so `s.info` still holds here after the
                    // click above has replaced the shell's state.
                    gui::hyperlink(ctx, "Release notes", release_notes_url(s.info, services.update_settings));
                });
            } else if constexpr (std::is_same_v<S, UpdateDownloading>) {
                const double got = static_cast<double>(s.downloaded) / kMegabyte;
                // A total of 0 means there is no size to measure against: the bar stays empty and
                // only the received amount is told, which also avoids a division by zero.
                if (s.total > 0) {
                    // Held at 1 when more arrives than was announced: 12 MB of 10 would give 1.2.
                    // The text still shows both amounts as they are.
                    const double fraction =
                        std::min(static_cast<double>(s.downloaded) / static_cast<double>(s.total), 1.0);
                    gui::progress_bar(ctx, static_cast<float>(fraction),
                                      fmt::format("Downloading update: {:.2f} / {:.2f} MB", got,
                                                  static_cast<double>(s.total) / kMegabyte));
                } else {
                    gui::progress_bar(ctx, 0.0f, fmt::format("Downloading update: {:.2f} MB", got));
                }
            } else if constexpr (std::is_same_v<S, UpdateInstalled>) {
                gui::label(ctx, gui::RichText(fmt::format("Installed Kinora Physics v{}.", s.version))
                                    .with_color(kGreen));
                if (gui::button(ctx, "↻ Restart Now").clicked) {
                    // Both arms have to be a Status, so a missing service takes the same path as a
                    // relaunch that failed.
                    const Status started = services.relaunch
                                               ? services.relaunch(s.path)
                                               : Status(make_error("relaunching is not available"));
                    // The program asks to close only once the relaunch has reported success; on
                    // failure it keeps running and the next draw shows the reason.
                    if (started) {
                        ctx.request_close();
                    } else {
                        shell.update_state = UpdateError{started.error()};
                    }
                }
            } else {
                gui::label(ctx, gui::RichText(s.text).with_color(kRed), true);
            }
        },
        state);
}

// Close stands outside the disabled scope, so the window can be dismissed while a check or
// download is running. It reports through `close_request` because the window's own open flag is
// out of reach here.
void check_row(ShellState& shell, const ClassicServices& services, bool busy, bool& close_request,
               gui::Context& ctx) {
    gui::horizontal(ctx, [&] {
        gui::enabled_scope(ctx, !busy, [&] {
            if (gui::button(ctx, "Check for Updates").clicked) start_update_check(shell, services);
        });
        if (gui::button(ctx, "Close").clicked) close_request = true;
    });
}

// The windows size themselves to their content; this keeps them at least `width` wide. They open in the
// middle of the window, clear of the canvas's floating bar.
void at_least_wide(gui::Context& ctx, float width) {
    // `width` is the outer width, while the minimum applies to the content: with margins of 8 on
    // both sides, 430 leaves 414.
    const gui::Margin& m = ctx.style().spacing.window_margin;
    gui::set_min_width(ctx, width - m.left - m.right);
}

}  // namespace

void shortcuts_window(ShellState& shell, gui::Context& ctx) {
    gui::window(ctx, "Keyboard Shortcuts & Controls", &shell.show_shortcuts,
                {.default_pos = ctx.screen_rect().center(),
                 .default_size = Point{430.0f, 0.0f},
                 .pivot = gui::kCenterCenter},
                [&] {
                    at_least_wide(ctx, 430.0f);
                    gui::grid(ctx, "shortcuts", {.columns = 2, .striped = true, .spacing = {18.0f, 4.0f}},
                              [&] { shortcuts_table(ctx); });
                });
}

// Returns None for as long as nothing is chosen, so the caller has to keep calling it until
// another answer comes. It saves and discards nothing itself.
QuestionAnswer unsaved_question_window(const UnsavedQuestion& question, bool scene_changes, bool lab_edits,
                                       gui::Context& ctx) {
    QuestionAnswer answer = QuestionAnswer::None;
    bool open = true;
    // The Lab's edits are lost only with the window: another scene leaves the Lab's schematic as it is.
    const bool lab = lab_edits && question.then == HeldBack::Close;
    gui::modal_window(
        ctx, "Unsaved Changes", open,
        {.default_pos = ctx.screen_rect().center(), .pivot = gui::kCenterCenter}, [&] {
            // Only the press counts, not the release of the key. The buttons are read later, so a
            // click in the same frame wins over Escape.
            for (const gui::KeyEvent& e : ctx.input().keys)
                if (e.key == gui::Key::Escape && e.pressed) answer = QuestionAnswer::Cancel;
            if (scene_changes)
                gui::label(ctx, gui::RichText("This scene has changes that are not saved.").as_strong());
            if (lab)
                gui::label(ctx,
                           gui::RichText("The Circuit Lab has edits that are not imported into the scene.")
                               .as_strong());
            // The closing line names what is being held back. `doing` is used for a load alone and
            // has to fit into the sentence, as "starting a new scene" does.
            switch (question.then) {
                case HeldBack::Close:
                    gui::label(ctx, "Save them before the window closes?");
                    break;
                case HeldBack::Load:
                    gui::label(ctx, fmt::format("Save them before {}?", question.doing));
                    break;
                case HeldBack::Open:
                    gui::label(ctx, "Save them before opening another scene?");
                    break;
            }
            if (lab)
                gui::label(ctx,
                           gui::RichText("Save imports the Lab's circuit into the scene first.").as_weak());
            gui::add_space(ctx, 6.0f);
            gui::horizontal(ctx, [&] {
                if (gui::button(ctx, strong_white("Save"), {.fill = Color::rgb(22, 163, 74), .id = "save"})
                        .clicked)
                    answer = QuestionAnswer::Save;
                if (gui::button(ctx, "Discard").clicked) answer = QuestionAnswer::Discard;
                if (gui::button(ctx, "Cancel").clicked) answer = QuestionAnswer::Cancel;
            });
            // Any answer closes the modal in the same call that returns it.
            if (answer != QuestionAnswer::None) open = false;
        });
    return answer;
}

void updater_window(ShellState& shell, const ClassicServices& services, gui::Context& ctx) {
    bool open = shell.show_updater;
    bool close_request = false;
    // The screen's width less 32 points, kept within 260 to 390: a screen of 1000 gives 390, one
    // of 350 gives 318 and one of 280 gives 260 rather than 248.
    const float width = std::min(std::max(ctx.screen_rect().width() - 32.0f, 260.0f), 390.0f);
    gui::window(ctx, "Kinora Physics — About & Updates", &open,
                {.default_pos = ctx.screen_rect().center(),
                 .default_size = Point{width, 0.0f},
                 .pivot = gui::kCenterCenter},
                [&] {
                    at_least_wide(ctx, width);
                    updater_header(shell.logo, services.update_settings, ctx);
                    gui::add_space(ctx, 3.0f);
                    gui::separator(ctx);
                    gui::add_space(ctx, 3.0f);
                    gui::label(ctx, gui::RichText("GitHub Auto-Updater").as_strong());
                    // The state is copied for this call, so the block draws one state to its end
                    // even when a click in it sets another.
                    state_block(shell, services, ctx, shell.update_state);
                    gui::add_space(ctx, 6.0f);
                    // Read after the state block, so a download started by a click in this very
                    // frame already disables the check button, and no second check can start
                    // beside it.
                    const bool busy = std::holds_alternative<UpdateChecking>(shell.update_state) ||
                                      std::holds_alternative<UpdateDownloading>(shell.update_state);
                    check_row(shell, services, busy, close_request, ctx);
                });
    // Joins the two ways to close: the window's own flag and the Close button. Either one hides
    // the window from the next frame on, and the update state is left as it is.
    shell.show_updater = open && !close_request;
}

}  // namespace kinora::classic
