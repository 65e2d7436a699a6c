#include "desktop/file_dialog.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "lazy_link/libraries.h"

namespace kinora {

static GtkWindow* visible_toplevel() {
    GtkWindow* parent = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it && !parent; it = it->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(it->data))) parent = GTK_WINDOW(it->data);
    }
    g_list_free(windows);
    return parent;
}

Result<std::optional<std::string>> NativeFileDialogs::choose(const FileDialogRequest& request) {
#ifdef KINORA_TEST_HOOKS
    // Test builds only: KINORA_TEST_DIALOG_ANSWER names the file every dialog answers with, so that a
    // window test saves and opens through the real program without driving GTK's chooser.
    if (const char* answer = std::getenv("KINORA_TEST_DIALOG_ANSWER"); answer && *answer)
        return std::optional<std::string>(answer);
#endif
    if (Status loaded = load_lazy_library(lazy::gtk, "the file dialog"); !loaded)
        return make_error(loaded.error());
    // gtk_init_check is a no-op once GTK runs; without a display it fails and GTK stays unusable.
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot show a file dialog: no display");
    const bool save = request.kind == FileDialogKind::Save;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(request.title.c_str(), visible_toplevel(),
                                    save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const FileFilter& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& extension : f.extensions) {
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.default_name.empty()) {
            gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
        }
    }
    std::optional<std::string> picked;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
            picked = path;
            g_free(path);
        }
    }
    g_object_unref(dialog);
    // Outside a GTK main loop nothing else would take the closed dialog off the screen.
    if (gtk_main_level() == 0) {
        while (gtk_events_pending()) gtk_main_iteration();
    }
    return picked;
}

}  // namespace kinora
