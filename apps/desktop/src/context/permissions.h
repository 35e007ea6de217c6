#pragma once
// The permission lists of the page's commands: manifests (which commands a permission allows),
// capabilities (which windows and origins get which permissions) and the resolved table the
// shell checks every page command against.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::context {

// The origin of the pages served from the embedded files.
inline constexpr std::string_view kLocalOrigin = "zentu://localhost";

struct PermissionManifest {
  // "" for the application's own permissions, "core:<module>" for the shell's core modules,
  // "<plugin>" for a plugin such as "dialog".
  std::string module;
  std::map<std::string, std::vector<std::string>> permissions;  // name -> commands
  std::vector<std::string> default_set;                        // names of permissions
};

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;       // window label patterns
  bool local = true;                      // granted to the embedded pages
  std::vector<std::string> remote_urls;   // origin patterns of remote pages
  std::vector<std::string> permissions;   // permission identifiers, sets included
};

struct ResolvedEntry {
  std::optional<std::string> remote;  // nullopt: the local pages; else the remote origin pattern
  std::vector<std::string> windows;
  std::string permission;             // the permission identifier that granted it
};

using ResolvedTable = std::map<std::string, std::vector<ResolvedEntry>>;

class PermissionAuthority {
public:
  PermissionAuthority() = default;

  // Resolves the capabilities against the manifests. An unknown permission is an error.
  static std::expected<PermissionAuthority, std::string> resolve(std::vector<PermissionManifest> manifests,
                                                                 const std::vector<Capability>& capabilities);

  // True when an entry for the command matches both the window label and the page origin.
  bool allows(std::string_view command, std::string_view window_label, std::string_view origin) const;

  const ResolvedTable& table() const { return table_; }
  const std::vector<PermissionManifest>& manifests() const { return manifests_; }

private:
  std::vector<PermissionManifest> manifests_;
  ResolvedTable table_;
};

// The key of a command in the resolved table: bare for the application's own commands,
// "plugin:<module>|<command>" for the shell's ("core:event" -> "plugin:event|emit").
std::string command_key(std::string_view module, std::string_view command);

// Whether a page origin ("scheme://host[:port]") matches a remote pattern ("http://localhost:*").
// A pattern without a port matches the origin with the scheme's default port; "*" matches any text.
bool origin_matches(std::string_view pattern, std::string_view origin);

// Readers of the JSON files compiled into the context; they throw nlohmann::json errors on bad input.
PermissionManifest parse_app_manifest(const nlohmann::json& doc);
std::vector<PermissionManifest> parse_shell_manifests(const nlohmann::json& doc);
Capability parse_capability(const nlohmann::json& doc);

}  // namespace zentu::context
