#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace zentu::shell
