#pragma once
// The application context: identity, the one window, build locations, the permission
// authority, the embedded editor files, the default window icon and the two page scripts.
// Built once at start-up and read-only afterwards.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "context/embedded_assets.h"
#include "context/permissions.h"

namespace zentu::context {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // "" or "beta.1"
  std::string build;  // "" or build metadata

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

struct Identity {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::string description;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
};

struct BuildLocations {
  std::string frontend_dist;  // relative to the shell's source folder
  boost::urls::url dev_url;   // the front end's development server
};

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded files
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool always_on_top = false;
};

struct WindowIcon {
  static constexpr int kSize = 32;
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
};

struct PageScripts {
  // Defines window.__ZENTU_SHELL__ with core.invoke; "__ZENTU_SHELL_TOKEN__" stands where the
  // shell puts the secret of its message channel.
  std::string shell_global;
  // Adds dialog.open to the global object.
  std::string dialog;
  // The editor's early agent bridge (the export's kEarlyBridgePath), run at the start of the
  // editor's own documents; empty when the export has none.
  std::string early_bridge;
};

// Where the export keeps the early agent bridge's script.
inline constexpr std::string_view kEarlyBridgePath = "/shell/early-bridge.js";

struct AppContext {
  Identity identity;
  PackageInfo package;
  BuildLocations build;
  std::vector<WindowConfig> windows;
  std::vector<std::string> bundle_icons;
  bool csp_enabled = false;  // no content security policy: the pages run their inline scripts
  EmbeddedAssets assets;
  WindowIcon default_icon;
  PageScripts scripts;
  PermissionAuthority permissions;

  const WindowConfig* window(std::string_view label) const;
};

// The version of this build ("0.2.0"), from the project version.
std::string_view build_version();

// Builds the context around the embedded files. Throws on invalid generated input
// (a manifest or capability that does not parse or resolve).
AppContext build_app_context(EmbeddedAssets assets);

}  // namespace zentu::context
