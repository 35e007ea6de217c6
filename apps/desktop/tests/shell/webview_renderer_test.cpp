#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "shell/webview_renderer.h"

namespace zentu::shell {
namespace {

TEST(GlRendererPolicy, TellsSoftwareRenderersFromGpus) {
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Google SwiftShader", true},
      {"Software Rasterizer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"", false},
  };
  for (const auto& [name, software] : cases) EXPECT_EQ(is_software_gl_renderer(name), software) << name;
}

TEST(GlRendererPolicy, SoftwareGlDrawsWithoutAccelerationAndGpusKeepTheDefaults) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true},
      {"Mesa Intel(R) Xe Graphics (TGL GT2)", true},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
  };
  for (const auto& [renderer, accelerated] : cases) {
    const WebViewDrawing drawing = web_view_drawing_for(renderer);
    EXPECT_EQ(drawing.accelerated_compositing, accelerated) << renderer.value_or("unknown");
    EXPECT_EQ(drawing.accelerated_2d_canvas, accelerated) << renderer.value_or("unknown");
  }
}

// X11's pointer lock gives the view an X window of its own, which a view drawn without accelerated
// compositing never shows through: the page's lock is refused there only.
TEST(GlRendererPolicy, PointerLockIsRefusedOnlyWhereTheViewCannotShowIt) {
  const WebViewDrawing gpu = web_view_drawing_for("Mesa Intel(R) Xe Graphics (TGL GT2)");
  const WebViewDrawing software = web_view_drawing_for("llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_TRUE(web_view_allows_pointer_lock(gpu, true));
  EXPECT_TRUE(web_view_allows_pointer_lock(gpu, false));
  EXPECT_FALSE(web_view_allows_pointer_lock(software, true));
  EXPECT_TRUE(web_view_allows_pointer_lock(software, false));
}

// EGL, asked away from the GTK thread, must name the renderer GDK would: the drawing policy follows
// it. Without an X display it gives none, and the shell asks GDK.
TEST(GlRendererPolicy, EglNamesTheRendererGdkNamesAndNoneWithoutADisplay) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(egl_display_gl_renderer(), std::nullopt);
  if (saved.empty()) GTEST_SKIP() << "no X display to compare EGL's answer with GDK's";
  setenv("DISPLAY", saved.c_str(), 1);
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "the X display cannot be opened";
  const std::optional<std::string> from_egl = egl_display_gl_renderer();
  ASSERT_TRUE(from_egl.has_value());
  EXPECT_EQ(from_egl, default_display_gl_renderer());
}

}  // namespace
}  // namespace zentu::shell
