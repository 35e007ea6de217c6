#pragma once
// The page arguments of the bridge methods whose HTTP route and MCP tool both build them from the
// caller's JSON: one function each, so that both doors send the page the same record. A member of
// the wrong type counts as absent and takes the default named beside each function.
#include <nlohmann/json.hpp>

namespace zentu::bridge {

// createProject: {name} (a string, else "未命名项目").
nlohmann::json create_project_arguments(const nlohmann::json& input);
// openProject: {id} (a string, else "").
nlohmann::json open_project_arguments(const nlohmann::json& input);
// importMedia: {media} (as given, else an empty list).
nlohmann::json import_media_arguments(const nlohmann::json& input);
// setAllVideoSourceAudio: {enabled} (a boolean, else true).
nlohmann::json source_audio_arguments(const nlohmann::json& input);
// player.seek: {seconds} (a number, else 0.0).
nlohmann::json player_seek_arguments(const nlohmann::json& input);
// runAiEditingWorkflow: the input as given, with the agent token added when it is an object.
nlohmann::json ai_editing_workflow_arguments(const nlohmann::json& input);

}  // namespace zentu::bridge
