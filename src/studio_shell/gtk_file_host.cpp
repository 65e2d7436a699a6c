#include "studio_shell/gtk_file_host.h"

#include <gtk/gtk.h>

#include <future>

namespace kinora {

static std::optional<std::string> run_chooser(bool save, const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& default_name) {
    // The studio has one window; the dialog stays on top of it.
    GtkWindow* parent = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it && !parent; it = it->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(it->data))) parent = GTK_WINDOW(it->data);
    }
    g_list_free(windows);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& extension : f.extensions) {
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
    }
    std::optional<std::string> picked;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
            picked = path;
            g_free(path);
        }
    }
    g_object_unref(dialog);
    return picked;
}

static std::optional<std::string> pick_on_main(bool save, const std::string& title,
                                               const std::vector<FileFilter>& filters,
                                               const std::string& default_name) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> picked = answer->get_future();
    webview::run_on_main_thread([=] { answer->set_value(run_chooser(save, title, filters, default_name)); });
    return picked.get();
}

std::optional<std::string> GtkFileHost::pick_open_file(const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
    return pick_on_main(false, title, filters, "");
}

std::optional<std::string> GtkFileHost::pick_save_file(const std::string& title,
                                                       const std::vector<FileFilter>& filters,
                                                       const std::string& default_name) {
    return pick_on_main(true, title, filters, default_name);
}

void GtkFileHost::quit(int exit_code) { app_.quit(exit_code); }

}  // namespace kinora
