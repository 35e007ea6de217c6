/*
 * Packs a handful of brotli-compressed files in memory and checks how request paths are turned
 * into content. The fixture fills its storage first and builds the assets last; the tests then ask
 * for paths and compare the decompressed bytes. Exact lookup through get is held apart from serve,
 * which drops the query, tries page names and ends at the landing page. An entry that does not
 * decompress counts as a miss on both ways. Content types are checked separately, from the path
 * alone.
 */
#include "context/embedded_assets.h"

#include <gtest/gtest.h>

#include "brotli_text.h"

#include <deque>
#include <string>
#include <vector>

namespace zentu::context {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A small export: the landing page, two route folders, a page file, a chunk, and two entries whose
// bytes are not valid brotli (one of them shadowed by a good ".html" sibling).
class EmbeddedAssetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    add("/index.html", "landing");
    add("/projects/index.html", "projects");
    add("/editor/index.html", "editor");
    add("/about.html", "about");
    add("/_next/static/chunks/app.js", "chunk");
    add("/docs.html", "docs page");
    // These bytes skip compress, so a request for /docs has to get past the entry of that exact
    // name before /docs.html can answer.
    add_raw("/docs", {0x1b, 0xff, 0x00, 0x12, 0x34});
    auto truncated = compress(std::string(4096, 'x') + "tail");
    // Keeping only the first half of a valid stream makes decoding start normally and run out of
    // input before the end.
    truncated.resize(truncated.size() / 2);
    add_raw("/truncated.js", truncated);
    assets = EmbeddedAssets(files);
  }
  void add(const std::string& path, const std::string& body) { add_raw(path, compress(body)); }
  void add_raw(const std::string& path, std::vector<std::uint8_t> bytes) {
    paths.push_back(path);
    blobs.push_back(std::move(bytes));
    files.push_back(EmbeddedFile{paths.back(), blobs.back()});
  }
  // A deque keeps references to its elements valid across push_back, so an entry may refer to its
  // path and blob while later ones are added; a growing vector could move them. The assets are
  // declared last and so destroyed first, before this storage.
  std::deque<std::string> paths;
  std::deque<std::vector<std::uint8_t>> blobs;
  std::vector<EmbeddedFile> files;
  EmbeddedAssets assets;
};

TEST_F(EmbeddedAssetsTest, LookupOrderAndFallback) {
  struct Case {
    const char* request;
    const char* served;
    const char* body;
  };
  const Case cases[] = {
      {"/projects/", "/projects/index.html", "projects"},
      {"/projects", "/projects/index.html", "projects"},
      {"/editor/?project_id=p1", "/editor/index.html", "editor"},
      {"/editor/index.html#top", "/editor/index.html", "editor"},
      {"/about", "/about.html", "about"},
      {"/_next/static/chunks/app.js?v=3", "/_next/static/chunks/app.js", "chunk"},
      {"/", "/index.html", "landing"},
      {"", "/index.html", "landing"},
      {"/no/such/page/", "/index.html", "landing"},
      {"/docs", "/docs.html", "docs page"},           // corrupt entry counts as absent
      {"/truncated.js", "/index.html", "landing"},    // truncated stream too
      {"/%70rojects/", "/projects/index.html", "projects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = assets.serve(c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(text_of(served->bytes), c.body);
  }
}

// A page under /api would look like a successful reply, so these requests get nothing instead of
// the landing page. The check sees the decoded path (%61 is "a") and ignores repeated slashes, yet
// matches a whole segment: /apix/ still falls back to the page.
TEST_F(EmbeddedAssetsTest, ServerRoutesUnderApiAreNeverAnsweredWithThePage) {
  for (const char* request : {"/api/ai-editing/local-media?path=%2Fm%2Fa.mp4", "/api", "/api/", "//api//health", "/%61pi/x"}) {
    SCOPED_TRACE(request);
    EXPECT_FALSE(assets.serve(request).has_value());
  }
  EXPECT_EQ(assets.serve("/apix/")->path, "/index.html");
}

TEST_F(EmbeddedAssetsTest, GetIsExactAndDecompressesEachTime) {
  EXPECT_EQ(text_of(*assets.get("/about.html")), "about");
  EXPECT_EQ(text_of(*assets.get("/about.html")), "about");
  EXPECT_FALSE(assets.get("/about").has_value());
  EXPECT_FALSE(assets.get("/docs").has_value());
  EXPECT_FALSE(assets.get("/truncated.js").has_value());
  auto all = assets.paths();
  // Six good entries and the two undecodable ones: the listing goes by name and does not depend on
  // whether an entry decodes.
  EXPECT_EQ(all.size(), 8u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

// The last fallback is itself an entry, so without /index.html a miss has nothing to end at.
TEST(EmbeddedAssets, WithoutRootPageAMissIsNotFound) {
  auto bytes = compress("x");
  std::vector<EmbeddedFile> files{{"/a.js", bytes}};
  EmbeddedAssets assets(files);
  EXPECT_TRUE(assets.serve("/a.js").has_value());
  EXPECT_FALSE(assets.serve("/projects/").has_value());
}

// The text after the last dot decides, in either letter case: /a.js.map counts as map, not js. A
// name without a dot, or with just a leading one, has no extension and gets the generic binary
// type.
TEST(ContentType, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/_next/static/chunks/a.js", "text/javascript"},
      {"/_next/static/chunks/a.css", "text/css"},
      {"/_next/static/chunks/m.wasm", "application/wasm"},
      {"/flags/cn.svg", "image/svg+xml"},
      {"/fonts/font-chunk-0.avif", "image/avif"},
      {"/icons/x.PNG", "image/png"},
      {"/_next/static/media/f.woff2", "font/woff2"},
      {"/manifest.json", "application/json"},
      {"/a.js.map", "application/json"},
      {"/projects/index.txt", "text/plain"},
      {"/_headers", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/favicon.ico", "image/x-icon"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace zentu::context
