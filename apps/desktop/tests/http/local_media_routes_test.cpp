// The local-media routes on the shared allow-list.
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace zentu::http::test {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using nlohmann::json;

// Each test runs on a new fixture object, so it starts with its own server and an empty
// allow-list, and a folder tree is built for it on disk. Tests that list or read must call
// authorize() first.
class HttpLocalMediaRoutes : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep tests running at the same time apart; the removal below clears
    // what an earlier run may have left under the same name.
    dir = fs::temp_directory_path() / ("zentu-http-media-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "media" / "sub");
    // The read test depends on these exact ten bytes, for both the size and the base64 text.
    write(dir / "media" / "clip.mp4", "0123456789");
    write(dir / "media" / "sub" / "song.mp3", "abc");
    write(dir / "media" / "empty.png", "");
    write(dir / "outside.mp4", "x");
    // canonical() throws on a path that does not exist, so this follows the creation of the
    // folders. Resolving links here lets tests compare root with the paths the server answers.
    root = fs::canonical(dir / "media").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before a request can read it.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  HttpResponse post(const char* path, const json& body) { return server.post_json(path, body.dump()); }
  // ASSERT_EQ needs a function returning void; a failure ends this helper, not the test that
  // called it.
  void authorize() { ASSERT_EQ(post("/api/local-media/authorize", {{"path", root}}).status, 200); }

  TestServer server;
  fs::path dir;
  std::string root;
};

TEST_F(HttpLocalMediaRoutes, AvailableAndRootsBeforeAnything) {
  auto available = server.get("/api/local-media/available");
  EXPECT_EQ(available.status, 200);
  EXPECT_EQ(available.body, "true");
  auto roots = server.get("/api/local-media/roots");
  EXPECT_EQ(roots.status, 200);
  EXPECT_EQ(roots.body, "[]");
}

TEST_F(HttpLocalMediaRoutes, AuthorizeAnswersTheCanonicalFolderOnce) {
  // A missing path, a number, a body that is an array and an empty string all get the same answer.
  for (const char* body : {"{}", R"({"path":5})", R"(["/tmp"])", R"({"path":""})"}) {
    auto r = server.post_json("/api/local-media/authorize", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, R"({"error":"Path does not exist."})") << body;
  }
  auto relative = post("/api/local-media/authorize", {{"path", "media"}});
  EXPECT_EQ(relative.status, 400);
  EXPECT_EQ(relative.json()["error"], "Path must be absolute: media");
  auto file = post("/api/local-media/authorize", {{"path", (dir / "outside.mp4").string()}});
  EXPECT_EQ(file.status, 400);
  EXPECT_EQ(file.json()["error"], "Path is not a directory.");

  fs::create_directory_symlink(dir / "media", dir / "link");
  // The path goes through the link into sub and back up, which resolves to media, so the answer
  // must be root and not the spelling sent.
  auto via_link = post("/api/local-media/authorize", {{"path", (dir / "link" / "sub" / "..").string()}});
  EXPECT_EQ(via_link.status, 200);
  EXPECT_EQ(via_link.json(), (json{{"path", root}}));
  // Root was already added through the link; authorizing it again succeeds but must leave one
  // entry.
  EXPECT_EQ(post("/api/local-media/authorize", {{"path", root}}).status, 200);
  EXPECT_EQ(server.get("/api/local-media/roots").json(), json::array({{{"path", root}}}));
  // The same allow-list the rest of the app uses.
  auto shared = media::get_authorized_media_roots_inner(*server.state().media_roots);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->size(), 1u);
}

