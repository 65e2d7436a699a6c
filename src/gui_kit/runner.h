#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui_kit/context.h"
#include "gui_kit/fonts.h"
#include "gui_kit/types.h"
#include "model/result.h"

namespace kinora::gui {

struct WindowConfig {
    std::string title{};
    std::string app_id{};  // the X window class (WM_CLASS) and the desktop file's name
    Point inner_size{1320.0f, 820.0f};
    Point min_size{880.0f, 560.0f};
    std::optional<RgbaImage> icon{};
    double max_fps = 60.0;  // Xvfb and some drivers have no vsync: the loop caps itself
    // Where the toolkit keeps its window positions; empty keeps nothing on disk.
    std::string ini_path{};
    FontConfig fonts{};
};

// Called once per displayed frame on the GUI thread.
using UpdateFn = std::function<void(Context&)>;
// Called once, after the window and fonts exist, to build the application; returns its update.
using AppCreator = std::function<UpdateFn(Context&)>;

// The time step a frame is given: the time since the frame before when that one asked to be followed
// at once (capped at 0.25 s), else the predicted time of one display frame, so that a frame after an idle
// wait for input never counts the wait.
float stable_frame_dt(double since_last, bool follows_at_once, double predicted);

// Opens the window, runs frames until the window is closed or the update calls `request_close`, then
// tears everything down. The loop sleeps while no input arrives and no repaint is due. A termination signal
// (SIGTERM, SIGINT, SIGHUP) ends the program at once, as for any program: it is no close of the window,
// which the update could keep open. Fails with a
// message (e.g. no display, no OpenGL 3.2) before anything is shown; the caller prints it as
// "error: GUI error: {message}".
Status run_window(const WindowConfig& config, const AppCreator& create);

}  // namespace kinora::gui
