/*
 * Assembles one JSON document from literal text and a few live values: the two ports, the bridge's
 * method names and list bounds, the skill table, and the message limits. Two atomics are the only
 * mutable state. The servers write them through the record functions, and ports_in_use lays them
 * over the environment's ports. capabilities_payload does not read them itself, so its caller
 * chooses which port pair the document names. Sections are built as separate locals, then moved
 * into the result at the end.
 */
#include "agentdocs/capabilities.h"

#include <atomic>
#include <string>

#include "agentdocs/skills.h"
#include "bridge/bridge_protocol.h"
#include "common/env.h"
#include "common/json_limits.h"

namespace zentu::agentdocs {
using nlohmann::json;

namespace {
// 0 until the server records its port; a bound port is never 0.
std::atomic<std::uint32_t> bound_http{0};
// Follows the same zero rule as bound_http. The two are stored and loaded separately, so a reader
// can see one port recorded while the other is still 0.
std::atomic<std::uint32_t> bound_mcp{0};

// The method table's list bounds as the document states them: `lists` by member name,
// `otherLists`, and `stacked` (captions, clips).
json input_bounds_json() {
  // The numbers come from the bridge's own bounds rather than literals here, so a bound changed
  // there reaches the document without an edit in this function.
  const bridge::InputBounds& bounds = bridge::bridge_input_bounds();
  json lists = json::object();
  // Object members are unique by name, so if a name came twice the later bound would replace the
  // earlier one.
  for (const auto& [name, bound] : bounds.lists) lists[name] = bound;
  // Braces become a JSON object here because each element is a pair that starts with a string.
  // capabilities_payload looks these member names up with at(), which throws on a missing name, so
  // a rename has to be made in both places.
  return json{{"lists", std::move(lists)},
              {"loopedClips", bounds.looped_clips},
              {"otherLists", bounds.other_lists},
              {"projectName", bounds.project_name},
              {"stacked", {{"captions", bounds.stacked_captions}, {"clips", bounds.stacked_clips}}}};
}
}  // namespace

// Recording 0 has the same effect as recording nothing, because ports_in_use takes 0 to mean "not
// bound yet".
void record_bound_http_port(std::uint16_t port) { bound_http.store(port); }
void record_bound_mcp_port(std::uint16_t port) { bound_mcp.store(port); }

// Overlays recorded ports on configured ones, each independently. With ZENTU_HTTP_PORT=0 and a
// server that bound 51000, http becomes 51000 once that is recorded, while mcp stays at its
// configured value until its own server records one.
ServicePorts ports_in_use() {
  auto ports = configured_ports();
  // The atomic is loaded once into p, so the value tested is the value used. Narrowing back to 16
  // bits loses nothing, since the record functions take a 16-bit port.
  if (auto p = bound_http.load()) ports.http = static_cast<std::uint16_t>(p);
  if (auto p = bound_mcp.load()) ports.mcp = static_cast<std::uint16_t>(p);
  return ports;
}

ServicePorts configured_ports() {
  // The values fill ServicePorts by position, http first and mcp second. Swapping them would still
  // compile and would silently exchange the two ports. The fallbacks 4891 and 4890 repeat the
  // member defaults in the struct, so the two places have to agree.
  return {port_from_env("ZENTU_HTTP_PORT", 4891), port_from_env("ZENTU_MCP_PORT", 4890)};
}

// Ports are used just as passed: {5001, 5002} gives a baseUrl ending in :5001 and a websocketUrl
// ending in :5002/mcp. A 0 passed in would be printed as port 0, so resolve the ports before
// calling.
json capabilities_payload(ServicePorts ports) {
  json desktop = {{"isTauri", true}, {"localMediaBridge", true}, {"recommendedInput", "tauriPath"}};

  json features = json::object();
  // The loop sets all the listed names to true, including localEssenceCutViaNodeMcp, which the
  // assignment after it turns to false. That assignment has to stay after the loop, or the
  // document would announce the feature as present.
  for (const char* name :
       {"aiEditingWorkflow", "aiEditingWorkflowGuidance", "bundledSkills", "desktopBridgeFallback", "effects", "export",
        "exportReviewLoop", "exportValidation", "http", "localEssenceCutViaNodeMcp", "localMedia", "mcp",
        "projectReadFallback", "quorlenReadiness", "sourceAudioControl", "subtitles", "timeline"})
    features[name] = true;
  // This build ships no separate Node MCP client or command-line program.
  features["localEssenceCutViaNodeMcp"] = false;

  // Taken from the bridge, so the list follows its method table. The tool names written out
  // further down are plain literals and do not.
  json methods = bridge::bridge_method_names();

  // baseUrl is the computed member. Values that start with a slash are paths to append to it,
  // while members ending in Mcp or McpAlias hold tool names for the other server. The {fileName}
  // part is a placeholder the reader fills in from a skill entry; nothing here substitutes it.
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
      {"exportValidateMcp", "export_validate"},
      {"exportValidateMcpAlias", "project_export_validate"},
      {"health", "/api/health"},
      {"healthNote",
       "HTTP 与 MCP 两个服务都已开始监听后 /api/health 才答 200，servers 写明每个服务的状态（listening，带 port）；"
       "之前答 503（code servers_starting，Retry-After: 1，servers 写明哪个服务仍是 starting），轮询到 200 后即可连接任一服务。"
       "端口被占用而没能启动的服务记为 failed（error 写明原因），本次运行不会再监听，此时也答 200"},
      {"localMediaAuthorize", "/api/local-media/authorize"},
      {"localMediaAvailable", "/api/local-media/available"},
      {"localMediaList", "/api/local-media/list"},
      {"localMediaRead", "/api/local-media/read"},
      {"localMediaRoots", "/api/local-media/roots"},
      {"projectPolishMcp", "project_polish"},
      {"transitionsApply", "/api/transitions/apply"},
  };

