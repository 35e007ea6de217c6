// How the web view draws for the GL renderer at hand: software GL gets the web view's
// non-composited drawing, a real GPU keeps the web view's defaults.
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

// Settles `settings` as `web_view_drawing_for(renderer)` says, touching only what it turns off.
void apply_gl_renderer_policy(WebKitSettings* settings, const std::optional<std::string>& renderer);

}  // namespace zentu::shell
