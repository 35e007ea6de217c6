#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "agentdocs/capabilities.h"
#include "agentdocs/skills.h"

using namespace zentu::agentdocs;
using nlohmann::json;

TEST(Capabilities, WholeDocumentMatchesTheGolden) {
  auto golden = json::parse(std::ifstream(ZENTU_TEST_GOLDEN_DIR "/capabilities.golden.json"));
  auto doc = capabilities_payload({4891, 4890});
  EXPECT_EQ(doc, golden);
  // Written compactly: members in name order at every depth, 0.35 as a fraction, integers without one.
  EXPECT_EQ(doc.dump(), golden.dump());
  EXPECT_EQ(doc.dump().rfind(R"({"agentTools":)", 0), 0u);
  EXPECT_NE(doc.dump().find(R"("defaultDurationSeconds":0.35,)"), std::string::npos);
  EXPECT_NE(doc.dump().find(R"("defaultVolumeDb":-18,)"), std::string::npos);
  EXPECT_EQ(doc["methods"].size(), 37u);
  EXPECT_EQ(doc["features"].size(), 17u);
  EXPECT_EQ(doc["agentTools"]["bundledSkills"]["files"], bundled_skill_files());
  // Names only what this build ships: no command-line program, no separate Node MCP client.
  const std::string text = doc.dump();
  for (const char* absent : {"zentu export", "zentu project", "zentu quorlen", "zentu local", "zentu ai ", "@zentu/mcp",
                             "\"quorlen_readiness\"", "\"local_essence_cut\""})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST(Capabilities, AdvertisesThePortsInUse) {
  auto doc = capabilities_payload({5000, 40123});
  EXPECT_EQ(doc["http"]["baseUrl"], "http://127.0.0.1:5000");
  EXPECT_EQ(doc["mcp"]["websocketUrl"], "ws://127.0.0.1:40123/mcp");

  // Without the bound port at hand, the port the server takes from its variable.
  ::setenv("ZENTU_HTTP_PORT", "abc", 1);
  ::setenv("ZENTU_MCP_PORT", "+0042", 1);
  auto ports = configured_ports();
  EXPECT_EQ(ports.http, 4891);
  EXPECT_EQ(ports.mcp, 42);
  ::unsetenv("ZENTU_HTTP_PORT");
  ::unsetenv("ZENTU_MCP_PORT");
  EXPECT_EQ(configured_ports().mcp, 4890);

  EXPECT_EQ(ports_in_use().http, 4891);
  record_bound_http_port(38211);
  record_bound_mcp_port(38212);
  EXPECT_EQ(ports_in_use().http, 38211);
  EXPECT_EQ(capabilities_payload(ports_in_use())["mcp"]["websocketUrl"], "ws://127.0.0.1:38212/mcp");
}
