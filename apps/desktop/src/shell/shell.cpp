#include "shell/shell.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/asio/post.hpp>

#include "common/blocking_pool.h"
#include "common/env.h"
#include "media/media_files.h"
#include "shell/first_paint.h"
#include "shell/gtk_dialogs.h"
#include "shell/local_media_route.h"
#include "shell/main_thread.h"
#include "shell/media_pick.h"
#include "shell/range_stream.h"
#include "shell/start_watch.h"
#include "shell/webview_storage.h"
#include "shell/webview_renderer.h"

namespace zentu::shell {

namespace {

constexpr const char* kScheme = "zentu";
// Every document the shell serves from the embedded export.
constexpr const char* kOwnPagesPattern = "zentu://localhost/*";
constexpr const char* kMessageHandler = "zentuShell";
constexpr const char* kMainLabel = "main";
constexpr double kStorageRatio = 0.5;  // share of the data volume the page's storage may use
// How long a start waits for a previous run's web view processes to leave the data directory.
constexpr std::chrono::milliseconds kPreviousRunWait{10000};

// The web process aborts at a page's first WebCodecs call unless its media framework was started
// before, which a media element's type query does on the page's thread. That start takes seconds
// on a first run, so it is not made with every document, ahead of its first paint: the WebCodecs
// interfaces are wrapped so that the first construction or static call (isConfigSupported) of any
// of them makes the query first.
constexpr const char* kWarmUpScript = R"JS((function () {
  var started = false;
  function start() {
    if (started) return;
    started = true;
    try { document.createElement('video').canPlayType('video/mp4'); } catch (e) {}
  }
  ['VideoDecoder', 'VideoEncoder', 'AudioDecoder', 'AudioEncoder', 'ImageDecoder', 'VideoFrame', 'AudioData',
   'EncodedVideoChunk', 'EncodedAudioChunk'].forEach(function (name) {
    var original = window[name];
    if (typeof original !== 'function') return;
    var guarded = new Proxy(original, {
      construct: function (target, args, newTarget) {
        start();
        return Reflect.construct(target, args, newTarget === guarded ? target : newTarget);
      },
      get: function (target, key) {
        var value = Reflect.get(target, key);
        if (typeof key !== 'string' || key === 'prototype' || typeof value !== 'function') return value;
        return function () {
          start();
          return value.apply(target, arguments);
        };
      }
    });
    Object.defineProperty(window, name, { value: guarded, writable: true, configurable: true });
  });
})();)JS";

// Clicks the file input the shell's global script made for one pick (its name is checked plain).
constexpr const char* kClickPickFunction =
    "const input = document.querySelector('input[data-zentu-media-pick=\"' + pick + '\"]');"
    "if (!input) return false; input.click(); return true;";
// How long a clicked input may take to open its file chooser.
constexpr guint kPickTimeoutMs = 10000;

constexpr const char* kEmitFunction =
    "window.dispatchEvent(new CustomEvent(name, { detail: JSON.parse(detail) })); return true;";

// Features the editor needs that the web view leaves off, or may, by default.
constexpr const char* kFeatures[] = {"FileSystem",     "FileSystemWritableStream", "AccessHandle",
                                     "StorageAPI",     "StorageAPIEstimate",       "WebCodecsVideo",
                                     "WebCodecsAudio", "OffscreenCanvas",          "CompressionStream",
                                     "MediaRecorder"};

// What the shell settles for its child processes (the web process above all).
// - The web process compiles the page's hot code on background threads, and glibc gives each of
//   them an arena of its own from which freed memory seldom goes back to the system: a busy
//   stretch of agent calls left the page tens of megabytes larger for good. Two arenas keep it
//   near its working size.
// - The page's script heap. The web view runs a young-generation collection after almost every
//   painted frame; whatever an agent call holds at that moment (its arguments, its reply) moves
//   to the old generation, which only a full collection frees, and in this single-page app a full
//   collection seldom comes: 10,000 calls left the page 40-60 MB larger for good. With every
//   collection a full one the heap stays at its working size; the timer settings keep an idle
//   page to a few collections a minute (each a few milliseconds).
constexpr std::pair<const char*, const char*> kChildEnvironment[] = {
    {"MALLOC_ARENA_MAX", "2"},
    {"JSC_useGenerationalGC", "0"},
    {"JSC_collectionTimerMaxPercentCPU", "0.002"},
    {"JSC_percentCPUPerMBForFullTimer", "0.00001"},
    {"JSC_percentCPUPerMBForEdenTimer", "0.00001"},
};

