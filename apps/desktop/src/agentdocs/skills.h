#pragma once
// The skill files shipped with the app under <resource dir>/skills/: the fixed table, the list
// entries, and the answers of the list and download routes.
#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/app_handle.h"

namespace zentu::agentdocs {

struct BundledSkill {
  std::string_view file_name;
  std::string_view title;
  std::string_view description;
  std::string_view resource_path;
  std::string_view content_type;
};

inline constexpr std::array<BundledSkill, 4> BUNDLED_SKILLS = {{
    {"zentu-editing-assistant.md", "墨维AI剪辑专业剪辑 Skill",
     "给 Codex、QwenPaw、OpenClaw 等 AI 代理使用的剪辑执行规则。", "skills/zentu-editing-assistant.md",
     "text/markdown; charset=utf-8"},
    {"morvi-douyin-documentary.skill.json", "墨维抖音纪实口播 JSON Skill",
     "可由 zentu skill validate 校验的纪实口播剪辑模板。", "skills/morvi-douyin-documentary.skill.json",
     "application/json; charset=utf-8"},
    {"zentu-auto-cover.md", "自动视频封面 Skill",
     "用于从素材/成片帧生成短视频大字封面、片头封面和统一主页封面风格。", "skills/zentu-auto-cover.md",
     "text/markdown; charset=utf-8"},
    {"zentu-ai-quorlen.md", "ZenTu AI Quorlen 训练 Skill",
     "用于 AI 剪辑训练、热路径预览、导出复审经验沉淀的实验规则。", "skills/zentu-ai-quorlen.md",
     "text/markdown; charset=utf-8"},
}};

// One list entry: contentType, description, download, fileName, title.
nlohmann::json bundled_skill_entry(const BundledSkill& skill);
// The four entries in table order.
nlohmann::json bundled_skill_files();

// The app's resource directory as the shell reports it, or the shell's error text.
std::expected<std::filesystem::path, std::string> app_resource_dir(const AppHandle* app);

// GET /api/skills: always 200.
nlohmann::json bundled_skills_listing(const std::expected<std::filesystem::path, std::string>& resource_dir);

// A complete answer of the download route: status, headers of its own (in order), body bytes.
struct SkillResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// GET /api/skills/download/{file_name}, the file read on the calling thread.
SkillResponse bundled_skill_download(std::string_view file_name,
                                     const std::expected<std::filesystem::path, std::string>& resource_dir);
// The same, with the file read on the blocking pool while the calling task waits.
boost::asio::awaitable<SkillResponse> bundled_skill_download_async(
    std::string file_name, std::expected<std::filesystem::path, std::string> resource_dir);

}  // namespace zentu::agentdocs
