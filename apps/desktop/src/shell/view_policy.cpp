// What the web view may do on its own: navigate only within the app's pages (links the user
// follows open in the browser, nothing a script opens by itself), show a menu only for text,
// reload a crashed web process (backing off while it keeps ending, with a notice in the window and
// word to the listeners of the delay), and save downloads to the user's download folder.
#include <iostream>
#include <string>
#include <vector>

#include "shell/crash_reload.h"
#include "shell/reload_notice.h"
#include "shell/shell_core.h"

namespace zentu::shell {

namespace {

// The ends of the view's web process so far (the main thread only; the app has one view).
CrashStreak crash_streak;

gboolean reload_later(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(ref))) {
    hide_reload_notice(view);
    webkit_web_view_reload(view);
    g_object_unref(view);
  }
  return G_SOURCE_REMOVE;
}

void free_weak_ref(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  delete ref;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit"
                                                                          : "terminated";
  const auto delay = next_reload_delay(crash_streak, g_get_monotonic_time() / 1000);
  if (delay.count() == 0) {
    std::cerr << "墨维AI剪辑: web process " << why << "; reloading the page" << std::endl;
    hide_reload_notice(view);
    webkit_web_view_reload(view);
    return;
  }
  std::cerr << "墨维AI剪辑: web process " << why << " (" << crash_streak.count << " times in a row); reloading the page in "
            << delay.count() << " ms" << std::endl;
  // The page is gone until then: the person sees when it comes back, agents' calls are told.
  show_reload_notice(view, delay);
  auto listeners = static_cast<ShellCore*>(data)->reload_delay_listeners;
  for (auto& listener : listeners) {
    try {
      listener(delay);
    } catch (const std::exception& ex) {
      std::cerr << "墨维AI剪辑: reload delay listener failed: " << ex.what() << std::endl;
    }
  }
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, view);
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), reload_later, ref, free_weak_ref);
}

bool is_inert_url(std::string_view uri) {
  return uri.starts_with("about:") || uri.starts_with("blob:") || uri.starts_with("data:");
}

// When the person last pressed or released a mouse button or a key in the view (monotonic
// microseconds; the GTK main thread only). WebKit counts a navigation as a user's gesture also when
// a script the shell runs in the page started it (its event dispatches, its engine), and a page's
// handler of such an event would then pass for the user: a gesture counts only this close to real
// input, as long as WebKit itself hands a gesture on to a page's timer.
gint64 last_input_us = 0;
constexpr gint64 kGestureAfterInputUs = G_USEC_PER_SEC;

gboolean on_input(GtkWidget*, GdkEvent*, gpointer) {
  last_input_us = g_get_monotonic_time();
  return FALSE;  // the view handles the event as ever
}

bool by_the_user(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) && last_input_us != 0 &&
         g_get_monotonic_time() - last_input_us <= kGestureAfterInputUs;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_url(uri) || is_inert_url(uri))) return FALSE;
  webkit_policy_decision_ignore(decision);
  // Links the user follows open in the browser; the view itself never leaves the app's pages. Only
  // the user's own click or key press counts: a page script's window.open, a scripted click on a
  // link or a navigation it starts by itself goes nowhere.
  if (by_the_user(action) && !is_app_url(uri)) open_in_browser(uri);
  return TRUE;
}

// The web view's own menu offers Back, Forward, Stop and Reload, each of which would throw the user
// out of the editor; the editor draws its own menus (the page takes those right-clicks itself, and
// the web view then shows nothing). Only text fields and selected text keep the web view's menu
// (cut, copy, paste), without its navigation entries; everywhere else a right-click shows nothing.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  const bool text = webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit);
  if (!text) return TRUE;
  std::vector<WebKitContextMenuItem*> navigation;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        navigation.push_back(item);
        break;
      default:
        break;
    }
  }
  for (auto* item : navigation) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = dir ? dir : (std::string(g_get_home_dir()) + "/Downloads");
  g_mkdir_with_parents(folder.c_str(), 0755);
  std::string path = folder + "/" + download_file_name(folder, suggested ? suggested : "");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) {
    webkit_download_set_destination(download, uri);
    g_free(uri);
  }
  return TRUE;
}

// A finished download tells the page where the file went ("zentu-download-saved" with `path`,
// `folder` and `fileName`), so it can say so and offer to open the folder; a failed one tells it
// why ("zentu-download-failed" with `fileName` and `error`). WebKit signals "finished" after
// "failed" too; the mark set on failure keeps that from also reading as saved.
void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  const std::string why = error ? error->message : "unknown error";
  std::cerr << "墨维AI剪辑: download failed: " << why << std::endl;
  g_object_set_data(G_OBJECT(download), "zentu-download-failed", GINT_TO_POINTER(1));
  const char* uri = webkit_download_get_destination(download);
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  gchar* name = path ? g_path_get_basename(path) : nullptr;
  nlohmann::json detail{{"fileName", name ? name : ""}, {"error", why}};
  g_free(name);
  g_free(path);
  static_cast<ShellCore*>(data)->emit_now(
      "zentu-download-failed", detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), "zentu-download-failed")) return;
  const char* uri = webkit_download_get_destination(download);
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  if (!path) return;
  gchar* folder = g_path_get_dirname(path);
  gchar* name = g_path_get_basename(path);
  nlohmann::json detail{{"path", path}, {"folder", folder}, {"fileName", name}};
  g_free(name);
  g_free(folder);
  g_free(path);
  static_cast<ShellCore*>(data)->emit_now(
      "zentu-download-saved", detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

}  // namespace

void connect_view_policy(WebKitWebView* view, ShellCore* core) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), core);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  for (const char* input : {"button-press-event", "button-release-event", "key-press-event", "key-release-event"})
    g_signal_connect(view, input, G_CALLBACK(on_input), nullptr);
}

void connect_downloads(WebKitWebContext* web, ShellCore* core) {
  g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), core);
}

}  // namespace zentu::shell