std::string random_token() {
  std::random_device rd;
  std::ostringstream out;
  for (int i = 0; i < 4; ++i) out << std::hex << rd();
  return out.str();
}

std::filesystem::path find_resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "resources";
    if (std::filesystem::is_directory(beside, ec)) return beside;
  }
  return std::filesystem::path(ZENTU_SOURCE_RESOURCE_DIR);
}

std::string js_string_literal(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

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
  int loads_finished = 0;  // main-frame loads finished so far
  std::string test_script;
  std::filesystem::path resource_dir = find_resource_dir();
  std::filesystem::path models_dir;  // speech-recognition models, served under kModelsUrlPrefix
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
  void emit_now(const std::string& event, const std::string& payload);
  void evaluate_now(const std::string& script);
  void run_test_hook();
};

namespace {

class GtkAppHandle final : public AppHandle {
public:
  explicit GtkAppHandle(std::weak_ptr<ShellCore> core) : core_(std::move(core)) {}
  bool emit(const std::string& event, const nlohmann::json& payload) override {
    auto core = core_.lock();
    if (!core || !core->view_alive) return false;
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    post_to_main([core, event, text] { core->emit_now(event, text); });
    return true;
  }
  std::filesystem::path resource_dir() const override {
    auto core = core_.lock();
    return core ? core->resource_dir : std::filesystem::path(ZENTU_SOURCE_RESOURCE_DIR);
  }
  std::string version() const override { return std::string(context::build_version()); }

private:
  std::weak_ptr<ShellCore> core_;
};

class GtkWebViewHandle final : public WebViewHandle {
public:
  explicit GtkWebViewHandle(std::weak_ptr<ShellCore> core) : core_(std::move(core)) {}
  bool evaluate_script(const std::string& script) override {
    auto core = core_.lock();
    if (!core || !core->view_alive) return false;
    post_to_main([core, script] { core->evaluate_now(script); });
    return true;
  }
  void add_load_finished_listener(std::function<void()> listener) override {
    auto core = core_.lock();
    if (!core) return;
    // A listener added after the document has finished loading hears of that load at once.
    post_to_main([core, listener = std::move(listener)] {
      core->load_listeners.push_back(listener);
      if (core->view && core->loads_finished > 0 && !webkit_web_view_is_loading(core->view)) listener();
    });
  }

private:
  std::weak_ptr<ShellCore> core_;
};

// One pending reply to the page. The reply is sent exactly once, on the main thread; a handler
// that drops its reply without answering rejects the page's promise.
class ReplySlot {
public:
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot() { send(CommandResult(std::unexpected(std::string("command ended without a reply")))); }

