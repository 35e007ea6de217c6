/*
 * Lets a worker thread ask for files through GTK, which has to run on the main thread. Each call
 * packs its options into a request, posts the building of the dialog to the main thread and blocks
 * on a future. The response handler there fulfils the promise and frees the dialog, which wakes
 * the worker. An empty list stands for a cancelled dialog throughout.
 */
#include "shell/gtk_dialogs.h"

#include <future>
#include <iostream>

#include <gtk/gtk.h>

#include "shell/main_thread.h"

namespace zentu::shell {

namespace {

struct Request {
  GtkFileChooserAction action;
  std::string title;
  std::optional<std::filesystem::path> start_dir;
  std::string file_name;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// Shared by the two threads for one dialog. It is allocated by run_dialog and deleted by
// on_response, so the response signal must arrive for the worker to wake and the memory to be
// freed.
struct Pending {
  std::promise<std::vector<std::filesystem::path>> promise;
  GtkFileChooserNative* dialog = nullptr;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::vector<std::filesystem::path> out;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // Each name is a separate GLib string: it is copied into a path, then freed, and the list
    // nodes go afterwards.
    for (GSList* it = files; it != nullptr; it = it->next) {
      out.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  // The worker may return as soon as the value is set. It holds only the future, so `pending` can
  // still be used here until the delete.
  pending->promise.set_value(std::move(out));
  g_object_unref(pending->dialog);
  delete pending;
}

std::vector<std::filesystem::path> run_dialog(Request request) {
  if (on_main_thread()) {
    std::cerr << "墨维AI剪辑: a native dialog was requested on the main thread; ignored" << std::endl;
    return {};
  }
  auto* pending = new Pending;
  // Taken before posting, since the main thread may finish and delete `pending` before this thread
  // runs again.
  auto answer = pending->promise.get_future();
  post_to_main([pending, request = std::move(request)] {
    const char* accept = request.action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    // The native chooser is returned with a reference owned by the caller, which on_response gives
    // back.
    pending->dialog = gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), nullptr,
                                                  request.action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.start_dir) gtk_file_chooser_set_current_folder(chooser, request.start_dir->c_str());
    if (!request.file_name.empty()) gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      // Extensions come without a dot: "png" becomes the pattern "*.png".
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    g_signal_connect(pending->dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
  });
  return answer.get();
}

class GtkDialogs final : public Dialogs {
public:
  std::optional<std::filesystem::path> pick_folder(const FolderPickerOptions& options) override {
    auto paths = run_dialog({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options.title, options.start_dir, {}, false, {}});
    if (paths.empty()) return std::nullopt;
    return paths.front();
  }
  std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) override {
    auto paths = run_dialog(
        {GTK_FILE_CHOOSER_ACTION_SAVE, options.title, options.start_dir, options.file_name, false, options.filters});
    if (paths.empty()) return std::nullopt;
    return paths.front();
  }
  std::vector<std::filesystem::path> open_files(const OpenDialogOptions& options) override {
    auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The list is passed on whole; with `multiple` false the chooser allows one selection, so it
    // holds at most one path.
    return run_dialog({action, options.title, options.start_dir, {}, options.multiple, options.filters});
  }
};

}  // namespace

std::shared_ptr<Dialogs> make_gtk_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace zentu::shell
