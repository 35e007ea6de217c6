#include "bridge/bridge_arguments.h"

#include <stdexcept>
#include <string>

#include "common/agent_token.h"

namespace zentu::bridge {

using nlohmann::json;

namespace {

const json* member(const json& input, const char* name) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(name);
  return it == input.end() ? nullptr : &*it;
}

constexpr std::string_view kKinds[] = {"", "create", "open", "import", "sourceAudio", "seek", "upload", "workflow"};

}  // namespace

bool is_argument_kind(std::string_view kind) {
  for (std::string_view known : kKinds)
    if (known == kind) return true;
  return false;
}

json shaped_arguments(std::string_view kind, const json& input) {
  if (kind.empty()) return input;
  if (kind == "create") {
    const json* name = member(input, "name");
    return json{{"name", name && name->is_string() ? *name : json("未命名项目")}};
  }
  if (kind == "open") {
    const json* id = member(input, "id");
    return json{{"id", id && id->is_string() ? *id : json("")}};
  }
  if (kind == "import") {
    const json* media = member(input, "media");
    return json{{"media", media ? *media : json::array()}};
  }
  if (kind == "sourceAudio") {
    const json* enabled = member(input, "enabled");
    return json{{"enabled", enabled && enabled->is_boolean() ? enabled->get<bool>() : true}};
  }
  if (kind == "seek") {
    const json* seconds = member(input, "seconds");
    return json{{"seconds", seconds && seconds->is_number() ? seconds->get<double>() : 0.0}};
  }
  if (kind == "upload") {
    const json* ids = member(input, "mediaIds");
    const json* all = member(input, "all");
    const bool all_value = all && all->is_boolean() ? all->get<bool>() : !(ids && ids->is_array() && !ids->empty());
    return json{{"all", all_value}, {"mediaIds", ids ? *ids : json(nullptr)}};
  }
  if (kind == "workflow") {
    json out = input;
    if (out.is_object()) out["aiAgentToken"] = zentu_ai_agent_token_json();
    return out;
  }
  throw std::logic_error("bridge method table: unknown input kind " + std::string(kind));
}

}  // namespace zentu::bridge
