#pragma once
// AI editing from a local folder: authorize and list the folder, select the media to import,
// create a project, import the files by path and run the page's editing workflow. One run per
// MCP tool call or HTTP request.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "media/media_files.h"
#include "media/media_roots.h"
#include "workflows/workflow_support.h"

namespace zentu::workflows {

// ---- media selection ----

// The importable entries of the kinds asked for, videos first, then audio, then images, each
// kind by path bytes. `media_types` null: every importable kind.
std::vector<const media::MediaEntry*> select_folder_media(const std::vector<media::MediaEntry>& entries,
                                                          const nlohmann::json* media_types);
// The first max(n, 1) selected entries (n from `maxMedia`, 20 otherwise) as import items.
nlohmann::json build_folder_import_items(const std::vector<const media::MediaEntry*>& selected,
                                         const nlohmann::json* max_media);
// The MIME type of a file name by its extension, nullopt for an extension not in the table.
std::optional<std::string_view> mime_type_from_name(std::string_view name);

// ---- the workflow ----

struct FolderWorkflowPayload {
  nlohmann::json authorized_root;     // {path}
  nlohmann::json listing;             // {root, scan, totalEntries}
  nlohmann::json selected_media;      // the import items
  nlohmann::json workflow_arguments;  // the eleven arguments of runAiEditingWorkflow
  bool truncated = false;
  bool allow_truncated_scan = false;
  bool create_project = true;
  std::string project_name;
};

// Arguments, authorization, listing, selection and workflow arguments; the failure text otherwise.
// Blocks on the file system.
std::expected<FolderWorkflowPayload, std::string> build_ai_editing_from_folder_payload(const nlohmann::json& args,
                                                                                       media::MediaRoots& roots);

// Copies of a member of the workflow answer, of its review.qualityGate, of its assetUnderstanding.
nlohmann::json ai_workflow_field(const nlohmann::json& answer, std::string_view name);
nlohmann::json ai_workflow_quality_gate_field(const nlohmann::json& answer, std::string_view name);
nlohmann::json ai_workflow_asset_understanding_field(const nlohmann::json& answer, std::string_view name);

inline constexpr const char* kTruncatedScanWarning =
    "素材扫描结果被截断，为避免剪错素材，请授权更具体的素材文件夹，或显式设置 allowTruncatedScan=true。";
inline constexpr const char* kNoMediaWarning = "授权目录中没有找到可导入的视频、音频或图片素材。请授权更具体的素材文件夹。";

// The tool `ai_editing_from_folder`: the complete tool result.
boost::asio::awaitable<nlohmann::json> execute_ai_editing_from_folder(nlohmann::json arguments,
                                                                      media::MediaRootsPtr roots, RawBridgeCall call);

// POST /api/ai-editing/from-folder: the status and JSON body to answer with. `call` is the
// HTTP API's bridge call with its explicit time-out.
boost::asio::awaitable<JsonReply> api_ai_editing_from_folder(nlohmann::json body, media::MediaRootsPtr roots,
                                                             HttpBridgeCall call);

}  // namespace zentu::workflows
