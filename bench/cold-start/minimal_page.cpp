// The reference for the cold-start benchmark: one window with one web view, set up as the app sets
// up its own (fresh website data under XDG_DATA_HOME/XDG_CACHE_HOME, a custom scheme serving the
// page from memory), showing a tiny page. At every finished load it runs the script named by
// ZENTU_TEST_PAGE_SCRIPT and prints its answer as the app does ("zentu-test-hook: {json}").
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>minimal</title>"
    "<style>body{margin:0;background:#fff;font:16px sans-serif}</style></head>"
    "<body><main data-minimal-page><h1>项目</h1><p>minimal page</p></main></body></html>";

// Filled once in main before the page is loaded; while it is empty, on_load_changed does nothing.
std::string hook_script;

void on_hook_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A null value means the script could not run or threw, and the reason is then in `error`, which
  // this callback has to free.
  if (!value) {
    std::cerr << "zentu-test-hook-error: " << (error ? error->message : "unknown") << std::endl;
    if (error) g_error_free(error);
    return;
  }
  // There is no JSON for a result such as undefined, so a null string is possible here; it prints
  // as "undefined", and g_free accepts null.
  char* json = jsc_value_to_json(value, 0);
  std::cerr << "zentu-test-hook: " << (json ? json : "undefined") << std::endl;
  g_free(json);
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal fires for several stages of one load (started, committed, finished); the script
  // must see the complete document, so the earlier stages are ignored.
  if (event != WEBKIT_LOAD_FINISHED || hook_script.empty()) return;
  // The text is run as the body of an async function: it may use await, and it has to `return` the
  // value it wants printed.
  webkit_web_view_call_async_javascript_function(view, hook_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_hook_finished, nullptr);
}

// The requested path is not looked at, so every URI of the scheme gets the same page.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  // The stream borrows kPage without copying it, which holds because the literal lives as long as
  // the process; -1 takes the length from the terminating NUL.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  // The request keeps its own reference to the stream, so only the local one is dropped.
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (const char* path = std::getenv("ZENTU_TEST_PAGE_SCRIPT")) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    hook_script = text.str();
  }
  // With XDG_DATA_HOME=/tmp/x this gives /tmp/x/minimal/webview.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/minimal/webview";
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/minimal/webview";
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  g_mkdir_with_parents(cache_dir.c_str(), 0700);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  // The scheme has to be known to this context before the view, which is created with the same
  // context, loads its first URI.
  webkit_web_context_register_uri_scheme(web, "zentu", on_scheme_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), "zentu");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal page");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 980);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Without this, closing the window would leave gtk_main running and the process alive.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "zentu://localhost/projects/");
  gtk_main();
  return 0;
}
