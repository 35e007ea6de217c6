#include "agentdocs/capabilities.h"

#include <atomic>
#include <string>

#include "agentdocs/skills.h"
#include "bridge/bridge_protocol.h"
#include "common/env.h"

namespace zentu::agentdocs {
using nlohmann::json;

namespace {
// 0 until the server records its port; a bound port is never 0.
std::atomic<std::uint32_t> bound_http{0};
std::atomic<std::uint32_t> bound_mcp{0};
}  // namespace

void record_bound_http_port(std::uint16_t port) { bound_http.store(port); }
void record_bound_mcp_port(std::uint16_t port) { bound_mcp.store(port); }

ServicePorts ports_in_use() {
  auto ports = configured_ports();
  if (auto p = bound_http.load()) ports.http = static_cast<std::uint16_t>(p);
  if (auto p = bound_mcp.load()) ports.mcp = static_cast<std::uint16_t>(p);
  return ports;
}

ServicePorts configured_ports() {
  return {port_from_env("ZENTU_HTTP_PORT", 4891), port_from_env("ZENTU_MCP_PORT", 4890)};
}

json capabilities_payload(ServicePorts ports) {
  json desktop = {{"isTauri", true}, {"localMediaBridge", true}, {"recommendedInput", "tauriPath"}};

  json features = json::object();
  for (const char* name :
       {"aiEditingWorkflow", "aiEditingWorkflowGuidance", "bundledSkills", "desktopBridgeFallback", "effects", "export",
        "exportReviewLoop", "exportValidation", "http", "localEssenceCutViaNodeMcp", "localMedia", "mcp",
        "projectReadFallback", "quorlenReadiness", "sourceAudioControl", "subtitles", "timeline"})
    features[name] = true;

  json methods = bridge::bridge_method_names();

  json http = {
      {"aiEditingFromFolder", "/api/ai-editing/from-folder"},
      {"audioMixApply", "/api/audio/mix"},
      {"baseUrl", "http://127.0.0.1:" + std::to_string(ports.http)},
      {"bgmApply", "/api/bgm/apply"},
      {"bridgeStatus", "/api/bridge/status"},
      {"bundledSkillDownload", "/api/skills/download/{fileName}"},
      {"bundledSkills", "/api/skills"},
      {"capabilities", "/api/capabilities"},
      {"exportValidate", "/api/export/validate"},
      {"exportValidateCli", "zentu export validate <file>"},
      {"exportValidateMcp", "export_validate"},
      {"exportValidateMcpAlias", "project_export_validate"},
      {"health", "/api/health"},
      {"localMediaAuthorize", "/api/local-media/authorize"},
      {"localMediaAvailable", "/api/local-media/available"},
      {"localMediaList", "/api/local-media/list"},
      {"localMediaRead", "/api/local-media/read"},
      {"localMediaRoots", "/api/local-media/roots"},
      {"projectPolishCli", "zentu project polish"},
      {"projectPolishMcp", "project_polish"},
      {"quorlenReadinessCli", "zentu quorlen readiness <folder>"},
      {"quorlenReadinessMcp", "quorlen_readiness"},
      {"transitionsApply", "/api/transitions/apply"},
  };

  json mcp = {
      {"exportValidateNote",
       "项目导出后调用 export_validate 或 CLI `zentu export validate <file>` 验收成片，并读取 reviewEvidence.frames "
       "复看真实导出画面"},
      {"exportValidateTool", "export_validate"},
      {"localEssenceCutNote", "本地 ffmpeg/Whisper 兜底精华剪辑由独立 Node MCP 或 CLI 执行：zentu local essence-cut @plan.json"},
      {"localEssenceCutTool", "local_essence_cut"},
      {"quorlenReadinessNote", "Quorlen 热路径检查由 Node CLI/MCP 执行：zentu quorlen readiness <folder> 或 quorlen_readiness"},
      {"quorlenReadinessTool", "quorlen_readiness"},
      {"stdioPackage", "@zentu/mcp"},
      {"websocketUrl", "ws://127.0.0.1:" + std::to_string(ports.mcp) + "/mcp"},
  };

  json agent_tools = json::object();
  agent_tools["aiEditingWorkflowGuidance"] = {
      {"description",
       "AI 剪辑 workflow/from-folder 会返回代理优先读取的下一步字段；assetUnderstandingStatus=insufficient/partial "
       "时先补素材理解，agentNextAction 决定继续审片、重剪、补素材分析、人工复核或导出前人工终审"},
      {"fields", json::array({"agentStatus", "agentNextAction", "agentNextStep", "qualityStatus", "qualityGateNextAction",
                              "assetUnderstandingStatus", "assetUnderstandingCoverageRatio",
                              "assetUnderstandingNextAction"})}};
  agent_tools["audioMix"] = {{"description", "按 elementId/mediaId/track 调整已有 video/audio 片段音量、静音、原声开关和淡入淡出"},
                             {"http", "/api/audio/mix"},
                             {"mcp", "audio_mix_apply"}};
  agent_tools["bgm"] = {{"defaultFadeInSeconds", 1},
                        {"defaultFadeOutSeconds", 1},
                        {"defaultVolumeDb", -18},
                        {"http", "/api/bgm/apply"},
                        {"mcp", "bgm_apply"}};
  agent_tools["bundledSkills"] = {
      {"description", "安装包内置的墨维AI剪辑 Skill 文件；AI 代理或产品界面可从本地 HTTP 读取，不依赖云端站点是否已部署"},
      {"download", "/api/skills/download/{fileName}"},
      {"files", bundled_skill_files()},
      {"http", "/api/skills"}};
  json local_export = {
      {"cli", "zentu export mp4 --output /absolute/path/final.mp4"},
      {"http", "/api/export"},
      {"limitations", json::array({"main visual timeline only", "serializes overlapping main-track clips",
                                   "video source audio only", "no subtitles/effects/BGM/transitions/overlays/full renderer"})},
      {"mode", "fallback_local_ffmpeg"},
      {"recommendedForAgents",
       "CLI fallback is the reliable handoff path because it runs ffmpeg in the agent/terminal process when desktop "
       "HTTP export is unavailable or slow."},
      {"requires", json::array({"ffmpeg", "main video/image clips with tauriPath/localPath/source.path"})}};
  agent_tools["desktopBridgeFallback"] = {
      {"blockedMethods", json::array({"subtitle_import_srt", "ai_editing_from_folder"})},
      {"description",
       "桌面注入层会在前端未注册 window.zentuAI 时安装 fallback_indexeddb Bridge，保证项目读取/创建、轻量素材导入、"
       "基础时间线写入以及本地 ffmpeg 主视觉 mp4 导出可用；图片封面/标题卡可作为片头写入 main 轨，字幕、转写、"
       "完整渲染和完整 AI workflow 仍要求 full frontend bridge。"},
      {"detectWith", "/api/bridge/status"},
      {"fallbackStatus", "fallback_indexeddb_ready"},
      {"localExport", std::move(local_export)},
      {"readMethods", json::array({"project_current", "project_snapshot", "project_list", "project_create",
                                   "project_open", "project_validate"})},
      {"writeLimitations",
       "media_import 只保存轻量素材元数据和 source path/url，不能转码、抽帧、探测真实时长或写入 OPFS；timeline "
       "只支持 main/audio clips、清空时间线、画布尺寸和静音视频原声；project_export 可用本地 ffmpeg "
       "导出结构化主视觉时间线 mp4，支持视频主轨原声、图片封面/标题卡和黑场空隙，但不渲染字幕、特效、BGM、转场或 "
       "overlay。"},
      {"writeMethods", json::array({"media_import", "timeline_apply", "project_apply", "project_export"})}};
  agent_tools["exportReviewLoop"] = {
      {"cli", "zentu ai export-review-loop <goal> --output /absolute/path/final.mp4"},
      {"description",
       "AI 交付前闭环入口：导出到本地文件、验收音轨/音量/时长、把真实导出帧传给 ai_cut_review，必要时自动应用 "
       "revisedPlan 并继续导出复审；agentNextAction=request_human_final_review 时进入人工终审"},
      {"mcp", "ai_export_review_loop"},
      {"outputs", json::array({"agentStatus", "agentNextAction", "agentNextStep", "rounds[].exportValidation",
                               "rounds[].review"})}};
  agent_tools["exportValidation"] = {
      {"alias", "project_export_validate"},
      {"cli", "zentu export validate <file>"},
      {"description",
       "导出后验收本地成片的视频轨、音频轨、音量、静音覆盖和时长，并抽取导出帧作为 AI 复审证据；AI "
       "代理交付前必须调用，agentNextAction=review_export_frames 时继续把结果传给 ai_cut_review"},
      {"http", "/api/export/validate"},
      {"mcp", "export_validate"},
      {"outputs", json::array({"agentStatus", "agentNextAction", "agentNextStep", "validation.exportReviewNextAction",
                               "reviewEvidence.frames"})},
      {"reviewWith", "ai_cut_review { exportValidation: <export_validate result> }"}};
  agent_tools["projectPolish"] = {
      {"cli", "zentu project polish"},
      {"defaultOrder", json::array({"transitions_apply", "bgm_apply", "project_validate"})},
      {"description", "AI 后期润色组合入口：按顺序应用克制转场、低音量 BGM/ducking，并执行 project_validate"},
      {"mcp", "project_polish"}};
  agent_tools["quorlenReadiness"] = {
      {"cli", "zentu quorlen readiness <folder>"},
      {"description",
       "AI Quorlen 热路径状态入口：判断素材索引和 preview proxy 是否已热好，告诉代理下一步是预热索引、预热 "
       "proxy、直接渲染 preview，还是补素材"},
      {"mcp", "quorlen_readiness"},
      {"nextActions", json::array({"warm_asset_index", "prewarm_preview_proxy", "render_preview", "add_or_select_media"})}};
  agent_tools["transitions"] = {{"defaultDurationSeconds", 0.35},
                                {"http", "/api/transitions/apply"},
                                {"mcp", "transitions_apply"},
                                {"supported", json::array({"crossfade"})}};

  json doc = json::object();
  doc["agentTools"] = std::move(agent_tools);
  doc["desktop"] = std::move(desktop);
  doc["features"] = std::move(features);
  doc["http"] = std::move(http);
  doc["mcp"] = std::move(mcp);
  doc["methods"] = std::move(methods);
  doc["service"] = "zentu";
  doc["version"] = "0.2.0";
  return doc;
}

}  // namespace zentu::agentdocs
