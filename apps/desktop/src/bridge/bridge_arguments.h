#pragma once
// The page arguments of a bridge call built from the caller's JSON, by the kind the method table
// names in a row's `input` column: the HTTP route and the MCP tool of the method both build them
// here, so both doors send the page the same record. A member of the wrong type counts as absent
// and takes the default named beside each kind.
#include <string_view>

#include <nlohmann/json.hpp>

namespace zentu::bridge {

// Whether `kind` is one of the kinds below ("" included).
bool is_argument_kind(std::string_view kind);

// The page arguments for `input` by `kind`:
//   ""            the input as given;
//   "create"      {name} (a string, else "未命名项目");
//   "open"        {id} (a string, else "");
//   "import"      {media} (as given, else an empty list);
//   "sourceAudio" {enabled} (a boolean, else true);
//   "seek"        {seconds} (a number, else 0.0);
//   "upload"      {mediaIds} (as given, else null) and {all} (a boolean, else true unless
//                 mediaIds is a non-empty list);
//   "workflow"    the input as given, with the agent token added when it is an object.
// Throws std::logic_error for a kind not listed (a table the unit tests catch). Takes the input
// over: a caller that has no more use for it moves it in, and what is passed on is not copied.
nlohmann::json shaped_arguments(std::string_view kind, nlohmann::json input);

}  // namespace zentu::bridge
