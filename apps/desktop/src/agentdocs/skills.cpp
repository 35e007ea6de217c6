/*
 * Answers the skill list and download requests from the compiled-in table and the app's resource
 * directory. The directory travels as an expected value, so a failed lookup reaches the answers as
 * data: the listing shows null, a download becomes a 500. The asynchronous download runs the
 * synchronous one on the blocking pool, which gives both the same answers.
 */
#include "agentdocs/skills.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/blocking_pool.h"
#include "common/env.h"
#include "common/file_read.h"

namespace zentu::agentdocs {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Makes any byte string valid UTF-8 so it can go into JSON. Valid input is returned unchanged;
// otherwise each byte that starts no valid character becomes U+FFFD, so "a\xFFb" keeps its a and b
// around one replacement mark.
std::string lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // Reads the character's length from its lead byte: 0xE4 & 0xF0 is 0xE0, so 3 bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gives 0.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len && i + len <= s.size() && is_valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Advances a single byte, so a valid character right after a broken one is still found.
      ++i;
    }
  }
  return out;
}

// The replace handler matters because a requested file name may hold invalid UTF-8, on which dump
// would throw by default.
SkillResponse json_response(unsigned status, const json& body) {
  return {status, {{"Content-Type", "application/json"}}, body.dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace

json bundled_skill_entry(const BundledSkill& s) {
  json e = json::object();
  e["contentType"] = s.content_type;
  e["description"] = s.description;
  e["download"] = "/api/skills/download/" + std::string(s.file_name);
  e["fileName"] = s.file_name;
  e["title"] = s.title;
  return e;
}

json bundled_skill_files() {
  json files = json::array();
  for (const auto& s : BUNDLED_SKILLS) files.push_back(bundled_skill_entry(s));
  return files;
}

// Turns a null handle, an empty path and an exception into error text, so callers have one failure
// form to handle.
std::expected<fs::path, std::string> app_resource_dir(const AppHandle* app) {
  if (app == nullptr) return std::unexpected("desktop shell unavailable");
  try {
    auto dir = app->resource_dir();
    if (dir.empty()) return std::unexpected("resource directory unknown");
    return dir;
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
}

json bundled_skills_listing(const std::expected<fs::path, std::string>& resource_dir) {
  json out = json::object();
  out["ok"] = true;
  out["service"] = "zentu";
  out["source"] = "desktop_bundle";
  out["resourceDir"] = resource_dir ? json(lossy(resource_dir->native())) : json(nullptr);
  out["files"] = bundled_skill_files();
  return out;
}

// The requested name is only compared with the table; the path is built from the matching row's
// resource_path. A name like "../x" therefore ends as a 404 without touching the disk.
SkillResponse bundled_skill_download(std::string_view file_name, const std::expected<fs::path, std::string>& resource_dir) {
  const BundledSkill* skill = nullptr;
  for (const auto& s : BUNDLED_SKILLS)
    if (s.file_name == file_name) skill = &s;
  if (!skill) {
    json body = json::object();
    body["error"] = "Skill not found";
    body["fileName"] = std::string(file_name);
    return json_response(404, body);
  }
  // Comes after the lookup, so an unknown name stays a 404 even when the directory is missing.
  if (!resource_dir) {
    json body = json::object();
    body["error"] = "无法定位安装包资源目录：" + resource_dir.error();
    return json_response(500, body);
  }
  const fs::path path = *resource_dir / fs::path(std::string(skill->resource_path));
  auto bytes = read_whole_file(path);
  if (!bytes) {
    json body = json::object();
    body["error"] = "读取内置 Skill 失败：" + bytes.error().message();
    body["fileName"] = std::string(file_name);
    body["resourcePath"] = lossy(path.native());
    return json_response(500, body);
  }
  SkillResponse ok;
  ok.status = 200;
  ok.headers = {{"Content-Type", std::string(skill->content_type)},
                {"Content-Disposition", "attachment; filename=\"" + std::string(skill->file_name) + "\""},
                {"Cache-Control", "private, no-store"}};
  ok.body = std::move(*bytes);
  return ok;
}

namespace {
// Takes its parameters by value so that they live in the coroutine's frame while it runs on
// another thread.
boost::asio::awaitable<SkillResponse> read_skill(std::string file_name,
                                                 std::expected<fs::path, std::string> resource_dir) {
  co_return bundled_skill_download(file_name, resource_dir);
}
}  // namespace

boost::asio::awaitable<SkillResponse> bundled_skill_download_async(std::string file_name,
                                                                   std::expected<fs::path, std::string> resource_dir) {
  // file_name is copied, not moved, because the failure body below still needs it.
  auto task = read_skill(file_name, std::move(resource_dir));
  // as_tuple delivers an exception from the task as the failure value instead of throwing it here.
  auto [failure, answer] = co_await boost::asio::co_spawn(blocking_pool(), std::move(task),
                                                          boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!failure) co_return std::move(answer);
  json body = json::object();
  body["error"] = "读取内置 Skill 失败：background task failed";
  body["fileName"] = file_name;
  co_return json_response(500, body);
}

}  // namespace zentu::agentdocs
