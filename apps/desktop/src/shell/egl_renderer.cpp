// The GL renderer's name asked through EGL, away from the GTK thread.
#include <epoxy/egl.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/webview_renderer.h"

namespace zentu::shell {

namespace {

// Written out as a number because only the EGL header is included here.
constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);

// Makes a 1x1 off-screen context of `api` current on `display` and reads its renderer's name.
std::optional<std::string> renderer_with(EGLDisplay display, EGLenum api, EGLint renderable) {
  // The bound API is per-thread state that eglCreateContext reads, so it has to be set before the
  // context is made.
  if (!eglBindAPI(api)) return std::nullopt;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match at all, so the count is checked as well as the
  // result.
  if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) return std::nullopt;
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
  if (surface == EGL_NO_SURFACE) return std::nullopt;
  const EGLint es_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // The version attribute is passed only for OpenGL ES, to ask for version 2; desktop GL gets the
  // default context.
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, api == EGL_OPENGL_ES_API ? es_attributes : nullptr);
  std::optional<std::string> renderer;
  if (context != EGL_NO_CONTEXT && eglMakeCurrent(display, surface, surface, context)) {
    auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    const unsigned char* name = get_string != nullptr ? get_string(kGlRenderer) : nullptr;
    // The string belongs to the GL implementation, so it is copied while the context is still
    // current.
    if (name != nullptr) renderer = reinterpret_cast<const char*>(name);
    // Released first, because EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  eglDestroySurface(display, surface);
  return renderer;
}

}  // namespace

// Tries desktop GL first and OpenGL ES when that gives no name at any step. Returns nullopt
// without a DISPLAY or when neither API yields a name.
std::optional<std::string> egl_display_gl_renderer() {
  const char* x_display = std::getenv("DISPLAY");
  if (x_display == nullptr || *x_display == '\0') return std::nullopt;
  // Asked of EGL_NO_DISPLAY, which lists the client extensions: either one must be there before
  // the platform display call below can be used.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_x11") &&
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_x11"))
    return std::nullopt;
  // A null native display: EGL opens its own connection to DISPLAY and closes it at termination.
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, nullptr, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  std::optional<std::string> renderer;
  if (eglInitialize(display, nullptr, nullptr)) {
    renderer = renderer_with(display, EGL_OPENGL_API, EGL_OPENGL_BIT);
    if (!renderer) renderer = renderer_with(display, EGL_OPENGL_ES_API, EGL_OPENGL_ES2_BIT);
    eglTerminate(display);
  }
  // Drops the calling thread's EGL state, including the API bound by renderer_with.
  eglReleaseThread();
  return renderer;
}

}  // namespace zentu::shell