  void send(const CommandResult& result) {
    if (sent_.exchange(true)) return;
    std::string text = reply_envelope(result);
    auto* reply = reply_;
    auto* js = js_;
    post_to_main([reply, js, text] {
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> sent_{false};
};

void log_js_error(const char* what, GError* error) {
  std::cerr << "墨维AI剪辑: " << what << ": " << (error ? error->message : "unknown error") << std::endl;
  if (error) g_error_free(error);
}

void on_evaluate_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  else log_js_error("script evaluation failed", error);
}

void on_emit_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  else log_js_error("event dispatch failed", error);
}

void on_test_hook_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::cerr << "zentu-test-hook-error: " << (error ? error->message : "unknown") << std::endl;
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  std::cerr << "zentu-test-hook: " << (json ? json : "undefined") << std::endl;
  g_free(json);
  g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  try {
    static_cast<ShellCore*>(data)->dispatch_command(message, reply);
  } catch (const std::exception& ex) {
    std::cerr << "墨维AI剪辑: page command failed: " << ex.what() << std::endl;
  }
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  try {
    static_cast<ShellCore*>(data)->serve(request);
  } catch (const std::exception& ex) {
    std::cerr << "墨维AI剪辑: serving a page request failed: " << ex.what() << std::endl;
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* core = static_cast<ShellCore*>(data);
  ++core->loads_finished;
  auto listeners = core->load_listeners;
  for (auto& listener : listeners) {
    try {
      listener();
    } catch (const std::exception& ex) {
      std::cerr << "墨维AI剪辑: load listener failed: " << ex.what() << std::endl;
    }
  }
  core->run_test_hook();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit"
                                                                          : "terminated";
  std::cerr << "墨维AI剪辑: web process " << why << "; reloading the page" << std::endl;
  webkit_web_view_reload(view);
}

bool is_inert_url(std::string_view uri) {
  return uri.starts_with("about:") || uri.starts_with("blob:") || uri.starts_with("data:");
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
  // Links the user follows open in the browser; the view itself never leaves the app's pages.
  bool by_user = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                 webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                 webkit_navigation_action_is_user_gesture(action);
  if (by_user && !is_app_url(uri)) open_in_browser(uri);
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

gboolean on_quit_signal(gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  if (core->window) gtk_widget_destroy(core->window);
  else gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  core->view_alive = false;
  core->view = nullptr;
  core->window = nullptr;
  gtk_main_quit();
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", webkit_uri_scheme_request_get_path(request));
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void ShellCore::dispatch_command(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) return slot->send(std::unexpected(std::string("invalid command message")));
  char* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (auto message = nlohmann::json::parse(text, nullptr, false); message.is_object() && message.contains("cmd")) {
    auto answer = [slot](CommandResult result) { slot->send(result); };
    if (message["cmd"] == kMediaPickCommand) return start_media_pick(message, uri ? uri : "", answer);
    if (message["cmd"] == kClipboardPickCommand) return start_clipboard_pick(message, uri ? uri : "", answer);
  }
  auto prepared = prepare_command(text, token, kMainLabel, uri ? uri : "", ctx.permissions, *registry);
  if (!prepared) return slot->send(std::unexpected(prepared.error()));
  try {
    (*prepared->handler)(prepared->call, [slot](CommandResult result) { slot->send(result); });
  } catch (const std::exception& ex) {
    slot->send(std::unexpected("command " + prepared->call.name + " failed: " + ex.what()));
  }
}

// The picks are admitted like the read command: the shell's token, and a page that the read
// command's permission admits. The refusal's text, or none.
std::optional<std::string> ShellCore::refuse_pick(const nlohmann::json& message, std::string_view command,
                                                  std::string_view page_uri) const {
  if (!message.contains("token") || !message["token"].is_string() || message["token"].get<std::string>() != token)
    return "command refused: unknown caller";
  const std::string origin = page_origin(page_uri);
  if (!ctx.permissions.allows("read_media_file_base64", kMainLabel, origin))
    return "command " + std::string(command) + " is not allowed for window \"" + kMainLabel + "\" at origin " + origin;
  return std::nullopt;
}

// The page asks for a File of a local media file (see media_pick.h).
void ShellCore::start_media_pick(const nlohmann::json& message, std::string_view page_uri,
                                 std::function<void(CommandResult)> reply) {
  if (auto refusal = refuse_pick(message, kMediaPickCommand, page_uri)) return reply(std::unexpected(*refusal));
  auto request = parse_media_pick_args(message.contains("args") ? message["args"] : nlohmann::json());
  if (!request) return reply(std::unexpected(request.error()));
  const auto* roots = state ? state->get<media::MediaRootsPtr>() : nullptr;
  if (!roots || !*roots) return reply(std::unexpected(std::string("local media is not available")));
  auto self = shared_from_this();
  boost::asio::post(blocking_pool(), [self, request = *request, roots = *roots, reply = std::move(reply)] {
    auto opened = std::make_shared<media::MediaResult<media::OpenedMediaFile>>(media::open_media_file(request.path, *roots));
    post_to_main([self, request, opened, reply] {
      if (!*opened) return reply(std::unexpected(opened->error().message()));
      const media::OpenedMediaFile& file = **opened;
      if (self->pending_pick || !self->view) {
        ::close(file.fd);
        return reply(std::unexpected(std::string(self->view ? "another local media file is being handed to the page"
                                                              : "the page is gone")));
      }
      const auto handed = self->picked_files.keep(file.fd);
      // Worded so that the page takes it as "no road" and reads the file another way.
      if (!handed) return reply(std::unexpected(std::string("the page holds too many picked files to be handed another")));
      self->hand_over(request.pick, {descriptor_path(*handed)},
                      {{"path", file.path}, {"name", file.name}, {"mime_type", file.mime_type}, {"size", file.size}}, reply);
    });
  });
}

// The page asks for the media files the user copied (see media_pick.h). The clipboard's file list
// is read here, on the main thread; the files are looked at on the blocking pool.
void ShellCore::start_clipboard_pick(const nlohmann::json& message, std::string_view page_uri,
                                     std::function<void(CommandResult)> reply) {
  if (auto refusal = refuse_pick(message, kClipboardPickCommand, page_uri)) return reply(std::unexpected(*refusal));
  auto pick = parse_clipboard_pick_args(message.contains("args") ? message["args"] : nlohmann::json());
  if (!pick) return reply(std::unexpected(pick.error()));
  struct Request {
    std::weak_ptr<ShellCore> core;
    std::string pick;
    std::function<void(CommandResult)> reply;
  };
  gtk_clipboard_request_uris(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, gchar** uris, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        std::vector<std::string> paths;
        for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
          // Only local files have a path; a remote address is left out.
          if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
          }
        }
        auto self = request->core.lock();
        if (!self) return request->reply(std::unexpected(std::string("the page is gone")));
        boost::asio::post(blocking_pool(), [self, paths = std::move(paths), request = std::shared_ptr<Request>(std::move(request))] {
          auto files = std::make_shared<std::vector<ClipboardMediaFile>>(clipboard_media_files(paths));
          post_to_main([self, files, request] {
            nlohmann::json info = nlohmann::json::array();
            std::vector<std::string> file_paths;
            for (const auto& file : *files) {
              info.push_back(describe(file));
              file_paths.push_back(file.path);
            }
            if (file_paths.empty()) return request->reply(std::move(info));
            if (self->pending_pick || !self->view)
              return request->reply(std::unexpected(std::string(self->view ? "another local media file is being handed to the page"
                                                                            : "the page is gone")));
            self->hand_over(request->pick, std::move(file_paths), std::move(info), request->reply);
          });
        });
      },
      new Request{weak_from_this(), *pick, std::move(reply)});
}

