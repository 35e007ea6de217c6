#pragma once
// Project polish: crossfade transitions, background music with ducking and a validation of the
// project, each one bridge call to the page, with skip records and a failure policy.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "workflows/workflow_support.h"

namespace zentu::workflows {

struct ProjectPolishPlan {
  nlohmann::json transitions;          // arguments of applyTransitions; always `type`, `durationSeconds`
  std::optional<nlohmann::json> bgm;   // arguments of applyBgm; absent without an audio source
  bool continue_on_error = false;
  bool validate = true;
  bool transitions_enabled = true;
  bool bgm_enabled = true;
};

// A copy of parent[key] when the parent is an object holding a non-null value there.
std::optional<nlohmann::json> nested_value(const nlohmann::json* parent, std::string_view key);
// The pairs whose value is present and not null, as one object.
nlohmann::json compact_json_object(std::vector<std::pair<std::string, std::optional<nlohmann::json>>> pairs);

// Any arguments give a plan; values pass through unchanged.
ProjectPolishPlan build_project_polish_plan(const nlohmann::json& args);

inline constexpr const char* kMissingBgmSourceWarning = "未提供 BGM mediaId/url/tauriPath/localPath/base64，已跳过 BGM。";

// The tool `project_polish`: the complete tool result.
boost::asio::awaitable<nlohmann::json> execute_project_polish(nlohmann::json arguments, RawBridgeCall call);

}  // namespace zentu::workflows
