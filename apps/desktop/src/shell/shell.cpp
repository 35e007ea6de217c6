// The shell's face: the Builder that makes the window "main" with its web view and runs the GTK
// loop, the App the setup step sees, and the environment the shell settles for its children.
#include "shell/shell.h"

#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/env.h"
#include "common/file_read.h"
#include "shell/first_paint.h"
#include "shell/gtk_dialogs.h"
#include "shell/main_thread.h"
#include "shell/media_registry.h"
#include "shell/pid_socket_guard.h"
#include "shell/profile_check.h"
#include "shell/profile_lock.h"
#include "shell/shell_core.h"
#include "shell/start_watch.h"
#include "shell/webview_storage.h"
#include "shell/webview_renderer.h"

namespace zentu::shell {

namespace {

constexpr const char* kScheme = "zentu";
constexpr const char* kMessageHandler = "zentuShell";
constexpr double kStorageRatio = 0.5;  // share of the data volume the page's storage may use
// How long a start waits for a previous run's web view processes to leave the data directory.
constexpr std::chrono::milliseconds kPreviousRunWait{10000};
// How long a start on a profile another instance holds waits for that one to take its request.
constexpr std::chrono::milliseconds kProfileHolderWait{10000};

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

}  // namespace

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

namespace {

gboolean on_quit_signal(gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  if (core->window) gtk_widget_destroy(core->window);
  else gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// The time of the person's request in a startup notification id ("…_TIME<time>"), else 0.
guint32 startup_time(const std::string& startup_id) {
  const auto at = startup_id.rfind("_TIME");
  return at == std::string::npos ? 0 : static_cast<guint32>(std::strtoul(startup_id.c_str() + at + 5, nullptr, 10));
}

// Another start on this profile asked for the window: shown, raised and given the focus, with the
// time of the person's request from the launcher (else the display's current time on X11, so that
// a window manager that prevents focus stealing still takes it as a fresh request).
void bring_to_front(ShellCore* core, const std::string& startup_id) {
  if (core->window == nullptr) return;  // not made yet: it comes up in front
  GtkWindow* window = GTK_WINDOW(core->window);
  guint32 time = startup_time(startup_id);
  if (!startup_id.empty()) gtk_window_set_startup_id(window, startup_id.c_str());
  GdkWindow* shown = gtk_widget_get_window(core->window);
  if (time == 0 && shown && GDK_IS_X11_WINDOW(shown)) time = gdk_x11_get_server_time(shown);
  gtk_window_present_with_time(window, time ? time : GDK_CURRENT_TIME);
  std::cerr << "墨维AI剪辑: another start on this profile asked for the window; brought it to the front" << std::endl;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  core->view_alive = false;
  core->view = nullptr;
  core->window = nullptr;
  gtk_main_quit();
}

}  // namespace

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
  core_->handle = make_app_handle(core_);
  core_->view_handle = make_web_view_handle(core_);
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

std::expected<RunEnd, std::string> Builder::run(context::AppContext context) {
  // Until the event loop runs, a slow step is named on stderr every 10 s.
  StartWatch watch;
  auto core = core_;
  core->ctx = std::move(context);
  const std::string& ident = core->ctx.identity.identifier;
  const std::filesystem::path profile = std::filesystem::path(g_get_user_data_dir()) / ident;
  // A profile folder that takes no writes would fail every step below, the web view's storage last
  // and least clearly: asked once, first, and told to the person in a window of its own.
  watch.step("checking that the profile folder takes writes");
  if (auto problem = profile_write_problem(profile)) {
    watch.done();
    tell_profile_unwritable(*problem);
    return RunEnd::profile_unwritable;
  }
  // One instance per profile: the first start holds it for its life; a later one hands over to it.
  watch.step("taking the profile");
  auto claim = claim_profile(profile, env_text("DESKTOP_STARTUP_ID").value_or(""), kProfileHolderWait);
  if (!claim) return std::unexpected(claim.error());
  if (const auto* handed = std::get_if<ProfileHandedOver>(&*claim)) {
    std::cerr << "墨维AI剪辑: already running on this profile ("
              << (handed->holder ? "process " + std::to_string(handed->holder) + ", " : std::string()) << profile.string()
              << "); brought its window to the front" << std::endl;
    return RunEnd::handed_over;
  }
  // Held until the process ends (never destroyed).
  static std::unique_ptr<ProfileLock> held;
  held = std::move(std::get<std::unique_ptr<ProfileLock>>(*claim));
  held->serve([weak = std::weak_ptr<ShellCore>(core)](std::string startup_id) {
    post_to_main([weak, startup_id] {
      if (auto core = weak.lock()) bring_to_front(core.get(), startup_id);
    });
  });
  watch.step("opening the display");
  // Website data (IndexedDB, localStorage, the origin-private file system) persists here. The
  // folders are readied (below) while GTK starts.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + ident + "/webview";
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + ident + "/webview";
  core->models_dir = std::filesystem::path(g_get_user_data_dir()) / ident / "models";
  core->storage_dir = data_dir;
  std::future<bool> storage_ready = std::async(std::launch::async, [data_dir, cache_dir] {
    if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0 || g_mkdir_with_parents(cache_dir.c_str(), 0700) != 0)
      return false;
    // A previous run's web view processes outlive a crash of the app by a few seconds (the profile's
    // lock, which died with that app, keeps no live instance here); two of them on the same files
    // lock each other out, and a database cut off mid-creation stays unopenable.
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
    core->test_script = read_whole_file(*path).value_or("");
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
  connect_downloads(web, core.get());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  connect_page_commands(content, kMessageHandler, core.get());
  add_start_scripts(content, *core, document_start_scripts_);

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
  watch_page_loads(core->view, core.get());
  // Once the first document has loaded, the media framework's registry is brought up to date off
  // the GTK loop, so that the page's first media use finds it (see media_registry.h).
  core->load_listeners.push_back([prepared = std::make_shared<bool>(false)] {
    if (!std::exchange(*prepared, true)) start_media_registry_preparation();
  });
  connect_view_policy(core->view, core.get());
  if (!guard_web_process_starts()) std::cerr << "墨维AI剪辑: no guard for web processes that die as they start" << std::endl;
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
  // The process ends next: the media registry's thread must not hold that end back.
  end_media_registry_idle_priority();
  if (!core->setup_error.empty()) return std::unexpected("setup failed: " + core->setup_error);
  return RunEnd::closed;
}

}  // namespace zentu::shell