// Clicks the page's input `pick` and keeps the files for the chooser it opens; the reply goes out
// once the chooser took them, or with an error when it does not open.
void ShellCore::hand_over(const std::string& pick, std::vector<std::string> file_paths, nlohmann::json info,
                          std::function<void(CommandResult)> reply) {
  pending_pick = PendingPick{std::move(file_paths), std::move(info), std::move(reply), 0};
  pending_pick->timeout = g_timeout_add(kPickTimeoutMs, [](gpointer data) -> gboolean {
    auto* core = static_cast<ShellCore*>(data);
    if (core->pending_pick) core->pending_pick->timeout = 0;
    core->finish_media_pick("the page's file input did not open");
    return G_SOURCE_REMOVE;
  }, this);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "pick", g_variant_new_string(pick.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, kClickPickFunction, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* core = static_cast<ShellCore*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        const bool clicked = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (!clicked) core->finish_media_pick("the page's file input is gone");
      },
      this);
}

// Ends the pending pick: with its answer when the chooser took the file, else with `error`.
void ShellCore::finish_media_pick(std::optional<std::string> error) {
  if (!pending_pick) return;
  PendingPick pick = std::move(*pending_pick);
  pending_pick.reset();
  if (pick.timeout != 0) g_source_remove(pick.timeout);
  if (error) pick.reply(std::unexpected(*error));
  else pick.reply(std::move(pick.info));
}

