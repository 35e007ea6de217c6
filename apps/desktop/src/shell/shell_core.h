#pragma once
// The running shell's state (`ShellCore`) and the pieces of the window's wiring that the shell's
// source files hand each other; private to the shell.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/media_pick.h"
#include "shell/shell.h"

namespace zentu::shell {

inline constexpr const char* kMainLabel = "main";

// A fresh random hex text (the page's keys to the page commands and to the local-media road).
std::string random_token();
// The resources folder beside the executable, else the source tree's.
std::filesystem::path find_resource_dir();

// Everything the running shell holds. Created by the Builder; GTK members are touched on the
// main thread only.
class ShellCore : public std::enable_shared_from_this<ShellCore> {
public:
  context::AppContext ctx;
  std::shared_ptr<PageCommandRegistry> registry;
  const StateStore* state = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> view_alive{false};
  std::string token = random_token();
  std::string media_token = random_token();  // the page's key to the local-media road
  std::vector<std::function<void()>> load_listeners;
  std::vector<std::function<void(PageEvent)>> page_event_listeners;
  std::vector<std::function<void(std::chrono::milliseconds)>> reload_delay_listeners;
  int loads_finished = 0;  // main-frame loads finished so far
  std::string test_script;
  std::filesystem::path resource_dir = find_resource_dir();
  std::filesystem::path models_dir;  // speech-recognition models, served under kModelsUrlPrefix
  std::filesystem::path storage_dir;  // the web view's storage (storage_volume reads its disk)
  AppHandlePtr handle;
  WebViewHandlePtr view_handle;
  std::string setup_error;
  // The pick of files waiting for the web view's file chooser (main thread only).
  struct PendingPick {
    std::vector<std::string> file_paths;  // what the chooser is answered with
    nlohmann::json info;                  // the command's answer
    std::function<void(CommandResult)> reply;
    guint timeout = 0;
  };
  std::optional<PendingPick> pending_pick;
  PickedFiles picked_files;

  std::optional<std::string> refuse_pick(const nlohmann::json& message, std::string_view command, std::string_view page_uri) const;
  void start_media_pick(const nlohmann::json& message, std::string_view page_uri, std::function<void(CommandResult)> reply);
  void start_clipboard_pick(const nlohmann::json& message, std::string_view page_uri, std::function<void(CommandResult)> reply);
  void hand_over(const std::string& pick, std::vector<std::string> file_paths, nlohmann::json info,
                 std::function<void(CommandResult)> reply);
  void finish_media_pick(std::optional<std::string> error);
  bool answer_file_chooser(WebKitFileChooserRequest* request);
  void dispatch_command(JSCValue* message, WebKitScriptMessageReply* reply);
  void serve_model_file(WebKitURISchemeRequest* request, const std::string& path);
  void serve_local_media(WebKitURISchemeRequest* request);
  void serve(WebKitURISchemeRequest* request);
  // `payload`: the event's detail as JSON text (valid UTF-8), handed to the view without a copy.
  void emit_now(const std::string& event, std::string payload);
  void evaluate_now(const std::string& script);
  void run_test_hook();
};

// Page commands and events (page_channel.cpp).
AppHandlePtr make_app_handle(std::weak_ptr<ShellCore> core);
WebViewHandlePtr make_web_view_handle(std::weak_ptr<ShellCore> core);
// Routes the page's command messages (handler `message_handler`) to `core`.
void connect_page_commands(WebKitUserContentManager* content, const char* message_handler, ShellCore* core);
// Counts the view's finished loads, tells the load listeners, and runs the test hook; tells the page
// event listeners of loads that begin and commit and of an ended web process (before the view
// policy's handler reloads the page: call this first).
void watch_page_loads(WebKitWebView* view, ShellCore* core);

// The zentu:// scheme (page_scheme.cpp): `data` is the ShellCore.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

// What the view may do (view_policy.cpp): navigation, its own menu, a crashed web process (whose
// reload, when held back, the reload delay listeners of `core` hear of).
void connect_view_policy(WebKitWebView* view, ShellCore* core);
// Downloads go to the user's download folder and tell the page how they ended.
void connect_downloads(WebKitWebContext* web, ShellCore* core);

// The document-start scripts (user_scripts.cpp): the WebCodecs warm-up, the shell global with its
// tokens, the dialog script, the page's settings, the early agent bridge (own documents only),
// then `extra` in order.
void add_start_scripts(WebKitUserContentManager* content, const ShellCore& core, const std::vector<std::string>& extra);

}  // namespace zentu::shell
