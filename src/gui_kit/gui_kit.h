#pragma once

// The classic GUI's toolkit layer: a small layer of our own over SDL2, OpenGL 3.2 core and Dear ImGui
// 1.86, so that the application speaks in its own terms (premultiplied colours, panels, rows, drag values)
// and can be tested headless.
//
// Running
//   run_window(WindowConfig, AppCreator)     runner.h: one window, one UpdateFn(Context&) per frame; the
//                                            loop sleeps until input or a repaint request
//   Headless                                 headless.h: the same frames without SDL/GL from scripted
//                                            FrameInput; read FrameRecord afterwards, and drawn()
//                                            (vertices, triangles, clips), glyph(), atlas_coverage()
//                                            for what reached the screen
//   InputBatcher                             input_batch.h: how the runner cuts window events into
//                                            frames, so that Dear ImGui sees each click where it was made
// Per frame (Context, context.h)
//   input()        FrameInput (input.h): presses/releases, double clicks on release, keys, typed text,
//                  wheel in points, touch fingers and multi_touch(), modifiers, pointer
//   request_repaint(), request_repaint_after(s), request_close(), open_url(url)
//   load_texture(RgbaImage) -> TextureId     set_style(ThemePreference, Style) / set_theme_preference
//   record()       FrameRecord: widgets (id, kind, text, rect, hovered/clicked) and painter shapes
// Layout (layout.h)
//   panel(ctx, id, Top|Bottom|Left|Right, PanelOptions, body)   central_panel(ctx, frame, body)
//   frame(ctx, FrameStyle{fill, stroke, rounding, inner/outer margin}, body)
//   fitted_panel(ctx, id, Top|Bottom, frame, body): as high as its content
//   horizontal, horizontal_wrapped, right_aligned(ctx, id, body), vertical
//   grid(ctx, id, GridOptions{columns, striped}, body) + end_row / cell
//   scroll_area(ctx, id, ScrollOptions{max_height}, body)
//   window(ctx, title, &open, WindowOptions, body)   area(ctx, id, pos, AreaOptions, body)
//   canvas_region(ctx, id, rect) -> Response
//   enabled_scope, id_scope, add_space, separator, allocate, available_size
// Widgets (widgets.h; each returns a Response and is recorded)
//   label(RichText), heading, selectable_label, button, image_button, checkbox,
//   drag_value (keeps the old value when the typed result is not finite), slider, combo_box,
//   color_button, text_field, hyperlink, progress_bar, spinner, tooltip
// Drawing (painter.h)
//   Painter(ctx, clip rect, layer): line, polyline, dashed_line (only the dashes the clip shows), circle,
//   rect, convex_polygon, text(pos, anchor, text, FontSpec, colour) -> rect, image; clip_segment
// Fonts (fonts.h)
//   FontSpec{Proportional|Bold|Monospace, size}; DejaVu with Symbola merged; characters beyond U+FFFF
//   (🔌 📈 🗑 ...) are drawn from private-use glyphs; every text passed to this layer is mapped, so
//   callers write texts as they are. Those and the pictographs used as icons (⚓ ⚙ ⚡ ➰ ⏸ ...) are
//   drawn from Symbola at the text's size.
// Contrast (contrast.h)
//   contrast_ratio (the accessibility rule's), composite, readable_on(text, background, 4.5)
// Style (style.h)
//   Style{Visuals, Spacing}: plain colours and radii the application fills from its theme.
//
// Colours are premultiplied RGBA bytes (Color::rgb, Color::from_unmultiplied). Screen points are floats,
// origin top left, y down.

#include "gui_kit/context.h"
#include "gui_kit/contrast.h"
#include "gui_kit/fonts.h"
#include "gui_kit/headless.h"
#include "gui_kit/input.h"
#include "gui_kit/input_batch.h"
#include "gui_kit/layout.h"
#include "gui_kit/painter.h"
#include "gui_kit/runner.h"
#include "gui_kit/style.h"
#include "gui_kit/types.h"
#include "gui_kit/widgets.h"
