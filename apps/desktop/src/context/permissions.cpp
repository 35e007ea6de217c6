/*
 * Builds a table from command key to grants and answers from it whether a page may run a command.
 * The parse functions turn JSON into manifests and capabilities; PermissionAuthority::resolve
 * expands each capability's permissions through commands_of into table entries; allows looks a
 * command up and tests window label and origin. Callers of allows must pass the key form that
 * command_key builds, since the table is keyed by it. A command without an entry is refused, and
 * one unknown permission makes the whole resolve fail.
 */
#include "context/permissions.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <fnmatch.h>

#include <boost/url/parse.hpp>

#include "common/text.h"

namespace zentu::context {

namespace {

// Flags 0 let "*" run across '/', ':' and '.', so one star can cover a port or several host
// labels. A nonzero result of fnmatch, errors included, counts as no match.
bool glob(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// Origin forms to match against: always "scheme://host:port", and also "scheme://host" when the
// port is the scheme's default. Empty when the text is not an http(s) origin without a path.
std::vector<std::string> origin_forms(std::string_view origin) {
  auto parsed = boost::urls::parse_absolute_uri(origin);
  if (!parsed) return {};
  const auto& url = *parsed;
  std::string scheme = ascii_lower(url.scheme());
  if (scheme != "http" && scheme != "https") return {};
  if (!url.has_authority() || url.has_userinfo() || url.has_query() || url.has_fragment()) return {};
  if (!url.encoded_path().empty() && url.encoded_path() != "/") return {};
  std::string host = ascii_lower(url.encoded_host_address());
  if (host.empty()) return {};
  std::string default_port = scheme == "https" ? "443" : "80";
  std::string port = url.has_port() ? std::string(url.port()) : default_port;
  if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  std::vector<std::string> forms{scheme + "://" + host + ":" + port};
  if (port == default_port) forms.push_back(scheme + "://" + host);
  return forms;
}

const PermissionManifest* manifest_for(const std::vector<PermissionManifest>& manifests, std::string_view module) {
  for (const auto& m : manifests)
    if (m.module == module) return &m;
  return nullptr;
}

struct Grant {
  std::string command_key;
  std::string permission;  // the identifier named in the capability
};

// Expands one permission identifier of a capability into the commands it allows.
std::expected<std::vector<std::string>, std::string> commands_of(const std::vector<PermissionManifest>& manifests,
                                                                 const std::string& identifier) {
  std::string module;
  std::string name = identifier;
  // The last colon splits, because a module name may hold one itself: "core:event:default" gives
  // module "core:event" and name "default". Without a colon the module stays empty, which selects
  // the application's own manifest.
  if (auto colon = identifier.rfind(':'); colon != std::string::npos) {
    module = identifier.substr(0, colon);
    name = identifier.substr(colon + 1);
  }
  const PermissionManifest* manifest = manifest_for(manifests, module);
  if (manifest == nullptr) return std::unexpected("unknown permission " + identifier);
  std::vector<std::string> names;
  // A permission really named "default" takes precedence over the default set. The set is expanded
  // one level: its names are looked up as permissions below, and an empty set grants nothing
  // without an error.
  if (name == "default" && !manifest->permissions.contains("default")) {
    names = manifest->default_set;
  } else {
    names.push_back(name);
  }
  std::vector<std::string> out;
  for (const auto& n : names) {
    auto it = manifest->permissions.find(n);
    if (it == manifest->permissions.end())
      return std::unexpected("unknown permission " + (module.empty() ? n : module + ":" + n));
    for (const auto& command : it->second) out.push_back(command_key(module, command));
  }
  return out;
}

std::vector<std::string> string_list(const nlohmann::json& doc, const char* key) {
  if (!doc.contains(key)) return {};
  return doc.at(key).get<std::vector<std::string>>();
}

}  // namespace

std::string command_key(std::string_view module, std::string_view command) {
  if (module.empty()) return std::string(command);
  auto name = module.starts_with("core:") ? module.substr(5) : module;
  return "plugin:" + std::string(name) + "|" + std::string(command);
}

bool origin_matches(std::string_view pattern, std::string_view origin) {
  std::string p = ascii_lower(pattern);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (const auto& form : origin_forms(origin)) {
    if (glob(p, form)) return true;
  }
  return false;
}

std::expected<PermissionAuthority, std::string> PermissionAuthority::resolve(
    std::vector<PermissionManifest> manifests, const std::vector<Capability>& capabilities) {
  PermissionAuthority out;
  for (const auto& cap : capabilities) {
    for (const auto& permission : cap.permissions) {
      auto commands = commands_of(manifests, permission);
      if (!commands) return std::unexpected(cap.identifier + ": " + commands.error());
      for (const auto& key : *commands) {
        // The key is created even when the capability is neither local nor remote; allows then
        // finds an empty list and refuses.
        auto& entries = out.table_[key];
        if (cap.local) entries.push_back(ResolvedEntry{std::nullopt, cap.windows, permission});
        for (const auto& url : cap.remote_urls) entries.push_back(ResolvedEntry{url, cap.windows, permission});
      }
    }
  }
  // Moved after the loop, because commands_of searches the vector in every round.
  out.manifests_ = std::move(manifests);
  return out;
}

bool PermissionAuthority::allows(std::string_view command, std::string_view window_label,
                                 std::string_view origin) const {
  auto it = table_.find(std::string(command));
  if (it == table_.end()) return false;
  const bool local = origin == kLocalOrigin;
  std::string label(window_label);
  for (const auto& entry : it->second) {
    bool window_ok = std::any_of(entry.windows.begin(), entry.windows.end(),
                                 [&](const std::string& w) { return glob(w, label); });
    if (!window_ok) continue;
    // Local and remote grants stay apart: a remote pattern of "*" does not admit the local origin,
    // and an entry without a pattern does not admit a remote page.
    if (!entry.remote) {
      if (local) return true;
    } else if (!local && origin_matches(*entry.remote, origin)) {
      return true;
    }
  }
  return false;
}

// The module stays empty, so command_key leaves these commands bare. A missing "permissions" or
// "commands" member throws.
PermissionManifest parse_app_manifest(const nlohmann::json& doc) {
  PermissionManifest m;
  for (const auto& [name, body] : doc.at("permissions").items())
    m.permissions[name] = body.at("commands").get<std::vector<std::string>>();
  m.default_set = string_list(doc, "default");
  return m;
}

std::vector<PermissionManifest> parse_shell_manifests(const nlohmann::json& doc) {
  std::vector<PermissionManifest> out;
  for (const auto& [module, body] : doc.items()) {
    PermissionManifest m;
    m.module = module;
    for (const auto& [name, commands] : body.at("permissions").items())
      m.permissions[name] = commands.get<std::vector<std::string>>();
    m.default_set = string_list(body, "default");
    out.push_back(std::move(m));
  }
  return out;
}

Capability parse_capability(const nlohmann::json& doc) {
  Capability c;
  c.identifier = doc.at("identifier").get<std::string>();
  c.description = doc.value("description", "");
  c.windows = doc.at("windows").get<std::vector<std::string>>();
  // Defaults to true, so a capability meant for remote pages alone has to say false.
  c.local = doc.value("local", true);
  if (doc.contains("remote")) c.remote_urls = string_list(doc.at("remote"), "urls");
  c.permissions = doc.at("permissions").get<std::vector<std::string>>();
  return c;
}

}  // namespace zentu::context
