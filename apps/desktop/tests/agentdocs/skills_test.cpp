/*
 * Tests the bundled skill files: their listing, their download with exact headers and bodies, the
 * error answers and the coroutine form of the download. The real resource folder serves the
 * success cases, while a made-up path, an error value and a temporary folder bring about the
 * others. Several checks compare raw JSON text, so member order and unescaped UTF-8 are part of
 * what they fix.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "agentdocs/skills.h"
#include "test_helpers.h"

using namespace zentu::agentdocs;
using nlohmann::json;
using testing::StartsWith;
using zentu::testing_support::read_file;
namespace fs = std::filesystem;

namespace {

const fs::path kResources = ZENTU_TEST_RESOURCE_DIR;


// Stands in for the desktop app; setting `fail` makes the folder lookup throw, as the listing test
// needs.
struct FakeApp : zentu::AppHandle {
  fs::path dir;
  bool fail = false;
  bool emit(const std::string&, const json&) override { return true; }
  fs::path resource_dir() const override {
    if (fail) throw std::runtime_error("no bundle");
    return dir;
  }
  std::string version() const override { return "0.2.0"; }
};

}  // namespace

TEST(Skills, ListingHasTheFourEntriesWhateverTheFolderHolds) {
  auto listing = bundled_skills_listing(fs::path("/nowhere"));
  // Members are written in name order, so `files` must open the document and `contentType` its
  // first entry.
  EXPECT_EQ(listing.dump().substr(0, 200).find(R"({"files":[{"contentType":"text/markdown; charset=utf-8",)"), 0u);
  EXPECT_EQ(listing["ok"], true);
  EXPECT_EQ(listing["service"], "zentu");
  EXPECT_EQ(listing["source"], "desktop_bundle");
  EXPECT_EQ(listing["resourceDir"], "/nowhere");
  ASSERT_EQ(listing["files"].size(), 4u);
  EXPECT_EQ(listing["files"][1].dump(),
            R"({"contentType":"application/json; charset=utf-8","description":"可由 zentu skill validate 校验的纪实口播剪辑模板。","download":"/api/skills/download/morvi-douyin-documentary.skill.json","fileName":"morvi-douyin-documentary.skill.json","title":"墨维抖音纪实口播 JSON Skill"})");

  FakeApp app;
  app.fail = true;
  // The exception from `resource_dir` must not escape: the listing is still built, with a null
  // folder.
  EXPECT_EQ(bundled_skills_listing(app_resource_dir(&app))["resourceDir"], nullptr);
  EXPECT_FALSE(app_resource_dir(nullptr));
}

TEST(Skills, ShippedFilesAreInstalledAndServed) {
  for (const auto& skill : BUNDLED_SKILLS) {
    auto r = bundled_skill_download(skill.file_name, kResources);
    ASSERT_EQ(r.status, 200u) << r.body;
    // Comparing the whole vector fixes the order of the headers and rules out extra ones.
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"Content-Type", std::string(skill.content_type)},
                             {"Content-Disposition", "attachment; filename=\"" + std::string(skill.file_name) + "\""},
                             {"Cache-Control", "private, no-store"}}));
    EXPECT_EQ(r.body, read_file(kResources / skill.resource_path));
    // Both sides of the comparison above read the same file, so an empty one would pass it; the
    // size check catches that.
    EXPECT_GT(r.body.size(), 200u);
  }
  // The JSON template is valid JSON.
  auto tmpl = bundled_skill_download("morvi-douyin-documentary.skill.json", kResources);
  EXPECT_TRUE(json::accept(tmpl.body));
}

TEST(Skills, DownloadErrors) {
  // Names must match exactly: changed case, added spaces and the empty name are refused. The
  // relative path would reach a shipped file if it were simply joined to the skills folder.
  for (const char* name : {"Zentu-auto-cover.md", " zentu-auto-cover.md", "zentu-auto-cover.md ", "../skills/zentu-auto-cover.md", ""}) {
    auto r = bundled_skill_download(name, kResources);
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, json({{"error", "Skill not found"}, {"fileName", name}}).dump());
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
  }

  // The name is a known one, so the answer comes from the missing folder and not from the name
  // lookup.
  auto no_dir = bundled_skill_download("zentu-auto-cover.md", std::unexpected(std::string("no bundle")));
  EXPECT_EQ(no_dir.status, 500u);
  EXPECT_EQ(no_dir.body, R"({"error":"无法定位安装包资源目录：no bundle"})");

  auto empty = fs::temp_directory_path() / "zentu-skills-empty";
  // On Linux a folder can be opened for reading and fails only at the read, which makes this a
  // different failure from the absent file in the same loop.
  fs::create_directories(empty / "skills" / "zentu-ai-quorlen.md");  // a folder in the file's place
  for (const char* name : {"zentu-auto-cover.md", "zentu-ai-quorlen.md"}) {
    auto r = bundled_skill_download(name, empty);
    EXPECT_EQ(r.status, 500u);
    auto body = json::parse(r.body);
    EXPECT_THAT(body["error"].get<std::string>(), StartsWith("读取内置 Skill 失败："));
    EXPECT_EQ(body["fileName"], name);
    EXPECT_EQ(body["resourcePath"], (empty / "skills" / name).string());
    EXPECT_EQ(r.body.find(R"({"error":)"), 0u);
  }
  fs::remove_all(empty);
}

TEST(Skills, AsyncDownloadReadsOnTheBlockingPool) {
  boost::asio::io_context ctx;
  std::optional<SkillResponse> got;
  boost::asio::co_spawn(ctx, bundled_skill_download_async("zentu-auto-cover.md", kResources),
                        [&](std::exception_ptr, SkillResponse r) { got = std::move(r); });
  // Returns once the coroutine has finished and its handler has run, so `got` can be read
  // afterwards without a lock.
  ctx.run();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200u);
  EXPECT_EQ(got->body, read_file(kResources / "skills" / "zentu-auto-cover.md"));
}