  // maxBytes, maxNesting and maxValues come from the shared constants, but the prose beside them
  // also quotes fixed figures, such as about 615,000 values and 12 MB for the largest legal input.
  // Changing a constant leaves that text as it was, so check both. Two error codes are involved:
  // -32700 for nesting that is too deep, and -32600, the one in errorCode, for too many values.
  json mcp = {
      {"exportValidateNote", "项目导出后调用 export_validate 验收成片，并读取 reviewEvidence.frames 复看真实导出画面"},
      {"exportValidateTool", "export_validate"},
      {"localEssenceCutNote",
       "本版本不含独立的 Node MCP 或命令行程序；本地 ffmpeg 精华剪辑请用 timeline_apply 排好片段后调用 project_export"
       "（页面无法导出时桌面端用本地 ffmpeg 导出主视觉时间线），再用 export_validate 验收"},
      {"messageLimits",
       {{"description",
         "一条 MCP 消息最多 maxBytes 字节（更长的消息使连接以 WebSocket 1009 关闭）、最多 maxValues 个 JSON 值（对象、数组、"
         "字符串、数字、布尔值和 null，各层合计）、最多嵌套 maxNesting 层（更深的是解析错误 -32700）。值超过上限的消息不被执行，"
         "回复 JSON-RPC 错误 errorCode（带请求的 id），写明上限和消息中的值数，连接保持可用。上限容得下最大的合法输入："
         "project_apply 的 timeline.main、timeline.audio 各 10000 个片段加 10000 条带完整样式的字幕，约 61.5 万个值、12 MB。"},
        {"errorCode", -32600},
        {"maxBytes", kMaxMcpMessageBytes},
        {"maxNesting", kMaxMcpMessageNesting},
        {"maxValues", kMaxJsonValues}}},
      {"quorlenReadinessNote", "Quorlen 热路径检查在编辑器的 AI 视频分析面板中进行，本版本没有对应的 MCP 工具或命令行程序"},
      {"websocketUrl", "ws://127.0.0.1:" + std::to_string(ports.mcp) + "/mcp"},
  };

