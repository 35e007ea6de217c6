#include "bridge/bridge_arguments.h"

#include "common/agent_token.h"

namespace zentu::bridge {

using nlohmann::json;

namespace {

const json* member(const json& input, const char* name) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(name);
  return it == input.end() ? nullptr : &*it;
}

}  // namespace

json create_project_arguments(const json& input) {
  const json* name = member(input, "name");
  return json{{"name", name && name->is_string() ? *name : json("未命名项目")}};
}

json open_project_arguments(const json& input) {
  const json* id = member(input, "id");
  return json{{"id", id && id->is_string() ? *id : json("")}};
}

json import_media_arguments(const json& input) {
  const json* media = member(input, "media");
  return json{{"media", media ? *media : json::array()}};
}

json source_audio_arguments(const json& input) {
  const json* enabled = member(input, "enabled");
  return json{{"enabled", enabled && enabled->is_boolean() ? enabled->get<bool>() : true}};
}

json player_seek_arguments(const json& input) {
  const json* seconds = member(input, "seconds");
  return json{{"seconds", seconds && seconds->is_number() ? seconds->get<double>() : 0.0}};
}

json ai_editing_workflow_arguments(const json& input) {
  json out = input;
  if (out.is_object()) out["aiAgentToken"] = zentu_ai_agent_token_json();
  return out;
}

}  // namespace zentu::bridge
