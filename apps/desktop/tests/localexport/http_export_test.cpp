// POST /api/export through the real HTTP server, with a page stand-in that answers bridge calls.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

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

// The lambda given to FakePage plays the page. It answers exportProject with the video as base64,
// and the route has to decode that and write the bytes to the requested path.
TEST(ExportHttpRoute, PageExportIsSavedToOutput) {
  TestServer server;
  TempDir dir;
  // "aGVsbG8=" is base64 for "hello", the exact content the saved file is compared with below.
  FakePage page(server.state().bridge_queue, [](const auto& call) {
    return call.method == "exportProject" ? json{{"success", true}, {"bufferBase64", "aGVsbG8="}} : json(nullptr);
  });
  // Nothing here creates the "exports" folder, so the export succeeds only if the server makes
  // missing parent folders.
  const auto out = dir.path() / "exports" / "page.mp4";
  auto r = server.post_json("/api/export", json{{"output", out.string()}, {"fps", 30}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(read_file(out), "hello");
  auto body = r.json();
  EXPECT_EQ(body["saved"], true);
  EXPECT_EQ(body["file"], out.string());
  auto sent = page.last();
  EXPECT_EQ(sent.method, "exportProject");
  // json dumps object keys in sorted order, so the arguments can be compared as one string. The
  // request gave only output and fps: format, includeAudio and quality show their defaults, and
  // the integer 30 arrives as 30.0.
  EXPECT_EQ(sent.args.dump(), R"({"download":false,"options":{"format":"mp4","fps":30.0,"includeAudio":true,"quality":"high"}})");
}

// The page refuses to render but still hands out its project, so the server has to build the video
// with ffmpeg from the snapshot. The test therefore needs ffmpeg on the PATH.
TEST(ExportHttpRoute, ReducedModeExportsLocally) {
  TestServer server;
  TempDir dir;
  const auto cover = dir.path() / "cover.png";
  std::string gen = "ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x64 -frames:v 1 '" + cover.string() + "'";
  // Makes a real one-frame PNG, because the local export decodes this file. If ffmpeg cannot run,
  // the test stops here and not at a less clear failure later.
  ASSERT_EQ(std::system(gen.c_str()), 0);
  json snapshot = {{"project", {{"canvasSize", {{"width", 64}, {"height", 64}}}}},
                   {"media", json::array({{{"id", "c"}, {"path", cover.string()}}})},
                   {"timeline", {{"main", json::array({{{"mediaId", "c"}, {"durationSeconds", 0.4}}})}}}};
  // The return type is spelled out because one branch returns a braced list and the other a json
  // object. The snapshot is captured by reference and declared before the page, so it outlives it.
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
  // The answer is a success, yet it still reports which bridge call failed and why, so a caller
  // can tell that the reduced export was used.
  EXPECT_EQ(body["bridgeExportFallbackReason"]["method"], "exportProject");
  EXPECT_THAT(body["bridgeExportFallbackReason"]["error"].get<std::string>(), HasSubstr("fallback_indexeddb"));
  EXPECT_GT(fs::file_size(out), 0u);
  EXPECT_EQ(body["stagedFile"], nullptr);  // its staging folder is gone
  // The snapshot request comes last: the page's own export is tried first, and the project is
  // fetched only after that was refused.
  EXPECT_EQ(page.taken().back().method, "getProjectSnapshot");
}

// No page runs in this test, so each reply must come from checking the body alone. Valid JSON of
// the wrong shape gives 422, and text rejected while parsing gives 400.
TEST(ExportHttpRoute, BodiesThatDoNotFitTheRequest) {
  TestServer server;
  auto r = server.post_json("/api/export", R"({"timeoutMs":-5})");
  EXPECT_EQ(r.status, 422);
  EXPECT_THAT(r.body, StartsWith("Failed to deserialize the JSON body into the target type: timeoutMs: "));
  // An array is read as the request's fields by position, so three values fall short of the 8
  // fields.
  r = server.post_json("/api/export", R"(["mp4",null,30])");
  EXPECT_EQ(r.status, 422);
  EXPECT_THAT(r.body, HasSubstr("invalid length 3, expected struct ProjectExportRequest with 8 elements"));
  r = server.post_json("/api/export", R"({"format":"mp4","format":"webm"})");
  EXPECT_EQ(r.status, 422);
  EXPECT_THAT(r.body, HasSubstr("duplicate field `format`"));
  // One element more than the 8 fields is reported as a parse error with 400, unlike the short
  // array above with its 422.
  r = server.post_json("/api/export", "[1,2,3,4,5,6,7,8,9]");
  EXPECT_EQ(r.status, 400);
  EXPECT_THAT(r.body, StartsWith("Failed to parse the request body as JSON: trailing characters"));
}

// A client that hangs up while the page exports: the export call is cancelled in the queue and
// the page is told to stop it, so the page is free for the next call.
TEST(ExportHttpRoute, AClientThatHangsUpStopsTheExportInThePage) {
  TestServer server;
  auto& app = server.app();
  // Looks for the cancel event that names exportProject. Both the page's handler and the test body
  // poll it.
  auto told = [&app] {
    for (const auto& [event, payload] : app.events())
      if (event == "zentu-mcp-cancel" && payload["method"] == "exportProject") return true;
    return false;
  };
  // The page's export runs until the page hears that nobody waits for it.
  FakePage page(server.state().bridge_queue, [&](const auto& call) {
    if (call.method != "exportProject") return json{{"ok", true}};
    // Gives up after 500 waits of 10 ms, about 5 s, so a lost cancel cannot hang the test. That is
    // longer than the 3 s wait below, which therefore fails first.
    for (int i = 0; i < 500 && !told(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return json{{"success", false}, {"cancelled", true}, {"error", "Export cancelled"}};
  });
  {
    // A raw socket is used so that the connection can be dropped without reading a reply. Its
    // destructor closes it at the end of this block.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
    const std::string body = "{}";
    // Content-Length is written by hand and must stay equal to the size of the body, 2 for "{}".
    const std::string request = "POST /api/export HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n" + body;
    boost::asio::write(socket, boost::asio::buffer(request));
    // Leaves time for the request to reach the page. A hang-up before the export is under way
    // would test a different case.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }  // hung up
  const auto start = std::chrono::steady_clock::now();
  while (!told() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(told());
  // The page is free again: the next call is answered at once.
  EXPECT_EQ(server.get("/api/health").status, 200);
  // The handler answers this call only if it has left its export loop.
  auto next = server.post_json("/api/bridge", R"({"method":"getProjectSnapshot"})");
  EXPECT_EQ(next.status, 200) << next.body;
  // Exactly one cancelled call: the export counts, the calls after it do not.
  EXPECT_EQ(zentu::bridge::bridge_status_snapshot(server.state().bridge_queue).cancelled_count, 1u);
}