  // Collects one entry per capability. Where an entry has http and mcp members, they name the
  // route and the tool that reach the same operation; a missing member means this document offers
  // no such door for it.
  json agent_tools = json::object();
  // The fields are listed as names only. An agent looks for them in the workflow's answer, so the
  // strings have to match the member names used there exactly.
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
  // The defaults fit together: ducking at -24 dB is exactly 6 dB below the music's -18 dB, which
  // is the minimum gap given as duckingMinBelowMusicDb under inputLimits. Both ranges are repeated
  // there too, as duckingVolumeDb and musicAndMixGainDb, so edit them together.
  agent_tools["bgm"] = {{"defaultDuckingVolumeDb", -24},
                        {"defaultFadeInSeconds", 1},
                        {"defaultFadeOutSeconds", 1},
                        {"defaultVolumeDb", -18},
                        {"duckingVolumeDbRange", json::array({-24, 0})},
                        {"http", "/api/bgm/apply"},
                        {"mcp", "bgm_apply"},
                        {"volumeDbRange", json::array({-60, 12})}};
  // files is built from the same table as the /api/skills listing, so the two cannot disagree.
  // Each entry there already carries its full download path, while the download member here is the
  // general pattern.
  agent_tools["bundledSkills"] = {
      {"description", "安装包内置的墨维AI剪辑 Skill 文件；AI 代理或产品界面可从本地 HTTP 读取，不依赖云端站点是否已部署"},
      {"download", "/api/skills/download/{fileName}"},
      {"files", bundled_skill_files()},
      {"http", "/api/skills"}};
  // Built on its own and moved into desktopBridgeFallback below, so it must not be read after that
  // point.
  json local_export = {
      {"http", "/api/export"},
      {"mcp", "project_export"},
      {"limitations", json::array({"main visual timeline only", "serializes overlapping main-track clips",
                                   "video source audio only", "no subtitles/effects/BGM/transitions/overlays/full renderer"})},
      {"mode", "fallback_local_ffmpeg"},
      {"recommendedForAgents",
       "When the page cannot export (only the fallback bridge is present), /api/export and project_export run this "
       "local ffmpeg export in the desktop process by themselves; no separate program is needed."},
      {"requires", json::array({"ffmpeg", "main video/image clips with tauriPath/localPath/source.path"})}};
  // Splits methods by what works while the fallback bridge answers: blockedMethods do not,
  // readMethods and writeMethods do. No name stands in more than one of the three lists. They are
  // literals rather than a filter over the bridge's method names, so a new or renamed method has
  // to be placed here by hand.
  agent_tools["desktopBridgeFallback"] = {
      {"blockedMethods",
       json::array({"bgm_apply", "audio_mix_apply", "transitions_apply", "project_polish", "mute_all_video_source_audio",
                    "set_all_video_source_audio", "subtitle_import_srt", "subtitle_replace_from_native_audio",
                    "narration_audit", "ai_editing_workflow", "ai_editing_from_folder", "ai_cut_review",
                    "ai_export_review_loop", "cloud_login", "cloud_upload_media", "cloud_video_advice"})},
      {"blockedWhen",
       "只在 fallback_indexeddb Bridge 代为应答时不可用；编辑器注册自己的 Bridge 后这些工具全部可用。启动时项目相关调用"
       "最多等待 10 秒让编辑器接管，编辑器接管后保持 fallback 中创建或打开的项目为当前项目。"},
      {"description",
       "桌面注入层会在前端未注册 window.zentuAI 时安装 fallback_indexeddb Bridge；项目相关调用先最多等待 10 秒让编辑器"
       "的 Bridge 接管，编辑器仍未就绪时由它保证项目读取/创建、轻量素材导入、基础时间线写入以及本地 ffmpeg 主视觉 mp4 "
       "导出可用；图片封面/标题卡可作为片头写入 main 轨，字幕、转写、完整渲染和完整 AI workflow 仍要求 full frontend "
       "bridge。"},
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
  // Outputs are paths into the tool's result, where [] stands for each element of a list:
  // rounds[].review is the review of each round.
  agent_tools["exportReviewLoop"] = {
      {"description",
       "AI 交付前闭环入口：导出到本地文件、验收音轨/音量/时长、把真实导出帧传给 ai_cut_review，必要时自动应用 "
       "revisedPlan 并继续导出复审；agentNextAction=request_human_final_review 时进入人工终审"},
      {"mcp", "ai_export_review_loop"},
      {"outputs", json::array({"agentStatus", "agentNextAction", "agentNextStep", "rounds[].exportValidation",
                               "rounds[].review"})}};
  // The tool name and its alias also appear in the http section, and the name again in the mcp
  // section, so a rename touches all of them.
  agent_tools["exportValidation"] = {
      {"alias", "project_export_validate"},
      {"description",
       "导出后验收本地成片的视频轨、音频轨、音量、静音覆盖和时长，并抽取导出帧作为 AI 复审证据；AI "
       "代理交付前必须调用，agentNextAction=review_export_frames 时继续把结果传给 ai_cut_review"},
      {"http", "/api/export/validate"},
      {"mcp", "export_validate"},
      {"outputs", json::array({"agentStatus", "agentNextAction", "agentNextStep", "validation.exportReviewNextAction",
                               "reviewEvidence.frames"})},
      {"reviewWith", "ai_cut_review { exportValidation: <export_validate result> }"}};
  // The order is an array because position carries meaning here. Members of an object are sorted
  // by name, which would put bgm_apply ahead of transitions_apply.
  agent_tools["projectPolish"] = {
      {"defaultOrder", json::array({"transitions_apply", "bgm_apply", "project_validate"})},
      {"description", "AI 后期润色组合入口：按顺序应用克制转场、低音量 BGM/ducking，并执行 project_validate"},
      {"mcp", "project_polish"}};
  // Has neither an http nor an mcp member, in line with its description: the check happens in the
  // editor's panel, and nextActions lists the states it can suggest.
  agent_tools["quorlenReadiness"] = {
      {"description",
       "AI Quorlen 热路径状态：在编辑器的 AI 视频分析面板中判断素材索引和 preview proxy 是否已热好，提示下一步是预热"
       "索引、预热 proxy、直接渲染 preview，还是补素材；本版本没有对应的 MCP 工具或命令行程序"},
      {"nextActions", json::array({"warm_asset_index", "prewarm_preview_proxy", "render_preview", "add_or_select_media"})}};
  // Two different refusals are described. errorCode and httpStatus at the top level belong to an
  // id that names another saved project (409), while notFound holds the pair for an id that names
  // no project (404). An empty string counts as no id. The braces in the quoted messages are
  // literal placeholders.
  agent_tools["projectId"] = {
      {"description",
       "一个编辑器同一时间只有一个当前项目。作用于当前项目的路由和工具都接受可选的 projectId：给出且是另一个已保存的项目时，"
       "调用在做任何改动之前被拒绝（HTTP 409，code project_mismatch，MCP isError），错误信息为 \"{method} target project "
       "mismatch: expected {当前项目 id}, got {projectId}\"，先打开该项目再重试；指向不存在的项目时被拒绝（HTTP 404，code "
       "project_not_found，\"Project not found: {projectId}\"），不要反复打开；不是字符串时 HTTP 400（invalid_project_id）；"
       "不给或为空字符串时作用于当前项目；这样的写调用只跟随同一调用方排在它之前的打开或新建项目：排在自己的这种调用之后时，作用于那次切换打开的项目，"
       "切换没有打开任何项目（被拒绝、失败或超时）时它在轮到时被拒绝（HTTP 409，code project_mismatch），什么都没有改动；调用方已被告知超时、还没开始执行的切换会被跳过，此后才发出的写调用不再跟随它。每个 MCP 连接"
       "（连同它启动的工作流）是一个调用方，所有 HTTP 请求合为一个调用方。另一个调用方排在它之前的打开或新建项目不改变它的项目：它仍作用于"
       "它到达时打开的项目（或自己上一次切换打开的项目）；轮到时这个项目已不是当前项目，它就被拒绝（HTTP 409，code project_mismatch，"
       "错误信息写明是另一个代理的哪次调用切换了项目、什么都没有保存），不会存入它的调用方没有打开过的项目。并行的代理应在每次调用中带上自己的 projectId。"},
      {"errorCode", "project_mismatch"},
      {"notFound", {{"errorCode", "project_not_found"}, {"httpStatus", 404}}},
      {"http",
       "GET /api/projects/current、/api/projects/snapshot、/api/projects/validate 和 POST /api/mute-all 用查询参数 "
       "?projectId=；其余作用于当前项目的 POST 路由（含 /api/export、/api/bridge 的 args）用请求体成员 projectId"},
      {"httpStatus", 409},
      {"mcp", "工具参数 projectId（见各工具的 inputSchema）"},
      {"notScoped", json::array({"project_list", "project_create", "project_open", "ai_editing_from_folder", "player_*",
                                 "local_media_*", "cloud_login", "cloud_status"})}};
  // The prose about longer waits describes the loop in exchange_bridge_call: after a time-out it
  // waits again while the page's figure for this call rises. Reports of 0.4 and then 0.5 earn
  // another wait; 0.5 seen twice ends it.
  agent_tools["progress"] = {
      {"description",
       "长调用（导出、AI workflow、审片、口播审计）进行中：MCP 的 tools/call 在 params._meta.progressToken 中带上令牌时，"
       "服务器每 5 秒发送一次 notifications/progress（progress 为已运行的秒数），调用结束前不再发送；页面报告导出进度时，"
       "等待中的导出每到时限就再延长 60 秒，直到进度不再增长。HTTP 没有进度推送：读取 GET /api/bridge/status 的 "
       "frontend_status.runningCall（progress 为 0 到 1，页面报告时才有）。"},
      {"http", "/api/bridge/status"},
      {"intervalSeconds", 5},
      {"mcp", "notifications/progress"}};
  // Prose only, with no members to test against. The time-out text it quotes is the one
  // bridge_timeout_text produces, with N for the number of seconds, so the two wordings have to
  // stay the same.
  agent_tools["cancellation"] = {
      {"description",
       "关闭 MCP 连接会取消它仍在等待的调用；HTTP 客户端在应答前断开连接同样取消该请求的调用；超时（HTTP 408，MCP "
       "isError “Bridge 调用超时（N秒）”）也会取消调用。被取消的调用若尚未开始就不再执行；已开始的调用在页面中随之结束："
       "导出停止渲染，其他操作从此不再存入任何改动（多步调用在此之前已存入的步骤保留，重发之前先读取项目快照），排在它后面的调用"
       "不再等它；系统不会自动重试。"}};
  // Built once and read several times below. Being const, at() throws on an absent member instead
  // of adding a null, so the bridge's table has to contain a list named "media" for maxMedia to be
  // filled in.
  const json bounds = input_bounds_json();
  // Separates values that are refused from values that are adjusted. A music gain of 25 dB is
  // outside gainDb and refused; 15 dB is inside it and accepted, but taken as 12 by the rule under
  // clamped. A null in a clamped pair leaves that side open: [64, null] is a minimum alone. The
  // codes listed for 400, 404, 409 and 507 are the ones bridge_refusal_http_status maps to those
  // statuses, so a code added there needs its text here.
  agent_tools["inputLimits"] = {
      {"description",
       "参数在任何改动之前检查，超出范围的调用不做任何修改：片段、字幕和 BGM 的时间是 0 到 86400 秒（24 小时）的有限数，"
       "audio mix 与 BGM 的 fadeInSeconds/fadeOutSeconds 是 0 到 86400 秒（不是数值也被拒绝）；BGM 循环铺满时一次调用最多铺 "
       "loopedClips 段（目标时长 ÷ 每段长度，每段是 sourceEnd - sourceStart，否则是素材时长），更多时被拒绝并写明时长、每段长度和上限；"
       "项目名称最多 projectName 个字符，不能含控制字符（换行、制表符、NUL 等）；字幕文本不能为空白；"
       "每个片段须有 mediaId，按默认值算出时长为 0 秒的片段"
       "（素材时长未知又没给 duration 或 sourceEnd）被拒绝并指出是哪一个；"
       "画布边长是 2 到 8192 的偶数；导出帧率 1 到 120；增益 -60 到 20 dB（编辑器音量控件的范围，BGM 与 audio mix "
       "再把增益限制在 -60 到 12 dB）；crossfade 时长 0.05 到 2 秒（每个转场还不超过相邻两个片段各自长度的一半）；"
       "timeline、media、clips、pairs 须为对象或列表，参数本身须为对象；导出、验收和报告路径须为绝对路径，并在渲染或验收之前"
       "检查能否写入（目标不是文件夹，所在文件夹或将要在其中创建它的最近一级已有文件夹能新建文件），不能写入时被拒绝并写明路径。"
       "每个列表最多 lists 中按成员名给出的条数（其他列表最多 otherLists 条），SRT/ASS 的字幕条目与同一调用的 captions "
       "合计计入 captions；新加的字幕（或片段）连同它们所去轨道上已有的字幕（或片段），在新内容覆盖的任一时刻最多重叠 stacked "
       "给出的层数（clearTimeline 清空时不计已有的）。被拒绝时 HTTP 返回 400，"
       "MCP 返回 isError，错误文本写明字段、允许范围和收到的值。clamped 中的参数在允许范围内不被拒绝，而是按边界取值。"},
      {"clamped",
       {{"description",
         "这些值不报错，按边界取值：BGM 与 audio mix 的增益取 -60 到 12 dB（12 到 20 之间按 12）；ducking 音量 "
         "duckingVolumeDb 取 -24 到 0 dB（-60 到 -24 之间按 -24，如 -30 按 -24；0 到 20 之间按 0），压低后的音量还"
         "至少比 BGM 音量低 6 dB；每个 crossfade 不超过相邻两个片段各自时长的一半；ai_export_review_loop 的 "
         "maxIterations 0 按 1、大于 5 按 5；ai_editing_workflow 的 reviewIterations 取整后取 0 到 3，"
         "ai_editing_from_folder 的大于 3 按 3；验收的 reviewFrameCount 取 1 到 8，reviewFrameWidth 至少 64；"
         "maxMedia 取 1 到 lists.media；local_media_list 与 ai_editing_from_folder 的 maxDepth 最大 16、maxEntries 最大 20000；"
         "player_seek 的时间取 0 到项目时长。"},
        {"duckingMinBelowMusicDb", 6},
        {"duckingVolumeDb", json::array({-24, 0})},
        {"maxDepth", json::array({nullptr, 16})},
        {"maxEntries", json::array({nullptr, 20000})},
        {"maxIterations", json::array({1, 5})},
        {"maxMedia", json::array({1, bounds.at("lists").at("media")})},
        {"musicAndMixGainDb", json::array({-60, 12})},
        {"reviewFrameCount", json::array({1, 8})},
        {"reviewFrameWidth", json::array({64, nullptr})},
        {"reviewIterations", json::array({0, 3})}}},
      {"crossfadeSeconds", json::array({0.05, 2})},
      {"errorCode", "invalid_argument"},
      {"fadeSeconds", json::array({0, 86400})},
      {"frameRate", json::array({1, 120})},
      {"gainDb", json::array({-60, 20})},
      {"httpStatus", 400},
      {"httpStatuses",
       {{"400", "参数被拒绝（code invalid_argument、invalid_project_id 或 unknown_method），或请求体不是 JSON 对象"},
        {"404", "projectId 或 id 指向不存在的项目，或项目以本版本不能打开的格式保存（code project_not_found，错误信息写明原因），"
                "或导入、背景音乐或项目中按路径给出的文件不存在（code file_not_found，错误信息写明路径，没有添加任何内容），或路由不存在"},
        {"408", "页面在时限内没有应答，调用已取消，diagnosis 说明卡在哪里；或连接已满时为腾出位置而关闭一个尚未发出请求的连接（请求没有执行，可以重发）"},
        {"409", "projectId 是另一个已保存的项目，不是当前项目，或没有 projectId 的写调用之前排着的自己的打开或新建项目没有打开任何项目、另一个调用方排在它之前的切换换掉了它的项目（code project_mismatch），或当前没有打开的项目（code no_current_project，先打开或新建一个项目），"
                "或要放片段的位置在调用到达之后已被用户的编辑占用（code room_taken，错误信息写明挡住的元素和时间段，没有任何改动），"
                "或导出的时间线上所有片段的素材都已丢失（code media_missing，missingMedia 列出它们），或导出的时间线是空的（code project_empty），或导出进行中项目被关闭或删除（code no_current_project，已打开另一个项目时为 project_mismatch；导出已停止，没有写出任何文件）"},
        {"500", "页面自身出错"},
        {"502", "导出或工作流失败：页面以 2xx 应答但 success 为 false，或工作流某一步失败（phase 指出哪一步）"},
        {"503", "页面的项目存储无法使用，没有读取或写入任何项目：项目数据库打不开（code storage_unavailable，错误信息写明原因，稍后再试），"
                "或已被更新版本的墨维AI剪辑升级（code profile_from_newer_version，本版本无法打开，需用更新版本），"
                "或存储是只读的（code storage_read_only，检查数据文件夹的权限后再试），或新建、打开项目时当前项目没能在调用方停止等待之前保存（code project_busy，没有切换项目，稍后原样重发）。或页面的网页进程已结束并重新加载，它取走的调用被中断（code page_reloaded）：只读调用可以重试；写入调用的改动可能已经保存，也可能没有，先读取项目快照再决定是否重发；页面停止时正在执行的调用（/api/health 的 lastPageCrash.runningCall）可能正是原因，不要原样重发。网页进程接连结束、重新加载被推迟时，调用没有送到页面（同为 code page_reloaded，带 retryAfterSeconds 与 Retry-After：到重新加载的秒数），到时可以原样重发。或本机连接已满，连接被拒绝（Retry-After）。多步调用（如 runAiEditingWorkflow）的某一步存储失败时（storage_unavailable、storage_read_only，或 507 的 storage_full），只撤回这一步，之前已存入的步骤保留：错误信息在存储说明之后写明存入了哪个项目的哪些步骤（Stored in project … before the store failed: …），重发之前先读取项目快照"},
        {"507", "存储空间不够，没有保存任何内容：调用要存入的内容放不下剩余空间，在添加任何内容之前被拒绝（code insufficient_storage，"
                "错误信息写明需要多少、剩余多少），或存储时磁盘或页面的存储配额已满（code storage_full）；腾出空间后可以重发"}}},
      {"lists", bounds.at("lists")},
      {"loopedClips", bounds.at("loopedClips")},
      {"maxCanvasSide", 8192},
      {"maxTimelineSeconds", 86400},
      {"otherLists", bounds.at("otherLists")},
      {"projectName", bounds.at("projectName")},
      {"stacked", bounds.at("stacked")}};
  // The default of 0.35 s lies inside the 0.05 to 2 s of crossfadeSeconds, yet a short clip can
  // still shorten it: beside a 0.5 s clip the stated half-length rule leaves 0.25 s.
  agent_tools["transitions"] = {{"defaultDurationSeconds", 0.35},
                                {"http", "/api/transitions/apply"},
                                {"mcp", "transitions_apply"},
                                {"supported", json::array({"crossfade"})}};

  // Moving the sections avoids copying large trees, and leaves the locals unusable afterwards. The
  // order of these assignments does not affect the output, since members are kept sorted by name.
  json doc = json::object();
  doc["agentTools"] = std::move(agent_tools);
  doc["desktop"] = std::move(desktop);
  doc["features"] = std::move(features);
  doc["http"] = std::move(http);
  doc["mcp"] = std::move(mcp);
  doc["methods"] = std::move(methods);
  doc["service"] = "zentu";
  // Fixed text: it changes only when this line is edited.
  doc["version"] = "0.2.0";
  return doc;
}

}  // namespace zentu::agentdocs
