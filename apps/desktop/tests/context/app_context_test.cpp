/*
 * Checks the application context built from embedded assets: identity, window settings, icon and
 * injected scripts, then the version parser on its own. Most values need no assets, so an empty
 * set is enough; only the early bridge script is looked up among the embedded files, and its test
 * supplies a compressed one.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brotli_text.h"

namespace zentu::context {
namespace {

TEST(AppContext, IdentityWindowAndScripts) {
  const AppContext ctx = build_app_context(EmbeddedAssets());
  EXPECT_EQ(ctx.identity.product_name, "墨维AI剪辑");
  EXPECT_EQ(ctx.identity.version.to_string(), "0.2.0");
  EXPECT_EQ(build_version(), "0.2.0");
  EXPECT_EQ(ctx.identity.description, "墨维AI剪辑桌面端，支持本地素材桥接");
  EXPECT_EQ(ctx.package.version.to_string(), "0.2.0");
  EXPECT_EQ(ctx.build.frontend_dist, "../../web/out");
  EXPECT_EQ(ctx.build.dev_url.buffer(), "http://localhost:3000/");
  EXPECT_FALSE(ctx.csp_enabled);
  EXPECT_EQ(ctx.bundle_icons.size(), 5u);

  ASSERT_EQ(ctx.windows.size(), 1u);
  // Windows are looked up by label; an unknown label gives null, as checked below, so callers must
  // test the pointer.
  const WindowConfig* w = ctx.window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->url, "/projects/");
  EXPECT_EQ(w->title, "墨维AI剪辑");
  EXPECT_EQ(w->width, 1440);
  EXPECT_EQ(w->height, 980);
  EXPECT_EQ(w->min_width, 1180);
  EXPECT_EQ(w->min_height, 760);
  EXPECT_TRUE(w->center);
  EXPECT_TRUE(w->resizable && w->decorations && w->visible && w->focus);
  EXPECT_FALSE(w->fullscreen || w->always_on_top);
  EXPECT_EQ(ctx.window("other"), nullptr);

  // 32 by 32 pixels of four bytes each make 4096.
  EXPECT_EQ(ctx.default_icon.rgba.size(), 4096u);
  // Row 16, column 16 is pixel 16 * 32 + 16 = 528; its alpha is the fourth byte, at 528 * 4 + 3 =
  // 2115.
  EXPECT_EQ(ctx.default_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);  // opaque centre
  EXPECT_EQ(ctx.default_icon.rgba[3], 0);                         // transparent corner

  EXPECT_NE(ctx.scripts.shell_global.find("__ZENTU_SHELL__"), std::string::npos);
  EXPECT_NE(ctx.scripts.shell_global.find("__ZENTU_SHELL_TOKEN__"), std::string::npos);
  EXPECT_NE(ctx.scripts.dialog.find("plugin:dialog|open"), std::string::npos);
}

TEST(AppContext, EarlyBridgeScriptFromTheExport) {
  // An export without the script is no error: the build succeeds and leaves the text empty.
  EXPECT_TRUE(build_app_context(EmbeddedAssets()).scripts.early_bridge.empty());

  const std::string script = "(function(){window.early=1})();";
  const std::vector<std::uint8_t> packed = compress(script);
  const std::vector<EmbeddedFile> files{{kEarlyBridgePath, packed}};
  // The file went in Brotli-compressed and must come out as the original text, so the build has to
  // unpack it.
  EXPECT_EQ(build_app_context(EmbeddedAssets(files)).scripts.early_bridge, script);
}

TEST(SemVer, ParseAndPrint) {
  const std::pair<const char*, const char*> good[] = {
      {"0.2.0", "0.2.0"}, {"1.10.3-beta.1", "1.10.3-beta.1"}, {"2.0.0+build.7", "2.0.0+build.7"}};
  for (const auto& [in, out] : good) {
    auto v = SemVer::parse(in);
    ASSERT_TRUE(v.has_value()) << in;
    EXPECT_EQ(v->to_string(), out);
  }
  // Refused are missing or non-numeric parts, a leading zero, an empty pre-release, an empty
  // identifier between dots and a leading space.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3-a..b", " 1.2.3"})
    EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zentu::context