// The web view's file chooser: answered with the pending pick's file, else shown to the user.
bool ShellCore::answer_file_chooser(WebKitFileChooserRequest* request) {
  if (!pending_pick) return false;
  std::vector<const gchar*> files;
  for (const auto& path : pending_pick->file_paths) files.push_back(path.c_str());
  files.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, files.data());
  finish_media_pick(std::nullopt);
  return true;
}

void ShellCore::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (page_origin(uri ? uri : "") != context::kLocalOrigin) return finish_not_found(request);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (path.starts_with(kModelsUrlPrefix)) return serve_model_file(request, path);
  if (path == kLocalMediaUrlPath) return serve_local_media(request);
  g_object_ref(request);
  auto self = shared_from_this();
  // Decompression runs on the blocking pool; the request is answered on the main thread.
  boost::asio::post(blocking_pool(), [self, request, path] {
    std::optional<context::ServedFile> served;
    try {
      served = self->ctx.assets.serve(path);
    } catch (const std::exception& ex) {
      std::cerr << "墨维AI剪辑: serving " << path << " failed: " << ex.what() << std::endl;
    }
    auto file = std::make_shared<std::optional<context::ServedFile>>(std::move(served));
    post_to_main([request, file] {
      if (!file->has_value()) {
        finish_not_found(request);
        g_object_unref(request);
        return;
      }
      auto* bytes_owner = new std::vector<std::uint8_t>(std::move((*file)->bytes));
      GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                                 [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                 bytes_owner);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
      webkit_uri_scheme_response_set_content_type(response, (*file)->content_type.c_str());
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", (*file)->content_type.c_str());
      soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
      soup_message_headers_append(headers, "Cache-Control", "no-cache");
      webkit_uri_scheme_response_set_http_headers(response, headers);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
  });
}

// Model files are large: they are streamed from the descriptor opened with the folder checks (never
// opened again by name), never read whole into memory.
void ShellCore::serve_model_file(WebKitURISchemeRequest* request, const std::string& path) {
  g_object_ref(request);
  auto self = shared_from_this();
  boost::asio::post(blocking_pool(), [self, request, path] {
    auto file = std::make_shared<std::optional<media::OpenedMediaFile>>(open_model_file(self->models_dir, path));
    post_to_main([request, file, path] {
      if (!file->has_value()) {
        // A plain 404 (not a load error), so the page can tell a missing model file from a broken one.
        GInputStream* empty = g_memory_input_stream_new();
        WebKitURISchemeResponse* missing = webkit_uri_scheme_response_new(empty, 0);
        webkit_uri_scheme_response_set_status(missing, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(missing, "text/plain");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
        webkit_uri_scheme_response_set_http_headers(missing, headers);
        webkit_uri_scheme_request_finish_with_response(request, missing);
        g_object_unref(missing);
        g_object_unref(empty);
        g_object_unref(request);
        return;
      }
      const media::OpenedMediaFile& opened = **file;
      std::string type = model_content_type(path);
      GInputStream* stream = range_input_stream_new(opened.fd, 0, opened.size);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(opened.size));
      webkit_uri_scheme_response_set_content_type(response, type.c_str());
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", type.c_str());
      soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
      soup_message_headers_append(headers, "Content-Length", std::to_string(opened.size).c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_object_unref(request);
    });
  });
}

namespace {

void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// A local media file, whole or one byte range, streamed from its descriptor: the bytes pass from
// the disk to the page in the web view's read-sized pieces, never gathered in this process. Only
// the app's own page may ask (the request comes from the main view, showing a page that the read
// command's permission admits, and carries the token the shell handed that page), and the file is
// opened with the read command's checks and refusals.
void ShellCore::serve_local_media(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = parse_local_media_request(uri ? uri : "");
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const bool from_page = view != nullptr && webkit_uri_scheme_request_get_web_view(request) == view &&
                         ctx.permissions.allows("read_media_file_base64", kMainLabel, page_origin(page ? page : ""));
  if (!parsed || !from_page || parsed->token != media_token) return finish_with_text(request, 403, "local media request refused");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD")
    return finish_with_text(request, 405, "local media is read with GET");
  std::optional<std::string> range;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
  const auto* roots = state ? state->get<media::MediaRootsPtr>() : nullptr;
  if (!roots || !*roots) return finish_with_text(request, 500, "local media is not available");
  g_object_ref(request);
  auto self = shared_from_this();
  boost::asio::post(blocking_pool(), [self, request, path = parsed->path, range, roots = *roots] {
    auto opened = std::make_shared<media::MediaResult<media::OpenedMediaFile>>(media::open_media_file(path, *roots));
    post_to_main([request, opened, range] {
      if (!*opened) {
        finish_with_text(request, status_for_media_error(opened->error()), opened->error().message());
        g_object_unref(request);
        return;
      }
      const media::OpenedMediaFile& file = **opened;
      const auto answer = answer_byte_range(range ? std::optional<std::string_view>(*range) : std::nullopt, file.size);
      const std::string size_text = std::to_string(file.size);
      if (answer.kind == ByteRangeAnswer::Kind::Unsatisfiable) {
        ::close(file.fd);
        finish_with_text(request, 416, "requested range lies outside the file (" + size_text + " bytes)");
        g_object_unref(request);
        return;
      }
      GInputStream* stream = range_input_stream_new(file.fd, answer.offset, answer.length);
      const bool partial = answer.kind == ByteRangeAnswer::Kind::Partial;
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.length));
      webkit_uri_scheme_response_set_status(response, partial ? 206 : 200, partial ? "Partial Content" : "OK");
      webkit_uri_scheme_response_set_content_type(response, file.mime_type.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", file.mime_type.c_str());
      soup_message_headers_append(headers, "Content-Length", std::to_string(answer.length).c_str());
      soup_message_headers_append(headers, "Accept-Ranges", "bytes");
      soup_message_headers_append(headers, "Cache-Control", "no-store");
      if (partial) {
        const std::string content_range = "bytes " + std::to_string(answer.offset) + "-" +
                                          std::to_string(answer.offset + answer.length - 1) + "/" + size_text;
        soup_message_headers_append(headers, "Content-Range", content_range.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response, headers);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_object_unref(request);
    });
  });
}

void ShellCore::emit_now(const std::string& event, const std::string& payload) {
  if (!view) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "detail", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(view, kEmitFunction, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, on_emit_finished, nullptr);
}

void ShellCore::evaluate_now(const std::string& script) {
  if (!view) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_evaluate_finished, nullptr);
}

void ShellCore::run_test_hook() {
  if (test_script.empty() || !view) return;
  webkit_web_view_call_async_javascript_function(view, test_script.c_str(), static_cast<gssize>(test_script.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_test_hook_finished, nullptr);
}

// ---------------------------------------------------------------------------------------------

AppHandlePtr App::handle() const { return core_->handle; }

WebViewHandlePtr App::web_view(std::string_view label) const {
  if (label != kMainLabel || core_->view == nullptr || core_->window == nullptr || !GTK_IS_WINDOW(core_->window))
    return nullptr;
  return core_->view_handle;
}

std::expected<void, std::string> App::set_title(std::string_view label, const std::string& title) {
  if (label != kMainLabel || core_->window == nullptr) return std::unexpected("no window labelled " + std::string(label));
  if (!g_utf8_validate(title.c_str(), static_cast<gssize>(title.size()), nullptr))
    return std::unexpected(std::string("window title is not valid UTF-8"));
  gtk_window_set_title(GTK_WINDOW(core_->window), title.c_str());
  return {};
}

const StateStore& App::state() const { return *core_->state; }

Builder::Builder() : core_(std::make_shared<ShellCore>()) {
  core_->handle = std::make_shared<GtkAppHandle>(core_);
  core_->view_handle = std::make_shared<GtkWebViewHandle>(core_);
}

AppHandlePtr Builder::handle() const { return core_->handle; }

std::shared_ptr<Dialogs> Builder::native_dialogs() const { return make_gtk_dialogs(); }

Builder& Builder::dialogs(std::shared_ptr<Dialogs> dialogs) {
  page_dialogs_ = std::move(dialogs);
  return *this;
}

Builder& Builder::commands(std::shared_ptr<PageCommandRegistry> registry) {
  registry_ = std::move(registry);
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  setup_ = std::move(setup);
  return *this;
}

Builder& Builder::document_start_script(std::string source) {
  document_start_scripts_.push_back(std::move(source));
  return *this;
}

void prepare_child_environment() {
  // A value the user set stays in every case below.
  for (const auto& [name, value] : kChildEnvironment) setenv(name, value, 0);
}

std::expected<void, std::string> Builder::run(context::AppContext context) {
  // Until the event loop runs, a slow step is named on stderr every 10 s.
  StartWatch watch;
  watch.step("opening the display");
  auto core = core_;
  core->ctx = std::move(context);
  // Website data (IndexedDB, localStorage, the origin-private file system) persists here. The
  // folders are readied (below) while GTK starts.
  const std::string& ident = core->ctx.identity.identifier;
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + ident + "/webview";
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + ident + "/webview";
  core->models_dir = std::filesystem::path(g_get_user_data_dir()) / ident / "models";
  std::future<bool> storage_ready = std::async(std::launch::async, [data_dir, cache_dir] {
    if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0 || g_mkdir_with_parents(cache_dir.c_str(), 0700) != 0)
      return false;
    // A previous run's web view processes outlive a crash of the app by a few seconds; two of them
    // on the same files lock each other out, and a database cut off mid-creation stays unopenable.
    prepare_webview_storage(data_dir, cache_dir, kPreviousRunWait);
    return true;
  });
  // The GL renderer, which settles how the web view draws, is asked through EGL beside GTK's start
  // and the web context's; GDK answers when EGL cannot.
  std::future<std::optional<std::string>> egl_renderer = std::async(std::launch::async, egl_display_gl_renderer);
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  core->state = &state_;
  core->registry = registry_ ? registry_ : std::make_shared<PageCommandRegistry>();
  if (page_dialogs_) {
    core->registry->add("plugin:dialog|open", make_open_dialog_handler(page_dialogs_));
  }
  if (auto path = env_text("ZENTU_TEST_PAGE_SCRIPT"); path && !path->empty()) {
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    core->test_script = text.str();
  }
  const context::WindowConfig* wc = core->ctx.window(kMainLabel);
  if (wc == nullptr) return std::unexpected(std::string("the context has no window \"main\""));

  watch.step("readying the web view's storage (the previous run's web view processes, its databases)");
  if (!storage_ready.get()) return std::unexpected("cannot create the web view's data directory " + data_dir);
  watch.step("making the web view");
  // The editor keeps every imported clip in the page's storage, so the page may use up to half of
  // the data directory's volume (the web view's own default is about 1 GB per origin, less than
  // one long recording).
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), "origin-storage-ratio",
      kStorageRatio, "total-storage-ratio", kStorageRatio, nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web, kScheme, on_scheme_request, core.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), core.get());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), core.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  std::string global = core->ctx.scripts.shell_global;
  if (auto at = global.find("__ZENTU_SHELL_TOKEN__"); at != std::string::npos)
    global.replace(at, std::string_view("__ZENTU_SHELL_TOKEN__").size(), js_string_literal(core->token));
  if (auto at = global.find("__ZENTU_MEDIA_TOKEN__"); at != std::string::npos)
    global.replace(at, std::string_view("__ZENTU_MEDIA_TOKEN__").size(), js_string_literal(core->media_token));
  std::optional<std::string> cloud_origin;
  if (auto setting = env_text("ZENTU_CLOUD_ORIGIN"); setting && !setting->empty()) {
    cloud_origin = cloud_origin_setting(*setting);
    if (!cloud_origin)
      g_printerr("墨维AI剪辑: ZENTU_CLOUD_ORIGIN is not an https origin or a loopback http origin; ignored\n");
  }
  // The editor's early agent bridge runs in the editor's own documents only, before the scripts
  // added to the builder (the bridge engine, whose fallback it takes over from once it is there).
  const gchar* own_pages[] = {kOwnPagesPattern, nullptr};
  std::vector<std::pair<std::string, const gchar* const*>> start_scripts{
      {kWarmUpScript, nullptr}, {global, nullptr}, {core->ctx.scripts.dialog, nullptr},
      {page_env_script(cloud_origin), nullptr}, {core->ctx.scripts.early_bridge, own_pages}};
  for (const std::string& source : document_start_scripts_) start_scripts.emplace_back(source, nullptr);
  for (const auto& [source, allowed] : start_scripts) {
    if (source.empty()) continue;
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_media(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_enable_html5_local_storage(settings, TRUE);
  webkit_settings_set_enable_html5_database(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Settled before the view is made: changed once the view loads, it ends the web process.
  watch.step("asking the display's GL renderer");
  std::optional<std::string> renderer = egl_renderer.get();
  watch.step("making the web view and its window");
  const WebViewDrawing drawing = apply_gl_renderer_policy(settings, renderer ? renderer : default_display_gl_renderer());
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    for (const char* wanted : kFeatures)
      if (id != nullptr && std::string_view(id) == wanted) webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  core->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                            "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  g_signal_connect(core->view, "load-changed", G_CALLBACK(on_load_changed), core.get());
  g_signal_connect(core->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(core->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(core->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  guard_pointer_lock(core->view, drawing);
  g_signal_connect(core->view, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) -> gboolean {
                     return static_cast<ShellCore*>(data)->answer_file_chooser(request);
                   }),
                   core.get());

  core->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(core->window);
  gtk_window_set_title(window, wc->title.c_str());
  gtk_window_set_default_size(window, wc->width, wc->height);
  GdkGeometry hints{};
  hints.min_width = wc->min_width;
  hints.min_height = wc->min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, wc->center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(window, wc->resizable);
  gtk_window_set_decorated(window, wc->decorations);
  gtk_window_set_keep_above(window, wc->always_on_top);
  gtk_window_set_role(window, kMainLabel);
  const auto& icon = core->ctx.default_icon;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.kSize, icon.kSize,
                                               icon.kSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  // Until the page paints, the window shows the page's background with the product name on it.
  gtk_container_add(GTK_CONTAINER(window), add_first_paint_placeholder(window, core->view,
                                                                        webkit_web_view_get_user_content_manager(core->view),
                                                                        wc->title));
  g_signal_connect(core->window, "destroy", G_CALLBACK(on_window_destroyed), core.get());
  if (wc->fullscreen) gtk_window_fullscreen(window);
  if (wc->visible) gtk_widget_show_all(core->window);
  if (wc->focus) gtk_window_present(window);
  core->view_alive = true;

  std::string start = std::string(context::kLocalOrigin) + wc->url;
  webkit_web_view_load_uri(core->view, start.c_str());

  g_unix_signal_add(SIGTERM, on_quit_signal, core.get());
  g_unix_signal_add(SIGINT, on_quit_signal, core.get());

  // The setup step runs once the event loop is running; its failure ends the loop.
  auto setup = setup_;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* pair = static_cast<std::pair<std::shared_ptr<ShellCore>, SetupFn>*>(data);
        if (pair->second) {
          App app(pair->first);
          std::expected<void, std::string> result;
          try {
            result = pair->second(app);
          } catch (const std::exception& ex) {
            result = std::unexpected(std::string(ex.what()));
          }
          if (!result) {
            pair->first->setup_error = result.error();
            gtk_main_quit();
          }
        }
        return G_SOURCE_REMOVE;
      },
      new std::pair<std::shared_ptr<ShellCore>, SetupFn>(core, setup),
      [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<ShellCore>, SetupFn>*>(data); });

  watch.done();
  gtk_main();
  if (!core->setup_error.empty()) return std::unexpected("setup failed: " + core->setup_error);
  return {};
}

}  // namespace zentu::shell
