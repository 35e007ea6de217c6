// The scripts the shell adds at every document's start, and the page settings they carry.
#include <string>
#include <utility>
#include <vector>

#include "common/env.h"
#include "shell/shell_core.h"

namespace zentu::shell {

namespace {

// Every document the shell serves from the embedded export.
constexpr const char* kOwnPagesPattern = "zentu://localhost/*";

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

std::string js_string_literal(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

void add_start_scripts(WebKitUserContentManager* content, const ShellCore& core, const std::vector<std::string>& extra) {
  std::string global = core.ctx.scripts.shell_global;
  if (auto at = global.find("__ZENTU_SHELL_TOKEN__"); at != std::string::npos)
    global.replace(at, std::string_view("__ZENTU_SHELL_TOKEN__").size(), js_string_literal(core.token));
  if (auto at = global.find("__ZENTU_MEDIA_TOKEN__"); at != std::string::npos)
    global.replace(at, std::string_view("__ZENTU_MEDIA_TOKEN__").size(), js_string_literal(core.media_token));
  std::optional<std::string> cloud_origin;
  if (auto setting = env_text("ZENTU_CLOUD_ORIGIN"); setting && !setting->empty()) {
    cloud_origin = cloud_origin_setting(*setting);
    if (!cloud_origin)
      g_printerr("墨维AI剪辑: ZENTU_CLOUD_ORIGIN is not an https origin or a loopback http origin; ignored\n");
  }
  // The editor's early agent bridge runs in the editor's own documents only, before the scripts
  // added to the builder: it publishes the document's bridge front, to which the bridge engine then
  // gives its fallback bridge.
  const gchar* own_pages[] = {kOwnPagesPattern, nullptr};
  std::vector<std::pair<std::string, const gchar* const*>> start_scripts{
      {kWarmUpScript, nullptr}, {global, nullptr}, {core.ctx.scripts.dialog, nullptr},
      {page_env_script(cloud_origin), nullptr}, {core.ctx.scripts.early_bridge, own_pages}};
  for (const std::string& source : extra) start_scripts.emplace_back(source, nullptr);
  for (const auto& [source, allowed] : start_scripts) {
    if (source.empty()) continue;
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace zentu::shell
