/*
 * Assembles the application context from compiled-in texts and the embedded files handed in by the
 * caller. The version is parsed first because identity and package both copy it; then the
 * permission lists are resolved, the assets stored, and the early bridge script read back out of
 * them. A bad version, address or permission list ends in an exception, not a half-filled context.
 * The helpers parse semantic versions and draw the default icon pixel by pixel.
 */
#include "context/app_context.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <boost/url/parse.hpp>

#include "context/context_data.h"

namespace zentu::context {

namespace {

// Refuses leading zeros, so "0" passes and "01" does not. Signs, trailing characters and values
// beyond 64 bits fail too, since from_chars must consume the whole text.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Checks dot-separated parts made of letters, digits and hyphens. An empty part fails, so "beta.1"
// passes while "beta..1" and "beta." do not.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// A rounded violet tile with a white play mark.
WindowIcon make_default_icon() {
  WindowIcon icon;
  constexpr int n = WindowIcon::kSize;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      auto* px = &icon.rgba[static_cast<std::size_t>((y * n + x) * 4)];
      const double cx = x + 0.5, cy = y + 0.5;
      // rounded corners, radius 7
      const double r = 7.0;
      // How far the pixel centre lies outside the span 7 to 25 on each axis; both are above 0 only
      // in the corners. The first pixel, at 0.5 and 0.5, gives 6.5 twice, and 84.5 > 49 makes it
      // transparent.
      const double dx = std::max({r - cx, 0.0, cx - (n - r)});
      const double dy = std::max({r - cy, 0.0, cy - (n - r)});
      const bool inside = dx * dx + dy * dy <= r * r;
      if (!inside) {
        px[0] = px[1] = px[2] = px[3] = 0;
        continue;
      }
      // Runs along the diagonal between 0 and 1. Halfway, 0.5 gives the colour 128, 57, 220,
      // before the white mark is drawn over it.
      const double t = (cx + cy) / (2.0 * n);
      px[0] = static_cast<std::uint8_t>(98 + 60 * t);
      px[1] = static_cast<std::uint8_t>(72 - 30 * t);
      px[2] = static_cast<std::uint8_t>(240 - 40 * t);
      px[3] = 255;
      // play triangle: x in [12, 23], |y - 16| <= (23 - x) * 0.55
      if (cx >= 12 && cx <= 23 && std::abs(cy - 16) <= (23 - cx) * 0.55) {
        px[0] = px[1] = px[2] = 255;
      }
    }
  }
  return icon;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part is cut off first because it may contain hyphens itself: "1.2.3+a-b" has no
  // pre-release, while "1.2.3-rc.1+7" yields pre "rc.1" and build "7".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, d1));
  auto minor = parse_number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = parse_number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

// The pointer leads into this context's own list, so it must not outlive it. It is null when no
// label matches.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::string_view build_version() { return data::kVersion; }

AppContext build_app_context(EmbeddedAssets assets) {
  AppContext ctx;
  auto version = SemVer::parse(data::kVersion);
  if (!version) throw std::runtime_error("invalid version " + std::string(data::kVersion));

  ctx.identity = Identity{"墨维AI剪辑", *version, "ai.zentu.desktop", "墨维AI剪辑桌面端，支持本地素材桥接"};
  ctx.package = PackageInfo{"zentu-desktop", *version, ctx.identity.description};

  auto dev = boost::urls::parse_absolute_uri("http://localhost:3000/");
  if (!dev) throw std::runtime_error("invalid development address");
  ctx.build = BuildLocations{"../../web/out", boost::urls::url(*dev)};

  WindowConfig main;
  main.label = "main";
  main.url = "/projects/";
  main.title = ctx.identity.product_name;
  main.width = 1440;
  main.height = 980;
  main.min_width = 1180;
  main.min_height = 760;
  main.center = true;
  ctx.windows.push_back(main);

  ctx.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};

  std::vector<PermissionManifest> manifests;
  manifests.push_back(parse_app_manifest(nlohmann::json::parse(data::kAppManifest)));
  for (auto& m : parse_shell_manifests(nlohmann::json::parse(data::kShellManifests))) manifests.push_back(std::move(m));
  std::vector<Capability> capabilities{parse_capability(nlohmann::json::parse(data::kCapability))};
  auto authority = PermissionAuthority::resolve(std::move(manifests), capabilities);
  if (!authority) throw std::runtime_error("permission lists: " + authority.error());
  ctx.permissions = std::move(*authority);

  ctx.assets = std::move(assets);
  ctx.default_icon = make_default_icon();
  ctx.scripts = PageScripts{std::string(data::kShellGlobalScript), std::string(data::kDialogScript), {}};
  // Reads through ctx.assets because the parameter has already been moved from. An absent or
  // corrupt entry leaves early_bridge empty without failing the build.
  if (auto early = ctx.assets.get(kEarlyBridgePath)) ctx.scripts.early_bridge.assign(early->begin(), early->end());
  return ctx;
}

}  // namespace zentu::context
