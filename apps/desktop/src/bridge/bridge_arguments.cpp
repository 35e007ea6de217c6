/*
 * Reduces a caller's JSON to the record a kind calls for, through a chain of branches that each
 * return. The input is owned by value, so large members are moved out of it. is_argument_kind
 * checks a name against a separate list without building anything.
 */
#include "bridge/bridge_arguments.h"

#include <stdexcept>
#include <string>

#include "common/agent_token.h"

namespace zentu::bridge {

using nlohmann::json;

namespace {

json* member(json& input, const char* name) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(name);
  return it == input.end() ? nullptr : &*it;
}

// Has to match the branches of shaped_arguments: a kind listed here without a branch would pass
// the check and then throw there.
constexpr std::string_view kKinds[] = {"", "create", "open", "import", "sourceAudio", "seek", "upload", "workflow"};

}  // namespace

bool is_argument_kind(std::string_view kind) {
  for (std::string_view known : kKinds)
    if (known == kind) return true;
  return false;
}

json shaped_arguments(std::string_view kind, json input) {
  if (kind.empty()) return input;
  if (kind == "create") {
    json* name = member(input, "name");
    return json{{"name", name && name->is_string() ? *name : json("未命名项目")}};
  }
  if (kind == "open") {
    json* id = member(input, "id");
    return json{{"id", id && id->is_string() ? *id : json("")}};
  }
  if (kind == "import") {
    json* media = member(input, "media");
    return json{{"media", media ? std::move(*media) : json::array()}};
  }
  if (kind == "sourceAudio") {
    json* enabled = member(input, "enabled");
    return json{{"enabled", enabled && enabled->is_boolean() ? enabled->get<bool>() : true}};
  }
  if (kind == "seek") {
    json* seconds = member(input, "seconds");
    return json{{"seconds", seconds && seconds->is_number() ? seconds->get<double>() : 0.0}};
  }
  if (kind == "upload") {
    json* ids = member(input, "mediaIds");
    json* all = member(input, "all");
    // An explicit boolean wins. Without one, mediaIds ["a"] gives false, while [] or no list gives
    // true.
    const bool all_value = all && all->is_boolean() ? all->get<bool>() : !(ids && ids->is_array() && !ids->empty());
    return json{{"all", all_value}, {"mediaIds", ids ? std::move(*ids) : json(nullptr)}};
  }
  if (kind == "workflow") {
    // Overwrites any aiAgentToken the caller sent.
    if (input.is_object()) input["aiAgentToken"] = zentu_ai_agent_token_json();
    return input;
  }
  throw std::logic_error("bridge method table: unknown input kind " + std::string(kind));
}

}  // namespace zentu::bridge
