/*
 * Checks which commands a page may call, given its window and its origin. Permissions are resolved
 * once into a table from command name to the entries admitting it, and allows answers from that
 * table, refusing whatever has no matching entry. The first test and the start of the second use
 * the table the application context builds; the rest resolve small hand-written manifests and
 * capabilities. A capability naming a permission that no manifest defines makes the whole
 * resolution fail.
 */
#include "context/permissions.h"

#include <gtest/gtest.h>

#include "context/app_context.h"

namespace zentu::context {
namespace {

TEST(Permissions, ResolvedTableOfTheMainWindow) {
  const AppContext ctx = build_app_context(EmbeddedAssets());
  const auto& auth = ctx.permissions;
  struct Case {
    const char* command;
    const char* window;
    const char* origin;
    bool allowed;
  };
  // Command, window and origin must all fit at once. An origin is matched by scheme, whole host
  // and port: localhost.evil.example merely starts with a permitted host and is refused, as is
  // https on localhost. Host case does not matter, 443 is the default port of https and so equals
  // no port, and a user part before the host is refused.
  const Case cases[] = {
      // the application's own commands, from the local pages
      {"bridge_frontend_status", "main", "zentu://localhost", true},
      {"bridge_take_pending_calls", "main", "zentu://localhost", true},
      {"bridge_result", "main", "zentu://localhost", true},
      {"bridge_restore_project", "main", "zentu://localhost", true},
      {"bridge_crash_told", "main", "zentu://localhost", true},
      {"desktop_info", "main", "zentu://localhost", true},
      {"open_external_url", "main", "zentu://localhost", true},
      {"save_text_file", "main", "zentu://localhost", true},
      {"read_media_file_base64", "main", "zentu://localhost", true},
      // registered, but no permission admits it
      {"bridge_status", "main", "zentu://localhost", false},
      {"no_such_command", "main", "zentu://localhost", false},
      // the dialog facility: open only
      {"plugin:dialog|open", "main", "zentu://localhost", true},
      {"plugin:dialog|save", "main", "zentu://localhost", false},
      {"plugin:dialog|message", "main", "zentu://localhost", false},
      {"plugin:dialog|ask", "main", "zentu://localhost", false},
      {"plugin:event|emit", "main", "zentu://localhost", true},
      // another window gets nothing
      {"desktop_info", "settings", "zentu://localhost", false},
      // loopback pages on any port get the same commands
      {"desktop_info", "main", "http://localhost:3000", true},
      {"bridge_result", "main", "http://127.0.0.1:5173", true},
      {"desktop_info", "main", "http://127.0.0.1", true},
      {"plugin:dialog|open", "main", "http://LOCALHOST:8080", true},
      {"bridge_status", "main", "http://localhost:3000", false},
      // the maker's web origin
      {"desktop_info", "main", "https://studio.zentu.ai", true},
      {"desktop_info", "main", "https://studio.zentu.ai:443", true},
      // any other remote page gets none
      {"desktop_info", "main", "https://evil.example", false},
      {"desktop_info", "main", "https://localhost:3000", false},
      {"desktop_info", "main", "http://localhost.evil.example:3000", false},
      {"desktop_info", "main", "http://127.0.0.1.nip.io:3000", false},
      {"desktop_info", "main", "http://user@localhost:3000", false},
      {"desktop_info", "main", "https://studio.zentu.ai.evil.example", false},
      {"desktop_info", "main", "zentu://other", false},
      {"desktop_info", "main", "null", false},
      {"desktop_info", "main", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth.allows(c.command, c.window, c.origin), c.allowed)
        << c.command << " from " << c.window << " at " << c.origin;
  }
}

TEST(Permissions, OneEntryPerContextAndGrantingPermission) {
  const AppContext ctx = build_app_context(EmbeddedAssets());
  // at throws when the command has no entry, which fails the test before entries is used.
  const auto& entries = ctx.permissions.table().at("desktop_info");
  ASSERT_EQ(entries.size(), 4u);  // local + three remote patterns
  // The entry for local pages comes first and is recognised by having no remote pattern.
  EXPECT_FALSE(entries[0].remote.has_value());
  for (const auto& e : entries) {
    EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
    EXPECT_EQ(e.permission, "local-media");
  }
  EXPECT_FALSE(ctx.permissions.table().contains("bridge_status"));
  EXPECT_FALSE(ctx.permissions.table().contains("plugin:dialog|save"));

  // A command granted by two listed permissions has each entry twice.
  PermissionManifest m{"core:event", {{"allow-emit", {"emit"}}, {"allow-all", {"emit", "listen"}}}, {}};
  // Local pages plus one remote pattern make two contexts. Two permissions grant emit, so it gets
  // 2 x 2 = 4 entries; one grants listen, so it gets 1 x 2 = 2. The manifest's core:event prefix
  // appears in the permission ids, while the table's keys have the form plugin:event|emit.
  Capability cap{"c", "", {"main"}, true, {"http://localhost:*"}, {"core:event:allow-emit", "core:event:allow-all"}};
  auto auth = PermissionAuthority::resolve({m}, {cap});
  ASSERT_TRUE(auth.has_value());
  EXPECT_EQ(auth->table().at("plugin:event|emit").size(), 4u);
  EXPECT_EQ(auth->table().at("plugin:event|listen").size(), 2u);
}

TEST(Permissions, UnknownPermissionFailsToResolve) {
  // The application's own manifest has an empty name, so its permissions are referred to without a
  // prefix.
  PermissionManifest app{"", {{"local-media", {"desktop_info"}}}, {}};
  // Three ways to miss: an unknown bare name, a permission of a manifest that was not passed in,
  // and a known name with an extra segment. None is skipped quietly, since the capability would
  // then grant less than it says.
  for (const char* id : {"no-such", "dialog:allow-open", "local-media:extra"}) {
    Capability cap{"c", "", {"main"}, true, {}, {id}};
    auto auth = PermissionAuthority::resolve({app}, {cap});
    EXPECT_FALSE(auth.has_value()) << id;
  }
}

}  // namespace
}  // namespace zentu::context
