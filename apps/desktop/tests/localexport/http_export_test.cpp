// POST /api/export through the real HTTP server, with a page stand-in that answers bridge calls.
#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../http/test_support.h"
#include "test_helpers.h"

using namespace zentu::http::test;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;
using zentu::testing_support::read_file;
using zentu::testing_support::TempDir;
namespace fs = std::filesystem;

namespace {


}  // namespace

TEST(ExportHttpRoute, PageExportIsSavedToOutput) {
  TestServer server;
  TempDir dir;
  FakePage page(server.state().bridge_queue, [](const auto& call) {
    return call.method == "exportProject" ? json{{"success", true}, {"bufferBase64", "aGVsbG8="}} : json(nullptr);
  });
  const auto out = dir.path() / "exports" / "page.mp4";
  auto r = server.post_json("/api/export", json{{"output", out.string()}, {"fps", 30}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(read_file(out), "hello");
  auto body = r.json();
  EXPECT_EQ(body["saved"], true);
  EXPECT_EQ(body["file"], out.string());
  auto sent = page.last();
  EXPECT_EQ(sent.method, "exportProject");
  EXPECT_EQ(sent.args.dump(), R"({"download":false,"options":{"format":"mp4","fps":30.0,"includeAudio":true,"quality":"high"}})");
}

TEST(ExportHttpRoute, ReducedModeExportsLocally) {
  TestServer server;
  TempDir dir;
  const auto cover = dir.path() / "cover.png";
  std::string gen = "ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x64 -frames:v 1 '" + cover.string() + "'";
  ASSERT_EQ(std::system(gen.c_str()), 0);
  json snapshot = {{"project", {{"canvasSize", {{"width", 64}, {"height", 64}}}}},
                   {"media", json::array({{{"id", "c"}, {"path", cover.string()}}})},
                   {"timeline", {{"main", json::array({{{"mediaId", "c"}, {"durationSeconds", 0.4}}})}}}};
  FakePage page(server.state().bridge_queue, [&](const auto& call) -> json {
    if (call.method == "exportProject")
      return {{"error", true},
              {"message", "exportProject requires the full frontend bridge; fallback_indexeddb cannot render video"}};
    return snapshot;
  });
  const auto out = dir.path() / "local.mp4";
  auto r = server.post_json("/api/export", json{{"output", out.string()}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  auto body = r.json();
  EXPECT_EQ(body["exportMode"], "fallback_local_ffmpeg");
  EXPECT_EQ(body["file"], out.string());
  EXPECT_EQ(body["saved"], true);
  EXPECT_EQ(body["bridgeExportFallbackReason"]["method"], "exportProject");
  EXPECT_THAT(body["bridgeExportFallbackReason"]["error"].get<std::string>(), HasSubstr("fallback_indexeddb"));
  EXPECT_GT(fs::file_size(out), 0u);
  fs::remove_all(fs::path(body["stagedFile"].get<std::string>()).parent_path());
  EXPECT_EQ(page.taken().back().method, "getProjectSnapshot");
}

TEST(ExportHttpRoute, BodiesThatDoNotFitTheRequest) {
  TestServer server;
  auto r = server.post_json("/api/export", R"({"timeoutMs":-5})");
  EXPECT_EQ(r.status, 422);
  EXPECT_THAT(r.body, StartsWith("Failed to deserialize the JSON body into the target type: timeoutMs: "));
  r = server.post_json("/api/export", R"(["mp4",null,30])");
  EXPECT_EQ(r.status, 422);
  EXPECT_THAT(r.body, HasSubstr("invalid length 3, expected struct ProjectExportRequest with 8 elements"));
  r = server.post_json("/api/export", R"({"format":"mp4","format":"webm"})");
  EXPECT_EQ(r.status, 422);
  EXPECT_THAT(r.body, HasSubstr("duplicate field `format`"));
  r = server.post_json("/api/export", "[1,2,3,4,5,6,7,8,9]");
  EXPECT_EQ(r.status, 400);
  EXPECT_THAT(r.body, StartsWith("Failed to parse the request body as JSON: trailing characters"));
}
