// The bridge method table: well formed, and the limits it derives agree with each other.
#include <algorithm>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge_protocol.h"

namespace zentu::bridge {
namespace {

TEST(BridgeProtocol, TableListsTheCapabilitiesMethodsOnce) {
  const auto names = bridge_method_names();
  ASSERT_EQ(names.size(), 37u);
  EXPECT_EQ(names.front(), "getCapabilities");
  EXPECT_EQ(names.back(), "localMedia.desktopInfo");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  // The table the engine receives is the same text the native side parsed.
  EXPECT_EQ(nlohmann::json::parse(bridge_methods_json())["methods"].size(), names.size());
}

TEST(BridgeProtocol, EngineNeverGivesUpBeforeANativeCaller) {
  for (const auto& entry : bridge_methods()) {
    const std::uint64_t longest = std::max(entry.native_wait_seconds, entry.route_wait_seconds.value_or(0));
    EXPECT_GE(entry.call_ms, longest * 1000) << entry.name;
    EXPECT_GT(entry.ready_ms, 0u) << entry.name;
  }
}

TEST(BridgeProtocol, RowsCarryTheirShapeAndWaits) {
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
    std::uint64_t native;
    std::optional<std::uint64_t> route;
    std::uint64_t ready_ms;
  };
  const Case cases[] = {
      {"getCapabilities", "none", "engine", 30, std::nullopt, 12000},
      {"listProjects", "none", "result", 10, 10, 7000},
      {"importMedia", "object", "result", 120, 120, 12000},
      {"applyTransitions", "object", "result", 30, 120, 12000},
      {"player.seek", "seconds", "ok", 30, 120, 12000},
      {"localMedia.readFile", "path", "result", 30, std::nullopt, 12000},
      {"exportProject", "object", "result", 300, 300, 12000},
      // Uploading and cloud advice run as long as the page lets them (120 s): their callers wait as long.
      {"uploadMediaToMorviCloud", "object", "result", 120, std::nullopt, 12000},
      {"requestCloudVideoAdvice", "object", "result", 120, std::nullopt, 12000},
  };
  for (const auto& c : cases) {
    const BridgeMethod* entry = find_bridge_method(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->args, c.args) << c.name;
    EXPECT_EQ(entry->answer, c.answer) << c.name;
    EXPECT_EQ(bridge_native_wait_seconds(c.name), c.native) << c.name;
    EXPECT_EQ(entry->route_wait_seconds, c.route) << c.name;
    EXPECT_EQ(entry->ready_ms, c.ready_ms) << c.name;
  }
  EXPECT_EQ(find_bridge_method("importmedia"), nullptr);
  EXPECT_EQ(bridge_native_wait_seconds("someFutureMethod"), 30u);
  EXPECT_THROW(bridge_route_wait_seconds("getCapabilities"), std::logic_error);
}

}  // namespace
}  // namespace zentu::bridge
