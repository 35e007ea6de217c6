// How the web view draws for the GL renderer at hand: software GL gets the web view's
// non-composited drawing, a real GPU keeps the web view's defaults; and what the page may ask of
// a view drawn that way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace zentu::shell {

// True for renderer names of GL implementations that draw on the CPU (llvmpipe, softpipe,
// SwiftShader and the like).
bool is_software_gl_renderer(std::string_view renderer);

// The GL renderer's name on the default display, or none when no GL context can be had there.
// Needs GTK initialised; runs on the GTK thread once, before the web view is made.
std::optional<std::string> default_display_gl_renderer();

// The same name asked through EGL on the X display named by DISPLAY, over a connection of its own:
// needs no GTK and may run on any thread. None when EGL cannot give a context there (no X display,
// no EGL for it); the caller then asks GDK.
std::optional<std::string> egl_display_gl_renderer();

// How the web view draws for a renderer (none: unknown). Both true keeps the web view's defaults;
// with software GL the page is drawn without accelerated compositing and 2-D canvases stay on the CPU.
struct WebViewDrawing {
  bool accelerated_compositing = true;
  bool accelerated_2d_canvas = true;
};
WebViewDrawing web_view_drawing_for(const std::optional<std::string>& renderer);

// Settles `settings` as `web_view_drawing_for(renderer)` says, touching only what it turns off, and
// returns that drawing.
WebViewDrawing apply_gl_renderer_policy(WebKitSettings* settings, const std::optional<std::string>& renderer);

// Whether the page may lock the pointer in a view drawn as `drawing`. On X11 the web view locks the
// pointer by grabbing it on an X window of the view's own, which it makes for the purpose; a view
// drawn without accelerated compositing never shows through that window, so the window's picture
// would stay as it was at the lock for good. Composited drawing, and other displays, keep the lock.
bool web_view_allows_pointer_lock(const WebViewDrawing& drawing, bool x11_display);

// Refuses the page's pointer-lock requests in `view` where `web_view_allows_pointer_lock` says no
// for the default display (the page then follows the pointer's plain movement). Main thread.
void guard_pointer_lock(WebKitWebView* view, const WebViewDrawing& drawing);

}  // namespace zentu::shell
