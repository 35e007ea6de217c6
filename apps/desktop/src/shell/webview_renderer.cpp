// The web view's drawing policy for the GL renderer at hand.
#include "shell/webview_renderer.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <epoxy/gl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zentu::shell {

bool is_software_gl_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swiftshader", "software rasterizer"};
  return std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

std::optional<std::string> default_display_gl_renderer() {
  GdkWindow* root = gdk_get_default_root_window();
  if (root == nullptr) return std::nullopt;
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(root, &error);
  if (context == nullptr || !gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    if (context != nullptr) g_object_unref(context);
    return std::nullopt;
  }
  gdk_gl_context_make_current(context);
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> renderer;
  if (name != nullptr) renderer = name;
  gdk_gl_context_clear_current();
  g_object_unref(context);
  return renderer;
}

WebViewDrawing web_view_drawing_for(const std::optional<std::string>& renderer) {
  if (!renderer || !is_software_gl_renderer(*renderer)) return {};
  // Composited drawing of the window costs the software renderer several cores while a video
  // plays, and an accelerated 2-D canvas turns every picture draw into a software GL round trip;
  // drawn on the CPU the page keeps the same pixels at a fraction of the cost.
  return {.accelerated_compositing = false, .accelerated_2d_canvas = false};
}

WebViewDrawing apply_gl_renderer_policy(WebKitSettings* settings, const std::optional<std::string>& renderer) {
  const WebViewDrawing drawing = web_view_drawing_for(renderer);
  if (!drawing.accelerated_compositing)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (!drawing.accelerated_2d_canvas) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  return drawing;
}

bool web_view_allows_pointer_lock(const WebViewDrawing& drawing, bool x11_display) {
  return drawing.accelerated_compositing || !x11_display;
}

void guard_pointer_lock(WebKitWebView* view, const WebViewDrawing& drawing) {
  GdkDisplay* display = gdk_display_get_default();
  if (web_view_allows_pointer_lock(drawing, display != nullptr && GDK_IS_X11_DISPLAY(display))) return;
  // Other permission requests are left to the web view's own answer.
  g_signal_connect(view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
}

}  // namespace zentu::shell