TEST_F(HttpLocalMediaRoutes, ListReadsItsLimitsWithCapsAndDefaults) {
  authorize();
  // Each case gives the fields sent and the limits expected back. 100 and 50000 are cut to 16 and
  // 20000. Negative, fractional, exponent and string values fall back to 6 and 2000, as does
  // 18446744073709551616, one more than 64 bits hold. Zero is a valid limit and stays 0.
  struct Case {
    json body_extra;
    std::uint64_t depth, entries;
  } cases[] = {{json::object(), 6, 2000},
               {{{"maxDepth", 100}, {"maxEntries", 50000}}, 16, 20000},
               {{{"maxDepth", -1}, {"maxEntries", 2.5}}, 6, 2000},
               {{{"maxDepth", 1e3}, {"maxEntries", "3"}}, 6, 2000},
               {{{"maxDepth", json::parse("6.0")}, {"maxEntries", json::parse("18446744073709551616")}}, 6, 2000},
               {{{"maxDepth", 3}, {"maxEntries", 0}}, 3, 0}};
  for (const auto& c : cases) {
    json body = c.body_extra;
    body["path"] = root;
    auto r = post("/api/local-media/list", body);
    ASSERT_EQ(r.status, 200) << body.dump();
    auto listing = r.json();
    EXPECT_EQ(listing["scan"]["maxDepth"], c.depth) << body.dump();
    EXPECT_EQ(listing["scan"]["maxEntries"], c.entries) << body.dump();
    EXPECT_EQ(listing["root"], root);
  }
  auto full = post("/api/local-media/list", {{"path", root}});
  EXPECT_EQ(full.json()["entries"].size(), 3u);
  EXPECT_THAT(full.body, StartsWith(R"({"entries":[)"));  // members sorted: entries, root, scan

  // dir is the parent of the authorized folder: permission reaches down from root, not up.
  auto outside = post("/api/local-media/list", {{"path", dir.string()}});
  EXPECT_EQ(outside.status, 400);
  EXPECT_EQ(outside.json()["error"], "Path is outside the authorized media folders.");
  auto not_dir = post("/api/local-media/list", {{"path", root + "/clip.mp4"}});
  EXPECT_EQ(not_dir.json()["error"], "Path is not a directory.");
}

TEST_F(HttpLocalMediaRoutes, ReadHonoursTheByteLimit) {
  authorize();
  auto ok = post("/api/local-media/read", {{"path", root + "/clip.mp4"}});
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json(), (json{{"base64", "MDEyMzQ1Njc4OQ=="}, {"mime_type", "video/mp4"}, {"name", "clip.mp4"},
                             {"path", root + "/clip.mp4"}, {"size", 10}}));

  // Zero counts as a real limit, not as a missing one.
  auto zero = post("/api/local-media/read", {{"path", root + "/clip.mp4"}, {"maxBytes", 0}});
  EXPECT_EQ(zero.status, 400);
  EXPECT_EQ(zero.json()["error"],
            "File is too large for base64 read (10 bytes > 0 bytes). Use tauriPath import for large videos.");
  // The limit is inclusive: 0 bytes pass a limit of 0, and below 10 bytes pass a limit of 10.
  EXPECT_EQ(post("/api/local-media/read", {{"path", root + "/empty.png"}, {"maxBytes", 0}}).status, 200);
  EXPECT_EQ(post("/api/local-media/read", {{"path", root + "/clip.mp4"}, {"maxBytes", 10}}).status, 200);
  // A string is ignored; taken as zero, it would refuse these ten bytes.
  EXPECT_EQ(post("/api/local-media/read", {{"path", root + "/clip.mp4"}, {"maxBytes", "0"}}).status, 200);

  // Above the cap the cap applies: a file one byte larger than 25 MiB is refused.
  fs::path big = fs::path(root) / "big.mp4";
  { std::ofstream(big, std::ios::binary); }
  // Resizing needs an existing file, hence the empty one made above, and sets the length without
  // writing 25 MiB from the test.
  fs::resize_file(big, 26214401);
  auto too_big = post("/api/local-media/read", {{"path", big.string()}, {"maxBytes", 99999999999}});
  EXPECT_EQ(too_big.status, 400);
  EXPECT_EQ(too_big.json()["error"],
            "File is too large for base64 read (26214401 bytes > 26214400 bytes). Use tauriPath import for large videos.");

  // sub lies inside root, so the refusal is about its kind, not its place.
  auto folder = post("/api/local-media/read", {{"path", root + "/sub"}});
  EXPECT_EQ(folder.json()["error"], "Path is not a file.");
  auto outside = post("/api/local-media/read", {{"path", (dir / "outside.mp4").string()}});
  EXPECT_EQ(outside.json()["error"], "Path is outside the authorized media folders.");
}

}  // namespace
}  // namespace zentu::http::test
