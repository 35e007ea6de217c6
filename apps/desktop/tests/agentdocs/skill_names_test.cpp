// The shipped skill files name only what this build has: every HTTP route they give exists in the
// route table, and every MCP tool they name is in the tool catalogue.
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agentdocs/skills.h"
#include "http/routes.h"
#include "mcp/catalogue.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zentu::testing_support::read_file;

const fs::path kResourceDir = ZENTU_TEST_RESOURCE_DIR;

// Snake-case words the skill files explain as values of results (statuses, next actions, issue and
// diagnosis codes). Any other snake-case word they give is a tool name.
const std::set<std::string> kResultValues = {
    "fallback_indexeddb_ready", "review_export_frames", "fix_export", "request_human_final_review",
    "missing_audio", "warm_asset_index", "prewarm_preview_proxy", "render_preview", "add_or_select_media",
    "frontend_polling_engine_stale", "frontend_bridge_runtime_failed", "frontend_waiting_for_tauri_core",
    "frontend_ensuring_agent_project", "frontend_bridge_ready_promise_pending", "frontend_not_polling",
    "calls_queued_waiting_for_frontend_poll", "frontend_took_call_but_did_not_resolve",
    "late_results_after_caller_timeout", "bridge_timeout_unknown",
};

std::set<std::string> catalogue_tools() {
  std::set<std::string> names;
  for (const auto& tool : zentu::mcp::tool_definitions()) names.insert(tool["name"].get<std::string>());
  return names;
}

struct Named {
  std::vector<std::pair<std::string, std::string>> routes;  // method ("" for any), path
  std::set<std::string> words;                              // snake-case words
};

// "GET /api/x" and "POST /api/x" with their method, a path alone with none; snake-case words that
// `quoted` marks (backquotes in Markdown) or, with no mark, every such word.
void collect(const std::string& text, const std::string& quote, Named& named) {
  static const std::regex route(R"((?:(GET|POST) )?(/api/[A-Za-z0-9_./{}-]*[A-Za-z0-9_}]))");
  for (std::sregex_iterator it(text.begin(), text.end(), route), end; it != end; ++it)
    named.routes.emplace_back((*it)[1].str(), (*it)[2].str());
  const std::regex word(quote + R"(([a-z][a-z0-9]*(?:_[a-z0-9]+)+))" + quote);
  for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) named.words.insert((*it)[1].str());
}

void collect_json(const json& value, Named& named) {
  if (value.is_string()) collect(value.get<std::string>(), R"(\b)", named);
  if (value.is_structured())
    for (const auto& item : value) collect_json(item, named);
}

TEST(SkillFiles, NameOnlyRoutesAndToolsThisBuildHas) {
  zentu::http::Router router;
  zentu::http::register_routes(router, zentu::http::AppState{});
  const auto tools = catalogue_tools();
  ASSERT_EQ(tools.size(), 43u);

  std::size_t routes_seen = 0, tools_seen = 0;
  for (const auto& skill : zentu::agentdocs::BUNDLED_SKILLS) {
    const std::string text = read_file(kResourceDir / skill.resource_path);
    Named named;
    if (std::string(skill.file_name).ends_with(".json")) collect_json(json::parse(text), named);
    else collect(text, "`", named);

    for (const auto& [method, path] : named.routes) {
      const bool found = method.empty() ? router.has_route("GET", path) || router.has_route("POST", path)
                                        : router.has_route(method, path);
      EXPECT_TRUE(found) << skill.file_name << " names " << method << " " << path;
      ++routes_seen;
    }
    for (const auto& word : named.words) {
      if (kResultValues.contains(word)) continue;
      EXPECT_TRUE(tools.contains(word)) << skill.file_name << " names the tool " << word << ", which the catalogue lacks";
      ++tools_seen;
    }
  }
  // The check reads what the files hold: routes and tools are found in them.
  EXPECT_GT(routes_seen, 20u);
  EXPECT_GT(tools_seen, 10u);
}

TEST(SkillFiles, TheCheckCatchesANameThisBuildLacks) {
  Named named;
  collect("用 `quorlen_readiness` 或 `POST /api/quorlen/readiness`；`export_validate`", "`", named);
  EXPECT_EQ(named.words, (std::set<std::string>{"quorlen_readiness", "export_validate"}));
  ASSERT_EQ(named.routes.size(), 1u);
  EXPECT_EQ(named.routes[0], std::make_pair(std::string("POST"), std::string("/api/quorlen/readiness")));
  zentu::http::Router router;
  zentu::http::register_routes(router, zentu::http::AppState{});
  EXPECT_FALSE(router.has_route("POST", "/api/quorlen/readiness"));
  EXPECT_FALSE(router.has_route("GET", "/api/export/validate"));
  EXPECT_TRUE(router.has_route("POST", "/api/export/validate"));
  EXPECT_TRUE(router.has_route("GET", "/api/skills/download/zentu-auto-cover.md"));
  EXPECT_FALSE(catalogue_tools().contains("quorlen_readiness"));
}

}  // namespace
